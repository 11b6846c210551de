// Kelto and Kelto Plus: job, image and JDS names, the records the control receives and the JDS
// file it writes, failed jobs, the classes' own resolutions and settings, the dialog, and the
// library registered as a plug-in.
#include "kelto/kelto.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QAbstractButton>
#include <QComboBox>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "dialogtools.h"
#include "framework/jobtools.h"
#include "registry/registry.h"
#include "registrytools.h"
#include "support/testsupport.h"
#include "testhost.h"
#include "win32/codepage.h"
#include "win32/misc.h"

using drivertest::ClassesValue;
using drivertest::Page;
using drivertest::ReadFile;
using drivertest::RunRegsvr;

namespace {

namespace fs = std::filesystem;

// Ticks hands this value to the library as its clock. Holding it still makes the number in job and
// image names predictable, and a test picks another number by changing it before the job starts.
DWORD g_seed = 1000;
DWORD Ticks() { return g_seed; }

// The seed whose first random number modulo 10000 is n.
DWORD SeedFor(int n) {
  // Each seed restarts the generator, so only its first number counts. The loop has no upper end:
  // n must lie in 0 to 9999, or no seed can ever match. The shared generator is left seeded on
  // return.
  for (DWORD seed = 0;; ++seed) {
    ms_srand(seed);
    if (ms_rand() % 10000 == n) return seed;
  }
}

// Takes over the string and frees it, so the caller must not use or free it again. This is why the
// tests can pass the same path variable to the next NewPage without freeing it in between.
std::string Text(BSTR b) {
  std::string out = pixdrop::Narrow(b);
  SysFreeString(b);
  return out;
}

std::string Narrow(const char16_t* text) { return win32::Utf16ToMultiByte(text, CP_ACP); }

// Written for use as a temporary in an argument list: the string lives until the end of the full
// expression, which covers the whole call, and is then freed.
struct Bstr {
  explicit Bstr(const std::string& text) : b(pixdrop::AllocBstr(text)) {}
  ~Bstr() { SysFreeString(b); }
  operator BSTR() const { return b; }
  BSTR b;
};

// Builds the class directly from its type, without going through the registry, and loads the
// stored settings at once. Whatever a test wants the driver to see must therefore be stored before
// this call. It uses EXPECT because the ASSERT macros need a function that returns void.
template <class T>
CComPtr<IPixdrop> InProcess() {
  CComPtr<IPixdrop> driver;
  EXPECT_EQ(S_OK, velmora::com::CreateObject<T>(nullptr, IID_IPixdrop, reinterpret_cast<void**>(&driver)));
  EXPECT_EQ(S_OK, drivertest::LoadSettings(driver));
  return driver;
}

// Each test gets its own temporary folder with a place for images and one for JDS files, a fixed
// tick and freshly stored settings. The two libraries are registered once for the whole suite,
// since registration is slow to repeat and no test changes it.
class KeltoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // COM has to be running on this thread before any test makes an object; the matching
    // CoUninitialize comes last in TearDownTestSuite.
    CoInitialize(nullptr);
    ASSERT_EQ(0, RunRegsvr(RISTOW_PATH));
    ASSERT_EQ(0, RunRegsvr(KELTO_PATH));
  }
  // Undoes the registration in reverse order. The results are not checked, so a failure with the
  // first library does not keep the second from being unregistered.
  static void TearDownTestSuite() {
    RunRegsvr(KELTO_PATH, true);
    RunRegsvr(RISTOW_PATH, true);
    CoUninitialize();
  }
  void SetUp() override {
    g_seed = 1000;
    pixdrop::SetTickSourceForTesting(&Ticks);
    // Settings outlive a driver object, so both classes are cleared here as well as in TearDown; a
    // value left by an interrupted run would otherwise change names or formats.
    for (REFCLSID clsid : {CLSID_Kelto, CLSID_KeltoPlus}) drivertest::ClearSettings(clsid);
    fs::create_directories(m_dir / "jds");
    fs::create_directories(m_dir / "img");
    // Storing under Kelto's class is enough for Kelto Plus too, as both answer that class when
    // asked for their settings' owner.
    Store(CLSID_Kelto);
  }
  void TearDown() override {
    pixdrop::SetTickSourceForTesting(nullptr);
    for (REFCLSID clsid : {CLSID_Kelto, CLSID_KeltoPlus}) drivertest::ClearSettings(clsid);
  }
  // Only the stored values change here. InProcess reads them when it makes a driver, so call this
  // first; a test that has pointed the JDS path elsewhere calls it again to put the path back.
  void Store(REFCLSID clsid) {
    drivertest::StoreText(clsid, u"Path JDS", (m_dir / "jds").string());
    drivertest::StoreText(clsid, u"Path Images", (m_dir / "img").string());
    drivertest::StoreNumber(clsid, u"Backprint On", 1);
  }
  std::vector<std::string> Images() const { return drivertest::ListFolder(m_dir / "img"); }
  std::vector<std::string> JdsFiles() const { return drivertest::ListFolder(m_dir / "jds"); }

  velmora::test::TempDir m_dir;
};

