// Mabry in-process with a fixed clock and computer name: the order folder and command file
// byte for byte, publishing and withdrawing the order, the roll-width choice, settings, dialog.
#include "mabry/mabry.h"

#include <gtest/gtest.h>

#include "afx/dialoghook.h"
#include "dialogtools.h"
#include "framework/driverutil.h"
#include "support/testsupport.h"
#include "testhost.h"
#include "win32/lasterror.h"
#include "win32/testhooks.h"

using drivertest::Page;
using drivertest::ReadFile;

namespace {

// The third number is the day of the week and the fourth the day of the month: this is Wednesday,
// 1 January 2025, at midnight, and kMarch is Tuesday, 5 March 2024, 14:07:09.
constexpr SYSTEMTIME kNewYear{2025, 1, 3, 1, 0, 0, 0, 0};
constexpr SYSTEMTIME kMarch{2024, 3, 2, 5, 14, 7, 9, 345};

std::vector<std::string> Files(const std::filesystem::path& root) { return drivertest::ListTree(root); }

// Fixes the clock and the computer name, the two outside values in an order's folder name, so that
// a document "Doc" gives 1023275_Doc_LAB1 in every run. The settings are put straight into the
// driver, so most tests do not touch the store.
class MabryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::SetComputerNameForTesting(u"LAB1");
    win32::SetSystemTimeForTesting(&kNewYear);
    std::filesystem::create_directories(m_hot);
    ASSERT_EQ(S_OK,
              velmora::com::CreateObject<CMabry>(nullptr, IID_IPixdrop, reinterpret_cast<void**>(&m_driver)));
    // A plain pointer to the same object for the class's own methods. It holds no reference and is
    // good only while m_driver keeps the object.
    m_mabry = static_cast<CMabry*>(m_driver.p);
    MabrySettings s;
    s.path = m_hot.string();
    // Widths are in millimetres: 203 stands for a side of 8 inches (203.2) and 254 for one of 10
    // inches.
    s.paperWidths.values = {203, 254};
    m_mabry->PutSettings(s);
  }
  void TearDown() override {
    // Both overrides reach beyond this fixture, so they are taken back for whatever runs next.
    win32::SetComputerNameForTesting(nullptr);
    win32::SetSystemTimeForTesting(nullptr);
  }
  // Edits a copy and puts the whole set back, so settings the callback does not mention keep their
  // values.
  void Change(const std::function<void(MabrySettings&)>& change) {
    MabrySettings s = m_mabry->GetSettings();
    change(s);
    m_mabry->PutSettings(s);
  }

  velmora::test::TempDir m_dir;
  // Initialised from m_dir, so it has to stay declared after it.
  std::filesystem::path m_hot = m_dir / "hot";
  CComPtr<IPixdrop> m_driver;
  CMabry* m_mabry = nullptr;
};

