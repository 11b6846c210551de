// The notes dialog: read-only and editable forms, and a job's notes edited through the
// document and kept in the job file.
#include "shell/notesdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>

#include "afx/afxwin.h"
#include "dialogs/dialogs_resource.h"
#include "dialogs/sqlconnectdlg.h"
#include "dialogs/sqlfinddlg.h"
#include "dialogs/sqljobselectdlg.h"
#include "document/subjects/documentnotesvoj.h"
#include "document/thedocument.h"
#include "shell/orlenthapp.h"
#include "shell/resource.h"
#include "shelltestenv.h"
#include "support/testsupport.h"

namespace {

// Tests the notes dialog alone and through a job document. Where only its state matters, the
// dialog is created modeless and inspected directly. Where its result matters, DoModal blocks the
// test, so a helper first queues a timer that fires inside the modal loop, acts on the active
// dialog and closes it. Each helper must therefore be called just before the call that opens the
// dialog. The last test carries notes from the dialog into the document, then to disk and back.
class NotesTest : public ::testing::Test {
 protected:
  void SetUp() override { m_app.CreateQtApp(); }
  COrlenthApp m_app;
};

// Answers the next modal dialog: types the text into the notes field, then presses the button.
void AnswerNotes(const CString& text, int button) {
  // Text and button are captured by value because the lambda runs after this function has
  // returned. Empty text leaves the field as it is, so this helper cannot clear existing notes.
  QTimer::singleShot(0, [text, button] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    CWnd* dialog = CWnd::FromHandle((HWND)modal);
    if (!text.IsEmpty()) dialog->SetDlgItemText(IDC_NOTES_TEXT, text);
    // Sends the command a click on that button would produce, with its id in wParam.
    dialog->SendMessage(WM_COMMAND, button, 0);
  });
}

TEST_F(NotesTest, TheReadOnlyFormHasNoOkAndTakesNoTyping) {
  CNotesDlg dialog(u"Retake row 3", false);
  ASSERT_TRUE(dialog.Create(IDD_NOTES));
  // The button still exists in the read-only form and is merely hidden.
  EXPECT_FALSE(dialog.GetDlgItem(IDOK)->IsWindowVisible());
  auto* edit = qobject_cast<QPlainTextEdit*>(dialog.GetDlgItem(IDC_NOTES_TEXT)->GetWidget());
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->toPlainText(), QString("Retake row 3"));
  // The caret sits after the last character, at position 12 for this text, with nothing selected,
  // so a first keystroke cannot replace the notes.
  EXPECT_EQ(edit->textCursor().position(), edit->toPlainText().size());
  EXPECT_FALSE(edit->textCursor().hasSelection());
  dialog.DestroyWindow();
}

// A captioned template's caption is what the user sees as the window's title.
TEST_F(NotesTest, EveryCaptionedTemplateNamesItsWindow) {
  const std::pair<UINT, const char16_t*> templates[] = {{IDD_NOTES, u"Notes"},
                                                        {IDD_INDEX_LINE, u"Index Line"},
                                                        {IDD_SQL_CONNECT, u"MySQL Connect"},
                                                        {IDD_SQL_JOB, u"Job"},
                                                        {IDD_SQL_JOB_OPEN, u"Job"},
                                                        {IDD_SQL_FIND_IMAGE, u"Find image"},
                                                        {IDD_SQL_FIND_ITEM, u"Find subject"}};
  // Checks the template data for each id; only the notes dialog is then created, to show that the
  // caption reaches a real window.
  for (const auto& [id, caption] : templates) {
    SCOPED_TRACE(id);
    const DialogTemplate* tmpl = AfxFindDialogTemplate(id);
    ASSERT_NE(tmpl, nullptr);
    ASSERT_NE(tmpl->caption, nullptr);
    EXPECT_EQ(std::u16string(tmpl->caption), std::u16string(caption));
  }
  CNotesDlg dialog(u"", true);
  ASSERT_TRUE(dialog.Create(IDD_NOTES));
  CString title;
  dialog.GetWindowText(title);
  EXPECT_EQ(title, CString(u"Notes"));
  dialog.DestroyWindow();
}