TEST_F(KeltoTest, JobAndImageNames) {
  // 42 is short enough to show the padding: it must appear as 0042 in each name. Both rounds use
  // the same seed, so only the descriptive flags make their names differ.
  g_seed = SeedFor(42);
  for (bool descriptive : {true, false}) {
    SCOPED_TRACE(descriptive);
    drivertest::StoreNumber(CLSID_Kelto, u"Descriptive JDS Names", descriptive);
    drivertest::StoreNumber(CLSID_Kelto, u"Descriptive Image Names", descriptive);
    CComPtr<IPixdrop> driver = InProcess<CKelto>();
    // The slash cannot stand in a file name, so "Class 3/A" is expected back as "Class 3_A".
    ASSERT_EQ(S_OK, driver->StartJob(Bstr("Lab"), Bstr("Class 3/A")));
    ASSERT_EQ(S_OK, driver->StartOrder(Bstr("o"), 2));
    BSTR path = nullptr;
    ASSERT_EQ(S_OK, driver->NewPage(Bstr("d"), Bstr("b"), Bstr(""), 4, 6, 1, &path));
    // The driver joins folder and name with a backslash, so the expected text is put together by
    // hand instead of with the path class.
    const std::string img = (m_dir / "img").string() + "\\";
    EXPECT_EQ(img + (descriptive ? "Lab - Class 3_A_0042_1.jpg" : "0042_1.jpg"), Text(path));
    ASSERT_EQ(S_OK, driver->NewPage(Bstr("d"), Bstr("b"), Bstr(""), 4, 6, 1, &path));
    EXPECT_EQ(img + (descriptive ? "Lab - Class 3_A_0042_2.jpg" : "0042_2.jpg"), Text(path));
    // JdsPath belongs to the class and not to the interface. The cast down from IPixdrop is valid
    // because InProcess made the object in this process as a CKelto.
    EXPECT_EQ((m_dir / "jds").string() + "\\" + (descriptive ? "Lab - Class 3_A_0042.jds" : "job0042.jds"),
              static_cast<CKelto*>(static_cast<IPixdrop*>(driver))->JdsPath());
    // Nothing was written to the two image paths, yet the job is expected to end well and leave
    // its JDS file.
    EXPECT_EQ(S_OK, driver->EndJob(VARIANT_TRUE));
    EXPECT_TRUE(fs::exists(m_dir / "jds" / (descriptive ? "Lab - Class 3_A_0042.jds" : "job0042.jds")));
  }
}

