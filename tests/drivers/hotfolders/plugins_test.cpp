// The five libraries as plug-ins: registration of each class under its name and ProgID in the
// drivers' category, creation by ProgID, the library's own dialog, a whole job through each
// class with its output read back, and unregistration of both Quenby classes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <cstdlib>
#include <regex>

#include "dialogtools.h"
#include "generic/generic.h"
#include "hulvet/hulvet.h"
#include "mabry/mabry.h"
#include "quenby/quenby.h"
#include "registrytools.h"
#include "sorrin/sorrin.h"
#include "support/testsupport.h"
#include "testhost.h"

using drivertest::ClassesValue;
using drivertest::RunRegsvr;

namespace {

// One row ties a library file to a class inside it and to the ProgID and display name its
// registration must yield. The first test walks a row from registry to live object: name under the
// class ID, ProgID back to class ID, creation, then the object's own description and class ID.
struct Driver {
  const char* path;
  CLSID clsid;
  const char16_t* progId;
  const char16_t* name;
};

// Six classes come from five libraries: QUENBY_PATH stands in two rows. Registration therefore
// runs over kLibraries, which names each path once, while settings are cleared per class over this
// table.
const Driver kDrivers[] = {
    {GENERIC_PATH, CLSID_Generic, u"Velmora.Pixdrop.Generic", u"Generic Bitmap"},
    {MABRY_PATH, CLSID_Mabry, u"Velmora.Pixdrop.Mabry", u"Noritsu Hot Folder"},
    {SORRIN_PATH, CLSID_Sorrin, u"Velmora.Pixdrop.Sorrin", u"Sorrin"},
    {HULVET_PATH, CLSID_Hulvet, u"Velmora.Pixdrop.Hulvet", u"Noritsu Hulvet"},
    {QUENBY_PATH, CLSID_Quenby, u"Velmora.Pixdrop.Quenby", u"Durst Quenby"},
    {QUENBY_PATH, CLSID_Theta, u"Velmora.Pixdrop.Theta", u"Durst Theta"},
};
const char* const kLibraries[] = {GENERIC_PATH, MABRY_PATH, SORRIN_PATH, HULVET_PATH, QUENBY_PATH};

// Asks the component categories manager for the classes that implement the drivers' category;
// ULONG(-1) with a null array means required categories don't matter. A failed call gives false,
// the same answer as for a class that isn't listed.
bool InCategory(REFCLSID clsid) {
  CComPtr<ICatInformation> info;
  if (FAILED(info.CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL))) return false;
  CComPtr<IEnumCLSID> classes;
  CATID wanted[] = {CATID_PixdropDrivers};
  if (FAILED(info->EnumClassesOfCategories(1, wanted, ULONG(-1), nullptr, &classes))) return false;
  CLSID found;
  ULONG fetched = 0;
  // Next returns S_FALSE when it can't deliver the one class asked for, which ends the loop.
  while (classes->Next(1, &found, &fetched) == S_OK)
    if (found == clsid) return true;
  return false;
}

std::vector<std::string> Files(const std::filesystem::path& root) {
  std::vector<std::string> files;
  for (const std::string& name : drivertest::ListTree(root))
    if (name.back() != '/') files.push_back(name);
  return files;
}

// Registers the libraries anew for each test and works inside a scratch folder, so that relative
// folder settings such as "hot" or "queue" resolve there. Stored settings live outside that folder
// and are cleared on both sides of a test.
class HotFolderPluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }
  static void TearDownTestSuite() { CoUninitialize(); }
  void SetUp() override {
    // A failed registration is fatal here, so the test body doesn't run against classes that
    // aren't there.
    for (const char* library : kLibraries)
      ASSERT_EQ(0, RunRegsvr(std::string("'") + library + "'")) << library;
    ASSERT_TRUE(getcwd(m_previous, sizeof m_previous));
    ASSERT_EQ(0, chdir(m_dir.str().c_str()));
    for (const Driver& d : kDrivers) drivertest::ClearSettings(d.clsid);
  }
  void TearDown() override {
    for (const Driver& d : kDrivers) drivertest::ClearSettings(d.clsid);
    // TearDown runs before the members are destroyed, so the process has left the scratch folder
    // by the time m_dir goes.
    ASSERT_EQ(0, chdir(m_previous));
    // The result is ignored on purpose of order: the last Quenby test has already unregistered its
    // library when this loop reaches it.
    for (const char* library : kLibraries) RunRegsvr(std::string("/u '") + library + "'");
  }
  velmora::test::TempDir m_dir;
  char m_previous[4096];
};

