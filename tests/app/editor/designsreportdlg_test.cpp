// The designs report over a catalogue of design folders: rows, duplicates, filters, the double
// click and the export's bytes.
#include "editor/designsreportdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "afx/dialoghook.h"
#include "afx/keystate.h"
#include "designs/designs.h"
#include "editortestenv.h"
#include "support/testsupport.h"

namespace {

// One catalogue entry as the report sees it. The path is handed out by itself, while kind,
// description and key travel in the DesignHeader. An empty key means the design has none, so two
// empty keys are not duplicates of each other.
struct FakeDesign {
  CString path;
  int32_t kind;
  CString description;
  CString key;
};

// A catalogue held in memory and addressed by position: folder counts from 0 in the order of
// GetCatalogueFolders(), and item from 0 up to GetCatalogueCount(folder) - 1. The indexes go
// straight into the vectors, so callers must stay within those ranges.
class FakeDesignSets : public CDesignSets {
 public:
  QList<CString> GetCatalogueFolders() const override {
    QList<CString> names;
    for (const auto& folder : folders) names.push_back(folder.first);
    return names;
  }
  int32_t GetCatalogueCount(int folder) const override {
    return int32_t(folders[size_t(folder)].second.size());
  }
  CString GetCataloguePath(int folder, int item) const override {
    return folders[size_t(folder)].second[size_t(item)].path;
  }
  // Only kind, description and key are filled in; whatever else the header holds keeps its
  // default.
  DesignHeader GetCatalogueInfo(int folder, int item) const override {
    const FakeDesign& design = folders[size_t(folder)].second[size_t(item)];
    DesignHeader header;
    header.kind = design.kind;
    header.Description = design.description;
    header.Key = design.key;
    return header;
  }
  // The order of folders and of the designs inside them is also the row order that kAllRows
  // expects.
  std::vector<std::pair<CString, std::vector<FakeDesign>>> folders;
};

// The job of the report's cases: an empty folder, A.sst and a.SST of one kind in two folders,
// the same id in another kind, two empty keys, one shared key, a package and a quote.
FakeDesignSets ReportJob() {
  FakeDesignSets sets;
  // The summary counts follow from this table: 3 folders, and 4 + 3 = 7 designs including the
  // package. A.sst with a.SST makes one duplicate id, and key9 with KEY9 makes one duplicate key.
  // A.fht shares the name but not the kind, so it is not flagged.
  sets.folders = {
      {u"/jobs/empty", {}},
      {u"/jobs/strips",
       {{u"/jobs/strips/A.sst", SubjectStrip, u"Class strip", u""},
        {u"/jobs/strips/B.sst", SubjectStrip, u"", u""},
        {u"/jobs/strips/pack.pkg", Package, u"", u""},
        {u"/jobs/strips/K1.sst", SubjectStrip, u"Say \"cheese\", please", u"key9"}}},
      {u"/jobs/more",
       {{u"/jobs/more/a.SST", SubjectStrip, u"", u""},
        {u"/jobs/more/A.fht", FolderHeader, u"", u""},
        {u"/jobs/more/K2.sst", SubjectStrip, u"", u"KEY9"}}},
  };
  return sets;
}

// Answers the save-file dialog with a fixed path and keeps message boxes.
class ReportHook : public afx::DialogHook {
 public:
  // The hook is active for exactly the lifetime of the object. The previous hook is kept and put
  // back by the destructor, so hooks must be destroyed in the reverse order of their creation.
  ReportHook() { m_previous = afx::SetDialogHook(this); }
  ~ReportHook() override { afx::SetDialogHook(m_previous); }
  // Answering at once keeps a modal box from blocking the test; the text is kept so that the test
  // can check it afterwards.
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    boxes.push_back(text);
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  // Checks the arguments that are the same for every export, records the folder the dialog would
  // start in, and returns whatever the test has put in answer.
  std::optional<std::u16string> FileDialog(HWND, bool save, const std::u16string& title,
                                           const std::u16string& folder, const std::u16string& extension,
                                           const std::u16string& filter, DWORD flags) override {
    EXPECT_TRUE(save);
    EXPECT_EQ(title, u"Text file to export designs report");
    EXPECT_EQ(extension, u"txt");
    EXPECT_EQ(filter, u"Text Files (*.txt)|*.txt|All Files (*.*)|*.*||");
    EXPECT_EQ(flags, DWORD(OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST |
                           OFN_CREATEPROMPT | OFN_ENABLESIZING));
    startFolders.push_back(folder);
    return answer;
  }
  // Must be set before the export button is clicked; an empty value acts as Cancel.
  std::optional<std::u16string> answer;
  // Gets one entry for each dialog opened, including the cancelled ones.
  std::vector<std::u16string> startFolders;
  std::vector<std::u16string> boxes;

