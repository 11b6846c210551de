// Every driver plug-in as the program's host uses it: created by class, its settings dialog run
// and cancelled, released and unloaded, a hundred times over. Afterwards none of the libraries
// is mapped and none of their threads is left.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "com/catmgr.h"
#include "dialogtools.h"
#include "registrytools.h"
#include "ristow/ijdscontrol.h"

using drivertest::RunRegsvr;

namespace {

const char* const kPlugins[] = {DRALEN_PATH, FENROW_PATH, GENERIC_PATH, HULVET_PATH,
                                KELTO_PATH,  MABRY_PATH,  POSK_PATH,    QUENBY_PATH,
                                SORRIN_PATH, TOVANE_PATH, WEMBLE_PATH,  RISTOW_PATH};

long ThreadCount() {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
  return count;
}

std::vector<std::string> MappedPlugins() {
  std::vector<std::string> mapped;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    for (const char* path : kPlugins)
      if (line.size() >= std::strlen(path) &&
          line.compare(line.size() - std::strlen(path), std::string::npos, path) == 0)
        mapped.push_back(path);
  return mapped;
}

std::vector<CLSID> Drivers() {
  std::vector<CLSID> out;
  CComPtr<ICatInformation> info;
  EXPECT_EQ(S_OK, info.CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL));
  if (!info) return out;
  CComPtr<IEnumCLSID> classes;
  CATID wanted[] = {CATID_PixdropDrivers};
  EXPECT_EQ(S_OK, info->EnumClassesOfCategories(1, wanted, ULONG(-1), nullptr, &classes));
  CLSID clsid;
  ULONG fetched = 0;
  while (classes && classes->Next(1, &clsid, &fetched) == S_OK) out.push_back(clsid);
  return out;
}

class UnloadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }
  static void TearDownTestSuite() { CoUninitialize(); }
  void SetUp() override {
    for (const char* path : kPlugins) ASSERT_EQ(0, RunRegsvr(std::string("'") + path + "'")) << path;
  }
  void TearDown() override {
    for (const char* path : kPlugins) RunRegsvr(std::string("/u '") + path + "'");
  }

  // Each driver once with its dialog, and the job-description control; all unloaded after.
  void Round(const std::vector<CLSID>& drivers) {
    for (const CLSID& clsid : drivers) {
      SCOPED_TRACE(velmora::com::GuidToString(clsid).size());
      {
        CComPtr<IUnknown> driver;
        ASSERT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                                         reinterpret_cast<void**>(&driver)));
        // Through the toolkit: the library's window layer is its own copy, not the test's.
        EXPECT_EQ(S_FALSE, drivertest::RunSettingsDialog(driver, [](CWnd* dialog) {
                    QWidget* window = dialog->GetWidget();
                    for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
                      if (button->text() == QString("Cancel")) return button->click();
                    ADD_FAILURE() << "no Cancel button in " << window->windowTitle().toStdString();
                    window->close();
                  }));
      }
      CoFreeUnusedLibraries();
    }
    {
      CComPtr<IJdsControl> control;
      ASSERT_EQ(S_OK, CoCreateInstance(CLSID_JdsControl, nullptr, CLSCTX_ALL, IID_IJdsControl,
                                       reinterpret_cast<void**>(&control)));
      LONG count = -1;
      EXPECT_EQ(S_OK, control->U_GetTotalImageCount(&count));
    }
    CoFreeUnusedLibraries();
  }
};

TEST_F(UnloadTest, EveryPluginLoadsAndUnloadsAHundredTimesWithItsDialog) {
  drivertest::EnsureApp();
  const std::vector<CLSID> drivers = Drivers();
  // Some libraries serve more than one driver.
  ASSERT_LE(std::size(kPlugins) - 1, drivers.size());
  // The first round starts what the toolkit keeps for the process (its font and event threads).
  Round(drivers);
  EXPECT_EQ(std::vector<std::string>(), MappedPlugins());
  const long threads = ThreadCount();
  // The sanitizer passes, whose rounds are many times slower, ask for fewer.
  const char* asked = std::getenv("VELMORA_UNLOAD_ROUNDS");
  const int rounds = asked && std::atoi(asked) > 0 ? std::atoi(asked) : 100;
  for (int i = 1; i < rounds && !HasFailure(); ++i) {
    SCOPED_TRACE(i);
    Round(drivers);
    EXPECT_EQ(std::vector<std::string>(), MappedPlugins());
  }
  EXPECT_EQ(threads, ThreadCount());
}

}  // namespace
