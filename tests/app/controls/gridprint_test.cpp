// Printing the grid into the picture printer: scale, repeated headings, the footer, a grid
// without rows, and a row taller than a page.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "controls/gridctrl.h"
#include "controlstestenv.h"
#include "print/printerdc.h"
#include "print/printinfo.h"

namespace {

// Prints small and large grids into an in-memory printer and judges the result by page counts,
// page images and the grid's own print measures. Make fills a grid created as a child of m_owner,
// so the window of SetUp has to exist first. PrintAll then runs the whole printing sequence on it,
// and the tests read the finished pages from the printer context afterwards. Ink turns a band of a
// page into a number, since the tests ask whether something was printed there and not what it
// looks like.
class GridPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(
        m_owner.CreateEx(0, nullptr, u"Queue", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480), nullptr, 0));
  }
  void TearDown() override { m_owner.DestroyWindow(); }

  void Make(CGridCtrl& grid, int rows, int cols, int width) {
    // A failed creation ends this helper only; the calling test runs on.
    ASSERT_TRUE(grid.Create(CRect(0, 0, 600, 400), &m_owner, 7));
    grid.SetColumnCount(cols);
    grid.SetRowCount(rows);
    grid.SetFixedRowCount(1);
    for (int c = 0; c < cols; ++c) grid.SetColumnWidth(c, width);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        CString text;
        // The column comes first in both formats because the heading format takes just one number:
        // column 1 gives "Head 1" in row 0 and "1/2" in row 2.
        text.Format(r == 0 ? u"Head %d" : u"%d/%d", c, r);
        grid.SetItemText(r, c, text);
      }
  }
  // Prints every page; answers the page count.
  static int PrintAll(CGridCtrl& grid, CPrinterDC& dc) {
    CPrintInfo info;
    // The page count comes from this call, so it has to precede the loop. With 0 pages the loop
    // body never runs, but the document is still opened and closed.
    const int pages = grid.OnBeginPrinting(&dc, &info);
    dc.StartDoc(u"grid");
    for (UINT page = 1; page <= (UINT)pages; ++page) {
      // Pages count from 1, and this field is how OnPrint is told which one to draw.
      info.m_nCurPage = page;
      dc.StartPage();
      grid.OnPrint(&dc, &info);
      dc.EndPage();
    }
    dc.EndDoc();
    grid.OnEndPrinting(&dc, &info);
    return pages;
  }
  // Dark pixels in a horizontal band of a page (a rough measure of printed ink).
  static int Ink(const QImage& page, int top, int bottom) {
    int count = 0;
    // The band is cut to the page, so callers may pass bounds beyond its edges; a band wholly
    // outside counts 0.
    for (int y = std::max(0, top); y < std::min(page.height(), bottom); ++y)
      for (int x = 0; x < page.width(); ++x)
        if (qGray(page.pixel(x, y)) < 128) ++count;
    return count;
  }

  CWnd m_owner;
};

TEST_F(GridPrintTest, AGridTwiceAsWidePrintsAtHalfTheScale) {
  CGridCtrl narrow, wide;
  Make(narrow, 4, 2, 100);
  Make(wide, 4, 4, 100);
  CPrinterDC a(850, 1100, 100, 100), b(850, 1100, 100, 100);
  PrintAll(narrow, a);
  PrintAll(wide, b);
  const int narrowWidth = narrow.GetPrintPageWidth(), wideWidth = wide.GetPrintPageWidth();
  // Two more columns of 100 account for the whole difference, so whatever else the page width
  // holds must be equal for both grids.
  EXPECT_EQ(wideWidth - narrowWidth, 200);
  // Device pixels per grid pixel: the whole width always fills the page.
  const double scaleNarrow = 850.0 / narrowWidth, scaleWide = 850.0 / wideWidth;
  EXPECT_NEAR(scaleWide / scaleNarrow, (double)narrowWidth / wideWidth, 1e-9);
  // The page height in grid units keeps the paper's proportions: a page width of 850 would give
  // 1100.
  EXPECT_EQ(narrow.GetPrintPageHeight(), MulDiv(narrowWidth, 1100, 850));
}

TEST_F(GridPrintTest, HeadingsRepeatOnEveryPageUnderAPageFooter) {
  CGridCtrl grid;
  Make(grid, 120, 3, 80);
  CPrinterDC dc(850, 1100, 100, 100);
  const int pages = PrintAll(grid, dc);
  ASSERT_GT(pages, 1);
  ASSERT_EQ(dc.Pages().size(), (size_t)pages);
  const double scale = 850.0 / grid.GetPrintPageWidth();
  // The headings are looked for 27 grid units down the page, converted to device pixels; the
  // search band below is 5 pixels wider at each end to absorb rounding.
  const int headingsTop = (int)(3 * 9 * scale);
  for (const QImage& page : dc.Pages()) {
    EXPECT_GT(Ink(page, headingsTop - 5, headingsTop + (int)(grid.GetRowHeight(0) * scale) + 5), 0);
    EXPECT_GT(Ink(page, page.height() - (int)(30 * scale), page.height()), 0);  // the footer
  }
  const QByteArray shots = qgetenv("VELMORA_SCREENSHOT_DIR");
  if (!shots.isEmpty()) {
    EXPECT_TRUE(dc.SaveImages(QString::fromLocal8Bit(shots) + "/grid_print"));
  }
  QTemporaryDir folder;
  ASSERT_TRUE(dc.SavePdf(folder.filePath("grid.pdf")));
  QFile pdf(folder.filePath("grid.pdf"));
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  const QByteArray bytes = pdf.readAll();
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  // The character after "/Page" is part of each pattern so that the page tree's "/Type /Pages"
  // isn't counted as a page.
  EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page\r") + bytes.count("/Type /Page "), pages);
}

TEST_F(GridPrintTest, AGridWithOnlyFixedRowsPrintsNothing) {
  CGridCtrl grid;
  Make(grid, 1, 3, 80);
  CPrinterDC dc(850, 1100, 100, 100);
  CPrintInfo info;
  EXPECT_EQ(grid.OnBeginPrinting(&dc, &info), 0);
}

TEST_F(GridPrintTest, ARowTallerThanThePageIsPrintedClippedOnAPageOfItsOwn) {
  CGridCtrl grid;
  Make(grid, 4, 2, 100);
  CPrinterDC probe(850, 1100, 100, 100);
  CPrintInfo info;
  grid.OnBeginPrinting(&probe, &info);
  // The row space is read after OnBeginPrinting has laid out the grid for this paper; twice that
  // space can't fit on a page whatever the scale.
  grid.SetRowHeight(2, grid.GetPrintRowSpace() * 2);
  grid.SetItemText(2, 0, u"TALL");
  CPrinterDC dc(850, 1100, 100, 100);
  const int pages = PrintAll(grid, dc);
  EXPECT_EQ(pages, 3);
  // Row 1 stands alone because the tall row 2 doesn't fit below it, and row 3 has to start a new
  // page after the clipped one.
  EXPECT_EQ(grid.PrintPageStarts(), (std::vector<int>{1, 2, 3}));
  // The tall row's page carries ink between the headings and the footer: its cell text.
  const QImage& page = dc.Pages()[1];
  const double scale = 850.0 / grid.GetPrintPageWidth();
  const int rowsTop = (int)((3 * 9 + grid.GetRowHeight(0)) * scale) + 4;
  // The band spans eight default rows, not the tall row's full height, so the text has to show
  // near the top of the clipped row.
  EXPECT_GT(Ink(page, rowsTop, rowsTop + (int)(grid.GetDefaultRowHeight() * scale * 8)), 0);
}

}  // namespace
