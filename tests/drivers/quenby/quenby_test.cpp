// Quenby and Theta in-process with a fixed tick count and local time: the spool file byte for
// byte, how its name is drawn, published and withdrawn, what differs between the two classes,
// and the settings dialog.
#include "quenby/quenby.h"

#include <gtest/gtest.h>

#include "core/propertybagreg.h"
#include "dialogtools.h"
#include "framework/driverutil.h"
#include "framework/jobtools.h"
#include "support/testsupport.h"
#include "testhost.h"
#include "win32/testhooks.h"

using drivertest::ReadFile;

namespace {

// Seeds the generator so that the first number drawn is 0042 and the second 1325.
DWORD Ticks42() { return 9188; }
// The fields run year, month, day of the week, day, hour, minute, second, millisecond. This is
// Tuesday 5 March 2024, 14:07:09.345, which the header prints without the day of the week and the
// milliseconds.
constexpr SYSTEMTIME kLocal{2024, 3, 2, 5, 14, 7, 9, 345};

// A null description is handed on as a null BSTR rather than an empty one, and must come out as
// empty quotes in the spool file.
struct PageSpec {
  const char* description;
  float width, height;
  int copies;
};

// With the tick count fixed, each job starts from the same number. A test can thus name the files
// it expects, and has to clear 0042 away if a later job is to use it again.
class QuenbyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pixdrop::SetTickSourceForTesting(&Ticks42);
    win32::SetLocalTimeForTesting(&kLocal);
    std::filesystem::create_directories(m_spool);
  }
  void TearDown() override {
    pixdrop::SetTickSourceForTesting(nullptr);
    win32::SetLocalTimeForTesting(nullptr);
    // Only some tests store settings, but clearing both classes here keeps them from reaching the
    // next test or the next run.
    for (REFCLSID clsid : {CLSID_Quenby, CLSID_Theta}) drivertest::ClearSettings(clsid);
  }
  template <class T>
  CComPtr<IPixdrop> Make(const std::function<void(QuenbySettings&)>& change = {}) {
    CComPtr<IPixdrop> driver;
    // The object is created directly from its C++ class, so nothing needs to be registered.
    EXPECT_EQ(S_OK, velmora::com::CreateObject<T>(nullptr, IID_IPixdrop, reinterpret_cast<void**>(&driver)));
    QuenbySettings s;
    s.pathBatch = m_spool.string();
    // No such server exists, and none is needed: the Job helper passes the paths along without
    // writing an image. Tests that do write images replace this folder.
    s.pathImages = "\\\\srv\\prints";
    if (change) change(s);
    // The cast from the interface down to the class is valid only because the object was created
    // as a T a few lines above.
    static_cast<T*>(driver.p)->PutSettings(s);
    return driver;
  }
  // StartJob for "Studio", the pages (no images written), EndJob(success).
  HRESULT Job(IPixdrop* driver, const std::string& document, const std::vector<PageSpec>& pages, bool success,
              std::vector<std::string>* paths = nullptr) {
    BSTR application = pixdrop::AllocBstr("Studio"), doc = pixdrop::AllocBstr(document);
    HRESULT hr = driver->StartJob(application, doc);
    SysFreeString(application);
    SysFreeString(doc);
    // Both strings are already freed at this point, so a refused start can return at once, with
    // neither pages nor an EndJob.
    if (FAILED(hr)) return hr;
    for (const PageSpec& page : pages) {
      // Freeing a null BSTR does nothing, so a page without a description needs no special case
      // below. The path is filled in by the driver and freed here.
      BSTR description = page.description ? pixdrop::AllocBstr(page.description) : nullptr, path = nullptr;
      EXPECT_EQ(S_OK,
                driver->NewPage(description, nullptr, nullptr, page.width, page.height, page.copies, &path));
      if (paths) paths->push_back(pixdrop::Narrow(path));
      SysFreeString(description);
      SysFreeString(path);
    }
    // VARIANT_TRUE is -1, not 1, so the bool is translated rather than cast.
    return driver->EndJob(success ? VARIANT_TRUE : VARIANT_FALSE);
  }
  std::string Spool(const char* name = "autospool0042.mrk") { return ReadFile(m_spool / name); }

  // The folder has to be declared before the spool path, whose initialiser uses it.
  velmora::test::TempDir m_dir;
  std::filesystem::path m_spool = m_dir / "spool";
};

