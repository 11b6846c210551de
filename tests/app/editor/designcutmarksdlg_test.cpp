// The cut marks dialog under typed offsets, clicks and the unit list: what it shows for a
// record, what OK stores, and that millimetre offsets and the marks' second flags survive it.
#include "editor/designcutmarksdlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include "dialogdriver.h"

namespace {

// The defaults describe a record along the width with its pass-through byte clear, so a test
// spells out only what it varies. Unit 3 is inches and 4 is millimetres, as the unit switching
// test shows.
CCutMarks Marks(int unit, std::vector<CCutMark> marks, bool alongWidth = true, bool assigned = false) {
  CCutMarks record;
  record.unit = unit;
  record.marks = std::move(marks);
  record.alongWidth = alongWidth;
  record.assigned = assigned;
  return record;
}

class CutMarksDlgTest : public ::testing::Test {
 protected:
  void SetUp() override { EditorApp(); }

  // The grid's in-place editor, when one is open.
  static QLineEdit* Editor(CDesignCutMarksDlg& dialog) {
    for (QLineEdit* edit : dialog.GetGrid().GetWidget()->findChildren<QLineEdit*>())
      if (edit->isVisible()) return edit;
    return nullptr;
  }
  // Types into the offset editor that New opened and ends it with Enter.
  static void TypeOffset(CDesignCutMarksDlg& dialog, const QString& text) {
    // New must have opened the editor first. A failed assertion here leaves only this helper, so
    // the calling script still goes on to its OK or Cancel click.
    QLineEdit* editor = Editor(dialog);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    PumpFor(5);
  }
  static void ClickCell(CDesignCutMarksDlg& dialog, int row, int col) {
    RECT cell{};
    ASSERT_TRUE(dialog.GetGrid().GetCellRect(row, col, &cell));
    // Clicks the middle of the cell in the grid widget's own coordinates, so a cell from 100 to
    // 180 across is hit at 140. GetCellRect has to succeed first, or the zeroed rectangle would
    // send the click to the corner.
    QTest::mouseClick(dialog.GetGrid().GetWidget(), Qt::LeftButton, Qt::NoModifier,
                      QPoint((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2));
    PumpFor(5);
  }
  static double Offset(CDesignCutMarksDlg& dialog, int row) {
    // Reads the value behind the offset cell, not its text, which is cut to the decimals of the
    // current unit.
    _variant_t value = dialog.GetGrid().GetItemValue(row, 1);
    value.ChangeType(VT_R8);
    return value.dblVal;
  }
};

TEST_F(CutMarksDlgTest, NoMarksShowsTheHeaderOnlyAndNewAddsAHardMarkBeingEdited) {
  CDesignCutMarksDlg dialog(Marks(3, {}));
  const INT_PTR result = RunScripted(dialog, [&] {
    // Row 0 is the header, so a row count is always one more than the number of marks.
    EXPECT_EQ(dialog.GetGrid().GetRowCount(), 1);
    EXPECT_EQ(dialog.GetGrid().GetItemText(0, 1), CString(u"Offset"));
    EXPECT_EQ(dialog.GetGrid().GetItemText(0, 2), CString(u"Hard"));
    EXPECT_FALSE(IsEnabled(dialog, IDC_CUT_MARKS_REMOVE));
    ClickControl(dialog, IDC_CUT_MARKS_NEW);
    EXPECT_EQ(dialog.GetGrid().GetRowCount(), 2);
    EXPECT_TRUE(IsEnabled(dialog, IDC_CUT_MARKS_REMOVE));
    // New puts the focus on the new row's offset cell with the editor open, which is what lets
    // TypeOffset type without clicking first.
    EXPECT_EQ(dialog.GetGrid().GetFocusCell(), GridCellID(1, 1));
    TypeOffset(dialog, "2.5");
    ClickControl(dialog, IDOK);
  });
  ASSERT_EQ(result, IDOK);
  const CCutMarks& stored = dialog.GetCutMarks();
  ASSERT_EQ(stored.marks.size(), 1u);
  // A new mark starts hard with its second flag clear, and only the offset was typed.
  EXPECT_EQ(stored.marks[0], (CCutMark{2.5, true, false}));
  EXPECT_EQ(stored.unit, 3);
}

TEST_F(CutMarksDlgTest, OffsetsAreStoredSortedAndRemoveDeletesTheClickedRow) {
  CDesignCutMarksDlg dialog(Marks(3, {}));
  const INT_PTR result = RunScripted(dialog, [&] {
    for (const char* typed : {"5", "2", "9", "3"}) {
      ClickControl(dialog, IDC_CUT_MARKS_NEW);
      // The rows stay in the order of entry while the dialog is open: 5, 2, 9, 3 in rows 1 to 4.
      // Sorting shows only in the stored record.
      TypeOffset(dialog, typed);
    }
    // The third mark (9) is taken out again, and the last one made soft.
    ClickCell(dialog, 3, 1);
    EXPECT_EQ(dialog.GetGrid().GetFocusCell().row, 3);
    EXPECT_TRUE(IsEnabled(dialog, IDC_CUT_MARKS_REMOVE));
    ClickControl(dialog, IDC_CUT_MARKS_REMOVE);
    // The header and three marks are left, and 3 has moved up from row 4 to row 3.
    EXPECT_EQ(dialog.GetGrid().GetRowCount(), 4);
    // Remove goes grey again after a deletion, so a second press cannot take a row nobody clicked.
    EXPECT_FALSE(IsEnabled(dialog, IDC_CUT_MARKS_REMOVE));
    // A click in the Hard column flips the flag; row 3 now holds offset 3, hence the single soft
    // mark expected below.
    ClickCell(dialog, 3, 2);
    ClickControl(dialog, IDOK);
  });
  ASSERT_EQ(result, IDOK);
  const std::vector<CCutMark> expected{{2, true, false}, {3, false, false}, {5, true, false}};
  EXPECT_EQ(dialog.GetCutMarks().marks, expected);
}

TEST_F(CutMarksDlgTest, SwitchingUnitsConvertsWithoutLosingTheDecimals) {
  CDesignCutMarksDlg dialog(Marks(3, {{1.5, true, false}}));
  const INT_PTR result = RunScripted(dialog, [&] {
    EXPECT_EQ(dialog.GetGrid().GetItemText(1, 1), CString(u"1.500"));
    // Changing the unit converts the offsets: 1.5 inches times 25.4 is 38.1 mm, shown with two
    // decimals where inches have three.
    ASSERT_TRUE(ChooseFromMenuList(dialog, IDC_CUT_MARKS_UNITS, u"mm"));
    EXPECT_EQ(dialog.GetGridUnit(), 4);
    EXPECT_EQ(dialog.GetGrid().GetItemText(1, 1), CString(u"38.10"));
    EXPECT_DOUBLE_EQ(Offset(dialog, 1), 38.1);
    ASSERT_TRUE(ChooseFromMenuList(dialog, IDC_CUT_MARKS_UNITS, u"inch"));
    EXPECT_EQ(dialog.GetGrid().GetItemText(1, 1), CString(u"1.500"));
    ClickControl(dialog, IDOK);
  });
  ASSERT_EQ(result, IDOK);
  ASSERT_EQ(dialog.GetCutMarks().marks.size(), 1u);
  // Compared exactly, so the trip from 1.5 to 38.1 and back must leave no rounding drift in the
  // stored offset.
  EXPECT_EQ(dialog.GetCutMarks().marks[0].offset, 1.5);
  EXPECT_EQ(dialog.GetCutMarks().unit, 3);
}

// Opening and OK keep what the record held: millimetre fractions, every mark's second flag and
// the pass-through byte; only the axis the user chose changes.
TEST_F(CutMarksDlgTest, OkKeepsMillimetreFractionsSecondFlagsAndThePassThroughByte) {
  // The three marks mix both flags and use fractions of a millimetre, so a lost flag or a rounded
  // offset shows in the comparison with the given marks.
  const CCutMarks given =
      Marks(4, {{12.5, true, true}, {38.1, false, false}, {60.25, false, true}}, true, /*assigned*/ true);
  CDesignCutMarksDlg dialog(given);
  const INT_PTR result = RunScripted(dialog, [&] {
    EXPECT_EQ(dialog.GetGrid().GetItemText(2, 1), CString(u"38.10"));
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_CUT_MARKS_HORIZONTAL), UINT(BST_CHECKED));
    ClickControl(dialog, IDC_CUT_MARKS_VERTICAL);
    ClickControl(dialog, IDOK);
  });
  ASSERT_EQ(result, IDOK);
  const CCutMarks& stored = dialog.GetCutMarks();
  EXPECT_EQ(stored.marks, given.marks);
  EXPECT_EQ(stored.unit, 4);
  EXPECT_TRUE(stored.assigned);
  EXPECT_FALSE(stored.alongWidth);
}

TEST_F(CutMarksDlgTest, TheVerticalAxisOpensCheckedAndCancelKeepsTheCallersRecord) {
  CDesignCutMarksDlg dialog(Marks(3, {{1, true, false}}, false));
  const INT_PTR result = RunScripted(dialog, [&] {
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_CUT_MARKS_VERTICAL), UINT(BST_CHECKED));
    ClickControl(dialog, IDC_CUT_MARKS_NEW);
    // The typed mark exists only in the dialog's grid; Cancel must leave the record with the one
    // mark it came with.
    TypeOffset(dialog, "4");
    ClickControl(dialog, IDCANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(dialog.GetCutMarks().marks.size(), 1u);
}

}  // namespace
