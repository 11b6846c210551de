// A printer context says it prints, so drawing code can tell it from screens and bitmaps.
#include <gtest/gtest.h>

#include <QApplication>

#include "print/printerdc.h"

namespace {

QApplication& PrinterTechnologyApp() {
  static int argc = 1;
  static char name[] = "test_print";
  static char* argv[] = {name, nullptr};
  static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
  return *app;
}

TEST(PrinterTechnology, APrinterContextIsARasterPrinter) {
  PrinterTechnologyApp();
  CPrinterDC printer(100, 100);
  EXPECT_EQ(::GetDeviceCaps(printer.GetSafeHdc(), TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(printer.PrinterCaps(TECHNOLOGY), DT_RASPRINTER);
  CDC memory;
  ASSERT_TRUE(memory.CreateCompatibleDC(nullptr));
  EXPECT_EQ(memory.GetDeviceCaps(TECHNOLOGY), DT_RASDISPLAY);
}

}  // namespace
