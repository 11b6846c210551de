/*
 * Checks how pages are placed on roll paper and what reaches the output folder when the sink
 * prints through the scripted driver. The placement tests call the turning, rotation and adjusting
 * functions directly with tables of cases. The others put the script and the print settings in
 * place, then run a sink through Start, PrintOnePage and Stop, and compare the recorded calls, the
 * files and their pixels. The driver's state, with its page counter and list of calls, runs on
 * from one sink to the next within a test, and so do the print settings, which is why some tests
 * set them back by hand.
 */
#include <fstream>

#include "output/wholefile.h"
#include "pixdroptest.h"

namespace {

using pixdroptest::PixdropTest;
using pixdroptest::SinkPage;
using pixdroptest::TestSink;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Fills the structure in its field order; without the last two arguments the paper asks for no
// adjustment.
_PAPER_ORIENTATION_DIMS Paper(float size, _PAPER_RUNS runs, short r180 = 0, short r90 = 0,
                              _PAPER_DIMS dims = pdDontCare, float length = 0) {
  return {size, runs, r180, r90, dims, length};
}

TEST(PixdropPlacementTest, TurnsOnThePaper) {
  struct Case {
    _PAPER_ORIENTATION_DIMS paper;
    float width, height;
    bool turns;
  };
  // The paper size limits the side that lies across: the width for psUpDown, the height for
  // psLeftRight. When neither way fits, the larger area kept wins: a 6 x 4 page on paper 3 keeps 3
  // x 4 = 12 as it is but 3 x 6 = 18 when turned, so it turns. A 4 x 4 page keeps 12 either way
  // and stays.
  const Case cases[] = {
      {Paper(5, psUpDown), 6, 4, true},   // only turned fits
      {Paper(5, psUpDown), 4, 6, false},  // only as-is fits
      {Paper(8, psUpDown), 4, 6, true},   // both fit: the longer side goes across
      {Paper(8, psUpDown), 6, 4, false}, {Paper(8, psLeftRight), 6, 4, true},  // across is the height
      {Paper(3, psUpDown), 6, 4, true},  // neither: 4 x 3 kept beats 6 x ... 3 x 6 / 4 x 3
      {Paper(3, psUpDown), 4, 6, false}, {Paper(3, psUpDown), 4, 4, false},  // equal areas do not turn
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.turns, PixdropTurns(c.paper, c.width, c.height))
        << c.paper.size << " " << c.paper.runs << " " << c.width << "x" << c.height;
}

TEST(PixdropPlacementTest, RotationCodes) {
  struct Case {
    short r180, r90;
    bool cutter, turn;
    int rotation;
  };
  // Codes 0 and 2 leave the page upright, 1 and 3 lay it on its side. Without a turn r180 alone
  // picks 2 over 0, and r90 changes nothing. With a turn the two flags cancel each other: exactly
  // one of them set gives 1, none or both give 3.
  const Case cases[] = {
      {0, 0, false, false, 0}, {1, 0, false, false, 2}, {0, 1, false, false, 0}, {1, 1, true, false, 2},
      {0, 0, false, true, 3},  {1, 0, false, true, 1},  {0, 1, false, true, 1},  {1, 1, false, true, 3},
      {0, 0, true, true, 3},   {1, 1, true, true, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.rotation, PixdropRotation(Paper(5, psUpDown, c.r180, c.r90), c.cutter, c.turn))
        << c.r180 << c.r90 << c.cutter << c.turn;
}

TEST(PixdropPlacementTest, SizeAndLengthAdjustments) {
  struct Case {
    _PAPER_ORIENTATION_DIMS paper;
    int rotation;
    float width, height;
  };
  // All cases start from 6 x 4. The size replaces the side across the paper and the length 9 the
  // other side; an odd rotation swaps the two. So psUpDown with size 5 gives 5 x 4 at rotation 0
  // but 6 x 5 at rotation 1. With psDontCare nothing changes, even if both adjustments are asked
  // for.
  const Case cases[] = {
      {Paper(5, psUpDown, 0, 0, pdSizeAdjust, 9), 0, 5, 4},
      {Paper(5, psUpDown, 0, 0, pdSizeAdjust, 9), 1, 6, 5},
      {Paper(5, psUpDown, 0, 0, pdLengthAdjust, 9), 0, 6, 9},
      {Paper(5, psUpDown, 0, 0, pdLengthAdjust, 9), 3, 9, 4},
      {Paper(5, psUpDown, 0, 0, pdBothAdjust, 9), 0, 5, 9},
      {Paper(5, psLeftRight, 0, 0, pdSizeAdjust, 9), 0, 6, 5},
      {Paper(5, psLeftRight, 0, 0, pdSizeAdjust, 9), 1, 5, 4},
      {Paper(5, psLeftRight, 0, 0, pdLengthAdjust, 9), 0, 9, 4},
      {Paper(5, psLeftRight, 0, 0, pdBothAdjust, 9), 3, 5, 9},
      {Paper(5, psDontCare, 0, 0, pdBothAdjust, 9), 0, 6, 4},
  };
  for (const Case& c : cases) {
    // Set anew for each case, because PixdropAdjust changes both values in place.
    float width = 6, height = 4;
    PixdropAdjust(c.paper, c.rotation, width, height);
    EXPECT_EQ(c.width, width) << c.paper.runs << " " << c.paper.dims << " " << c.rotation;
    EXPECT_EQ(c.height, height) << c.paper.runs << " " << c.paper.dims << " " << c.rotation;
  }
}

TEST_F(PixdropTest, AQuarterTurnedPageIsAnnouncedAndWrittenTurned) {
  state().script.paper = Paper(5, psUpDown);
  state().script.format = {kFileFormatJpeg, 50, 90};
  SinkPage page({yvoImage::Inch, 6, 4, 0}, &picture);
  TestSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
  ASSERT_TRUE(sink.Stop(true));
  EXPECT_EQ((Strings{"NewPage(Anna,1(1),Anna,4,6,1)"}), CallsStarting("NewPage"));
  const QImage image = Read(folder / "page1.jpg");
  // The 6 inch width does not fit across paper of size 5, so the page is turned to 4 x 6 inches:
  // 200 x 300 pixels at 50 dpi.
  EXPECT_EQ(200, image.width());
  EXPECT_EQ(300, image.height());
}

TEST_F(PixdropTest, FirstPrintWithColourManagementAndNoProfileChosenPrints) {
  outputtest::ColourManagementOn on;
  CPrint::Settings().m_profileDriver.Empty();
  state().script.format = {kFileFormatTiff, 50, 0};
  state().script.fileName = "page%n.tif";
  SinkPage page({yvoImage::Inch, 2, 1, 0}, &picture);
  TestSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1)) << CStringToUtf8(sink.GetErrorMessage());
  ASSERT_TRUE(sink.Stop(true));
  const QImage image = Read(folder / "page1.tif");
  ASSERT_FALSE(image.isNull());
  const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
  // The picture's flat colour is 30, 160, 220; it must come through nearly unchanged when no
  // driver profile is named.
  EXPECT_NEAR(qRed(centre), 30, 3);
  EXPECT_NEAR(qGreen(centre), 160, 3);
  EXPECT_NEAR(qBlue(centre), 220, 3);
}

