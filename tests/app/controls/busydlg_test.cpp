// Busy scopes: delayed appearance, nesting, the threaded form and tick counts that wrap.
#include "controls/busydlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include "controlstestenv.h"

namespace {

// The clock of the wrap test, moved by hand; it counts only after SetBusyTickSource(&FakeTick).
DWORD g_now = 0;
DWORD FakeTick() { return g_now; }

class Busy : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    SetBusyFrameHandler([this](bool busy) { frameCalls.push_back(busy); });
  }
  void TearDown() override {
    // The handler captures the fixture, so it must go before the fixture does.
    SetBusyFrameHandler(nullptr);
    SetBusyTickSource(nullptr);
    // The scopes are locals of the test bodies and have ended by now; anything left over would
    // leak into the next test.
    EXPECT_FALSE(IsBusy());
    EXPECT_TRUE(GetBusyStack().empty());
    EXPECT_FALSE(IsBusyThreadRunning());
  }
  // Null when there is no dialog or it has no window yet, so Visible() can be asked at any time.
  // Shown() does not check and needs an existing dialog.
  static QWidget* Window(bool threaded) {
    CBusyDlg* dialog = GetBusyDialog(threaded);
    return dialog && dialog->m_hWnd ? dialog->GetWidget() : nullptr;
  }
  static bool Visible(bool threaded) { return Window(threaded) && Window(threaded)->isVisible(); }
  static QString Shown(bool threaded) {
    return qobject_cast<QLabel*>(GetBusyDialog(threaded)->GetDlgItem(IDC_BUSY_MESSAGE)->GetWidget())->text();
  }
  std::vector<bool> frameCalls;
};

TEST_F(Busy, TheWindowAppearsOnlyAfterItsDelay) {
  {
    // The arguments are the message, the delay in seconds, whether the window has its own thread,
    // and whether it has a Cancel button.
    CBusyScope scope(u"Saving file ... please wait.", 1, false, false);
    EXPECT_TRUE(IsBusy());
    ASSERT_NE(Window(false), nullptr);
    EXPECT_FALSE(Visible(false));
    ASSERT_TRUE(ProcessUntil([] { return Visible(false); }));
    EXPECT_EQ(Shown(false), QStringLiteral("Saving file ... please wait."));
    // Without a Cancel button the window ends just above it.
    EXPECT_EQ(Window(false)->height(), GetBusyDialog(false)->m_cancelTop);
  }
  EXPECT_EQ(Window(false), nullptr);
  EXPECT_EQ(frameCalls, (std::vector<bool>{true, false}));
}

TEST_F(Busy, AShortThreadedScopeShowsNothingAndJoinsItsThread) {
  {
    CBusyScope scope(IDS_SAVING_FILE, 1, true, false);
    EXPECT_TRUE(IsBusyThreadRunning());
    EXPECT_FALSE(Visible(true));
  }
  EXPECT_FALSE(IsBusyThreadRunning());
  EXPECT_EQ(GetBusyDialog(true), nullptr);
}

TEST_F(Busy, NestedMessagesShowAtOnceAndTheOuterOneComesBack) {
  CBusyScope outer(u"outer", 0, false, false);
  ASSERT_TRUE(Visible(false));
  {
    CBusyScope inner(u"inner", 5, false, false);
    EXPECT_EQ(Shown(false), QStringLiteral("inner"));
    // The inner scope asks for 5 seconds, but with the window already visible its message replaces
    // the outer one without a delay.
    EXPECT_EQ(GetBusyDialog(false)->PendingDelay(), 0u);
    {
      // Without a message inside a scope on this thread: nothing is pushed.
      CBusyScope silent(nullptr, 0, false, false);
      EXPECT_EQ(GetBusyStack().size(), 2u);
      EXPECT_EQ(Shown(false), QStringLiteral("inner"));
    }
  }
  EXPECT_EQ(Shown(false), QStringLiteral("outer"));
  EXPECT_TRUE(Visible(false));
  // Every start tells the frame it is busy; only the last end releases it.
  EXPECT_EQ(frameCalls, (std::vector<bool>{true, true, true}));
}