TEST_F(KeltoTest, JdsFileOfAThreePageJob) {
  CComPtr<IPixdrop> driver = InProcess<CKelto>();
  // The document name keeps its "," and ";" in the JDS file's name; in the images' names, which
  // the records hold, they become "_".
  const auto result = drivertest::RunJob(
      driver, "Class 3A, B;C",
      {{"Anna", "Smith, Anna", 4, 6, 1}, {"Ben", "", 5, 7, 2}, {"Cleo;x\t\r\n", "Hi;", 8, 10, 3}});
  ASSERT_EQ(S_OK, result.hr) << result.failedStep << " " << result.errorText;
  // Repeats the driver's own calculation with the seed that SetUp fixed, 1000, instead of
  // hard-coding its result.
  ms_srand(1000);
  char n[8];
  std::snprintf(n, sizeof n, "%04d", ms_rand() % 10000);
  const std::string prefix = (m_dir / "img").string() + "\\Velmora Test - Class 3A_ B_C_" + n + "_";
  // A comma ends a field and a semicolon ends a record, so both become "_" inside the texts:
  // "Smith, Anna" turns into "Smith_ Anna". A tab stays, while CR and LF become one space each,
  // which keeps a record on its line. The fourth field is the longer side here, 6.00 for 4x6 and
  // 10.00 for 8x10, and the fifth is 1 on the last page only. No line break follows the end mark.
  const std::string expected = drivertest::ReplaceAll(
      "<P>1.jpg,165,1,6.00,0,0,Anna,Smith_ Anna;\r\n"
      "<P>2.jpg,165,2,7.00,0,0,Ben,;\r\n"
      "<P>3.jpg,165,3,10.00,1,0,Cleo_x\t  ,Hi_;\r\n"
      "||>>>> * End * Of * JDS * File * <<<<||",
      "<P>", prefix);
  const std::string jds = std::string("Velmora Test - Class 3A, B;C_") + n + ".jds";
  // Comparing the whole list also proves that no second file was left beside the expected one.
  ASSERT_EQ(std::vector<std::string>{jds}, JdsFiles());
  EXPECT_EQ(expected, ReadFile(m_dir / "jds" / jds));
  EXPECT_EQ(3u, Images().size());

  // A job of one page closes its order on that page.
  drivertest::ClearSettings(CLSID_Kelto);
  Store(CLSID_Kelto);
  // With back printing off, the text "ignored" must not reach the record, whose last field stays
  // empty.
  drivertest::StoreNumber(CLSID_Kelto, u"Backprint On", 0);
  // Format 0 selects TIFF, which shows both in the reported file format and in the .tif ending of
  // the image name.
  drivertest::StoreNumber(CLSID_Kelto, u"Image Format", 0);
  g_seed = SeedFor(7);
  // A new driver is needed, because the changed settings are read when InProcess creates it.
  driver = InProcess<CKelto>();
  _FILE_FORMAT format{};
  ASSERT_EQ(S_OK, driver->get_FileFormat(&format));
  EXPECT_EQ(kFileFormatTiff, format.type);
  ASSERT_EQ(S_OK, drivertest::RunJob(driver, "One", {{"Solo", "ignored", 4, 6, 1}}).hr);
  EXPECT_EQ(
      drivertest::ReplaceAll("<P>1.tif,165,1,6.00,1,0,Solo,;\r\n||>>>> * End * Of * JDS * File * <<<<||",
                             "<P>", (m_dir / "img").string() + "\\Velmora Test - One_0007_"),
      ReadFile(m_dir / "jds" / "Velmora Test - One_0007.jds"));
}

