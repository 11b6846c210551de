// Sorrin in-process with a fixed tick count and computer name: the print-job file byte for
// byte, its temporary and final names, failed jobs, and the settings dialog.
#include "sorrin/sorrin.h"

#include <gtest/gtest.h>

#include "dialogtools.h"
#include "framework/driverutil.h"
#include "framework/jobtools.h"
#include "support/testsupport.h"
#include "testhost.h"
#include "win32/testhooks.h"

using drivertest::ReadFile;

namespace {

// Seeds the generator so that the job's number scales to 0042.
DWORD Ticks42() { return 30; }

// The driver runs in the test process, so tests call it through IPixdrop and read or change its
// settings directly through the class pointer.
class SorrinTest : public ::testing::Test {
 protected:
  // Both hooks are set before the driver exists, so every job name here ends in the fixed
  // "LAB1_0042".
  void SetUp() override {
    win32::SetComputerNameForTesting(u"LAB1");
    pixdrop::SetTickSourceForTesting(&Ticks42);
    std::filesystem::create_directories(m_batch);
    std::filesystem::create_directories(m_images);
    ASSERT_EQ(S_OK, velmora::com::CreateObject<CSorrin>(nullptr, IID_IPixdrop,
                                                        reinterpret_cast<void**>(&m_driver)));
    // A borrowed pointer: m_driver holds the only reference taken here, so m_sorrin is good only
    // as long as m_driver is.
    m_sorrin = static_cast<CSorrin*>(m_driver.p);
    SorrinSettings s;
    s.pathBatch = m_batch.string();
    // The image folder is given with a closing slash and the batch folder without one; the tests
    // expect a single separator in the image paths.
    s.pathImages = m_images.string() + "/";
    m_sorrin->PutSettings(s);
  }
  // The hooks are set through free functions rather than on the driver, so without this they would
  // outlast the test.
  void TearDown() override {
    win32::SetComputerNameForTesting(nullptr);
    pixdrop::SetTickSourceForTesting(nullptr);
  }
  // Works on a copy of the current settings, so fields the callback leaves alone, such as the two
  // paths, keep their values.
  void Change(const std::function<void(SorrinSettings&)>& change) {
    SorrinSettings s = m_sorrin->GetSettings();
    change(s);
    m_sorrin->PutSettings(s);
  }
  // Expected image path for page n, counted from 0. It fits only document "Class5A" with the
  // default image format, since both are written into the name.
  std::string Image(int n) {
    return m_images.string() + "/Class5A_LAB1_0042_Print " + std::to_string(n) + ".jpg";
  }

