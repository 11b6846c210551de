/*
 * Runs the table list dialog over three records and checks its row buttons, its order of rows and
 * what OK and Cancel do to the list. Each record carries its own value in one byte of the red
 * table, so a test can tell whose data the editing control shows and where an edit ended up. Steps
 * act on the open dialog through clicks, grid notifications or typed keys, and the caller's list
 * is examined once the modal run is over. Grid rows count from 1 because row 0 is the header, so
 * list index 2 is row 3.
 */
#include "output/lutdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "afx/buttonimage.h"
#include "dialogstestenv.h"
#include "imaging/luteditor.h"
#include "output/output_resource.h"
#include "outputtestenv.h"

namespace {

using dialogtest::Click;
using dialogtest::Enabled;
using dialogtest::RunModal;

// The first byte of the red table, which the tests edit.
constexpr size_t kLutRedFirst = 256;

// Builds a record by reading its table data into a variant, changing one byte in the array and
// handing the variant back to the record's object. The byte serves as a fingerprint: the fixture
// uses 11, 22 and 33.
CLutRecord MakeLut(const char16_t* id, const char16_t* name, BYTE redFirst) {
  CLutRecord record;
  record.id = id;
  record.name = name;
  record.SetModeTwo();
  // The object must exist before put_Data is called through it below.
  record.EnsureObject();
  VARIANT data;
  VariantInit(&data);
  record.GetData(data);
  BYTE* bytes = nullptr;
  SafeArrayAccessData(data.parray, (void**)&bytes);
  bytes[kLutRedFirst] = redFirst;
  // The array has to be unlocked before VariantClear, which can't free a locked one.
  SafeArrayUnaccessData(data.parray);
  record.object->put_Data(data);
  VariantClear(&data);
  return record;
}

BYTE RedFirstOf(const CLutRecord& record) {
  VARIANT data;
  VariantInit(&data);
  record.GetData(data);
  BYTE* bytes = nullptr;
  SafeArrayAccessData(data.parray, (void**)&bytes);
  // Copied out while the array is locked; the pointer is of no use once the variant has been
  // cleared.
  const BYTE value = bytes[kLutRedFirst];
  SafeArrayUnaccessData(data.parray);
  VariantClear(&data);
  return value;
}

std::vector<CString> Names(const CLutList& list) {
  std::vector<CString> names;
  for (int i = 0; i < list.GetCount(); ++i) names.push_back(list.GetAt(i).name);
  return names;
}

// The buttons that follow the focus row: remove, up, down and the editing control.
std::vector<bool> RowButtons(CLUTsDlg& dialog) {
  return {Enabled(dialog, IDC_LUT_REMOVE), Enabled(dialog, IDC_LUT_UP), Enabled(dialog, IDC_LUT_DOWN),
          Enabled(dialog, IDC_LUT_EDITOR)};
}

// A click on a row as the grid reports it.
void FocusRow(CLUTsDlg& dialog, int row) {
  // The focus is moved first, so that the dialog finds the new row when the notification reaches
  // it.
  dialog.GetGrid().SetFocusCell(row, 1);
  dialog.GetGrid().SendNotify(GVN_ROWSELCHANGED, row, -1);
}

class LutDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outputtest::ResetPrintProfile();
    luts.Add(MakeLut(u"id-a", u"A", 11));
    luts.Add(MakeLut(u"id-b", u"B", 22));
    luts.Add(MakeLut(u"id-c", u"C", 33));
  }
  // Handed to the dialog under test and examined afterwards: OK changes it, Cancel must not.
  CLutList luts;
};

TEST_F(LutDialogTest, AnUnknownSelectedIdFocusesNoRow) {
  CLUTsDlg dialog(luts, 1, u"id-none", nullptr);
  RunModal(dialog, [&] {
    CGridCtrl& grid = dialog.GetGrid();
    // Both -1 and the header row 0 count as no row here.
    EXPECT_LE(grid.GetFocusCell().row, 0);
    EXPECT_EQ(RowButtons(dialog), (std::vector<bool>{false, false, false, false}));
    EXPECT_NE(dialog.GetEditor(), nullptr);
    for (int id : {IDC_LUT_UP, IDC_LUT_DOWN}) {
      const QImage icon = AfxIconImage((HICON)dialog.GetDlgItem(id)->SendMessage(BM_GETIMAGE, IMAGE_ICON, 0));
      EXPECT_EQ(icon.size(), QSize(16, 16)) << id;
    }
    // The header and the three records.
    EXPECT_EQ(grid.GetRowCount(false), 4);
    EXPECT_EQ(grid.GetItemText(0, 1), CString(u"Description"));
    EXPECT_EQ(grid.GetItemText(2, 1), CString(u"B"));
    const LONG units = GetDialogBaseUnits();
    // The expected sizes are worked out from the font's base units, so they hold for any dialog
    // font. With units of 8 by 16 the row is 16 * 9 / 8 = 18 high and the column 8 * 6.5 / 4 = 13
    // wide.
    EXPECT_EQ(grid.GetRowHeight(0), int(HIWORD(units) * 9 / 8));
    EXPECT_EQ(grid.GetColumnWidth(0), int(LOWORD(units) * 6.5 / 4));
    dialog.EndDialog(IDCANCEL);
  });
}

