// Whole jobs through each driver, driven in-process with a fixed tick count so that the
// order names are known: the device files byte for byte, failed jobs, and the texts that
// must not steer paths or inject commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "fenrow/fenrow.h"
#include "framework/filewriter.h"
#include "framework/jobtools.h"
#include "posk/posk.h"
#include "support/testsupport.h"
#include "testhost.h"
#include "wemble/wemble.h"

using drivertest::Page;
using drivertest::ReadFile;

namespace {

// Tick count 1000 seeds the generator so that the first numbers scale to 1008, 2509, 8194.
DWORD FixedTicks() { return 1000; }

// Creates the driver without registration and loads its stored settings at once. A test must
// therefore store its settings before it calls this; what is stored later reaches a new driver,
// not this one.
template <class T>
CComPtr<IPixdrop> InProcess() {
  CComPtr<IPixdrop> driver;
  // EXPECT and not ASSERT, because the fatal form returns without a value and can't be used in a
  // function that returns one.
  EXPECT_EQ(S_OK, velmora::com::CreateObject<T>(nullptr, IID_IPixdrop, reinterpret_cast<void**>(&driver)));
  EXPECT_EQ(S_OK, drivertest::LoadSettings(driver));
  return driver;
}

// Files only, relative to the scratch folder.
std::vector<std::string> Files(const std::filesystem::path& root) {
  std::vector<std::string> files;
  for (const std::string& name : drivertest::ListTree(root))
    if (name.back() != '/') files.push_back(name);
  return files;
}

// Holds a job's whole surroundings in a scratch folder: working directory, temporary folder, batch
// and hot folders. Files() on that folder therefore shows what a job left behind, temporary
// scripts included.
class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(getcwd(m_previous, sizeof m_previous));
    ASSERT_EQ(0, chdir(m_dir.str().c_str()));
    const char* tmp = std::getenv("TMPDIR");
    // Copied at once, since setenv below may invalidate the pointer. Unset and empty both become
    // "", and TearDown unsets the variable in either case.
    m_previousTmp = tmp ? tmp : "";
    std::filesystem::create_directories(m_dir / "tmp");
    setenv("TMPDIR", (m_dir / "tmp").c_str(), 1);
    pixdrop::SetTickSourceForTesting(&FixedTicks);
    for (REFCLSID clsid : {CLSID_Fenrow, CLSID_Posk, CLSID_Wemble}) drivertest::ClearSettings(clsid);
    // The batch and hot folders must exist before a job starts. "img" is left out, and the drivers
    // make it when they write the first image.
    std::filesystem::create_directories(m_dir / "batch");
    std::filesystem::create_directories(m_dir / "hot");
  }
  void TearDown() override {
    pixdrop::SetTickSourceForTesting(nullptr);
    // The switch is static and would otherwise outlast a test that stopped halfway, failing the
    // writes of the next one.
    pixdrop::CFileWriter::SetFailWritesForTesting(false);
    if (m_previousTmp.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", m_previousTmp.c_str(), 1);
    for (REFCLSID clsid : {CLSID_Fenrow, CLSID_Posk, CLSID_Wemble}) drivertest::ClearSettings(clsid);
    ASSERT_EQ(0, chdir(m_previous));
  }
  // Stores the Fenrow settings shared by several tests; call it before InProcess. A layout is a
  // name, then flag, width and height, so "8x10, 0 8 10" is 8 by 10 inches. Sizes not in the list
  // fall back to SMART. The first flag gives each order its own image folder, the second ends the
  // script with RunJobsForOrder.
  void FenrowSettings(bool imagesInFolder, bool runOrder) {
    drivertest::StoreText(CLSID_Fenrow, u"Path Batch", "batch");
    drivertest::StoreText(CLSID_Fenrow, u"Path Images", "img");
    drivertest::StoreText(CLSID_Fenrow, u"Layouts", "8x10, 0 8 10;4x6, 0 4 6");
    drivertest::StoreText(CLSID_Fenrow, u"Default Layout", "SMART");
    drivertest::StoreNumber(CLSID_Fenrow, u"Images In Folder", imagesInFolder);
    drivertest::StoreNumber(CLSID_Fenrow, u"Run Order", runOrder);
  }
  velmora::test::TempDir m_dir;
  char m_previous[4096];
  std::string m_previousTmp;
};

