// The grid driven as a window: layout and sizing, cell contents and their texts, rows kept in
// step with focus and selection, mouse and keyboard input with the in-place editors, sorting,
// the clipboard and drag and drop between grids.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>
#include <vector>

#include "afx/keystate.h"
#include "controls/gridctrl.h"
#include "controls/inplaceedit.h"
#include "controls/inplacelist.h"
#include "controlstestenv.h"

namespace {

constexpr UINT kGridId = 41;

// Parent window that records the notification codes in order of arrival, so a test can check the
// sequence as well as the presence of a code. It reads only the NMHDR at the start of the data,
// which suits notifications of different structures.
class Owner : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY) {
      const auto* header = (NMHDR*)lParam;
      codes.push_back(header->code);
      if (header->code == GVN_BEGINDRAG && onBeginDrag) onBeginDrag();
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<UINT> codes;
  std::function<void()> onBeginDrag;
};

// Each test keeps its grids as locals, so they are destroyed before TearDown takes the owner
// window away.
class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(
        m_owner.CreateEx(0, nullptr, u"Grid host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 480), nullptr, 0));
    m_owner.ShowWindow(SW_SHOW);
    m_owner.GetWidget()->activateWindow();
    // Qt gives keyboard focus only within the active window, and the editor tests find the editor
    // through the focus.
    QApplication::setActiveWindow(m_owner.GetWidget());
    m_beeps = 0;
    // The hook holds this fixture's address, so TearDown must remove it before the fixture goes.
    afx::SetBeepHook([this](UINT) { ++m_beeps; });
  }
  void TearDown() override {
    afx::SetBeepHook(nullptr);
    m_owner.DestroyWindow();
    // Lets events still queued for the destroyed windows run here instead of in the next test.
    ProcessFor(10);
  }

  // A grid of `rows` x `cols` with one fixed row and column, texts "r,c".
  void Make(CGridCtrl& grid, int rows, int cols, CRect rect = CRect(0, 0, 600, 400)) {
    // The window comes before the rows and columns because those added without a window get size
    // 0.
    ASSERT_TRUE(grid.Create(rect, &m_owner, kGridId));
    grid.SetColumnCount(cols);
    grid.SetRowCount(rows);
    grid.SetFixedRowCount(1);
    grid.SetFixedColumnCount(1);
    // The fixed row and column get texts too, so the heading of column 1 reads "0,1". A new-item
    // row lies beyond `rows` and stays blank.
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        CString text;
        text.Format(u"%d,%d", r, c);
        grid.SetItemText(r, c, text);
      }
  }
  static LPARAM CellPoint(CGridCtrl& grid, int row, int col) {
    CRect rect;
    EXPECT_TRUE(grid.GetCellRect(row, col, &rect));
    // Three pixels inside the corner keeps the point off the cell's borders, where a heading would
    // offer resizing instead of a click.
    return MAKELPARAM(rect.left + 3, rect.top + 3);
  }
  static void Click(CGridCtrl& grid, int row, int col, UINT flags = 0) {
    grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | flags, CellPoint(grid, row, col));
    // The release carries no MK_LBUTTON because the button is already up. The point is worked out
    // again after the press has been handled, so it follows the cell if the press moved it.
    grid.SendMessage(WM_LBUTTONUP, flags, CellPoint(grid, row, col));
  }
  static CWnd* Editor(CGridCtrl& grid) {
    // An open editor holds the focus, so the focus window is taken as the editor when the grid
    // reports the focus inside it. Null is what the tests read as no editor open.
    CWnd* focus = CWnd::GetFocus();
    return focus && grid.IsFocusInGrid() ? focus : nullptr;
  }
  static void Type(CWnd* wnd, const char16_t* text) {
    // Sends characters only, without key-down messages; a "\r" in the text acts as Enter.
    for (const char16_t* p = text; *p; ++p) wnd->SendMessage(WM_CHAR, *p);
  }

  Owner m_owner;
  int m_beeps = 0;
};

// ---- rows, columns, cells and layout ----

TEST_F(GridTest, ProportionalWidthsShareTheFreeWidthAndTheLastColumnTakesTheRest) {
  CGridCtrl grid;
  ASSERT_TRUE(grid.Create(CRect(0, 0, 100, 300), &m_owner, kGridId));
  grid.SetColumnCount(3);
  grid.SetRowCount(2);
  for (int c = 0; c < 3; ++c) grid.SetColumnWidth(c, 10);
  grid.SetProportionalColumns();
  // Equal widths share 100 pixels as 100 / 3 = 33 each, and the pixel lost in rounding goes to the
  // last column.
  EXPECT_EQ(grid.GetColumnWidth(0), 33);
  EXPECT_EQ(grid.GetColumnWidth(1), 33);
  EXPECT_EQ(grid.GetColumnWidth(2), 34);
}

