/*
 * Builds the tests' single application on first use and pumps its events, creating it first when
 * needed.
 */
#include "editortestenv.h"

#include "support/qteventpump.h"

CWinApp& EditorApp() {
  static CWinApp* app = [] {
    auto* made = new CWinApp(nullptr);
    made->SetCommandLine({CString(u"test_editor")});
    made->CreateQtApp();
    return made;
  }();
  return *app;
}

void PumpFor(int ms) {
  EditorApp();
  velmora::test::PumpEventsFor(ms);
}
