// The colour-management sheet: the intent list's order against the ICC numbering, the profile
// that enabling requires, the profile list with and without readable profiles, separators
// passed over, unreadable files refused, and when the settings are committed.
#include "controls/colormanagementdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "afx/dialoghook.h"
#include "afx/keystate.h"
#include "controlstestenv.h"
#include "icm/icm.h"
#include "support/testsupport.h"
#include "win32/paths.h"

namespace {

// Answers message boxes and file dialogs in place of a user for as long as it lives, and keeps
// what was shown. It puts back the hook it found, so nested ones must end in reverse order.
class CmAnswers : public afx::DialogHook {
 public:
  CmAnswers() { m_previous = afx::SetDialogHook(this); }
  ~CmAnswers() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    texts.push_back(text);
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  // Returns whatever the test has put in file; while that is empty, the dialog counts as giving no
  // file.
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string&,
                                           const std::u16string&, const std::u16string&, DWORD) override {
    ++fileDialogs;
    return file;
  }
  std::vector<std::u16string> texts;
  std::optional<std::u16string> file;
  int fileDialogs = 0;

 private:
  afx::DialogHook* m_previous;
};

class ColorManagementDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // Points the profile folder at the test's own directory, so the lists do not depend on the
    // profiles of the machine. It must be set before a sheet is created.
    setenv("VELMORA_COLOR_DIR", m_dir.str().c_str(), 1);
    m_profile = CString();
    // Takes the place of storing the profile: the tests see which one was committed and how often.
    CColorManagementDlg::s_setProfile = [this](const CString& profile) {
      m_profile = profile;
      ++m_commits;
    };
    afx::SetBeepHook([this](UINT) { ++m_beeps; });
  }
  void TearDown() override {
    // Both hooks capture the fixture and would point to a destroyed object after the test.
    afx::SetBeepHook(nullptr);
    unsetenv("VELMORA_COLOR_DIR");
    CColorManagementDlg::s_setProfile = nullptr;
  }
  // A valid display profile under the name, and a file that is no profile.
  std::u16string AddProfile(const std::string& name) {
    const std::filesystem::path standard = win32::ToOsPath(icm::StandardProfilePath());
    std::filesystem::copy_file(standard, m_dir / name, std::filesystem::copy_options::overwrite_existing);
    // Removed so that only the names given by the test are listed. Calling AddProfile twice
    // therefore relies on StandardProfilePath() providing the file again each time.
    std::filesystem::remove(standard);
    // Widens byte by byte, which is right for ASCII names only.
    return std::u16string(name.begin(), name.end());
  }
  void AddJunk(const std::string& name) { std::ofstream(m_dir / name) << "not a profile at all"; }
  static std::vector<CString> Items(CColorManagementPrinterPpg& page) {
    std::vector<CString> items;
    for (const auto& entry : page.m_entries) items.push_back(CColorManagementPrinterPpg::ItemText(entry));
    return items;
  }
  static void Choose(CColorManagementPrinterPpg& page, int index) {
    static_cast<CComboBox*>(page.GetDlgItem(IDC_CM_PROFILES))->SetCurSel(index);
    // Setting the selection from code sends no notification, so the message that a user's choice
    // would cause is sent by hand.
    page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CM_PROFILES, CBN_SELCHANGE), 0);
  }

  velmora::test::TempDir m_dir;
  CString m_profile;
  int m_commits = 0;
  int m_beeps = 0;
};