TEST_F(GridTest, TheFillColumnTakesWhatIsLeftButNeverShrinks) {
  CGridCtrl grid;
  ASSERT_TRUE(grid.Create(CRect(0, 0, 300, 200), &m_owner, kGridId));
  grid.SetColumnCount(3);
  grid.SetColumnWidth(0, 50);
  grid.SetColumnWidth(1, 50);
  // -1 stands for the last column, which gets 300 - 50 - 50 = 200.
  ASSERT_TRUE(grid.SetFillColumn(-1));
  EXPECT_EQ(grid.GetColumnWidth(2), 200);
  // The others now use the whole width: the fill column keeps what it had.
  grid.SetColumnWidth(0, 200);
  grid.SetColumnWidth(1, 200);
  // The other two columns now need 400 of the 300 pixels, so there is no free width to hand out.
  grid.ApplyColumnSizing();
  EXPECT_EQ(grid.GetColumnWidth(2), 200);
  // Fewer columns than the fill column switches the sizing off.
  grid.SetColumnCount(2);
  EXPECT_EQ(grid.ColumnSizing, 0);
}

TEST_F(GridTest, RowsAndColumnsAddedBeforeTheWindowHaveNoSize) {
  CGridCtrl grid;
  grid.SetColumnCount(2);
  grid.SetRowCount(3);
  EXPECT_EQ(grid.GetRowHeight(1), 0);
  EXPECT_EQ(grid.GetColumnWidth(1), 0);
  ASSERT_TRUE(grid.Create(CRect(0, 0, 200, 200), &m_owner, kGridId));
  // Creating the window does not size rows that already exist; only the row added afterwards gets
  // the default height.
  EXPECT_EQ(grid.GetRowHeight(1), 0);
  EXPECT_GT(grid.GetDefaultRowHeight(), 0);
  grid.SetRowCount(4);
  EXPECT_EQ(grid.GetRowHeight(3), grid.GetDefaultRowHeight());
}

TEST_F(GridTest, ARowCutByAtMostAFifthOfItsHeightCountsAsVisible) {
  CGridCtrl grid;
  ASSERT_TRUE(grid.Create(CRect(0, 0, 300, 500), &m_owner, kGridId));
  grid.SetColumnCount(1);
  grid.SetRowCount(1);
  // The default height is read from a live grid, so the test does not depend on a particular pixel
  // value.
  const int height = grid.GetDefaultRowHeight();
  const int tolerance = height * 20 / 100;
  // Rows 0 to 2 need three full heights. With a height of 20 the tolerance is 4, so row 2 still
  // counts as visible with 4 pixels missing but not with 5.
  for (int cut : {0, tolerance, tolerance + 1}) {
    CGridCtrl sized;
    // The first grid still exists under the same parent, hence the different id.
    ASSERT_TRUE(sized.Create(CRect(0, 0, 300, 3 * height - cut), &m_owner, kGridId + 1));
    sized.SetColumnCount(1);
    sized.SetRowCount(6);
    EXPECT_EQ(sized.IsCellVisible(2, 0), cut <= tolerance) << cut;
    sized.DestroyWindow();
  }
}

// Hidden and tall rows, below and above the top row: a row is visible when its bottom is within
// the window (with the fifth of a row's tolerance), whatever lies between.
TEST_F(GridTest, ARowIsVisibleByWhereItsBottomFalls) {
  CGridCtrl grid;
  Make(grid, 40, 2, CRect(0, 0, 300, 150));
  const int height = grid.GetDefaultRowHeight();
  // Height 0 hides a row; row 6 below is made three rows tall.
  for (int row : {3, 4, 12}) grid.SetRowHeight(row, 0);
  grid.SetRowHeight(6, 3 * height);
  const int limit = grid.GetGridClientRect().bottom + height * 20 / 100;
  for (const int top : {0, 2}) {
    grid.SetScrollPos32(SB_VERT, top * height);
    // The top row is read back from the grid, because hidden rows take no height and a scroll
    // position alone does not tell which row comes first.
    const int topRow = grid.GetTopLeftNonFixedCell().row;
    int bottom = grid.GetFixedRowHeight();
    for (int row = 1; row < grid.GetRowCount(); ++row) {
      // Rows above the top row stop at the first condition and add nothing to `bottom`. From the
      // top row on, the heights add up below the fixed row, hidden rows adding 0.
      const bool shown = row >= topRow && (bottom += grid.GetRowHeight(row)) <= limit;
      EXPECT_EQ(grid.IsCellVisible(row, 1), shown) << "row " << row << " top " << top;
    }
  }
}

TEST_F(GridTest, TextsFollowTheCellType) {
  CGridCtrl grid;
  Make(grid, 3, 3);
  struct Case {
    int type, decimals;
    _variant_t value;
    const char16_t* text;
  };
  _variant_t empty;
  // Three cases are easy to break: a decimal with no decimals keeps its point ("12."), an empty
  // integer shows nothing instead of 0, and a button shows no text whatever its value.
  const Case cases[] = {
      {GVT_DECIMAL, 2, _variant_t(0.05), u"0.05"},
      {GVT_DECIMAL, 2, _variant_t(-1.5), u"-1.50"},
      {GVT_DECIMAL, 0, _variant_t(12.0), u"12."},
      {GVT_INTEGER, 0, _variant_t((LONG)-42), u"-42"},
      {GVT_INTEGER, 0, empty, u""},
      {GVT_BUTTON, 0, _variant_t((LONG)1), u""},
  };
  for (const Case& c : cases) {
    grid.SetItemType(1, 1, c.type, c.decimals);
    grid.SetItemValue(1, 1, c.value);
    EXPECT_EQ(grid.GetItemText(1, 1), CString(c.text)) << c.type;
  }
  // A text cell keeps its text when its value changes; an integer parses leading digits.
  grid.SetItemType(1, 2, GVT_TEXT);
  grid.SetItemValue(1, 2, _variant_t((LONG)5));
  EXPECT_EQ(grid.GetItemText(1, 2), CString(u"1,2"));
  grid.SetItemType(2, 2, GVT_INTEGER);
  grid.SetItemText(2, 2, u"17abc");
  EXPECT_EQ(grid.GetItemValue(2, 2).lVal, 17);
}

