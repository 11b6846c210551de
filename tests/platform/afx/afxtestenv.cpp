#include "afxtestenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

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
