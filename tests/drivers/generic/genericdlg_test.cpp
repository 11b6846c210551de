// Generic's settings dialog driven by control identifiers.
#include <gtest/gtest.h>

#include "afx/dialoghook.h"
#include "dialogtools.h"
#include "generic/generic.h"

using drivertest::EnsureApp;
using drivertest::OnNextModal;
using drivertest::Text;
using generic::GenericSettings;

namespace {

// The numbers repeat the dialog's own control identifiers, so a control that is renumbered there
// has to be changed here as well.
enum : UINT { IDC_PATH = 201, IDC_TIFF = 204, IDC_DPI = 205, IDC_FOLDER1 = 206, IDC_FOLDER3 = 208 };
enum : UINT { IDC_FILENAME = 210, IDC_FORMAT = 211, IDC_FILE_COPIES = 221, IDC_OMIT = 222 };

// The cast is unchecked, so the identifier must be that of a combo box.
CComboBox* Combo(CWnd* dialog, UINT id) { return static_cast<CComboBox*>(dialog->GetDlgItem(int(id))); }

// Works on the driver's settings in memory: tests put them in with PutSettings, run the dialog and
// read them back, without loading or saving.
class GenericDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    ASSERT_EQ(S_OK, velmora::com::CreateObject<CGeneric>(nullptr, IID_IPixdropSettings,
                                                         reinterpret_cast<void**>(&m_settings)));
    m_generic = static_cast<CGeneric*>(m_settings.p);
  }
  // The script has to be registered first, because DoSettingsDialog is modal and returns only once
  // the dialog has closed. Each script therefore ends by sending IDOK or IDCANCEL, which give S_OK
  // and S_FALSE.
  HRESULT Run(std::function<void(CWnd*)> script) {
    OnNextModal(nullptr, script);
    return m_settings->DoSettingsDialog(0);
  }
  CComPtr<IPixdropSettings> m_settings;
  CGeneric* m_generic = nullptr;
};

// Covers the way in and the way out: the script notes what the controls show at the start, changes
// some of them and presses OK. Unchanged controls must give back the value they were opened with.
TEST_F(GenericDialogTest, OpensOnTheSettingsAndOkStoresWhatTheControlsShow) {
  GenericSettings s;
  s.path = "C:\\Lab";
  s.folderParts[0] = 3;
  s.folderParts[2] = 7;  // matches no entry
  // A file name part below zero is shown as "[blank]" and comes back as -1, not as 0.
  s.fileNamePart = -1;
  s.formatTemplate = "@key@/";
  s.dpi = 250;
  s.imageQuality = 77;
  s.icmProfile = "lab.icc";
  s.sharpenOn = true;
  s.sharpenStrength = 12;
  s.omitOneCopy = 1;
  m_generic->PutSettings(s);
  // Filled in while the dialog is open and compared after it has closed, when its controls can no
  // longer be asked.
  std::u16string dpiShown, levelShown, fileShown;
  int level3Selection = 0;
  EXPECT_EQ(S_OK, Run([&](CWnd* dialog) {
              dpiShown = Text(dialog, IDC_DPI);
              levelShown = Text(dialog, IDC_FOLDER1);
              fileShown = Text(dialog, IDC_FILENAME);
              level3Selection = Combo(dialog, IDC_FOLDER3)->GetCurSel();
              EXPECT_EQ(4, Combo(dialog, IDC_DPI)->GetCount());
              EXPECT_EQ(u"C:\\Lab", Text(dialog, IDC_PATH));
              EXPECT_EQ(u"@key@/", Text(dialog, IDC_FORMAT));
              EXPECT_EQ(BST_CHECKED, dialog->IsDlgButtonChecked(IDC_OMIT));
              // A typed value is enough: the resolution is taken from the text of the control, not
              // from a selected entry.
              dialog->SetDlgItemText(IDC_DPI, u"600");
              dialog->CheckDlgButton(IDC_TIFF, BST_CHECKED);
              // CheckDlgButton changes only the control it names, so button 203 has to be cleared
              // by hand when IDC_TIFF is set.
              dialog->CheckDlgButton(203, BST_UNCHECKED);
              dialog->CheckDlgButton(IDC_FILE_COPIES, BST_CHECKED);
              dialog->SendMessage(WM_COMMAND, IDOK, 0);
            }));
  EXPECT_EQ(u"250", dpiShown);
  EXPECT_EQ(u"order name", levelShown);
  EXPECT_EQ(u"[blank]", fileShown);
  EXPECT_EQ(-1, level3Selection);
  const GenericSettings& after = m_generic->GetSettings();
  EXPECT_EQ(600, after.dpi);
  EXPECT_EQ(3, after.folderParts[0]);
  EXPECT_EQ(2, after.folderParts[1]);
  // The unknown 7 left the list without a selection, and OK stores that as 0.
  EXPECT_EQ(0, after.folderParts[2]);
  EXPECT_EQ(-1, after.fileNamePart);
  EXPECT_EQ(1, after.imageFormat);
  EXPECT_EQ(1, after.toFileCopies);
  EXPECT_EQ(1, after.omitOneCopy);
  EXPECT_EQ("@key@/", after.formatTemplate);
  // Not on the dialog: passed through.
  EXPECT_EQ(77, after.imageQuality);
  EXPECT_EQ("lab.icc", after.icmProfile);
  EXPECT_TRUE(after.sharpenOn);
  EXPECT_EQ(12, after.sharpenStrength);
}