TEST_F(GridTest, ANullTextIsAbsentAndLineBreaksAreStoredAsPilcrows) {
  CGridCtrl grid;
  Make(grid, 2, 2);
  GridItem item;
  item.row = item.col = 1;
  // The mask selects what GetItem fills in, here the text and its absent flag.
  item.mask = GVIF_TEXT;
  grid.SetItemText(1, 1, nullptr);
  ASSERT_TRUE(grid.GetItem(&item));
  EXPECT_EQ(item.textAbsent, 1);
  grid.SetItemText(1, 1, u"");
  grid.GetItem(&item);
  EXPECT_EQ(item.textAbsent, 0);
  grid.SetItemText(1, 1, u"a\rb");
  EXPECT_EQ(grid.GetItemText(1, 1), CString(u"a\rb"));
  grid.GetItem(&item);
  // GetItem gives the stored form with the pilcrow, while GetItemText above turned it back into a
  // carriage return.
  EXPECT_EQ(item.text, CString(u"a\u00B6b"));
}

TEST_F(GridTest, InsertingAtTheEndGoesBeforeTheNewItemRow) {
  CGridCtrl grid;
  // With this set, the grid keeps one extra row at the end: the three rows asked for become four,
  // and GetRowCount(false) leaves the extra one out.
  grid.NewItemRow = true;
  Make(grid, 3, 2);
  EXPECT_EQ(grid.GetRowCount(), 4);
  EXPECT_EQ(grid.GetRowCount(false), 3);
  grid.SetItemText(3, 1, u"new");
  // -1 means the end, but the new-item row must stay last. The inserted row therefore takes index
  // 3 and the new-item row moves to 4.
  EXPECT_EQ(grid.InsertRow(u"inserted", -1), 3);
  EXPECT_EQ(grid.GetItemText(4, 1), CString(u"new"));
  EXPECT_EQ(grid.GetItemText(3, 0), CString(u"inserted"));
  EXPECT_FALSE(grid.DeleteRow(4));  // the new-item row stays
}

TEST_F(GridTest, DeletingAFixedRowLowersTheFixedCountAndShiftsFocusAndSelection) {
  CGridCtrl grid;
  Make(grid, 6, 3);
  grid.SetFixedRowCount(2);
  grid.SetFocusCell(4, 1);
  grid.SetSelectedRange(GridCellRange(3, 1, 4, 2));
  // Removing row 0 takes the fixed count from 2 to 1 and moves everything below up by one: focus
  // from row 4 to 3, selection from rows 3-4 to 2-3.
  ASSERT_TRUE(grid.DeleteRow(0));
  EXPECT_EQ(grid.GetFixedRowCount(), 1);
  EXPECT_EQ(grid.GetFocusCell(), GridCellID(3, 1));
  EXPECT_EQ(grid.GetSelectedCellRange(), GridCellRange(2, 1, 3, 2));
  EXPECT_TRUE(grid.GetItemState(3, 1) & GVIS_FOCUSED);
  // Inserting above moves them back down; the selected bit travels with the cells.
  grid.InsertRow(u"x", 1);
  EXPECT_EQ(grid.GetFocusCell(), GridCellID(4, 1));
  EXPECT_EQ(grid.GetSelectedCellRange(), GridCellRange(3, 1, 4, 2));
  EXPECT_TRUE(grid.GetItemState(3, 2) & GVIS_SELECTED);
}

// ---- mouse, keyboard and editing ----

TEST_F(GridTest, PressingTheFocusCellAndReleasingStartsEditing) {
  CGridCtrl grid;
  Make(grid, 4, 3);
  // The first click only moves the focus to the cell. The second one finds it there already and
  // opens the editor.
  Click(grid, 1, 1);
  EXPECT_EQ(grid.GetFocusCell(), GridCellID(1, 1));
  EXPECT_EQ(Editor(grid), nullptr);
  Click(grid, 1, 1);
  CWnd* editor = Editor(grid);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->GetWindowTextString(), CString(u"1,1"));
  // The typed text replaces "1,1" instead of being added to it.
  Type(editor, u"new\r");
  // Runs the event loop so that anything left over from closing the editor is finished before the
  // cell is read.
  ProcessFor(10);
  EXPECT_EQ(grid.GetItemText(1, 1), CString(u"new"));
  // Enter stays on the cell.
  EXPECT_EQ(grid.GetFocusCell(), GridCellID(1, 1));
  EXPECT_TRUE(grid.GetItemState(1, 1) & GVIS_MODIFIED);
}

