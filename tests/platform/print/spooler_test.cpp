/*
 * Prints through the Win32-style spooler calls and reads the result back to check it. A printing
 * test fills a device-mode record with Mode, opens a context, runs StartDocW, StartPage, EndPage
 * and EndDoc, then reads the raster from the queue's device file or from its own output file. The
 * coding tests skip the context, hand rows of pixels to print::SpoolDocument and compare its bytes
 * with those of the CUPS raster library. The scheduler and its job history are shared, so tests
 * compare job counts with the number found at their start. Noise comes from fixed seeds, so a
 * failure repeats.
 */
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "afx/gdi.h"
#include "afx/printcontext.h"
#include "cupstestserver.h"
#include "print/winspool.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace {

// Holds the helpers that the tests share. They are static and keep no state between tests; what
// does outlive a test is the scheduler, its jobs and the files in the work folder.
class SpoolerTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the bodies can take the scheduler
  // for granted.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(cupstest::Start(&error)) << error;
  }

  // Asks the queue for its own default record and then overrides paper, copies and orientation, so
  // the private part behind the fixed one stays as the queue made it. Callers must keep the
  // returned block alive while they use a DEVMODEW pointer into it.
  static std::vector<uint8_t> Mode(const char16_t* queue, int16_t paper, int16_t copies = 1,
                                   int16_t orientation = 1) {
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(queue, &printer, nullptr));
    // Without an output buffer the call answers the size needed, which covers the fixed part and
    // the driver's private bytes.
    const LONG size = DocumentPropertiesW(nullptr, printer, queue, nullptr, nullptr, 0);
    // A negative answer would become a huge size_t. The floor of 220 bytes, the size of the fixed
    // part, keeps the field writes below inside the block even after a failed call.
    std::vector<uint8_t> block(size_t(std::max<LONG>(size, 220)));
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer, queue, reinterpret_cast<DEVMODEW*>(block.data()), nullptr,
                                  DM_OUT_BUFFER),
              1);
    ClosePrinter(printer);
    auto* mode = reinterpret_cast<DEVMODEW*>(block.data());
    // In a device-mode record a field counts only when its bit is set in dmFields, so the bits go
    // in together with the values.
    mode->dmFields |= DM_PAPERSIZE | DM_COPIES | DM_ORIENTATION;
    mode->dmPaperSize = paper;
    mode->dmCopies = copies;
    mode->dmOrientation = orientation;
    return block;
  }

  // One decoded page: its rows lie top first without gaps, cupsBytesPerLine bytes each, so row y
  // starts at y * cupsBytesPerLine.
  struct Page {
    cups_page_header2_t header;
    std::vector<uint8_t> pixels;
  };
  // Decodes a whole raster file through the CUPS library. A file that cannot be opened gives no
  // pages, and reading ends at the first header that cannot be read, so callers check the page
  // count before they index into the result.
  static std::vector<Page> ReadRaster(const std::string& path) {
    std::vector<Page> pages;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return pages;
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    Page page;
    while (raster && cupsRasterReadHeader2(raster, &page.header)) {
      // The same Page is refilled on each turn and copied into the list, so the buffer has to be
      // resized to the page at hand before its rows are read.
      page.pixels.resize(size_t(page.header.cupsBytesPerLine) * page.header.cupsHeight);
      for (unsigned y = 0; y < page.header.cupsHeight; ++y)
        cupsRasterReadPixels(raster, page.pixels.data() + size_t(y) * page.header.cupsBytesPerLine,
                             page.header.cupsBytesPerLine);
      pages.push_back(page);
    }
    // Closing the raster stream leaves the descriptor open, hence the separate close after it.
    if (raster) cupsRasterClose(raster);
    close(fd);
    return pages;
  }

  // Paints with the context's QPainter instead of a GDI call and adds the viewport origin itself,
  // so x and y count from that origin. The assertion leaves only this helper: the calling test is
  // marked failed but carries on.
  static void PaintRed(HDC dc, int x, int y, int w, int h) {
    QPainter* painter = afx::PainterOf(dc);
    ASSERT_NE(painter, nullptr);
    POINT origin{0, 0};
    GetViewportOrgEx(dc, &origin);
    painter->fillRect(origin.x + x, origin.y + y, w, h, Qt::red);
  }
};

// 1801 is ERROR_INVALID_PRINTER_NAME. The last error is cleared before each call, so the second
// check cannot pass on the code left by the first.
TEST_F(SpoolerTest, UnknownQueueFailsWithInvalidPrinterName) {
  HANDLE printer = nullptr;
  SetLastError(0);
  EXPECT_FALSE(OpenPrinterW(u"no-such-queue", &printer, nullptr));
  EXPECT_EQ(GetLastError(), 1801u);
  SetLastError(0);
  EXPECT_EQ(CreateDCW(nullptr, u"no-such-queue", nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), 1801u);
}

// Uses the usual two calls: the first has no buffer, must fail, and reports the bytes needed; the
// second fills a buffer of that size. pName is reached through that buffer, so it is read while
// the buffer is still alive.
TEST_F(SpoolerTest, DriverNameIsTheMakeAndModel) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"velmora-z", &printer, nullptr));
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverW(printer, nullptr, 1, nullptr, 0, &needed));
  std::vector<uint8_t> buffer(needed);
  ASSERT_TRUE(GetPrinterDriverW(printer, nullptr, 1, buffer.data(), needed, &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<DRIVER_INFO_1W*>(buffer.data())->pName),
            u"Velmora Photo Printer (Z)");
  ClosePrinter(printer);
}

