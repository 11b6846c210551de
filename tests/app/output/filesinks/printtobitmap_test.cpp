/*
 * Prints small pages of known size and colour through the bitmap sink and then examines the
 * result: file names, pixel sizes, colours and how often a page was really rendered. The settings
 * are one shared object that SetUp fills and the tests then alter. The running file number is kept
 * there as well, so it carries on from one sink to the next within a test. The page cache is
 * emptied around each test, because a page reused from an earlier one would falsify the render
 * counts.
 */
#include "output/printtobitmap.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "afx/dcicm.h"
#include "output/pagecache.h"
#include "output/printsettings.h"
#include "outputtestenv.h"
#include "render/rendertest.h"

namespace {

namespace fs = std::filesystem;

// A page of a fixed size with one picture, optional cut positions and the group-page answer.
// One colour and no items of its own: every page showing it digests alike.
class BitmapFlatPicture : public rendertest::ColorImage {
 public:
  using ColorImage::ColorImage;
  STDMETHODIMP Parse(IUnknown*, LONG, const void*, const void*, const void*, LONG) override { return S_OK; }
};

class SinkPage : public rendertest::RecordingPage {
 public:
  SinkPage(CPageDesignInfo info, yvoImage::IImage* image) : RecordingPage(info) { picture = image; }
  CDesignOptions GetDesignOptions() override {
    // The cuts are read at each call, so a test can set them after building the page.
    CDesignOptions options;
    *options.cuts = cuts;
    return options;
  }
  bool NeedsVersionChoice() override { return group; }

  std::vector<double> cuts;
  bool group = false;
};

// Returns what the command prints. A command that cannot be started and one that prints nothing
// both give an empty string, and the exit status is dropped. The text goes to a shell, so quoting
// is up to the caller.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    // Lines longer than the buffer arrive in several pieces and are joined again by the appending.
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out;
}

class PrintToBitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outputtest::ResetPrintProfile();
    rendertest::Gui();
    CPageCache::Destroy();
    folder = fs::temp_directory_path() / ("filesinks-bitmap-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder is removed but not made again: creating it is part of what the sink has to do.
    // Tests that need a file in it beforehand create it themselves.
    fs::remove_all(folder);
    CPrint& print = CPrint::Settings();
    print.m_outputType = CPrint::kToBitmap;
    print.m_folderBitmap = CString(folder.u16string());
    // The pixel sizes in the tests follow from this unless they set another value: 6 x 4 inches
    // give 1800 x 1200.
    print.m_bitmapDpi = 300;
    // Format and file extension are separate settings, so a test that changes one has to change
    // the other to match.
    print.m_bitmapFormat = 10;
    print.m_bitmapQuality = 2;
    print.m_bitmapRotate = 0;
    print.m_mirror = false;
    print.m_cutMarksOn = true;
    print.m_toFileRerender = false;
    print.m_toFileCopies = false;
    print.m_filenameUse = 2;
    print.m_filenameNextNo = 1;
    print.m_filenamePre = CString();
    print.m_filenamePost = CString();
    print.m_filenameExt = CString(u"jpg");
    print.m_printCutter = false;
    print.m_lutKey = CString();
    print.m_sharpen = SharpenValues{};
  }
  void TearDown() override {
    CPageCache::Destroy();
    fs::remove_all(folder);
  }

  // Hidden files are listed too, so comparing with an exact list also shows that no temporary was
  // left behind. A missing folder gives an empty list.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    if (fs::exists(folder))
      for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A file that is missing or cannot be decoded gives a null image, which then fails the size
  // checks.
  QImage Read(const std::string& name) const {
    return QImage(QString::fromStdString((folder / name).string()));
  }

  fs::path folder;
  BitmapFlatPicture picture{qRgb(30, 160, 220)};
};