TEST_F(GridTest, ControlPressOnASelectedListRowDeselectsItWithThreeNotifications) {
  CGridCtrl grid;
  grid.ListMode = true;
  Make(grid, 5, 3);
  Click(grid, 2, 1);
  Click(grid, 3, 1, MK_SHIFT);
  EXPECT_TRUE(grid.IsRowSelected(2));
  EXPECT_TRUE(grid.IsRowSelected(3));
  m_owner.codes.clear();
  // Only the press is sent, so the deselection and its notifications must come from the press and
  // not from the release.
  grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, CellPoint(grid, 2, 1));
  std::vector<UINT> rowCodes;
  // Other codes may arrive in between; only the three about the selection are compared, in their
  // order.
  for (UINT code : m_owner.codes)
    if (code == GVN_ROWSELCHANGING || code == GVN_ROWSELCHANGED || code == GVN_SELECTIONCHANGED)
      rowCodes.push_back(code);
  EXPECT_EQ(rowCodes, (std::vector<UINT>{GVN_ROWSELCHANGING, GVN_ROWSELCHANGED, GVN_SELECTIONCHANGED}));
  EXPECT_FALSE(grid.IsRowSelected(2));
  EXPECT_TRUE(grid.IsRowSelected(3));
}

TEST_F(GridTest, EndingAnEditWithTabSkipsReadOnlyCellsAndCtrlEnterGoesDown) {
  CGridCtrl grid;
  Make(grid, 4, 5);
  grid.SetItemReadOnly(1, 2, true);
  grid.SetItemReadOnly(1, 3, true);
  grid.SetFocusCell(1, 1);
  ASSERT_TRUE(grid.EditFocusCell());
  // Tab leaves column 1, passes the read-only columns 2 and 3 and opens an editor in column 4, the
  // last one.
  Editor(grid)->SendMessage(WM_CHAR, VK_TAB);
  ProcessFor(10);
  EXPECT_EQ(grid.GetFocusCell(), GridCellID(1, 4));
  CWnd* editor = Editor(grid);
  ASSERT_NE(editor, nullptr);
  // Ctrl+Enter arrives as character 10, a line feed, whereas plain Enter is 13.
  editor->SendMessage(WM_CHAR, 10);
  ProcessFor(10);
  EXPECT_EQ(grid.GetFocusCell().row, 2);
}

TEST_F(GridTest, F2AndSpaceToggleACheckBox) {
  CGridCtrl grid;
  Make(grid, 3, 3);
  grid.SetItemType(1, 1, GVT_CHECKBOX);
  _variant_t no;
  // The value is built by hand to be a true VT_BOOL. VARIANT_TRUE is -1, not 1, so the checks
  // compare with the constants.
  no.vt = VT_BOOL;
  no.boolVal = VARIANT_FALSE;
  grid.SetItemValue(1, 1, no);
  grid.SetFocusCell(1, 1);
  // F2 would open an editor in a text cell; here it flips the value, and Space flips it back.
  grid.SendMessage(WM_KEYDOWN, VK_F2);
  EXPECT_EQ(grid.GetItemValue(1, 1).boolVal, VARIANT_TRUE);
  grid.SendMessage(WM_CHAR, VK_SPACE);
  EXPECT_EQ(grid.GetItemValue(1, 1).boolVal, VARIANT_FALSE);
  EXPECT_EQ(Editor(grid), nullptr);
}

TEST_F(GridTest, AWheelNotchScrollsTheWheelLines) {
  CGridCtrl grid;
  Make(grid, 60, 3, CRect(0, 0, 400, 200));
  ASSERT_EQ(grid.GetWheelLines(), 3);
  // One notch is 120, negative for scrolling down. The casts keep the sign within the high word.
  // Three lines take the top row from 1, the first below the fixed row, to 4.
  grid.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-120), 0);
  ProcessFor(20);
  EXPECT_EQ(grid.GetTopLeftNonFixedCell().row, 4);
  grid.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)120), 0);
  ProcessFor(20);
  EXPECT_EQ(grid.GetTopLeftNonFixedCell().row, 1);
}

TEST_F(GridTest, BackspaceStartsAnEditorThatDeletesTheLastCharacter) {
  CGridCtrl grid;
  Make(grid, 3, 3);
  grid.SetFocusCell(1, 1);
  // The editor opens on the cell's own text and the key then acts on it, so "1,1" becomes "1,". An
  // ordinary character replaces the text instead.
  grid.SendMessage(WM_CHAR, VK_BACK);
  CWnd* editor = Editor(grid);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->GetWindowTextString(), CString(u"1,"));
}

TEST_F(GridTest, TheIntegerEditorBeepsAtALetterAndKeepsItsText) {
  CGridCtrl grid;
  Make(grid, 3, 3);
  grid.SetItemType(1, 1, GVT_INTEGER);
  grid.SetItemValue(1, 1, _variant_t((LONG)7));
  grid.SetFocusCell(1, 1);
  // The digit opens the editor and replaces the 7, so the text is "5" and not "75".
  grid.SendMessage(WM_CHAR, u'5');
  CWnd* editor = Editor(grid);
  ASSERT_NE(editor, nullptr);
  Type(editor, u"x");
  EXPECT_EQ(m_beeps, 1);
  EXPECT_EQ(editor->GetWindowTextString(), CString(u"5"));
}