// Both classes open their spool file with these lines, and the time in them is that of kLocal.
const char kHeader[] = "[HDR]\r\nGEN REV=V 1.0\r\nGEN DTM=\"2024.03.05 14:07:09\"\r\n";

TEST_F(QuenbyTest, QuenbySpoolFileByteForByte) {
  CComPtr<IPixdrop> driver = Make<CQuenby>([](QuenbySettings& s) {
    // The resolution and the paper type set here must have no effect on this class: the file says
    // 200, as does get_FileFormat below, and there is no line for the paper.
    s.dpi = 300;
    s.media = 2;
    s.lengthWidth = 2;
  });
  std::vector<std::string> paths;
  EXPECT_EQ(S_FALSE, Job(driver, "Class 5A", {{"Anna", 4, 6, 2}, {nullptr, 8, 10, 1}}, true, &paths));
  // The host gets the paths with backslashes, while the spool file names the same images with
  // forward slashes and a single leading one.
  EXPECT_EQ((std::vector<std::string>{"\\\\srv\\prints\\0042_1.jpg", "\\\\srv\\prints\\0042_2.jpg"}), paths);
  EXPECT_EQ(std::vector<std::string>{"autospool0042.mrk"}, drivertest::ListFolder(m_spool));
  // Inches become whole millimetres: 6 x 25.4 = 152.4 gives 152 and 4 x 25.4 = 101.6 gives 102, so
  // values are rounded, not cut off. With lengthWidth at 2 the page height is the length, hence
  // 254 by 203 for the 8x10 page.
  EXPECT_EQ(std::string(kHeader) +
                "DPT ORD=\"Studio - Class 5A\"\r\nDPT RES=200\r\nDPT HDR=ON\r\nDPT PLO=ON\r\n"
                "\r\n[JOB]\r\nPRT PID=\"Anna\"\r\nIMG SRC=/srv/prints/0042_1.jpg\r\nPRT QTY=2\r\n"
                "DPT LGT=152\r\nDPT WDT=102\r\n"
                "\r\n[JOB]\r\nPRT PID=\"\"\r\nIMG SRC=/srv/prints/0042_2.jpg\r\nPRT QTY=1\r\n"
                "DPT LGT=254\r\nDPT WDT=203\r\n",
            Spool());
  _FILE_FORMAT ff{};
  EXPECT_EQ(S_OK, driver->get_FileFormat(&ff));
  EXPECT_EQ(10, ff.type);
  EXPECT_EQ(200, ff.dpi);
  EXPECT_EQ(2, ff.quality);
}

