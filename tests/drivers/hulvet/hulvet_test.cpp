// Hulvet in-process with a fixed tick count and computer name: the order file byte for byte,
// channel choice, publishing and withdrawing the order, settings, and the channel editor.
#include "hulvet/hulvet.h"

#include <gtest/gtest.h>

#include "dialogtools.h"
#include "framework/driverutil.h"
#include "framework/jobtools.h"
#include "framework/settingsdlg.h"
#include "support/testsupport.h"
#include "testhost.h"
#include "win32/testhooks.h"

using drivertest::ReadFile;
using pixdrop::PaperList;

namespace {

// Seeds the generator so that the order's number is 0042.
DWORD Ticks42() { return 9188; }

// Creates CHulvet directly, with no registration, and hands it settings in memory. Computer name
// and tick count are pinned, so each job is called LAB10042: "LAB1" followed by the number 0042.
class HulvetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::SetComputerNameForTesting(u"LAB1");
    pixdrop::SetTickSourceForTesting(&Ticks42);
    std::filesystem::create_directories(m_orders);
    std::filesystem::create_directories(m_images);
    ASSERT_EQ(S_OK, velmora::com::CreateObject<CHulvet>(nullptr, IID_IPixdrop,
                                                        reinterpret_cast<void**>(&m_driver)));
    // m_driver holds the reference; this plain pointer only reaches methods that the interface
    // lacks and is valid as long as m_driver is.
    m_hulvet = static_cast<CHulvet*>(m_driver.p);
    HulvetSettings s;
    s.pathBatch = m_orders.string();
    // The image folder ends in a slash and the order folder doesn't; Image() expects a single
    // separator, so the driver has to cope with both forms.
    s.pathImages = m_images.string() + "/";
    // Number, metric flag, width, height: channel 3 is 4 by 6 inches, channel 12 is 203 by 254 mm.
    s.papers = {ChannelPaper({3, false, 4, 6}), ChannelPaper({12, true, 203, 254})};
    m_hulvet->PutSettings(s);
  }
  void TearDown() override {
    win32::SetComputerNameForTesting(nullptr);
    pixdrop::SetTickSourceForTesting(nullptr);
    // NewUnits() hands out a reference to a flag that outlives the driver; loading settings and
    // the channel editor can set it, so it is put back for the next test.
    pixdrop::NewUnits() = false;
  }
  std::string Image(int n) { return m_images.string() + "/LAB10042_" + std::to_string(n) + ".jpg"; }

  velmora::test::TempDir m_dir;
  // Initialised from m_dir, which must therefore stay declared above.
  std::filesystem::path m_orders = m_dir / "orders";
  std::filesystem::path m_images = m_dir / "img";
  CComPtr<IPixdrop> m_driver;
  CHulvet* m_hulvet = nullptr;
};

TEST_F(HulvetTest, OrderFileByteForByteUnderItsFinalName) {
  // 20 + 1 + 19 + 1 + 9 = 50 characters. The expected break is at the first space, not the second,
  // which would leave 40 characters on the first line; CVP2 starts at index 21, so the space
  // itself is dropped.
  const std::string back = std::string(20, 'A') + " " + std::string(19, 'B') + " " + std::string(9, 'C');
  const drivertest::JobResult job =
      drivertest::RunJob(m_driver, "Doc", {{"", "Hi\r\nCOPY=9", 4, 6, 2}, {"", back, 10, 8, 1}});
  ASSERT_TRUE(job.failedStep.empty()) << job.failedStep << job.errorText;
  EXPECT_EQ(S_FALSE, job.hr);
  EXPECT_EQ((std::vector<std::string>{Image(1), Image(2)}), job.paths);
  EXPECT_EQ(8, job.orientations[1].size);  // turned: its 8" side across the 203 mm
  EXPECT_EQ(std::vector<std::string>{"LAB10042.hulvet"}, drivertest::ListFolder(m_orders));
  // Sizes are written in whole millimetres: 4 by 6 inches is 101.6 by 152.4, so 102x152. The
  // second page, 10 by 8 inches, is 254 by 203.2 and takes channel 12 turned. The line break in
  // the first text is removed, so "COPY=9" stays within CVP1 and doesn't become a line of its own.
  EXPECT_EQ(
      "[NETORDER]\r\nPRIORITY=3\r\n"
      "[ATT1]\r\nFILENAME=" +
          Image(1) +
          "\r\nCH=03\r\nPRINTSIZE=102x152mm\r\nSURFASE=1\r\nCOPY=2\r\n"
          "CVP1=HiCOPY=9\r\nCVP2=\r\n"
          "[ATT2]\r\nFILENAME=" +
          Image(2) +
          "\r\nCH=12\r\nPRINTSIZE=254x203mm\r\nSURFASE=1\r\nCOPY=1\r\n"
          "CVP1=" +
          std::string(20, 'A') + "\r\nCVP2=" + back.substr(21) + "\r\n",
      ReadFile(m_orders / "LAB10042.hulvet"));
}