// Sizes are in tenths of a millimetre: 4 x 6 inches is 101.6 x 152.4 mm, hence 1016 x 1524. The
// ids and the sizes come in the same order, so 256 is 4x6, 257 is 6x4 and 258 is 8x10; the other
// tests pick their paper by these ids.
TEST_F(SpoolerTest, CapabilitiesListPapersAndCustomRange) {
  // With no output array the call answers the number of papers. It must be a fatal check, because
  // the arrays below have room for exactly three entries and the later calls are not told their
  // length.
  ASSERT_EQ(DeviceCapabilitiesW(u"velmora-photo", nullptr, DC_PAPERS, nullptr, nullptr), 3);
  WORD ids[3];
  POINT sizes[3];
  DeviceCapabilitiesW(u"velmora-photo", nullptr, DC_PAPERS, ids, nullptr);
  DeviceCapabilitiesW(u"velmora-photo", nullptr, DC_PAPERSIZE, sizes, nullptr);
  EXPECT_EQ(std::vector<WORD>(ids, ids + 3), (std::vector<WORD>{256, 257, 258}));
  EXPECT_EQ(sizes[0].x, 1016);
  EXPECT_EQ(sizes[0].y, 1524);
  EXPECT_EQ(sizes[1].x, 1524);
  EXPECT_EQ(sizes[2].y, 2540);
  // The largest extent comes packed in one int, width in the low word and length in the high word:
  // 3048 is 12 inches and 30480 is 120 inches.
  const int most = DeviceCapabilitiesW(u"velmora-photo", nullptr, DC_MAXEXTENT, nullptr, nullptr);
  EXPECT_EQ(most & 0xFFFF, 3048);
  EXPECT_EQ(most >> 16, 30480);
  const int fields = DeviceCapabilitiesW(u"velmora-photo", nullptr, DC_FIELDS, nullptr, nullptr);
  EXPECT_TRUE(fields & DM_ORIENTATION);
  EXPECT_TRUE(fields & DM_PAPERWIDTH);
}

// Pins the binary layout: 220 bytes is the size of the wide-character DEVMODEW, and the block must
// end exactly where dmDriverExtra says. A positive dmPrintQuality is a resolution, here 100 dots
// per inch, on which the pixel sizes in the tests below rest.
TEST_F(SpoolerTest, DefaultRecordHasWindowsLayoutAndQueueOptions) {
  const std::vector<uint8_t> block = Mode(u"velmora-photo", 256);
  const auto* mode = reinterpret_cast<const DEVMODEW*>(block.data());
  EXPECT_EQ(mode->dmSize, 220);
  EXPECT_EQ(block.size(), size_t(mode->dmSize) + mode->dmDriverExtra);
  EXPECT_EQ(std::u16string(mode->dmDeviceName), u"velmora-photo");
  EXPECT_EQ(mode->dmPrintQuality, 100);
}

// Paper 258 is 8 x 10 inches, so at 100 dots per inch the sheet is 800 x 1000 pixels. The
// unprintable margin is 13 pixels on either side, which leaves 800 - 26 = 774 for HORZRES.
TEST_F(SpoolerTest, PrinterContextHasPaperGeometry) {
  const std::vector<uint8_t> block = Mode(u"velmora-photo", 258);
  HDC dc = CreateDCW(nullptr, u"velmora-photo", nullptr, block.data());
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 800);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 1000);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), 13);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 100);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 800 - 26);
  auto* mode = reinterpret_cast<DEVMODEW*>(const_cast<uint8_t*>(block.data()));
  // Landscape at 50 dots per inch turns the sheet to 10 x 8 inches, so 500 x 400 pixels. ResetDCW
  // must change the context in place and answer the same handle.
  mode->dmOrientation = 2;
  mode->dmPrintQuality = 50;
  ASSERT_EQ(ResetDCW(dc, mode), dc);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 500);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 400);
  DeleteDC(dc);
}

// Follows a document all the way through the scheduler and the filter. Paper 257 is 6 x 4 inches:
// 600 x 400 pixels at 100 dots per inch, and 6 * 72 = 432 points for PageSize[0].
TEST_F(SpoolerTest, DocumentReachesQueueAsOneJobWithRasterPages) {
  const std::vector<uint8_t> block = Mode(u"velmora-photo", 257, 2);
  HDC dc = CreateDCW(nullptr, u"velmora-photo", nullptr, block.data());
  ASSERT_NE(dc, nullptr);
  // Earlier tests may have left completed jobs on this queue, so the check further down is for one
  // job more than now.
  const size_t before = cupstest::Jobs("velmora-photo").size();
  DOCINFOW info{sizeof(DOCINFOW), u"School - Photos", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &info), 0);
  for (int page = 0; page < 2; ++page) {
    ASSERT_GT(StartPage(dc), 0);
    PaintRed(dc, 10 + page * 100, 20, 50, 50);
    ASSERT_GT(EndPage(dc), 0);
  }
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  // The device file is written by the scheduler's side after EndDoc has returned, so it may be
  // read only once the queue is idle.
  ASSERT_TRUE(cupstest::WaitIdle("velmora-photo"));
  const auto jobs = cupstest::Jobs("velmora-photo");
  ASSERT_EQ(jobs.size(), before + 1);
  EXPECT_EQ(jobs.back().title, "School - Photos");
  EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
  // Two copies of each page, made by the spooler: the page headers ask for no copies.
  const auto pages = ReadRaster(cupstest::DeviceFile("velmora-photo"));
  // Two pages of two copies come as 0, 0, 1, 1, which is why entries 0 and 1 are checked against
  // the first page's square and entries 2 and 3 against the second's.
  ASSERT_EQ(pages.size(), 4u);
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto& header = pages[i].header;
    EXPECT_EQ(header.cupsWidth, 600u);
    EXPECT_EQ(header.cupsHeight, 400u);
    EXPECT_EQ(header.HWResolution[0], 100u);
    EXPECT_EQ(header.NumCopies, 1u);
    EXPECT_EQ(header.PageSize[0], 432u);
    // The squares start at x = 10 and x = 110 and are 50 wide. Row 40 crosses both, so on the
    // first page x = 30 is red and x = 130 white, and on the second the other way round; a page
    // repeated or drawn over the other would show.
    const int left = i < 2 ? 10 : 110;
    for (const auto& [x, red] : {std::pair{left + 20, true}, {left == 10 ? 130 : 30, false}}) {
      const uint8_t* at = pages[i].pixels.data() + 40 * header.cupsBytesPerLine + size_t(x) * 3;
      const std::vector<uint8_t> expected =
          red ? std::vector<uint8_t>{255, 0, 0} : std::vector<uint8_t>{255, 255, 255};
      EXPECT_EQ(std::vector<uint8_t>(at, at + 3), expected) << "page " << i << " x " << x;
    }
  }
}

