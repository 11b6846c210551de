/*
 * Creates the test application on first use and runs its event loop for waiting tests. Key and
 * character messages go to the barcode decoder first, and one that it takes does not reach the
 * base class.
 */
#include "controlstestenv.h"

#include "controls/barcodewedge.h"
#include "support/qteventpump.h"

BOOL ControlsTestApp::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && BarcodeWedgeEnd(msg->wParam)) return TRUE;
  if (msg->message == WM_CHAR && BarcodeWedgeFilterChar(msg->wParam, msg->lParam)) return TRUE;
  return CWinApp::PreTranslateMessage(msg);
}

ControlsTestApp& App() {
  // Never deleted, so no destructor runs at process exit.
  static ControlsTestApp* app = [] {
    auto* made = new ControlsTestApp;
    made->SetCommandLine({CString(u"test_controls")});
    made->CreateQtApp();
    SetBarcodeEventSource(made);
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