TEST_F(PrintToBitmapTest, InchAndMillimetrePagesGiveTheSamePixels) {
  SinkPage inches({yvoImage::Inch, 6, 4, 0}, &picture);
  // 152.4 / 25.4 = 6 and 101.6 / 25.4 = 4, so this is the same page in the other unit.
  SinkPage millimetres({yvoImage::Millimetre, 152.4, 101.6, 0}, &picture);
  // Without this the second page could be copied from the first file, and its millimetres would
  // never be turned into pixels.
  CPrint::Settings().m_toFileRerender = true;
  CPrintToBitmap sink(nullptr);
  ASSERT_TRUE(sink.Start(nullptr, 2));
  // With 0 copies the name is the bare number, "1.jpg"; a count such as 3 is written into the name
  // as "1(3)".
  ASSERT_TRUE(sink.PrintOnePage(&inches, 0, -1));
  ASSERT_TRUE(sink.PrintOnePage(&millimetres, 0, -1));
  ASSERT_TRUE(sink.Stop(true));
  ASSERT_EQ(Files(), (std::vector<std::string>{"1.jpg", "2.jpg"}));
  for (const char* name : {"1.jpg", "2.jpg"}) {
    const QImage image = Read(name);
    EXPECT_EQ(image.width(), 1800) << name;
    EXPECT_EQ(image.height(), 1200) << name;
  }
  // The number moves on once for each page: 1 plus two pages is 3.
  EXPECT_EQ(CPrint::Settings().m_filenameNextNo, 3);
  EXPECT_EQ(sink.GetRenderCount(), 2);
}

TEST_F(PrintToBitmapTest, CopiesBecomeNumberedFilesUnlessRendered) {
  SinkPage page({yvoImage::Inch, 1, 1, 0}, &picture);
  CPrint::Settings().m_toFileCopies = true;
  {
    CPrintToBitmap sink(nullptr);
    ASSERT_TRUE(sink.Start(nullptr, 1));
    ASSERT_TRUE(sink.PrintOnePage(&page, 3, -1));
    // The same page again is copied from the first file, and numbered as well.
    ASSERT_TRUE(sink.PrintOnePage(&page, 3, -1));
    ASSERT_TRUE(sink.Stop(true));
    // Six files come from a single rendering; the others are copies.
    EXPECT_EQ(sink.GetRenderCount(), 1);
  }
  EXPECT_EQ(Files(), (std::vector<std::string>{"1(3)[1].jpg", "1(3)[2].jpg", "1(3)[3].jpg", "2(3)[1].jpg",
                                               "2(3)[2].jpg", "2(3)[3].jpg"}));
  EXPECT_EQ(fs::file_size(folder / "1(3)[1].jpg"), fs::file_size(folder / "1(3)[3].jpg"));
  EXPECT_EQ(fs::file_size(folder / "1(3)[1].jpg"), fs::file_size(folder / "2(3)[3].jpg"));

  fs::remove_all(folder);
  // When pages are rendered anew, three copies no longer become three files: one file is written
  // and the count shows only in its name. Its number is 3 because the first job used 1 and 2.
  CPrint::Settings().m_toFileRerender = true;
  CPrintToBitmap sink(nullptr);
  ASSERT_TRUE(sink.Start(nullptr, 1));
  ASSERT_TRUE(sink.PrintOnePage(&page, 3, -1));
  ASSERT_TRUE(sink.Stop(true));
  EXPECT_EQ(Files(), (std::vector<std::string>{"3(3).jpg"}));
}

TEST_F(PrintToBitmapTest, RepeatedPageIsCopiedFromTheFirstFile) {
  SinkPage page({yvoImage::Inch, 1, 1, 0}, &picture);
  CPrintToBitmap sink(nullptr);
  ASSERT_TRUE(sink.Start(nullptr, 3));
  ASSERT_TRUE(sink.PrintOnePage(&page, 0, -1)) << CStringToUtf8(sink.GetErrorMessage());
  ASSERT_TRUE(sink.PrintOnePage(&page, 0, -1)) << CStringToUtf8(sink.GetErrorMessage());
  EXPECT_EQ(sink.GetRenderCount(), 1);
  // Counted by the picture itself, so it confirms the sink's own render count independently.
  EXPECT_EQ(picture.drawn, 1);
  ASSERT_EQ(Files(), (std::vector<std::string>{"1.jpg", "2.jpg"}));
  EXPECT_EQ(fs::file_size(folder / "1.jpg"), fs::file_size(folder / "2.jpg"));

  // The first file stays the one remembered: once it is gone the page renders again, although
  // the second file is still there.
  fs::remove(folder / "1.jpg");
  ASSERT_TRUE(sink.PrintOnePage(&page, 0, -1)) << CStringToUtf8(sink.GetErrorMessage());
  // Had the second file been remembered in place of the first, this would still be 1.
  EXPECT_EQ(sink.GetRenderCount(), 2);
  ASSERT_TRUE(sink.Stop(true));
  EXPECT_TRUE(fs::exists(folder / "3.jpg"));
}