TEST_F(MabryTest, JobNumbers) {
  EXPECT_EQ(1023275ul, MabryJobNumber(kNewYear));
  EXPECT_EQ(67090708ul, MabryJobNumber(kMarch));
  // With the other fields equal, one year more adds 25 * 61 * 61 * 11 = 1023275. The next check
  // shows that the year's part repeats: 2100 and 2023 give the same number, so a number is not
  // unique over the years.
  EXPECT_EQ(MabryJobNumber(SYSTEMTIME{2023, 3, 0, 1, 0, 0, 0, 0}) + 25 * 61 * 61 * 11,
            MabryJobNumber(SYSTEMTIME{2024, 3, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(MabryJobNumber(SYSTEMTIME{2100, 3, 0, 1, 0, 0, 0, 0}),
            MabryJobNumber(SYSTEMTIME{2023, 3, 0, 1, 0, 0, 0, 0}));
}

TEST_F(MabryTest, CommandFileByteForByteAndFolderPublishedAsReady) {
  // A line holds 38 characters and breaks at a space where it can. The A's and B's with their
  // space make 40, so the first line ends after the 20 A's and the remaining 29 characters go to
  // the second.
  const std::string blanks = std::string(20, 'A') + " " + std::string(19, 'B') + " " + std::string(9, 'C');
  // Without a space the text is cut hard at 38 and again at 76; the last 4 of the 80 letters are
  // dropped.
  std::string solid;
  for (int i = 0; i < 80; ++i) solid += char('a' + i % 26);
  const drivertest::JobResult job = drivertest::RunJob(
      m_driver, "Class 5A", {{"", blanks, 8, 10, 1}, {"", solid, 10, 12, 2}, {"", "Hi\r\n[Order]", 4, 6, 3}});
  ASSERT_TRUE(job.failedStep.empty()) << job.failedStep << " " << job.errorText;
  // A successful job ends with S_FALSE here and not S_OK, which is why success is judged by the
  // empty failedStep.
  EXPECT_EQ(S_FALSE, job.hr);
  ASSERT_EQ(3u, job.orientations.size());
  EXPECT_EQ(8, job.orientations[0].size);
  EXPECT_EQ(10, job.orientations[1].size);
  EXPECT_EQ(6, job.orientations[2].size);  // no exact roll: across 203, the 6" side across

  // The ending .r marks an order that is ready. Until EndJob renames it, the folder ends in .n.
  const std::string folder = "1023275_Class 5A_LAB1.r";
  EXPECT_EQ((std::vector<std::string>{folder + "/", folder + "/0001.jpg", folder + "/0002.jpg",
                                      folder + "/0003.jpg", folder + "/command.mabry"}),
            Files(m_hot));
  // Lengths are inches times 25.4, so 12 inches become 304.8. The line break in the third text is
  // removed, which keeps "[Order]" from starting a line and being read as a new section. There is
  // no PaperFittingFlag line, as that option is off.
  const std::string expected =
      "[Order]\r\nJobID=1023275\r\nCmsFlag=OFF\r\n\r\n"
      "[Frame]\r\nFrameNum=1\r\nFileName=0001.jpg\r\nImageFormat=JPEG\r\nRepeatNum=1\r\n"
      "BackPrint1=" +
      std::string(20, 'A') + "\r\nBackPrint2=" + blanks.substr(21) +
      "\r\n"
      "PaperWidth=203\r\nPaperLength=254\r\nSurface=1\r\n\r\n"
      "[Frame]\r\nFrameNum=2\r\nFileName=0002.jpg\r\nImageFormat=JPEG\r\nRepeatNum=2\r\n"
      "BackPrint1=" +
      solid.substr(0, 38) + "\r\nBackPrint2=" + solid.substr(38, 38) +
      "\r\n"
      "PaperWidth=254\r\nPaperLength=304.8\r\nSurface=1\r\n\r\n"
      "[Frame]\r\nFrameNum=3\r\nFileName=0003.jpg\r\nImageFormat=JPEG\r\nRepeatNum=3\r\n"
      "BackPrint1=Hi[Order]\r\nBackPrint2=\r\n"
      "PaperWidth=203\r\nPaperLength=152.4\r\nSurface=1\r\n\r\n";
  EXPECT_EQ(expected, ReadFile(m_hot / folder / "command.mabry"));
  EXPECT_EQ(29u, blanks.substr(21).size());
}

TEST_F(MabryTest, OrderOptionsTiffAndTheMarchJobNumber) {
  // Replaces the clock SetUp installed; this has to happen before the job starts, when the number
  // is taken.
  win32::SetSystemTimeForTesting(&kMarch);
  Change([](MabrySettings& s) {
    s.cms = true;
    s.paperFitting = true;
    s.imageFormat = 1;
    s.surface = 7;
  });
  const drivertest::JobResult job = drivertest::RunJob(m_driver, "Doc", {{"", "", 8, 10, 1}});
  ASSERT_TRUE(job.failedStep.empty()) << job.failedStep;
  // The fitting option adds a line of its own between JobID and CmsFlag, while CmsFlag is written
  // in either state.
  EXPECT_EQ(
      "[Order]\r\nJobID=67090708\r\nPaperFittingFlag=CROP\r\nCmsFlag=ON\r\n\r\n"
      "[Frame]\r\nFrameNum=1\r\nFileName=0001.tif\r\nImageFormat=TIFF\r\nRepeatNum=1\r\n"
      "BackPrint1=\r\nBackPrint2=\r\nPaperWidth=203\r\nPaperLength=254\r\nSurface=7\r\n\r\n",
      ReadFile(m_hot / "67090708_Doc_LAB1.r" / "command.mabry"));
}

TEST_F(MabryTest, NoFittingRollFailsWithTextAndLeavesNoFiles) {
  // 8 inches are 203.2 mm and 10 inches 254 mm, both wider than 127, so the second page fits
  // neither way. The first page's 4 inch side, 101.6 mm, is too wide for 100 but goes on 127.
  Change([](MabrySettings& s) { s.paperWidths.values = {100, 127}; });
  const drivertest::JobResult job =
      drivertest::RunJob(m_driver, "Doc", {{"", "", 4, 6, 1}, {"", "", 8, 10, 1}});
  EXPECT_EQ("PageOrientation", job.failedStep);
  EXPECT_EQ(HRESULT(0x80040200), job.hr);
  EXPECT_EQ("No paper size found for 8\"x10\"", job.errorText);
  // The first page fell back on the 127 mm roll with its 4" side across.
  EXPECT_EQ(4, job.orientations[0].size);
  EXPECT_EQ(127, m_mabry->ChosenWidth());
  // Only the empty order folder stays; the minilab never sees a ready folder.
  EXPECT_EQ(std::vector<std::string>{"1023275_Doc_LAB1.n/"}, Files(m_hot));
}

// The first listed roll that matches either side of the page within 1 mm wins, the side it
// matches going across.
TEST_F(MabryTest, RollsMatchInTheirOrderOfPreference) {
  // The list's order decides and not the closest fit: with 254 first an 8x10 page goes 10 across,
  // with 203 first 8 across. The tolerance lets 305 match 12 inches (304.8) and 152 match 6 inches
  // (152.4).
  const struct {
    std::vector<float> widths;
    float dim1, dim2;
    double width;
    float across;
  } cases[] = {{{203, 254}, 8, 10, 203, 8},   {{203, 254}, 10, 8, 203, 8},   {{254, 203}, 8, 10, 254, 10},
               {{254, 203}, 10, 12, 254, 10}, {{305, 254}, 10, 12, 305, 12}, {{152}, 4, 6, 152, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.widths[0] << " first, " << c.dim1 << "x" << c.dim2);
    Change([&](MabrySettings& s) { s.paperWidths.values = c.widths; });
    _PAPER_ORIENTATION orientation{};
    // The roll can be chosen without a job having been started; ChosenWidth then reports the
    // choice of the latest call.
    ASSERT_EQ(S_OK, m_mabry->get_PageOrientation(c.dim1, c.dim2, &orientation));
    EXPECT_EQ(c.width, m_mabry->ChosenWidth());
    EXPECT_EQ(c.across, orientation.size);
    EXPECT_EQ(psUpDown, orientation.runs);
  }
}

TEST_F(MabryTest, FailedPublishRenameIsReportedAndWithdrawsTheOrder) {
  // Occupies the name the finished folder would be renamed to, so publishing has to fail.
  std::filesystem::create_directories(m_hot / "1023275_Doc_LAB1.r");
  const drivertest::JobResult job = drivertest::RunJob(m_driver, "Doc", {{"", "", 8, 10, 1}});
  EXPECT_EQ("EndJob", job.failedStep);
  EXPECT_TRUE(FAILED(job.hr));
  // The order's files are gone and its emptied folder keeps the .n ending, while the folder that
  // was already there is left as it was.
  EXPECT_EQ((std::vector<std::string>{"1023275_Doc_LAB1.n/", "1023275_Doc_LAB1.r/"}), Files(m_hot));
}

TEST_F(MabryTest, StartJobFailuresAreWin32ErrorsAndTouchNoOtherJob) {
  // Another job of the same second is still being written.
  BSTR application = pixdrop::AllocBstr("App"), document = pixdrop::AllocBstr("Doc");
  ASSERT_EQ(S_OK, m_driver->StartJob(application, document));
  CComPtr<IPixdrop> second;
  ASSERT_EQ(S_OK,
            velmora::com::CreateObject<CMabry>(nullptr, IID_IPixdrop, reinterpret_cast<void**>(&second)));
  // The same hot folder, clock and computer name lead the second driver to the same folder name,
  // which is how the clash comes about.
  static_cast<CMabry*>(second.p)->PutSettings(m_mabry->GetSettings());
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), second->StartJob(application, document));
  // Cancelling a job that never got its folder must not clean up the folder it clashed with; the
  // list below still holds the first job's command file.
  EXPECT_EQ(S_FALSE, second->EndJob(VARIANT_FALSE));
  EXPECT_EQ((std::vector<std::string>{"1023275_Doc_LAB1.n/", "1023275_Doc_LAB1.n/command.mabry"}),
            Files(m_hot));
  EXPECT_EQ(S_FALSE, m_driver->EndJob(VARIANT_FALSE));

  Change([&](MabrySettings& s) { s.path = (m_dir / "missing").string(); });
  EXPECT_TRUE(FAILED(m_driver->StartJob(application, document)));
  // A repeated try reports the missing path again, so the failed start has not left the driver in
  // a state that changes the answer.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), m_driver->StartJob(application, document));
  EXPECT_EQ("", drivertest::TakeErrorText(m_driver));
  SysFreeString(application);
  SysFreeString(document);
  // A step that failed without a last error is never taken for success.
  SetLastError(0);
  // HRESULT_FROM_WIN32(0) is S_OK, so an error code of zero needs this separate result.
  EXPECT_EQ(E_FAIL, pixdrop::LastErrorResult());
}

TEST_F(MabryTest, DocumentNameCannotLeaveTheHotFolder) {
  // The backslash, the slash and the colon each become "_" while the dots stay, giving .._.._x_y.
  // With no separator left, the name is a single folder directly below the hot folder.
  const drivertest::JobResult job = drivertest::RunJob(m_driver, "..\\../x:y", {{"", "", 8, 10, 1}});
  ASSERT_TRUE(job.failedStep.empty()) << job.failedStep;
  EXPECT_EQ((std::vector<std::string>{"1023275_.._.._x_y_LAB1.r/", "1023275_.._.._x_y_LAB1.r/0001.jpg",
                                      "1023275_.._.._x_y_LAB1.r/command.mabry"}),
            Files(m_hot));
}

TEST_F(MabryTest, SettingsPaperWidthsAndFileFormat) {
  const CLSID clsid = CLSID_Mabry;
  drivertest::ClearSettings(clsid);
  // The zero is dropped on loading, leaving 203 and 254.
  drivertest::StoreText(clsid, u"Paper Widths", "203 0 254");
  drivertest::StoreNumber(clsid, u"CMS", 1);
  ASSERT_EQ(S_OK, drivertest::LoadSettings(m_driver));
  EXPECT_EQ((std::vector<float>{203, 254}), m_mabry->GetSettings().paperWidths.values);
  EXPECT_EQ(250, m_mabry->GetSettings().dpi);
  EXPECT_TRUE(m_mabry->GetSettings().cms);
  // Reading stops at the first thing that is not a number, so the 254 after the "x" is lost.
  EXPECT_EQ((std::vector<float>{203.2f}), ParsePaperWidths("203.2 x 254").values);
  // A width with a fraction has to come through saving and loading unchanged.
  Change([](MabrySettings& s) { s.paperWidths.values = {203.2f, 254}; });
  ASSERT_EQ(S_OK, drivertest::SaveSettings(m_driver));
  drivertest::StoreText(clsid, u"Path", "elsewhere");
  ASSERT_EQ(S_OK, drivertest::LoadSettings(m_driver));
  EXPECT_EQ((std::vector<float>{203.2f, 254}), m_mabry->GetSettings().paperWidths.values);
  EXPECT_EQ("203.2 254", WritePaperWidths(m_mabry->GetSettings().paperWidths));
  // TearDown does not clear stored settings, so this test removes its own.
  drivertest::ClearSettings(clsid);

  struct Case {
    LONG format;
    short type, quality;
  };
  // Formats 0 and 2 report the same type, 10, and differ only in quality; format 1 has its own
  // type and quality 0.
  for (const Case c : {Case{0, 10, 2}, Case{1, 3, 0}, Case{2, 10, 0}}) {
    Change([&](MabrySettings& s) { s.imageFormat = c.format; });
    _FILE_FORMAT ff{};
    EXPECT_EQ(S_OK, m_driver->get_FileFormat(&ff));
    EXPECT_EQ(c.type, ff.type);
    EXPECT_EQ(c.quality, ff.quality);
    EXPECT_EQ(250, ff.dpi);
  }
}

TEST_F(MabryTest, DialogShowsAndStoresTheSettings) {
  drivertest::EnsureApp();
  CComPtr<IPixdropSettings> settings;
  ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings)));
  std::u16string widths, dpi;
  // Installed before the dialog opens, because DoSettingsDialog returns only after OK has been
  // sent from in here.
  drivertest::OnNextModal(nullptr, [&](CWnd* dialog) {
    widths = dialog->GetDlgItemTextString(203).GetString();
    dpi = dialog->GetDlgItemTextString(206).GetString();
    // Commas and semicolons separate widths as well as spaces do. The zero typed here is kept in
    // the settings, unlike one read from the store.
    dialog->SetDlgItemText(203, u"203, 0; 254.5");
    dialog->SetDlgItemText(206, u"320");
    dialog->SetDlgItemText(207, u"12");
    dialog->CheckDlgButton(205, BST_CHECKED);
    // CheckDlgButton changes only the button it names, so the other format button has to be
    // cleared by hand, which a user's click would do by itself.
    dialog->CheckDlgButton(204, BST_UNCHECKED);
    dialog->CheckDlgButton(210, BST_CHECKED);
    dialog->SendMessage(WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(S_OK, settings->DoSettingsDialog(0));
  EXPECT_EQ(u"203 254", widths);
  EXPECT_EQ(u"250", dpi);
  const MabrySettings& s = m_mabry->GetSettings();
  EXPECT_EQ((std::vector<float>{203, 0, 254.5f}), s.paperWidths.values);
  EXPECT_EQ(320, s.dpi);
  EXPECT_EQ(12, s.surface);
  EXPECT_EQ(1, s.imageFormat);
  EXPECT_TRUE(s.paperFitting);
  EXPECT_FALSE(s.cms);

  drivertest::OnNextModal(nullptr, [&](CWnd* dialog) {
    dialog->SetDlgItemText(201, u"other");
    dialog->SendMessage(WM_COMMAND, IDCANCEL, 0);
  });
  // Cancel answers S_FALSE, and the path typed into the dialog must not reach the settings.
  EXPECT_EQ(S_FALSE, settings->DoSettingsDialog(0));
  EXPECT_EQ(m_hot.string(), m_mabry->GetSettings().path);
}

}  // namespace