TEST_F(HulvetTest, ChannelWithoutPageOrientationAndNoFittingChannel) {
  BSTR application = pixdrop::AllocBstr("App"), document = pixdrop::AllocBstr("Doc");
  ASSERT_EQ(S_OK, m_driver->StartJob(application, document));
  // While the job is open the order carries the ".~hulvet" ending; EndJob with VARIANT_TRUE gives
  // it the final name.
  EXPECT_EQ(std::vector<std::string>{"LAB10042.~hulvet"}, drivertest::ListFolder(m_orders));
  BSTR path = nullptr;
  // No get_PageOrientation call came before this page, so no channel has been chosen and the order
  // says CH=00.
  ASSERT_EQ(S_OK, m_driver->NewPage(nullptr, nullptr, nullptr, 4, 6, 1, &path));
  SysFreeString(path);
  EXPECT_EQ(S_FALSE, m_driver->EndJob(VARIANT_TRUE));
  EXPECT_NE(std::string::npos, ReadFile(m_orders / "LAB10042.hulvet").find("\r\nCH=00\r\n"));
  // The next job gets the same number, and the folder is expected to be empty at the end.
  std::filesystem::remove(m_orders / "LAB10042.hulvet");

  // No channel fits: the text names the sides; the current channel stays.
  CComPtr<IPixdropPaperPage> paper;
  ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_IPixdropPaperPage, reinterpret_cast<void**>(&paper)));
  ASSERT_EQ(S_OK, m_driver->StartJob(application, document));
  _PAPER_ORIENTATION po{};
  EXPECT_EQ(S_OK, paper->get_PageOrientation(4, 6, &po));
  // A size that fits nothing is refused, but the channel 3 chosen by the 4 by 6 call before it is
  // kept.
  EXPECT_EQ(HRESULT(0x80040200), paper->get_PageOrientation(3.5f, 50, &po));
  EXPECT_EQ("No channel found for 3.5\"x50\"", drivertest::TakeErrorText(m_driver));
  EXPECT_EQ(3, m_hulvet->CurrentChannel());
  EXPECT_EQ(S_FALSE, m_driver->EndJob(VARIANT_FALSE));
  EXPECT_TRUE(drivertest::ListFolder(m_orders).empty());
  SysFreeString(application);
  SysFreeString(document);
}