// Ends a page before aborting, so the test covers a document that already has content. The null
// device mode leaves the context on the queue's own settings.
TEST_F(SpoolerTest, AbortedDocumentNeverReachesQueue) {
  HDC dc = CreateDCW(nullptr, u"velmora-photo", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  const size_t before = cupstest::Jobs("velmora-photo").size();
  DOCINFOW info{sizeof(DOCINFOW), u"Aborted", nullptr, nullptr, 0};
  ASSERT_GT(StartDocW(dc, &info), 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(AbortDoc(dc), 0);
  DeleteDC(dc);
  EXPECT_EQ(cupstest::Jobs("velmora-photo").size(), before);
}

// The output path sends the document to a file instead of the queue, and its extension picks the
// format: .prn gives a raster stream, .png an image. The job count at the end shows that neither
// went to the scheduler.
TEST_F(SpoolerTest, OutputFileTakesRasterOrImage) {
  const size_t before = cupstest::Jobs("velmora-photo").size();
  for (const std::string name : {"out.prn", "out.png"}) {
    const std::string path = cupstest::WorkFolder() + "/" + name;
    // Widens byte by byte, which is right only for ASCII paths; the same holds for the other tests
    // that name an output file.
    const std::u16string wide(path.begin(), path.end());
    // The record is a temporary that lives until the end of this statement, so the context cannot
    // be relied on to find it there later.
    HDC dc = CreateDCW(nullptr, u"velmora-photo", nullptr, Mode(u"velmora-photo", 256).data());
    ASSERT_NE(dc, nullptr);
    DOCINFOW info{sizeof(DOCINFOW), u"To file", wide.c_str(), nullptr, 0};
    ASSERT_GT(StartDocW(dc, &info), 0);
    ASSERT_GT(StartPage(dc), 0);
    PaintRed(dc, 0, 0, 10, 10);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    if (name == "out.prn") {
      const auto pages = ReadRaster(path);
      ASSERT_EQ(pages.size(), 1u) << name;
      EXPECT_EQ(pages[0].header.cupsWidth, 400u);
    } else {
      QImage image(QString::fromStdString(path));
      ASSERT_FALSE(image.isNull());
      // 4 x 6 inches at 100 dots per inch, the whole sheet and not just its printable part.
      EXPECT_EQ(image.size(), QSize(400, 600));
      EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));
    }
  }
  EXPECT_EQ(cupstest::Jobs("velmora-photo").size(), before);
}

