// Modal dialogs in tests: one Qt application for the process, and a script run on the next
// modal dialog once it shows.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>
#include <string>

#include "afx/afxwin.h"
#include "com/comptr.h"
#include "framework/pixdrop.h"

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

// Runs the driver's settings dialog with script on it once it shows; the dialog's answer.
inline HRESULT RunSettingsDialog(IUnknown* driver, std::function<void(CWnd*)> script) {
  CComPtr<IPixdropSettings> settings;
  EXPECT_EQ(S_OK, driver->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings)));
  OnNextModal(nullptr, script);
  return settings->DoSettingsDialog(0);
}

// A dialog's controls by identifier, as the user would work them.
inline void Press(CWnd* dialog, UINT id) { dialog->SendMessage(WM_COMMAND, id, 0); }
inline std::u16string Text(CWnd* dialog, UINT id) {
  return std::u16string(dialog->GetDlgItemTextString(int(id)).GetString());
}
inline void Type(CWnd* dialog, UINT id, const char16_t* text) { dialog->SetDlgItemText(int(id), text); }
// The identifier of the control with the focus; -1 when none has it.
inline int FocusId() {
  CWnd* focus = CWnd::GetFocus();
  return focus ? focus->GetDlgCtrlID() : -1;
}

}  // namespace drivertest
