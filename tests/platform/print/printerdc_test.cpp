// The picture printer: pages at the printer's size, the logical page scaled onto them, the
// PDF and image output.
#include "print/printerdc.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

namespace {

QApplication& Qt() {
  static int argc = 1;
  static char name[] = "test_print";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

TEST(PrinterDC, AnAnisotropicPageScalesTheLogicalUnitsOntoTheDevicePage) {
  Qt();
  CPrinterDC dc(400, 600, 200, 200);
  EXPECT_EQ(dc.PrinterCaps(HORZRES), 400);
  EXPECT_EQ(dc.PrinterCaps(LOGPIXELSY), 200);
  dc.StartDoc(u"scale");
  dc.StartPage();
  dc.SetMapMode(MM_ANISOTROPIC);
  dc.SetWindowExt(100, 150);
  dc.SetViewportExt(400, 600);
  dc.SetWindowOrg(-10, 0);
  // A logical 10 x 10 square at (0, 0) lands at device (40, 0), 40 pixels wide.
  dc.FillSolidRect(0, 0, 10, 10, RGB(0, 0, 0));
  dc.EndPage();
  dc.StartPage();
  dc.EndPage();
  dc.EndDoc();
  ASSERT_EQ(dc.Pages().size(), 2u);
  const QImage& page = dc.Pages()[0];
  EXPECT_EQ(page.size(), QSize(400, 600));
  EXPECT_LT(qGray(page.pixel(60, 20)), 64);
  EXPECT_GT(qGray(page.pixel(30, 20)), 192);
  EXPECT_GT(qGray(page.pixel(90, 20)), 192);
  EXPECT_GT(qGray(page.pixel(60, 50)), 192);
  EXPECT_GT(qGray(dc.Pages()[1].pixel(60, 20)), 192);  // a fresh white page

  QTemporaryDir folder;
  ASSERT_TRUE(dc.SavePdf(folder.filePath("out.pdf")));
  QFile pdf(folder.filePath("out.pdf"));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.readAll().startsWith("%PDF"));
  ASSERT_TRUE(dc.SaveImages(folder.filePath("pages")));
  EXPECT_TRUE(QFile::exists(folder.filePath("pages/page-2.png")));
}

}  // namespace
