// The drivers as plug-ins: registered by regsvr into the test registry, found through the
// drivers' category, created by class identifier and ProgID, their interface tables, error
// info from inside the library, a whole job through each, and unregistration.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <cstdlib>
#include <regex>

#include "dialogtools.h"
#include "fenrow/fenrow.h"
#include "hulvet/hulvet.h"
#include "posk/posk.h"
#include "registrytools.h"
#include "support/testsupport.h"
#include "testhost.h"
#include "wemble/wemble.h"

using drivertest::ClassesValue;
using drivertest::RunRegsvr;

namespace {

// One plug-in together with what registering it must leave behind. The path is used three ways: as
// the argument to regsvr, as the expected value of the path keys, and as the name by which the
// loader is asked whether the library is in memory.
struct Driver {
  const char* path;
  CLSID clsid;
  GUID libid;
  const char16_t* progId;
  const char16_t* name;
  const char16_t* typeLibrary;
};

// The fixture registers and removes these rows for each test. Hulvet is deliberately handled
// apart: only the type library test registers it, and that test removes it again itself. The name
// column is checked twice, as the default value of the class key and as the answer of
// get_Description.
const Driver kDrivers[] = {
    {FENROW_PATH, CLSID_Fenrow, LIBID_Fenrow, u"Velmora.Pixdrop.Fenrow", u"Kodak Fenrow",
     u"Fenrow 1.0 Type Library"},
    {POSK_PATH, CLSID_Posk, LIBID_Posk, u"Velmora.Pixdrop.Posk", u"Fuji Posk / Pic Pro 2",
     u"Posk 1.0 Type Library"},
    {WEMBLE_PATH, CLSID_Wemble, LIBID_Wemble, u"Velmora.Pixdrop.Wemble", u"Fuji Wemble",
     u"Wemble 1.0 Type Library"},
};

// Widens byte by byte without decoding, so it holds for ASCII paths only.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// A failed expectation in here is recorded but does not end the test. The caller then gets an
// empty or partial list, so a membership check on it fails as well.
std::vector<CLSID> DriversInCategory() {
  std::vector<CLSID> out;
  CComPtr<ICatInformation> info;
  EXPECT_EQ(S_OK, info.CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL));
  if (!info) return out;
  CComPtr<IEnumCLSID> classes;
  CATID wanted[] = {CATID_PixdropDrivers};
  // The count of -1 with a null array means that the categories a class requires are not looked
  // at. Only the implemented category decides.
  EXPECT_EQ(S_OK, info->EnumClassesOfCategories(1, wanted, ULONG(-1), nullptr, &classes));
  CLSID clsid;
  // Next is asked for one class at a time and answers S_FALSE when none is left, which ends the
  // loop. The pointer is tested first because the expectation above does not stop the function.
  ULONG fetched = 0;
  while (classes && classes->Next(1, &clsid, &fetched) == S_OK) out.push_back(clsid);
  return out;
}

bool InCategory(REFCLSID clsid) {
  for (const CLSID& c : DriversInCategory())
    if (c == clsid) return true;
  return false;
}

// COM is initialised once for the suite, while registration is done anew for each test. A test may
// therefore unregister a driver without spoiling the next one.
class PluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }
  static void TearDownTestSuite() { CoUninitialize(); }
  void SetUp() override {
    // The path goes through a shell, and this overload of RunRegsvr takes its arguments as typed,
    // so the quotes have to be added here. A failed assertion in SetUp keeps the test body from
    // running.
    for (const Driver& d : kDrivers) ASSERT_EQ(0, RunRegsvr(std::string("'") + d.path + "'")) << d.path;
  }
  void TearDown() override {
    // The exit code is ignored on purpose: the unregistration test has already removed the drivers
    // by the time this runs.
    for (const Driver& d : kDrivers) RunRegsvr(std::string("/u '") + d.path + "'");
  }
};