TEST_F(LutDialogTest, NewThenOkAddsANamelessLutAndChoosesIt) {
  CLUTsDlg dialog(luts, 1, u"id-b", nullptr);
  std::vector<bool> buttons;
  INT_PTR result = RunModal(dialog, [&] {
    Click(dialog, IDC_LUT_NEW);
    buttons = RowButtons(dialog);
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  // The new table takes the last row and the focus, so all but the down button are enabled.
  EXPECT_EQ(buttons, (std::vector<bool>{true, true, false, true}));
  ASSERT_EQ(luts.GetCount(), 4);
  const CLutRecord added = luts.GetAt(3);
  EXPECT_TRUE(added.name.IsEmpty());
  EXPECT_EQ(CString(added.id).GetLength(), 22);
  EXPECT_EQ(dialog.GetChosenId(), CString(added.id));
  EXPECT_EQ(added.mode, 1);
  EXPECT_FALSE(added.IsEmpty());  // taken from the editing control
}

// Keys as the keyboard gives them, to the window with the focus.
void TypeKeys(const QString& text) {
  for (QChar ch : text) {
    // Qt's letter key codes equal the upper-case characters, so 'a' is sent as the key for A while
    // the event text keeps the small letter. Return has a code of its own that differs from '\r'.
    const int key = ch == QLatin1Char('\r') ? static_cast<int>(Qt::Key_Return) : ch.toUpper().unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
    // The focus widget is looked up anew for each event, because a key press can open or close the
    // cell's edit field and so move the focus.
    QApplication::sendEvent(QApplication::focusWidget(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
    // The press may have left no widget with the focus; then there is nothing to release the key
    // on.
    if (QApplication::focusWidget()) QApplication::sendEvent(QApplication::focusWidget(), &release);
  }
}

TEST_F(LutDialogTest, ANewTableIsNamedByTypingIntoItsRow) {
  CLUTsDlg dialog(luts, 1, u"id-b", nullptr);
  int rows = 0;
  CString name;
  RunModal(dialog, [&] {
    // No cell is clicked after this, so the new row must be ready for typing at once.
    Click(dialog, IDC_LUT_NEW);
    // Letters that are access keys of the dialog's buttons ("r" of "&Remove") are text here.
    TypeKeys(QStringLiteral("Warm\r"));
    rows = dialog.GetGrid().GetRowCount(false);
    name = dialog.GetGrid().GetItemText(4, 1);
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(rows, 5);
  EXPECT_EQ(name, CString(u"Warm"));
  ASSERT_EQ(luts.GetCount(), 4);
  EXPECT_EQ(luts.GetAt(3).name, CString(u"Warm"));
}

TEST_F(LutDialogTest, UpAndDownFollowTheRowAndTheOrderIsKept) {
  CLUTsDlg dialog(luts, 1, u"id-b", nullptr);
  std::vector<std::vector<bool>> buttons;
  RunModal(dialog, [&] {
    EXPECT_EQ(dialog.GetGrid().GetFocusCell().row, 2);
    buttons.push_back(RowButtons(dialog));
    Click(dialog, IDC_LUT_UP);  // B A C, on row 1
    buttons.push_back(RowButtons(dialog));
    Click(dialog, IDC_LUT_DOWN);  // A B C
    Click(dialog, IDC_LUT_DOWN);  // A C B, on the last row
    buttons.push_back(RowButtons(dialog));
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  // The three states belong to rows 2, 1 and 3: a middle row allows both moves, the first has no
  // up and the last no down.
  EXPECT_EQ(buttons, (std::vector<std::vector<bool>>{
                         {true, true, true, true}, {true, false, true, true}, {true, true, false, true}}));
  EXPECT_EQ(Names(luts), (std::vector<CString>{u"A", u"C", u"B"}));
  EXPECT_TRUE(dialog.GetChosenId().IsEmpty());  // moving closes the editor
}

TEST_F(LutDialogTest, CancelAfterEditsLeavesTheListAsItWas) {
  CLUTsDlg dialog(luts, 0, u"id-a", nullptr);
  RunModal(dialog, [&] {
    auto* editor = dynamic_cast<yvoImage::CLutEditor*>(dialog.GetEditor());
    ASSERT_NE(editor, nullptr);
    // Writing into the control's tables stands in for a curve changed by the user.
    editor->Tables()[kLutRedFirst] = 99;
    // Leaving row 1 makes the dialog take the edit, so Cancel has to drop a change already taken,
    // a new row 4 and the removal of C.
    FocusRow(dialog, 2);
    Click(dialog, IDC_LUT_NEW);
    FocusRow(dialog, 3);
    Click(dialog, IDC_LUT_REMOVE);
    dialog.SendMessage(WM_COMMAND, IDCANCEL);
  });
  EXPECT_EQ(Names(luts), (std::vector<CString>{u"A", u"B", u"C"}));
  // Still the 11 from SetUp, not the 99 written into the editor.
  EXPECT_EQ(RedFirstOf(luts.GetAt(0)), 11);
}

TEST_F(LutDialogTest, AnEditIsTakenBeforeTheControlShowsAnotherRow) {
  CLUTsDlg dialog(luts, 1, u"id-a", nullptr);
  BYTE shown = 0;
  RunModal(dialog, [&] {
    auto* editor = dynamic_cast<yvoImage::CLutEditor*>(dialog.GetEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->Tables()[kLutRedFirst], 11);
    editor->Tables()[kLutRedFirst] = 99;
    // The move from row 1 to row 3 must first store 99 in record A and then load C. In the wrong
    // order the edit would be lost or land in C; the 33 read next and the 99 found in A after OK
    // rule out both.
    FocusRow(dialog, 3);
    shown = editor->Tables()[kLutRedFirst];
    dialog.GetGrid().SetItemText(3, 1, u"C renamed");
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  EXPECT_EQ(shown, 33);
  EXPECT_EQ(RedFirstOf(luts.GetAt(0)), 99);
  EXPECT_EQ(Names(luts), (std::vector<CString>{u"A", u"B", u"C renamed"}));
  // The choice follows the row that is current at OK, not the id the dialog was opened with.
  EXPECT_EQ(dialog.GetChosenId(), CString(u"id-c"));
}

}  // namespace