TEST_F(PixdropTest, CopyMarkerGivesNumberedFilesInNewFolders) {
  state().script.fileName = "out/sub/p%n-#copy#.jpg";
  SinkPage page({yvoImage::Inch, 1, 1, 0}, &picture);
  TestSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  ASSERT_TRUE(sink.PrintOnePage(&page, 3, -1));
  ASSERT_TRUE(sink.Stop(true));
  EXPECT_EQ((Strings{"out/sub/p1-1.jpg", "out/sub/p1-2.jpg", "out/sub/p1-3.jpg"}), Files(folder));
  // The driver is told of the page once, with the marker still in the name, although three
  // numbered files were written.
  EXPECT_EQ((Strings{"FinishedPage(out/sub/p1-#copy#.jpg,1)"}), CallsStarting("FinishedPage"));
  EXPECT_EQ(fs::file_size(folder / "out/sub/p1-1.jpg"), fs::file_size(folder / "out/sub/p1-3.jpg"));
}

// A minilab takes every finished file it finds in its folder: a page appears under the name the
// driver gave only when whole, a failed write leaves the older file of that name as it was, and
// the temporaries of killed prints go while a live writer's stay.
TEST_F(PixdropTest, APageAppearsOnlyWholeAndDeadWritersTemporariesGo) {
  state().script.fileName = "hot/page%n.jpg";
  fs::create_directories(folder / "hot");
  std::ofstream(folder / "hot" / "page1.jpg") << "older";
  std::ofstream(folder / "hot" / ".~vmdrvDEAD01.tmp") << "\xFF\xD8";
  // Stands for another print still writing: its temporary stays open until the test ends, so the
  // clean-up must pass it over. Nothing completes it, so page9.jpg does not appear.
  const CWholeFile live(CString((folder / "hot" / "page9.jpg").u16string()), ".~vmdrv");
  ASSERT_TRUE(live.IsOpen());
  const std::string liveName = "hot/" + fs::path(live.Path().GetStdString()).filename().string();
  SinkPage page({yvoImage::Inch, 1, 1, 0}, &picture);
  // A file format the sink cannot write makes the page fail after the driver has already named its
  // file.
  state().script.format = {9999, 50, 90};
  {
    TestSink sink;
    ASSERT_TRUE(sink.Start(nullptr, 1));
    EXPECT_FALSE(sink.PrintOnePage(&page, 1, -1));
    sink.Stop(false);
  }
  EXPECT_EQ((Strings{liveName, "hot/page1.jpg"}), Files(folder));
  std::ifstream older(folder / "hot" / "page1.jpg");
  std::string kept;
  older >> kept;
  EXPECT_EQ(kept, "older");

  state().script.format = {kFileFormatJpeg, 50, 90};
  TestSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1)) << CStringToUtf8(sink.GetErrorMessage());
  ASSERT_TRUE(sink.Stop(true));
  // The driver's page counter ran on through the failed job, so this page is number 2 and the
  // older page1.jpg is not touched.
  EXPECT_EQ((Strings{liveName, "hot/page1.jpg", "hot/page2.jpg"}), Files(folder));
  EXPECT_EQ(50, Read(folder / "hot" / "page2.jpg").width());
}