TEST_F(PluginTest, RegisteredFoundCreatedAndAnswering) {
  for (const Driver& d : kDrivers) {
    SCOPED_TRACE(d.path);
    const std::u16string clsid = velmora::com::GuidToString(d.clsid);
    const std::u16string key = u"CLSID\\" + clsid;
    EXPECT_EQ(d.name, ClassesValue(key));
    EXPECT_EQ(Widen(d.path), ClassesValue(key + u"\\InprocServer32"));
    EXPECT_EQ(u"Apartment", ClassesValue(key + u"\\InprocServer32", u"ThreadingModel"));
    EXPECT_EQ(d.progId, ClassesValue(key + u"\\ProgID"));
    EXPECT_EQ(velmora::com::GuidToString(d.libid), ClassesValue(key + u"\\TypeLib"));
    EXPECT_EQ(d.name, ClassesValue(d.progId));
    EXPECT_EQ(clsid, ClassesValue(std::u16string(d.progId) + u"\\CLSID"));
    // Below the version key, the next level is the language and the one after it the platform,
    // hence 0 and then win32 for the library path.
    const std::u16string typeLib = u"TypeLib\\" + velmora::com::GuidToString(d.libid) + u"\\1.0";
    EXPECT_EQ(d.typeLibrary, ClassesValue(typeLib));
    EXPECT_EQ(Widen(d.path), ClassesValue(typeLib + u"\\0\\win32"));
    EXPECT_TRUE(InCategory(d.clsid));

    CLSID byProgId{};
    ASSERT_EQ(S_OK, CLSIDFromProgID(d.progId, &byProgId));
    EXPECT_EQ(d.clsid, byProgId);
    CComPtr<IPixdrop> driver;
    // The object is created from the identifier that the ProgID led to, so the lookup and the
    // class registration are proved together.
    ASSERT_EQ(S_OK, drivertest::CreateDriver(byProgId, &driver));

    // The refused interfaces matter as much as the answered ones, since a host finds out what a
    // driver can do by asking for them.
    const std::pair<const IID*, bool> table[] = {{&IID_IPixdrop, true},
                                                 {&IID_IPixdropSettings, true},
                                                 {&IID_IPixdropPaperPage, true},
                                                 {&IID_IPersistPropertyBag, true},
                                                 {&IID_ISupportErrorInfo, true},
                                                 {&IID_IPixdropPaper, false},
                                                 {&IID_IPixdrop2, false},
                                                 {&IID_IPixdropPaperPageDims, false},
                                                 {&IID_IPixdropSetInfoSource, false}};
    for (const auto& [iid, answered] : table) {
      CComPtr<IUnknown> answer;
      EXPECT_EQ(answered ? S_OK : E_NOINTERFACE,
                driver->QueryInterface(*iid, reinterpret_cast<void**>(&answer)))
          << velmora::com::GuidToString(*iid).size();
    }
    CComPtr<ISupportErrorInfo> support;
    driver->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support));
    // The object implements both interfaces, but promises error text for the settings one only.
    // S_FALSE is the regular way to say no here.
    EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(IID_IPixdropSettings));
    EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IPersistPropertyBag));

    BSTR description = nullptr;
    EXPECT_EQ(S_OK, driver->get_Description(&description));
    // The length comes from the BSTR itself rather than from a terminator. The string belongs to
    // the caller, who frees it on the next line.
    EXPECT_EQ(std::u16string(d.name), std::u16string(description, SysStringLen(description)));
    SysFreeString(description);

    // Error text from the library's own string table.
    CComPtr<IPixdropPaperPage> paper;
    driver->QueryInterface(IID_IPixdropPaperPage, reinterpret_cast<void**>(&paper));
    _PAPER_ORIENTATION po{};
    // The literal is too large for a signed 32-bit number and so is unsigned; the cast makes the
    // types agree. The sizes are printed without trailing zeros, 3.5 as 3.5 and 5.0 as 5.
    EXPECT_EQ(HRESULT(0x80040200), paper->get_PageOrientation(3.5f, 5, &po));
    EXPECT_EQ("No size found for 3.5\"x5\"", drivertest::TakeErrorText(driver));

    // The library's own dialog: cancelled, it answers S_FALSE.
    drivertest::EnsureApp();
    // The handler has to be in place before DoSettingsDialog is called, because that call does not
    // return until the dialog is closed.
    drivertest::OnNextModal(nullptr, [](CWnd* dialog) {
      QWidget* window = dialog->GetWidget();
      EXPECT_EQ(QString("Setup"), window->windowTitle());
      for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
        if (button->text() == QString("Cancel")) button->click();
    });
    CComPtr<IPixdropSettings> settings;
    driver->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings));
    EXPECT_EQ(S_FALSE, settings->DoSettingsDialog(0));

    // The driver itself serves as the outer object, as any non-null one will do. IID_IUnknown is
    // the one interface that may be asked for when aggregating, so the refusal can only concern
    // aggregation itself.
    CComPtr<IUnknown> outer(driver);
    CComPtr<IUnknown> aggregated;
    EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(d.clsid, outer, CLSCTX_ALL, IID_IUnknown,
                                                      reinterpret_cast<void**>(&aggregated)));
  }
}