TEST_F(QuenbyTest, ThetaLinesAndOptions) {
  CComPtr<IPixdrop> driver = Make<CTheta>([](QuenbySettings& s) {
    s.dpi = 400;
    s.uncPaths = true;
    s.header = false;
    s.lengthOffset = false;
    // The other orientation: the same 4x6 page now has length 102 and width 152.
    s.lengthWidth = 1;
    s.saturation = "+2";
    // Text from outside must not be able to start a line or a section of its own. The line break
    // is dropped and the rest stays on one line, as -1[JOB]. The page description below is treated
    // likewise and loses its quote too.
    s.contrast = "-1\r\n[JOB]";
  });
  EXPECT_EQ(S_FALSE, Job(driver, "Doc", {{"p\"\r\nIMG SRC=x", 4, 6, 1}}, true));
  EXPECT_EQ(std::string(kHeader) +
                "DPT ORD=\"Studio - Doc\"\r\nDPT RES=400\r\nDPT HDR=OFF\r\nDPT PLO=OFF\r\nDPT BAR=OFF\r\n"
                "\r\n[JOB]\r\nPRT PID=\"pIMG SRC=x\"\r\nIMG SRC=\\\\srv\\prints\\0042_1.jpg\r\nPRT QTY=1\r\n"
                "DPT PAP=A\r\nDPT LGT=102\r\nDPT WDT=152\r\nDPT SAT=+2\r\nDPT CON=-1[JOB]\r\n",
            Spool());
  BSTR name = nullptr;
  EXPECT_EQ(S_OK, driver->get_Description(&name));
  EXPECT_EQ("Durst Theta", pixdrop::Narrow(name));
  SysFreeString(name);
  // This class does without error text and paper sizes, and must say so by refusing the
  // interfaces.
  for (REFIID iid : {IID_ISupportErrorInfo, IID_IPixdropPaperPage}) {
    CComPtr<IUnknown> none;
    EXPECT_EQ(E_NOINTERFACE, driver->QueryInterface(iid, reinterpret_cast<void**>(&none)));
  }
}

TEST_F(QuenbyTest, UnixFormOfPaths) {
  // Slashes of either kind turn into forward ones, and a run of them, mixed or not, collapses into
  // one. A drive letter is kept.
  EXPECT_EQ("/srv/prints/0042_1.jpg", UnixPath("\\\\srv\\prints\\0042_1.jpg"));
  EXPECT_EQ("C:/prints/0042_1.jpg", UnixPath("C:\\prints\\0042_1.jpg"));
  EXPECT_EQ("C:/prints/0042_1.jpg", UnixPath("C:\\prints/\\0042_1.jpg"));
  EXPECT_EQ("/a/b", UnixPath("////a\\\\\\b"));
}

