// Tovane as a plug-in: registered by regsvr, created by its ProgID with the settings the host
// stored, answering with error information from inside the library.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "fakeservice.h"
#include "registrytools.h"
#include "testhost.h"
#include "tovane/tovane.h"

using drivertest::RunRegsvr;

namespace {

// COM is initialised once for the suite, while the library is registered anew for each test.
// Stored settings are cleared both before and after a test, so neither an aborted run nor a
// neighbouring test can influence the driver created.
class TovanePluginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }
  static void TearDownTestSuite() { CoUninitialize(); }
  void SetUp() override {
    // The quotes keep a path with spaces together as one argument.
    ASSERT_EQ(0, RunRegsvr(std::string("'") + TOVANE_PATH + "'"));
    drivertest::ClearSettings(tovane::CLSID_Tovane);
  }
  void TearDown() override {
    drivertest::ClearSettings(tovane::CLSID_Tovane);
    RunRegsvr(std::string("/u '") + TOVANE_PATH + "'");
  }
};

// The library carries its type library, registered under its own identity and language.
TEST_F(TovanePluginTest, CarriesItsTypeLibrary) {
  EXPECT_EQ("", drivertest::RegisteredTypeLibraryMismatch(tovane::LIBID_Tovane, u"Tovane 1.0 Type Library"));
}

TEST_F(TovanePluginTest, CreatedByProgIdWithStoredSettings) {
  tovanetest::FakeService service;
  service.magazines = {tovanetest::FakeService::Magazine(1520, 3050)};
  // The settings are written before the driver is created, because they are its only way to learn
  // the fake service's address and port.
  drivertest::StoreText(tovane::CLSID_Tovane, u"Tovane Host", "127.0.0.1");
  drivertest::StoreNumber(tovane::CLSID_Tovane, u"Tovane Port", service.Port());
  drivertest::StoreNumber(tovane::CLSID_Tovane, u"Image Format", 2);

  CLSID byProgId;
  ASSERT_EQ(S_OK, CLSIDFromProgID(u"Velmora.Pixdrop.Tovane", &byProgId));
  EXPECT_TRUE(byProgId == tovane::CLSID_Tovane);
  CComPtr<IPixdrop> driver;
  ASSERT_EQ(S_OK, drivertest::CreateDriver(byProgId, &driver));
  BSTR name = nullptr;
  ASSERT_EQ(S_OK, driver->get_Description(&name));
  EXPECT_EQ(std::u16string(name), u"Noritsu Tovane/Net Order");
  // The caller owns the returned string and frees it once the comparison has made its copy.
  SysFreeString(name);

  _FILE_FORMAT ff{};
  ASSERT_EQ(S_OK, driver->get_FileFormat(&ff));
  EXPECT_EQ(ff.type, kFileFormatJpeg);
  EXPECT_EQ(ff.dpi, 305);
  EXPECT_EQ(ff.quality, 2);

  service.version = 0x01000309;
  CComPtr<IPixdrop> second;
  ASSERT_EQ(S_OK, drivertest::CreateDriver(byProgId, &second));
  EXPECT_EQ(tovane::E_TOVANE, second->get_FileFormat(&ff));
  EXPECT_EQ(drivertest::TakeErrorText(second),
            "Sorry, your NetOrder is running NetOrder 1.0.3.9. We require version 1.0.4.0 or later. Contact "
            "Noritsu "
            "for an upgrade.");
}

}  // namespace
