// The queue statistics dialog over fake queues: its grid, its choices and its export.
#include "queues/dialogs/queuestatisticsdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "afx/afxwin.h"
#include "afx/dialoghook.h"
#include "fakequeuestatistics.h"
#include "support/qteventpump.h"
#include "support/testsupport.h"

namespace {

// Runs the queue statistics dialog modally over in-memory queues and checks its grid, its stored
// choices, its message boxes and the bytes it exports. The fixture fills the queues and packs, and
// RunDialog lends the dialog its groupBy and all members, so a click inside the dialog shows up in
// the test afterwards. Each test passes a step that runs while the modal loop is turning. A test
// that expects message boxes or a file choice must create its QueueDialogsHook before it runs the
// dialog.
CWinApp& QueueDialogsApp() {
  // Built by the first call and not deleted, so one application serves every test in the process;
  // a Qt program may hold only one at a time.
  static CWinApp* app = [] {
    auto* made = new CWinApp;
    made->SetCommandLine({CString(u"test_queues_dialogs")});
    made->CreateQtApp();
    return made;
  }();
  return *app;
}

// Answers the save dialog with a path and records message boxes.
class QueueDialogsHook : public afx::DialogHook {
 public:
  // The previous hook is kept and put back by the destructor, so hooks must end in the reverse
  // order of their creation, as local variables do.
  QueueDialogsHook() { m_previous = afx::SetDialogHook(this); }
  ~QueueDialogsHook() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    boxes.push_back(text);
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  // Checks what the dialog asks for and records the proposed folder, then returns the test's
  // answer; an answer left unset stands for Cancel.
  std::optional<std::u16string> FileDialog(HWND, bool save, const std::u16string& title,
                                           const std::u16string& folder, const std::u16string& extension,
                                           const std::u16string& filter, DWORD flags) override {
    EXPECT_TRUE(save);
    EXPECT_EQ(title, u"Text file to export queue statistics");
    EXPECT_EQ(extension, u"txt");
    EXPECT_EQ(filter, u"Text Files (*.txt)|*.txt|All Files (*.*)|*.*||");
    EXPECT_TRUE(flags & OFN_OVERWRITEPROMPT);
    folders.push_back(folder);
    return answer;
  }
  std::vector<std::u16string> boxes;
  std::vector<std::u16string> folders;
  std::optional<std::u16string> answer;

 private:
  afx::DialogHook* m_previous;
};

class FailingQueueSource : public FakeQueueSource {
 public:
  // Throws at the first question about queue names, so a dialog set to all queues fails while it
  // gathers its data.
  std::vector<CObjectID> GetQueueNames() override { throw std::runtime_error("queues unreadable"); }
};

class QueueStatisticsDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QueueDialogsApp();
    // The remembered folder outlives a dialog, so without this a test would start from the folder
    // an earlier export left.
    QueueStatisticsExportFolder().Empty();
    for (const char16_t* key : {u"1", u"2", u"3"}) {
      FakePackDescription pack;
      pack.key = key;
      pages.packs[key] = pack;
    }
    // The quotes check that the export doubles them, and the empty description below checks the
    // [none] row.
    pages.packs[u"1"].description = u"Deluxe \"8x10\"";
    pages.packs[u"2"].description = u"";
    pages.packs[u"3"].description = u"Basic";
    pages.packs[u"3"].priceCode = u"P3";
    // Page keys equal pack keys, so page 1 shows pack 1. Q1 gets two held copies of it and one
    // printed copy of pack 2, and Q2 gets four plain copies of pack 3.
    source.AddPage(u"Q1", u"1", 2, QUEUE_ENTRY_HELD);
    source.AddPage(u"Q1", u"2", 1, QUEUE_ENTRY_PRINTED);
    source.AddPage(u"Q2", u"3", 4);
    source.queueNames = {u"Q1", u"Q2"};
  }

  // Runs the dialog modally; step sees it open and closes it.
  void RunDialog(CQueueStatisticsSource& queues, const std::function<void(CQueueStatisticsDlg&)>& step) {
    CQueueStatisticsChoices choices{groupBy, all, true};
    CQueueStatisticsDlg dialog(queues, u"Q1", nullptr, choices, pages.Maker());
    bool ran = false;
    // Queued before DoModal, the timer fires only once the modal loop runs, so step meets an open
    // dialog. An ASSERT that fails in step returns from step alone, and EndDialog still ends the
    // loop.
    QTimer::singleShot(0, [&] {
      step(dialog);
      ran = true;
      dialog.EndDialog(IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(ran);
  }

  // Does by hand what a user's click does: checks the button, unchecks the others of its own
  // group, then sends the command. Buttons of the other group keep their state.
  static void Click(CQueueStatisticsDlg& dialog, int id) {
    for (int other :
         {IDC_QUEUE_STATISTICS_DESCRIPTION, IDC_QUEUE_STATISTICS_PRICE_CODE, IDC_QUEUE_STATISTICS_SIZE_CODE,
          IDC_QUEUE_STATISTICS_UNIT, IDC_QUEUE_STATISTICS_SELECTED, IDC_QUEUE_STATISTICS_ALL})
      if ((other >= IDC_QUEUE_STATISTICS_SELECTED && other <= IDC_QUEUE_STATISTICS_ALL) ==
          (id >= IDC_QUEUE_STATISTICS_SELECTED && id <= IDC_QUEUE_STATISTICS_ALL))
        dialog.CheckDlgButton(other, other == id ? BST_CHECKED : BST_UNCHECKED);
    CWnd* button = dialog.GetDlgItem(id);
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)button->m_hWnd);
  }

  // Copies columns 1 to 4 of every row and leaves out column 0. The headings are row 0 of the
  // result.
  static std::vector<std::vector<CString>> Rows(CQueueStatisticsDlg& dialog) {
    std::vector<std::vector<CString>> rows;
    CGridCtrl& grid = dialog.GetGrid();
    for (int r = 0; r < grid.GetRowCount(); ++r) {
      std::vector<CString> row;
      for (int c = 1; c < 5; ++c) row.push_back(grid.GetItemText(r, c));
      rows.push_back(row);
    }
    return rows;
  }

  int groupBy = QUEUE_GROUP_DESCRIPTION;
  bool all = false;
  FakeQueueSource source;
  FakePackPages pages;
  velmora::test::TempDir dir;
};