// A page the spool cannot take is written while the next one is drawn: the next page fails, or
// the document when it was the last, and the document's file goes.
TEST_F(SpoolerTest, PageTheSpoolCannotTakeFailsTheNextPageOrTheDocument) {
  // Run-length coding cannot shrink noise: 400 x 600 pixels of 3 bytes are 720,000 bytes, well
  // over the limit of 204,800 set below. The pages with one small red square code to far less and
  // fit.
  QImage noise(400, 600, QImage::Format_RGB32);
  uint32_t seed = 5;
  for (int y = 0; y < noise.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(noise.scanLine(y));
    for (int x = 0; x < noise.width(); ++x) row[x] = (seed = seed * 1103515245u + 12345u) >> 8;
  }
  // Files of this process may grow to less than the noisy page's spool: writing past that fails.
  struct FileSizeLimit {
    rlimit previous{};
    // Crossing the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write fail with an error that the spooler can report.
    void (*previousSignal)(int) = std::signal(SIGXFSZ, SIG_IGN);
    FileSizeLimit() { getrlimit(RLIMIT_FSIZE, &previous); }
    bool Set() {
      rlimit limited = previous;
      // Only the soft limit is lowered; the hard one stays, so the destructor may raise the soft
      // limit again without privileges.
      limited.rlim_cur = 200 << 10;
      return setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    // Runs at the end of each turn of the loop and also when an assertion returns early. The limit
    // holds for the whole process, so leaving it set would break the file writes of later tests.
    ~FileSizeLimit() {
      setrlimit(RLIMIT_FSIZE, &previous);
      std::signal(SIGXFSZ, previousSignal);
    }
  };
  // After a failed page the caller aborts the document, or ends it: either way nothing is printed.
  for (const auto& [pages, abort] : {std::pair{2, false}, std::pair{3, true}, std::pair{3, false}}) {
    const std::string path =
        cupstest::WorkFolder() + "/full" + std::to_string(pages) + (abort ? "a" : "e") + ".prn";
    const std::u16string wide(path.begin(), path.end());
    HDC dc = CreateDCW(nullptr, u"velmora-photo", nullptr, Mode(u"velmora-photo", 256).data());
    ASSERT_NE(dc, nullptr);
    DOCINFOW info{sizeof(DOCINFOW), u"Full", wide.c_str(), nullptr, 0};
    ASSERT_GT(StartDocW(dc, &info), 0);
    FileSizeLimit limit;
    ASSERT_TRUE(limit.Set());
    for (int page = 0; page < pages; ++page) {
      ASSERT_GT(StartPage(dc), 0);
      // The noisy page is always the second. Its own EndPage still succeeds, because its write is
      // not finished then; the failure turns up at the third page's EndPage, or at EndDoc when
      // there are only two pages.
      if (page == 1)
        afx::PainterOf(dc)->drawImage(0, 0, noise);
      else
        PaintRed(dc, 0, 0, 10, 10);
      SetLastError(0);
      const int ended = EndPage(dc);
      if (page < 2) {
        ASSERT_GT(ended, 0) << pages << " pages, page " << page;
      } else {
        EXPECT_LE(ended, 0) << pages << " pages";
        EXPECT_EQ(GetLastError(), DWORD(ERROR_WRITE_FAULT)) << pages << " pages";
      }
    }
    // EndDoc must report the write fault even where EndPage has already done so in the three-page
    // case, since a caller may look only at the document's result. The error is cleared first so
    // that it has to be set anew.
    if (!abort) {
      SetLastError(0);
      EXPECT_LE(EndDoc(dc), 0) << pages << " pages";
      EXPECT_EQ(GetLastError(), DWORD(ERROR_WRITE_FAULT)) << pages << " pages";
    } else {
      EXPECT_GT(AbortDoc(dc), 0);
    }
    DeleteDC(dc);
    // The partial file has to be gone in all three cases, whether the document was ended or
    // aborted.
    EXPECT_FALSE(std::filesystem::exists(path)) << pages << " pages";
  }
}

// Within a document the printer's paper may be changed and put back between pages, while the
// page before is still being written: that page is written whole, and the next is white on its
// own paper but for what is drawn on it.
TEST_F(SpoolerTest, PaperChangedBetweenPagesGivesEachPageItsOwn) {
  const std::string path = cupstest::WorkFolder() + "/papers.prn";
  const std::u16string wide(path.begin(), path.end());
  const std::vector<uint8_t> upright = Mode(u"velmora-photo", 256), across = Mode(u"velmora-photo", 257);
  const auto* uprightMode = reinterpret_cast<const DEVMODEW*>(upright.data());
  const auto* acrossMode = reinterpret_cast<const DEVMODEW*>(across.data());
  HDC dc = CreateDCW(nullptr, u"velmora-photo", nullptr, upright.data());
  ASSERT_NE(dc, nullptr);
  DOCINFOW info{sizeof(DOCINFOW), u"Papers", wide.c_str(), nullptr, 0};
  ASSERT_GT(StartDocW(dc, &info), 0);
  // Each turn switches the paper across and back before settling on the one wanted, so a page
  // still being written would suffer if the switch reused its pixels. The papers used are 4x6, 6x4
  // and 4x6 again, so the widths are 400, 600 and 400.
  for (const DEVMODEW* mode : {uprightMode, acrossMode, uprightMode}) {
    ASSERT_EQ(ResetDCW(dc, acrossMode), dc);
    ASSERT_EQ(ResetDCW(dc, uprightMode), dc);
    ASSERT_EQ(ResetDCW(dc, mode), dc);
    ASSERT_GT(StartPage(dc), 0);
    PaintRed(dc, 20, 30, 10, 10);
    ASSERT_GT(EndPage(dc), 0);
  }
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  const auto pages = ReadRaster(path);
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].header.cupsWidth, i == 1 ? 600u : 400u) << i;
    EXPECT_EQ(pages[i].header.cupsHeight, i == 1 ? 400u : 600u) << i;
    // The 10 x 10 square must give exactly 100 red pixels, with all the rest white; a remnant of
    // another page or a torn row would change one of the counts.
    size_t red = 0, other = 0;
    for (size_t at = 0; at < pages[i].pixels.size(); at += 3) {
      const uint8_t* pixel = &pages[i].pixels[at];
      if (pixel[0] == 255 && pixel[1] == 0 && pixel[2] == 0)
        ++red;
      else if (pixel[0] != 255 || pixel[1] != 255 || pixel[2] != 255)
        ++other;
    }
    EXPECT_EQ(red, 100u) << i;
    EXPECT_EQ(other, 0u) << i;
  }
}