TEST_F(KeltoTest, FailedJobsDeleteTheirImages) {
  // The JDS folder is missing: the write fails and the images go.
  drivertest::StoreText(CLSID_Kelto, u"Path JDS", (m_dir / "nowhere").string());
  CComPtr<IPixdrop> driver = InProcess<CKelto>();
  auto result = drivertest::RunJob(driver, "Job", {{"A", "", 4, 6, 1}, {"B", "", 4, 6, 1}});
  EXPECT_EQ(HRESULT(0x80040200L), result.hr);
  EXPECT_EQ("JDS Error: JDS file creation failure.", result.errorText);
  EXPECT_TRUE(Images().empty());
  // Both pages had been given their paths, so the failure came after the pages were accepted, when
  // the JDS file was to be written.
  EXPECT_EQ(2u, result.paths.size());

  // The error information names IPixdrop.
  driver = InProcess<CKelto>();
  ASSERT_EQ(S_OK, driver->StartJob(Bstr("a"), Bstr("b")));
  ASSERT_EQ(S_OK, driver->StartOrder(Bstr("o"), 1));
  BSTR path = nullptr;
  ASSERT_EQ(S_OK, driver->NewPage(Bstr("d"), Bstr("b"), Bstr(""), 4, 6, 1, &path));
  // Stands in for the host writing the page. The driver's path uses backslashes, which are turned
  // round so that the stream opens the file in the test's folder.
  std::ofstream(drivertest::ReplaceAll(Text(path), "\\", "/")) << "x";
  ASSERT_EQ(HRESULT(0x80040200L), driver->EndJob(VARIANT_TRUE));
  // GetErrorInfo hands over the thread's error object and clears it, so it is fetched straight
  // after the failing call, and the reference must be released here.
  IErrorInfo* info = nullptr;
  ASSERT_EQ(S_OK, GetErrorInfo(0, &info));
  GUID guid{};
  info->GetGUID(&guid);
  EXPECT_EQ(IID_IPixdrop, guid);
  info->Release();
  EXPECT_TRUE(Images().empty());

  // EndJob(FALSE) after three pages: images gone, no JDS file needed, S_FALSE twice.
  Store(CLSID_Kelto);
  driver = InProcess<CKelto>();
  ASSERT_EQ(S_OK, driver->StartJob(Bstr("a"), Bstr("b")));
  ASSERT_EQ(S_OK, driver->StartOrder(Bstr("o"), 3));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(S_OK, driver->NewPage(Bstr("d"), Bstr("b"), Bstr(""), 4, 6, 1, &path));
    std::ofstream(drivertest::ReplaceAll(Text(path), "\\", "/")) << "x";
  }
  // Without this check the empty folder below would prove nothing, as the images might never have
  // existed.
  EXPECT_EQ(3u, Images().size());
  EXPECT_EQ(S_FALSE, driver->EndJob(VARIANT_FALSE));
  EXPECT_EQ(S_FALSE, driver->EndJob(VARIANT_FALSE));
  EXPECT_TRUE(Images().empty());
  EXPECT_TRUE(JdsFiles().empty());

  // Calls before StartJob have no control to call.
  driver = InProcess<CKelto>();
  EXPECT_EQ(E_POINTER, driver->StartOrder(Bstr("o"), 1));
}

// Kelto starts at 165 dpi and Kelto Plus at 200; both answer Kelto's class, so the host keeps one
// set of settings for the two.
TEST_F(KeltoTest, ClassResolutionsAndOneSetOfSettings) {
  // Removes what SetUp stored, so that the values checked in the loop are the classes' own
  // defaults.
  drivertest::ClearSettings(CLSID_Kelto);
  struct Case {
    CComPtr<IPixdrop> driver;
    short dpi;
  } cases[] = {{InProcess<CKelto>(), 165}, {InProcess<CKeltoPlus>(), 200}};
  for (Case& c : cases) {
    _FILE_FORMAT format{};
    ASSERT_EQ(S_OK, c.driver->get_FileFormat(&format));
    EXPECT_EQ(c.dpi, format.dpi);
    EXPECT_EQ(kFileFormatJpeg, format.type);
    EXPECT_EQ(2, format.quality);
    // GetClassID tells the host under which class to keep the settings, which is what makes the
    // two classes share them.
    CComPtr<IPersistPropertyBag> persist;
    ASSERT_EQ(S_OK, c.driver->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist)));
    CLSID clsid{};
    ASSERT_EQ(S_OK, persist->GetClassID(&clsid));
    EXPECT_EQ(CLSID_Kelto, clsid);
    CComPtr<IPixdropPaper> paper;
    ASSERT_EQ(S_OK, c.driver->QueryInterface(IID_IPixdropPaper, reinterpret_cast<void**>(&paper)));
    _PAPER_ORIENTATION orientation{};
    ASSERT_EQ(S_OK, paper->get_Orientation(&orientation));
    EXPECT_FLOAT_EQ(12.0f, orientation.size);
    EXPECT_EQ(psUpDown, orientation.runs);
  }
  // Settings saved by one class are the other's too.
  auto& plus = static_cast<CKeltoPlus&>(*static_cast<IPixdrop*>(cases[1].driver));
  kelto::KeltoSettings s = plus.GetSettings();
  // 330 and 10.5 differ from every default of both classes (165, 200 and 12), so finding them in a
  // new driver shows that they came from the store.
  s.dpi = 330;
  s.paperSize = 10.5f;
  plus.PutSettings(s);
  ASSERT_EQ(S_OK, drivertest::SaveSettings(cases[1].driver));
  CComPtr<IPixdrop> kelto = InProcess<CKelto>();
  _FILE_FORMAT format{};
  kelto->get_FileFormat(&format);
  EXPECT_EQ(330, format.dpi);
  CComPtr<IPixdrop> plusAgain = InProcess<CKeltoPlus>();
  plusAgain->get_FileFormat(&format);
  EXPECT_EQ(330, format.dpi);
  EXPECT_FLOAT_EQ(10.5f,
                  static_cast<CKeltoPlus&>(*static_cast<IPixdrop*>(plusAgain)).GetSettings().paperSize);
}