const std::vector<Page> kTwoPages = {{"Anna", "", 8, 10, 1}, {"Ben", "", 8, 10, 2}};

TEST_F(JobTest, FenrowScriptWithRunOrder) {
  FenrowSettings(false, true);
  CComPtr<IPixdrop> driver = InProcess<CFenrow>();
  const auto job = drivertest::RunJob(driver, "Spring", kTwoPages);
  EXPECT_EQ(S_FALSE, job.hr) << job.failedStep;
  // The order is named after the document and the first number, 1008. In CreateOrderItemAndJob the
  // figure after the layout is the copy count: 1 for Anna, 2 for Ben. The script uses backslashes,
  // although the images lie under img/ on disk.
  EXPECT_EQ(
      "include: Cmds;\r\n"
      "\r\n"
      "AddOrder(~Spring_1008~,~Spring~);\r\n"
      "\r\n"
      "AddImage(~Spring_1008~,1,1,~img\\Spring_1008_Anna_1.jpg~);\r\n"
      "CreateOrderItemAndJob(~Spring_1008~,1,1,~8x10~,1,Image,~img\\Spring_1008_Anna_1.jpg~);\r\n"
      "AddImage(~Spring_1008~,1,2,~img\\Spring_1008_Ben_2.jpg~);\r\n"
      "CreateOrderItemAndJob(~Spring_1008~,2,2,~8x10~,2,Image,~img\\Spring_1008_Ben_2.jpg~);\r\n"
      "\r\n"
      "RunJobsForOrder(~Spring_1008~);\r\n"
      "\r\n",
      ReadFile(m_dir / "batch/Spring_1008.TXT"));
  // The complete list, so it also shows that no temporary script is left under tmp.
  EXPECT_EQ((std::vector<std::string>{"batch/Spring_1008.TXT", "img/Spring_1008_Anna_1.jpg",
                                      "img/Spring_1008_Ben_2.jpg"}),
            Files(m_dir.path()));
}

TEST_F(JobTest, FenrowImagesInFolderAndDefaultLayout) {
  FenrowSettings(true, false);
  drivertest::StoreText(CLSID_Fenrow, u"Order Prefix", "X-");
  drivertest::StoreNumber(CLSID_Fenrow, u"Image Format", 2);
  CComPtr<IPixdrop> driver = InProcess<CFenrow>();
  // The colon, the slash and the byte 0xFC each turn into an underscore, giving "Anna_ 1_2
  // M_ller". No layout is 20 by 30, so SMART is used, with 3 copies.
  const auto job = drivertest::RunJob(driver, "Spring", {{"Anna: 1/2 M\xfcller", "", 20, 30, 3}});
  EXPECT_EQ(S_FALSE, job.hr) << job.failedStep;
  // The prefix goes into the order name and the image folder, but not into the title, which stays
  // "Spring". Image format 2 gives the .bmp ending.
  EXPECT_EQ(
      "include: Cmds;\r\n"
      "\r\n"
      "AddOrder(~X-Spring_1008~,~Spring~);\r\n"
      "\r\n"
      "AddImage(~X-Spring_1008~,1,1,~img\\X-Spring_1008\\Anna_ 1_2 M_ller_1.bmp~);\r\n"
      "CreateOrderItemAndJob(~X-Spring_1008~,1,1,~SMART~,3,Image,~img\\X-Spring_1008\\Anna_ 1_2 "
      "M_ller_1.bmp~);\r\n",
      ReadFile(m_dir / "batch/X-Spring_1008.TXT"));
  EXPECT_TRUE(std::filesystem::exists(m_dir / "img/X-Spring_1008/Anna_ 1_2 M_ller_1.bmp"));
}

