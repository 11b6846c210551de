// The index line on printed pages: switched on in the print setup, drawn beside the image where
// the paper leaves room and along the inside of its edge where it does not.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QTimer>
#include <filesystem>

#include "cupstestserver.h"
#include "output/output_resource.h"
#include "output/printprogress.h"
#include "output/printsettings.h"
#include "output/printsetupdlg.h"
#include "output/printtopdf.h"
#include "output/printtoprinter.h"
#include "outputtestenv.h"
#include "render/rendertest.h"
#include "win32/paths.h"

namespace {

// A page filled with one strong blue, so text can be told from the picture by colour alone: the
// channels 30, 120 and 200 lie 170 apart, while grey text has nearly equal ones. The picture
// pointer refers to the page's own member, so the page has to outlive the printing.
class LinePage : public rendertest::RecordingPage {
 public:
  LinePage(double width, double height) : RecordingPage(CPageDesignInfo{yvoImage::Inch, width, height, 0}) {
    picture = &image;
  }
  rendertest::ColorImage image{qRgb(30, 120, 200)};
};

class LineJob : public CPrintJobDocument {
 public:
  CString GetJobName() override { return u"/jobs/Autumn.voj"; }
  CString GetPathName() override { return u"/jobs/Autumn.voj"; }
  CString GetObjectString(const CTypedObjectID&) override { return CString(); }
  CInfoSource* GetInfoSource() override { return nullptr; }
};

struct Raster {
  cups_page_header2_t header{};
  std::vector<uint8_t> pixels;
  // Grey pixels of the rectangle, neither paper nor the image's blue: text.
  int DarkIn(int left, int top, int right, int bottom) const {
    // The rectangle is clipped to the raster, so an empty page counts 0 instead of reading outside
    // the buffer. A caller that expects 0 should first check that a page was read.
    int dark = 0;
    for (int y = std::max(0, top); y < std::min<int>(bottom, int(header.cupsHeight)); ++y)
      for (int x = std::max(0, left); x < std::min<int>(right, int(header.cupsWidth)); ++x) {
        // Rows are cupsBytesPerLine apart, which may be more than the width times three. Pixels
        // are taken as three bytes each.
        const uint8_t* p = pixels.data() + size_t(y) * header.cupsBytesPerLine + size_t(x) * 3;
        const int high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
        // White paper fails the first test and the blue fails both, its highest channel being
        // exactly 200. A grey of 90, 90, 90 passes: 90 is under 200 and the spread is 0.
        if (high < 200 && high - low < 40) ++dark;
      }
    return dark;
  }
};

// Reads the pages of the raster file in turn and keeps the last. If the file can't be opened or
// holds no page, the result has a zeroed header and no pixels.
Raster LastPage(const std::string& path) {
  Raster page;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return page;
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  Raster read;
  while (raster && cupsRasterReadHeader2(raster, &read.header)) {
    read.pixels.resize(size_t(read.header.cupsBytesPerLine) * read.header.cupsHeight);
    for (unsigned y = 0; y < read.header.cupsHeight; ++y)
      cupsRasterReadPixels(raster, read.pixels.data() + y * read.header.cupsBytesPerLine,
                           read.header.cupsBytesPerLine);
    page = read;
  }
  // Closing the raster stream leaves the descriptor open, so it is closed separately.
  if (raster) cupsRasterClose(raster);
  close(fd);
  return page;
}

class LinePdfSink : public CPrintToPdf {
 public:
  LinePdfSink() : CPrintToPdf(nullptr, std::make_shared<LineJob>()) {}
};

class IndexLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(cupstest::Start(&error)) << error;
    outputtest::Gui();
    outputtest::ResetPrintProfile();
    SetPrintAborted(false);
    CPrint& print = CPrint::Settings();
    print.m_outputType = CPrint::kToPrinter;
    print.m_printer = PrinterSelection();
    print.m_printer.m_name = u"velmora-photo";
    print.m_pickBestSize = 1;
    // At 50 dpi the 4 x 6 inch paper becomes 200 x 300 pixels, the size behind the rectangles in
    // the tests.
    print.m_printDpi = 50;
    print.m_cutMarksOn = false;
    print.m_align = 1;
    print.m_backprintText = CString();
  }
  // Both settings outlive the fixture. The text source may also refer to locals of the finished
  // test, so it must not stay installed for the next print.
  void TearDown() override {
    CPrint::Settings().m_indexLineOn = false;
    CPrintTo::SetRunTextSource(nullptr);
  }

  // One page printed on the photo printer; the raster the queue received.
  static Raster Print(double width, double height) {
    // The checks are EXPECT because ASSERT can't be used in a function that returns a value. The
    // queue must be idle before the device file is read, or the raster could be incomplete.
    CPrintToPrinterOne sink(nullptr, std::make_shared<LineJob>(), false);
    LinePage page(width, height);
    EXPECT_TRUE(sink.Start(nullptr, 1));
    EXPECT_TRUE(sink.PrintOnePage(&page, 1, 0));
    EXPECT_TRUE(sink.Stop(true));
    EXPECT_TRUE(cupstest::WaitIdle("velmora-photo"));
    return LastPage(cupstest::DeviceFile("velmora-photo"));
  }
};