 private:
  afx::DialogHook* m_previous;
};

std::string Text(const CString& text) { return CStringToUtf8(text); }

// Columns 1 to 4 of each row with its height's visibility, as "text|type|key|issue".
std::vector<std::string> ShownRows(CDesignsReportDlg& dlg) {
  // Row 0 holds the headings, so the loop starts at 1. Column 0, the running number, is left out
  // of the text.
  std::vector<std::string> rows;
  for (int row = 1; row < dlg.m_grid.GetRowCount(); ++row) {
    // The filters hide a row by giving it zero height and do not remove it, so row numbers stay
    // the same whatever is filtered.
    if (dlg.m_grid.GetRowHeight(row) == 0) continue;
    std::string line;
    for (int col = 1; col <= 4; ++col) line += (col > 1 ? "|" : "") + Text(dlg.m_grid.GetItemText(row, col));
    rows.push_back(line);
  }
  return rows;
}

void Click(CDialog& dlg, int id) { QTest::mouseClick(dlg.GetDlgItem(id)->GetWidget(), Qt::LeftButton); }

void TypeSearch(CDialog& dlg, const QString& text) {
  auto* edit = qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_DESIGNS_REPORT_SEARCH)->GetWidget());
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->selectAll();
  // keyClicks with an empty string sends no key at all, and the old text would remain; Delete
  // removes the selected text instead.
  if (text.isEmpty())
    QTest::keyClick(edit, Qt::Key_Delete);
  else
    QTest::keyClicks(edit, text);
}

// The filter runs one row per posted message, until none is queued.
void PumpUntilFiltered() {
  MSG queued;
  // PM_NOREMOVE only looks for a queued step, and PumpFor then lets the message loop deliver it,
  // which may queue the next one. The limit of 500 rounds turns a filter that never finishes into
  // a failed row comparison, not a hang.
  for (int i = 0; i < 500 && PeekMessage(&queued, nullptr, WM_DESIGNS_REPORT_FILTER, WM_DESIGNS_REPORT_FILTER,
                                         PM_NOREMOVE);
       ++i)
    PumpFor(5);
}

void DoubleClickRow(CDesignsReportDlg& dlg, int row) {
  CRect cell;
  ASSERT_TRUE(dlg.m_grid.GetCellRect(row, 1, &cell));
  // The click is aimed at the middle of the name cell as the grid has laid it out, so it does not
  // depend on fixed row heights.
  const CPoint at = cell.CenterPoint();
  QTest::mouseDClick(dlg.m_grid.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(at.x, at.y));
}

class DesignsReportTest : public ::testing::Test {
 protected:
  void SetUp() override { EditorApp(); }

  // Opens the report on the job, runs step while it shows, then closes it unless step did.
  INT_PTR Run(CDesignsReportDlg& dlg, const std::function<void(CDesignsReportDlg&)>& step) {
    // The step is queued before DoModal() because that call returns only when the dialog closes.
    // If the step never ran, the check on ran fails the case, whose own checks all sit inside the
    // step.
    bool ran = false;
    QTimer::singleShot(0, [&] {
      ran = true;
      step(dlg);
      // A step may already have closed the dialog, as the double click on a design does, and then
      // there is no window left to press OK in.
      if (dlg.m_hWnd && dlg.IsWindowVisible()) Click(dlg, IDOK);
    });
    const INT_PTR result = dlg.DoModal();
    EXPECT_TRUE(ran);
    return result;
  }

  FakeDesignSets sets = ReportJob();
};