TEST_F(GridTest, ShiftEnterPutsACarriageReturnIntoAMultiLineCell) {
  CGridCtrl grid;
  Make(grid, 3, 3);
  grid.SetItemType(1, 1, GVT_VARIANT);
  grid.SetItemText(1, 1, u"a");
  grid.SetFocusCell(1, 1);
  ASSERT_TRUE(grid.EditFocusCell());
  CWnd* editor = Editor(grid);
  ASSERT_NE(editor, nullptr);
  // Moves the caret behind the "a", so that the line break is added after it and does not replace
  // it.
  editor->SendMessage(WM_KEYDOWN, VK_END);
  {
    // The messages carry no Shift state, so the key is held through the test hook. The scope must
    // end before the final "\r", which has to commit the edit and not add another line.
    afx::ScopedKeysHeld shift({VK_SHIFT});
    editor->SendMessage(WM_KEYDOWN, VK_RETURN);
    editor->SendMessage(WM_CHAR, VK_RETURN);
    editor->SendMessage(WM_KEYUP, VK_RETURN);
  }
  Type(editor, u"b\r");
  ProcessFor(10);
  EXPECT_EQ(grid.GetItemText(1, 1), CString(u"a\rb"));
}

TEST_F(GridTest, AnUnparsableDateIsRefusedAndTheStoredValueSurvives) {
  CGridCtrl grid;
  Make(grid, 3, 3);
  grid.SetItemType(1, 1, GVT_DATE);
  _variant_t date;
  date.vt = VT_DATE;
  date.date = 45000;
  grid.SetItemValue(1, 1, date);
  // The test compares with the text the grid itself made, so it does not depend on a date format.
  const CString before = grid.GetItemText(1, 1);
  ASSERT_FALSE(before.IsEmpty());
  grid.SetFocusCell(1, 1);
  grid.SendMessage(WM_CHAR, u'x');
  CWnd* editor = Editor(grid);
  ASSERT_NE(editor, nullptr);
  // Enter on "x" is refused with one beep, and the same editor object keeps the focus.
  editor->SendMessage(WM_CHAR, VK_RETURN);
  EXPECT_EQ(m_beeps, 1);
  EXPECT_EQ(Editor(grid), editor);  // still open
  // Leaving it anyway keeps the old value.
  grid.SetFocus();
  ProcessFor(10);
  EXPECT_EQ(grid.GetItemText(1, 1), before);
  EXPECT_EQ(grid.GetItemValue(1, 1).date, 45000);
}

TEST_F(GridTest, EscInTheListEditorLeavesACellWhoseValueMatchedNoChoice) {
  CGridCtrl grid;
  Make(grid, 3, 3);
  for (int i = 0; i < 3; ++i) {
    CString text;
    text.Format(u"choice %d", i);
    grid.GetColumnChoices(1).push_back({_variant_t((LONG)i), text});
  }
  grid.SetItemType(1, 1, GVT_LIST);
  // 9 matches none of the choices 0 to 2, so the list opens with no current row (-1).
  grid.SetItemValue(1, 1, _variant_t((LONG)9));
  grid.SetFocusCell(1, 1);
  grid.SendMessage(WM_CHAR, VK_SPACE);
  auto* list = dynamic_cast<CInPlaceList*>(CWnd::FromHandlePermanent(::GetFocus()));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetCurSel(), -1);
  list->SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(5, list->GetItemHeight() + 2));  // hovers row 1
  EXPECT_EQ(list->GetCurSel(), 1);
  // Hovering has already moved the list's current row to 1. Escape must drop that, leaving 9
  // stored and the cell unmodified.
  list->SendMessage(WM_CHAR, VK_ESCAPE);
  ProcessFor(10);
  EXPECT_EQ(grid.GetItemValue(1, 1).lVal, 9);
  EXPECT_FALSE(grid.GetItemState(1, 1) & GVIS_MODIFIED);
  // A click commits the row under the mouse.
  grid.SendMessage(WM_CHAR, VK_SPACE);
  // Escape closed the first list, so the pointer has to be fetched again.
  list = dynamic_cast<CInPlaceList*>(CWnd::FromHandlePermanent(::GetFocus()));
  ASSERT_NE(list, nullptr);
  // Two item heights plus 2 pixels falls in row 2, whose value is 2.
  list->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 2 * list->GetItemHeight() + 2));
  ProcessFor(10);
  EXPECT_EQ(grid.GetItemValue(1, 1).lVal, 2);
  EXPECT_EQ(grid.GetItemText(1, 1), CString(u"choice 2"));
}