TEST_F(PixdropTest, AMissingCopyFailsThePageAndIsReportedOnce) {
  state().script.fileName = "p%n-#copy#.jpg";
  // A folder with something in it bears the second copy's name, so that file cannot be put in
  // place.
  fs::create_directories(folder / "p1-2.jpg" / "in-the-way");
  outputtest::BoxRecorder boxes;
  SinkPage page({yvoImage::Inch, 1, 1, 0}, &picture);
  TestSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  EXPECT_FALSE(sink.PrintOnePage(&page, 3, -1));
  sink.Stop(false);
  EXPECT_EQ((Strings{"EndOrder(0)"}), CallsStarting("EndOrder"));
  // The failure is only kept by the sink until ReportError is called; a box shown earlier as well
  // would tell the user twice.
  EXPECT_TRUE(boxes.texts.empty());
  sink.ReportError();
  EXPECT_EQ(1u, boxes.texts.size());
}

TEST_F(PixdropTest, ReuseWithinAJobAndAcrossJobs) {
  SinkPage page({yvoImage::Inch, 1, 1, 0}, &picture);
  {
    // Copies as passes: the later copies are copies of the first file.
    CPrint::Settings().m_toFileCopies = true;
    TestSink sink;
    ASSERT_TRUE(sink.Start(nullptr, 2));
    ASSERT_TRUE(sink.PrintOnePage(&page, 3, -1));
    ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
    ASSERT_TRUE(sink.Stop(true));
    // Four prints of the same page over two calls need a single rendering; the other files are
    // copied from the first.
    EXPECT_EQ(1, sink.GetRenderCount());
    EXPECT_EQ(4u, CallsStarting("NewPage").size());
    for (const std::string& call : CallsStarting("NewPage")) EXPECT_EQ(',', call[call.size() - 3]) << call;
    EXPECT_EQ(4u, Files(folder).size());
    CPrint::Settings().m_toFileCopies = false;
  }
  {
    CPrint::Settings().m_toFileRerender = true;
    TestSink sink;
    ASSERT_TRUE(sink.Start(nullptr, 2));
    ASSERT_TRUE(sink.PrintOnePage(&page, 3, -1));
    ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
    ASSERT_TRUE(sink.Stop(true));
    // Each PrintOnePage call renders once, whatever its number of copies: the call for 3 and the
    // call for 1 make 2.
    EXPECT_EQ(2, sink.GetRenderCount());
    EXPECT_EQ(0, CPageCache::Instance().GetTotal());
    CPrint::Settings().m_toFileRerender = false;
  }
  // A group page is kept across jobs, for the same file format only.
  page.group = true;
  // The first job renders the page, the second finds it kept at the same 100 dpi, and the third
  // asks for 120 dpi and has to render again.
  const int renders[] = {1, 0, 1};
  const short dpis[] = {100, 100, 120};
  for (int job = 0; job < 3; ++job) {
    state().script.format.dpi = dpis[job];
    TestSink sink;
    ASSERT_TRUE(sink.Start(nullptr, 1));
    ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
    ASSERT_TRUE(sink.Stop(true));
    EXPECT_EQ(renders[job], sink.GetRenderCount()) << job;
  }
}