bool Loaded(const char* path) {
  // RTLD_NOLOAD gives a handle only if the library is already in memory. That handle counts as a
  // reference, so it must be closed again or the probe itself would keep the library loaded.
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

// Once its objects are gone a library is unloaded, also after its dialog ran: its window layer
// takes its hooks into the program's event loop along.
TEST_F(PluginTest, UnloadsWhenUnusedAlsoAfterItsDialogRan) {
  for (const Driver& d : kDrivers) {
    SCOPED_TRACE(d.path);
    {
      CComPtr<IPixdrop> driver;
      ASSERT_EQ(S_OK, drivertest::CreateDriver(d.clsid, &driver));
      // An object is still alive, so this call must leave the library in place. The same call
      // after the closing brace has released the object must unload it.
      CoFreeUnusedLibraries();
      EXPECT_TRUE(Loaded(d.path));
    }
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded(d.path));
    {
      // The second round runs the dialog as well. The inner scope releases both the driver and its
      // settings interface before the library is asked to go.
      CComPtr<IPixdrop> driver;
      ASSERT_EQ(S_OK, drivertest::CreateDriver(d.clsid, &driver));
      drivertest::EnsureApp();
      drivertest::OnNextModal(nullptr, [](CWnd* dialog) {
        for (QAbstractButton* button : dialog->GetWidget()->findChildren<QAbstractButton*>())
          if (button->text() == QString("Cancel")) button->click();
      });
      CComPtr<IPixdropSettings> settings;
      driver->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings));
      EXPECT_EQ(S_FALSE, settings->DoSettingsDialog(0));
    }
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded(d.path));
    // The program goes on with its own windows.
    QWidget window;
    window.show();
    // Handling events now would run into any hook that still pointed into the unloaded library.
    QApplication::processEvents();
  }
}

TEST_F(PluginTest, UnregisteringRemovesTheClassButKeepsTheCategory) {
  for (const Driver& d : kDrivers) {
    SCOPED_TRACE(d.path);
    ASSERT_EQ(0, RunRegsvr(std::string("/u '") + d.path + "'"));
    EXPECT_EQ(u"<no key>", ClassesValue(u"CLSID\\" + velmora::com::GuidToString(d.clsid)));
    EXPECT_EQ(u"<no key>", ClassesValue(d.progId));
    // The key of the library identifier itself must be gone, not just the version below it.
    EXPECT_EQ(u"<no key>", ClassesValue(u"TypeLib\\" + velmora::com::GuidToString(d.libid)));
    EXPECT_FALSE(InCategory(d.clsid));
    CComPtr<IUnknown> object;
    EXPECT_NE(S_OK, CoCreateInstance(d.clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                     reinterpret_cast<void**>(&object)));
  }
  // The value name 409 is the language identifier of US English in hexadecimal, 1033 in decimal.
  // By now all drivers of the table are unregistered, so nothing but the category itself can be
  // holding this text.
  EXPECT_EQ(
      u"Velmora Bitmap Printers",
      ClassesValue(u"Component Categories\\" + velmora::com::GuidToString(CATID_PixdropDrivers), u"409"));
}