TEST_F(JobTest, FenrowWithoutPagesWritesTheHeadOnly) {
  FenrowSettings(false, false);
  CComPtr<IPixdrop> driver = InProcess<CFenrow>();
  // A job without pages still counts as finished and publishes its script, with the include and
  // the AddOrder line alone.
  EXPECT_EQ(S_FALSE, drivertest::RunJob(driver, "Spring", {}).hr);
  EXPECT_EQ("include: Cmds;\r\n\r\nAddOrder(~Spring_1008~,~Spring~);\r\n\r\n",
            ReadFile(m_dir / "batch/Spring_1008.TXT"));
}

TEST_F(JobTest, FenrowFailedMoveKeepsTheTemporaryScript) {
  FenrowSettings(false, false);
  // Takes the name the order will want. The move at EndJob must then fail and leave this text as
  // it is.
  velmora::test::WriteFileBytes(m_dir / "batch/Spring_1008.TXT", "earlier order");
  CComPtr<IPixdrop> driver = InProcess<CFenrow>();
  CFenrow* fenrow = static_cast<CFenrow*>(driver.p);
  // The steps are called one by one, because the test has to look at the temporary script between
  // the failed EndJob and the one that withdraws the job.
  BSTR application = SysAllocString(u"app"), document = SysAllocString(u"Spring");
  ASSERT_EQ(S_OK, driver->StartJob(application, document));
  SysFreeString(application);
  SysFreeString(document);
  const std::string temp = fenrow->TempScriptPath();
  // Position 0 means that the path begins with the folder set through TMPDIR.
  EXPECT_EQ(0u, temp.find((m_dir / "tmp").string()));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), driver->EndJob(VARIANT_TRUE));
  // The failed move leaves the script complete in its temporary place; it goes only when the job
  // is ended with VARIANT_FALSE.
  EXPECT_EQ("include: Cmds;\r\n\r\nAddOrder(~Spring_1008~,~Spring~);\r\n\r\n", ReadFile(temp));
  EXPECT_EQ("earlier order", ReadFile(m_dir / "batch/Spring_1008.TXT"));
  // The host then ends the job as failed: nothing of it stays.
  EXPECT_EQ(S_FALSE, driver->EndJob(VARIANT_FALSE));
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST_F(JobTest, PoskOrderFileWithBackprintLines) {
  drivertest::StoreText(CLSID_Posk, u"Path Batch", "batch");
  drivertest::StoreText(CLSID_Posk, u"Path Images", "img");
  drivertest::StoreText(CLSID_Posk, u"Sizes", "2, 0 4 6;3, 0 5 7");
  drivertest::StoreNumber(CLSID_Posk, u"Surface Enabled", 1);
  drivertest::StoreText(CLSID_Posk, u"Surface", "GL");
  CComPtr<IPixdrop> driver = InProcess<CPosk>();
  // These three texts mark the limits of a line. 38 characters stay whole; 39 are broken at the
  // last space, leaving 34 and "line"; 50 without a space are cut after 40, leaving 10.
  const std::string s38 = "Spring 2024 Class 3B Anna Miller, Oak.";
  const std::string s39 = "Spring 2024 Class 3B with a longer line";
  const std::string s50(50, 'z');
  const auto job =
      drivertest::RunJob(driver, "Spring2024ClassB",
                         {{"a", s38, 4, 6, 1}, {"b", s39, 6, 4, 2}, {"c", s50, 5, 7, 1}, {"d", "", 4, 6, 4}});
  EXPECT_EQ(S_FALSE, job.hr) << job.failedStep;
  // The order name takes the first nine characters of the document, "Spring202", and then the
  // number. The 6 by 4 page gets size 2 like the 4 by 6 one, so a size also matches when turned.
  // The last page has no text and gets no Backprint line at all.
  EXPECT_EQ(
      "Surface=GL\r\n"
      "Qty=1\r\nSize=2\r\nBackprint=Spring 2024 Class 3B Anna Miller, "
      "Oak.\r\nFilepath=img\\Spring202_1008_1.jpg\r\n"
      "Qty=2\r\nSize=2\r\nBackprint=Spring 2024 Class 3B with a longer\r\nBackprint2=line\r\n"
      "Filepath=img\\Spring202_1008_2.jpg\r\n"
      "Qty=1\r\nSize=3\r\nBackprint=" +
          std::string(40, 'z') + "\r\nBackprint2=" + std::string(10, 'z') +
          "\r\nFilepath=img\\Spring202_1008_3.jpg\r\n"
          "Qty=4\r\nSize=2\r\nFilepath=img\\Spring202_1008_4.jpg\r\n",
      ReadFile(m_dir / "batch/Spring202_1008.TXT"));
  // The name used while the job was running must be gone once the order is published.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "batch/Spring202_1008.~TXT"));
}

