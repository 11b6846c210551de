// The program's splitter: sizes come back from the profile only when both size and minimum are
// stored, and every re-layout tells the parent once.
#include "shell/mysplitterwnd.h"

#include <gtest/gtest.h>

#include "afx/afxwin.h"
#include "shell/orlenthapp.h"

namespace {

// Tests the splitter against a real parent window and the application's profile. The parent counts
// the layout notifications it receives and still passes each message to its base class. Sizes
// travel from the profile through LoadLayout into the splitter, and are read back after
// RecalcLayout; SaveLayout covers the opposite direction. The parent window has to exist before
// the splitter is created in it, and the counter has to be zeroed after any setup that may itself
// cause a layout.
class NotifyCounter : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY) {
      auto* header = (NMHDR*)lParam;
      // Counts only code 1, and only when the id in the header agrees with wParam, so other
      // notifications do not disturb the totals.
      if (header && header->code == 1 && header->idFrom == wParam) ++notifications;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  int notifications = 0;
};

class SplitterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_app.SetRegistryKey(u"Velmora");
    m_app.SetProfileName(u"Bundrix");
    m_app.CreateQtApp();
    ASSERT_TRUE(
        m_parent.CreateEx(0, nullptr, u"parent", WS_OVERLAPPEDWINDOW, CRect(0, 0, 600, 400), nullptr, 0));
    ASSERT_TRUE(m_splitter.CreateStatic(&m_parent, 2, 2));
  }
  void TearDown() override { m_parent.DestroyWindow(); }
  void Store(std::initializer_list<std::pair<const char16_t*, int>> values) {
    for (auto& [key, value] : values) m_app.WriteProfileInt(u"Main Frame\\Split 1\\", key, value);
  }
  COrlenthApp m_app;
  NotifyCounter m_parent;
  CMySplitterWnd m_splitter;
};

TEST_F(SplitterTest, SizesComeBackOnlyWhereBothSizeAndMinimumAreStored) {
  struct Case {
    std::vector<std::pair<const char16_t*, int>> stored;
    bool answer;
    int row0, col0;  // the ideal sizes afterwards (0: untouched)
  };
  // First case: a size without its minimum changes nothing. Second: both rows are complete but
  // Col0 lacks its minimum, so the answer is false although row 0 has already become 120; a failed
  // load is not rolled back. Third: everything is present, and a Col1 size of 0 counts as stored.
  // The keys must be spelled exactly as LoadLayout reads them, Minumum included.
  const Case cases[] = {
      {{{u"Row0 Size", 120}}, false, 0, 0},
      {{{u"Row0 Size", 120},
        {u"Row0 Minumum", 10},
        {u"Row1 Size", 50},
        {u"Row1 Minumum", 5},
        {u"Col0 Size", 200}},
       false,
       120,
       0},
      {{{u"Row0 Size", 120},
        {u"Row0 Minumum", 10},
        {u"Row1 Size", 50},
        {u"Row1 Minumum", 5},
        {u"Col0 Size", 200},
        {u"Col0 Minumum", 20},
        {u"Col1 Size", 0},
        {u"Col1 Minumum", 20}},
       true,
       120,
       200},
  };
  for (const Case& c : cases) {
    // A null key removes the whole section; otherwise values kept from an earlier run could
    // complete a case that is meant to be incomplete.
    m_app.WriteProfileString(u"Main Frame\\Split 1\\", nullptr, nullptr);
    // Zeroing the sizes makes a 0 afterwards mean that the load did not touch them, instead of
    // showing the previous case's result.
    m_splitter.SetRowInfo(0, 0, 0);
    m_splitter.SetColumnInfo(0, 0, 0);
    for (const auto& value : c.stored)
      m_app.WriteProfileInt(u"Main Frame\\Split 1\\", value.first, value.second);
    EXPECT_EQ(m_splitter.LoadLayout(u"Main Frame\\Split 1\\"), c.answer);
    m_splitter.RecalcLayout();
    int current = 0, minimum = 0;
    m_splitter.GetRowInfo(0, current, minimum);
    EXPECT_EQ(current, c.row0);
    m_splitter.GetColumnInfo(0, current, minimum);
    EXPECT_EQ(current, c.col0);
  }
}

TEST_F(SplitterTest, SavedSizesComeBackInAnotherSplitter) {
  m_splitter.SetRowInfo(0, 150, 30);
  m_splitter.SetColumnInfo(0, 250, 40);
  m_splitter.RecalcLayout();
  m_splitter.SaveLayout(u"Main Frame\\Split 2\\");
  CMySplitterWnd other;
  // Has the same two by two shape as the splitter that saved, so each stored row and column has a
  // counterpart.
  ASSERT_TRUE(other.CreateStatic(&m_parent, 2, 2));
  ASSERT_TRUE(other.LoadLayout(u"Main Frame\\Split 2\\"));
  other.RecalcLayout();
  int current = 0, minimum = 0;
  other.GetRowInfo(0, current, minimum);
  EXPECT_EQ(current, 150);
  EXPECT_EQ(minimum, 30);
  other.GetColumnInfo(0, current, minimum);
  EXPECT_EQ(current, 250);
  EXPECT_EQ(minimum, 40);
  // The local splitter's window is destroyed before the object leaves scope, ahead of the parent's
  // teardown.
  other.DestroyWindow();
}

TEST_F(SplitterTest, EveryRelayoutTellsTheParentOnce) {
  m_parent.ShowWindow(SW_SHOW);
  // Showing the parent may lay out the splitter too, so counting starts after it.
  m_parent.notifications = 0;
  m_splitter.RecalcLayout();
  EXPECT_EQ(m_parent.notifications, 1);
  m_splitter.MoveWindow(0, 0, 300, 200);  // resizing lays out again
  // The counter was not reset, so 2 means one more notification for the resize.
  EXPECT_EQ(m_parent.notifications, 2);

  // Dragging the row bar: one re-layout, one notification per move.
  m_splitter.SetRowInfo(0, 100, 10);
  m_splitter.RecalcLayout();
  m_parent.notifications = 0;
  // Row 0 is 100 high and the bar follows it, so this y lies in the middle of the gap.
  const int bar = 100 + CSplitterWnd::kSplitterGap / 2;
  m_splitter.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, bar));
  m_splitter.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, bar + 30));
  m_splitter.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(20, bar + 30));
  // Press, move and release together give a single notification.
  EXPECT_EQ(m_parent.notifications, 1);
  int current = 0, minimum = 0;
  m_splitter.GetRowInfo(0, current, minimum);
  // The new height is the pointer's y itself: bar + 30 equals 130 plus half the gap, not 100 + 30.
  // The offset at which the bar was grabbed is not subtracted.
  EXPECT_EQ(current, 130 + CSplitterWnd::kSplitterGap / 2);
}

}  // namespace
