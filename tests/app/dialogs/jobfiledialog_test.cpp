// The job file's user interface: its dialogs through the common-dialog hook (what they ask for,
// and the option boxes below the two that carry options, driven by their control identifiers),
// and the wait cursor and busy message while a job file is read and written.
#include "dialogs/jobfiledialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <functional>

#include "controls/busydlg.h"
#include "dialogs/dialogs_resource.h"
#include "dialogs/jobcommands.h"
#include "document/documentvoj.h"
#include "document/thedocument.h"
#include "support/testsupport.h"

namespace {

class TestApp : public CWinApp {};

// Local to this source, and apart from the function of the same name in the dialog test
// environment: it sets no recent-file list. The application is made on the first call and kept for
// the rest of the process.
void EnsureApp() {
  static TestApp* app = [] {
    auto* made = new TestApp;
    made->SetCommandLine({CString(u"test_document")});
    made->CreateQtApp();
    return made;
  }();
  (void)app;
}

// Answers file dialogs with a path, or cancels; lets the test work the template's controls first.
struct FileDialogs : afx::DialogHook {
  // The previous hook is kept and put back by the destructor, so hooks may nest as long as they
  // are destroyed in reverse order.
  FileDialogs() { old = afx::SetDialogHook(this); }
  ~FileDialogs() override { afx::SetDialogHook(old); }
  int MessageBox(HWND, const std::u16string&, const std::u16string&, UINT) override { return IDOK; }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool save, const std::u16string& title,
                                           const std::u16string& folder, const std::u16string& extension,
                                           const std::u16string& filter, DWORD flags) override {
    // Plain requests take the same route with a null template window, so both kinds are recorded
    // in one place and a null `window` marks a dialog without options.
    return FileDialogWithTemplate(nullptr, save, title, folder, extension, filter, flags, nullptr);
  }
  std::optional<std::u16string> FileDialogWithTemplate(HWND, bool save, const std::u16string& title,
                                                       const std::u16string& folder,
                                                       const std::u16string& extension,
                                                       const std::u16string& filter, DWORD flags,
                                                       HWND templateWindow) override {
    seen = {save, title, folder, extension, filter, flags};
    window = templateWindow ? CWnd::FromHandle(templateWindow) : nullptr;
    // Runs before the answer is returned, as an operator would set the boxes before pressing OK or
    // Cancel. It also runs when the answer is a cancel.
    if (work) work(window);
    return answer;
  }
  struct Request {
    bool save = false;
    std::u16string title, folder, extension, filter;
    DWORD flags = 0;
  } seen;
  std::function<void(CWnd*)> work;
  // Empty means the dialog is cancelled, which is also the state a new hook starts in.
  std::optional<std::u16string> answer;
  CWnd* window = nullptr;
  afx::DialogHook* old = nullptr;
};

void Click(CWnd* dialog, int id) {
  CWnd* control = dialog->GetDlgItem(id);
  // A failed assertion only leaves this function, so the calling test carries on with the failure
  // recorded.
  ASSERT_NE(control, nullptr) << id;
  // The cast is unchecked: the identifier must belong to a button or check box. click() toggles a
  // check box as the mouse would.
  static_cast<QAbstractButton*>(control->GetWidget())->click();
}