TEST_F(JobTest, PoskReportsAFailedRename) {
  drivertest::StoreText(CLSID_Posk, u"Path Batch", "batch");
  drivertest::StoreText(CLSID_Posk, u"Sizes", "2, 0 4 6");
  // Blocks the final name, so that the job gets as far as EndJob and fails there.
  velmora::test::WriteFileBytes(m_dir / "batch/Spring_1008.TXT", "earlier order");
  CComPtr<IPixdrop> driver = InProcess<CPosk>();
  const auto job = drivertest::RunJob(driver, "Spring", {{"a", "", 4, 6, 1}});
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), job.hr);
  EXPECT_EQ("EndJob", job.failedStep);
  // The failed job takes its image and its unfinished order with it; the earlier order is the one
  // file left.
  EXPECT_EQ((std::vector<std::string>{"batch/Spring_1008.TXT"}), Files(m_dir.path()));
}

TEST_F(JobTest, WembleFolderFormatsAndConditionFile) {
  drivertest::StoreText(CLSID_Wemble, u"Path", "hot");
  drivertest::StoreText(CLSID_Wemble, u"Sizes", "P4, 0 4 6");
  CComPtr<IPixdrop> driver = InProcess<CWemble>();
  const auto job =
      drivertest::RunJob(driver, "Spring", {{"a", "Spring 2024 Class 3B", 4, 6, 1}, {"b", "", 4, 6, 2}});
  EXPECT_EQ(S_FALSE, job.hr) << job.failedStep;
  // By default the folder is named by the first two numbers, 1008 and 2509. Images are counted
  // from 1 inside it, so page names play no part.
  EXPECT_EQ((std::vector<std::string>{"hot/10082509/1.jpg", "hot/10082509/2.jpg",
                                      "hot/10082509/condition.txt", "hot/10082509/end.txt"}),
            Files(m_dir.path()));
  // The head numbers the images, then each gets a section under its file name. A page without text
  // still has both BackPrintLine entries, left empty, where Posk omits the line.
  EXPECT_EQ(
      "[OutDevice]\r\nDeviceName=Frontier-sRGB\r\n[ImageList]\r\nImageCnt=2\r\n1=1.jpg\r\n2=2.jpg\r\n"
      "[1.jpg]\r\nSizeName=P4\r\nPrintCnt=1\r\nBackPrint=FREE\r\nBackPrintLine1=Spring 2024 Class 3B\r\n"
      "BackPrintLine2=\r\nResize=NONE\r\nDSC_Chk=FALSE\r\n"
      "[2.jpg]\r\nSizeName=P4\r\nPrintCnt=2\r\nBackPrint=FREE\r\nBackPrintLine1=\r\nBackPrintLine2=\r\n"
      "Resize=NONE\r\nDSC_Chk=FALSE\r\n",
      ReadFile(m_dir / "hot/10082509/condition.txt"));
  EXPECT_EQ("", ReadFile(m_dir / "hot/10082509/end.txt"));
  EXPECT_EQ("hot\\10082509\\1.jpg", job.paths[0]);

  // These settings are read by the driver created below; the first one keeps what it loaded.
  // Folder format 1 uses the first ten characters of the document and one number: "Spring2024" and
  // 1008.
  drivertest::StoreNumber(CLSID_Wemble, u"Folder Format", 1);
  drivertest::StoreNumber(CLSID_Wemble, u"DSC COlour Space", 1);
  drivertest::StoreText(CLSID_Wemble, u"Device Name", "Lab 2");
  CComPtr<IPixdrop> second = InProcess<CWemble>();
  EXPECT_EQ(S_FALSE, drivertest::RunJob(second, "Spring2024ClassB", {{"a", "", 6, 4, 1}}).hr);
  EXPECT_EQ(
      "[OutDevice]\r\nDeviceName=Lab 2\r\n[ImageList]\r\nImageCnt=1\r\n1=1.jpg\r\n"
      "[1.jpg]\r\nSizeName=P4\r\nPrintCnt=1\r\nBackPrint=FREE\r\nBackPrintLine1=\r\nBackPrintLine2=\r\n"
      "Resize=NONE\r\nDSC_Chk=TRUE\r\n",
      ReadFile(m_dir / "hot/Spring20241008/condition.txt"));

  // Without pages the folder is still completed: a list with a count of 0, and end.txt beside it.
  CComPtr<IPixdrop> empty = InProcess<CWemble>();
  EXPECT_EQ(S_FALSE, drivertest::RunJob(empty, "Fall", {}).hr);
  EXPECT_EQ("[OutDevice]\r\nDeviceName=Lab 2\r\n[ImageList]\r\nImageCnt=0\r\n",
            ReadFile(m_dir / "hot/Fall1008/condition.txt"));
  EXPECT_TRUE(std::filesystem::exists(m_dir / "hot/Fall1008/end.txt"));
}

