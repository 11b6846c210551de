/*
 * Checks how the print dialog turns print settings and a page source into control states, and what
 * it writes back. A fake source supplies the kind of selection and the pages, and the fixture
 * supplies fresh settings with PDF output. Most tests note control states while the dialog is open
 * and look at the settings after it has closed. OK stores the choices and Cancel drops them,
 * except that output settings accepted in the nested setup dialog stay even when the print dialog
 * is cancelled.
 */
#include "output/printdlg.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "afx/dialoghook.h"
#include "dialogstestenv.h"
#include "output/output_resource.h"
#include "output/printsettings.h"
#include "outputtestenv.h"

namespace {

using dialogtest::Checked;
using dialogtest::Click;
using dialogtest::Enabled;
using dialogtest::RunModal;
using dialogtest::Text;

// Replays a fixed kind and page list, so a test decides exactly what the dialog is offered.
class FakeSource : public CPrintSource {
 public:
  explicit FakeSource(int kind, std::vector<std::tuple<int, CString, int>> pages = {})
      : m_kind(kind), m_pages(std::move(pages)) {}
  int GetKind() override { return m_kind; }
  void ForEachPage(const std::function<void(int, const CString&, int)>& visit) override {
    // Entries go out unfiltered, unknown kinds included; leaving those out is up to the dialog.
    for (const auto& [kind, key, copies] : m_pages) visit(kind, key, copies);
  }
  CString GetPageText(int kind, const CString& key) override {
    static const char16_t* prefixes[] = {u"page ", u"composite ", u"group "};
    // The kind is used as an index, so the text may be requested for kinds 0 to 2 and no others.
    // The test that lists a page of kind 9 relies on the dialog dropping it before it asks for a
    // text.
    return CString(prefixes[kind]) + key;
  }

 private:
  int m_kind;
  std::vector<std::tuple<int, CString, int>> m_pages;
};

class PrintDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outputtest::ResetPrintProfile();
    settings.m_outputType = CPrint::kToPdf;
    settings.m_folderPdf = u"/out/pdf";
  }
  CPrint settings;
};

TEST_F(PrintDialogTest, WhatToPrintFollowsTheSettingAndTheSelection) {
  // The wanted choice is used where the source allows it and otherwise falls back. For example,
  // what 3 (specific pages) with kind 5 becomes the selection because the source is no queue, and
  // with kNothing it becomes all pages. An unknown value such as 7 also ends at all pages.
  struct Case {
    int what, kind;
    int chosen;  // control of the chosen radio
    bool selectedEnabled, specificEnabled;
  } cases[] = {
      {2, CPrintSource::kNothing, IDC_PRINT_ALL, false, false},
      {3, CPrintSource::kNothing, IDC_PRINT_ALL, false, false},
      {2, 5, IDC_PRINT_SELECTED, true, false},
      {3, 5, IDC_PRINT_SELECTED, true, false},
      {3, CPrintSource::kQueue, IDC_PRINT_SPECIFIC, true, true},
      {2, CPrintSource::kQueue, IDC_PRINT_SELECTED, true, true},
      {0, CPrintSource::kQueue, IDC_PRINT_ALL, true, true},
      {7, 5, IDC_PRINT_ALL, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "what " << c.what << ", kind " << c.kind);
    settings.m_what = c.what;
    FakeSource source(c.kind);
    CPrintBundrixDlg dialog(source, settings, nullptr);
    RunModal(dialog, [&] {
      for (int id : {IDC_PRINT_ALL, IDC_PRINT_SELECTED, IDC_PRINT_SPECIFIC})
        EXPECT_EQ(Checked(dialog, id), id == c.chosen) << id;
      EXPECT_EQ(Enabled(dialog, IDC_PRINT_SELECTED), c.selectedEnabled);
      EXPECT_EQ(Enabled(dialog, IDC_PRINT_SPECIFIC), c.specificEnabled);
      // The page grid can be used just while specific pages are chosen, even if that radio button
      // is enabled.
      EXPECT_EQ(dialog.GetPageGrid().IsWindowEnabled() != FALSE, c.chosen == IDC_PRINT_SPECIFIC);
      dialog.EndDialog(IDCANCEL);
    });
  }
}