TEST_F(IndexLineTest, TheSetupSwitchPutsTheLineOnThePrintedPage) {
  // The print setup's check box is the switch.
  CPrint& print = CPrint::Settings();
  // DoModal blocks, so the clicks are queued beforehand and run inside the dialog's own event
  // loop.
  QTimer::singleShot(0, [] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    CWnd* dialog = CWnd::FromHandle((HWND)modal);
    EXPECT_FALSE(dialog->GetDlgItem(IDC_SETUP_INDEX_LINE_SETUP)->IsWindowEnabled());
    auto* box = static_cast<CButton*>(dialog->GetDlgItem(IDC_SETUP_INDEX_LINE));
    box->SetCheck(BST_CHECKED);
    // Setting the check mark by code sends no click notification, so the command is sent by hand
    // for the dialog to react to the change.
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SETUP_INDEX_LINE, BN_CLICKED), (LPARAM)box->m_hWnd);
    EXPECT_TRUE(dialog->GetDlgItem(IDC_SETUP_INDEX_LINE_SETUP)->IsWindowEnabled());
    dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  });
  CPrintSetupDlg setup;
  ASSERT_EQ(setup.DoModal(), IDOK);
  ASSERT_TRUE(print.m_indexLineOn);

  // A 4 x 5 inch page on 4 x 6 paper, centred: half an inch free above and below at 50 dpi.
  struct Case {
    const char* name;
    int position;
    int left, top, right, bottom;  // where the line must show (raster pixels)
  };
  // The page covers 200 x 250 pixels, so it fills the paper's width and takes rows 25 to 275. The
  // strip below is therefore rows 275 to 300, and the inside strip is the last 15 columns of the
  // image.
  const Case cases[] = {
      {"below or above: below the image", 2, 0, 275, 200, 300},
      {"anywhere: below the image first", 0, 0, 275, 200, 300},
      // No room at the sides: along the inside of the image's right edge.
      {"right or left: inside the right edge", 1, 185, 25, 200, 275},
  };
  for (const Case& c : cases) {
    CPrintTo::SetRunTextSource([&c] {
      PrintRunTexts texts;
      texts.indexLineTemplate = u"@f INDEX";
      texts.indexLinePosition = c.position;
      return texts;
    });
    const Raster page = Print(4, 5);
    // This also guards the zero counts below, which an unread page would pass.
    ASSERT_EQ(page.header.cupsHeight, 300u) << c.name;
    EXPECT_GT(page.DarkIn(c.left, c.top, c.right, c.bottom), 20) << c.name;
    // Nowhere else: the image keeps its colour and the margin above stays blank.
    EXPECT_EQ(page.DarkIn(0, 0, 200, 25), 0) << c.name;
    // The area stops at column 180, left of the strip from 185 on, so one check fits all three
    // positions.
    EXPECT_EQ(page.DarkIn(0, 40, 180, 260), 0) << c.name;
  }

  // The text source stays installed, so a blank result here comes from the switch alone.
  print.m_indexLineOn = false;
  const Raster plain = Print(4, 5);
  EXPECT_EQ(plain.DarkIn(0, 0, 200, 300), 0);
}

// A PDF page is the page itself: the line runs along the inside of the image's bottom edge.
TEST_F(IndexLineTest, APdfPageCarriesTheLineInsideItsBottomEdge) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(cupstest::WorkFolder()) / "indexline-pdf";
  // Leftovers of an earlier run must not be mistaken for this run's output.
  fs::remove_all(folder);
  CPrint& print = CPrint::Settings();
  print.m_outputType = CPrint::kToPdf;
  print.m_folderPdf = CString(folder.u16string());
  print.m_pdfDpi = 100;
  print.m_toFileRerender = true;
  print.m_filenameUse = 2;
  print.m_filenameNextNo = 1;
  CPrintTo::SetRunTextSource([] {
    PrintRunTexts texts;
    texts.indexLineTemplate = u"@f INDEX";
    return texts;
  });
  const auto render = [&](bool on) {
    print.m_indexLineOn = on;
    LinePdfSink sink;
    LinePage page(4, 2);
    EXPECT_TRUE(sink.Start(nullptr, 1));
    EXPECT_TRUE(sink.PrintOnePage(&page, 1, -1));
    EXPECT_TRUE(sink.Stop(true));
    const std::string file = win32::ToOsPath(sink.GetResultPath().GetStdString());
    const std::string png = (folder / (on ? "on" : "off")).string();
    // With -singlefile the tool adds no page number, so the picture is exactly the given name plus
    // ".png". At 50 dpi the 4 x 2 inch page gives 200 x 100 pixels.
    EXPECT_EQ(std::system(("pdftoppm -r 50 -singlefile -png '" + file + "' '" + png + "'").c_str()), 0);
    return QImage(QString::fromStdString(png + ".png"));
  };
  // The same grey test as DarkIn, over whole rows of a picture.
  const auto greys = [](const QImage& image, int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        const int high = std::max({qRed(p), qGreen(p), qBlue(p)}),
                  low = std::min({qRed(p), qGreen(p), qBlue(p)});
        if (high < 200 && high - low < 40) ++count;
      }
    return count;
  };
  const QImage with = render(true), without = render(false);
  // A picture that failed to load has size 0 x 0 and stops the test here.
  ASSERT_EQ(with.size(), QSize(200, 100));
  // The last ten rows are a fifth of an inch. Rows 85 to 90 are left unchecked, as leeway for the
  // height of the text.
  EXPECT_GT(greys(with, 90, 100), 10);
  EXPECT_EQ(greys(with, 0, 85), 0);
  EXPECT_EQ(greys(without, 0, 100), 0);
  fs::remove_all(folder);
}

}  // namespace