// A page without a paper fails the job; whatever the job wrote is gone afterwards.
TEST_F(JobTest, FailedJobsLeaveNoFiles) {
  FenrowSettings(true, true);
  // Without a default layout Fenrow has nothing for 20 by 30 either, so the three drivers fail in
  // the same place.
  drivertest::StoreText(CLSID_Fenrow, u"Default Layout", "");
  drivertest::StoreText(CLSID_Posk, u"Path Batch", "batch");
  drivertest::StoreText(CLSID_Posk, u"Path Images", "img");
  drivertest::StoreText(CLSID_Posk, u"Sizes", "2, 0 4 6");
  drivertest::StoreText(CLSID_Wemble, u"Path", "hot");
  drivertest::StoreText(CLSID_Wemble, u"Sizes", "P4, 0 4 6");
  // The first page fits and writes an image; the second fits nowhere. There is thus something to
  // remove when the job fails.
  const std::vector<Page> pages = {{"a", "x", 4, 6, 1}, {"b", "y", 20, 30, 1}};
  // The braced list builds all three drivers before the first pass, so everything they load has to
  // be stored above.
  for (CComPtr<IPixdrop> driver : {InProcess<CFenrow>(), InProcess<CPosk>(), InProcess<CWemble>()}) {
    const auto job = drivertest::RunJob(driver, "Spring", pages);
    EXPECT_EQ(HRESULT(0x80040200), job.hr);
    EXPECT_EQ("PageOrientation", job.failedStep);
    EXPECT_EQ("No size found for 20\"x30\"", job.errorText);
    // One path came back, so the first page was accepted before the job broke off.
    EXPECT_EQ(1u, job.paths.size());
    EXPECT_EQ(std::vector<std::string>{}, Files(m_dir.path()));
  }
  // ListFolder is used here because Files() leaves out folders, and an empty order folder would go
  // unnoticed. The next check does the same for Fenrow's image folder.
  EXPECT_EQ(std::vector<std::string>{}, drivertest::ListFolder(m_dir / "hot"));
  EXPECT_FALSE(std::filesystem::exists(m_dir / "img/Spring_1008"));
}