TEST_F(HotFolderPluginTest, EveryClassRegisteredCreatedByProgIdWithItsOwnNameAndDialog) {
  for (const Driver& d : kDrivers) {
    SCOPED_TRACE(d.path);
    const std::u16string clsid = velmora::com::GuidToString(d.clsid);
    EXPECT_EQ(d.name, ClassesValue(u"CLSID\\" + clsid));
    EXPECT_EQ(clsid, ClassesValue(std::u16string(d.progId) + u"\\CLSID"));
    EXPECT_TRUE(InCategory(d.clsid));
    CLSID byProgId{};
    ASSERT_EQ(S_OK, CLSIDFromProgID(d.progId, &byProgId));
    CComPtr<IPixdrop> driver;
    // Creation uses the class ID read through the ProgID, not the one in the table, so a wrong
    // ProgID entry shows up in the checks below.
    ASSERT_EQ(S_OK, drivertest::CreateDriver(byProgId, &driver));
    BSTR description = nullptr;
    EXPECT_EQ(S_OK, driver->get_Description(&description));
    EXPECT_EQ(std::u16string(d.name), std::u16string(description, SysStringLen(description)));
    SysFreeString(description);
    CComPtr<IPersistPropertyBag> persist;
    ASSERT_EQ(S_OK, driver->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist)));
    CLSID own{};
    // Both Quenby classes come out of one library; the object's own class ID tells whether the
    // right one was made.
    EXPECT_EQ(S_OK, persist->GetClassID(&own));
    EXPECT_TRUE(own == d.clsid);

    drivertest::EnsureApp();
    QString caption;
    // The callback has to be in place before DoSettingsDialog, which doesn't return until the
    // dialog is closed. Cancel is found by its text among the buttons, and S_FALSE is the answer
    // to a cancelled dialog.
    drivertest::OnNextModal(nullptr, [&](CWnd* dialog) {
      caption = dialog->GetWidget()->windowTitle();
      for (QAbstractButton* button : dialog->GetWidget()->findChildren<QAbstractButton*>())
        if (button->text() == QString("Cancel")) button->click();
    });
    CComPtr<IPixdropSettings> settings;
    ASSERT_EQ(S_OK, driver->QueryInterface(IID_IPixdropSettings, reinterpret_cast<void**>(&settings)));
    EXPECT_EQ(S_FALSE, settings->DoSettingsDialog(0));
    // The caption starts empty, so this also fails if no dialog came up.
    EXPECT_EQ(QString("Setup"), caption);
  }
}