TEST_F(PixdropTest, TheDriversTablesAndTheMirrorChangeThePixels) {
  // Four tables of 256 entries in a row: the tone table first, then three that map each value to
  // itself, so any change in the pixels comes from the tone table.
  std::vector<unsigned char> tables(1024);
  for (int i = 0; i < 256; ++i) {
    tables[size_t(i)] = (unsigned char)(255 - i);  // tone: inverted
    tables[size_t(256 + i)] = tables[size_t(512 + i)] = tables[size_t(768 + i)] = (unsigned char)i;
  }
  state().script.lut = tables;
  state().script.format = {kFileFormatPng, 50, 0};
  state().script.fileName = "page%n.png";
  SinkPage page({yvoImage::Inch, 1, 1, 0}, &picture);
  TestSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
  ASSERT_TRUE(sink.Stop(true));
  const QImage image = Read(folder / "page1.png");
  ASSERT_FALSE(image.isNull());
  const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
  // The inverted tone table turns red 30 into 225 and blue 220 into 35.
  EXPECT_NEAR(255 - 30, qRed(centre), 3);
  EXPECT_NEAR(255 - 220, qBlue(centre), 3);
}

TEST_F(PixdropTest, MirrorAndTheDriversSharpeningChangeThePixels) {
  pixdroptest::TwoColourPicture halves;
  state().script.format = {kFileFormatPng, 50, 0};
  state().script.fileName = "page%n.png";
  auto print = [&](bool mirror, short sharpen) {
    CPrint::Settings().m_mirror = mirror;
    state().script.sharpen = {sharpen, 3, 100};
    SinkPage page({yvoImage::Inch, 2, 1, 0}, &halves);
    TestSink sink;
    EXPECT_TRUE(sink.Start(nullptr, 1));
    EXPECT_TRUE(sink.PrintOnePage(&page, 1, -1));
    EXPECT_TRUE(sink.Stop(true));
    // The page counter is not reset between the three calls, so each one writes, and reads back, a
    // file of its own.
    return Read(folder / ("page" + std::to_string(state().pages) + ".png"));
  };
  const QImage plain = print(false, 0);
  const QImage mirrored = print(true, 0);
  const QImage sharpened = print(false, 1);
  CPrint::Settings().m_mirror = false;
  ASSERT_FALSE(plain.isNull());
  ASSERT_EQ(plain.size(), mirrored.size());
  ASSERT_EQ(plain.size(), sharpened.size());
  const int y = plain.height() / 2;
  // Ten pixels from the left edge lies in the red half of the plain print and, once mirrored, in
  // the blue half.
  EXPECT_GT(qRed(plain.pixel(10, y)), qBlue(plain.pixel(10, y)));
  EXPECT_GT(qBlue(mirrored.pixel(10, y)), qRed(mirrored.pixel(10, y)));
  // Sharpening leaves flat colour alone and acts where the two colours meet, so the whole row is
  // searched and a single changed pixel is enough.
  int changed = 0;
  for (int x = 0; x < plain.width(); ++x)
    if (plain.pixel(x, y) != sharpened.pixel(x, y)) ++changed;
  EXPECT_GT(changed, 0);
}

