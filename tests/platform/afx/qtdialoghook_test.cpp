// The Qt form of the dialog hook, answered by pressing its buttons from a timer.
#include "afx/qtdialoghook.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "afxtestenv.h"

namespace {

// Presses the button of the shown message box when it comes up.
void PressWhenShown(QMessageBox::StandardButton which, QString* text) {
  QTimer::singleShot(0, [which, text] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
        *text = box->text();
        box->button(which)->click();
        return;
      }
    }
    PressWhenShown(which, text);
  });
}

TEST(QtDialogHook, MessageBoxButtonsAnswerTheirCodes) {
  App();
  afx::QtDialogHook hook;
  afx::DialogHook* previous = afx::SetDialogHook(&hook);
  const struct {
    UINT type;
    QMessageBox::StandardButton pressed;
    int answer;
  } cases[] = {{MB_YESNO, QMessageBox::No, IDNO},
               {MB_YESNOCANCEL | MB_ICONQUESTION, QMessageBox::Cancel, IDCANCEL},
               {MB_OKCANCEL, QMessageBox::Ok, IDOK},
               {MB_RETRYCANCEL, QMessageBox::Retry, IDRETRY}};
  for (const auto& c : cases) {
    QString shown;
    PressWhenShown(c.pressed, &shown);
    EXPECT_EQ(AfxMessageBox(u"Save changes?", c.type), c.answer);
    EXPECT_EQ(shown, QStringLiteral("Save changes?"));
  }
  afx::SetDialogHook(previous);
}

}  // namespace
