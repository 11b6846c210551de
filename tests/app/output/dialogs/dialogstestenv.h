// Driving the print dialogs in tests: clicks, control states and modal runs.
#pragma once

#include <QAbstractButton>
#include <QTimer>
#include <functional>

#include "afx/afxwin.h"

namespace dialogtest {

inline QAbstractButton* Button(CWnd& dialog, int id) {
  CWnd* control = dialog.GetDlgItem(id);
  return control ? qobject_cast<QAbstractButton*>(control->GetWidget()) : nullptr;
}

// A click as the user makes it: the button toggles and tells the dialog.
inline void Click(CWnd& dialog, int id) {
  if (QAbstractButton* button = Button(dialog, id)) button->click();
}

inline bool Checked(CWnd& dialog, int id) {
  QAbstractButton* button = Button(dialog, id);
  return button && button->isChecked();
}

inline bool Enabled(CWnd& dialog, int id) {
  CWnd* control = dialog.GetDlgItem(id);
  return control && control->IsWindowEnabled();
}

inline CString Text(CWnd& dialog, int id) {
  CString text;
  dialog.GetDlgItemText(id, text);
  return text;
}

// Runs the dialog modally; the steps run once it is up and must end it.
template <class Dialog>
INT_PTR RunModal(Dialog& dialog, std::function<void()> steps) {
  QTimer::singleShot(0, [steps] { steps(); });
  return dialog.DoModal();
}

}  // namespace dialogtest