TEST_F(ColorManagementDlgTest, TheIntentListTradesRelativeAndSaturationWithTheIccNumbers) {
  // The exchange of 1 and 2 is its own inverse, so each pair is checked in both directions; 0, 3
  // and -1 map to themselves.
  const std::pair<int, int> pairs[] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {-1, -1}};
  for (const auto& [intent, index] : pairs) {
    EXPECT_EQ(CColorManagementBasicsPpg::ListIndexOfIntent(intent), index);
    EXPECT_EQ(CColorManagementBasicsPpg::IntentOfListIndex(index), intent);
  }
  ColorManagementSettings settings;
  settings.enabled = 0;
  settings.intent = ColorManagementSettings::INTENT_RELATIVE;
  CColorManagementDlg sheet;
  // The sheet keeps a pointer, so the settings are declared before it and outlive it.
  sheet.m_settings = &settings;
  sheet.m_basics.m_intent = settings.intent;
  ASSERT_TRUE(sheet.Create());
  auto* list = static_cast<CComboBox*>(sheet.m_basics.GetDlgItem(IDC_CM_INTENT));
  CString shown;
  list->GetLBText(list->GetCurSel(), shown);
  EXPECT_EQ(list->GetCurSel(), 2);
  EXPECT_EQ(shown, CString(u"Relative Colorimetric"));
  // Disabled colour management greys the choices.
  EXPECT_FALSE(list->IsWindowEnabled());
  // The list is disabled, yet OK still reads its selection: entry 1 is stored as saturation, the
  // ICC number 2.
  list->SetCurSel(1);
  sheet.PressButton(PSBTN_OK);
  EXPECT_EQ(settings.intent, ColorManagementSettings::INTENT_SATURATION);
  EXPECT_EQ(m_commits, 1);
  sheet.DestroyWindow();
}

TEST_F(ColorManagementDlgTest, EnablingWithoutAProfileShowsTheMessageAndKeepsTheSheet) {
  CmAnswers answers;
  ColorManagementSettings settings;
  CColorManagementDlg sheet;
  sheet.m_settings = &settings;
  // The last argument is the current profile; left empty, it is what makes OK refuse below.
  sheet.m_printer.SetOutput(2, u"", nullptr, 0, u"");
  ASSERT_TRUE(sheet.Create());
  sheet.m_basics.CheckDlgButton(IDC_CM_ENABLE, BST_CHECKED);
  // CheckDlgButton changes only the mark. The click notification is what makes the page enable its
  // choices.
  sheet.m_basics.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_CM_ENABLE, BN_CLICKED), 0);
  EXPECT_TRUE(sheet.m_basics.GetDlgItem(IDC_CM_INTENT)->IsWindowEnabled());
  sheet.PressButton(PSBTN_OK);
  ASSERT_EQ(answers.texts.size(), 1u);
  EXPECT_EQ(answers.texts[0], u"A printer profile is required when color management is enabled.");
  EXPECT_TRUE(sheet.IsWindowVisible());
  // A refused OK must leave the caller's settings as they were, even though the box on the page is
  // checked.
  EXPECT_EQ(settings.enabled, 0);
  EXPECT_EQ(m_commits, 0);
  sheet.DestroyWindow();
}

TEST_F(ColorManagementDlgTest, WithNoReadableProfileOnlyTheCurrentOneAndLoadAreListed) {
  AddJunk("broken.icc");
  CColorManagementDlg sheet;
  sheet.m_printer.SetOutput(2, u"", nullptr, 0, u"/elsewhere/missing.icc");
  ASSERT_TRUE(sheet.Create());
  // A page's window is made when the page is first activated, so its controls can be reached only
  // from here on.
  ASSERT_TRUE(sheet.SetActivePage(1));
  CColorManagementPrinterPpg& page = sheet.m_printer;
  // The current profile is listed although its file does not exist, the unreadable one is left
  // out, and without a found profile there is no separator.
  EXPECT_EQ(Items(page), (std::vector<CString>{u"/elsewhere/missing.icc", u"Load..."}));
  EXPECT_EQ(page.m_current, 0);
  EXPECT_EQ(page.GetDlgItemTextString(IDC_CM_HEADING), CString(u"Printing to bitmap file  "));
  EXPECT_EQ(page.GetDlgItemTextString(IDC_CM_EXPLAIN),
            CString(u"Select the color profile to use for output to bitmap files."));
  sheet.DestroyWindow();
}

