// The settings and paper dialogs, driven by control identifiers the way a user works them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>

#include "afx/afxwin.h"
#include "afx/dialoghook.h"
#include "dialogtools.h"
#include "fenrow/fenrow.h"
#include "framework/settingsdlg.h"
#include "posk/posk.h"
#include "wemble/wemble.h"

using namespace pixdrop;
using drivertest::EnsureApp;
using drivertest::OnNextModal;
using drivertest::Press;

namespace {

// Setting the selection from code sends no LBN_SELCHANGE, so it is sent by hand; without it the
// dialog would not learn of the new line and its buttons would keep their old state. The
// identifier goes in the low word and the notification in the high word.
void Select(CWnd* dialog, int line) {
  CWnd* list = dialog->GetDlgItem(IDC_PAPER_LIST);
  static_cast<CListBox*>(list)->SetCurSel(line);
  dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_PAPER_LIST, LBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(list->m_hWnd));
}

bool Enabled(CWnd* dialog, UINT id) { return dialog->GetDlgItem(int(id))->IsWindowEnabled(); }

// Reads the list as the user sees it, in display order, so the tests check the formatting of a
// paper as well as its position.
std::vector<std::u16string> Lines(CWnd* dialog) {
  auto* list = static_cast<CListBox*>(dialog->GetDlgItem(IDC_PAPER_LIST));
  std::vector<std::u16string> lines;
  for (int i = 0; i < list->GetCount(); ++i) {
    CString text;
    list->GetText(i, text);
    lines.push_back(text.GetString());
  }
  return lines;
}

// Fills the next paper dialog and presses button.
void AnswerPaper(CWnd* settings, const char16_t* name, const char16_t* width, const char16_t* height, bool mm,
                 UINT button) {
  // Must be called before the press that opens the paper dialog. Passing the settings widget keeps
  // that open dialog from being taken for the new one. The lambda copies the pointers, not the
  // texts, so the strings have to live until it runs; literals do.
  OnNextModal(settings->GetWidget(), [=](CWnd* paper) {
    paper->SetDlgItemText(IDC_PAPER_NAME, name);
    paper->SetDlgItemText(IDC_PAPER_WIDTH, width);
    paper->SetDlgItemText(IDC_PAPER_HEIGHT, height);
    // Both unit buttons are set, because CheckDlgButton changes one control and does not clear its
    // partner.
    paper->CheckDlgButton(IDC_PAPER_MM, mm ? BST_CHECKED : BST_UNCHECKED);
    paper->CheckDlgButton(IDC_PAPER_INCH, mm ? BST_UNCHECKED : BST_CHECKED);
    Press(paper, button);
  });
}

// Answers the folder browser with a fixed folder and keeps the folder it was opened on.
class FolderAnswer : public afx::DialogHook {
 public:
  // The hook is active from construction to destruction and then hands back to the one before it,
  // so nested hooks must end in reverse order.
  explicit FolderAnswer(std::u16string folder) : m_folder(std::move(folder)) {
    m_previous = afx::SetDialogHook(this);
  }
  ~FolderAnswer() override { afx::SetDialogHook(m_previous); }
  // Message boxes are answered at once; a real one would wait for a user and stall the test.
  int MessageBox(HWND, const std::u16string&, const std::u16string&, UINT) override { return IDOK; }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string& initialFolder,
                                                const std::u16string&) override {
    initial = initialFolder;
    return m_folder;
  }
  std::u16string initial;

 private:
  std::u16string m_folder;
  afx::DialogHook* m_previous;
};

// EXPECT is used because ASSERT cannot return from a function with a result; if creation fails,
// the caller gets a pointer that was not filled in.
template <class T>
CComPtr<IPixdrop> MakeDriver() {
  CComPtr<IPixdrop> driver;
  EXPECT_EQ(S_OK, velmora::com::CreateObject<T>(nullptr, IID_IPixdrop, reinterpret_cast<void**>(&driver)));
  return driver;
}

// The application must exist before the timer in OnNextModal is started, and the script must be
// queued before DoSettingsDialog, which blocks until the dialog closes. The tests below get S_OK
// after OK and S_FALSE after Cancel.
HRESULT RunDialog(IPixdrop* driver, std::function<void(CWnd*)> script) {
  EnsureApp();
  CComPtr<IPixdropSettings> settings;
  EXPECT_EQ(S_OK, driver->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings)));
  OnNextModal(nullptr, script);
  return settings->DoSettingsDialog(0);
}