TEST_F(HulvetTest, FailedJobAndFailedPublishLeaveNoFiles) {
  // The first page fits channel 3 and the second fits none, so the job breaks off with an order
  // and an image already begun; both must go.
  const drivertest::JobResult failed =
      drivertest::RunJob(m_driver, "Doc", {{"", "", 4, 6, 1}, {"", "", 3.5f, 50, 1}});
  EXPECT_EQ("PageOrientation", failed.failedStep);
  EXPECT_TRUE(drivertest::ListFolder(m_orders).empty());
  EXPECT_TRUE(drivertest::ListFolder(m_images).empty());

  {
    // An empty file takes the final name. Publishing must fail rather than replace it, and the
    // later read of "" shows that it wasn't written to.
    std::FILE* taken = std::fopen((m_orders / "LAB10042.hulvet").c_str(), "w");
    ASSERT_TRUE(taken);
    std::fclose(taken);
  }
  const drivertest::JobResult job = drivertest::RunJob(m_driver, "Doc", {{"", "", 4, 6, 1}});
  EXPECT_EQ("EndJob", job.failedStep);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), job.hr);
  EXPECT_EQ(std::vector<std::string>{"LAB10042.hulvet"}, drivertest::ListFolder(m_orders));
  EXPECT_EQ("", ReadFile(m_orders / "LAB10042.hulvet"));
  EXPECT_TRUE(drivertest::ListFolder(m_images).empty());

  HulvetSettings s = m_hulvet->GetSettings();
  // A missing order folder isn't created: StartJob fails with the system's code and the driver
  // adds no text of its own.
  s.pathBatch = (m_dir / "missing").string();
  m_hulvet->PutSettings(s);
  const drivertest::JobResult missing = drivertest::RunJob(m_driver, "Doc", {{"", "", 4, 6, 1}});
  EXPECT_EQ("StartJob", missing.failedStep);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), missing.hr);
  EXPECT_EQ("", missing.errorText);
}

TEST_F(HulvetTest, ChannelsTextForm) {
  // Five entries, two survive: "2 1 203" lacks its height, the fourth is empty and "x" holds no
  // numbers. A bad entry is skipped without ending the list.
  const PaperList channels = ParseChannels("1 0 8 10;2 1 203;2 1 203 254;;x");
  ASSERT_EQ(2u, channels.size());
  EXPECT_EQ(1, PaperChannel(channels[0]).channel);
  EXPECT_FALSE(channels[0].metric);
  EXPECT_TRUE(channels[1].metric);
  EXPECT_EQ(254, channels[1].height);
  EXPECT_EQ("1 0 8 10;2 1 203 254", WriteChannels(channels));
  EXPECT_EQ("", WriteChannels({}));

  const CLSID clsid = CLSID_Hulvet;
  drivertest::ClearSettings(clsid);
  drivertest::StoreText(clsid, u"Channels", "5 0 4 6;7 1 89");
  drivertest::StoreNumber(clsid, u"New Units", 1);
  ASSERT_EQ(S_OK, drivertest::LoadSettings(m_driver));
  EXPECT_EQ("5 0 4 6", WriteChannels(m_hulvet->GetSettings().papers));
  EXPECT_TRUE(pixdrop::NewUnits());
  // No resolution was stored after the settings were cleared, so this is the default.
  EXPECT_EQ(250, m_hulvet->GetSettings().dpi);
  // Cleared before saving, so that the save replaces the stored 1; the load further down then has
  // to bring back false.
  pixdrop::NewUnits() = false;
  ASSERT_EQ(S_OK, drivertest::SaveSettings(m_driver));
  // An empty stored text empties the list instead of leaving the channel loaded before.
  drivertest::StoreText(clsid, u"Channels", "");
  ASSERT_EQ(S_OK, drivertest::LoadSettings(m_driver));
  EXPECT_TRUE(m_hulvet->GetSettings().papers.empty());
  EXPECT_FALSE(pixdrop::NewUnits());
  drivertest::ClearSettings(clsid);
}