// Each driver's type library is its own: removing one driver leaves another's registered.
TEST_F(PluginTest, TypeLibrariesAreNotShared) {
  // Each pair is compared once: four identifiers give six comparisons.
  const GUID libraries[] = {LIBID_Fenrow, LIBID_Posk, LIBID_Wemble, LIBID_Hulvet};
  for (size_t i = 0; i < std::size(libraries); ++i)
    for (size_t k = i + 1; k < std::size(libraries); ++k)
      EXPECT_FALSE(libraries[i] == libraries[k]) << i << " " << k;
  // Hulvet comes and goes while the fixture's drivers stay registered, so a shared identifier
  // would show as a key that vanished with it.
  ASSERT_EQ(0, RunRegsvr(std::string("'") + HULVET_PATH + "'"));
  EXPECT_NE(u"<no key>", ClassesValue(u"TypeLib\\" + velmora::com::GuidToString(LIBID_Hulvet)));
  ASSERT_EQ(0, RunRegsvr(std::string("/u '") + HULVET_PATH + "'"));
  EXPECT_EQ(u"<no key>", ClassesValue(u"TypeLib\\" + velmora::com::GuidToString(LIBID_Hulvet)));
  for (const Driver& d : kDrivers)
    EXPECT_NE(u"<no key>", ClassesValue(u"TypeLib\\" + velmora::com::GuidToString(d.libid))) << d.path;
}

// Each library carries its type library, registered under its own identity and language.
TEST_F(PluginTest, EachLibraryCarriesItsTypeLibrary) {
  for (const Driver& d : kDrivers)
    EXPECT_EQ("", drivertest::RegisteredTypeLibraryMismatch(d.libid, d.typeLibrary)) << d.path;
}

// A job through each plug-in, with the digits the library drew read back from its output.
class PluginJobTest : public PluginTest {
 protected:
  void SetUp() override {
    // Registration comes first, then the move into the temporary folder. The relative folders that
    // the job test stores as settings resolve against the current directory, so the output lands
    // there. Settings are cleared so that no earlier run has a say.
    PluginTest::SetUp();
    ASSERT_TRUE(getcwd(m_previous, sizeof m_previous));
    ASSERT_EQ(0, chdir(m_dir.str().c_str()));
    for (const Driver& d : kDrivers) drivertest::ClearSettings(d.clsid);
  }
  void TearDown() override {
    for (const Driver& d : kDrivers) drivertest::ClearSettings(d.clsid);
    // The process has to leave the temporary folder before m_dir is destroyed with the fixture.
    ASSERT_EQ(0, chdir(m_previous));
    PluginTest::TearDown();
  }
  velmora::test::TempDir m_dir;
  char m_previous[4096];
};