// Index 0 here is grid row 1, so kAllRows[6] is a.SST in row 7. Folder rows fill only the first
// column, and pack.pkg is absent because it gets no row.
const std::vector<std::string> kAllRows = {
    "/jobs/empty|||",
    "/jobs/strips|||",
    "A.sst (Class strip)|S/strip||dup/id",
    "B.sst|S/strip||",
    "K1.sst (Say \"cheese\", please)|S/strip|key9|dup/key",
    "/jobs/more|||",
    "a.SST|S/strip||dup/id",
    "A.fht|F/header||",
    "K2.sst|S/strip|KEY9|dup/key",
};

TEST_F(DesignsReportTest, RowsFlagDuplicatesOfOneKindIgnoringCase) {
  CDesignsReportDlg dlg(&sets);
  Run(dlg, [&](CDesignsReportDlg& shown) {
    EXPECT_EQ(shown.GetWindowTextString(), CString(u"Template Report"));
    CGridCtrl& grid = shown.m_grid;
    // Column 0 carries the running number and has no heading checked here; the four named columns
    // follow it.
    EXPECT_EQ(grid.GetColumnCount(), 5);
    const char* headings[] = {"Folder/Filename (description)", "Type", "Key", "Issue"};
    for (int col = 1; col <= 4; ++col) EXPECT_EQ(Text(grid.GetItemText(0, col)), headings[col - 1]);
    EXPECT_EQ(ShownRows(shown), kAllRows);
    // The package is counted but has no row, so the numbers run on past it.
    EXPECT_EQ(Text(shown.GetDlgItemTextString(IDC_DESIGNS_REPORT_SUMMARY)),
              "Summary: 3 folders, 7 templates, 1 duplicate ids, 1 duplicate keys");
    // Zero marks a folder row, which has no number. B.sst is 2 and K1.sst is 4, because pack.pkg
    // uses up 3.
    const int numbers[] = {0, 0, 1, 2, 4, 0, 5, 6, 7};
    for (int row = 1; row <= 9; ++row) {
      SCOPED_TRACE(row);
      const bool folder = numbers[row - 1] == 0;
      // The value attached to column 0 tells the two sorts of row apart: 0 for a folder, 1 for a
      // design.
      EXPECT_EQ(grid.GetItemLParam(row, 0), folder ? 0u : 1u);
      if (!folder) {
        EXPECT_EQ(Text(grid.GetItemText(row, 0)), std::to_string(numbers[row - 1]));
        EXPECT_EQ(grid.GetRowData(row).vt, VT_BSTR);
      } else {
        EXPECT_EQ(grid.GetItemFont(row, 1).lfWeight, 700);
        for (int col = 1; col <= 4; ++col) EXPECT_EQ(grid.GetCell(row, col)->bkColour, RGB(230, 230, 230));
      }
    }
    // The issue mark: the flagged designs and their folders, not the empty folder.
    const UINT marks[] = {0, 1, 1, 0, 1, 1, 1, 0, 1};
    // The rows marked 1 are 2, 3, 5, 6, 7 and 9, the same ones that the issues-only filter leaves
    // visible in the next case.
    for (int row = 1; row <= 9; ++row) EXPECT_EQ(grid.GetItemLParam(row, 4), marks[row - 1]) << row;
    // The tint falls on the cell that is duplicated: the name for a duplicate id, the key for a
    // duplicate key. K1.sst in row 5 therefore has a tinted key beside an untinted name.
    EXPECT_EQ(grid.GetCell(3, 1)->bkColour, RGB(255, 230, 230));
    EXPECT_EQ(grid.GetCell(7, 1)->bkColour, RGB(255, 230, 230));
    EXPECT_EQ(grid.GetCell(5, 3)->bkColour, RGB(255, 230, 230));
    EXPECT_EQ(grid.GetCell(5, 1)->bkColour, GRID_COLOUR_DEFAULT);
    EXPECT_EQ(grid.GetCell(4, 1)->bkColour, GRID_COLOUR_DEFAULT);
  });
}