TEST_F(PrintToBitmapTest, CutMarksGiveOneFilePerPieceAndOneNumberPerPage) {
  SinkPage page({yvoImage::Inch, 6, 4, 0}, &picture);
  // The cut lies 2 inches across the 6 inch width, which gives pieces of 2 x 300 = 600 and 4 x 300
  // = 1200 pixels.
  page.cuts = {2.0};
  CPrint::Settings().m_toFileRerender = true;
  {
    CPrintToBitmap sink(nullptr);
    ASSERT_TRUE(sink.Start(nullptr, 1));
    ASSERT_TRUE(sink.PrintOnePage(&page, 0, -1)) << CStringToUtf8(sink.GetErrorMessage());
    ASSERT_TRUE(sink.Stop(true));
  }
  ASSERT_EQ(Files(), (std::vector<std::string>{"1^1.jpg", "1^2.jpg"}));
  EXPECT_EQ(Read("1^1.jpg").size(), QSize(600, 1200));
  EXPECT_EQ(Read("1^2.jpg").size(), QSize(1200, 1200));
  // Both pieces share number 1 and differ only after the "^", so the next page gets 2.
  EXPECT_EQ(CPrint::Settings().m_filenameNextNo, 2);

  fs::remove_all(folder);
  // The page keeps its cut position, but with cut marks off it is written whole at 1800 pixels.
  CPrint::Settings().m_cutMarksOn = false;
  CPrintToBitmap sink(nullptr);
  ASSERT_TRUE(sink.Start(nullptr, 1));
  ASSERT_TRUE(sink.PrintOnePage(&page, 0, -1)) << CStringToUtf8(sink.GetErrorMessage());
  ASSERT_TRUE(sink.Stop(true));
  EXPECT_EQ(Files(), (std::vector<std::string>{"2.jpg"}));
  EXPECT_EQ(Read("2.jpg").size(), QSize(1800, 1200));
}

// Red grows from left to right and blue from top to bottom across the whole rectangle it is
// given, so every place of the page has colours of its own.
class GradientPicture : public BitmapFlatPicture {
 public:
  STDMETHODIMP Render(HDC dc, void* a, void*, void*, LONG) override {
    const RECT& target = *static_cast<const RECT*>(a);
    // At least 1, because width and height are divisors below.
    const int width = std::max<int>(1, target.right - target.left);
    const int height = std::max<int>(1, target.bottom - target.top);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / width, 60, y * 255 / height));
    return afx::IcmDrawImage(dc, target, image) ? S_OK : E_FAIL;
  }
};

TEST_F(PrintToBitmapTest, PiecesOfACutPageJoinIntoThePageUnscaled) {
  GradientPicture gradient;
  SinkPage page({yvoImage::Inch, 6, 4, 0}, &gradient);
  page.cuts = {2.0};
  CPrint& print = CPrint::Settings();
  print.m_toFileRerender = true;
  // At 50 dots per inch the page is 300 x 200 pixels and the cut falls at column 100.
  print.m_bitmapDpi = 50;
  // A bitmap without JPEG's losses, so that single pixels can be compared.
  print.m_bitmapFormat = 6;
  print.m_filenameExt = CString(u"bmp");
  // The cut page goes first and takes number 1; the whole page becomes number 2.
  for (const bool cut : {true, false}) {
    print.m_cutMarksOn = cut;
    CPrintToBitmap sink(nullptr);
    ASSERT_TRUE(sink.Start(nullptr, 1));
    ASSERT_TRUE(sink.PrintOnePage(&page, 0, -1)) << CStringToUtf8(sink.GetErrorMessage());
    ASSERT_TRUE(sink.Stop(true));
  }
  ASSERT_EQ(Files(), (std::vector<std::string>{"1^1.bmp", "1^2.bmp", "2.bmp"}));
  const QImage left = Read("1^1.bmp"), right = Read("1^2.bmp"), whole = Read("2.bmp");
  ASSERT_EQ(whole.size(), QSize(300, 200));
  ASSERT_EQ(left.size(), QSize(100, 200));
  ASSERT_EQ(right.size(), QSize(200, 200));
  const auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
  };
  int mismatches = 0;
  // Samples 29 rows of 100 columns, enough to notice a piece that is shifted or scaled.
  for (int y = 0; y < 200; y += 7)
    for (int x = 0; x < 300; x += 3) {
      // Columns from 100 on lie in the right piece, whose own count starts again at 0.
      const QRgb piece = x < 100 ? left.pixel(x, y) : right.pixel(x - 100, y);
      // Each mismatch is counted, but only the first five are printed, so a wholly wrong piece
      // does not flood the log.
      if (!near(piece, whole.pixel(x, y)) && ++mismatches <= 5)
        ADD_FAILURE() << "at " << x << "," << y << ": piece " << std::hex << piece << " page "
                      << whole.pixel(x, y);
    }
  EXPECT_EQ(mismatches, 0);
  // The left piece ends where the page's first third ends, not at the page's right edge.
  EXPECT_NEAR(qRed(left.pixel(99, 100)), 84, 3);
  // On the whole page column 99 has red 99 x 255 / 300 = 84 and column 100 has 85, so red runs on
  // across the cut. If each piece held the full page squeezed to its width, the left one would end
  // near 252 and the right one would start at 0.
  EXPECT_NEAR(qRed(right.pixel(0, 100)), 85, 3);
}