TEST_F(QuenbyTest, SpoolNameTakenInEitherFormIsDrawnAgain) {
  // A name counts as taken if either the finished file or the one still being written is there,
  // since another job may be at work under the second.
  for (const char* taken : {"autospool0042.mrk", "autospool0042.~mrk"}) {
    SCOPED_TRACE(taken);
    // Without this the second round would still find the files of the first.
    std::filesystem::remove_all(m_spool);
    std::filesystem::create_directories(m_spool);
    std::FILE* f = std::fopen((m_spool / taken).c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    CComPtr<IPixdrop> driver = Make<CQuenby>();
    std::vector<std::string> paths;
    EXPECT_EQ(S_FALSE, Job(driver, "Doc", {{"p", 4, 6, 1}}, true, &paths));
    // The file in the way is left alone and the next number, 1325, is used. The image names follow
    // the new number.
    EXPECT_EQ((std::vector<std::string>{taken, "autospool1325.mrk"}), drivertest::ListFolder(m_spool));
    EXPECT_EQ(std::vector<std::string>{"\\\\srv\\prints\\1325_1.jpg"}, paths);
  }
}

TEST_F(QuenbyTest, SpoolFileOnlyAppearsWhenTheJobSucceeds) {
  const std::filesystem::path images = m_dir / "img";
  std::filesystem::create_directories(images);
  // This test needs a real folder, because RunJob writes the images.
  CComPtr<IPixdrop> driver = Make<CQuenby>([&](QuenbySettings& s) { s.pathImages = images.string(); });
  // The document name is full of path characters, yet the spool file must still be called by its
  // number alone.
  BSTR application = pixdrop::AllocBstr("Studio"), document = pixdrop::AllocBstr("..\\x:y/");
  ASSERT_EQ(S_OK, driver->StartJob(application, document));
  // While the job runs the printer sees nothing under the final name.
  EXPECT_EQ(std::vector<std::string>{"autospool0042.~mrk"}, drivertest::ListFolder(m_spool));
  EXPECT_EQ(S_FALSE, driver->EndJob(VARIANT_FALSE));
  EXPECT_TRUE(drivertest::ListFolder(m_spool).empty());

  // A failed job takes its images with it.
  const drivertest::JobResult failed = drivertest::RunJob(driver, "Doc", {{"p", "", 4, 6, 1}});
  ASSERT_TRUE(failed.failedStep.empty());
  EXPECT_EQ(std::vector<std::string>{"0042_1.jpg"}, drivertest::ListFolder(images));
  EXPECT_EQ(S_FALSE, driver->EndJob(VARIANT_FALSE));  // the host's second call after a failure
  // The job had already been published, so the late report of a failure must not take the file
  // away again.
  EXPECT_EQ(std::vector<std::string>{"autospool0042.mrk"}, drivertest::ListFolder(m_spool));
  // With both files gone, the next job draws 0042 again and its final name is known in advance.
  std::filesystem::remove(m_spool / "autospool0042.mrk");
  std::filesystem::remove(images / "0042_1.jpg");

  // The name was taken while the job ran: publishing fails, is reported, and nothing is replaced.
  ASSERT_EQ(S_OK, driver->StartJob(application, document));
  BSTR path = nullptr;
  ASSERT_EQ(S_OK, driver->NewPage(nullptr, nullptr, nullptr, 4, 6, 1, &path));
  SysFreeString(path);
  // Another program takes the final name while the driver is still writing under the temporary
  // one.
  std::FILE* f = std::fopen((m_spool / "autospool0042.mrk").c_str(), "w");
  ASSERT_TRUE(f);
  std::fclose(f);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS), driver->EndJob(VARIANT_TRUE));
  // Publishing has failed and the temporary file is withdrawn by this second call; the listing
  // then holds just the foreign file.
  EXPECT_EQ(S_FALSE, driver->EndJob(VARIANT_FALSE));
  EXPECT_EQ(std::vector<std::string>{"autospool0042.mrk"}, drivertest::ListFolder(m_spool));
  // That file was created empty, so finding it empty proves that it was not overwritten.
  EXPECT_EQ("", Spool());

  CComPtr<IPixdrop> missing =
      Make<CQuenby>([&](QuenbySettings& s) { s.pathBatch = (m_dir / "none").string(); });
  // A missing batch folder is reported at the start of the job, before the host has produced a
  // page.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), missing->StartJob(application, document));
  SysFreeString(application);
  SysFreeString(document);
}

// Reads back what a driver stored, past the driver itself. A missing key, a missing value and one
// that is not a number all give -1, so tests must not store -1.
LONG StoredNumber(REFCLSID clsid, const char16_t* name) {
  CComPtr<yvo::PropertyBagReg> bag;
  // Attach takes over the reference the new object is born with; a plain assignment would add a
  // second one and leak the object.
  bag.Attach(new yvo::PropertyBagReg());
  if (FAILED(bag->Open(HKEY_CURRENT_USER, drivertest::SettingsKey(clsid).c_str(), KEY_QUERY_VALUE)))
    return -1;
  VARIANT v;
  VariantInit(&v);
  if (FAILED(bag->Read(name, &v, nullptr)) || FAILED(VariantChangeType(&v, &v, 0, VT_I4))) return -1;
  return v.lVal;
}