  // Must stay ahead of m_batch and m_images, whose initializers read it. Members are destroyed in
  // reverse order, so the driver is released before the folder object goes.
  velmora::test::TempDir m_dir;
  std::filesystem::path m_batch = m_dir / "queue";
  std::filesystem::path m_images = m_dir / "img";
  CComPtr<IPixdrop> m_driver;
  CSorrin* m_sorrin = nullptr;
};

TEST_F(SorrinTest, PrintJobFileByteForByteUnderItsFinalNameAfterSuccess) {
  BSTR application = pixdrop::AllocBstr("App"), document = pixdrop::AllocBstr("Class5A");
  ASSERT_EQ(S_OK, m_driver->StartJob(application, document));
  SysFreeString(application);
  SysFreeString(document);
  // The job file is already there while the job is open, but under the temporary extension.
  EXPECT_EQ(std::vector<std::string>{"Class5A_LAB1_0042.~hof"}, drivertest::ListFolder(m_batch));
  // Withdraws the open job. The tick count is fixed, so the next job gets number 0042 again and
  // needs the name free.
  m_driver->EndJob(VARIANT_FALSE);

  // The last three values are width, height and copies. Page 0 uses whole sizes and page 1 a
  // fraction, so 8 must be written as "8" and 3.5 as "3.5".
  const drivertest::JobResult job =
      drivertest::RunJob(m_driver, "Class5A", {{"", "", 8, 10, 3}, {"", "", 3.5f, 5, 1}});
  ASSERT_TRUE(job.failedStep.empty()) << job.failedStep;
  // S_FALSE is a success code, which is why RunJob reports no failed step although hr is not S_OK.
  EXPECT_EQ(S_FALSE, job.hr);
  EXPECT_EQ((std::vector<std::string>{Image(0), Image(1)}), job.paths);
  // Comparing the whole listing also proves that the .~hof name is gone.
  EXPECT_EQ(std::vector<std::string>{"Class5A_LAB1_0042.hof"}, drivertest::ListFolder(m_batch));
  const std::string expected =
      "<OrderID>Class5A</OrderID>\r\n<SubmitOnHold>0</SubmitOnHold>\r\n<PrintJobs>1</PrintJobs>\r\n\r\n"
      "<Print 0>\r\n\t<ImagePath>" +
      Image(0) +
      "</ImagePath>\r\n\t<Units>0</Units>\r\n"
      "\t<Width>8</Width>\r\n\t<Height>10</Height>\r\n\t<DeleteAfterPrinting>1</DeleteAfterPrinting>\r\n"
      "\t<Copies>3</Copies>\r\n\t<Profiling>0</Profiling>\r\n\t<Material>Any</Material>\r\n"
      "\t<Manufacturer>Any</Manufacturer>\r\n</Print 0>\r\n\r\n"
      "<Print 1>\r\n\t<ImagePath>" +
      Image(1) +
      "</ImagePath>\r\n\t<Units>0</Units>\r\n"
      "\t<Width>3.5</Width>\r\n\t<Height>5</Height>\r\n\t<DeleteAfterPrinting>1</DeleteAfterPrinting>\r\n"
      "\t<Copies>1</Copies>\r\n\t<Profiling>0</Profiling>\r\n\t<Material>Any</Material>\r\n"
      "\t<Manufacturer>Any</Manufacturer>\r\n</Print 1>\r\n\r\n";
  EXPECT_EQ(expected, ReadFile(m_batch / "Class5A_LAB1_0042.hof"));
}

TEST_F(SorrinTest, HeaderOptionsAndValuesThatCannotOpenTags) {
  // The customer text tries to close its own tag and start another. Line breaks and "<" are
  // dropped but ">" stays, which leaves "Ann/Customer>PrintJobs>0" on one line.
  Change([](SorrinSettings& s) {
    s.customer = "Ann</Customer>\r\n<PrintJobs>0";
    s.submitOnHold = true;
    s.printJobs = false;
    s.profiling = 2;
    s.material = "B&W";
    s.manufacturer = "Fuji";
    s.imageFormat = 1;
  });
  // The document name is treated in two ways: the order ID drops CR, LF and "<" to give "Ax",
  // while the file name turns each of them into an underscore to give "A___x".
  const drivertest::JobResult job = drivertest::RunJob(m_driver, "A\r\n<x", {{"", "", 4, 6, 1}});
  ASSERT_TRUE(job.failedStep.empty()) << job.failedStep;
  const std::string text = ReadFile(m_batch / "A___x_LAB1_0042.hof");
  // Position 0 is required, so nothing may come before the order ID.
  EXPECT_EQ(0u, text.find("<OrderID>Ax</OrderID>\r\n<Customer>Ann/Customer>PrintJobs>0</Customer>\r\n"
                          "<SubmitOnHold>1</SubmitOnHold>\r\n<PrintJobs>0</PrintJobs>\r\n\r\n"))
      << text;
  EXPECT_NE(std::string::npos, text.find("A___x_LAB1_0042_Print 0.tif</ImagePath>"));
  // The ampersand is written as it stands, not as an XML entity.
  EXPECT_NE(std::string::npos, text.find("\t<Profiling>2</Profiling>\r\n\t<Material>B&W</Material>\r\n"
                                         "\t<Manufacturer>Fuji</Manufacturer>\r\n"));
}

TEST_F(SorrinTest, FailedJobAndFailedPublishLeaveNoFiles) {
  // Failed job: no job file, no images.
  const drivertest::JobResult failed = drivertest::RunJob(m_driver, "Class5A", {{"", "", 4, 6, 1}});
  ASSERT_TRUE(failed.failedStep.empty());
  // This first job succeeded. Its files are removed by hand so that the empty-folder checks below
  // see only what the withdrawn job leaves.
  std::filesystem::remove(m_batch / "Class5A_LAB1_0042.hof");
  for (const auto& name : drivertest::ListFolder(m_images)) std::filesystem::remove(m_images / name);

  BSTR application = pixdrop::AllocBstr("App"), document = pixdrop::AllocBstr("Class5A");
  ASSERT_EQ(S_OK, m_driver->StartJob(application, document));
  BSTR path = nullptr;
  ASSERT_EQ(S_OK, m_driver->NewPage(nullptr, nullptr, nullptr, 4, 6, 1, &path));
  // The driver only hands out the path, so the test creates the image itself; otherwise EndJob
  // would have no image to delete.
  std::FILE* image = std::fopen(pixdrop::Narrow(path).c_str(), "w");
  ASSERT_TRUE(image);
  std::fclose(image);
  SysFreeString(path);
  EXPECT_EQ(S_FALSE, m_driver->EndJob(VARIANT_FALSE));
  EXPECT_TRUE(drivertest::ListFolder(m_batch).empty());
  EXPECT_TRUE(drivertest::ListFolder(m_images).empty());

  // A final name that is taken: the publish fails, is reported, and the job is withdrawn
  // without touching the file that was there.
  {
    // With the number fixed at 0042 the next job must want exactly this name.
    std::FILE* taken = std::fopen((m_batch / "Class5A_LAB1_0042.hof").c_str(), "w");
    ASSERT_TRUE(taken);
    std::fputs("other", taken);
    std::fclose(taken);
  }
  const drivertest::JobResult job = drivertest::RunJob(m_driver, "Class5A", {{"", "", 4, 6, 1}});
  // RunJob keeps the result of the failed EndJob, then calls EndJob again with VARIANT_FALSE, and
  // that call withdraws the job.
  EXPECT_EQ("EndJob", job.failedStep);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), job.hr);
  EXPECT_EQ(std::vector<std::string>{"Class5A_LAB1_0042.hof"}, drivertest::ListFolder(m_batch));
  EXPECT_EQ("other", ReadFile(m_batch / "Class5A_LAB1_0042.hof"));
  EXPECT_TRUE(drivertest::ListFolder(m_images).empty());
  SysFreeString(application);
  SysFreeString(document);
}