// Adds, moves, edits and removes papers and then cancels: the edits have to stay in the dialog's
// own list, leaving the driver's settings as they were.
TEST(SettingsDialog, CancelAfterEditsKeepsTheList) {
  CComPtr<IPixdrop> driver = MakeDriver<CFenrow>();
  CFenrow* fenrow = static_cast<CFenrow*>(driver.p);
  FenrowSettings s;
  s.papers = {{"A", false, 4, 6}, {"B", true, 210, 297}};
  fenrow->PutSettings(s);
  const HRESULT hr = RunDialog(driver, [](CWnd* d) {
    EXPECT_EQ((std::vector<std::u16string>{u"A: 4\" x 6\"", u"B: 210mm x 297mm"}), Lines(d));
    // Nothing is selected when the dialog opens, so the four buttons that act on a line are off.
    for (UINT id : {IDC_PAPER_EDIT, IDC_PAPER_REMOVE, IDC_PAPER_UP, IDC_PAPER_DOWN})
      EXPECT_FALSE(Enabled(d, id));
    // Queued first, because the press on Add does not return until the paper dialog has closed.
    AnswerPaper(d, u"C", u"8", u"10", false, IDOK);
    Press(d, IDC_PAPER_ADD);
    EXPECT_EQ(3u, Lines(d).size());
    // The new paper is selected as the last of three lines, so it can move up but not down.
    EXPECT_TRUE(Enabled(d, IDC_PAPER_UP));
    EXPECT_FALSE(Enabled(d, IDC_PAPER_DOWN));
    Select(d, 0);
    EXPECT_FALSE(Enabled(d, IDC_PAPER_UP));
    Press(d, IDC_PAPER_DOWN);
    EXPECT_EQ((std::vector<std::u16string>{u"B: 210mm x 297mm", u"A: 4\" x 6\"", u"C: 8\" x 10\""}),
              Lines(d));
    EXPECT_EQ(1, static_cast<CListBox*>(d->GetDlgItem(IDC_PAPER_LIST))->GetCurSel());
    AnswerPaper(d, u"A2", u"5", u"7", false, IDOK);
    Press(d, IDC_PAPER_EDIT);
    EXPECT_EQ(u"A2: 5\" x 7\"", Lines(d)[1]);
    // Removing a line leaves nothing selected, so the four buttons are off again although two
    // papers remain.
    Press(d, IDC_PAPER_REMOVE);
    EXPECT_EQ(2u, Lines(d).size());
    for (UINT id : {IDC_PAPER_EDIT, IDC_PAPER_REMOVE, IDC_PAPER_UP, IDC_PAPER_DOWN})
      EXPECT_FALSE(Enabled(d, id));
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(S_FALSE, hr);
  EXPECT_EQ(s.papers, fenrow->GetSettings().papers);
}

TEST(SettingsDialog, PaperNeedsANameAndTwoSizes) {
  CComPtr<IPixdrop> driver = MakeDriver<CPosk>();
  const HRESULT hr = RunDialog(driver, [](CWnd* d) {
    // Queued from inside the settings script, with the settings widget named as the current
    // dialog, so it waits for the paper dialog that Add opens.
    OnNextModal(d->GetWidget(), [](CWnd* paper) {
      EXPECT_FALSE(Enabled(paper, IDOK));  // a new paper opens empty
      EXPECT_EQ(CString(), paper->GetDlgItemTextString(IDC_PAPER_WIDTH));
      paper->SetDlgItemText(IDC_PAPER_NAME, u"2");
      paper->SetDlgItemText(IDC_PAPER_HEIGHT, u"6");
      // Name and height are already valid, so OK now depends on the width alone: 0 and "abc" keep
      // it off and 4 turns it on. Clearing the name afterwards shows that good sizes are not
      // enough.
      paper->SetDlgItemText(IDC_PAPER_WIDTH, u"0");
      EXPECT_FALSE(Enabled(paper, IDOK));
      paper->SetDlgItemText(IDC_PAPER_WIDTH, u"abc");
      EXPECT_FALSE(Enabled(paper, IDOK));
      paper->SetDlgItemText(IDC_PAPER_WIDTH, u"4");
      EXPECT_TRUE(Enabled(paper, IDOK));
      paper->SetDlgItemText(IDC_PAPER_NAME, u"");
      EXPECT_FALSE(Enabled(paper, IDOK));
      Press(paper, IDCANCEL);
    });
    Press(d, IDC_PAPER_ADD);
    EXPECT_TRUE(Lines(d).empty());
    Press(d, IDCANCEL);
  });
  EXPECT_EQ(S_FALSE, hr);
}

TEST(SettingsDialog, MillimetresCarryOverToTheNextNewPaper) {
  // The choice is shared by the whole process, not kept per driver, so it is reset here and again
  // at the end; otherwise the result would depend on which tests ran before.
  NewUnits() = false;
  CComPtr<IPixdrop> driver = MakeDriver<CWemble>();
  CWemble* wemble = static_cast<CWemble*>(driver.p);
  WembleSettings s;
  s.papers = {{"P4", false, 4, 6}};
  wemble->PutSettings(s);
  const HRESULT hr = RunDialog(driver, [](CWnd* d) {
    AnswerPaper(d, u"A4", u"210", u"297", true, IDOK);
    Press(d, IDC_PAPER_ADD);
    EXPECT_TRUE(NewUnits());
    // Editing an existing inch paper keeps the choice made for new ones.
    Select(d, 0);
    AnswerPaper(d, u"P4", u"4", u"6", false, IDOK);
    Press(d, IDC_PAPER_EDIT);
    EXPECT_TRUE(NewUnits());
    // The third paper dialog is for a new paper, so it opens in millimetres as chosen for A4, not
    // in the inches just confirmed for P4.
    OnNextModal(d->GetWidget(), [](CWnd* paper) {
      EXPECT_EQ(UINT(BST_CHECKED), paper->IsDlgButtonChecked(IDC_PAPER_MM));
      EXPECT_EQ(UINT(BST_UNCHECKED), paper->IsDlgButtonChecked(IDC_PAPER_INCH));
      Press(paper, IDCANCEL);
    });
    Press(d, IDC_PAPER_ADD);
    // These calls set the boxes without notifying the dialog; their state is read when OK is
    // pressed.
    d->CheckDlgButton(221, BST_CHECKED);  // DSC colour space
    d->CheckDlgButton(222, BST_UNCHECKED);
    d->CheckDlgButton(223, BST_CHECKED);  // folder named after the document
    Press(d, IDOK);
  });
  EXPECT_EQ(S_OK, hr);
  const WembleSettings& saved = wemble->GetSettings();
  EXPECT_EQ((PaperList{{"P4", false, 4, 6}, {"A4", true, 210, 297}}), saved.papers);
  EXPECT_TRUE(saved.dscColourSpace);
  EXPECT_EQ(1, saved.folderFormat);
  // The script leaves the resolution alone, so the default has to survive the dialog.
  EXPECT_EQ(303, saved.dpi);
  NewUnits() = false;
}

TEST(SettingsDialog, ResolutionAndDriverFields) {
  CComPtr<IPixdrop> fenrow = MakeDriver<CFenrow>();
  EXPECT_EQ(S_OK, RunDialog(fenrow, [](CWnd* d) {
              EXPECT_TRUE(Enabled(d, 218));
              d->SetDlgItemText(218, u"600");
              d->SetDlgItemText(IDC_FOLDER, u" batch ");
              d->SetDlgItemText(224, u"PRE");
              d->SetDlgItemText(IDC_FOLDER2, u"img");
              // Installed before the press and alive until the script ends, so the browser opened
              // by the button is answered without a user.
              FolderAnswer hook(u"/srv/images");
              Press(d, IDC_FOLDER2_BROWSE);
              // The browser starts from what the field holds at that moment, not from the stored
              // setting; its answer then replaces "img".
              EXPECT_EQ(u"img", hook.initial);
              // Taken together, these three boxes have to end up as runOrder true and imageFormat
              // 2.
              d->CheckDlgButton(222, BST_CHECKED);
              d->CheckDlgButton(216, BST_UNCHECKED);
              d->CheckDlgButton(220, BST_CHECKED);
              Press(d, IDOK);
            }));
  const FenrowSettings& f = static_cast<CFenrow*>(fenrow.p)->GetSettings();
  EXPECT_EQ(600, f.dpi);
  EXPECT_EQ(" batch ", f.pathBatch);  // kept as typed
  EXPECT_EQ("PRE", f.orderPrefix);
  EXPECT_EQ("/srv/images", f.pathImages);
  EXPECT_TRUE(f.runOrder);
  EXPECT_EQ(2, f.imageFormat);

  CComPtr<IPixdrop> posk = MakeDriver<CPosk>();
  EXPECT_EQ(S_OK, RunDialog(posk, [](CWnd* d) {
              EXPECT_FALSE(Enabled(d, 219));
              EXPECT_FALSE(Enabled(d, 221));  // the surface edit follows its check box
              // Checking the box from code does not tell the dialog, and Press sends the command
              // without changing the box. Both are needed to imitate a click and enable the edit.
              d->CheckDlgButton(220, BST_CHECKED);
              Press(d, 220);
              EXPECT_TRUE(Enabled(d, 221));
              d->SetDlgItemText(221, u" \t ");
              d->SetDlgItemText(IDC_FOLDER, u"\t orders ");
              Press(d, IDOK);
            }));
  const PoskSettings& p = static_cast<CPosk*>(posk.p)->GetSettings();
  EXPECT_EQ(303, p.dpi);
  // Unlike Fenrow, which keeps " batch " with its blanks, Posk trims spaces and tabs at both ends.
  EXPECT_EQ("orders", p.pathBatch);
  EXPECT_EQ("", p.surface);
  // The box was checked, but the surface is empty once trimmed, so the option is stored as off.
  EXPECT_FALSE(p.surfaceEnabled);
}

}  // namespace