TEST_F(QuenbyTest, OnlyThetaReadsAndWritesMedia) {
  for (REFCLSID clsid : {CLSID_Quenby, CLSID_Theta}) {
    drivertest::StoreNumber(clsid, u"Media", 2);
    drivertest::StoreNumber(clsid, u"DPI", 300);
  }
  CComPtr<IPixdrop> quenby = Make<CQuenby>(), theta = Make<CTheta>();
  ASSERT_EQ(S_OK, drivertest::LoadSettings(quenby));
  ASSERT_EQ(S_OK, drivertest::LoadSettings(theta));
  // The stored 2 is passed over and the default stays. The DPI check below shows that the rest of
  // the key was read.
  EXPECT_EQ(0, static_cast<CQuenby*>(quenby.p)->GetSettings().media);
  EXPECT_EQ(2, static_cast<CTheta*>(theta.p)->GetSettings().media);
  EXPECT_EQ(300, static_cast<CQuenby*>(quenby.p)->GetSettings().dpi);
  for (IPixdrop* driver : {quenby.p, theta.p}) {
    // Both classes share the base CQuenbyDriver, so one cast serves either.
    QuenbySettings s = static_cast<CQuenbyDriver*>(driver)->GetSettings();
    s.media = 1;
    static_cast<CQuenbyDriver*>(driver)->PutSettings(s);
    ASSERT_EQ(S_OK, drivertest::SaveSettings(driver));
  }
  // The 2 is still the one stored at the top of the test, so saving left the value alone. The
  // header value, which the test did not store, shows that the save did take place.
  EXPECT_EQ(2, StoredNumber(CLSID_Quenby, u"Media"));
  EXPECT_EQ(1, StoredNumber(CLSID_Theta, u"Media"));
  EXPECT_EQ(1, StoredNumber(CLSID_Quenby, u"Header"));
  CComPtr<IPersistPropertyBag> persist;
  ASSERT_EQ(S_OK, theta->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist)));
  CLSID clsid{};
  EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
  EXPECT_TRUE(clsid == CLSID_Theta);
}

TEST_F(QuenbyTest, DialogQuenbyDisablesMediaThetaStoresIt) {
  drivertest::EnsureApp();
  for (bool theta : {false, true}) {
    SCOPED_TRACE(theta);
    CComPtr<IPixdrop> driver = theta ? Make<CTheta>([](QuenbySettings& s) { s.media = 1; })
                                     : Make<CQuenby>([](QuenbySettings& s) { s.media = 1; });
    CComPtr<IPixdropSettings> settings;
    ASSERT_EQ(S_OK, driver->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings)));
    // Starts as the opposite of what is expected, so the test fails if the handler never runs.
    bool mediaEnabled = !theta;
    UINT media1 = 0;
    drivertest::OnNextModal(nullptr, [&](CWnd* dialog) {
      mediaEnabled = dialog->GetDlgItem(210)->IsWindowEnabled();
      media1 = dialog->IsDlgButtonChecked(209);
      // CheckDlgButton changes just the one button it is given, so each choice takes two calls:
      // the old button is cleared and the new one set.
      dialog->CheckDlgButton(209, BST_UNCHECKED);
      dialog->CheckDlgButton(210, BST_CHECKED);
      dialog->CheckDlgButton(205, BST_UNCHECKED);
      dialog->CheckDlgButton(206, BST_CHECKED);
      dialog->CheckDlgButton(213, BST_UNCHECKED);
      dialog->CheckDlgButton(215, BST_CHECKED);
      dialog->CheckDlgButton(207, BST_UNCHECKED);
      // Stands in for a press of OK, which takes the values over and closes the dialog.
      dialog->SendMessage(WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(S_OK, settings->DoSettingsDialog(0));
    EXPECT_EQ(theta, mediaEnabled);
    const QuenbySettings& s = static_cast<CQuenbyDriver*>(driver.p)->GetSettings();
    // Button 210 was set by the handler for both classes. For Quenby it is disabled, and its state
    // must not find its way into the settings.
    EXPECT_EQ(theta ? 2 : 1, s.media);
    if (theta) {
      EXPECT_EQ(UINT(BST_CHECKED), media1);
    }
    EXPECT_EQ(400, s.dpi);
    EXPECT_EQ(2, s.lengthWidth);
    EXPECT_FALSE(s.header);
    // The handler left this option alone, so it must come back as it went in.
    EXPECT_TRUE(s.lengthOffset);
  }
}

}  // namespace