TEST_F(ColorManagementDlgTest, SeparatorsArePassedOverAndUnreadableFilesRefused) {
  CmAnswers answers;
  AddProfile("a.icc");
  AddProfile("b.icc");
  AddJunk("c.icc");
  CColorManagementDlg sheet;
  sheet.m_printer.SetOutput(0, u"Lab printer", nullptr, 0, u"b.icc");
  ASSERT_TRUE(sheet.Create());
  ASSERT_TRUE(sheet.SetActivePage(1));
  CColorManagementPrinterPpg& page = sheet.m_printer;
  // The entries are a.icc, b.icc, the separator and "Load..." at 0 to 3; c.icc is missing because
  // it cannot be read as a profile.
  ASSERT_EQ(page.m_entries.size(), 4u);
  EXPECT_TRUE(page.m_entries[2].IsSeparator());
  EXPECT_EQ(page.m_current, 1);
  EXPECT_EQ(page.GetDlgItemTextString(IDC_CM_HEADING), CString(u"Printing to Lab printer  "));
  // Down onto the separator goes on to "Load...", whose file is no profile: beep, message, and
  // the choice stays.
  answers.file = (m_dir / "c.icc").u16string();
  Choose(page, 2);
  EXPECT_EQ(answers.fileDialogs, 1);
  EXPECT_EQ(m_beeps, 1);
  ASSERT_EQ(answers.texts.size(), 1u);
  EXPECT_EQ(answers.texts[0], u"Sorry, that is not a valid ICC color profile.");
  EXPECT_EQ(page.m_current, 1);
  // A missing file is a problem of access.
  answers.file = (m_dir / "none.icc").u16string();
  Choose(page, 3);
  EXPECT_EQ(answers.texts.back(), u"Sorry, a problem occured accessing that file.");
  // From "Load..." up onto the separator lands on the profile above it.
  page.m_current = 3;
  Choose(page, 2);
  EXPECT_EQ(page.m_current, 1);
  // A good file from elsewhere joins the list before "Load...".
  const std::filesystem::path other = m_dir / "sub";
  std::filesystem::create_directories(other);
  std::filesystem::copy_file(m_dir / "a.icc", other / "d.icc");
  answers.file = (other / "d.icc").u16string();
  Choose(page, 4 - 1);
  // The new profile takes index 3, where "Load..." was, and "Load..." moves to 4.
  EXPECT_EQ(page.m_current, 3);
  EXPECT_EQ(page.m_entries[3].path, CString((other / "d.icc").u16string().c_str()));
  EXPECT_EQ(page.m_entries.back().description, CString(u"Load..."));
  sheet.PressButton(PSBTN_OK);
  // A profile from outside the folder is committed with its full path, while one inside it, such
  // as a.icc in the next test, goes by its name alone.
  EXPECT_EQ(m_profile, CString((other / "d.icc").u16string().c_str()));
  sheet.DestroyWindow();
}

TEST_F(ColorManagementDlgTest, TheCommitWaitsForThePrinterPageOnlyWhenItWasOpened) {
  for (const bool opened : {false, true}) {
    SCOPED_TRACE(opened);
    AddProfile("a.icc");
    // Both rounds share one fixture, so the count starts again for each.
    m_commits = 0;
    ColorManagementSettings settings;
    CColorManagementDlg sheet;
    sheet.m_settings = &settings;
    sheet.m_basics.m_enabled = 1;
    sheet.m_printer.SetOutput(2, u"", nullptr, 0, u"a.icc");
    ASSERT_TRUE(sheet.Create());
    if (opened) {
      // Going there and back is enough: the printer page now exists and takes part in closing the
      // sheet, even with the first page in front.
      sheet.SetActivePage(1);
      sheet.SetActivePage(0);
    }
    EXPECT_TRUE(sheet.Commit(0));
    // With the printer page never opened, this commit stores the profile at once. Once it has been
    // opened, its choice could still change, so nothing is stored before OK.
    EXPECT_EQ(m_commits, opened ? 0 : 1);
    sheet.PressButton(PSBTN_OK);
    // Both ways end with the same profile and settings, whether or not the printer page was seen.
    EXPECT_EQ(m_profile, CString(u"a.icc"));
    EXPECT_EQ(settings.enabled, 1);
    sheet.DestroyWindow();
  }
}

}  // namespace
