// Dralen as the registered plug-in: its kit is the one in the Linkwell/ folder beside the
// plug-in's own file, its settings come from the host's registry bag, and a whole job through
// the test host reaches the order server.
#include <sys/wait.h>

#include <cstdlib>

#include "dralenfixture.h"
#include "registrytools.h"

using drivertest::RunRegsvr;

namespace dralentest {
namespace {

class DralenPluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }
  static void TearDownTestSuite() { CoUninitialize(); }
  void SetUp() override {
    setenv("TMPDIR", m_temp.str().c_str(), 1);
    ASSERT_EQ(0, RunRegsvr(std::string("'") + DRALEN_PATH + "'"));
    drivertest::ClearSettings(dralen::CLSID_Dralen);
  }
  void TearDown() override {
    drivertest::ClearSettings(dralen::CLSID_Dralen);
    RunRegsvr(std::string("/u '") + DRALEN_PATH + "'");
    unsetenv("TMPDIR");
  }

  velmora::test::TempDir m_temp;
};

TEST_F(DralenPluginTest, AJobThroughThePlugInReachesTheServer) {
  OrderServerProcess server(m_temp / "Server");
  ASSERT_NE(server.Port(), 0u);
  drivertest::StoreText(dralen::CLSID_Dralen, u"Vrk Host", "127.0.0.1");
  drivertest::StoreNumber(dralen::CLSID_Dralen, u"Vrk Port", LONG(server.Port()));
  drivertest::StoreText(dralen::CLSID_Dralen, u"Vrk DealerNo", "4711");
  drivertest::StoreText(dralen::CLSID_Dralen, u"Paper Widths", "8 10 12");
  CLSID clsid{};
  ASSERT_EQ(S_OK, CLSIDFromProgID(u"Velmora.Pixdrop.Dralen", &clsid));
  CComPtr<IPixdrop> driver;
  ASSERT_EQ(S_OK, drivertest::CreateDriver(clsid, &driver));
  BSTR description = nullptr;
  ASSERT_EQ(S_OK, driver->get_Description(&description));
  EXPECT_EQ(pixdrop::Narrow(description), "Kormac Tarnel");
  SysFreeString(description);

  drivertest::Page page;
  page.width = 10;
  page.height = 8;
  page.backprint = "Plug-in";
  const drivertest::JobResult job = drivertest::RunJob(driver, "Plug-in job", {page});
  ASSERT_EQ(S_OK, job.hr) << job.failedStep << ": " << job.errorText;
  ASSERT_EQ(job.orientations.size(), 1u);
  EXPECT_FLOAT_EQ(job.orientations[0].size, 8);
  ASSERT_EQ(drivertest::ListFolder(m_temp / "Server" / "pictures").size(), 1u);
  const std::vector<std::string> batches = drivertest::ListFolder(m_temp / "Server" / "batches");
  std::string dump;
  for (const std::string& name : batches)
    if (name.find(".txt") != std::string::npos)
      dump += drivertest::ReadFile(m_temp / "Server" / "batches" / name);
  EXPECT_NE(dump.find("OrderReference1=Plug-in job"), std::string::npos);
  EXPECT_NE(dump.find("BackprintText=Plug-in"), std::string::npos);

  // Teardown inside the plug-in removes its folder tree.
  driver.Release();
  for (const std::string& name : drivertest::ListFolder(m_temp.path()))
    EXPECT_NE(name.rfind("DB~", 0), 0u) << name;
}

// The library carries its type library, registered under its own identity and language.
TEST_F(DralenPluginTest, CarriesItsTypeLibrary) {
  EXPECT_EQ("", drivertest::RegisteredTypeLibraryMismatch(LIBID_Dralen, u"Dralen 1.0 Type Library"));
}

}  // namespace
}  // namespace dralentest