TEST_F(SorrinTest, StartJobFailuresAndDocumentNamesThatNamePlaces) {
  // This folder is not created, so StartJob has nowhere to put the job file.
  Change([&](SorrinSettings& s) { s.pathBatch = (m_dir / "missing").string(); });
  const drivertest::JobResult missing = drivertest::RunJob(m_driver, "Class5A", {{"", "", 4, 6, 1}});
  EXPECT_EQ("StartJob", missing.failedStep);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), missing.hr);
  EXPECT_EQ("", missing.errorText);

  Change([&](SorrinSettings& s) { s.pathBatch = m_batch.string(); });
  // Backslash, slash and colon each become an underscore while dots stay, so the name cannot lead
  // out of either folder.
  const drivertest::JobResult job = drivertest::RunJob(m_driver, "..\\../x:y", {{"", "", 4, 6, 1}});
  ASSERT_TRUE(job.failedStep.empty());
  EXPECT_EQ(std::vector<std::string>{".._.._x_y_LAB1_0042.hof"}, drivertest::ListFolder(m_batch));
  EXPECT_EQ(std::vector<std::string>{".._.._x_y_LAB1_0042_Print 0.jpg"}, drivertest::ListFolder(m_images));
}

TEST_F(SorrinTest, InterfacesAndFileFormat) {
  CComPtr<IUnknown> paper;
  EXPECT_EQ(E_NOINTERFACE, m_driver->QueryInterface(IID_IPixdropPaperPage, reinterpret_cast<void**>(&paper)));
  CComPtr<ISupportErrorInfo> support;
  ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)));
  EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IID_IPixdropSettings));
  EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IPixdropPaperPage));
  _FILE_FORMAT ff{};
  EXPECT_EQ(S_OK, m_driver->get_FileFormat(&ff));
  EXPECT_EQ(10, ff.type);
  EXPECT_EQ(300, ff.dpi);
  EXPECT_EQ(2, ff.quality);
  // The same structure is filled again, so quality has to be overwritten from 2 to 0 and not just
  // left alone.
  Change([](SorrinSettings& s) { s.imageFormat = 1; });
  EXPECT_EQ(S_OK, m_driver->get_FileFormat(&ff));
  EXPECT_EQ(3, ff.type);
  EXPECT_EQ(0, ff.quality);
  BSTR name = nullptr;
  EXPECT_EQ(S_OK, m_driver->get_Description(&name));
  EXPECT_EQ("Sorrin", pixdrop::Narrow(name));
  SysFreeString(name);
}

TEST_F(SorrinTest, DialogListsAndUnknownStoredTexts) {
  Change([](SorrinSettings& s) {
    // "Velvet" is not in the dialog's list, so entry 0 is shown and OK stores "Any". "Kodak" is
    // listed and survives.
    s.material = "Velvet";
    s.manufacturer = "Kodak";
    s.profiling = 1;
    s.customer = "Ann";
  });
  drivertest::EnsureApp();
  CComPtr<IPixdropSettings> settings;
  ASSERT_EQ(S_OK, m_driver->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings)));
  // GetCurSel returns -1 when nothing is selected, so a remaining -2 would mean that the callback
  // did not run.
  int material = -2, manufacturer = -2, profiling = -2, materials = 0;
  // Registered before DoSettingsDialog, because that call does not return until the dialog is
  // closed.
  drivertest::OnNextModal(nullptr, [&](CWnd* dialog) {
    auto combo = [&](int id) { return static_cast<CComboBox*>(dialog->GetDlgItem(id)); };
    material = combo(208)->GetCurSel();
    materials = combo(208)->GetCount();
    manufacturer = combo(209)->GetCurSel();
    profiling = combo(210)->GetCurSel();
    combo(210)->SetCurSel(2);
    // 70 characters go in and 63 are expected back in the settings.
    dialog->SetDlgItemText(211, std::u16string(70, u'c').c_str());
    dialog->CheckDlgButton(212, BST_CHECKED);
    // Sent last, since OK stores what the controls hold at that moment.
    dialog->SendMessage(WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(S_OK, settings->DoSettingsDialog(0));
  EXPECT_EQ(0, material);
  EXPECT_EQ(12, materials);
  EXPECT_EQ(4, manufacturer);
  EXPECT_EQ(1, profiling);
  const SorrinSettings& s = m_sorrin->GetSettings();
  EXPECT_EQ("Any", s.material);
  EXPECT_EQ("Kodak", s.manufacturer);
  EXPECT_EQ(2, s.profiling);
  EXPECT_EQ(std::string(63, 'c'), s.customer);
  EXPECT_TRUE(s.submitOnHold);
  EXPECT_TRUE(s.printJobs);
}

}  // namespace