TEST_F(KeltoTest, SettingsDialog) {
  drivertest::EnsureApp();
  // Both drivers load their settings before the first dialog opens, so nothing the first round
  // changes can reach the second.
  struct Case {
    CComPtr<IPixdrop> driver;
    const char* low;
    const char* high;
    LONG stored;
  } cases[] = {{InProcess<CKelto>(), "200 dpi", "400 dpi", 200},
               {InProcess<CKeltoPlus>(), "165 dpi", "330 dpi", 165}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.low);
    // Each class's own default (165 and 200) is neither of its resolutions: the low one is
    // checked, and OK stores it.
    auto& driver = static_cast<kelto::CKeltoBase&>(*static_cast<IPixdrop*>(c.driver));
    std::string lowText, highText, paperText;
    std::vector<std::string> sizes;
    bool lowChecked = false;
    // The hook must be in place before DoSettingsDialog, which does not return until the dialog
    // closes. It copies what it reads into locals, because the dialog is to be used only inside
    // the hook; the checks follow after the call.
    drivertest::OnNextModal(nullptr, [&](CWnd* dialog) {
      auto text = [&](int id) { return Narrow(dialog->GetDlgItemTextString(id).GetString()); };
      lowText = text(205);
      highText = text(206);
      paperText = text(207);
      lowChecked = dialog->IsDlgButtonChecked(205) == BST_CHECKED;
      // If the box is missing, the list stays empty and the comparison below fails, instead of the
      // test crashing.
      if (auto* box = static_cast<CComboBox*>(dialog->GetDlgItem(207)))
        for (int i = 0; i < box->GetCount(); ++i) {
          CString item;
          box->GetLBText(i, item);
          sizes.push_back(Narrow(item.GetString()));
        }
      // Changed only after the shown text was saved, so the test sees both the default, 12.0, and
      // the stored new value, 10.0.
      dialog->SetDlgItemText(207, u"10.0");
      dialog->SendMessage(WM_COMMAND, IDOK, 0);
    });
    CComPtr<IPixdropSettings> settings;
    ASSERT_EQ(S_OK, c.driver->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings)));
    EXPECT_EQ(S_OK, settings->DoSettingsDialog(0));
    EXPECT_EQ(c.low, lowText);
    EXPECT_EQ(c.high, highText);
    EXPECT_TRUE(lowChecked);
    EXPECT_EQ("12.0", paperText);
    EXPECT_EQ((std::vector<std::string>{"8.0", "10.0", "12.0"}), sizes);
    EXPECT_EQ(c.stored, driver.GetSettings().dpi);
    EXPECT_FLOAT_EQ(10.0f, driver.GetSettings().paperSize);
  }
}