// Folders the device should have made are not made up: the job fails at its start.
TEST_F(JobTest, MissingHotFoldersFailTheStart) {
  // Neither SetUp nor this test creates "gone", and the file check in the loop shows that the
  // drivers didn't write anything before giving up.
  drivertest::StoreText(CLSID_Posk, u"Path Batch", "gone");
  drivertest::StoreText(CLSID_Wemble, u"Path", "gone");
  for (CComPtr<IPixdrop> driver : {InProcess<CPosk>(), InProcess<CWemble>()}) {
    const auto job = drivertest::RunJob(driver, "Spring", {{"a", "", 4, 6, 1}});
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), job.hr);
    EXPECT_EQ("StartJob", job.failedStep);
    EXPECT_EQ("", job.errorText);  // the host shows the system's text
    EXPECT_EQ(std::vector<std::string>{}, Files(m_dir.path()));
  }
}

// A disk that takes no more bytes fails the job instead of leaving a truncated order.
TEST_F(JobTest, FailingWritesFailTheJob) {
  FenrowSettings(false, true);
  drivertest::StoreText(CLSID_Posk, u"Path Batch", "batch");
  drivertest::StoreText(CLSID_Posk, u"Sizes", "2, 0 4 6");
  drivertest::StoreText(CLSID_Wemble, u"Path", "hot");
  drivertest::StoreText(CLSID_Wemble, u"Sizes", "P4, 0 4 6");
  for (CComPtr<IPixdrop> driver : {InProcess<CFenrow>(), InProcess<CPosk>(), InProcess<CWemble>()}) {
    BSTR application = SysAllocString(u"app"), document = SysAllocString(u"Spring");
    // The job has to start while writing still works; the switch is thrown after this, so the
    // failure falls on the page or on the end of the job.
    ASSERT_EQ(S_OK, driver->StartJob(application, document));
    SysFreeString(application);
    SysFreeString(document);
    pixdrop::CFileWriter::SetFailWritesForTesting(true);
    HRESULT hr = S_OK;
    BSTR description = SysAllocString(u"a"), path = nullptr;
    CComPtr<IPixdropPaperPage> paper;
    driver->QueryInterface(IID_IPixdropPaperPage, reinterpret_cast<void**>(&paper));
    _PAPER_ORIENTATION po{};
    // Chooses the paper that NewPage uses; 4 by 6 is among the sizes of all three drivers.
    paper->get_PageOrientation(4, 6, &po);
    hr = driver->NewPage(description, description, description, 4, 6, 1, &path);
    if (SUCCEEDED(hr)) hr = driver->EndJob(VARIANT_TRUE);  // Wemble writes its list at the end
    // The path may still be null when NewPage failed; SysFreeString accepts that.
    SysFreeString(description);
    SysFreeString(path);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), hr);
    // Turned off before the job is withdrawn and before the next driver starts, whose StartJob
    // must succeed.
    pixdrop::CFileWriter::SetFailWritesForTesting(false);
    // The failed write alone doesn't end the job. This call withdraws it, and after it no file may
    // be left, in tmp or elsewhere.
    driver->EndJob(VARIANT_FALSE);
    EXPECT_EQ(std::vector<std::string>{}, Files(m_dir.path()));
  }
}