TEST_F(DesignsReportTest, FiltersHideRowsThroughTheQueueAndAClearedSearchShowsThemAtOnce) {
  CDesignsReportDlg dlg(&sets);
  Run(dlg, [&](CDesignsReportDlg& shown) {
    Click(shown, IDC_DESIGNS_REPORT_ISSUES_ONLY);
    EXPECT_EQ(shown.IsDlgButtonChecked(IDC_DESIGNS_REPORT_ISSUES_ONLY), UINT(BST_CHECKED));
    PumpUntilFiltered();
    EXPECT_EQ(ShownRows(shown), (std::vector<std::string>{kAllRows[1], kAllRows[2], kAllRows[4], kAllRows[5],
                                                          kAllRows[6], kAllRows[8]}));
    TypeSearch(shown, "cheese");
    PumpUntilFiltered();
    // Both filters apply together. Only K1.sst has the word, in its description, yet /jobs/more
    // stays although no design in it matches, because the search does not hide folders. The empty
    // folder is still hidden, as it has no issue.
    EXPECT_EQ(ShownRows(shown), (std::vector<std::string>{kAllRows[1], kAllRows[4], kAllRows[5]}));
    Click(shown, IDC_DESIGNS_REPORT_ISSUES_ONLY);
    EXPECT_EQ(shown.IsDlgButtonChecked(IDC_DESIGNS_REPORT_ISSUES_ONLY), UINT(BST_UNCHECKED));
    Click(shown, IDC_DESIGNS_REPORT_FOLDERS_ONLY);
    PumpUntilFiltered();
    // The search for cheese is still in place, but folders-only hides even the matching K1.sst.
    // The empty folder is back because issues-only is now off.
    EXPECT_EQ(ShownRows(shown), (std::vector<std::string>{kAllRows[0], kAllRows[1], kAllRows[5]}));
    // Folders-only has to be off again, or the design matched by the next search would stay
    // hidden.
    Click(shown, IDC_DESIGNS_REPORT_FOLDERS_ONLY);
    // The search matches the type and key columns too, in any case.
    TypeSearch(shown, "f/HEAD");
    PumpUntilFiltered();
    EXPECT_EQ(ShownRows(shown),
              (std::vector<std::string>{kAllRows[0], kAllRows[1], kAllRows[5], kAllRows[7]}));
    TypeSearch(shown, "");
    // There is deliberately no pumping before this check: clearing the search has to show every
    // row within the keystroke itself.
    EXPECT_EQ(ShownRows(shown), kAllRows);
  });
}

TEST_F(DesignsReportTest, TypingOverAPendingFilterDropsItsQueuedSteps) {
  CDesignsReportDlg dlg(&sets);
  Run(dlg, [&](CDesignsReportDlg& shown) {
    TypeSearch(shown, "B.S");
    // Each keystroke restarted the pass: exactly one step is queued, for row 1.
    MSG queued;
    std::vector<WPARAM> steps;
    // Taking the steps out of the queue stops the pass, since each row's step is what leads to the
    // next. The step for row 1 is therefore posted again by hand below, and the pass runs to its
    // end from there.
    while (PeekMessage(&queued, shown.m_hWnd, WM_DESIGNS_REPORT_FILTER, WM_DESIGNS_REPORT_FILTER, PM_REMOVE))
      steps.push_back(queued.wParam);
    EXPECT_EQ(steps, (std::vector<WPARAM>{1}));
    shown.PostMessage(WM_DESIGNS_REPORT_FILTER, 1);
    PumpUntilFiltered();
    EXPECT_EQ(ShownRows(shown),
              (std::vector<std::string>{kAllRows[0], kAllRows[1], kAllRows[3], kAllRows[5]}));
  });
}

TEST_F(DesignsReportTest, DoubleClickChoosesADesignAndBeepsOnAFolder) {
  std::vector<UINT> beeps;
  // The hook writes into the local vector by reference, so it is cleared below before beeps goes
  // out of scope.
  afx::SetBeepHook([&](UINT type) { beeps.push_back(type); });
  CDesignsReportDlg dlg(&sets);
  const INT_PTR result = Run(dlg, [&](CDesignsReportDlg& shown) {
    // Row 2 is the folder /jobs/strips: it beeps and leaves the dialog open. Row 7 is a.SST, which
    // closes the dialog with IDOK.
    DoubleClickRow(shown, 2);
    EXPECT_EQ(beeps, (std::vector<UINT>{MB_OK}));
    EXPECT_TRUE(shown.IsWindowVisible());
    DoubleClickRow(shown, 7);
  });
  afx::SetBeepHook(nullptr);
  EXPECT_EQ(result, IDOK);
  // The choice is the full path from the catalogue, not the text shown in the row.
  EXPECT_EQ(Text(dlg.m_chosenDesign), "/jobs/more/a.SST");
}

