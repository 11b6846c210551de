// The Qt form of the dialog hook, answered by pressing its buttons from a timer, and its
// translation of the program's file dialog requests.
#include "afx/qtdialoghook.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include "afxtestenv.h"
#include "support/testsupport.h"

namespace {

// Presses the button of the shown message box when it comes up.
void PressWhenShown(QMessageBox::StandardButton which, QString* text) {
  // The box runs its own event loop and blocks the caller, so the press must be queued beforehand.
  // The timer then fires inside that loop.
  QTimer::singleShot(0, [which, text] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
        *text = box->text();
        // The text has been copied by now, because the click ends the box and it may be gone
        // afterwards.
        box->button(which)->click();
        return;
      }
    }
    // No box is up yet, so try again on the next pass of the event loop. The text pointer must
    // stay valid until a box has been found.
    PressWhenShown(which, text);
  });
}

TEST(QtDialogHook, MessageBoxButtonsAnswerTheirCodes) {
  App();
  afx::QtDialogHook hook;
  // The previous hook is kept and put back at the end, since this one is a local object and must
  // not stay installed after the test.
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
    // Armed before the call below, which does not return until a button has been pressed.
    PressWhenShown(c.pressed, &shown);
    EXPECT_EQ(AfxMessageBox(u"Save changes?", c.type), c.answer);
    EXPECT_EQ(shown, QStringLiteral("Save changes?"));
  }
  afx::SetDialogHook(previous);
}

}  // namespace

namespace {

TEST(QtDialogHook, FileDialogSetupTranslatesTheProgramsFilterAndOptions) {
  const struct {
    const char16_t* filter;
    std::vector<std::u16string> expected;
  } filters[] = {
      {u"Velmora Orbin Job Files  (*.voj)|*.voj|All Files (*.*)|*.*||",
       {u"Velmora Orbin Job Files (*.voj)", u"All Files (*)"}},
      {u"Pictures|*.jpg;*.png; *.tif|", {u"Pictures (*.jpg *.png *.tif)"}},
      // No closing bars; a description keeps words in brackets that are not patterns.
      {u"Notes (old)|*.txt", {u"Notes (old) (*.txt)"}},
      // The empty field ends the list; a pair without patterns shows nothing.
      {u"A|*.a||B|*.b|", {u"A (*.a)"}},
      {u"Empty||", {}},
      {u"", {}},
  };
  for (const auto& f : filters)
    EXPECT_EQ(afx::MakeFileDialogSetup(false, u"", u"", f.filter, 0).nameFilters, f.expected)
        << std::string(f.filter, f.filter + std::char_traits<char16_t>::length(f.filter));

  // Saving with both flags set shows that the must-exist flag is dropped for a save. The suffix
  // loses its leading dot and the folder's backslashes become slashes.
  const afx::FileDialogSetup save = afx::MakeFileDialogSetup(true, u"C:\\jobs\\2026", u".voj", u"",
                                                             OFN_OVERWRITEPROMPT | OFN_FILEMUSTEXIST);
  EXPECT_TRUE(save.save);
  EXPECT_EQ(save.defaultSuffix, u"voj");
  EXPECT_EQ(save.directory, u"C:/jobs/2026");
  EXPECT_TRUE(save.confirmOverwrite);
  EXPECT_FALSE(save.existingFileOnly);
  const afx::FileDialogSetup open = afx::MakeFileDialogSetup(false, u"", u"voj", u"", OFN_FILEMUSTEXIST);
  EXPECT_TRUE(open.existingFileOnly);
  EXPECT_FALSE(open.confirmOverwrite);
  // Without OFN_OVERWRITEPROMPT a save does not ask before replacing a file.
  EXPECT_FALSE(afx::MakeFileDialogSetup(true, u"", u"", u"", 0).confirmOverwrite);
}

// Types the name into the shown file dialog and accepts it, keeping what the dialog offered.
void ChooseWhenShown(QString name, QStringList* filters, QWidget** extension) {
  // Works like PressWhenShown, queued ahead of the blocking call and queued again until a dialog
  // is visible. An empty name cancels the dialog.
  QTimer::singleShot(0, [name, filters, extension] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
        *filters = dialog->nameFilters();
        // The caller's pointer doubles as the answer: it goes in naming the widget to look for,
        // and is set to null once that widget is found visible inside the dialog.
        if (extension)
          for (QWidget* child : dialog->findChildren<QWidget*>())
            if (child == *extension && child->isVisible()) *extension = nullptr;
        if (name.isEmpty()) {
          dialog->reject();
        } else {
          dialog->selectFile(name);
          // QFileDialog declares accept() protected, while QDialog has it public. The cast gets
          // past the access check, and the virtual call still runs the file dialog's own version.
          static_cast<QDialog*>(dialog)->accept();
        }
        return;
      }
    }
    ChooseWhenShown(name, filters, extension);
  });
}

TEST(QtDialogHook, FileDialogAnswersTheChosenPathWithTheDefaultExtension) {
  App();
  velmora::test::TempDir dir;
  afx::QtDialogHook hook;
  afx::DialogHook* previous = afx::SetDialogHook(&hook);
  const std::u16string folder = dir.path().u16string();
  const std::u16string filter = u"Job Files (*.voj)|*.voj|All Files (*.*)|*.*||";

  QStringList filters;
  // The name is typed without an extension, so the ".voj" in the expected path can only come from
  // the default suffix.
  ChooseWhenShown(QStringLiteral("spring"), &filters, nullptr);
  std::optional<std::u16string> chosen =
      AfxFileDialog(nullptr, true, u"New job", folder, u"voj", filter, OFN_OVERWRITEPROMPT);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(QString::fromStdU16String(*chosen),
            QDir(QString::fromStdU16String(folder)).filePath("spring.voj"));
  EXPECT_EQ(filters, QStringList({QStringLiteral("Job Files (*.voj)"), QStringLiteral("All Files (*)")}));

  // The empty name makes the helper reject the dialog, and a cancelled dialog answers with an
  // empty optional.
  ChooseWhenShown(QString(), &filters, nullptr);
  EXPECT_FALSE(AfxFileDialog(nullptr, false, u"Open job", folder, u"voj", filter, OFN_FILEMUSTEXIST));

  // A template's window is shown inside the dialog and handed back to its owner afterwards.
  auto* below = new QWidget;
  // A second pointer is used because the helper overwrites it, while "below" is still needed for
  // the checks and the delete.
  QWidget* seen = below;
  ChooseWhenShown(QStringLiteral("summer.voj"), &filters, &seen);
  chosen = AfxFileDialog(nullptr, true, u"Export", folder, u"voj", filter, 0, (HWND)below);
  EXPECT_EQ(seen, nullptr);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(below->parentWidget(), nullptr);
  EXPECT_FALSE(below->isVisible());
  // With no parent left, nothing else deletes the widget.
  delete below;
  afx::SetDialogHook(previous);
}

}  // namespace