TEST_F(GridTest, DraggingAHeadingBorderResizesTheColumn) {
  CGridCtrl grid;
  grid.AllowColumnResize = true;
  Make(grid, 4, 3);
  CRect heading;
  ASSERT_TRUE(grid.GetCellRect(0, 1, &heading));
  // One pixel inside the heading's right edge, close enough to count as its border.
  const LPARAM border = MAKELPARAM(heading.right - 1, heading.top + 3);
  // The hover comes before the press: the mouse mode goes to 8 over the border, to 9 while
  // dragging and back to 0 on release.
  grid.SendMessage(WM_MOUSEMOVE, 0, border);
  EXPECT_EQ(grid.GetMouseMode(), 8);
  grid.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, border);
  EXPECT_EQ(grid.GetMouseMode(), 9);
  // The width follows the distance from the column's left edge, so a release at left + 40 gives
  // 40.
  grid.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(heading.left + 40, heading.top + 3));
  grid.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(heading.left + 40, heading.top + 3));
  EXPECT_EQ(grid.GetColumnWidth(1), 40);
  EXPECT_EQ(grid.GetMouseMode(), 0);
}

TEST_F(GridTest, AClippedCellShowsItsTitleTipUntilAKey) {
  CGridCtrl grid;
  Make(grid, 4, 3);
  grid.SetColumnWidth(1, 30);
  grid.SetItemText(2, 1, u"a text much wider than thirty pixels");
  grid.SetFocus();
  ASSERT_EQ(::GetFocus(), grid.GetSafeHwnd());
  // "1,2" fits its column, so hovering there shows no tip; the long text in the 30-pixel column
  // does.
  grid.SendMessage(WM_MOUSEMOVE, 0, CellPoint(grid, 1, 2));
  EXPECT_FALSE(grid.GetTitleTip().IsShown());
  grid.SendMessage(WM_MOUSEMOVE, 0, CellPoint(grid, 2, 1));
  EXPECT_TRUE(grid.GetTitleTip().IsShown());
  grid.SendMessage(WM_KEYDOWN, VK_DOWN);
  EXPECT_FALSE(grid.GetTitleTip().IsShown());
}

// ---- sorting, clipboard, drag and drop ----

TEST_F(GridTest, HeadingClicksSortWithControlAddingKeysAndShiftDescending) {
  CGridCtrl grid;
  grid.ListMode = true;
  Make(grid, 5, 3);
  // Index 0 is a filler for the heading row. Rows 1 to 4 hold b1, a2, b3 and a4.
  const char16_t* a[] = {u"", u"b", u"a", u"b", u"a"};
  const char16_t* b[] = {u"", u"1", u"2", u"3", u"4"};
  for (int r = 1; r < 5; ++r) grid.SetItemText(r, 1, a[r]), grid.SetItemText(r, 2, b[r]);
  Click(grid, 0, 1);
  EXPECT_EQ(grid.GetItemText(1, 1), CString(u"a"));
  // Control adds column 2 as a second key, giving a2, a4, b1, b3. The heading suffixes number the
  // keys in order of weight.
  Click(grid, 0, 2, MK_CONTROL);
  ASSERT_EQ(grid.GetSortKeys().size(), 2u);
  EXPECT_EQ(grid.GetItemText(1, 2), CString(u"2"));
  EXPECT_EQ(grid.GetHeadingText(0, 1), CString(u"0,1 >1"));
  EXPECT_EQ(grid.GetHeadingText(0, 2), CString(u"0,2 >2"));
  {
    afx::ScopedKeysHeld keys({VK_CONTROL});
    Click(grid, 0, 2, MK_CONTROL);  // the last key flips
  }
  // The first key still sorts upwards while the second now sorts downwards: a4, a2, b3, b1.
  EXPECT_EQ(grid.GetItemText(1, 2), CString(u"4"));
  {
    afx::ScopedKeysHeld keys({VK_SHIFT});
    Click(grid, 0, 2, MK_SHIFT);
  }
  // Without Control the click replaces both keys with one descending key, so column 2 reads 4, 3,
  // 2, 1.
  ASSERT_EQ(grid.GetSortKeys().size(), 1u);
  EXPECT_EQ(grid.GetSortKeys()[0].ascending, 0);
  EXPECT_EQ(grid.GetItemText(1, 2), CString(u"4"));
  EXPECT_EQ(grid.GetItemText(4, 2), CString(u"1"));
}

TEST_F(GridTest, NumericPrefixesAndEmptyIntegersSort) {
  CGridCtrl grid;
  Make(grid, 4, 3);
  grid.SetItemText(1, 1, u"10 b");
  grid.SetItemText(2, 1, u"9 a");
  grid.SetItemText(3, 1, u"x");
  grid.SortRows({{1, 1}}, 1);
  // Compared as text, "10 b" comes before "9 a" because "1" sorts before "9". With the flag below,
  // the leading numbers 9 and 10 decide.
  EXPECT_EQ(grid.GetItemText(1, 1), CString(u"10 b"));
  grid.SetColumnFlags(1, GVCF_NUMERICPREFIX);
  grid.SortRows({{1, 1}}, 1);
  EXPECT_EQ(grid.GetItemText(1, 1), CString(u"9 a"));
  EXPECT_EQ(grid.GetItemText(2, 1), CString(u"10 b"));

  GridItem integer;
  integer.mask = GVIF_TYPE;
  integer.type = GVT_INTEGER;
  // The column becomes integer before its texts are set, so "-3" and "5" are compared as numbers.
  grid.SetColumnFormat(2, integer);
  grid.SetItemText(1, 2, u"5");
  grid.SetItemText(2, 2, u"");
  grid.SetItemText(3, 2, u"-3");
  grid.SortRows({{2, 1}}, 1);
  // An empty integer sorts below every number here; if it counted as 0 it would land between -3
  // and 5.
  EXPECT_EQ(grid.GetItemText(1, 2), CString(u""));
  EXPECT_EQ(grid.GetItemText(2, 2), CString(u"-3"));
  EXPECT_EQ(grid.GetItemText(3, 2), CString(u"5"));
}