// Document names and page texts come from the job: none may leave the folders or add a line.
TEST_F(JobTest, OutsideTextsCannotSteerPathsOrAddCommands) {
  FenrowSettings(false, false);
  drivertest::StoreText(CLSID_Posk, u"Path Batch", "batch");
  drivertest::StoreText(CLSID_Posk, u"Path Images", "img");
  drivertest::StoreText(CLSID_Posk, u"Sizes", "2, 0 4 6");
  drivertest::StoreText(CLSID_Wemble, u"Path", "hot");
  drivertest::StoreNumber(CLSID_Wemble, u"Folder Format", 1);
  drivertest::StoreText(CLSID_Wemble, u"Sizes", "P4, 0 4 6");
  // The text is ..\..\x:~y, ten characters long: it holds separators, a colon, and the tilde that
  // encloses texts in a Fenrow script.
  const std::string document = "..\\..\\x:~y";
  const std::vector<Page> pages = {{"a~);RunJobsForOrder(~z/..", "one\r\nQty=99", 4, 6, 1}};

  EXPECT_EQ(S_FALSE, drivertest::RunJob(InProcess<CFenrow>(), document, pages).hr);
  // In the order name backslashes and colon become underscores and the tilde is dropped:
  // .._.._x_y. The title loses just its tilde. The page name loses its tildes too, so
  // ");RunJobsForOrder(" stays inside the quoted image path and doesn't become a command.
  EXPECT_EQ(
      "include: Cmds;\r\n\r\nAddOrder(~.._.._x_y_1008~,~..\\..\\x:y~);\r\n\r\n"
      "AddImage(~.._.._x_y_1008~,1,1,~img\\.._.._x_y_1008_a);RunJobsForOrder(z_.._1.jpg~);\r\n"
      "CreateOrderItemAndJob(~.._.._x_y_1008~,1,1,~4x6~,1,Image,~img\\.._.._x_y_1008_a);RunJobsForOrder(z_.._"
      "1.jpg~);"
      "\r\n",
      ReadFile(m_dir / "batch/.._.._x_y_1008.TXT"));

  EXPECT_EQ(S_FALSE, drivertest::RunJob(InProcess<CPosk>(), document, pages).hr);
  // Posk has no use for the tilde as a quote and keeps it. Nine characters of the document remain,
  // .._.._x_~, and the line break in the text is removed, so Qty=99 doesn't start a line.
  EXPECT_EQ("Qty=1\r\nSize=2\r\nBackprint=oneQty=99\r\nFilepath=img\\.._.._x_~_1008_1.jpg\r\n",
            ReadFile(m_dir / "batch/.._.._x_~_1008.TXT"));

  EXPECT_EQ(S_FALSE, drivertest::RunJob(InProcess<CWemble>(), document, pages).hr);
  // Wemble keeps ten characters, so the y is still there before 1008.
  EXPECT_TRUE(std::filesystem::exists(m_dir / "hot/.._.._x_~y1008/condition.txt"));
  EXPECT_NE(std::string::npos,
            ReadFile(m_dir / "hot/.._.._x_~y1008/condition.txt").find("BackPrintLine1=oneQty=99\r\n"));
  // Two dots may remain in a name, but not followed by a slash, which would make them a step out
  // of the folder.
  for (const std::string& file : Files(m_dir.path())) EXPECT_EQ(std::string::npos, file.find("../")) << file;
}

// A document name keeps its letters in the device's names: only what could steer a path goes.
TEST_F(JobTest, DocumentNamesKeepTheirLettersInDeviceNames) {
  drivertest::StoreText(CLSID_Posk, u"Path Batch", "batch");
  drivertest::StoreText(CLSID_Posk, u"Path Images", "img");
  drivertest::StoreText(CLSID_Posk, u"Sizes", "2, 0 4 6");
  const std::vector<Page> pages = {{"a", "", 4, 6, 1}};
  // The narrow texts are in the ANSI code page: 0xFC is a u-umlaut.
  EXPECT_EQ(S_FALSE, drivertest::RunJob(InProcess<CPosk>(), "M\xFCller 3b/c", pages).hr);
  // The nine characters kept are "M\xFCller 3b", so the slash and the c fall away. Inside the
  // order the letter stays the single byte 0xFC, while the file's name on disk has it in UTF-8 as
  // 0xC3 0xBC. Fenrow, by contrast, replaces this letter in page names.
  EXPECT_EQ("Qty=1\r\nSize=2\r\nFilepath=img\\M\xFCller 3b_1008_1.jpg\r\n",
            ReadFile(m_dir / "batch/M\xC3\xBCller 3b_1008.TXT"));
}

}  // namespace