// Presses Enter in the notes field of the next modal dialog, then reports what was left of it.
void PressEnterInNotes(bool* stillOpen, QString* text) {
  // Both pointers refer to the caller's locals, which stay alive while DoModal blocks.
  QTimer::singleShot(0, [stillOpen, text] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    CWnd* dialog = CWnd::FromHandle((HWND)modal);
    QWidget* edit = dialog->GetDlgItem(IDC_NOTES_TEXT)->GetWidget();
    edit->setFocus();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(edit, &enter);
    // The wait lets a close triggered by Enter take effect before the state is read.
    QTimer::singleShot(50, [stillOpen, text, modal, edit] {
      *stillOpen = QApplication::activeModalWidget() == modal;
      *text = qobject_cast<QPlainTextEdit*>(edit)->toPlainText();
      // Ends the modal loop if Enter did not, which is why the test expects IDCANCEL from DoModal.
      if (*stillOpen) CWnd::FromHandle((HWND)modal)->SendMessage(WM_COMMAND, IDCANCEL, 0);
    });
  });
}

TEST_F(NotesTest, EnterInTheFieldStartsALineAndNeverClosesTheDialog) {
  for (const bool editable : {true, false}) {
    SCOPED_TRACE(editable);
    CNotesDlg dialog(u"line", editable);
    bool stillOpen = false;
    QString text;
    PressEnterInNotes(&stillOpen, &text);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(stillOpen);
    // With the caret at the end, Enter turns "line" into "line\n" in the editable form; the
    // read-only form ignores it.
    EXPECT_EQ(text, editable ? QString("line\n") : QString("line"));
  }
}

TEST_F(NotesTest, OkHandsTheEditedTextBackAndCancelLeavesTheCallersText) {
  {
    CNotesDlg dialog(u"first", true);
    AnswerNotes(u"first\r\nsecond line", IDOK);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // Line ends come back as \r\n, although the Qt field itself holds \n.
    EXPECT_EQ(dialog.m_notes, CString(u"first\r\nsecond line"));
  }
  {
    CNotesDlg dialog(u"kept", true);
    AnswerNotes(u"changed", IDCANCEL);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.m_notes, CString(u"kept"));
  }
}

TEST_F(NotesTest, NotesEditedThroughTheDocumentAreKeptInTheJobFile) {
  // Declared before the documents, so the directory outlives both of them.
  velmora::test::TempDir dir;
  const CString path = CString((dir.str() + "/job.voj").c_str());
  {
    CTheDocument document(DOCUMENT_TYPE_VOJ);
    ASSERT_TRUE(document.NewDocument(path.GetString(), 0, {}, true));
    EXPECT_TRUE(GetJobNotes(document).IsEmpty());
    AnswerNotes(u"Two classes\r\nüber alles", IDOK);
    // Blocks until the queued answer closes the dialog, so the notes can be checked on the next
    // line.
    EditJobNotes(document, nullptr);
    EXPECT_EQ(GetJobNotes(document), CString(u"Two classes\r\nüber alles"));
    EXPECT_TRUE(document.IsModified());
    ASSERT_TRUE(document.SaveDocument());
    // Cancel stores nothing.
    AnswerNotes(u"lost", IDCANCEL);
    EditJobNotes(document, nullptr);
    // Saving cleared the modified flag, so a cancelled edit that stored anything would show here.
    EXPECT_FALSE(document.IsModified());
    ASSERT_TRUE(document.CloseDocument());
    // After closing, the notes read as empty instead of keeping the last job's text.
    EXPECT_TRUE(GetJobNotes(document).IsEmpty());
  }
  // A fresh document has only the file to read from, so a match proves that the line break and the
  // non-ASCII letter survived saving.
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  ASSERT_TRUE(document.OpenDocument(path, 0));
  EXPECT_EQ(GetJobNotes(document), CString(u"Two classes\r\nüber alles"));
  document.CloseDocument();
}

}  // namespace
