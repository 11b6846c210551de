/*
 * Prints small test pages through the printer sinks to a CUPS test server and checks what comes
 * out: jobs, raster pages, files, escape records and message boxes. A test makes a sink, calls
 * Start with the page count, PrintOnePage for the pages in order and then Stop, and reads the
 * results back once the queue is idle. The fixtures reset the shared CPrint settings and the
 * global abort flag before the tests run. Dialogs are answered by a hook, so nothing waits for a
 * user. Other tests cover paper choice, stored printer selections, the properties dialog and the
 * drawing of pages ahead of their turn.
 */
#include "output/printtoprinter.h"

#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "afx/dialoghook.h"
#include "afx/printcontext.h"
#include "afx/printprompt.h"
#include "com/atlbase.h"
#include "com/comdef.h"
#include "core/cutmarks.h"
#include "cupstestserver.h"
#include "imaging/designimage.h"
#include "output/papersize.h"
#include "output/printerselection.h"
#include "output/printprogress.h"
#include "output/printsettings.h"
#include "output/printtoprinterescape.h"
#include "output/renderpipeline.h"
#include "outputtestenv.h"
#include "print/winspool.h"
#include "registry/profile.h"
#include "render/rendertest.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

namespace {

namespace fs = std::filesystem;

// A page filled with one colour, so that a wrong place, size or colour conversion shows up in
// single pixels. The base's picture pointer refers to the image member of this same object, so the
// page has to stay where it was built for as long as a sink may use it.
class PrinterPage : public rendertest::RecordingPage {
 public:
  PrinterPage(double width, double height, std::vector<double> cutList = {})
      : RecordingPage(CPageDesignInfo{yvoImage::Inch, width, height, 0}), cuts(std::move(cutList)) {
    picture = &image;
  }
  CDesignOptions GetDesignOptions() override {
    CDesignOptions options;
    *options.cuts = cuts;
    return options;
  }
  CString GetTitle() override { return title; }

  rendertest::ColorImage image{qRgb(200, 40, 90)};
  std::vector<double> cuts;
  // Individual documents take this as their job title, with ^1, ^2 and so on added when the page
  // is cut into pieces.
  CString title{u"Portrait"};
};

// The job has a folder and an extension in its name, and the printed document's title must begin
// with the bare "Spring Shoot - ".
class PrinterJob : public CPrintJobDocument {
 public:
  CString GetJobName() override { return u"/jobs/Spring Shoot.voj"; }
  CString GetPathName() override { return u"/jobs/Spring Shoot.voj"; }
  CString GetObjectString(const CTypedObjectID&) override { return CString(); }
  CInfoSource* GetInfoSource() override { return nullptr; }
};

// With toFile false the sink prints to the queue in the settings. With true it writes to a file,
// named by a dialog for CPrintToPrinterOne or by the filename settings for
// CPrintToPrinterIndividual.
template <class Sink>
std::unique_ptr<Sink> MakeSink(bool toFile) {
  return std::make_unique<Sink>(nullptr, std::make_shared<PrinterJob>(), toFile);
}

struct RasterPage {
  cups_page_header2_t header;
  std::vector<uint8_t> pixels;
  // Counts three bytes a pixel and steps rows by the header's line length. With 900-byte lines,
  // At(150, 100) is byte 100 * 900 + 150 * 3 = 90450. Nothing checks the range, so x and y must
  // lie inside the page.
  const uint8_t* At(unsigned x, unsigned y) const {
    return pixels.data() + y * header.cupsBytesPerLine + x * 3;
  }
};

// Reads the pages until the header read fails, which is also how the end of the stream shows. A
// file that cannot be opened gives an empty list, so callers check the page count before they
// index into it.
std::vector<RasterPage> ReadRaster(const std::string& path) {
  std::vector<RasterPage> pages;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return pages;
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  // One page object serves the whole loop: its buffer is resized to the header just read, and
  // push_back stores a copy, so later reads do not touch pages already kept.
  RasterPage page;
  while (raster && cupsRasterReadHeader2(raster, &page.header)) {
    page.pixels.resize(size_t(page.header.cupsBytesPerLine) * page.header.cupsHeight);
    for (unsigned y = 0; y < page.header.cupsHeight; ++y)
      cupsRasterReadPixels(raster, page.pixels.data() + y * page.header.cupsBytesPerLine,
                           page.header.cupsBytesPerLine);
    pages.push_back(page);
  }
  if (raster) cupsRasterClose(raster);
  // Closing the raster stream leaves the descriptor open, so it is closed separately, and after
  // the stream that reads from it.
  close(fd);
  return pages;
}

// A missing file gives the same empty list as an empty one. The test of the silent queue depends
// on this, since no escape file need exist there.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Stands in for the user while it is in scope: the constructor installs it as the dialog hook and
// the destructor puts the previous one back. Nested hooks must therefore end in the reverse order
// of their making, which local variables do by themselves.
class FileAnswer : public afx::DialogHook {
 public:
  FileAnswer() : m_previous(afx::SetDialogHook(this)) {}
  ~FileAnswer() override { afx::SetDialogHook(m_previous); }
  // Answers OK at once and keeps the text, so a test can count the messages and check their order.
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    boxes.push_back(text);
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool save, const std::u16string& title,
                                           const std::u16string&, const std::u16string& extension,
                                           const std::u16string& filterText, DWORD flagBits) override {
    saving = save;
    caption = title;
    defaultExtension = extension;
    filter = filterText;
    flags = flagBits;
    ++asked;
    // An empty answer plays the user cancelling the dialog.
    if (answer.empty()) return std::nullopt;
    return answer;
  }
  std::vector<std::u16string> boxes;
  std::u16string answer, caption, defaultExtension, filter;
  DWORD flags = 0;
  bool saving = false;
  int asked = 0;

 private:
  afx::DialogHook* m_previous;
};

// The settings and the abort flag are shared by the whole process, so SetUp writes the values
// these tests depend on instead of trusting what the previous test left.
class PrintToPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(cupstest::Start(&error)) << error;
    outputtest::Gui();
    outputtest::ResetPrintProfile();
    // A flag left over from an aborted print would make the next test's pages fail, so it is
    // cleared here and again in TearDown.
    SetPrintAborted(false);
    CPrint& print = CPrint::Settings();
    print.m_outputType = CPrint::kToPrinter;
    print.m_printer = PrinterSelection();
    print.m_printer.m_name = u"velmora-photo";
    print.m_pickBestSize = 1;
    // At 50 dots an inch a 6x4 page is 300x200 pixels and an 8x10 page 400x500, the sizes expected
    // throughout.
    print.m_printDpi = 50;
    print.m_cutMarksOn = true;
    print.m_align = 1;
    print.m_mirror = false;
    print.m_backprintText = u"@page";
    print.m_folderPrinter = CString(fs::path(cupstest::WorkFolder()).u16string());
    // With this value, and with the texts before and after it empty, files are named by the
    // running number: the first whole page becomes 1(1).prn and the next 2(1).prn.
    print.m_filenameUse = 2;
    print.m_filenameNextNo = 1;
    print.m_filenamePre = CString();
    print.m_filenamePost = CString();
    print.m_filenameExt = u"prn";
  }
  void TearDown() override { SetPrintAborted(false); }

  // Finished jobs stay in the list, so tests note the count first and compare against it instead
  // of expecting an absolute number.
  static size_t JobCount(const char* queue = "velmora-photo") { return cupstest::Jobs(queue).size(); }
};

