// The run's subjects as grid rows with one icon per output item, and the selection they give.
#include "shell/bundrixqueueview.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include "bundrixfake.h"
#include "document/documentevents.h"
#include "shell/orlenthapp.h"

namespace {

class QueueViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CBundrix::ResetSettings();
    m_app.CreateQtApp();
    doc.folderParent = {{u"fA", u""}};
    doc.subjectFolder = {{u"s1", u"fA"}, {u"s3", u""}};
    // Gives each row its own set of icons: s1 has the composite and the group, s3 only the
    // composite, and the extra entry only the group, through its 5 extra copies.
    doc.composites = {u"c2"};
    doc.compositeCopies[u"c2"] = {false, 0};
    pages.Page(1, u"c2")->featured = {u"s1", u"s3"};
    doc.groups = {u"g1"};
    doc.groupSubjectCopies[u"g1"][u"s1"][u""] = 2;
    doc.groupCopies[u"g1"].ExtraCopies = 5;
    ASSERT_TRUE(
        m_parent.CreateEx(0, nullptr, u"parent", WS_OVERLAPPEDWINDOW, CRect(0, 0, 600, 400), nullptr, 0));
    ASSERT_TRUE(view.Create(&m_parent, 1));
    view.MoveWindow(0, 0, 600, 400, TRUE);
    doc.events.Fire(FileOpenEvent());
    run.SelectAllFolders();
  }
  void TearDown() override { m_parent.DestroyWindow(); }

  // Puts folder rows in square brackets, told by their background colour alone, so the expected
  // text checks the colour together with the order.
  std::string Rows() {
    CGridCtrl& grid = view.GetGrid();
    std::string text;
    for (int row = 1; row < grid.GetRowCount(); ++row) {
      const CGridCell* cell = grid.GetCell(row, 1);
      const bool grey = cell && cell->bkColour == CBundrixQueueView::kFolderRowColour;
      text += (grey ? "[" : "") + CStringToUtf8(grid.GetItemText(row, 1)) + (grey ? "] " : " ");
    }
    return text;
  }
  // Gives the first row with this label, or -1. "(no home folder)" stands twice in the grid, so
  // only its first row can be found this way.
  int RowOf(const char16_t* label) {
    CGridCtrl& grid = view.GetGrid();
    for (int row = 1; row < grid.GetRowCount(); ++row)
      if (grid.GetItemText(row, 1) == CString(label)) return row;
    return -1;
  }
  // The colour at a pixel of the n-th icon place of a row's package cell.
  QRgb IconPixel(const char16_t* label, int n, int x, int y) {
    CRect cell;
    EXPECT_TRUE(view.GetGrid().GetCellRect(RowOf(label), 2, &cell));
    const QImage image = view.GetGrid().GetWidget()->grab().toImage();
    // Icon places are 20 pixels apart after a margin of 3, and 13 pixels high, centred in the
    // cell. For n = 1 and x = 3 the pixel lies 3 + 20 + 3 = 26 right of the cell's left edge.
    return image.pixel(cell.left + 3 + n * 20 + x, cell.top + (cell.Height() - 13) / 2 + y) & 0xFFFFFF;
  }
  void Select(int first, int last) {
    CGridCtrl& grid = view.GetGrid();
    // Sets the state of each row, also clearing those outside the range, and only then notifies
    // the view, so it reads one finished selection.
    for (int row = 0; row < grid.GetRowCount(); ++row) grid.SetRowSelected(row, row >= first && row <= last);
    GridNotify notify{
        {view.GetGrid().m_hWnd, CBundrixQueueView::IDC_GRID, GVN_SELECTIONCHANGED}, -1, -1, -1, -1};
    view.SendMessage(WM_NOTIFY, CBundrixQueueView::IDC_GRID, (LPARAM)&notify);
  }

  COrlenthApp m_app;
  CWnd m_parent;
  FakeBundrixSource doc;
  FakePageFactory pages;
  CBundrix run{&doc, pages.Function()};
  CBundrixQueueView view{run};
};

constexpr QRgb kCompositeGreen = 0x30B030;
constexpr QRgb kGroupOrange = 0xFFA020;

TEST_F(QueueViewTest, FolderRowsAreGreyAndTheExtrasComeLast) {
  // Subjects without a folder come first, then those of fA. The extra entry has no folder either,
  // but gets a second heading of its own at the end.
  EXPECT_EQ(Rows(), "[(no home folder)] s3 [fA] s1 [(no home folder)] Extra ");
}

TEST_F(QueueViewTest, IconsFollowThePackageOrderAndExcludedKindsGoAtTheNextPaint) {
  EXPECT_EQ(IconPixel(u"s1", 0, 3, 6), kCompositeGreen);
  EXPECT_EQ(IconPixel(u"s1", 1, 3, 2), kGroupOrange);
  EXPECT_EQ(IconPixel(u"Extra", 0, 3, 2), kGroupOrange);
  const int rows = view.GetGrid().GetRowCount();
  // Leaves out the composites. The rows stay as they are, while the group's icon of s1 moves from
  // the second place to the first and leaves the second without it.
  CBundrix::IncludePackages(true, false, true);
  EXPECT_EQ(view.GetGrid().GetRowCount(), rows);
  EXPECT_EQ(IconPixel(u"s1", 0, 3, 2), kGroupOrange);
  EXPECT_NE(IconPixel(u"s1", 1, 3, 2), kGroupOrange);
}

TEST_F(QueueViewTest, ASelectionAcrossAFolderRowHoldsOnlySubjects) {
  // The range covers the row of fA, and the next one the second "(no home folder)" row. Neither
  // adds a key, whereas the extra row gives the empty one.
  Select(RowOf(u"s3"), RowOf(u"s1"));
  EXPECT_EQ(run.GetSelectedSubjects(), (std::vector<CString>{u"s3", u"s1"}));
  Select(RowOf(u"s1"), RowOf(u"Extra"));
  EXPECT_EQ(run.GetSelectedSubjects(), (std::vector<CString>{u"s1", u""}));
}

TEST_F(QueueViewTest, ClosingTheJobLeavesNoRowsNorIcons) {
  // Painting fills the package cache; without it the count checked next could be zero and the
  // closing would prove nothing.
  view.GetGrid().GetWidget()->grab();
  EXPECT_GT(view.CachedPackages(), 0u);
  doc.events.Fire(FileClosingEvent());
  EXPECT_FALSE(view.IsActive());
  // The heading row is the one that remains.
  EXPECT_EQ(view.GetGrid().GetRowCount(), 1);
  EXPECT_EQ(view.CachedPackages(), 0u);
  // Selections while closed are ignored.
  Select(0, 0);
  EXPECT_TRUE(run.GetSelectedSubjects().empty());
}

}  // namespace