TEST_F(PrintToBitmapTest, FirstPrintWithColourManagementAndNoProfileChosenPrints) {
  outputtest::ColourManagementOn on;
  // Colour management is on but no profile is named; the print must succeed and keep the picture's
  // colours.
  CPrint::Settings().m_profileBitmap.Empty();
  CPrint::Settings().m_bitmapFormat = 6;
  CPrint::Settings().m_filenameExt = CString(u"bmp");
  SinkPage page({yvoImage::Inch, 2, 1, 0}, &picture);
  CPrintToBitmap sink(nullptr);
  ASSERT_TRUE(sink.Start(nullptr, 1));
  ASSERT_TRUE(sink.PrintOnePage(&page, 0, -1)) << CStringToUtf8(sink.GetErrorMessage());
  ASSERT_TRUE(sink.Stop(true));
  const QImage image = Read("1.bmp");
  ASSERT_FALSE(image.isNull());
  const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
  // The channels are those of the fixture's picture, 30, 160 and 220, with a little room for
  // rounding.
  EXPECT_NEAR(qRed(centre), 30, 3);
  EXPECT_NEAR(qGreen(centre), 160, 3);
  EXPECT_NEAR(qBlue(centre), 220, 3);
}

TEST_F(PrintToBitmapTest, FolderThatCannotBeMadeFailsTheJobOnce) {
  fs::create_directories(folder);
  // A plain file stands where a parent folder is needed, so the directory cannot be created
  // whatever rights the test runs with.
  std::ofstream(folder / "plain").put('x');
  const CString blocked = CString((folder / "plain" / "sub").u16string());
  CPrint::Settings().m_folderBitmap = blocked;
  outputtest::BoxRecorder boxes;
  CPrintToBitmap sink(nullptr);
  EXPECT_FALSE(sink.Start(nullptr, 1));
  sink.ReportError();
  // The repeated call must stay silent: one failure gives one box.
  sink.ReportError();
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], u"Unable to create directory " + blocked.GetStdString());
}

TEST_F(PrintToBitmapTest, GroupPagesAreReusedAcrossJobsWithTheSameSettingsOnly) {
  SinkPage page({yvoImage::Inch, 1, 1, 0}, &picture);
  page.group = true;
  // Each call makes a new sink, so a count of 0 means the page came from an earlier job. An
  // assertion failing inside leaves only this function, and the following jobs still run.
  auto job = [&](int expectedRenders) {
    CPrintToBitmap sink(nullptr);
    ASSERT_TRUE(sink.Start(nullptr, 1));
    ASSERT_TRUE(sink.PrintOnePage(&page, 0, -1)) << CStringToUtf8(sink.GetErrorMessage());
    ASSERT_TRUE(sink.Stop(true));
    EXPECT_EQ(sink.GetRenderCount(), expectedRenders);
  };
  job(1);
  job(0);
  // From here the changes add up, each job differing from the one before in a single setting,
  // which must be enough to force a new rendering.
  CPrint::Settings().m_bitmapDpi = 150;
  job(1);
  // The third job writes number 3, as the reused page took number 2. One inch at 150 dots per inch
  // is 150 pixels.
  EXPECT_EQ(Read("3.jpg").width(), 150);
  CPrint::Settings().m_bitmapRotate = 1;
  job(1);
  CPrint::Settings().m_mirror = true;
  job(1);
  CPrint::Settings().m_sharpen = SharpenValues{true, 5, 80};
  job(1);
  // Nothing has changed since the last job, so its page is found again.
  job(0);
}

