#include "afx/qtdialoghook.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "afx/qtbridge.h"
#include "afx/winapp.h"

namespace afx {

int QtDialogHook::MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                             UINT type) {
  QWidget* parent = owner ? (QWidget*)owner : (AfxGetMainWnd() ? AfxGetMainWnd()->GetWidget() : nullptr);
  QMessageBox box(parent);
  box.setText(QString::fromStdU16String(text));
  box.setWindowTitle(caption.empty() ? ToQString(AfxGetAppName()) : QString::fromStdU16String(caption));
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONEXCLAMATION:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONASTERISK:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      break;
  }
  struct Choice {
    QMessageBox::StandardButton button;
    int answer;
  };
  std::vector<Choice> choices;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      choices = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_ABORTRETRYIGNORE:
      choices = {
          {QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO:
      choices = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
      break;
    case MB_RETRYCANCEL:
      choices = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    default:
      choices = {{QMessageBox::Ok, IDOK}};
      break;
  }
  QMessageBox::StandardButtons buttons;
  for (const Choice& c : choices) buttons |= c.button;
  box.setStandardButtons(buttons);
  const size_t defaultIndex = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
  if (defaultIndex < choices.size()) box.setDefaultButton(choices[defaultIndex].button);
  const int result = box.exec();
  for (const Choice& c : choices)
    if (result == c.button) return c.answer;
  // Closed without a button: the answer of Esc.
  return (type & MB_TYPEMASK) == MB_OK ? IDOK : (type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
}

std::optional<std::u16string> QtDialogHook::BrowseForFolder(HWND owner, const std::u16string& initialFolder,
                                                            const std::u16string& title) {
  const QString folder = QFileDialog::getExistingDirectory((QWidget*)owner, QString::fromStdU16String(title),
                                                           QString::fromStdU16String(initialFolder));
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdU16String();
}

void InstallQtDialogHook() {
  static QtDialogHook hook;
  if (!GetDialogHook()) SetDialogHook(&hook);
}

}  // namespace afx