// Gives an empty vector when the file cannot be opened, so two unreadable files would compare
// equal; callers need a sign from elsewhere that one of them has content.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A page with runs, single pixels, equal rows and a noisy area, as 24-bit rows of red first.
std::vector<uint8_t> MixedPixels(int width, int height) {
  // Starts all white. Rows 20 to 39 are noise, even where y % 7 is 3; the other rows with that
  // remainder carry short runs, and the rest differ from white only at the diagonal and the last
  // column. At y = 10, x = 12 the pixel is red 12 / 5 = 2, green 0, blue 9.
  std::vector<uint8_t> rgb(size_t(width) * 3 * size_t(height), 255);
  uint32_t seed = 7;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      seed = seed * 1103515245u + 12345u;
      if (y >= 20 && y < 40) {
        pixel[0] = uint8_t(seed >> 16), pixel[1] = uint8_t(seed >> 8), pixel[2] = uint8_t(seed >> 24);
      } else if (y % 7 == 3) {
        pixel[0] = uint8_t(x / 5), pixel[1] = 0, pixel[2] = uint8_t(x % 3 == 0 ? 9 : 0);
      } else if (x == width - 1 || x == y) {
        pixel[1] = 0;
      }
    }
  return rgb;
}

// Pages spooled whole (one made from rows of blue first, one made ahead beside the document) and
// pages written straight from their rows a stretch at a time give the file that the raster stream
// writes row by row.
TEST_F(SpoolerTest, DocumentFileIsTheRasterStreamOfItsPages) {
  // Feeds one document through its three ways in: AddPage from rows, AddPage from a page made
  // ahead, and WritePage. The file is then read back, checked pixel by pixel, and written again by
  // the CUPS library for a comparison byte by byte.
  const std::string path = cupstest::WorkFolder() + "/stream.prn";
  const std::u16string wide(path.begin(), path.end());
  const int width = 300, height = 130;
  const std::vector<uint8_t> rgb = MixedPixels(width, height);
  std::vector<uint8_t> bgr = rgb;
  for (size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
  print::QueueInfo queue;
  ASSERT_TRUE(print::LoadQueue(u"velmora-photo", queue));
  const std::vector<uint8_t> twice = Mode(u"velmora-photo", 256, 2);
  const std::vector<uint8_t> once = Mode(u"velmora-photo", 256, 1, 2);
  const auto& twiceMode = *reinterpret_cast<const DEVMODEW*>(twice.data());
  const auto& onceMode = *reinterpret_cast<const DEVMODEW*>(once.data());
  // Five bytes of padding follow each row, so code that took the stride to be width * 3 would
  // shear the picture.
  const int noisyWidth = 700, noisyHeight = 600, noisyStride = noisyWidth * 3 + 5;
  std::vector<uint8_t> noisy(size_t(noisyStride) * noisyHeight);
  uint32_t seed = 3;
  for (uint8_t& byte : noisy) {
    seed = seed * 1103515245u + 12345u;
    byte = uint8_t(seed >> 16);
  }
  {
    // The inner scope destroys the document before its file is read.
    print::SpoolDocument document;
    ASSERT_TRUE(document.Start(queue, u"Stream", wide, twice));
    ASSERT_TRUE(document.AddPage(rgb.data(), width, height, width * 3, 100, 100, 288, 432, "", twiceMode));
    print::SpoolPage ahead;
    // The page is one pixel narrower than its rows, 299 of 300, while the stride stays at 900
    // bytes: the last pixel of each row must be left out.
    ASSERT_TRUE(print::SpoolDocument::MakePage(bgr.data(), true, width - 1, height, width * 3, 100, 100, 432,
                                               288, "", onceMode, ahead));
    EXPECT_EQ(ahead.copies, 1);
    ASSERT_TRUE(document.AddPage(ahead));
    // Noisy rows whose code fills several stretches, from rows with a gap after each, into a
    // scratch left larger by another page; then a page of two copies.
    std::vector<uint8_t> scratch(3 << 20, 0x5A);
    ASSERT_TRUE(document.WritePage(noisy.data(), true, noisyWidth, noisyHeight, noisyStride, 100, 100, 288,
                                   432, "", onceMode, scratch));
    // Takes the scratch as the noisy page left it, so nothing of that page may leak into this one.
    ASSERT_TRUE(document.WritePage(bgr.data(), true, width, height, width * 3, 100, 100, 288, 432, "",
                                   twiceMode, scratch));
    // Copies count as pages: 2 from the first call, 1 made ahead, 1 noisy and 2 from the last make
    // 6. In the file they are entries 0-1, 2, 3 and 4-5.
    EXPECT_EQ(document.GetPageCount(), 6);
    ASSERT_TRUE(document.End());
  }
  const auto pages = ReadRaster(path);
  ASSERT_EQ(pages.size(), 6u);
  // Entries 2 and 5 were given as blue first but are compared with the red-first rows, which also
  // proves that the channels were swapped back.
  for (size_t y = 0; y < size_t(height); ++y) {
    ASSERT_EQ(std::memcmp(&pages[2].pixels[y * (width - 1) * 3], &rgb[y * width * 3], size_t(width - 1) * 3),
              0)
        << y;
    ASSERT_EQ(std::memcmp(&pages[5].pixels[y * width * 3], &rgb[y * width * 3], size_t(width) * 3), 0) << y;
  }
  EXPECT_TRUE(pages[4].pixels == pages[5].pixels);
  for (int y = 0; y < noisyHeight; ++y)
    for (int x = 0; x < noisyWidth; ++x) {
      const uint8_t* written = &pages[3].pixels[(size_t(y) * size_t(noisyWidth) + size_t(x)) * 3];
      const uint8_t* drawn = &noisy[size_t(y) * size_t(noisyStride) + size_t(x) * 3];
      ASSERT_TRUE(written[0] == drawn[2] && written[1] == drawn[1] && written[2] == drawn[0])
          << x << ", " << y;
    }
  // The same pages written row by row.
  const std::string streamed = cupstest::WorkFolder() + "/streamed.prn";
  const int fd = open(streamed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
  // Copies each page because the CUPS write calls take pointers to non-const data.
  for (Page page : pages) {
    ASSERT_TRUE(cupsRasterWriteHeader2(raster, &page.header));
    for (unsigned y = 0; y < page.header.cupsHeight; ++y)
      ASSERT_EQ(cupsRasterWritePixels(raster, &page.pixels[size_t(y) * page.header.cupsBytesPerLine],
                                      page.header.cupsBytesPerLine),
                page.header.cupsBytesPerLine);
  }
  cupsRasterClose(raster);
  close(fd);
  EXPECT_TRUE(FileBytes(path) == FileBytes(streamed));
}

// The raster stream's own coding of pages read back from spooled bytes (its mark first).
struct StreamBytes {
  // A raster stream kept in memory. StreamWrite appends to bytes; StreamRead takes from the
  // position in read, which never passes the end of bytes.
  std::vector<uint8_t> bytes;
  size_t read = 0;
};

ssize_t StreamWrite(void* context, unsigned char* data, size_t length) {
  auto* stream = static_cast<StreamBytes*>(context);
  stream->bytes.insert(stream->bytes.end(), data, data + length);
  return ssize_t(length);
}

// Hands out at most what is left and answers 0 at the end, which the raster reader takes as the
// end of the stream.
ssize_t StreamRead(void* context, unsigned char* data, size_t length) {
  auto* stream = static_cast<StreamBytes*>(context);
  length = std::min(length, stream->bytes.size() - stream->read);
  std::memcpy(data, stream->bytes.data() + stream->read, length);
  stream->read += length;
  return ssize_t(length);
}

// Decodes spooled pages and codes them again with the CUPS library. If the spooler's coding is the
// same as the library's, the result equals the input; if it cannot be decoded to the end, the
// result differs.
std::vector<uint8_t> StreamRecoded(const std::vector<uint8_t>& spooled) {
  StreamBytes written;
  cups_raster_t* out = cupsRasterOpenIO(StreamWrite, &written, CUPS_RASTER_WRITE_PWG);
  // Opening the writer has already put out its four-byte mark. Spooled pages have none and the
  // reader needs one to know the format, so that mark is borrowed here and cut off again from the
  // result.
  StreamBytes source{written.bytes};
  source.bytes.insert(source.bytes.end(), spooled.begin(), spooled.end());
  cups_raster_t* in = cupsRasterOpenIO(StreamRead, &source, CUPS_RASTER_READ);
  cups_page_header2_t header;
  while (cupsRasterReadHeader2(in, &header)) {
    cupsRasterWriteHeader2(out, &header);
    std::vector<uint8_t> row(header.cupsBytesPerLine);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      cupsRasterReadPixels(in, row.data(), header.cupsBytesPerLine);
      cupsRasterWritePixels(out, row.data(), header.cupsBytesPerLine);
    }
  }
  cupsRasterClose(in);
  cupsRasterClose(out);
  return std::vector<uint8_t>(written.bytes.begin() + 4, written.bytes.end());
}

// Codes the page from its RGB rows and from the same rows in BGR order (left in bgr); both must
// give what the raster stream codes. Answers the page coded from RGB.
print::SpoolPage SpoolerCodedBothWays(const std::vector<uint8_t>& rgb, std::vector<uint8_t>& bgr, int width,
                                      int height, int stride, const DEVMODEW& mode, const std::string& what) {
  // Only the pixels are swapped; the padding at the end of each row keeps its bytes. The RGB page
  // is held against the library and the BGR page against the RGB one, so a failure tells whether
  // the coding or the byte order is at fault.
  bgr = rgb;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::swap(bgr[size_t(y) * size_t(stride) + size_t(x) * 3],
                bgr[size_t(y) * size_t(stride) + size_t(x) * 3 + 2]);
  print::SpoolPage fromRgb, fromBgr;
  EXPECT_TRUE(print::SpoolDocument::MakePage(rgb.data(), false, width, height, stride, 100, 100, 288, 432, "",
                                             mode, fromRgb));
  EXPECT_TRUE(print::SpoolDocument::MakePage(bgr.data(), true, width, height, stride, 100, 100, 288, 432, "",
                                             mode, fromBgr));
  EXPECT_TRUE(fromRgb.bytes == StreamRecoded(fromRgb.bytes)) << what;
  EXPECT_TRUE(fromBgr.bytes == fromRgb.bytes) << what;
  return fromRgb;
}

// Pages of few colours, in runs and stretches of every length about the code's limits and with
// rows repeated past its count, are coded as the raster stream codes them.
TEST_F(SpoolerTest, SpooledPagesAreCodedAsTheRasterStreamCodesThem) {
  // Raster code counts up to 128 pixels in a run or a stretch of unequal ones and up to 256 equal
  // rows, so the widths cluster around 128 and 256 and the multiples where a count must start
  // anew.
  const std::vector<uint8_t> modeBlock = Mode(u"velmora-photo", 256);
  const auto& mode = *reinterpret_cast<const DEVMODEW*>(modeBlock.data());
  uint32_t seed = 11;
  // Gives a number from 0 to below - 1; below must not be 0. The low bits of such a generator
  // repeat quickly, so they are shifted out.
  const auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  for (const int width : {1, 2, 3, 127, 128, 129, 130, 255, 256, 257, 258, 383, 700}) {
    for (int trial = 0; trial < 9; ++trial) {
      // Trial 0 repeats about 39 rows in 40. Trial 8 draws a new row only every 300 rows, which
      // gives groups of 300, 300, 300 and 200, the longer ones past the count of 256. The trials
      // between have 1 to 40 rows.
      const int height = trial == 0 ? 600 : trial == 8 ? 1100 : 1 + int(next(40));
      const uint32_t colours = 1 + next(trial < 3 ? 3 : 200);
      const int stride = width * 3 + 1;
      std::vector<uint8_t> rgb(size_t(stride) * size_t(height), 0xEE), bgr;
      for (int y = 0; y < height; ++y) {
        uint8_t* row = &rgb[size_t(y) * size_t(stride)];
        // The first row has none above it to copy, so it is always drawn.
        if (y > 0 && (trial == 8 ? y % 300 != 0 : next(trial == 0 ? 40 : 3) != 0)) {
          std::memcpy(row, row - stride, size_t(width) * 3);
          continue;
        }
        // Rows of long runs, of short ones, or of neighbours that all differ.
        const uint32_t kind = next(3), change = kind == 0 ? 8 : 2;
        uint32_t colour = next(colours);
        for (int x = 0; x < width; ++x) {
          // Neighbours differ by 3 in the green byte here, so no two are equal and the row is one
          // long stretch. The other kinds change colour with a chance of 1 in 8 or 1 in 2 at each
          // pixel.
          if (kind == 2)
            colour = uint32_t(x) * 3 + uint32_t(y);
          else if (next(change) == 0)
            colour = next(colours);
          row[x * 3] = uint8_t(colour * 37), row[x * 3 + 1] = uint8_t(colour), row[x * 3 + 2] = uint8_t(colour >> 8);
        }
      }
      const print::SpoolPage fromRgb = SpoolerCodedBothWays(rgb, bgr, width, height, stride, mode,
                                                            std::to_string(width) + " x " + std::to_string(height));
      if (::testing::Test::HasFailure()) return;
      // Coded in stretches side by side, whose edges fall inside groups of equal rows, between
      // them and past the last row, and into a buffer that held a larger page before.
      for (const int bands : {2, 3, 8, 64}) {
        print::SpoolPage banded;
        banded.bytes.assign(size_t(stride) * size_t(height) * 2, 0x5A);
        // The last argument is the number of stretches. It may exceed the number of rows, as with
        // 64 for a page of one row, and must never change the bytes.
        ASSERT_TRUE(print::SpoolDocument::MakePage(bgr.data(), true, width, height, stride, 100, 100, 288,
                                                   432, "", mode, banded, bands));
        ASSERT_TRUE(banded.bytes == fromRgb.bytes) << width << " x " << height << " in " << bands;
      }
    }
  }
}

// Long stretches of unequal pixels broken by a run of equal ones at every place, so that the
// run falls at each pixel of the stretches' steps, ends and row ends, with runs short and long
// about the steps of the code's run and its limit: coded as the raster stream codes them, from
// either byte order.
TEST_F(SpoolerTest, RunsWithinLongStretchesAreCodedAsTheRasterStreamCodesThem) {
  const std::vector<uint8_t> modeBlock = Mode(u"velmora-photo", 256);
  const auto& mode = *reinterpret_cast<const DEVMODEW*>(modeBlock.data());
  for (const int width : {12, 41, 133, 260}) {
    for (const int run : {2, 3, 11, 12, 13, 129, 140}) {
      // A run longer than the row has no place in it.
      if (run > width) continue;
      // A row for each place of the run, and one without.
      const int height = width - run + 2, stride = width * 3 + 2;
      std::vector<uint8_t> rgb(size_t(stride) * size_t(height), 0x11);
      for (int y = 0; y < height; ++y) {
        uint8_t* row = &rgb[size_t(y) * size_t(stride)];
        for (int x = 0; x < width; ++x) {
          // Row 0 has no run; row y has one starting at y - 1, whose pixels all take the colour of
          // its first. For width 12 and run 3 there are 11 rows, the last with its run at pixels 9
          // to 11. Blue holds y, so neighbouring rows differ and are not folded into repeats.
          const int from = y - 1, source = from >= 0 && x >= from && x < from + run ? from : x;
          row[x * 3] = uint8_t(source * 7 + y), row[x * 3 + 1] = uint8_t(source >> 3), row[x * 3 + 2] = uint8_t(y);
        }
      }
      std::vector<uint8_t> bgr;
      SpoolerCodedBothWays(rgb, bgr, width, height, stride, mode,
                           std::to_string(width) + ", run of " + std::to_string(run));
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// A page drawn on a second context and spooled there is written as the device would have
// written it drawn there; handed to a device of other settings, it is spooled there again.
TEST_F(SpoolerTest, PageSpooledAheadIsWrittenAsDrawnOnTheDevice) {
  // Prints the same two pages either straight on the device or by way of a canvas, and answers the
  // file's bytes. canvasCopies sets the canvas apart from the device, which always asks for two
  // copies.
  const auto print = [](const std::string& name, bool ahead, int16_t canvasCopies) {
    const std::string path = cupstest::WorkFolder() + "/" + name;
    const std::u16string wide(path.begin(), path.end());
    const std::vector<uint8_t> mode = Mode(u"velmora-photo", 256, 2);
    HDC dc = CreateDCW(nullptr, u"velmora-photo", nullptr, mode.data());
    HDC canvas = CreateDCW(nullptr, u"velmora-photo", nullptr, Mode(u"velmora-photo", 256, canvasCopies).data());
    DOCINFOW info{sizeof(DOCINFOW), u"Ahead", wide.c_str(), nullptr, 0};
    EXPECT_GT(StartDocW(dc, &info), 0);
    for (int page = 0; page < 2; ++page) {
      EXPECT_GT(StartPage(dc), 0);
      // The canvas serves both pages, so it must be blank again before the second: the squares
      // start at x = 10 and x = 11, and a column left at 10 would make the file differ from the
      // direct one.
      ResetDCW(canvas, nullptr);
      HDC drawn = ahead ? canvas : dc;
      PaintRed(drawn, 10 + page, 20, 30, 40);
      if (ahead) {
        // The page is first spooled on the canvas and then handed to the device, between the
        // device's StartPage and EndPage.
        EXPECT_TRUE(afx::EncodePrinterPage(canvas));
        EXPECT_TRUE(afx::CopyPrinterPage(canvas, dc));
      }
      EXPECT_GT(EndPage(dc), 0);
    }
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(canvas);
    DeleteDC(dc);
    return FileBytes(path);
  };
  const std::vector<uint8_t> direct = print("direct.prn", false, 2);
  // The stream's mark and one page header take 4 + 1796 = 1800 bytes, so a longer file holds more
  // than that. This also keeps the comparisons below from passing on empty files.
  ASSERT_GT(direct.size(), 1800u);
  EXPECT_TRUE(print("ahead.prn", true, 2) == direct);
  // The canvas asks for one copy and the device for two, so the page as spooled on the canvas does
  // not fit, yet the file must come out the same.
  EXPECT_TRUE(print("other.prn", true, 1) == direct);
}

// Lays out a record as a 4-byte command, the 16-byte signature and then the values as 32-bit words
// in the machine's byte order. A record without values is 20 bytes, one with five values 40.
std::vector<uint8_t> EscapeRecord(uint32_t command, std::vector<uint32_t> values = {}) {
  std::vector<uint8_t> record(4);
  std::memcpy(record.data(), &command, 4);
  record.insert(record.end(), print::kEscapeSignature, print::kEscapeSignature + 16);
  for (uint32_t value : values) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    record.insert(record.end(), bytes, bytes + 4);
  }
  return record;
}

// Command 0 is a greeting that a queue with the escape answers with the signature reversed. The
// other two queues must answer 0, which for ExtEscape means not supported.
TEST_F(SpoolerTest, PrivateEscapeAnswersOnlyMarkedQueuesWithTheKeyword) {
  for (const char16_t* queue : {u"velmora-z", u"velmora-z-silent", u"velmora-photo"}) {
    HDC dc = CreateICW(nullptr, queue, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    const std::vector<uint8_t> hello = EscapeRecord(0);
    uint8_t answer[16] = {};
    const int result = ExtEscape(dc, 0x7F00, int(hello.size()), reinterpret_cast<LPCSTR>(hello.data()), 16,
                                 reinterpret_cast<LPSTR>(answer));
    if (std::u16string(queue) == u"velmora-z") {
      EXPECT_GT(result, 0);
      for (int i = 0; i < 16; ++i) EXPECT_EQ(answer[i], print::kEscapeSignature[15 - i]);
      // Command 64 with the value 1 is answered with four words, of which the last two are the
      // queue's cuts, 4 and 2.
      const std::vector<uint8_t> ask = EscapeRecord(64, {1});
      uint32_t caps[4] = {};
      EXPECT_GT(ExtEscape(dc, 0x7F00, int(ask.size()), reinterpret_cast<LPCSTR>(ask.data()), 16,
                          reinterpret_cast<LPSTR>(caps)),
                0);
      EXPECT_EQ(caps[2], 4u);
      EXPECT_EQ(caps[3], 2u);
    } else {
      EXPECT_EQ(result, 0) << std::string(queue, queue + std::u16string(queue).size());
    }
    DeleteDC(dc);
  }
}

TEST_F(SpoolerTest, EscapeRecordsAreWrittenBesideTheOutputFile) {
  const std::string path = cupstest::WorkFolder() + "/marked.png";
  const std::u16string wide(path.begin(), path.end());
  // Clears away the record of an earlier run, so the line read at the end can only come from this
  // one.
  std::remove((path + ".escape").c_str());
  HDC dc = CreateDCW(nullptr, u"velmora-z", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOW info{sizeof(DOCINFOW), u"Marked", wide.c_str(), nullptr, 0};
  ASSERT_GT(StartDocW(dc, &info), 0);
  // The record is 4 + 16 + 5 * 4 = 40 bytes, hence 80 hex digits. Command 65 is 0x41 and reads
  // 41000000 with its low byte first; 76200 is 0x129A8, reads A8290100, and as the fourth value
  // starts at byte 32, digit 64.
  const std::vector<uint8_t> cuts = EscapeRecord(65, {1, 1, 0, 76200, 0});
  EXPECT_GT(ExtEscape(dc, 0x7F00, int(cuts.size()), reinterpret_cast<LPCSTR>(cuts.data()), 0, nullptr), 0);
  ASSERT_GT(StartPage(dc), 0);
  ASSERT_GT(EndPage(dc), 0);
  ASSERT_GT(EndDoc(dc), 0);
  DeleteDC(dc);
  std::ifstream in(path + ".escape");
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line.size(), 80u);
  EXPECT_EQ(line.substr(0, 8), "41000000");
  EXPECT_EQ(line.substr(64, 8), "A8290100");
}

}  // namespace
