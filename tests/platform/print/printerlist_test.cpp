// The printer list: empty where no print server answers, the test hook's printers, and the
// device-mode record made from a printer's options.
#include "print/printerlist.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

class PrinterListTest : public ::testing::Test {
 protected:
  // A loopback port nobody listens on: the server does not answer.
  void SetUp() override { cupsSetServer("127.0.0.1:1"); }
  void TearDown() override {
    print::ClearTestPrinters();
    cupsSetServer(nullptr);
  }
};

TEST_F(PrinterListTest, WithoutAServerOnlyTheTestPrintersAreListed) {
  EXPECT_TRUE(print::EnumPrinters().empty());
  print::PrinterInfo lab;
  lab.name = u"Lab dye-sub";
  lab.isDefault = true;
  print::AddTestPrinter(lab);
  const std::vector<print::PrinterInfo> printers = print::EnumPrinters();
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers[0].name, u"Lab dye-sub");
  EXPECT_TRUE(printers[0].isDefault);
  print::ClearTestPrinters();
  EXPECT_TRUE(print::EnumPrinters().empty());
}

TEST_F(PrinterListTest, TheDeviceModeRecordCarriesTheOptionsInItsFixedAndPrivateParts) {
  print::PrinterInfo printer;
  printer.name = u"A printer whose name is longer than thirty-one characters";
  printer.options = {{u"orientation-requested", u"4"},
                     {u"copies", u"3"},
                     {u"print-color-mode", u"monochrome"},
                     {u"sides", u"two-sided-short-edge"}};
  const std::vector<uint8_t> block = print::DeviceModeOf(printer);
  print::DeviceMode mode;
  ASSERT_GE(block.size(), sizeof mode);
  std::memcpy(&mode, block.data(), sizeof mode);
  EXPECT_EQ(mode.size, sizeof(print::DeviceMode));
  EXPECT_EQ(block.size(), size_t(mode.size) + mode.driverExtra);
  EXPECT_EQ(std::u16string(mode.deviceName), printer.name.substr(0, 31));
  EXPECT_EQ(mode.orientation, 2);
  EXPECT_EQ(mode.copies, 3);
  EXPECT_EQ(mode.color, 1);
  EXPECT_EQ(mode.duplex, 3);
  const auto* extra = reinterpret_cast<const char16_t*>(block.data() + mode.size);
  EXPECT_EQ(std::u16string(extra), u"orientation-requested=4");
  EXPECT_EQ(extra[mode.driverExtra / 2 - 1], 0);
  EXPECT_EQ(extra[mode.driverExtra / 2 - 2], 0);
  // A printer without options gets the defaults and an empty private list.
  const std::vector<uint8_t> plain = print::DeviceModeOf(print::PrinterInfo{u"P", false, {}, {}, {}});
  std::memcpy(&mode, plain.data(), sizeof mode);
  EXPECT_EQ(mode.orientation, 1);
  EXPECT_EQ(mode.copies, 1);
  EXPECT_EQ(mode.driverExtra, 2);
}

}  // namespace