TEST_F(HulvetTest, ChannelEditorAndSettingsDialog) {
  drivertest::EnsureApp();
  CComPtr<IPixdropSettings> settings;
  ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings)));
  std::vector<bool> okStates;
  std::u16string firstLine, dpi;
  // Two modal dialogs are nested. This callback runs in the settings dialog and sets up the second
  // callback before it sends IDC_PAPER_ADD, because that call doesn't return until the channel
  // dialog has closed.
  drivertest::OnNextModal(nullptr, [&](CWnd* dialog) {
    auto* list = static_cast<CListBox*>(dialog->GetDlgItem(pixdrop::IDC_PAPER_LIST));
    CString line;
    list->GetText(0, line);
    firstLine = line.GetString();
    dpi = dialog->GetDlgItemTextString(218).GetString();
    dialog->SetDlgItemText(218, u"400");
    drivertest::OnNextModal(dialog->GetWidget(), [&, dialog](CWnd* channel) {
      // Samples whether OK is enabled after each change. It stays off while a field is empty or
      // the number is 0, and comes on once 4, 89 and 127 are all there: four times false, then
      // true.
      auto ok = [&] { okStates.push_back(channel->GetDlgItem(IDOK)->IsWindowEnabled()); };
      ok();  // all empty
      channel->SetDlgItemText(214, u"89");
      channel->SetDlgItemText(215, u"127");
      ok();  // number still empty
      channel->SetDlgItemText(211, u"0");
      ok();  // number 0
      channel->SetDlgItemText(211, u"4");
      channel->SetDlgItemText(215, u"");
      ok();  // height empty
      channel->SetDlgItemText(215, u"127");
      ok();
      // CheckDlgButton changes just the button it names, so the other unit is unchecked by hand.
      channel->CheckDlgButton(213, BST_CHECKED);
      channel->CheckDlgButton(212, BST_UNCHECKED);
      channel->SendMessage(WM_COMMAND, IDOK, 0);
      // Posted, not sent: the settings dialog is still inside its Add command and takes the OK
      // after that has returned.
      dialog->PostMessage(WM_COMMAND, IDOK, 0);
    });
    dialog->SendMessage(WM_COMMAND, pixdrop::IDC_PAPER_ADD, 0);
  });
  EXPECT_EQ(S_OK, settings->DoSettingsDialog(0));
  EXPECT_EQ(u"03: 4\" x 6\"", firstLine);
  EXPECT_EQ(u"250", dpi);
  EXPECT_EQ((std::vector<bool>{false, false, false, false, true}), okStates);
  const HulvetSettings& s = m_hulvet->GetSettings();
  EXPECT_EQ(400, s.dpi);
  // The new channel goes to the end, with flag 1 for millimetres; the unit chosen in the editor is
  // also kept in NewUnits().
  EXPECT_EQ("3 0 4 6;12 1 203 254;4 1 89 127", WriteChannels(s.papers));
  EXPECT_TRUE(pixdrop::NewUnits());
}

TEST_F(HulvetTest, EditingAChannelShowsItsNumberAndKeepsItsPlace) {
  drivertest::EnsureApp();
  CComPtr<IPixdropSettings> settings;
  ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings)));
  std::u16string number, width;
  // Starts as true, so that the false expected below can only come from the callback.
  bool editEnabledBefore = true;
  drivertest::OnNextModal(nullptr, [&](CWnd* dialog) {
    auto* list = static_cast<CListBox*>(dialog->GetDlgItem(pixdrop::IDC_PAPER_LIST));
    editEnabledBefore = dialog->GetDlgItem(pixdrop::IDC_PAPER_EDIT)->IsWindowEnabled();
    list->SetCurSel(0);
    // SetCurSel sends no notification, so the selection change is reported to the dialog by hand
    // before Edit is used.
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(pixdrop::IDC_PAPER_LIST, LBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(list->m_hWnd));
    drivertest::OnNextModal(dialog->GetWidget(), [&, dialog](CWnd* channel) {
      number = channel->GetDlgItemTextString(211).GetString();
      width = channel->GetDlgItemTextString(214).GetString();
      channel->SetDlgItemText(211, u"8");
      channel->SetDlgItemText(215, u"7.5");
      channel->SendMessage(WM_COMMAND, IDOK, 0);
      dialog->PostMessage(WM_COMMAND, IDOK, 0);
    });
    dialog->SendMessage(WM_COMMAND, pixdrop::IDC_PAPER_EDIT, 0);
  });
  EXPECT_EQ(S_OK, settings->DoSettingsDialog(0));
  EXPECT_FALSE(editEnabledBefore);
  EXPECT_EQ(u"3", number);
  EXPECT_EQ(u"4", width);
  // The edited channel keeps the first place and its inch flag, and the height keeps its fraction.
  // The editor showed the number as "3", without the zero the list puts before it.
  EXPECT_EQ("8 0 4 7.5;12 1 203 254", WriteChannels(m_hulvet->GetSettings().papers));
  EXPECT_FALSE(pixdrop::NewUnits());
}

}  // namespace
