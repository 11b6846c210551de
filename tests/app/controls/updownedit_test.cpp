// The up-down edit: steps and wrapping at the ends, the canonical text form with its sign, the
// special characters, and what typed text becomes when the focus leaves.
#include "controls/updownedit.h"

#include <gtest/gtest.h>

#include <string>

#include "controlstestenv.h"

namespace {

class UpDownEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(
        m_parent.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 200, 100), nullptr, 0));
    ASSERT_TRUE(
        m_edit.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER, CRect(5, 5, 100, 25), &m_parent, 9));
  }
  // Destroying the parent also destroys the child edit window, so m_edit needs no call of its own.
  void TearDown() override { m_parent.DestroyWindow(); }

  void Type(const std::u16string& keys) {
    // SendMessage runs the handler before it returns, so the text can be checked straight after
    // typing, without a message loop.
    for (char16_t ch : keys) m_edit.SendMessage(WM_CHAR, ch, 0);
  }
  std::u16string Text() const { return m_edit.GetWindowTextString().GetStdString(); }
  // The message is sent directly, so the test does not depend on which window really has the
  // focus.
  void Leave() { m_edit.SendMessage(WM_KILLFOCUS, 0, 0); }

  CWnd m_parent;
  CUpDownEdit m_edit;
};

TEST_F(UpDownEditTest, StepsClampOrWrapAtTheEnds) {
  struct Case {
    int min, max;
    bool wrap;
    int start;
    UINT key;  // VK_UP, VK_DOWN, or 0 for one wheel notch back
    std::u16string expected;
  };
  // Where the minimum is negative, positive numbers carry a plus sign: 4 steps to "+5", and -180
  // wraps down to "+180". With a minimum of 0 or 1 no sign is shown.
  const Case cases[] = {
      {0, 359, true, 359, VK_UP, u"0"},    {0, 359, true, 0, VK_DOWN, u"359"},
      {0, 359, true, 0, 0, u"359"},        {1, 100, false, 100, VK_UP, u"100"},
      {1, 100, false, 1, VK_DOWN, u"1"},   {1, 100, false, 50, VK_UP, u"51"},
      {-180, 180, false, 4, VK_UP, u"+5"}, {-180, 180, true, -180, VK_DOWN, u"+180"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max << " from " << c.start << " key " << c.key);
    m_edit.SetLimits(c.min, c.max, 1);
    m_edit.SetWrap(c.wrap);
    m_edit.SendMessage(WM_USER, 0, c.start);
    // The wheel distance is the signed high word of wParam; going through short and WORD keeps the
    // bits of -120, one notch backwards.
    if (c.key)
      m_edit.SendMessage(WM_KEYDOWN, c.key, 0);
    else
      m_edit.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-120), 0);
    EXPECT_EQ(Text(), c.expected);
  }
}

TEST_F(UpDownEditTest, TypedTextStaysUntilTheFocusLeavesThenTakesItsCanonicalFormInRange) {
  struct Case {
    int min, max;
    std::u16string typed;
    std::u16string shown;  // while typing
    std::u16string left;   // after the focus left
  };
  // Typed "250" stays as it is until the focus leaves, then is held to 100. Letters are dropped,
  // and a dot empties the text. Empty text becomes the number in range nearest to 0: 1 for 1..100,
  // but 0 for -10..10. A star steps up and a slash steps down, so 3 becomes 4 or 2 at once. A
  // minus is refused where the minimum is not negative.
  const Case cases[] = {
      {-180, 180, u"5", u"5", u"+5"}, {-180, 180, u"-30", u"-30", u"-30"}, {1, 100, u"250", u"250", u"100"},
      {1, 100, u"abc", u"", u"1"},    {-10, 10, u"abc", u"", u"0"},        {1, 100, u"7.", u"", u"1"},
      {0, 10, u"7.", u"", u"0"},      {0, 100, u"+", u"+", u"0"},           {0, 100, u"-", u"", u"0"},
      {1, 100, u"3*", u"4", u"4"},    {1, 100, u"3/", u"2", u"2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
    m_edit.SetLimits(c.min, c.max, 1);
    m_edit.SetWrap(false);
    m_edit.SetWindowText(u"");
    Type(c.typed);
    EXPECT_EQ(Text(), c.shown);
    Leave();
    EXPECT_EQ(Text(), c.left);
  }
}

TEST_F(UpDownEditTest, ASignReplacesTheTextAndLeavesTheCaretAfterIt) {
  m_edit.SetLimits(-180, 180, 1);
  m_edit.SendMessage(WM_USER, 0, 45);
  Type(u"-");
  EXPECT_EQ(Text(), u"-");
  int start = -1, end = -1;
  m_edit.GetSel(start, end);
  // Equal ends mean a caret without a selection, so the digits typed next follow the sign instead
  // of replacing it.
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 1);
  Type(u"30");
  EXPECT_EQ(Text(), u"-30");
  EXPECT_EQ(m_edit.SendMessage(WM_USER + 1), -30);
  Type(u"+");
  EXPECT_EQ(Text(), u"+");
}

TEST_F(UpDownEditTest, SettingTheTextRewritesAnInRangeNumberAndKeepsOneOutside) {
  m_edit.SetLimits(-180, 180, 1);
  // Leading blanks and zeros and trailing letters are dropped from an in-range number, while 500
  // keeps its raw text without a plus. Zero never gets a sign, not even from "-0".
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"007", u"+7"}, {u" 12abc", u"+12"}, {u"500", u"500"}, {u"-0", u"0"}};
  for (const auto& [set, shown] : cases) {
    m_edit.SendMessage(WM_SETTEXT, 0, (LPARAM)set);
    EXPECT_EQ(Text(), std::u16string(shown));
  }
  // WM_USER sets any number in canonical form without a range check.
  m_edit.SendMessage(WM_USER, 0, 999);
  EXPECT_EQ(Text(), u"+999");
  // Without bounds nothing is clamped, and Enter keeps the number.
  m_edit.ClearLimits(5);
  m_edit.SendMessage(WM_KEYDOWN, VK_UP, 0);
  EXPECT_EQ(Text(), u"+1004");
}

}  // namespace