TEST_F(GridTest, CopyKeepsTheTabOfAnUnselectedCellAndPasteRoundTrips) {
  CGridCtrl grid;
  Make(grid, 4, 5);
  grid.SetSelectedRange(GridCellRange(1, 1, 1, 3));
  // Clears the selected bit of the middle cell alone, leaving a gap in the selected range.
  grid.SetItemState(1, 2, grid.GetItemState(1, 2) & ~GVIS_SELECTED);
  std::unique_ptr<COleDataSource> source(grid.CopyTextFromGrid());
  ASSERT_TRUE(source);
  const auto* bytes = source->Data(CF_UNICODETEXT);
  ASSERT_TRUE(bytes);
  // The skipped cell leaves its tab behind, so "1,3" keeps its column when pasted. The cast reads
  // up to the terminating null in the data.
  EXPECT_EQ(CString((const char16_t*)bytes->data()), CString(u"1,1\t\t1,3"));
  COleDataObject data;
  data.Attach(*source);
  ASSERT_TRUE(grid.PasteTextToGrid(2, 1, &data));
  EXPECT_EQ(grid.GetItemText(2, 1), CString(u"1,1"));
  // The empty field overwrites the "2,2" that stood here.
  EXPECT_EQ(grid.GetItemText(2, 2), CString(u""));
  EXPECT_EQ(grid.GetItemText(2, 3), CString(u"1,3"));

  // Nothing selected: the focus cell alone is copied, selected or not; without one, nothing.
  grid.SetSelectedRange(GridCellRange());
  grid.SetFocusCell(3, 4);
  source.reset(grid.CopyTextFromGrid());
  ASSERT_TRUE(source);
  EXPECT_EQ(CString((const char16_t*)source->Data(CF_UNICODETEXT)->data()), CString(u"3,4"));
  grid.SetFocusCell(-1, -1);
  EXPECT_EQ(grid.CopyTextFromGrid(), nullptr);
}

TEST_F(GridTest, ControlKeysCopyCutAndPasteThroughTheClipboard) {
  CGridCtrl grid;
  Make(grid, 5, 4);
  grid.SetItemReadOnly(1, 2, true);
  grid.SetFocusCell(1, 1);
  grid.SetSelectedRange(GridCellRange(1, 1, 2, 2));
  {
    afx::ScopedKeysHeld control({VK_CONTROL});
    // The message carries the virtual key code, which for a letter key is its capital.
    grid.SendMessage(WM_KEYDOWN, 'X');
  }
  EXPECT_EQ(grid.GetItemText(1, 1), CString(u""));
  EXPECT_EQ(grid.GetItemText(1, 2), CString(u"1,2"));  // read-only cells are not cleared
  EXPECT_EQ(grid.GetItemText(2, 2), CString(u""));
  // With the selection gone, the paste starts at the focus cell (3,2).
  grid.SetSelectedRange(GridCellRange());
  grid.SetFocusCell(3, 2);
  {
    afx::ScopedKeysHeld control({VK_CONTROL});
    grid.SendMessage(WM_KEYDOWN, 'V');
  }
  EXPECT_EQ(grid.GetItemText(3, 2), CString(u"1,1"));
  // The read-only cell was spared by the cut but still copied, so its text arrives here.
  EXPECT_EQ(grid.GetItemText(3, 3), CString(u"1,2"));
  EXPECT_EQ(grid.GetItemText(4, 2), CString(u"2,1"));
  EXPECT_EQ(grid.GetItemText(4, 3), CString(u"2,2"));
}

TEST_F(GridTest, PasteKeepsCommasAndEmptyFieldsAndSparesReadOnlyCells) {
  CGridCtrl grid;
  Make(grid, 4, 5);
  grid.SetItemReadOnly(1, 3, true);
  // "c" meets the read-only cell and is dropped, yet "d" still lands one column further on. The
  // line break returns to the starting column, 1, in the next row.
  ASSERT_TRUE(grid.PasteText(1, 1, u"a, b\t\tc\td\r\nnext"));
  EXPECT_EQ(grid.GetItemText(1, 1), CString(u"a, b"));
  EXPECT_EQ(grid.GetItemText(1, 2), CString(u""));
  EXPECT_EQ(grid.GetItemText(1, 3), CString(u"1,3"));  // read-only
  EXPECT_EQ(grid.GetItemText(1, 4), CString(u"d"));
  EXPECT_EQ(grid.GetItemText(2, 1), CString(u"next"));
  // The only target cell is read-only, so nothing is pasted and the call reports false.
  EXPECT_FALSE(grid.PasteText(1, 3, u"x"));
}

