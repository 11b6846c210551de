#include "afxtestenv.h"

#include "support/qteventpump.h"

TestApp& App() {
  // Kept for the whole process: Qt's application must outlive every widget a test leaves behind.
  static TestApp* app = [] {
    auto* made = new TestApp;
    made->SetCommandLine({CString(u"test_afx")});
    made->CreateQtApp();
    return made;
  }();
  return *app;
}

bool ProcessUntil(const std::function<bool()>& done, int limitMs) {
  App();
  return velmora::test::PumpEventsUntil(done, limitMs);
}

void ProcessFor(int ms) {
  App();
  velmora::test::PumpEventsFor(ms);
}