TEST_F(KeltoTest, AsRegisteredPlugIns) {
  // Both describe themselves as "Kelto"; the registered names tell them apart.
  const std::pair<CLSID, const char16_t*> classes[] = {{CLSID_Kelto, u"Kelto"},
                                                       {CLSID_KeltoPlus, u"Kelto Plus"}};
  for (const auto& [clsid, name] : classes) {
    SCOPED_TRACE(Narrow(name));
    CComPtr<IPixdrop> driver;
    // Here the object is made from its class id alone, through the registration, unlike InProcess,
    // which names the C++ class.
    ASSERT_EQ(S_OK, drivertest::CreateDriver(clsid, &driver));
    BSTR description = nullptr;
    ASSERT_EQ(S_OK, driver->get_Description(&description));
    EXPECT_EQ("Kelto", Text(description));
    EXPECT_EQ(name, ClassesValue(u"CLSID\\" + velmora::com::GuidToString(clsid)));
    // The refused interfaces matter as much as the answered ones: a host learns by asking what a
    // driver can do, so a wrong yes would change how it is used.
    const std::pair<const IID*, bool> table[] = {{&IID_IPixdrop, true},
                                                 {&IID_IPixdropPaper, true},
                                                 {&IID_IPixdropSettings, true},
                                                 {&IID_IPersistPropertyBag, true},
                                                 {&IID_ISupportErrorInfo, true},
                                                 {&IID_IPixdrop2, false},
                                                 {&IID_IPixdropPaperPage, false},
                                                 {&IID_IPixdropPaperPageDims, false},
                                                 {&IID_IPixdropSetInfoSource, false}};
    for (const auto& [iid, answered] : table) {
      // Declared inside the loop so that each reference is released before the next query.
      CComPtr<IUnknown> answer;
      EXPECT_EQ(answered ? S_OK : E_NOINTERFACE,
                driver->QueryInterface(*iid, reinterpret_cast<void**>(&answer)));
    }
    // For Kelto Plus this also shows the shared settings at work: SetUp stored the folders under
    // Kelto's class only, yet the files must arrive in them.
    const auto result = drivertest::RunJob(driver, "Plug", {{"A", "", 4, 6, 1}});
    ASSERT_EQ(S_OK, result.hr) << result.failedStep << " " << result.errorText;
    EXPECT_EQ(1u, JdsFiles().size());
    EXPECT_EQ(1u, Images().size());
    // Taken away as the minilab takes a job: names come from the clock's tick, which the next job
    // may share.
    for (const char* folder : {"jds", "img"})
      for (const auto& entry : fs::directory_iterator(m_dir / folder)) fs::remove(entry.path());
  }
  CLSID byProgId{};
  ASSERT_EQ(S_OK, CLSIDFromProgID(u"Velmora.Pixdrop.KeltoPlus", &byProgId));
  EXPECT_EQ(CLSID_KeltoPlus, byProgId);
  HKEY key;
  const std::u16string typeLib = u"TypeLib\\" + velmora::com::GuidToString(LIBID_Kelto) + u"\\1.0";
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, typeLib.c_str(), 0, KEY_READ, &key));
  char16_t buffer[256];
  // Goes in as the buffer's size and comes back as the bytes stored, with the closing null
  // counted.
  DWORD bytes = sizeof buffer, type = 0;
  ASSERT_EQ(ERROR_SUCCESS,
            RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes));
  RegCloseKey(key);
  // The name has 22 characters, so 46 bytes come back with the null; 46 / 2 - 1 gives 22 again and
  // leaves the null out of the comparison.
  EXPECT_EQ(u"Kelto 1.0 Type Library", std::u16string(buffer, bytes / 2 - 1));
}

// The library carries its type library, registered under its own identity and language.
TEST_F(KeltoTest, CarriesItsTypeLibrary) {
  EXPECT_EQ("", drivertest::RegisteredTypeLibraryMismatch(LIBID_Kelto, u"Kelto 1.0 Type Library"));
}

}  // namespace