TEST_F(GridTest, TextDropsOntoAnotherGridAndWithinOne) {
  CGridCtrl source, target;
  source.AllowDragAndDrop = target.AllowDragAndDrop = true;
  Make(source, 4, 3, CRect(0, 0, 300, 200));
  Make(target, 4, 3, CRect(300, 0, 600, 200));
  target.SetItemReadOnly(2, 2, true);
  source.SetFocus();
  Click(source, 1, 1);
  std::unique_ptr<COleDataSource> data(source.CopyTextFromGrid());
  ASSERT_TRUE(data);
  // Sends a drag-enter and then a drop straight to the widget, and returns whether the grid
  // accepted the drop. The events only point to the mime data, so it must outlive both.
  auto drop = [&](CGridCtrl& grid, int row, int col) {
    CRect rect;
    grid.GetCellRect(row, col, &rect);
    const QPoint at(rect.left + 3, rect.top + 3);
    std::unique_ptr<QMimeData> mime(data->ToMimeData());
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid.GetWidget(), &enter);
    QDropEvent dropped(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid.GetWidget(), &dropped);
    return dropped.isAccepted();
  };
  // Moving from a press on the selected cell tells the owner a drag may start.
  m_owner.codes.clear();
  // The press lands on a cell that is already selected; moving on with the button down then starts
  // a drag, not a new selection.
  source.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, CellPoint(source, 1, 1));
  source.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, CellPoint(source, 2, 1));
  EXPECT_NE(std::find(m_owner.codes.begin(), m_owner.codes.end(), GVN_BEGINDRAG), m_owner.codes.end());
  source.SendMessage(WM_LBUTTONUP, 0, CellPoint(source, 2, 1));
  // The image is made from the focus cell, so the focus is put back on (1,1) after the mouse
  // moves.
  source.SetFocusCell(1, 1);
  SIZE imageSize{};
  std::unique_ptr<CImageList> image(source.CreateDragImage(&imageSize));
  ASSERT_TRUE(image);
  CRect focusRect;
  source.GetCellRect(1, 1, &focusRect);
  EXPECT_EQ(imageSize.cx, focusRect.Width() + 1);
  EXPECT_EQ(image->GetImageCount(), 1);
  EXPECT_TRUE(drop(target, 1, 2));
  EXPECT_EQ(target.GetItemText(1, 2), CString(u"1,1"));
  EXPECT_FALSE(drop(target, 2, 2));
  EXPECT_EQ(target.GetItemText(2, 2), CString(u"2,2"));
  EXPECT_TRUE(drop(source, 3, 2));
  EXPECT_EQ(source.GetItemText(3, 2), CString(u"1,1"));
  // The highlight shown under a drag must be gone once the drop is done.
  EXPECT_FALSE(source.GetItemState(3, 2) & GVIS_DROPHILITED);
}

// A filled grid with check boxes, a sort heading and an open editor, saved where
// VELMORA_SCREENSHOT_DIR points.
TEST_F(GridTest, DISABLED_Screenshots) {
  // The DISABLED_ prefix keeps this out of normal runs; it must be asked for explicitly and also
  // needs the folder variable.
  const QByteArray folder = qgetenv("VELMORA_SCREENSHOT_DIR");
  if (folder.isEmpty()) GTEST_SKIP() << "VELMORA_SCREENSHOT_DIR is not set";
  QDir().mkpath(QString::fromLocal8Bit(folder));
  // A blinking caret would show or not by when the picture is taken.
  QApplication::setCursorFlashTime(0);
  CGridCtrl grid;
  grid.ListMode = false;
  Make(grid, 8, 4, CRect(0, 0, 420, 220));
  grid.SetItemText(0, 1, u"Subject");
  grid.SetItemText(0, 2, u"Printed");
  grid.SetItemText(0, 3, u"Price");
  for (int r = 1; r < 8; ++r) {
    grid.SetItemType(r, 2, GVT_CHECKBOX);
    _variant_t flag;
    flag.vt = VT_BOOL;
    flag.boolVal = r % 2 ? VARIANT_TRUE : VARIANT_FALSE;
    grid.SetItemValue(r, 2, flag);
    // Make left a text such as "3,2" here; null removes it so that only the check box is drawn.
    grid.SetItemText(r, 2, nullptr);
    grid.SetItemType(r, 3, GVT_DECIMAL, 2);
    grid.SetItemValue(r, 3, _variant_t(r * 1.25));
  }
  // Column 1 already reads "1,1" to "7,1" in order, so the sort marks the heading without moving a
  // row.
  grid.SetSortKeys({{1, 1}});
  grid.Sort();
  grid.SetFocusCell(3, 1);
  grid.SetSelectedRange(GridCellRange(3, 1, 4, 1));
  grid.Invalidate();
  // Gives the grid time to paint before the picture is taken.
  ProcessFor(30);
  EXPECT_TRUE(grid.GetWidget()->grab().save(QString::fromLocal8Bit(folder) + "/grid_filled.png"));
  ASSERT_TRUE(grid.EditFocusCell());
  ProcessFor(30);
  EXPECT_TRUE(grid.GetWidget()->grab().save(QString::fromLocal8Bit(folder) + "/grid_editor.png"));
}

}  // namespace