TEST_F(HotFolderPluginTest, AJobThroughEachClass) {
  // "out" isn't created here, yet the Generic job's file is expected in it further down.
  for (const char* folder : {"hot", "queue", "img"}) std::filesystem::create_directories(m_dir / folder);
  drivertest::StoreText(CLSID_Generic, u"Path", "out");
  drivertest::StoreText(CLSID_Generic, u"File Format", "@code@/");
  drivertest::StoreText(CLSID_Mabry, u"Path", "hot");
  drivertest::StoreText(CLSID_Mabry, u"Paper Widths", "102 152");
  for (REFCLSID clsid : {CLSID_Sorrin, CLSID_Hulvet, CLSID_Quenby, CLSID_Theta}) {
    drivertest::StoreText(clsid, u"Path Batch", "queue");
    drivertest::StoreText(clsid, u"Path Images", "img");
  }
  // Channel 4, inches (flag 0), 4 by 6: it fits the one page below, so the Hulvet job finds a
  // channel.
  drivertest::StoreText(CLSID_Hulvet, u"Channels", "4 0 4 6");
  const std::vector<drivertest::Page> pages = {{"Anna", "Class 3B", 4, 6, 2}};

  CComPtr<IPixdrop> generic;
  ASSERT_EQ(S_OK, drivertest::CreateDriver(CLSID_Generic, &generic));
  auto* source = new drivertest::ScriptedInfoSource;
  // The slash typed in the File Format setting reaches the source as #b-slash#, which keeps it
  // apart from a slash inside a value. Here "K/7#b-slash#" becomes "K_7/": the value's slash is
  // replaced, the setting's one still opens a folder.
  source->expansions["@code@#b-slash#"] = "K/7#b-slash#";
  const drivertest::JobResult genericJob = drivertest::RunJob(generic, "Spring", pages, source);
  EXPECT_TRUE(genericJob.failedStep.empty()) << genericJob.failedStep;
  EXPECT_EQ(std::vector<std::string>{"@code@#b-slash#"}, source->required);
  // The test's own reference is dropped only after source->required has been read.
  source->Release();
  const auto generated = Files(m_dir / "out");
  ASSERT_EQ(1u, generated.size());
  EXPECT_TRUE(std::regex_match(generated[0], std::regex("[0-9]{5}/Spring/K_7/Anna\\(2\\)\\.jpg")))
      << generated[0];

  struct Job {
    CLSID clsid;
    const char* folder;
    const char* pattern;
  };
  // Mabry puts image and command file into one folder, hence two names in its pattern; the other
  // classes leave an order file in the queue. Quenby and Theta share a pattern, so one's files
  // must be gone before the other runs.
  const Job jobs[] = {
      {CLSID_Mabry, "hot", "[0-9]+_Spring_[^/]*\\.r/(0001\\.jpg|command\\.mabry)"},
      {CLSID_Sorrin, "queue", "Spring_[^/]*_[0-9]{4}\\.hof"},
      {CLSID_Hulvet, "queue", "[^/]*[0-9]{4}\\.hulvet"},
      {CLSID_Quenby, "queue", "autospool[0-9]{4}\\.mrk"},
      {CLSID_Theta, "queue", "autospool[0-9]{4}\\.mrk"},
  };
  for (const Job& job : jobs) {
    SCOPED_TRACE(job.pattern);
    CComPtr<IPixdrop> driver;
    ASSERT_EQ(S_OK, drivertest::CreateDriver(job.clsid, &driver));
    const drivertest::JobResult result = drivertest::RunJob(driver, "Spring", pages);
    EXPECT_EQ(S_FALSE, result.hr) << result.failedStep << ": " << result.errorText;
    const auto written = Files(m_dir / job.folder);
    EXPECT_FALSE(written.empty());
    // Each file must match, and removing it gives the next class an empty folder.
    for (const std::string& name : written) {
      EXPECT_TRUE(std::regex_match(name, std::regex(job.pattern))) << name;
      std::filesystem::remove(m_dir / job.folder / name);
    }
    // One page makes one image. Mabry keeps it beside its command file, so "img" holds 0 and the 1
    // is added; for the others it holds 1 and 0 is added.
    EXPECT_EQ(1u, Files(m_dir / "img").size() + (job.clsid == CLSID_Mabry ? 1 : 0));
    for (const std::string& name : Files(m_dir / "img")) std::filesystem::remove(m_dir / "img" / name);
  }
}

TEST_F(HotFolderPluginTest, UnregisteringTheQuenbyLibraryRemovesBothClasses) {
  ASSERT_EQ(0, RunRegsvr(std::string("/u '") + QUENBY_PATH + "'"));
  for (REFCLSID clsid : {CLSID_Quenby, CLSID_Theta}) {
    EXPECT_EQ(u"<no key>", ClassesValue(u"CLSID\\" + velmora::com::GuidToString(clsid)));
    EXPECT_FALSE(InCategory(clsid));
  }
  EXPECT_EQ(u"<no key>", ClassesValue(u"TypeLib\\" + velmora::com::GuidToString(LIBID_Quenby)));
  EXPECT_EQ(u"<no key>", ClassesValue(u"Velmora.Pixdrop.Theta"));
}

// Each library carries its type library, registered under its own identity and language.
TEST_F(HotFolderPluginTest, EachLibraryCarriesItsTypeLibrary) {
  const std::pair<GUID, const char16_t*> libraries[] = {{LIBID_Generic, u"Generic 1.0 Type Library"},
                                                        {LIBID_Mabry, u"Mabry 1.0 Type Library"},
                                                        {LIBID_Sorrin, u"Sorrin 1.0 Type Library"},
                                                        {LIBID_Hulvet, u"Hulvet 1.0 Type Library"},
                                                        {LIBID_Quenby, u"Quenby 1.0 Type Library"}};
  // The first six characters of the help text, such as "Sorrin", label a failure; each text in the
  // table is longer than that.
  for (const auto& [libid, help] : libraries)
    EXPECT_EQ("", drivertest::RegisteredTypeLibraryMismatch(libid, help)) << std::string(help, help + 6);
}

}  // namespace
