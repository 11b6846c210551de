#include "controlstestenv.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "controls/barcodewedge.h"

BOOL ControlsTestApp::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && BarcodeWedgeEnd(msg->wParam)) return TRUE;
  if (msg->message == WM_CHAR && BarcodeWedgeFilterChar(msg->wParam, msg->lParam)) return TRUE;
  return CWinApp::PreTranslateMessage(msg);
}

ControlsTestApp& App() {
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
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

void ProcessFor(int ms) {
  App();
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}