using GridRows = std::vector<std::vector<CString>>;

TEST_F(QueueStatisticsDlgTest, OpensOnTheStoredChoicesAndFillsTheGrid) {
  all = true;
  RunDialog(source, [&](CQueueStatisticsDlg& dialog) {
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_QUEUE_STATISTICS_ALL), 1u);
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_QUEUE_STATISTICS_DESCRIPTION), 1u);
    // The numbers count copies, not pages: the one copy of pack 2 is printed, so none is
    // unprinted, while the two held copies of pack 1 count as unprinted and held.
    EXPECT_EQ(Rows(dialog), (GridRows{{u"Packs", u"Total", u"Unprinted", u"Held"},
                                      {u"[none]", u"1", u"0", u"0"},
                                      {u"Basic", u"4", u"4", u"0"},
                                      {u"Deluxe \"8x10\"", u"2", u"2", u"2"}}));
  });
}

TEST_F(QueueStatisticsDlgTest, RadioButtonsStoreTheChoiceAndRefresh) {
  RunDialog(source, [&](CQueueStatisticsDlg& dialog) {
    EXPECT_EQ(dialog.GetTable().size(), 2u);  // the selected queue
    Click(dialog, IDC_QUEUE_STATISTICS_PRICE_CODE);
    EXPECT_EQ(groupBy, QUEUE_GROUP_PRICE_CODE);
    Click(dialog, IDC_QUEUE_STATISTICS_ALL);
    EXPECT_TRUE(all);
    // The empty price code sorts first, so P3 from Q2 is the last row.
    EXPECT_EQ(Rows(dialog).back(), (std::vector<CString>{u"P3", u"4", u"4", u"0"}));
    Click(dialog, IDC_QUEUE_STATISTICS_SELECTED);
    EXPECT_FALSE(all);
    // Packs 1 and 2 both lack a price code and share one row, which with the headings makes two.
    EXPECT_EQ(dialog.GetGrid().GetRowCount(), 2);  // one empty price code in Q1
  });
}

TEST_F(QueueStatisticsDlgTest, FailuresAreShownAndTheDialogStays) {
  FailingQueueSource failing;
  QueueDialogsHook hook;
  all = true;
  RunDialog(failing, [&](CQueueStatisticsDlg& dialog) {
    // The opening failure was swallowed: the buttons were not set from the stored choices.
    EXPECT_EQ(dialog.IsDlgButtonChecked(IDC_QUEUE_STATISTICS_ALL), 0u);
    EXPECT_TRUE(hook.boxes.empty());
    Click(dialog, IDC_QUEUE_STATISTICS_ALL);
    // The click meets the same exception as the opening did, but now it is shown in a box and the
    // dialog stays open.
    ASSERT_EQ(hook.boxes.size(), 1u);
    EXPECT_NE(hook.boxes[0].find(u"queues unreadable"), std::u16string::npos);
    EXPECT_TRUE(dialog.IsWindowVisible());
  });
}

TEST_F(QueueStatisticsDlgTest, ExportWritesTheTableAndRemembersTheFolder) {
  QueueDialogsHook hook;
  const auto path = dir.path() / "stats.txt";
  hook.answer = path.u16string();
  RunDialog(source, [&](CQueueStatisticsDlg& dialog) {
    Click(dialog, IDC_QUEUE_STATISTICS_EXPORT);
    // The second export shows that the folder of the first chosen file is proposed again.
    Click(dialog, IDC_QUEUE_STATISTICS_EXPORT);
  });
  ASSERT_EQ(hook.folders.size(), 2u);
  EXPECT_EQ(hook.folders[0], u"");
  EXPECT_EQ(hook.folders[1], dir.path().u16string());
  // Opened as binary so that the line ends are compared as written. The file starts with the UTF-8
  // mark and holds one table after two exports, so the second replaced the first; the empty
  // description is written as empty quotes, not as [none].
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            "\xEF\xBB\xBF\"\",1,0,0\r\n\"Deluxe \"\"8x10\"\"\",2,2,2\r\n");
  EXPECT_TRUE(hook.boxes.empty());
}

TEST_F(QueueStatisticsDlgTest, ExportThatCannotOpenItsFileSaysSo) {
  QueueDialogsHook hook;
  // The parent folder does not exist, so the file cannot be opened, and the export must not create
  // it.
  const auto path = dir.path() / "no such folder" / "stats.txt";
  hook.answer = path.u16string();
  RunDialog(source, [&](CQueueStatisticsDlg& dialog) { Click(dialog, IDC_QUEUE_STATISTICS_EXPORT); });
  ASSERT_EQ(hook.boxes.size(), 1u);
  EXPECT_NE(hook.boxes[0].find(u"path"), std::u16string::npos);
  EXPECT_FALSE(std::filesystem::exists(path));

  // Cancel writes nothing and says nothing.
  hook.answer.reset();
  hook.boxes.clear();
  RunDialog(source, [&](CQueueStatisticsDlg& dialog) { Click(dialog, IDC_QUEUE_STATISTICS_EXPORT); });
  EXPECT_TRUE(hook.boxes.empty());
}

}  // namespace