TEST_F(PixdropTest, CutterPiecesAreRenderedAnewPerCopy) {
  CPrint& print = CPrint::Settings();
  print.m_printCutter = true;
  CSCRCutter::CurrentSettings().path = CString(folder.u16string());
  state().script.paper = Paper(8, psUpDown);
  SinkPage page({yvoImage::Inch, 2, 4, 0}, &picture);
  page.cuts = {2};
  page.alongHeight = true;
  TestSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  // With the cutter on, Start may already have printed pages of its own; counting from here leaves
  // only those of Anna's page.
  const size_t afterHeader = CallsStarting("NewPage").size();
  const int rendersAfterHeader = sink.GetRenderCount();
  ASSERT_TRUE(sink.PrintOnePage(&page, 3, -1));
  ASSERT_TRUE(sink.Stop(true));
  const Strings orders = CallsStarting("StartOrder2(Anna");
  EXPECT_EQ((Strings{"StartOrder2(Anna,2,Anna,3)"}), orders);
  const Strings pages = CallsStarting("NewPage");
  ASSERT_EQ(afterHeader + 6, pages.size());
  for (size_t i = afterHeader; i < pages.size(); ++i) EXPECT_EQ(",1)", pages[i].substr(pages[i].size() - 3));
  // One cut makes two pieces, and three copies of each make six renderings: no piece is reused for
  // another copy.
  EXPECT_EQ(rendersAfterHeader + 6, sink.GetRenderCount());
}

TEST_F(PixdropTest, CutterBandLeadsAboveAnUndistortedPiece) {
  CPrint& print = CPrint::Settings();
  print.m_printCutter = true;
  CSCRCutter::CurrentSettings().path = CString(folder.u16string());
  CSCRCutter::CurrentSettings().otherSide = true;
  state().script.paper = Paper(8, psUpDown);
  state().script.format = {kFileFormatPng, 100, 0};
  state().script.fileName = "piece%n.png";
  SinkPage page({yvoImage::Inch, 2, 4, 0}, &picture);
  page.cuts = {2};
  page.alongHeight = true;
  TestSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 1));
  // Taken after Start, so that pages printed before the first piece do not shift the file number.
  const int first = state().pages + 1;
  ASSERT_TRUE(sink.PrintOnePage(&page, 1, -1));
  ASSERT_TRUE(sink.Stop(true));
  CSCRCutter::CurrentSettings().otherSide = false;
  const QImage image = Read(folder / ("piece" + std::to_string(first) + ".png"));
  ASSERT_FALSE(image.isNull());
  // A 2 x 2 inch piece, 0.05 inches taller for the band, not turned.
  EXPECT_EQ(200, image.width());
  EXPECT_EQ(205, image.height());
  // Setting the alpha bits leaves only the colour to compare; PNG loses nothing, so the match can
  // be exact.
  EXPECT_EQ(qRgb(30, 160, 220), image.pixel(100, 150) | 0xFF000000u);
  bool marked = false;
  // At 100 dpi the band is the top 5 rows, so row 2 lies inside it and must hold at least one dark
  // pixel.
  for (int x = 0; x < image.width(); ++x)
    if (qGray(image.pixel(x, 2)) < 64) marked = true;
  EXPECT_TRUE(marked);
}

}  // namespace
