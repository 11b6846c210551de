// The internal-error report: dated lines appended to the desktop file, the dialog's texts, and
// a report without a desktop folder.
#include "dialogs/bugdialog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTimer>
#include <filesystem>
#include <regex>

#include "core/appname.h"
#include "core/archive.h"
#include "core/errorreport.h"
#include "dialogs/dialogs_resource.h"
#include "dialogstestenv.h"
#include "document/detailsvalues.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

namespace {

// Copies of the dialog's texts, which can still be checked after the window has closed.
struct Shown {
  CString title, message, details;
};

// Closes the report dialog once it shows, keeping what it showed.
void CloseWhenShown(std::vector<Shown>& shown) {
  // Has to be queued before the report is made, because ReportInternalError does not return until
  // its dialog closes. The timer then fires inside the dialog's own loop.
  QTimer::singleShot(0, [&shown] {
    CWnd* dialog = CWnd::GetActiveWindow();
    ASSERT_NE(dialog, nullptr);
    shown.push_back({dialog->GetWindowTextString(), dialog->GetDlgItemTextString(IDC_BUG_MESSAGE),
                     dialog->GetDlgItemTextString(IDC_BUG_DETAILS)});
    dialog->SendMessage(WM_COMMAND, IDCANCEL);
  });
}

// Points the home and configuration folders at a temporary directory, so the reports land there
// and not on the real desktop.
struct InternalError : ::testing::Test {
  void SetUp() override {
    EnsureApp();
    // Only variables that are set get saved; getenv returns null for the others.
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
      if (const char* value = getenv(name)) saved.emplace_back(name, value);
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
    SetApplicationName(u"Bundrix");
  }
  void TearDown() override {
    // Unsetting both first means that a variable absent before the test is absent again after it.
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    for (const auto& [name, value] : saved) setenv(name.c_str(), value.c_str(), 1);
  }
  velmora::test::TempDir home;
  std::vector<std::pair<std::string, std::string>> saved;
};

TEST_F(InternalError, EachReportAppendsADatedLineAndShowsIt) {
  fs::create_directories(home.path() / "Desktop");
  const fs::path report = home.path() / "Desktop" / "Bundrix Internal Error.txt";
  // Text already in the file must survive, as reports are appended.
  velmora::test::WriteFileBytes(report, "earlier\r\n");
  std::vector<Shown> shown;
  CloseWhenShown(shown);
  // The two calls use a backslash path and a slash path; both must be cut down to the bare file
  // name.
  ReportInternalError("C:\\src\\document\\detailsvalues.cpp", 178, u"count 3 of 4");
  CloseWhenShown(shown);
  ReportInternalError("/work/app/document/detailsvalues.cpp", 190, u"count 5 of 4");

  const std::string text = velmora::test::ReadFileBytes(report);
  // The time varies, so the pattern fixes only its shape. The match covers the whole file, so an
  // extra line or a bare \n would fail.
  const std::regex expected(
      "earlier\r\n"
      "--- \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d --- Internal Error ---\r\n"
      "detailsvalues\\.cpp\\(178\\): count 3 of 4\r\n"
      "--- \\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d --- Internal Error ---\r\n"
      "detailsvalues\\.cpp\\(190\\): count 5 of 4\r\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;

  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, CString(u"Bundrix"));
  EXPECT_EQ(shown[0].details, CString(u"detailsvalues.cpp(178): count 3 of 4"));
  // Position 0 means that the message starts with this text.
  EXPECT_EQ(shown[0].message.Find(u"Sorry! An internal error occurred saving this file.\n\n"), 0);
  EXPECT_NE(shown[0].message.Find(u"saved to `Bundrix Internal Error.txt' on your Desktop."), -1);
}

TEST_F(InternalError, WithoutADesktopTheDialogStillShows) {
  std::vector<Shown> shown;
  CloseWhenShown(shown);
  ReportInternalError("values.cpp", 7, u"broken");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].details, CString(u"values.cpp(7): broken"));
  // The report must not create the missing folder.
  EXPECT_FALSE(fs::exists(home.path() / "Desktop"));
}

// The values writer's consistency checks report and let the save go on, and what they write
// still reads back.
TEST_F(InternalError, AValuesWriteThatDisagreesWithItsCountReportsAndWritesAReadableStream) {
  fs::create_directories(home.path() / "Desktop");
  CDetailValues values;
  values.SetValue(u"a", _variant_t(1L));
  values.SetValue(u"b", _variant_t(2L));
  // The map holds two values and the count passed disagrees each time. With 1, one entry is
  // written and read back; with 3, both are, and the reader must not look for a third.
  const struct {
    ULONG count;
    const char16_t* details;
    int readBack;
  } cases[] = {{1, u"count[1] >= size[2]", 1}, {3, u"count[2] != size[3]", 2}};
  for (const auto& c : cases) {
    std::vector<Shown> shown;
    // Each case needs its own closer, as the timer fires once.
    CloseWhenShown(shown);
    ArchiveMemory ar(64);
    WriteDetailValueEntries(ar, c.count, values.GetMap());
    // A marker right behind the entries. Reading it back intact shows that the reader stopped
    // exactly where the writer did.
    ar.WriteDword(0x5AFE);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].details.Find(u"detailsvalues.cpp("), 0);
    EXPECT_NE(shown[0].details.Find(c.details), -1) << CStringToUtf8(shown[0].details);
    ar.Seek(0, SEEK_SET);
    CDetailValues read;
    ReadDetailValues(ar, read);
    EXPECT_EQ(int(read.GetMap().size()), c.readBack);
    LONG marker = 0;
    ar.ReadDword(marker);
    EXPECT_EQ(marker, 0x5AFE);
  }
  // Both cases report to the same file, so it must hold both texts at the end.
  const std::string text =
      velmora::test::ReadFileBytes(home.path() / "Desktop" / "Bundrix Internal Error.txt");
  EXPECT_NE(text.find("count[1] >= size[2]"), std::string::npos);
  EXPECT_NE(text.find("count[2] != size[3]"), std::string::npos);
}

}  // namespace