TEST_F(PrintDialogTest, SpecificPagesListTheQueueAndOkNeedsACheckedRowWithCopies) {
  settings.m_what = 3;
  // Each entry is kind, key and copies. The third has the unknown kind 9 and must not get a row,
  // so G-3 lands in row 3.
  FakeSource source(CPrintSource::kQueue, {{0, u"A-1", 2}, {1, u"C-7", 0}, {9, u"odd", 1}, {2, u"G-3", 4}});
  CPrintBundrixDlg dialog(source, settings, nullptr);
  std::vector<bool> okStates;
  RunModal(dialog, [&] {
    CGridCtrl& grid = dialog.GetPageGrid();
    ASSERT_EQ(grid.GetRowCount(false), 4);  // the header and the three known kinds
    EXPECT_EQ(grid.GetItemText(0, 0), CString(u"Pages (select to print)"));
    EXPECT_EQ(grid.GetItemText(0, 1), CString(u"Copies"));
    const char16_t* texts[] = {u"page A-1", u"composite C-7", u"group G-3"};
    const int images[] = {0, 1, 2};
    const long copies[] = {2, 0, 4};
    for (int row = 1; row <= 3; ++row) {
      EXPECT_EQ(grid.GetItemText(row, 0), CString(texts[row - 1]));
      EXPECT_EQ(grid.GetCell(row, 0)->image, images[row - 1]);
      EXPECT_EQ(grid.GetCell(row, 0)->type, GVT_CHECKBOX);
      EXPECT_EQ(long(_variant_t(grid.GetItemValue(row, 1))), copies[row - 1]);
    }
    EXPECT_EQ(dialog.GetPageImages().GetImageCount(), 3);
    okStates.push_back(Enabled(dialog, IDOK));  // nothing checked
    // Space toggles the check box. A checked row with 0 copies isn't enough, so OK stays disabled.
    grid.OnEditCell(2, 0, VK_SPACE);            // the row with 0 copies
    okStates.push_back(Enabled(dialog, IDOK));
    grid.SetItemValue(2, 1, _variant_t(3L));
    // SetItemValue changes the cell without an edit by the user, so the end-of-edit notification
    // is sent by hand to make the dialog look at OK again.
    grid.SendNotify(GVN_ENDLABELEDIT, 2, 1);
    okStates.push_back(Enabled(dialog, IDOK));
    grid.OnEditCell(3, 0, VK_SPACE);
    Click(dialog, IDC_PRINT_ALL);
    okStates.push_back(Enabled(dialog, IDOK));  // any choice but specific pages
    Click(dialog, IDC_PRINT_SPECIFIC);
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  // In order: nothing checked, a checked row with 0 copies, the same row with 3 copies, and all
  // pages.
  EXPECT_EQ(okStates, (std::vector<bool>{false, false, true, true}));
  // Row 2 gives the pair 1 and 3 copies, the edited number, and row 3 gives 2 and 4. G-3 isn't
  // filed under 3, its position in the source's own list.
  EXPECT_EQ(dialog.GetChosenPages(), (std::map<int, int>{{1, 3}, {2, 4}}));
  EXPECT_EQ(settings.m_what, 3);
}

TEST_F(PrintDialogTest, OutputDecidesFolderNumberAndBatchControls) {
  // The folder is needed for file outputs and for a printer that prints to file (toFile 2). The
  // next number also depends on filenameUse: a bitmap with 2 has it, a bitmap with 0 doesn't.
  // Batch controls are off for bitmap output alone.
  struct Case {
    int type, toFile, filenameUse;
    const char16_t* destination;
    bool folder, number, batch;
  } cases[] = {
      {CPrint::kToScript, 0, 2, u"Velmora Print Job file", true, false, true},
      {CPrint::kToBitmap, 0, 2, u"Bitmap file", true, true, false},
      {CPrint::kToBitmap, 0, 0, u"Bitmap file", true, false, false},
      {CPrint::kToPdf, 0, 2, u"PDF file", true, true, true},
      {CPrint::kToPrinter, 0, 2, u"velmora-plain", false, false, true},
      {CPrint::kToPrinter, 2, 2, u"velmora-plain", true, true, true},
      {CPrint::kToPixdrop, 0, 2, u"Lab.Driver.1", false, false, true},
  };
  settings.m_printer.m_name = u"velmora-plain";
  settings.m_driver.ProgId = u"Lab.Driver.1";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", to file " << c.toFile);
    settings.m_outputType = c.type;
    settings.m_toFile = c.toFile;
    settings.m_filenameUse = c.filenameUse;
    // 1 ticks the plain batch box. The batch size needs that box as well as a suitable output, so
    // without it the last check below couldn't follow c.batch.
    settings.m_batchPrint = 1;
    FakeSource source(5);
    CPrintBundrixDlg dialog(source, settings, nullptr);
    RunModal(dialog, [&] {
      EXPECT_EQ(Text(dialog, IDC_PRINT_DESTINATION), CString(c.destination));
      EXPECT_EQ(Enabled(dialog, IDC_PRINT_PATH), c.folder);
      EXPECT_EQ(Enabled(dialog, IDC_PRINT_BROWSE), c.folder);
      EXPECT_EQ(Enabled(dialog, IDC_PRINT_NEXT_NUMBER), c.number);
      EXPECT_EQ(Enabled(dialog, IDC_PRINT_BATCH), c.batch);
      EXPECT_EQ(Enabled(dialog, IDC_PRINT_BATCH_SORTED), c.batch);
      EXPECT_EQ(Enabled(dialog, IDC_PRINT_BATCH_SIZE), c.batch);  // batch print is on
      dialog.EndDialog(IDCANCEL);
    });
  }
}