TEST_F(PrintToPrinterTest, OneDocumentCarriesEveryPageOnItsPaper) {
  const size_t before = JobCount();
  auto sink = MakeSink<CPrintToPrinterOne>(false);
  PrinterPage wide(6, 4), tall(4, 6), large(8, 10);
  // The count passed to Start is of pages, not copies: three pages here, although the first is
  // printed twice and four sheets come out.
  ASSERT_TRUE(sink->Start(nullptr, 3));
  ASSERT_TRUE(sink->PrintOnePage(&wide, 2, 0));
  ASSERT_TRUE(sink->PrintOnePage(&tall, 1, 1));
  ASSERT_TRUE(sink->PrintOnePage(&large, 1, 2));
  ASSERT_TRUE(sink->Stop(true));
  // The device file is written by the queue, not by the sink, so it may be read only after the
  // queue has finished.
  ASSERT_TRUE(cupstest::WaitIdle("velmora-photo"));
  const auto jobs = cupstest::Jobs("velmora-photo");
  ASSERT_EQ(jobs.size(), before + 1);
  // The title is widened byte by byte, which is right only because this title is plain ASCII.
  EXPECT_EQ(CString(std::u16string(jobs.back().title.begin(), jobs.back().title.end()).c_str()),
            CPrintToPrinter::DocumentName(u"/jobs/Spring Shoot.voj"));
  EXPECT_EQ(jobs.back().title.rfind("Spring Shoot - ", 0), 0u);
  // The page of two copies is in the job twice, and the job asks the queue for no copies of its
  // own, which would multiply them again.
  EXPECT_LE(cupstest::JobInteger(jobs.back().id, "copies"), 1);
  const auto pages = ReadRaster(cupstest::DeviceFile("velmora-photo"));
  ASSERT_EQ(pages.size(), 4u);
  // Paper names give the size in points, 72 to the inch: w432h288 is 6x4 and w576h720 is 8x10. The
  // tall page has no paper of its own shape here: it keeps its 200x300 raster and goes on the 6x4
  // paper with a 90 degree orientation.
  const struct {
    unsigned width, height;
    cups_orient_t orientation;
    const char* paper;
  } expected[] = {{300, 200, CUPS_ORIENT_0, "w432h288"},
                  {300, 200, CUPS_ORIENT_0, "w432h288"},
                  {200, 300, CUPS_ORIENT_90, "w432h288"},
                  {400, 500, CUPS_ORIENT_0, "w576h720"}};
  for (size_t i = 0; i < 4; ++i) {
    const auto& header = pages[i].header;
    EXPECT_EQ(header.cupsWidth, expected[i].width) << i;
    EXPECT_EQ(header.cupsHeight, expected[i].height) << i;
    EXPECT_EQ(header.HWResolution[0], 50u) << i;
    EXPECT_EQ(header.NumCopies, 1u) << i;
    EXPECT_EQ(header.Orientation, expected[i].orientation) << i;
    EXPECT_STREQ(header.cupsPageSizeName, expected[i].paper) << i;
    // The page covers the paper from edge to edge: its place does not move by the printable corner's offset.
    for (const auto& [x, y] : {std::pair<unsigned, unsigned>{header.cupsWidth / 2, header.cupsHeight / 2},
                              {2, 2},
                              {header.cupsWidth - 3, header.cupsHeight - 3}}) {
      // The centre and two points a couple of pixels in from opposite corners are sampled. A page
      // shifted by even a few pixels would leave bare paper at one of the corners.
      const uint8_t* at = pages[i].At(x, y);
      EXPECT_NEAR(at[0], 200, 4) << i << " at " << x << "," << y;
      EXPECT_NEAR(at[1], 40, 4) << i << " at " << x << "," << y;
      EXPECT_NEAR(at[2], 90, 4) << i << " at " << x << "," << y;
    }
  }
}

TEST_F(PrintToPrinterTest, FirstPrintWithColourManagementAndNoProfileChosenPrints) {
  // The queue names a profile of its own that a new installation does not have yet.
  std::filesystem::remove(cupstest::ProfileFile());
  outputtest::ColourManagementOn on;
  // Empty means that the user has chosen no printer profile.
  CPrint::Settings().m_profilePrinter.Empty();
  const size_t before = JobCount();
  auto sink = MakeSink<CPrintToPrinterOne>(false);
  PrinterPage page(6, 4);
  ASSERT_TRUE(sink->Start(nullptr, 1));
  ASSERT_TRUE(sink->PrintOnePage(&page, 1, 0)) << CStringToUtf8(sink->GetErrorMessage());
  ASSERT_TRUE(sink->Stop(true));
  ASSERT_TRUE(cupstest::WaitIdle("velmora-photo"));
  ASSERT_EQ(JobCount(), before + 1);
  const auto pages = ReadRaster(cupstest::DeviceFile("velmora-photo"));
  ASSERT_EQ(pages.size(), 1u);
  const uint8_t* centre = pages[0].At(pages[0].header.cupsWidth / 2, pages[0].header.cupsHeight / 2);
  // With no profile to convert to, the page's colour must arrive as it was, within a small
  // tolerance.
  EXPECT_NEAR(centre[0], 200, 4);
  EXPECT_NEAR(centre[1], 40, 4);
  EXPECT_NEAR(centre[2], 90, 4);
}