TEST(JobFileDialog, ExportOptionsStartFromTheLastChoicesAndAreKeptWhenTheDialogCloses) {
  EnsureApp();
  FileDialogs hook;
  SetLastJobFolder(u"/jobs/spring");
  // Mixed starting values, 1, 0 and 1, show that each box is filled from its own setting and not
  // from a common default.
  CFileExportToOpenDlg::s_includeImages = 1;
  CFileExportToOpenDlg::s_includeOrders = 0;
  CFileExportToOpenDlg::s_includeOffer = 1;
  std::vector<UINT> shown;
  hook.work = [&](CWnd* options) {
    ASSERT_NE(options, nullptr);
    for (int id : {IDC_EXPORT_IMAGES, IDC_EXPORT_ORDERS, IDC_EXPORT_OFFER})
      shown.push_back(options->IsDlgButtonChecked(id));
    EXPECT_EQ(options->GetDlgItemTextString(IDC_EXPORT_ORDERS), CString(u"Include &orders"));
    Click(options, IDC_EXPORT_ORDERS);
    Click(options, IDC_EXPORT_OFFER);
  };
  hook.answer = u"/jobs/export/autumn.voj";
  CString path;
  {
    CFileExportToOpenDlg dialog;
    ASSERT_TRUE(PromptJobFileName(nullptr, u"Save job", true, path, dialog));
  }
  EXPECT_EQ(shown, (std::vector<UINT>{BST_CHECKED, BST_UNCHECKED, BST_CHECKED}));
  EXPECT_EQ(path, CString(u"/jobs/export/autumn.voj"));
  // The folder of the chosen file replaces /jobs/spring, the folder this dialog started in.
  EXPECT_EQ(GetLastJobFolder(), CString(u"/jobs/export"));
  EXPECT_TRUE(hook.seen.save);
  EXPECT_EQ(hook.seen.title, u"Save job");
  EXPECT_EQ(hook.seen.folder, u"/jobs/spring");
  EXPECT_EQ(hook.seen.extension, u"voj");
  EXPECT_EQ(hook.seen.filter, JobFileFilter().GetStdString());
  // Masking with all three flags and comparing with two also proves that OFN_FILEMUSTEXIST is off,
  // since a file being saved need not exist yet.
  EXPECT_EQ(hook.seen.flags & (OFN_OVERWRITEPROMPT | OFN_CREATEPROMPT | OFN_FILEMUSTEXIST),
            OFN_OVERWRITEPROMPT | OFN_CREATEPROMPT);
  // Orders and offer were clicked once each, so 1, 0, 1 has become 1, 1, 0.
  EXPECT_EQ(CFileExportToOpenDlg::s_includeImages, 1);
  EXPECT_EQ(CFileExportToOpenDlg::s_includeOrders, 1);
  EXPECT_EQ(CFileExportToOpenDlg::s_includeOffer, 0);

  // A cancelled dialog chooses nothing, but the boxes keep their last state all the same.
  hook.work = [](CWnd* options) { Click(options, IDC_EXPORT_IMAGES); };
  hook.answer.reset();
  CFileExportToOpenDlg cancelled;
  EXPECT_FALSE(PromptJobFileName(nullptr, u"Save job", true, path, cancelled));
  EXPECT_EQ(path, CString(u"/jobs/export/autumn.voj"));
  EXPECT_EQ(GetLastJobFolder(), CString(u"/jobs/export"));
  // The box went from 1 to 0 with one click. `cancelled` is still alive here, so the state is
  // stored by the time the prompt returns and does not wait for the destructor.
  EXPECT_EQ(CFileExportToOpenDlg::s_includeImages, 0);
}

TEST(JobFileDialog, OpenForANewJobOffersTheIndependentJobChoice) {
  EnsureApp();
  FileDialogs hook;
  CFileOpenForSQLDlg::s_independentJob = 0;
  hook.work = [](CWnd* options) {
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(options->GetDlgItemTextString(IDC_OPEN_INDEPENDENT),
              CString(u"As independent job (Note: this will allocate new keys to subjects, folders etc.)"));
    Click(options, IDC_OPEN_INDEPENDENT);
  };
  hook.answer = u"/jobs/source.voj";
  CString path;
  CFileOpenForSQLDlg dialog;
  ASSERT_TRUE(PromptJobFileName(nullptr, u"Open job", false, path, dialog));
  EXPECT_FALSE(hook.seen.save);
  // The reverse of saving: the file has to exist, and no overwrite question is asked for.
  EXPECT_EQ(hook.seen.flags & (OFN_OVERWRITEPROMPT | OFN_FILEMUSTEXIST), OFN_FILEMUSTEXIST);
  EXPECT_EQ(CFileOpenForSQLDlg::s_independentJob, 1);

  // The plain dialog of job files has no options below it.
  auto plain = MakeJobFileDialog(false);
  // The earlier function asserts that there is an options window, which would fail for the plain
  // dialog.
  hook.work = nullptr;
  ASSERT_TRUE(PromptJobFileName(nullptr, u"Open job", false, path, *plain));
  EXPECT_EQ(hook.window, nullptr);
}

