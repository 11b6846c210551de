// Mode frames: made hidden whatever the creator asks, and the show and hide hooks run only on a
// change.
#include "controls/childframe.h"

#include <gtest/gtest.h>

#include "afx/afxwin.h"
#include "shell/orlenthapp.h"

namespace {

// Counts the hook calls, so a test can tell a real change of visibility from a repeated request.
class CountingFrame : public CChildFrame {
 public:
  void OnFrameShown() override { ++shown; }
  void OnFrameHidden() override { ++hidden; }
  int shown = 0;
  int hidden = 0;
};

TEST(ChildFrame, ShowingAShownFrameOrHidingAHiddenOneCallsNoHook) {
  COrlenthApp app;
  app.CreateQtApp();
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"parent", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0));
  parent.ShowWindow(SW_SHOW);
  auto* frame = new CountingFrame;
  ASSERT_TRUE(frame->Create(&parent, CRect(0, 0, 300, 200), 1));
  // The parent is already shown, so a frame created visible would be seen here.
  EXPECT_FALSE(frame->IsWindowVisible());
  // Hiding before the first show must not count as a change.
  frame->HideFrame();
  EXPECT_EQ(frame->hidden, 0);
  frame->ShowFrame();
  frame->ShowFrame();
  EXPECT_EQ(frame->shown, 1);
  EXPECT_TRUE(frame->IsWindowVisible());
  frame->HideFrame();
  frame->HideFrame();
  EXPECT_EQ(frame->hidden, 1);
  EXPECT_FALSE(frame->IsWindowVisible());
  parent.DestroyWindow();  // the frame goes with its window
}

}  // namespace

#include "shell/windowclasses.h"

namespace {

TEST(WindowClasses, TheButtonListClassIsACopyOfTheGridsAndNeedsIt) {
  COrlenthApp app;
  WNDCLASS info{};
  // Without the grid's class there is nothing to copy: registration fails and leaves no class
  // behind.
  EXPECT_FALSE(RegisterButtonListClass());
  EXPECT_FALSE(GetClassInfo(AfxGetInstanceHandle(), u"yvoButtonListCtl", &info));
  WNDCLASS grid{};
  grid.style = 0x0008;
  grid.cbWndExtra = 16;
  grid.lpszClassName = u"wyrGridCtl";
  ASSERT_TRUE(AfxRegisterClass(&grid));
  EXPECT_TRUE(RegisterButtonListClass());
  // A second call finds the class already there and still reports success.
  EXPECT_TRUE(RegisterButtonListClass());
  ASSERT_TRUE(GetClassInfo(AfxGetInstanceHandle(), u"yvoButtonListCtl", &info));
  EXPECT_EQ(info.style, 0x0008u);
  EXPECT_EQ(info.cbWndExtra, 16);
  // The grid class above sets neither cursor nor brush, so these two values come from the
  // registration itself, while style and extra bytes are the grid's.
  EXPECT_EQ(info.hCursor, (HCURSOR)IDC_ARROW);
  EXPECT_EQ(info.hbrBackground, (HBRUSH)(COLOR_BTNFACE + 1));
}

}  // namespace