TEST_F(PluginJobTest, EachDriverWritesItsOrder) {
  std::filesystem::create_directories(m_dir / "batch");
  std::filesystem::create_directories(m_dir / "hot");
  drivertest::StoreText(CLSID_Fenrow, u"Path Batch", "batch");
  drivertest::StoreText(CLSID_Fenrow, u"Path Images", "img");
  // The text before the comma is the name under which the size appears in the order: 4x6 in
  // Fenrow's script, P4 in Posk's.
  drivertest::StoreText(CLSID_Fenrow, u"Layouts", "4x6, 0 4 6");
  drivertest::StoreText(CLSID_Posk, u"Path Batch", "batch");
  drivertest::StoreText(CLSID_Posk, u"Path Images", "img");
  drivertest::StoreText(CLSID_Posk, u"Sizes", "P4, 0 4 6");
  drivertest::StoreText(CLSID_Wemble, u"Path", "hot");
  drivertest::StoreText(CLSID_Wemble, u"Sizes", "P4, 0 4 6");
  // The page's fields surface in different places: Anna in Fenrow's image names, Class 3B as
  // Posk's back print, and the 2 as the quantity of both.
  const std::vector<drivertest::Page> pages = {{"Anna", "Class 3B", 4, 6, 2}};

  CComPtr<IPixdrop> fenrow, posk, wemble;
  ASSERT_EQ(S_OK, drivertest::CreateDriver(CLSID_Fenrow, &fenrow));
  ASSERT_EQ(S_OK, drivertest::CreateDriver(CLSID_Posk, &posk));
  ASSERT_EQ(S_OK, drivertest::CreateDriver(CLSID_Wemble, &wemble));
  _FILE_FORMAT ff{};
  posk->get_FileFormat(&ff);
  EXPECT_EQ(303, ff.dpi);

  // S_FALSE, not S_OK, is what a job that went through answers.
  EXPECT_EQ(S_FALSE, drivertest::RunJob(fenrow, "Spring", pages).hr);
  const auto scripts = drivertest::ListFolder(m_dir / "batch");
  ASSERT_EQ(1u, scripts.size());
  // The match keeps iterators into the string it was run on, so that string has to be a named one
  // that stays alive. For Spring_0417.TXT the first group is 0417 and the order name becomes
  // Spring_0417.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(scripts[0], m, std::regex("Spring_([0-9]{4})\\.TXT")));
  const std::string order = "Spring_" + m[1].str();
  EXPECT_EQ(
      drivertest::ReplaceAll("include: Cmds;\r\n\r\nAddOrder(~{O}~,~Spring~);\r\n\r\n"
                             "AddImage(~{O}~,1,1,~img\\{O}_Anna_1.jpg~);\r\n"
                             "CreateOrderItemAndJob(~{O}~,1,1,~4x6~,2,Image,~img\\{O}_Anna_1.jpg~);\r\n",
                             "{O}", order),
      drivertest::ReadFile(m_dir / "batch" / scripts[0]));
  EXPECT_EQ("image 1", drivertest::ReadFile(m_dir / "img" / (order + "_Anna_1.jpg")));
  // Posk writes to the same folder under the same name pattern, so Fenrow's script must go before
  // the folder is listed again.
  std::filesystem::remove(m_dir / "batch" / scripts[0]);

  const drivertest::JobResult poskJob = drivertest::RunJob(posk, "Spring", pages);
  EXPECT_EQ(S_FALSE, poskJob.hr) << poskJob.failedStep << ": " << poskJob.errorText;
  const auto orders = drivertest::ListFolder(m_dir / "batch");
  ASSERT_EQ(1u, orders.size());
  ASSERT_TRUE(std::regex_match(orders[0], m, std::regex("Spring_([0-9]{4})\\.TXT")));
  // Posk numbers its images by page alone, without the description that Fenrow puts in the name.
  EXPECT_EQ("Qty=2\r\nSize=P4\r\nBackprint=Class 3B\r\nFilepath=img\\Spring_" + m[1].str() + "_1.jpg\r\n",
            drivertest::ReadFile(m_dir / "batch" / orders[0]));

  const drivertest::JobResult wembleJob = drivertest::RunJob(wemble, "Spring", pages);
  EXPECT_EQ(S_FALSE, wembleJob.hr) << wembleJob.failedStep << ": " << wembleJob.errorText;
  const auto folders = drivertest::ListFolder(m_dir / "hot");
  ASSERT_EQ(1u, folders.size());
  // Wemble's folder name consists of eight digits and does not contain the document name, so only
  // its form is checked.
  EXPECT_TRUE(std::regex_match(folders[0], std::regex("[0-9]{8}")));
  EXPECT_EQ((std::vector<std::string>{"1.jpg", "condition.txt", "end.txt"}),
            drivertest::ListFolder(m_dir / "hot" / folders[0]));
}

}  // namespace