TEST_F(PrintDialogTest, BatchBoxesClearEachOtherAndOkStoresTheChoices) {
  // 2 stands for the sorted batch, which starts with its own box ticked and the size field
  // disabled.
  settings.m_what = 2;
  settings.m_batchPrint = 2;
  settings.m_batchCount = 20;
  FakeSource source(5);
  CPrintBundrixDlg dialog(source, settings, nullptr);
  std::vector<bool> states;
  RunModal(dialog, [&] {
    EXPECT_EQ(Text(dialog, IDC_PRINT_PATH), CString(u"/out/pdf"));
    states = {Checked(dialog, IDC_PRINT_BATCH), Checked(dialog, IDC_PRINT_BATCH_SORTED),
              Enabled(dialog, IDC_PRINT_BATCH_SIZE)};
    Click(dialog, IDC_PRINT_BATCH);
    states.insert(states.end(), {Checked(dialog, IDC_PRINT_BATCH), Checked(dialog, IDC_PRINT_BATCH_SORTED),
                                 Enabled(dialog, IDC_PRINT_BATCH_SIZE)});
    // Ticking the sorted box must clear the plain one; the click after the check turns the plain
    // batch on again for OK.
    Click(dialog, IDC_PRINT_BATCH_SORTED);
    states.push_back(Checked(dialog, IDC_PRINT_BATCH));
    Click(dialog, IDC_PRINT_BATCH);
    dialog.SetDlgItemText(IDC_PRINT_BATCH_SIZE, u"12");
    dialog.SetDlgItemText(IDC_PRINT_PATH, u"/out/new");
    dialog.SetDlgItemText(IDC_PRINT_NEXT_NUMBER, u"41");
    Click(dialog, IDC_PRINT_THUMB_COMPOSITES);
    Click(dialog, IDC_PRINT_ALL);
    dialog.SendMessage(WM_COMMAND, IDOK);
  });
  // Three values each for plain box, sorted box and size field, first as opened and then after the
  // click on plain batch. The last value is the plain box after the click on sorted.
  EXPECT_EQ(states, (std::vector<bool>{false, true, false, true, false, true, false}));
  EXPECT_EQ(settings.m_what, 0);
  EXPECT_EQ(settings.m_batchPrint, 1);
  EXPECT_EQ(settings.m_batchCount, 12);
  EXPECT_EQ(settings.m_folderPdf, CString(u"/out/new"));
  EXPECT_EQ(settings.m_filenameNextNo, 41);
  EXPECT_FALSE(settings.m_useDraftsPacks);
  EXPECT_TRUE(settings.m_useDraftsComposites);
  EXPECT_TRUE(dialog.GetChosenPages().empty());
}

// Message boxes are answered OK and their texts kept.
class RecordedBoxes : public afx::DialogHook {
 public:
  // Installs itself for its own lifetime and puts the previous hook back at the end, so it has to
  // outlive the modal run whose boxes it answers.
  RecordedBoxes() { m_previous = afx::SetDialogHook(this); }
  ~RecordedBoxes() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    texts.push_back(text);
    return IDOK;
  }
  // No value means that no folder was chosen.
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::vector<std::u16string> texts;

 private:
  afx::DialogHook* m_previous;
};