TEST(JobFileDialog, CommandsShowTheirOptionDialogs) {
  EnsureApp();
  FileDialogs hook;
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  CJobCommands commands(document);
  std::vector<int> firstControls;
  // Records which option box each dialog carries. The null check covers a dialog that comes
  // without a template window.
  hook.work = [&](CWnd* options) {
    for (int id : {IDC_OPEN_INDEPENDENT, IDC_EXPORT_IMAGES})
      if (options && options->GetDlgItem(id)) firstControls.push_back(id);
  };
  // No answer is set in the hook, so both dialogs end as cancelled once their controls have been
  // looked at, and no job file is chosen.
  for (int command : {ID_FILE_NEW_FROM_VOJ, ID_FILE_EXPORT_VOJ})
    EXPECT_TRUE(commands.OnCmdMsg((UINT)command, CN_COMMAND, nullptr, nullptr));
  EXPECT_EQ(firstControls, (std::vector<int>{IDC_OPEN_INDEPENDENT, IDC_EXPORT_IMAGES}));
}

struct UiState {
  bool waitCursor = false;
  bool busy = false;
  CString message;
};

UiState Observe() {
  UiState state;
  // Qt returns null when no override cursor is set, which counts as no wait cursor.
  const QCursor* cursor = QApplication::overrideCursor();
  state.waitCursor = cursor && cursor->shape() == Qt::WaitCursor;
  state.busy = IsBusy();
  // The last entry of the stack is the message pushed most recently; with an empty stack the
  // message stays empty.
  if (!GetBusyStack().empty()) state.message = GetBusyStack().back().message;
  return state;
}

TEST(JobFileUi, ReadingAndWritingShowTheWaitCursorAndSavingSaysSo) {
  EnsureApp();
  std::vector<UiState> loads, saves;
  // The two functions are called in the middle of loading and saving, which is the only moment the
  // cursor and busy message can be sampled from the same thread.
  RegisterJobFileTopic(JOBTOPIC_NOTES, {[&](CTheDocumentVOJ&) { loads.push_back(Observe()); },
                                        [&](CTheDocumentVOJ&) { saves.push_back(Observe()); }, nullptr});
  velmora::test::TempDir dir;
  const CString file((dir / "job.voj").u16string().c_str());
  {
    CTheDocumentVOJ doc(nullptr);
    ASSERT_TRUE(doc.NewDocument(file.GetString(), 0, {}, true));
    ASSERT_TRUE(doc.SaveDocument());
    ASSERT_TRUE(doc.CloseDocument());
    // The job is closed first, so this open reads the file back and gives the single load counted
    // below; the explicit save gives the single save.
    ASSERT_TRUE(doc.OpenDocument(file, 0));
  }
  // The registration outlasts the test and its functions refer to local vectors, so it is replaced
  // with an empty one before they go out of scope.
  RegisterJobFileTopic(JOBTOPIC_NOTES, {});
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_TRUE(saves[0].waitCursor);
  EXPECT_TRUE(saves[0].busy);
  EXPECT_EQ(saves[0].message, CString(u"Saving file ... please wait."));
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_TRUE(loads[0].waitCursor);
  // Everything is taken down again.
  const UiState after = Observe();
  EXPECT_FALSE(after.waitCursor);
  EXPECT_FALSE(after.busy);
}

}  // namespace