// Free text in the level and file name lists is stored as 0. A resolution that is not a number
// also ends up as 0 and does not fall back to the default of 250.
TEST_F(GenericDialogTest, TypedTextsThatNameNoEntry) {
  EXPECT_EQ(S_OK, Run([&](CWnd* dialog) {
              dialog->SetDlgItemText(IDC_FOLDER1, u"somewhere");
              dialog->SetDlgItemText(IDC_FILENAME, u"whatever");
              dialog->SetDlgItemText(IDC_DPI, u"lots");
              dialog->SendMessage(WM_COMMAND, IDOK, 0);
            }));
  EXPECT_EQ(0, m_generic->GetSettings().folderParts[0]);
  EXPECT_EQ(0, m_generic->GetSettings().fileNamePart);
  EXPECT_EQ(0, m_generic->GetSettings().dpi);
}

// Changes text fields, a list and check buttons before cancelling, so that a control writing
// straight to the settings would be noticed. Apart from the path, the expected values are the
// defaults.
TEST_F(GenericDialogTest, CancelChangesNothing) {
  GenericSettings s;
  s.path = "keep";
  m_generic->PutSettings(s);
  EXPECT_EQ(S_FALSE, Run([&](CWnd* dialog) {
              dialog->SetDlgItemText(IDC_PATH, u"other");
              dialog->SetDlgItemText(IDC_DPI, u"400");
              dialog->SetDlgItemText(IDC_FORMAT, u"x");
              Combo(dialog, IDC_FOLDER1)->SetCurSel(4);
              dialog->CheckDlgButton(IDC_TIFF, BST_CHECKED);
              dialog->CheckDlgButton(IDC_FILE_COPIES, BST_CHECKED);
              dialog->SendMessage(WM_COMMAND, IDCANCEL, 0);
            }));
  const GenericSettings& after = m_generic->GetSettings();
  EXPECT_EQ("keep", after.path);
  EXPECT_EQ(250, after.dpi);
  EXPECT_EQ("", after.formatTemplate);
  EXPECT_EQ(1, after.folderParts[0]);
  EXPECT_EQ(0, after.imageFormat);
  EXPECT_EQ(0, after.toFileCopies);
}

// Answers the folder browser with a fixed folder and keeps the folder it was opened on.
class FolderAnswer : public afx::DialogHook {
 public:
  // The hook is in place for the lifetime of this object, and the destructor puts the previous one
  // back, so nested hooks must end in reverse order.
  FolderAnswer() { m_previous = afx::SetDialogHook(this); }
  ~FolderAnswer() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND, const std::u16string&, const std::u16string&, UINT) override { return IDOK; }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string& initialFolder,
                                                const std::u16string&) override {
    initial = initialFolder;
    return std::u16string(u"/chosen/folder");
  }
  std::u16string initial;

 private:
  afx::DialogHook* m_previous;
};

TEST_F(GenericDialogTest, BrowseStartsAtTheTypedFolderAndFillsInTheChoice) {
  GenericSettings s;
  s.path = "/start";
  m_generic->PutSettings(s);
  // Must exist before the dialog runs, since the browse command asks the hook that is current at
  // that time.
  FolderAnswer answer;
  EXPECT_EQ(S_OK, Run([&](CWnd* dialog) {
              // Command 202 opens the folder browser. The chosen folder only fills the path
              // control at first, and it takes the OK that follows to store it in the settings.
              dialog->SendMessage(WM_COMMAND, 202, 0);
              dialog->SendMessage(WM_COMMAND, IDOK, 0);
            }));
  EXPECT_EQ(u"/start", answer.initial);
  EXPECT_EQ("/chosen/folder", m_generic->GetSettings().path);
}

}  // namespace
