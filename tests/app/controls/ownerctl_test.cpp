// The owner-drawn control host: painting and input reach the owner or the control, parents hear
// clicks with the control's codes, and a delayed redraw paints once after the last request.
#include "controls/ownerctl.h"

#include <gtest/gtest.h>

#include <vector>

#include "controlstestenv.h"

namespace {

// Hosts an owner-drawn control in a visible parent, sends it window messages and checks which side
// hears of them. The owner passed to the control's constructor records paints and left-button
// calls, a derived control records focus and timers, and the parent collects notification codes.
// Each test declares the owner before the control, so the owner is destroyed last and the
// control's pointer to it stays valid. Make creates the control and lets its first messages run
// before the test starts counting.
class RecordingOwner : public COwnerCtlOwner {
 public:
  void OnCtlPaint(COwnerCtl*, CDC*, const RECT*, const RECT*) override { ++paints; }
  void OnCtlLButtonDown(COwnerCtl*, UINT, int, int) override { calls.push_back("down"); }
  void OnCtlLButtonUp(COwnerCtl*, UINT, int, int) override { calls.push_back("up"); }
  void OnCtlLButtonDblClk(COwnerCtl*, UINT, int, int) override { calls.push_back("dblclk"); }
  int paints = 0;
  std::vector<std::string> calls;
};

class FocusControl : public COwnerCtl {
 public:
  using COwnerCtl::COwnerCtl;
  void OnCtlSetFocus(CWnd*) override { ++focus; }
  void OnCtlTimer(UINT_PTR id) override { timers.push_back(id); }
  int focus = 0;
  std::vector<UINT_PTR> timers;
};

class NotifyParent : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // NMHDR holds the code unsigned; the cast brings back the negative values that the tests
    // compare with.
    if (message == WM_NOTIFY) codes.push_back((int)((NMHDR*)lParam)->code);
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<int> codes;
};

class OwnerCtlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(
        m_parent.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 150), nullptr, 0));
    m_parent.ShowWindow(SW_SHOW);
  }
  void TearDown() override { m_parent.DestroyWindow(); }
  void Make(COwnerCtl& control) {
    ASSERT_TRUE(control.Create(u"yvoOwnerCtl", nullptr, WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 60),
                               &m_parent, 42));
    // The paints caused by the creation are let through here, so they can't be mistaken for the
    // ones a test asks for.
    ProcessFor(50);
  }
  NotifyParent m_parent;
};

TEST_F(OwnerCtlTest, ADelayedRedrawPaintsOnceAfterTheLastRequest) {
  RecordingOwner owner;
  COwnerCtl control(&owner);
  Make(control);
  owner.paints = 0;
  control.InvalidateLater(500);
  ProcessFor(100);
  // The second request comes about 100 into the first delay of 500, so the first must no longer
  // fire by itself.
  control.InvalidateLater(500);  // starts the delay again
  EXPECT_TRUE(control.IsRedrawPending());
  ASSERT_TRUE(ProcessUntil([&] { return owner.paints > 0; }));
  EXPECT_FALSE(control.IsRedrawPending());
  // Waiting longer than the delay gives a stray second paint time to show up.
  ProcessFor(700);
  EXPECT_EQ(owner.paints, 1);

  // A paint that comes first takes the pending redraw with it.
  control.InvalidateLater(500);
  control.RedrawNow();
  // The qualified call uses CWnd's own Invalidate, whatever COwnerCtl declares under that name.
  control.CWnd::Invalidate(FALSE);
  // One paint is already counted, so reaching 3 takes two more: one for the immediate redraw and
  // one for the invalidation.
  ASSERT_TRUE(ProcessUntil([&] { return owner.paints >= 3; }));
  EXPECT_FALSE(control.IsRedrawPending());
}

TEST_F(OwnerCtlTest, ClicksNotifyTheParentAndADoubleClickNotifiesNothingOfItsOwn) {
  RecordingOwner owner;
  COwnerCtl control(&owner);
  Make(control);
  const LPARAM at = MAKELPARAM(5, 6);
  for (UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
    control.SendMessage(message, MK_LBUTTON, at);
  // Down gives -2 and each of the two ups gives -3. The double click adds no code, although the
  // owner is still called for it.
  EXPECT_EQ(m_parent.codes, (std::vector<int>{-2, -3, -3}));
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"down", "up", "dblclk", "up"}));
  // Emptied so that the right button's codes are compared alone.
  m_parent.codes.clear();
  control.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, at);
  control.SendMessage(WM_RBUTTONUP, 0, at);
  EXPECT_EQ(m_parent.codes, (std::vector<int>{-5, -6}));
}

TEST_F(OwnerCtlTest, FocusAndOwnTimersReachTheControlAndTheWheelIsAlwaysHandled) {
  RecordingOwner owner;
  FocusControl control(&owner);
  Make(control);
  control.SendMessage(WM_SETFOCUS, 0, 0);
  EXPECT_EQ(control.focus, 1);
  // The wheel's distance travels in the high word; the casts keep the 16-bit pattern of -120, one
  // notch towards the user.
  EXPECT_EQ(control.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-120), 0), TRUE);
  // This answer makes a dialog leave the arrow keys to the control instead of moving the focus
  // with them.
  EXPECT_EQ(control.SendMessage(WM_GETDLGCODE), (LRESULT)DLGC_WANTARROWS);
  EXPECT_EQ(control.SendMessage(WM_ERASEBKGND), TRUE);
  control.SetTimer(7, 10);
  ASSERT_TRUE(ProcessUntil([&] { return !control.timers.empty(); }));
  // The timer repeats until it is killed and may have fired more than once by now, so only its
  // first entry is checked.
  control.KillTimer(7);
  EXPECT_EQ(control.timers.front(), 7u);
}

TEST(OwnerCtlClass, RegisteringTwiceRegistersOnceAndSucceedsBothTimes) {
  App();
  EXPECT_TRUE(RegisterOwnerCtlClass());
  // Windows refuses to register the same class name twice, so the second call has to recognise the
  // existing class to succeed.
  EXPECT_TRUE(RegisterOwnerCtlClass());
  WNDCLASS info{};
  EXPECT_TRUE(GetClassInfo(AfxGetInstanceHandle(), u"yvoOwnerCtl", &info));
  EXPECT_EQ(info.hCursor, (HCURSOR)IDC_ARROW);
  EXPECT_TRUE(RegisterOwnerCellCtlClass());
  EXPECT_TRUE(GetClassInfo(AfxGetInstanceHandle(), u"yvoOwnerCellCtl", &info));
  EXPECT_EQ(info.hCursor, (HCURSOR)IDC_ARROW);
}

}  // namespace
