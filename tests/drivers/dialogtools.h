// Modal dialogs in tests: one Qt application for the process, and a script run on the next
// modal dialog once it shows.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>

#include "afx/afxwin.h"

namespace drivertest {

class DialogTestApp : public CWinApp {};

inline void EnsureApp() {
  // Kept for the whole process: Qt's application must outlive every widget a test leaves behind.
  static DialogTestApp* app = [] {
    auto* made = new DialogTestApp;
    made->SetCommandLine({CString(u"test_drivers")});
    made->CreateQtApp();
    return made;
  }();
  (void)app;
}

// Runs script on the next modal dialog other than `current` once it shows; gives up (and fails)
// after about five seconds.
inline void OnNextModal(QWidget* current, std::function<void(CWnd*)> script, int attempts = 500) {
  QTimer::singleShot(10, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == current) {
      if (attempts > 0)
        OnNextModal(current, script, attempts - 1);
      else
        ADD_FAILURE() << "no dialog appeared";
      return;
    }
    script(CWnd::FromHandle(reinterpret_cast<HWND>(modal)));
  });
}

}  // namespace drivertest