// The queue names a linear-light profile of its own: with nothing chosen, output goes through it.
TEST_F(PrintToPrinterTest, WithNoProfileChosenThePrintersOwnProfileIsInForce) {
  // The white point and primaries below are those of sRGB, so the profile differs from sRGB just
  // in its tone curve. All three channels share the one curve, which is why it is freed once.
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsHPROFILE own = cmsCreateRGBProfile(&white, &primaries, curves);
  ASSERT_TRUE(cmsSaveProfileToFile(own, cupstest::ProfileFile().c_str()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  // The expected colour comes from lcms directly, so the sink's output is compared with an
  // independent conversion through the same profile.
  cmsHTRANSFORM transform = cmsCreateTransform(srgb, TYPE_RGB_8, own, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  const uint8_t in[3] = {200, 40, 90};
  uint8_t expected[3] = {};
  cmsDoTransform(transform, in, expected, 1);
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  cmsCloseProfile(own);
  cmsFreeToneCurve(linear);

  outputtest::ColourManagementOn on;
  PrinterSelection printer;
  printer.m_name = u"velmora-photo-icc";
  CPrint::Settings().SetPrinter(printer);
  // Starts at a value other than the expected one, so the check below passes only if the call
  // really sets it.
  CPrint::ProfileSource source = CPrint::kProfileChosen;
  const CString inForce = CPrint::Settings().GetColorProfileInForce(&source);
  EXPECT_EQ(CStringToUtf8(inForce), cupstest::ProfileFile());
  EXPECT_EQ(source, CPrint::kProfileDevice);
  EXPECT_EQ(DescribeProfileInForce(inForce, source), inForce + u" (the printer's own)");

  auto sink = MakeSink<CPrintToPrinterOne>(false);
  PrinterPage page(6, 4);
  ASSERT_TRUE(sink->Start(nullptr, 1));
  ASSERT_TRUE(sink->PrintOnePage(&page, 1, 0)) << CStringToUtf8(sink->GetErrorMessage());
  ASSERT_TRUE(sink->Stop(true));
  ASSERT_TRUE(cupstest::WaitIdle("velmora-photo-icc"));
  const auto pages = ReadRaster(cupstest::DeviceFile("velmora-photo-icc"));
  ASSERT_EQ(pages.size(), 1u);
  const uint8_t* centre = pages[0].At(pages[0].header.cupsWidth / 2, pages[0].header.cupsHeight / 2);
  // Without a clear shift the next three checks would also pass for a print that ignored the
  // profile. The linear curve takes 200 to about 147 and 40 to about 5, a sum of roughly 88, well
  // over 10.
  ASSERT_GT(std::abs(int(expected[0]) - 200) + std::abs(int(expected[1]) - 40), 10);  // a visible change
  EXPECT_NEAR(centre[0], expected[0], 3);
  EXPECT_NEAR(centre[1], expected[1], 3);
  EXPECT_NEAR(centre[2], expected[2], 3);
}

// The same page is printed with cut marks on and off. Two cuts give three pieces and so three jobs
// with numbered titles; with the marks off the cuts are ignored and the whole page is one job
// under the plain title.
TEST_F(PrintToPrinterTest, SeparatePagesAndPiecesBecomeDocumentsOfTheirOwn) {
  const struct {
    bool cutMarksOn;
    std::vector<std::string> titles;
  } cases[] = {{true, {"Portrait ^1", "Portrait ^2", "Portrait ^3"}}, {false, {"Portrait"}}};
  for (const auto& c : cases) {
    CPrint::Settings().m_cutMarksOn = c.cutMarksOn;
    const size_t before = JobCount();
    auto sink = MakeSink<CPrintToPrinterIndividual>(false);
    PrinterPage page(6, 4, {2, 4});
    ASSERT_TRUE(sink->Start(nullptr, 1));
    ASSERT_TRUE(sink->PrintOnePage(&page, 1, 0));
    ASSERT_TRUE(sink->Stop(true));
    ASSERT_TRUE(cupstest::WaitIdle("velmora-photo"));
    const auto jobs = cupstest::Jobs("velmora-photo");
    ASSERT_EQ(jobs.size(), before + c.titles.size());
    // Older jobs come first in the list, so this print's jobs start at index before.
    for (size_t i = 0; i < c.titles.size(); ++i) EXPECT_EQ(jobs[before + i].title, c.titles[i]);
  }
}

TEST_F(PrintToPrinterTest, PrintToFileAsksForTheFileAndWritesRasterThere) {
  FileAnswer hook;
  const std::string path = cupstest::WorkFolder() + "/chosen.prn";
  // The path is widened byte by byte, so the work folder's name has to be ASCII.
  hook.answer = std::u16string(path.begin(), path.end());
  const size_t before = JobCount();
  auto sink = MakeSink<CPrintToPrinterOne>(true);
  PrinterPage page(6, 4);
  ASSERT_TRUE(sink->Start(nullptr, 1));
  ASSERT_TRUE(sink->PrintOnePage(&page, 1, 0));
  ASSERT_TRUE(sink->Stop(true));
  EXPECT_TRUE(hook.saving);
  EXPECT_EQ(hook.caption, u"Print to file");
  // Names and patterns alternate, separated by bars, and a double bar ends the list.
  EXPECT_EQ(hook.filter, u"Print Files  (*.prn)|*.prn|All Files (*.*)|*.*||");
  EXPECT_EQ(hook.defaultExtension, u"prn");
  EXPECT_EQ(hook.flags, DWORD(OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST |
                              OFN_CREATEPROMPT | OFN_ENABLESIZING));
  EXPECT_EQ(ReadRaster(path).size(), 1u);
  // Printing to a file must leave the queue untouched.
  EXPECT_EQ(JobCount(), before);

  hook.answer.clear();
  auto cancelled = MakeSink<CPrintToPrinterOne>(true);
  // Cancelling the file dialog makes Start return false without counting as a failure, so
  // ReportError has nothing to show. A caller has to ask HasFailed to tell the two apart.
  EXPECT_FALSE(cancelled->Start(nullptr, 1));
  EXPECT_FALSE(cancelled->HasFailed());
  cancelled->ReportError();
  EXPECT_TRUE(hook.boxes.empty());
}

// Follows the running number through four pages: the cut page takes it from 1 to 2, the failing
// page leaves it at 2, the whole page takes it to 3, and a page after the abort leaves it there. A
// number is thus used up only by a page that was printed.
TEST_F(PrintToPrinterTest, SequentialFileNumberAdvancesPerPrintedPage) {
  CPrint& print = CPrint::Settings();
  auto sink = MakeSink<CPrintToPrinterIndividual>(true);
  PrinterPage cut(6, 4, {3}), whole(4, 6), failing(4, 6);
  failing.image.failure = E_FAIL;
  ASSERT_TRUE(sink->Start(nullptr, 4));
  EXPECT_TRUE(sink->PrintOnePage(&cut, 1, 0));
  EXPECT_EQ(print.m_filenameNextNo, 2);
  // Both pieces of the cut page carry the same number and differ in the ^1 and ^2 behind it, so
  // the number moves on once per page and not once per file.
  EXPECT_TRUE(fs::exists(cupstest::WorkFolder() + "/1^1(1).prn"));
  EXPECT_TRUE(fs::exists(cupstest::WorkFolder() + "/1^2(1).prn"));
  EXPECT_FALSE(sink->PrintOnePage(&failing, 1, 1));
  EXPECT_EQ(print.m_filenameNextNo, 2);
  EXPECT_TRUE(sink->PrintOnePage(&whole, 1, 2));
  EXPECT_EQ(print.m_filenameNextNo, 3);
  SetPrintAborted(true);
  // The result is not looked at; what matters is that an aborted page does not advance the number.
  sink->PrintOnePage(&whole, 1, 3);
  EXPECT_EQ(print.m_filenameNextNo, 3);
  sink->Stop(false);
}

// Both pages must end up as 300x200 images, the 4x6 one by way of a turn, and each image has a
// text file of escape records beside it, one record a line in hexadecimal.
TEST_F(PrintToPrinterTest, MarkedPrinterWritesTurnedImagesWithEscapeRecords) {
  CPrint& print = CPrint::Settings();
  print.m_printer.m_name = u"velmora-z";
  print.m_filenameExt = u"png";
  print.m_backprintText = u"Back";
  EXPECT_TRUE(IsMarkedPrinter(u"velmora-z"));
  EXPECT_TRUE(
      (CPrintTo::ChooseSink(print) == CPrintTo::SinkChoice{CPrintTo::SinkKind::PrinterIndividual, true}));
  auto sink = MakeSink<CPrintToPrinterIndividual>(true);
  PrinterPage landscape(6, 4), portrait(4, 6);
  ASSERT_TRUE(sink->Start(nullptr, 2));
  ASSERT_TRUE(sink->PrintOnePage(&landscape, 1, 0));
  EXPECT_EQ(sink->GetPageContext()->GetOutputTurn(), 0.0f);
  ASSERT_TRUE(sink->PrintOnePage(&portrait, 1, 1)) << std::string(
      sink->GetErrorMessage().GetStdString().begin(), sink->GetErrorMessage().GetStdString().end());
  EXPECT_EQ(sink->GetPageContext()->GetOutputTurn(), 0.75f);
  ASSERT_TRUE(sink->Stop(true));
  const std::string first = cupstest::WorkFolder() + "/1(1).png",
                    second = cupstest::WorkFolder() + "/2(1).png";
  EXPECT_EQ(QImage(QString::fromStdString(first)).size(), QSize(300, 200));
  // Printed across the 6x4 paper, then turned back a quarter clockwise.
  EXPECT_EQ(QImage(QString::fromStdString(second)).size(), QSize(300, 200));
  const auto records = ReadLines(first + ".escape");
  ASSERT_EQ(records.size(), 2u);
  // Two hex digits stand for one byte, so a cut record without positions is 36 bytes or 72
  // characters.
  EXPECT_EQ(records[0].size(), 2u * 36);  // cuts cleared: both counts 0
  // Characters 48 to 63 are bytes 24 to 31, which hold the two cut counts of four bytes each.
  EXPECT_EQ(records[0].substr(48, 16), std::string(16, '0'));
  EXPECT_EQ(records[1].size(), 2u * (4 + 21));  // "Back" and its terminating zero
  // The text begins at byte 20, character 40. 42 61 63 6B is "Back" in ASCII, followed by its zero
  // byte: five bytes, which with the 20 before them make the 25 checked above.
  EXPECT_EQ(records[1].substr(40), "4261636B00");
}

// Sends the same cuts and back-print text to two queues. The first writes records for them; the
// silent one must write none, and the senders have to cope with that without an error.
TEST_F(PrintToPrinterTest, EscapeCutRecordsFollowTheCapability) {
  const std::string path = cupstest::WorkFolder() + "/cuts.prn";
  const std::u16string wide(path.begin(), path.end());
  for (const char16_t* queue : {u"velmora-z", u"velmora-z-silent"}) {
    // Both queues use the same path, so records left by the first would otherwise be taken for
    // output of the silent one.
    std::remove((path + ".escape").c_str());
    HDC dc = CreateDCW(nullptr, queue, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    DOCINFOW info{sizeof(DOCINFOW), u"Cuts", wide.c_str(), nullptr, 0};
    ASSERT_GT(StartDocW(dc, &info), 0);
    CCutPiece across;
    across.kind = 1;
    across.marks = {3.0f};
    // The offset moves the cut from the piece's own position to its place on the paper, two inches
    // here, so a mark at 3 is sent as 5.
    SendCuts(dc, across, PrinterCutOffset(5, 1, 8, 10, 6, 4));
    CCutPiece down;
    // This piece has three marks in direction 2, yet the queue is expected to hold just two
    // records in the end, the direction-1 cut and the back-print text. Direction-2 cuts must
    // therefore leave no record here.
    down.kind = 2;
    down.marks = {1.0f, 2.0f, 3.0f};
    SendCuts(dc, down, 0);
    SendBackprint(dc, CString());
    // The document is given up on purpose: the records are already in the escape file by then and
    // outlast it.
    ASSERT_GT(AbortDoc(dc), 0);
    DeleteDC(dc);
    const auto records = ReadLines(path + ".escape");
    if (std::u16string(queue) == u"velmora-z-silent") {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 2u);
    // 36 + 4n bytes: one direction-1 position of (3 + 2) inches = 127000 units.
    EXPECT_EQ(records[0].size(), 2u * 40);
    // The two counts, low byte first: one cut in direction 1 and none in direction 2.
    EXPECT_EQ(records[0].substr(48, 16), "0100000000000000");
    // An inch is 25400 units, so 5 inches are 127000 or hex 0001F018, written low byte first as 18
    // F0 01 00.
    EXPECT_EQ(records[0].substr(64, 8), "18F00100");
    // An empty back-print text still goes as 21 bytes.
    EXPECT_EQ(records[1].size(), 2u * 21);
  }
}

TEST_F(PrintToPrinterTest, UnknownQueueShowsCannotOpenThenOnePrintError) {
  CPrint::Settings().m_printer.m_name = u"velmora-missing";
  FileAnswer hook;
  auto sink = MakeSink<CPrintToPrinterOne>(false);
  EXPECT_FALSE(sink->Start(nullptr, 1));
  sink->ReportError();
  sink->ReportError();
  // Start and two reports together make exactly two boxes, one of them the print error, so
  // reporting again must not repeat it.
  ASSERT_EQ(hook.boxes.size(), 2u);
  EXPECT_EQ(hook.boxes[0], u"Cannot open printer");
  EXPECT_EQ(hook.boxes[1].rfind(u"Print Error: ", 0), 0u);
}

// A print server that goes away mid-print: the message names the printer and the server, and
// counts the pages that reached the queue before, as the queue itself counts them.
TEST_F(PrintToPrinterTest, AServerGoneMidPrintIsNamedWithThePagesItTook) {
  // Copied into a string because cupsSetServer below changes the text that cupsServer points to,
  // and the old name is needed to switch back.
  const std::string server = cupsServer();
  // Nothing listens on this socket path, so a connection to it fails.
  const std::string gone = cupstest::WorkFolder() + "/gone.sock";
  for (const bool separate : {true, false}) {
    SCOPED_TRACE(separate ? "a document per page" : "one document");
    FileAnswer hook;
    std::unique_ptr<CPrintToPrinter> sink;
    if (separate)
      sink = MakeSink<CPrintToPrinterIndividual>(false);
    else
      sink = MakeSink<CPrintToPrinterOne>(false);
    const size_t before = JobCount();
    PrinterPage page(6, 4);
    ASSERT_TRUE(sink->Start(nullptr, 3));
    ASSERT_TRUE(sink->PrintOnePage(&page, 1, 0));
    ASSERT_TRUE(sink->PrintOnePage(&page, 1, 1));
    // From here on CUPS calls go to the dead path. Two pages have been handed to the sink by now.
    cupsSetServer(gone.c_str());
    const bool third = sink->PrintOnePage(&page, 1, 2);
    // The page's result is passed on to Stop, as a real print would do.
    const bool ended = sink->Stop(third);
    // The real server has to be back before JobCount asks it for the jobs, and before the next
    // round starts.
    cupsSetServer(server.c_str());
    // Whether the page or the end of the job notices the lost server depends on the sink, so it is
    // enough that one of the two fails.
    EXPECT_FALSE(third && ended);
    sink->ReportError();
    ASSERT_EQ(hook.boxes.size(), 1u);
    const std::u16string& message = hook.boxes[0];
    EXPECT_EQ(message.rfind(u"Print Error: The printer \"velmora-photo\" on the print server " +
                                print::FromUtf8Text(gone) + u" did not take the job: The network path was not found.",
                            0),
              0u)
        << CStringToUtf8(CString(message.c_str()));
    // The wording is built from what the queue really holds, with forms for none, one and several
    // pages, so the message has to agree with the queue.
    const size_t took = JobCount() - before;
    const std::u16string sent = took == 0   ? u"\nNo page had been sent to it"
                                : took == 1 ? u"\n1 page had been sent to it before"
                                            : u"\n" + print::FromUtf8Text(std::to_string(took)) +
                                                  u" pages had been sent to it before";
    EXPECT_NE(message.find(sent), std::u16string::npos)
        << took << ": " << CStringToUtf8(CString(message.c_str()));
    // A document per page has delivered something before the server went, while the single
    // document is not yet complete, so none of its pages count as sent.
    EXPECT_EQ(took > 0, separate);
  }
}

// The first page was accepted, but the document is not finished, so the abort must drop all of it
// and leave no partial job.
TEST_F(PrintToPrinterTest, AbortedJobLeavesNothingInTheQueue) {
  const size_t before = JobCount();
  auto sink = MakeSink<CPrintToPrinterOne>(false);
  PrinterPage page(6, 4);
  ASSERT_TRUE(sink->Start(nullptr, 2));
  ASSERT_TRUE(sink->PrintOnePage(&page, 1, 0));
  SetPrintAborted(true);
  EXPECT_FALSE(sink->PrintOnePage(&page, 1, 1));
  sink->Stop(false);
  EXPECT_EQ(JobCount(), before);
}

// ---- paper choice -------------------------------------------------------------------------
class FakePicker : public CPaperPickerPgContext {
 public:
  // Follows the Windows capability call: with a null output it just returns the count, and
  // otherwise it fills the caller's array, which must have room for that many entries. Questions
  // other than paper ids and sizes go to the base class.
  int Capabilities(WORD capability, void* output) override {
    if (capability == DC_PAPERS) {
      if (output)
        for (size_t i = 0; i < papers.size(); ++i) static_cast<WORD*>(output)[i] = WORD(papers[i].id);
      return int(papers.size());
    }
    if (capability == DC_PAPERSIZE) {
      // Sizes are in tenths of a millimetre, 254 to the inch, so 4x6 becomes 1016x1524.
      if (output)
        for (size_t i = 0; i < papers.size(); ++i)
          static_cast<POINT*>(output)[i] = POINT{LONG(papers[i].width * 254), LONG(papers[i].height * 254)};
      // A sizeMismatch other than 0 makes this count disagree with the number of ids; the array
      // itself is still filled with the real papers.
      return int(papers.size()) + sizeMismatch;
    }
    return CPaperPickerPgContext::Capabilities(capability, output);
  }
  bool CheckCutSupport(const DEVMODEW* mode, int direction) override {
    // Refuses direction 1 for the listed pairs of paper and orientation and allows everything
    // else, so a paper can be ruled out in one orientation and stay usable in the other.
    return !(direction == 1 && cannotCutAcross.count(std::make_pair(mode->dmPaperSize, mode->dmOrientation)));
  }
  // Width and height in inches, then the id. Windows leaves ids from 256 upwards to the printer
  // driver, so all three count as custom papers.
  std::vector<Paper> papers{{4, 6, 256}, {6, 4, 257}, {8, 10, 258}};
  int sizeMismatch = 0;
  std::set<std::pair<int16_t, int16_t>> cannotCutAcross;
};

TEST_F(PrintToPrinterTest, PaperPickerChoosesSmallestFittingPaper) {
  FakePicker picker;
  ASSERT_TRUE(picker.Open());
  // Orientation 1 is portrait and 2 landscape, that is, the paper turned. The 4x6 page is expected
  // on 6x4 paper turned, even though 4x6 paper is in the list. 12x18 and 18x12 fit nothing and
  // fall back to the largest paper, turned to suit the page's shape.
  const struct {
    double width, height;
    int direction;
    int16_t paper, orientation;
  } cases[] = {
      {6, 4, 0, 257, 1}, {4, 6, 0, 257, 2}, {12, 18, 0, 258, 1}, {18, 12, 0, 258, 2}, {7, 9, 0, 258, 1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(picker.PickPaper(c.width, c.height, c.direction));
    EXPECT_EQ(picker.GetDevMode()->dmPaperSize, c.paper) << c.width << "x" << c.height;
    EXPECT_EQ(picker.GetDevMode()->dmOrientation, c.orientation) << c.width << "x" << c.height;
  }
  // Cannot cut across 6x4 unturned: the next pair it can cut is 4x6 paper.
  picker.cannotCutAcross = {{257, 1}};
  // Direction 1 now matters: the first choice of (257, 1) is refused, and the answer moves to 4x6
  // paper turned, which is again 6x4 in effect.
  ASSERT_TRUE(picker.PickPaper(6, 4, 1));
  EXPECT_EQ(picker.GetDevMode()->dmPaperSize, 256);
  EXPECT_EQ(picker.GetDevMode()->dmOrientation, 2);
}

TEST_F(PrintToPrinterTest, CustomSizesOnlySkipsStandardPapers) {
  FakePicker picker;
  // Id 9 is A4, a standard Windows paper, while 300 lies in the driver's own range.
  picker.papers = {{8.27f, 11.69f, 9}, {8, 10, 300}};
  ASSERT_TRUE(picker.Open());
  ASSERT_TRUE(picker.PickPaper(8.2, 11, 0));
  EXPECT_EQ(picker.GetDevMode()->dmPaperSize, 9);
  CPrint::Settings().m_useCustomSizesOnly = true;
  ASSERT_TRUE(picker.PickPaper(8.2, 11, 0));
  // At 8 inches the custom paper is narrower than the 8.2 inch page, but it is the one paper left,
  // so it is chosen although the page does not fit.
  EXPECT_EQ(picker.GetDevMode()->dmPaperSize, 300);
  // Put back by hand because the flag is in the shared settings and SetUp does not assign it
  // itself.
  CPrint::Settings().m_useCustomSizesOnly = false;
}

TEST_F(PrintToPrinterTest, UnequalPaperListsFailWithInvalidData) {
  FakePicker picker;
  picker.sizeMismatch = 1;
  // Ids and sizes are matched by index, so three ids with four sizes cannot be paired and Open has
  // to refuse them.
  EXPECT_FALSE(picker.Open());
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_DATA));
}

TEST_F(PrintToPrinterTest, CustomSizeIsCappedAndDoesNotFit) {
  CCustomSizerPgContext sizer;
  DEVMODEW mode{};
  CCustomSizerPgContext::Extents none;
  // 140 inches are 35560 tenths of a millimetre, too many for the signed 16-bit length field. The
  // length is capped at 32766 and the call returns false; the width of 4 * 254 = 1016 is kept as
  // it is.
  EXPECT_FALSE(sizer.SetCustomSize(mode, 4, 140, none));
  EXPECT_EQ(mode.dmPaperLength, 32766);
  EXPECT_EQ(mode.dmPaperWidth, 1016);
  EXPECT_TRUE(sizer.SetCustomSize(mode, 4, 6, none));
}

TEST_F(PrintToPrinterTest, PrinterSelectionRoundTripsThroughTheProfile) {
  PrinterSelection selection;
  selection.m_name = u"velmora-photo";
  ASSERT_TRUE(selection.FetchDefaults(nullptr));
  const auto* mode = reinterpret_cast<const DEVMODEW*>(selection.m_devMode.data());
  // The record is the public part followed by the driver's private bytes, and the vector must hold
  // both exactly.
  EXPECT_EQ(selection.m_devMode.size(), size_t(mode->dmSize) + mode->dmDriverExtra);
  selection.m_colorProfile = u"lab.icc";
  selection.m_devMode.push_back(0xEE);  // beyond the record: not stored
  selection.Save(u"Print\\Printer");
  PrinterSelection loaded;
  loaded.Load(u"Print\\Printer");
  EXPECT_EQ(loaded.m_name, selection.m_name);
  // Save goes by the length the record states, so the added byte is gone after loading.
  EXPECT_EQ(loaded.m_devMode.size(), selection.m_devMode.size() - 1);
  EXPECT_EQ(loaded.m_colorProfile, CString(u"lab.icc"));
  loaded.m_colorProfile.Empty();
  loaded.Save(u"Print\\Printer");
  // Saving an empty profile must remove the stored entry and not leave lab.icc behind: the lookup
  // has to come back with its default.
  EXPECT_EQ(GetProfileStringW(u"Print\\Printer", u"ICMProfile", u"absent"), std::u16string(u"absent"));

  // A cancelled dialog keeps the selection; an accepted one takes the edited record.
  static int s_answer = IDCANCEL;
  // The prompt replaces the printer's own dialog. It has no captures, so the answer it gives is a
  // static variable that the test can change between calls.
  print::SetDocumentPrompt([](HWND, const print::QueueInfo&, DEVMODEW& edited,
                              std::vector<std::pair<std::string, std::string>>&) -> LONG {
    // The edit is made even when the answer is Cancel, so the comparison below shows that
    // ShowProperties discards it.
    edited.dmCopies = 7;
    return s_answer;
  });
  const std::vector<uint8_t> kept = loaded.m_devMode;
  EXPECT_FALSE(loaded.ShowProperties(nullptr));
  EXPECT_EQ(loaded.m_devMode, kept);
  s_answer = IDOK;
  EXPECT_TRUE(loaded.ShowProperties(nullptr));
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(loaded.m_devMode.data())->dmCopies, 7);
  // The prompt is installed globally and would otherwise stay in force for later tests.
  print::SetDocumentPrompt(nullptr);
  EXPECT_TRUE(loaded.GetColorProfile().IsEmpty());
}

}  // namespace

namespace {

TEST_F(PrintToPrinterTest, RefusedPageIsTheJobsRecordedFailure) {
  // The marked printer writes each page as an image when the page ends; a folder that is not
  // there makes the page's end fail.
  CPrint& print = CPrint::Settings();
  print.m_printer.m_name = u"velmora-z";
  print.m_filenameExt = u"png";
  // This folder must never be created: its absence is what makes writing the image fail.
  print.m_folderPrinter = CString(fs::path(cupstest::WorkFolder() + "/missing").u16string());
  FileAnswer hook;
  auto sink = MakeSink<CPrintToPrinterIndividual>(true);
  PrinterPage page(6, 4);
  ASSERT_TRUE(sink->Start(nullptr, 1));
  // The failure comes back from the page itself and HasFailed is already set before Stop, so a
  // caller can end the job at once and report afterwards.
  EXPECT_FALSE(sink->PrintOnePage(&page, 1, 0));
  EXPECT_TRUE(sink->HasFailed());
  sink->Stop(false);
  sink->ReportError();
  ASSERT_EQ(hook.boxes.size(), 1u);
  EXPECT_EQ(hook.boxes[0].rfind(u"Print Error: ", 0), 0u);
}

// The one document's first page is drawn beside the next ones only where the printer cannot
// refuse it when it ends; a page written there as a picture is put on the printer first.
TEST_F(PrintToPrinterTest, OneDocumentStopsAtAFirstPageThePrinterRefuses) {
  // The file's extension decides the case: the .png page is written when it ends and fails in the
  // missing folder, while the .prn page is spooled and goes through.
  struct Case {
    const char* file;
    bool refused;
  };
  for (const Case& test : {Case{"missing/page.png", true}, Case{"spooled.prn", false}}) {
    FileAnswer hook;
    const std::string path = cupstest::WorkFolder() + "/" + test.file;
    hook.answer = std::u16string(path.begin(), path.end());
    auto sink = MakeSink<CPrintToPrinterOne>(true);
    PrinterPage page(6, 4);
    // Two pages are announced but one is printed, so the sink still expects another page when the
    // first is handed over. The refusal must nevertheless come back from that first call and not
    // later from Stop.
    ASSERT_TRUE(sink->Start(nullptr, 2));
    EXPECT_EQ(sink->PrintOnePage(&page, 1, 0), !test.refused) << test.file;
    EXPECT_EQ(sink->HasFailed(), test.refused) << test.file;
    sink->Stop(!test.refused);
  }
}

}  // namespace

namespace {

TEST_F(PrintToPrinterTest, PropertiesDialogEditsPaperOrientationAndCopies) {
  print::QueueInfo queue;
  ASSERT_TRUE(print::LoadQueue(u"velmora-photo", queue));
  std::vector<uint8_t> block = print::DefaultDevMode(queue);
  // Points into block, which must not be resized while the dialog holds a reference to this
  // record.
  auto* mode = reinterpret_cast<DEVMODEW*>(block.data());
  CPrinterPropertiesDlg dialog(queue, *mode);
  ASSERT_TRUE(dialog.Create(IDD_PRINTER_PROPERTIES, nullptr));
  auto* papers = static_cast<CComboBox*>(dialog.GetDlgItem(IDC_PRINTER_PAPER));
  ASSERT_EQ(papers->GetCount(), 3);
  EXPECT_EQ(papers->GetCurSel(), 0);
  EXPECT_TRUE(dialog.IsDlgButtonChecked(IDC_PRINTER_PORTRAIT));
  papers->SetCurSel(2);
  // Checking one option button from code does not clear its partner, so portrait is switched off
  // explicitly.
  dialog.CheckDlgButton(IDC_PRINTER_PORTRAIT, 0);
  dialog.CheckDlgButton(IDC_PRINTER_LANDSCAPE, 1);
  dialog.SetDlgItemInt(IDC_PRINTER_COPIES, 3, FALSE);
  // Called directly in place of a button press; this is what copies the controls into the record,
  // so the values are checked after it.
  dialog.OnOK();
  EXPECT_EQ(mode->dmPaperSize, 258);
  EXPECT_EQ(mode->dmOrientation, DMORIENT_LANDSCAPE);
  // The dialog edited the caller's record in place; there is no result to fetch from it.
  EXPECT_EQ(mode->dmCopies, 3);
  dialog.DestroyWindow();
}

}  // namespace

namespace {

// The printing dialog's side: the pages as the printer sink drew them.
class DrawnPages : public CPrintProgress {
 public:
  void SetProgress(int) override {}
  void SetPageText(const CString&) override {}
  void SetFileText(const CString&) override {}
  // The parameter hides the member of the same name, hence this->on.
  void SetDrawnPreviews(bool on) override { this->on = on; }
  void ShowDrawnPage(CPage&, const QImage& drawn, const QRect& area, bool) override {
    EXPECT_TRUE(on);
    // A page without a picture is stored as an empty size, so it fails the comparison of sizes
    // instead of passing unnoticed.
    sizes.push_back(drawn.isNull() ? QSize() : area.size());
  }
  bool on = false;
  std::vector<QSize> sizes;
};

// Adds real pictures, and so real drawing work, to the printer tests. Cut marks and back-print
// text are off, so what is compared is the pages alone.
class PrinterPipelineTest : public PrintToPrinterTest {
 protected:
  void SetUp() override {
    PrintToPrinterTest::SetUp();
    CPrint::Settings().m_cutMarksOn = false;
    CPrint::Settings().m_backprintText = CString();
    folder = fs::path(cupstest::WorkFolder()) / "pipeline-pictures";
    fs::create_directories(folder);
    for (int i = 0; i < 3; ++i) {
      QImage picture(600, 400, QImage::Format_RGB32);
      // The pattern shifts with i, and masking with 255 wraps it into a byte. Pixel (200, 100) of
      // picture 1 has red (200 + 70) & 255 = 14, green 200 + 50 = 250 and blue 200 ^ 100 = 172.
      for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
          picture.setPixel(x, y, qRgb((x + 70 * i) & 255, (y * 2 + 50 * i) & 255, (x ^ y) & 255));
      pictures.push_back((folder / ("picture" + std::to_string(i) + ".jpg")).string());
      ASSERT_TRUE(picture.save(QString::fromStdString(pictures.back()), "JPEG", 90));
    }
  }
  void TearDown() override {
    // The depth is static and would carry over into later tests, which would then run with the 0
    // or 3 set here.
    CRenderPipeline::SetDepth(-1);
    fs::remove_all(folder);
    PrintToPrinterTest::TearDown();
  }

  // Page n of width x height inches: two holders, their pictures and sizes set by n.
  std::shared_ptr<CPage> Page(int n, double width, double height) {
    using namespace yvoImage;
    // The page is a composite with two picture holders side by side, and the sink draws it through
    // the imaging engine like any design.
    CComPtr<IImage> composite = rendertest::MakeEngineObject<IImage>(CLSID_CompositeImage);
    const ImageSize size{Inch, width, height, 0};
    composite->SetSize(&size);
    CComPtr<IImageComposite> items;
    composite->QueryInterface(uuidof<IImageComposite>(), reinterpret_cast<void**>(&items));
    for (int i = 0; i < 2; ++i) {
      CComPtr<IRaster> raster = rendertest::MakeEngineObject<IRaster>(CLSID_Raster);
      // Neighbouring pages share a picture but pair it differently: page 0 takes pictures 0 and 1,
      // page 1 takes 1 and 2, and page 2 wraps round to 2 and 0.
      raster->LoadFile(
          _bstr_t(CString(win32::FromOsPath(pictures[size_t((n + i) % pictures.size())])).GetString()));
      CComPtr<IImage> holder = rendertest::MakeEngineObject<IImage>(CLSID_ImageHolder);
      CComPtr<IPictureHolder> source;
      holder->QueryInterface(uuidof<IPictureHolder>(), reinterpret_cast<void**>(&source));
      source->SetSource(raster);
      // Page 1 at 6x4 has its holders centred at 1.5 and 4.5 inches across and 2 inches down, each
      // 2.9 by 3.5 inches. The width shrinks by 0.1 inch with n, so pages of one size still
      // differ.
      const TYvoFrame<> frame{Inch, width / 4 + width / 2 * i, height / 2, width / 2 - 0.1 * n, height - 0.5,
                              0};
      VARIANT end;
      end.vt = VT_EMPTY;
      items->AddItem(end, nullptr, &frame, nullptr, holder);
    }
    return MakePage<rendertest::EnginePicturePage>(composite, width, height);
  }

  // One document: a page again while it may still be drawn, a page of two copies and a change
  // of paper between pages of one size.
  std::vector<RasterPage> PrintJob() {
    const size_t before = JobCount();
    auto sink = MakeSink<CPrintToPrinterOne>(false);
    DrawnPages drawn;
    // Seven pages are announced; one of them has two copies, so eight raster pages reach the
    // printer.
    EXPECT_TRUE(sink->Start(&drawn, 7));
    const std::shared_ptr<CPage> first = Page(0, 6, 4);
    const std::shared_ptr<CPage> pages[] = {first,          Page(1, 6, 4), first,        Page(2, 6, 4),
                                            Page(3, 8, 10), Page(4, 6, 4), Page(5, 6, 4)};
    const int copies[] = {1, 1, 1, 2, 1, 1, 1};
    for (size_t i = 0; i < std::size(pages); ++i)
      EXPECT_TRUE(sink->PrintOnePage(pages[i].get(), copies[i], int(i)))
          << CStringToUtf8(sink->GetErrorMessage());
    EXPECT_TRUE(sink->Stop(true)) << CStringToUtf8(sink->GetErrorMessage());
    // The printing dialog was shown every page as drawn.
    EXPECT_FALSE(drawn.on);
    const QSize small(300, 200), large(400, 500);
    // The preview is told of each page once, so the page of two copies appears once, and in print
    // order even when pages are drawn ahead.
    EXPECT_EQ(drawn.sizes, (std::vector<QSize>{small, small, small, small, large, small, small}));
    EXPECT_TRUE(cupstest::WaitIdle("velmora-photo"));
    EXPECT_EQ(JobCount(), before + 1);
    EXPECT_LE(cupstest::JobInteger(cupstest::Jobs("velmora-photo").back().id, "copies"), 1);
    std::ifstream in(cupstest::DeviceFile("velmora-photo"), std::ios::binary);
    // Overwritten by the next call, so a caller that compares two jobs has to copy it in between.
    printed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return ReadRaster(cupstest::DeviceFile("velmora-photo"));
  }

  // The same pages, one printer document each, into files numbered in turn: the files' names
  // and raster pages, in name order.
  std::vector<std::pair<std::string, std::vector<RasterPage>>> PrintFiles(const std::string& name) {
    CPrint& print = CPrint::Settings();
    const fs::path into = fs::path(cupstest::WorkFolder()) / name;
    // A folder for each run keeps the files of the two depths apart, and both runs start numbering
    // at 1 so their names can be compared.
    fs::create_directories(into);
    print.m_folderPrinter = CString(into.u16string());
    print.m_filenameNextNo = 1;
    auto sink = MakeSink<CPrintToPrinterIndividual>(true);
    EXPECT_TRUE(sink->Start(nullptr, 5));
    const std::shared_ptr<CPage> first = Page(0, 6, 4);
    const std::shared_ptr<CPage> pages[] = {first, Page(1, 6, 4), first, Page(2, 8, 10), Page(3, 6, 4)};
    const int copies[] = {1, 2, 1, 1, 1};
    for (size_t i = 0; i < std::size(pages); ++i)
      EXPECT_TRUE(sink->PrintOnePage(pages[i].get(), copies[i], int(i)))
          << CStringToUtf8(sink->GetErrorMessage());
    EXPECT_TRUE(sink->Stop(true)) << CStringToUtf8(sink->GetErrorMessage());
    // Five pages use the numbers 1 to 5. The second copy of page two goes into the same file and
    // takes no number.
    EXPECT_EQ(print.m_filenameNextNo, 6);
    std::vector<std::pair<std::string, std::vector<RasterPage>>> files;
    for (const auto& entry : fs::directory_iterator(into))
      files.emplace_back(entry.path().filename().string(), ReadRaster(entry.path().string()));
    // Directory entries come in no set order. Sorting by text equals sorting by number here
    // because the numbers have one digit.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return files;
  }

  fs::path folder;
  std::vector<std::string> pictures;
  // What the last job put on the printer, byte for byte.
  std::vector<char> printed;
};

// Pages drawn beside the next ones reach the printer as one page after the other gives them:
// the same pages, copies and papers, pixel for pixel.
TEST_F(PrinterPipelineTest, PagesDrawnAheadPrintAsOneAtATime) {
  // Colour management is on, so the comparison covers the colour conversion as well as the
  // drawing.
  outputtest::ColourManagementOn on;
  // Depth 0 prints one page at a time and gives the reference that the run at depth 3 must match.
  CRenderPipeline::SetDepth(0);
  const std::vector<RasterPage> one = PrintJob();
  const std::vector<char> oneBytes = printed;
  CRenderPipeline::SetDepth(3);
  const std::vector<RasterPage> ahead = PrintJob();
  // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of the whole file.
  EXPECT_TRUE(printed == oneBytes);
  ASSERT_EQ(one.size(), 8u);
  ASSERT_EQ(ahead.size(), one.size());
  for (size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(std::memcmp(&one[i].header, &ahead[i].header, sizeof one[i].header), 0) << i;
    EXPECT_TRUE(one[i].pixels == ahead[i].pixels) << i;
  }
  // With the fourth page printed twice, raster pages 3 and 4 are its copies and page 5 is the 8x10
  // one. Pages 0 and 2 are the same design, and page 1 has other pictures.
  EXPECT_EQ(one[4].header.cupsWidth, 300u);
  EXPECT_EQ(one[5].header.cupsWidth, 400u);
  EXPECT_TRUE(one[3].pixels == one[4].pixels);
  EXPECT_TRUE(one[0].pixels == one[2].pixels);
  EXPECT_FALSE(one[0].pixels == one[1].pixels);
  // The pictures were drawn.
  const uint8_t* holder = one[1].At(75, 100);
  // Pixel (75, 100) at 50 dots an inch is 1.5 inches across and 2 down, the middle of the first
  // holder. White there would mean that both runs agreed on empty pages.
  EXPECT_FALSE(holder[0] == 255 && holder[1] == 255 && holder[2] == 255);
}

// A printer document per page: the same files under the same names, pixel for pixel.
TEST_F(PrinterPipelineTest, PageDocumentsDrawnAheadAreThoseOfOneAtATime) {
  CRenderPipeline::SetDepth(0);
  const auto one = PrintFiles("one");
  CRenderPipeline::SetDepth(3);
  const auto ahead = PrintFiles("ahead");
  ASSERT_EQ(one.size(), 5u);
  ASSERT_EQ(ahead.size(), one.size());
  for (size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(one[i].first, ahead[i].first);
    ASSERT_EQ(one[i].second.size(), ahead[i].second.size()) << one[i].first;
    for (size_t page = 0; page < one[i].second.size(); ++page) {
      const RasterPage& a = one[i].second[page];
      const RasterPage& b = ahead[i].second[page];
      EXPECT_EQ(std::memcmp(&a.header, &b.header, sizeof a.header), 0) << one[i].first;
      EXPECT_TRUE(a.pixels == b.pixels) << one[i].first;
    }
  }
  // The second file holds the page of two copies, so both copies share one file.
  EXPECT_EQ(one[1].second.size(), 2u);
}

// An aborted print leaves no job, whatever pages were still being drawn.
TEST_F(PrinterPipelineTest, AbortLeavesNoJob) {
  CRenderPipeline::SetDepth(3);
  const size_t before = JobCount();
  auto sink = MakeSink<CPrintToPrinterOne>(false);
  ASSERT_TRUE(sink->Start(nullptr, 4));
  for (int i = 0; i < 4; ++i) {
    // The test lets go of its page at the end of each round, possibly before the page has been
    // drawn, so the sink cannot count on the caller to keep it alive after PrintOnePage.
    const std::shared_ptr<CPage> page = Page(i, 6, 4);
    ASSERT_TRUE(sink->PrintOnePage(page.get(), 1, i));
  }
  SetPrintAborted(true);
  sink->Stop(false);
  // Cleared before the second half, whose new sink would otherwise start out aborted.
  SetPrintAborted(false);
  // Waiting first gives a job sent by mistake the time to show up in the count.
  EXPECT_TRUE(cupstest::WaitIdle("velmora-photo"));
  EXPECT_EQ(JobCount(), before);

  // A document per page: the pages taken before the abort are printed whole, as they would have
  // been one at a time, and the next number in turn follows them.
  CPrint& print = CPrint::Settings();
  const fs::path into = fs::path(cupstest::WorkFolder()) / "aborted";
  fs::create_directories(into);
  print.m_folderPrinter = CString(into.u16string());
  print.m_filenameNextNo = 1;
  auto individual = MakeSink<CPrintToPrinterIndividual>(true);
  ASSERT_TRUE(individual->Start(nullptr, 4));
  for (int i = 0; i < 4; ++i) {
    const std::shared_ptr<CPage> page = Page(i, 6, 4);
    ASSERT_TRUE(individual->PrintOnePage(page.get(), 1, i));
  }
  // All four pages have been accepted by now, so they must be finished even though the print ends
  // as aborted.
  SetPrintAborted(true);
  individual->Stop(false);
  SetPrintAborted(false);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(into)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected;
  // The expected names come from the next number itself: with 5 they run from 1(1).prn to
  // 4(1).prn. Files and number must agree, so that a later print neither overwrites a file nor
  // leaves a gap.
  for (int i = 1; i < print.m_filenameNextNo; ++i) expected.push_back(std::to_string(i) + "(1).prn");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(print.m_filenameNextNo, 5);
}

}  // namespace