// A file number or batch size that is no number, or past the stored range, keeps the dialog open
// with a message instead of being taken as 0 (so the next file was silently called 0.pdf).
TEST_F(PrintDialogTest, ANumberThatIsNoneKeepsTheDialogOpenAndSaysSo) {
  // The numbers probe the 32-bit limits: 4294967296 is 2 to the power of 32 and would wrap to 0,
  // while 3000000000 fits an unsigned int but not a signed one. The batch size starts at 1, so its
  // 0 is refused, although 0 is in range for a file number.
  const struct {
    int id;
    const char16_t* text;
    const char16_t* message;
  } cases[] = {
      {IDC_PRINT_NEXT_NUMBER, u"abc", u"Please enter an integer between 0 and 2147483647."},
      {IDC_PRINT_NEXT_NUMBER, u"4294967296", u"Please enter an integer between 0 and 2147483647."},
      {IDC_PRINT_NEXT_NUMBER, u"3000000000", u"Please enter an integer between 0 and 2147483647."},
      {IDC_PRINT_BATCH_SIZE, u"", u"Please enter an integer between 1 and 2147483647."},
      {IDC_PRINT_BATCH_SIZE, u"0", u"Please enter an integer between 1 and 2147483647."},
  };
  for (const auto& c : cases) {
    // Set again for each case because the accepted OK at the end of the previous one has written
    // to the settings. Plain batch has to be on for the size field to be in use.
    settings.m_batchPrint = 1;
    settings.m_filenameNextNo = 7;
    FakeSource source(5);
    CPrintBundrixDlg dialog(source, settings, nullptr);
    // A new recorder for each case, so exactly one message is expected: from the first OK and not
    // from the second.
    RecordedBoxes boxes;
    bool stayed = false;
    RunModal(dialog, [&] {
      dialog.SetDlgItemText(c.id, c.text);
      dialog.SendMessage(WM_COMMAND, IDOK);
      // Read right after the first OK, before the second one closes the dialog.
      stayed = dialog.IsWindowVisible();
      // 9 is valid in both fields, so the next OK is accepted and the modal run can end.
      dialog.SetDlgItemText(c.id, u"9");
      dialog.SendMessage(WM_COMMAND, IDOK);
    });
    EXPECT_TRUE(stayed) << CStringToUtf8(CString(c.text));
    EXPECT_EQ(boxes.texts, std::vector<std::u16string>{c.message}) << CStringToUtf8(CString(c.text));
    EXPECT_EQ(c.id == IDC_PRINT_NEXT_NUMBER ? settings.m_filenameNextNo : settings.m_batchCount, 9);
  }
}

TEST_F(PrintDialogTest, CancelKeepsTheSettingsButASetupOkStays) {
  settings.m_what = 2;
  settings.m_batchPrint = 0;
  FakeSource source(5);
  CPrintBundrixDlg dialog(source, settings, nullptr);
  CString destinationAfterSetup;
  RunModal(dialog, [&] {
    Click(dialog, IDC_PRINT_BATCH);
    dialog.SetDlgItemText(IDC_PRINT_PATH, u"/elsewhere");
    Click(dialog, IDC_PRINT_ALL);
    // The setup runs modally over the dialog: choose bitmap output there and accept.
    QTimer::singleShot(0, [&] {
      CWnd* setup = CWnd::GetActiveWindow();
      ASSERT_NE(setup, nullptr);
      // Makes sure that the nested setup is the active window; otherwise the click and OK below
      // would go to the print dialog itself.
      ASSERT_NE(setup, &dialog);
      Click(*setup, IDC_SETUP_BITMAP);
      setup->SendMessage(WM_COMMAND, IDOK);
    });
    // This click returns after the nested setup has closed. The timer that operates the setup
    // therefore has to be queued before it, and the destination can be read right after it.
    Click(dialog, IDC_PRINT_SETUP);
    destinationAfterSetup = Text(dialog, IDC_PRINT_DESTINATION);
    dialog.SendMessage(WM_COMMAND, IDCANCEL);
  });
  EXPECT_EQ(destinationAfterSetup, CString(u"Bitmap file"));
  // The setup's OK writes straight to the settings, so Cancel doesn't take it back. The values
  // below were changed in the print dialog alone and must keep what they had.
  EXPECT_EQ(settings.m_outputType, CPrint::kToBitmap);
  EXPECT_EQ(settings.m_what, 2);
  EXPECT_EQ(settings.m_batchPrint, 0);
  EXPECT_EQ(settings.m_folderPdf, CString(u"/out/pdf"));
}

}  // namespace