TEST_F(PrintToBitmapTest, EachFormatIsReadBackByAnIndependentReader) {
  // The shell prints a path only if the tool exists; an empty answer skips the test.
  if (Shell("command -v identify").empty()) GTEST_SKIP() << "no independent image reader";
  SinkPage page({yvoImage::Inch, 2, 1, 0}, &picture);
  CPrint::Settings().m_toFileRerender = true;
  CPrint::Settings().m_bitmapDpi = 100;
  // The reader field is the format name the outside tool is expected to print, which shows that
  // the content matches the format and not just the extension.
  struct Case {
    int format;
    const char16_t* ext;
    const char* reader;
  };
  const Case cases[] = {{10, u"jpg", "JPEG"},
                        {3, u"tif", "TIFF"},
                        {4, u"tga", "TGA"},
                        {75, u"png", "PNG"},
                        {6, u"bmp", "BMP3"}};
  for (const Case& c : cases) {
    CPrint::Settings().m_bitmapFormat = c.format;
    CPrint::Settings().m_filenameExt = CString(c.ext);
    CPrint::Settings().m_bitmapRotate = 1;
    CPrintToBitmap sink(nullptr);
    ASSERT_TRUE(sink.Start(nullptr, 1));
    ASSERT_TRUE(sink.PrintOnePage(&page, 0, -1)) << CStringToUtf8(sink.GetErrorMessage());
    ASSERT_TRUE(sink.Stop(true));
  }
  const std::vector<std::string> files = Files();
  ASSERT_EQ(files.size(), 5u);
  for (const Case& c : cases) {
    // Files are found by extension, because their numbers depend only on the order of the cases.
    const auto name = std::find_if(files.begin(), files.end(), [&](const std::string& f) {
      return fs::path(f).extension().u16string() == u"." + std::u16string(c.ext);
    });
    // Must stop the test here, since the iterator is dereferenced below.
    ASSERT_NE(name, files.end());
    // A quarter turn makes the 200 x 100 page 100 wide and 200 high.
    const std::string seen =
        Shell("identify -format '%m %w %h' '" + (folder / *name).string() + "' 2>/dev/null");
    EXPECT_EQ(seen, std::string(c.reader) + " 100 200") << *name;
  }
}

// A write that fails leaves neither the page's file nor a temporary, and an older file of the
// same name stays as it was.
TEST_F(PrintToBitmapTest, FailedWriteLeavesNoFileAndKeepsTheOldOne) {
  SinkPage page({yvoImage::Inch, 1, 1, 0}, &picture);
  // A format number chosen to make the write fail, while the drawing can still go ahead.
  CPrint::Settings().m_bitmapFormat = 9999;
  fs::create_directories(folder);
  std::ofstream(folder / "2.jpg") << "older";
  CPrintToBitmap sink(nullptr);
  ASSERT_TRUE(sink.Start(nullptr, 2));
  // Pages are written beside the drawing of the next ones: a failed write fails the page after
  // it, or the job's end.
  sink.PrintOnePage(&page, 0, -1);
  // Aims the second page at the existing "2.jpg", however the first page left the counter.
  CPrint::Settings().m_filenameNextNo = 2;
  // Either place may report the failure: if the page already returns false, Stop is not called; if
  // it still returns true, Stop has to fail.
  EXPECT_FALSE(sink.PrintOnePage(&page, 0, -1) && sink.Stop(true));
  // The exact list rules out a "1.jpg" from the first page as well as any temporary.
  EXPECT_EQ(Files(), (std::vector<std::string>{"2.jpg"}));
  std::ifstream in(folder / "2.jpg");
  std::string kept;
  in >> kept;
  // The name alone would not show whether the old file had been replaced, so its content is read.
  EXPECT_EQ(kept, "older");
}

}  // namespace
