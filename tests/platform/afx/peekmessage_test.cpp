// Taking posted messages of one kind off the queue before they are delivered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afxtestenv.h"

namespace {

constexpr UINT WM_PEEK_STEP = WM_USER + 1;
constexpr UINT WM_PEEK_OTHER = WM_USER + 2;

// Logs each delivered message with its kind and wParam. A message removed by PeekMessage leaves no
// entry, so the log tells delivery from removal.
class PeekStepWnd : public CWnd {
 public:
  std::vector<std::string> log;

 protected:
  DECLARE_MESSAGE_MAP()
  LRESULT OnStep(WPARAM w, LPARAM) {
    log.push_back("step " + std::to_string(w));
    return 0;
  }
  LRESULT OnOther(WPARAM w, LPARAM) {
    log.push_back("other " + std::to_string(w));
    return 0;
  }
};

BEGIN_MESSAGE_MAP(PeekStepWnd, CWnd)
ON_MESSAGE(WM_PEEK_STEP, OnStep)
ON_MESSAGE(WM_PEEK_OTHER, OnOther)
END_MESSAGE_MAP()

class AfxPeekMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    for (PeekStepWnd* w : {&a, &b})
      ASSERT_TRUE(w->Create(nullptr, u"Steps", WS_OVERLAPPEDWINDOW, CRect(0, 0, 100, 100), nullptr, 0));
  }
  // Two windows of one class let the test tell filtering by window from filtering by message.
  PeekStepWnd a, b;
};

TEST_F(AfxPeekMessage, RemoveTakesOnlyTheWindowsMessagesOfThatKind) {
  a.PostMessage(WM_PEEK_STEP, 1);
  a.PostMessage(WM_PEEK_OTHER, 2);
  b.PostMessage(WM_PEEK_STEP, 3);
  a.PostMessage(WM_PEEK_STEP, 4);
  MSG msg{};
  // Looking without removing leaves the message in place.
  ASSERT_TRUE(PeekMessage(&msg, a.m_hWnd, WM_PEEK_STEP, WM_PEEK_STEP, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  std::vector<WPARAM> removed;
  // The loop ends once no matching message is left. Of the four posted it takes 1 and 4, in
  // posting order; 2 is of another kind and 3 belongs to the other window.
  while (PeekMessage(&msg, a.m_hWnd, WM_PEEK_STEP, WM_PEEK_STEP, PM_REMOVE)) {
    EXPECT_EQ(msg.hwnd, a.m_hWnd);
    EXPECT_EQ(msg.message, WM_PEEK_STEP);
    removed.push_back(msg.wParam);
  }
  EXPECT_EQ(removed, (std::vector<WPARAM>{1, 4}));
  ASSERT_TRUE(ProcessUntil([&] { return !b.log.empty() && !a.log.empty(); }));
  // Processing goes on after both logs have an entry, so that a removed step delivered by mistake
  // would show up in the exact comparisons below.
  ProcessFor(20);
  EXPECT_EQ(a.log, (std::vector<std::string>{"other 2"}));
  EXPECT_EQ(b.log, (std::vector<std::string>{"step 3"}));
  // Delivered messages are no longer queued; a message posted later is found again.
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
  a.PostMessage(WM_PEEK_STEP, 5);
  // A null window and a zero range match any message of this thread.
  EXPECT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 5u);
  ASSERT_TRUE(ProcessUntil([&] { return a.log.size() == 2; }));
  EXPECT_EQ(a.log.back(), "step 5");
}

}  // namespace
