#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QPainter>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "afx/gdi.h"
#include "afx/printcontext.h"
#include "cupstestserver.h"
#include "print/winspool.h"
#include "win32/lasterror.h"

namespace {

class SpoolerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(cupstest::Start(&error)) << error;
  }

  static std::vector<uint8_t> Mode(const char16_t* queue, int16_t paper, int16_t copies = 1,
                                   int16_t orientation = 1) {
    HANDLE printer = nullptr;
    EXPECT_TRUE(OpenPrinterW(queue, &printer, nullptr));
    const LONG size = DocumentPropertiesW(nullptr, printer, queue, nullptr, nullptr, 0);
    std::vector<uint8_t> block(size_t(std::max<LONG>(size, 220)));
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer, queue, reinterpret_cast<DEVMODEW*>(block.data()), nullptr,
                                  DM_OUT_BUFFER),
              1);
    ClosePrinter(printer);
    auto* mode = reinterpret_cast<DEVMODEW*>(block.data());
    mode->dmFields |= DM_PAPERSIZE | DM_COPIES | DM_ORIENTATION;
    mode->dmPaperSize = paper;
    mode->dmCopies = copies;
    mode->dmOrientation = orientation;
    return block;
  }

  struct Page {
    cups_page_header2_t header;
    std::vector<uint8_t> pixels;
  };
  static std::vector<Page> ReadRaster(const std::string& path) {
    std::vector<Page> pages;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return pages;
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    Page page;
    while (raster && cupsRasterReadHeader2(raster, &page.header)) {
      page.pixels.resize(size_t(page.header.cupsBytesPerLine) * page.header.cupsHeight);
      for (unsigned y = 0; y < page.header.cupsHeight; ++y)
        cupsRasterReadPixels(raster, page.pixels.data() + size_t(y) * page.header.cupsBytesPerLine,
                             page.header.cupsBytesPerLine);
      pages.push_back(page);
    }
    if (raster) cupsRasterClose(raster);
    close(fd);
    return pages;
  }

  static void PaintRed(HDC dc, int x, int y, int w, int h) {
    QPainter* painter = afx::PainterOf(dc);
    ASSERT_NE(painter, nullptr);
    POINT origin{0, 0};
    GetViewportOrgEx(dc, &origin);
    painter->fillRect(origin.x + x, origin.y + y, w, h, Qt::red);
  }
};

TEST_F(SpoolerTest, UnknownQueueFailsWithInvalidPrinterName) {
  HANDLE printer = nullptr;
  SetLastError(0);
  EXPECT_FALSE(OpenPrinterW(u"no-such-queue", &printer, nullptr));
  EXPECT_EQ(GetLastError(), 1801u);
  SetLastError(0);
  EXPECT_EQ(CreateDCW(nullptr, u"no-such-queue", nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), 1801u);
}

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

TEST_F(SpoolerTest, CapabilitiesListPapersAndCustomRange) {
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
  const int most = DeviceCapabilitiesW(u"velmora-photo", nullptr, DC_MAXEXTENT, nullptr, nullptr);
  EXPECT_EQ(most & 0xFFFF, 3048);
  EXPECT_EQ(most >> 16, 30480);
  const int fields = DeviceCapabilitiesW(u"velmora-photo", nullptr, DC_FIELDS, nullptr, nullptr);
  EXPECT_TRUE(fields & DM_ORIENTATION);
  EXPECT_TRUE(fields & DM_PAPERWIDTH);
}

TEST_F(SpoolerTest, DefaultRecordHasWindowsLayoutAndQueueOptions) {
  const std::vector<uint8_t> block = Mode(u"velmora-photo", 256);
  const auto* mode = reinterpret_cast<const DEVMODEW*>(block.data());
  EXPECT_EQ(mode->dmSize, 220);
  EXPECT_EQ(block.size(), size_t(mode->dmSize) + mode->dmDriverExtra);
  EXPECT_EQ(std::u16string(mode->dmDeviceName), u"velmora-photo");
  EXPECT_EQ(mode->dmPrintQuality, 100);
}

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
  mode->dmOrientation = 2;
  mode->dmPrintQuality = 50;
  ASSERT_EQ(ResetDCW(dc, mode), dc);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 500);
  EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 400);
  DeleteDC(dc);
}

TEST_F(SpoolerTest, DocumentReachesQueueAsOneJobWithRasterPages) {
  const std::vector<uint8_t> block = Mode(u"velmora-photo", 257, 2);
  HDC dc = CreateDCW(nullptr, u"velmora-photo", nullptr, block.data());
  ASSERT_NE(dc, nullptr);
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
  ASSERT_TRUE(cupstest::WaitIdle("velmora-photo"));
  const auto jobs = cupstest::Jobs("velmora-photo");
  ASSERT_EQ(jobs.size(), before + 1);
  EXPECT_EQ(jobs.back().title, "School - Photos");
  EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED);
  // Two copies of each page, made by the spooler: the page headers ask for no copies.
  const auto pages = ReadRaster(cupstest::DeviceFile("velmora-photo"));
  ASSERT_EQ(pages.size(), 4u);
  for (size_t i = 0; i < pages.size(); ++i) {
    const auto& header = pages[i].header;
    EXPECT_EQ(header.cupsWidth, 600u);
    EXPECT_EQ(header.cupsHeight, 400u);
    EXPECT_EQ(header.HWResolution[0], 100u);
    EXPECT_EQ(header.NumCopies, 1u);
    EXPECT_EQ(header.PageSize[0], 432u);
    const int left = i < 2 ? 10 : 110;
    for (const auto& [x, red] : {std::pair{left + 20, true}, {left == 10 ? 130 : 30, false}}) {
      const uint8_t* at = pages[i].pixels.data() + 40 * header.cupsBytesPerLine + size_t(x) * 3;
      const std::vector<uint8_t> expected =
          red ? std::vector<uint8_t>{255, 0, 0} : std::vector<uint8_t>{255, 255, 255};
      EXPECT_EQ(std::vector<uint8_t>(at, at + 3), expected) << "page " << i << " x " << x;
    }
  }
}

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

TEST_F(SpoolerTest, OutputFileTakesRasterOrImage) {
  const size_t before = cupstest::Jobs("velmora-photo").size();
  for (const std::string name : {"out.prn", "out.png"}) {
    const std::string path = cupstest::WorkFolder() + "/" + name;
    const std::u16string wide(path.begin(), path.end());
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
      EXPECT_EQ(image.size(), QSize(400, 600));
      EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::red));
    }
  }
  EXPECT_EQ(cupstest::Jobs("velmora-photo").size(), before);
}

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
  std::remove((path + ".escape").c_str());
  HDC dc = CreateDCW(nullptr, u"velmora-z", nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  DOCINFOW info{sizeof(DOCINFOW), u"Marked", wide.c_str(), nullptr, 0};
  ASSERT_GT(StartDocW(dc, &info), 0);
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