TEST_F(DesignsReportTest, ExportWritesTheShownRowsQuotedWithCrLfAndReportsAFileItCannotWrite) {
  velmora::test::TempDir dir;
  ReportHook hook;
  const std::string path = (dir / "report.txt").string();
  CDesignsReportDlg dlg(&sets);
  // This is where the first save dialog starts; each later one starts in the folder of the export
  // before it.
  dlg.m_exportFolder = u"/start/here";
  Run(dlg, [&](CDesignsReportDlg& shown) {
    hook.answer = CStringFromUtf8(path).GetStdString();
    // Filtering first shows that the export follows what is visible: B.sst, A.fht and the empty
    // folder do not appear in the file.
    Click(shown, IDC_DESIGNS_REPORT_ISSUES_ONLY);
    PumpUntilFiltered();
    Click(shown, IDC_DESIGNS_REPORT_EXPORT);
    // A folder that does not exist: the failure names the path and nothing is written.
    hook.answer = CStringFromUtf8((dir / "missing" / "r.txt").string()).GetStdString();
    Click(shown, IDC_DESIGNS_REPORT_EXPORT);
    // Cancel keeps the folder of the last export.
    hook.answer.reset();
    Click(shown, IDC_DESIGNS_REPORT_EXPORT);
  });
  // The bytes start with the UTF-8 byte order mark and have no heading line. The first three
  // fields are quoted, with inner quotes doubled, and the issue is written bare, so a folder line
  // ends in a comma. The running number is not exported.
  EXPECT_EQ(velmora::test::ReadFileBytes(path),
            "\xEF\xBB\xBF"
            "\"/jobs/strips\",\"\",\"\",\r\n"
            "\"A.sst (Class strip)\",\"S/strip\",\"\",dup/id\r\n"
            "\"K1.sst (Say \"\"cheese\"\", please)\",\"S/strip\",\"key9\",dup/key\r\n"
            "\"/jobs/more\",\"\",\"\",\r\n"
            "\"a.SST\",\"S/strip\",\"\",dup/id\r\n"
            "\"K2.sst\",\"S/strip\",\"KEY9\",dup/key\r\n");
  // Of the three exports only the failed one raises a box; success and Cancel are silent.
  ASSERT_EQ(hook.boxes.size(), 1u);
  EXPECT_NE(hook.boxes[0].find(CStringFromUtf8((dir / "missing" / "r.txt").string()).GetStdString()),
            std::u16string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  // The third entry shows that the folder is remembered even when the export into it failed.
  EXPECT_EQ(hook.startFolders,
            (std::vector<std::u16string>{u"/start/here", CStringFromUtf8(dir.str()).GetStdString(),
                                         CStringFromUtf8((dir / "missing").string()).GetStdString()}));
  EXPECT_EQ(Text(dlg.m_exportFolder), (dir / "missing").string());
}

TEST(DesignsReportTypeCodes, KindsZeroToTwelveHaveCodesOthersNone) {
  // Different kinds may share a code, as 1 and 2 do, so a code cannot be turned back into a kind.
  // The values 13 and -1 lie just outside the range and give an empty text.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "P/layout"},  {1, "P/item"},  {2, "P/item"},    {3, "dummy"},   {4, "G/page"},
      {5, "C/Page"},    {6, "C/block"}, {7, "C/board"},   {8, "S/strip"}, {9, "F/header"},
      {10, "S/layout"}, {11, "O/item"}, {12, "O/header"}, {13, ""},       {-1, ""}};
  for (const auto& [kind, code] : cases) EXPECT_EQ(Text(DesignsReportTypeCode(kind)), code) << kind;
}

}  // namespace