TEST_F(Busy, ASilentScopeInsideAThreadedOneShowsTheOuterMessageHere) {
  CBusyScope outer(u"threaded", 0, true, false);
  ASSERT_TRUE(Visible(true));
  {
    // The threaded window gives way to one on this thread with the same message, and returns when
    // the silent scope ends.
    CBusyScope silent(static_cast<LPCWSTR>(nullptr), 0, false, false);
    EXPECT_TRUE(Visible(false));
    EXPECT_EQ(Shown(false), QStringLiteral("threaded"));
    EXPECT_FALSE(Visible(true));
  }
  EXPECT_TRUE(Visible(true));
  EXPECT_FALSE(Visible(false));
}

TEST_F(Busy, AnOuterScopeThatEndsFirstLeavesTheInnerMessage) {
  // Held by pointer so that the scopes can end in the wrong order, which nested blocks do not
  // allow.
  auto outer = std::make_unique<CBusyScope>(u"outer", 0, true, false);
  auto inner = std::make_unique<CBusyScope>(u"inner", 0, true, false);
  outer.reset();
  // The ended outer entry stays on the stack below the inner one, and both go when the inner scope
  // ends.
  EXPECT_EQ(GetBusyStack().size(), 2u);
  EXPECT_EQ(Shown(true), QStringLiteral("inner"));
  EXPECT_TRUE(IsBusy());
  inner.reset();
  EXPECT_TRUE(GetBusyStack().empty());
}

TEST_F(Busy, CancelIsRememberedAcrossANestedScope) {
  CBusyScope outer(u"outer", 0, false, true);
  CWnd* cancel = GetBusyDialog(false)->GetDlgItem(IDCANCEL);
  ASSERT_TRUE(cancel->IsWindowEnabled());
  EXPECT_EQ(Window(false)->height(), GetBusyDialog(false)->m_fullHeight);
  qobject_cast<QAbstractButton*>(cancel->GetWidget())->click();
  EXPECT_FALSE(cancel->IsWindowEnabled());
  EXPECT_TRUE(Visible(false));
  {
    CBusyScope inner(u"inner", 0, false, false);
    // The click is kept in the outer scope's entry, so the button is still disabled when its
    // message comes back.
    EXPECT_EQ(GetBusyStack()[0].cancelled, 1);
  }
  EXPECT_EQ(Shown(false), QStringLiteral("outer"));
  EXPECT_FALSE(cancel->IsWindowEnabled());
}

TEST_F(Busy, DelaysSurviveATickCountThatWraps) {
  SetBusyTickSource(&FakeTick);
  g_now = 0xFFFFFC18u;  // one second before the count wraps
  CBusyScope outer(u"outer", 1, false, false);
  // 0xFFFFFC18 + 1000 is exactly 2^32, so the due tick is 0: a real time here, which must not be
  // taken for "none".
  EXPECT_EQ(GetBusyTiming().dueTick, 0u);
  EXPECT_EQ(GetBusyDialog(false)->PendingDelay(), 1000u);
  g_now = 0xFFFFFE00u;
  {
    // A later, longer delay keeps the earlier due time.
    CBusyScope inner(u"inner", 5, false, false);
    // The inner delay would end at 0x1188, after the outer one at 0, so the earlier time stands:
    // 0x200 ticks are left from 0xFFFFFE00.
    EXPECT_EQ(GetBusyDialog(false)->PendingDelay(), 0x200u);
    g_now = 0xFFFFFF00u;
  }
  EXPECT_EQ(GetBusyDialog(false)->PendingDelay(), 0x100u);
  EXPECT_EQ(GetBusyTiming().due, 0);
  g_now = 0x10u;  // past the due time, on the other side of the wrap
  {
    CBusyScope late(u"late", 1, false, false);
    EXPECT_EQ(GetBusyDialog(false)->PendingDelay(), 0u);
    EXPECT_TRUE(Visible(false));
  }
}

TEST(BusyTicks, WrapSafeComparison) {
  EXPECT_TRUE(TickEarlier(1, 2));
  EXPECT_FALSE(TickEarlier(2, 1));
  EXPECT_FALSE(TickEarlier(5, 5));
  // The two are 32 ticks apart across the wrap, so the larger number is the earlier time. Equal
  // ticks are not earlier.
  EXPECT_TRUE(TickEarlier(0xFFFFFFF0u, 0x10u));
  EXPECT_FALSE(TickEarlier(0x10u, 0xFFFFFFF0u));
}

}  // namespace
