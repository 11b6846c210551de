// The slider button: values at and beyond the track's ends, the popup opened by keyboard or by
// the mouse and what keeps it open, typed values outside the slider range, and the inactive
// button of a disabled control.
#include "controls/sliderbutton.h"

#include <gtest/gtest.h>

#include <vector>

#include "afx/keystate.h"
#include "controlstestenv.h"

namespace {

// Keeps the values of the two messages in separate lists. The order between a change and a close
// is therefore not recorded.
class SliderParent : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_SLIDER_CHANGED) changed.push_back((int)wParam);
    if (message == WM_SLIDER_CLOSED) closed.push_back((int)wParam);
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<int> changed, closed;
};

// Sets up a button with the text "50" and the range 0 to 100. Tests open its popup by keyboard or
// by mouse, send messages to the popup, and then compare the button's text and state with what the
// parent heard.
class SliderButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(
        m_parent.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 120), nullptr, 0));
    m_parent.ShowWindow(SW_SHOW);
    ASSERT_TRUE(m_slider.Create(false, 0, u"50", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER,
                                CRect(10, 10, 110, 32), &m_parent, 7));
    m_slider.SetRange(0, 100, true);
  }
  void TearDown() override {
    // Closes a popup that a test left open while its button and the host still exist.
    if (wcSliderPopup* popup = m_slider.GetPopup()) popup->Close();
    m_parent.DestroyWindow();
  }
  // Opens the popup with Ctrl and the period key. The message does not carry Ctrl, so it is held
  // for the length of this call and is up again for keys sent later. Gives null when no popup
  // opened.
  wcSliderPopup* OpenByKeyboard() {
    afx::ScopedKeysHeld control({VK_CONTROL});
    m_slider.SendMessage(WM_KEYDOWN, VK_OEM_PERIOD, 0);
    return m_slider.GetPopup();
  }
  // The arrow button lies outside the client area, so its press arrives as a non-client message.
  wcSliderPopup* OpenByMouse() {
    const CRect button = m_slider.GetButtonRect();
    m_slider.SendMessage(WM_NCLBUTTONDOWN, 18, MAKELPARAM(button.CenterPoint().x, button.CenterPoint().y));
    return m_slider.GetPopup();
  }
  static LPARAM At(int x) { return MAKELPARAM(x, 5); }

  SliderParent m_parent;
  wcSliderButton m_slider;
};

TEST_F(SliderButtonTest, TheTrackEndsGiveTheRangeEndsAndBeyondThemTooForEveryRange) {
  wcSliderPopup* popup = OpenByKeyboard();
  ASSERT_NE(popup, nullptr);
  // x counts from the popup's left edge, so the track runs from m to m + length.
  const int m = popup->Margin(), length = popup->TrackLength();
  struct Case {
    int x, value;
  };
  // Points 20 pixels beyond either end must be cut to the range and not give values such as -10 or
  // 110.
  const Case cases[] = {{m, 0}, {m + length, 100}, {m - 20, 0}, {m + length + 20, 100}};
  for (const Case& c : cases) EXPECT_EQ(popup->ValueAt(c.x), c.value) << c.x;
  // A click at the right end sends the value on to the parent with the button's id.
  popup->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(m + length));
  // One click does two things: it reports the value to the parent and writes it into the button's
  // text.
  EXPECT_EQ(m_parent.changed, std::vector<int>{100});
  EXPECT_EQ(m_slider.GetWindowTextString(), CString(u"100"));
  popup->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(m));
  EXPECT_EQ(m_parent.changed.back(), 0);
  EXPECT_EQ(m_slider.GetWindowTextString(), CString(u"0"));
}

TEST_F(SliderButtonTest, AKeyboardPopupTakesNoMouseCaptureAndStaysOpenAfterClicksUntilEnter) {
  wcSliderPopup* popup = OpenByKeyboard();
  ASSERT_NE(popup, nullptr);
  // Without the capture, a button release does not count as the end of a drag, so the clicks below
  // leave the popup open.
  EXPECT_FALSE(popup->IsCapturing());
  // The button is drawn as 1 while the popup is open and goes back to 0 when it closes.
  EXPECT_EQ(m_slider.GetButtonState(), 1);
  popup->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(popup->Margin() + 3));
  popup->SendMessage(WM_LBUTTONUP, 0, At(popup->Margin() + 3));
  ASSERT_EQ(m_slider.GetPopup(), popup);
  // End goes to 100, the next key cannot go further, and Left makes it 99. Enter closes the popup
  // and reports that value.
  popup->SendMessage(WM_KEYDOWN, VK_END, 0);
  popup->SendMessage(WM_KEYDOWN, VK_RIGHT, 0);  // already at the maximum: nothing
  popup->SendMessage(WM_KEYDOWN, VK_LEFT, 0);
  popup->SendMessage(WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(m_slider.GetPopup(), nullptr);
  EXPECT_EQ(m_parent.closed, std::vector<int>{99});
  EXPECT_EQ(m_parent.changed.back(), 99);
  EXPECT_EQ(m_slider.GetButtonState(), 0);
}

TEST_F(SliderButtonTest, PressAndReleaseWithoutMovingKeepsTheMousePopupOpenAndADragClosesIt) {
  wcSliderPopup* popup = OpenByMouse();
  ASSERT_NE(popup, nullptr);
  // This popup opens while the mouse button is still down, so it takes the capture and will see
  // the release.
  EXPECT_TRUE(popup->IsCapturing());
  // Released on the thumb's own position, so nothing has moved. If this closed the popup, a plain
  // click on the button would open and close it in one go.
  popup->SendMessage(WM_LBUTTONUP, 0, At(popup->Margin() + popup->ThumbOffset()));
  ASSERT_EQ(m_slider.GetPopup(), popup);
  EXPECT_TRUE(m_parent.changed.empty());
  const int x = popup->Margin();
  popup->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(x + 10));
  popup->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, At(x + 20));
  popup->SendMessage(WM_LBUTTONUP, 0, At(x + 20));
  EXPECT_EQ(m_slider.GetPopup(), nullptr);
  // The two assertions guard the indexing below, which needs both lists filled.
  ASSERT_EQ(m_parent.closed.size(), 1u);
  ASSERT_FALSE(m_parent.changed.empty());
  EXPECT_EQ(m_parent.closed[0], m_parent.changed.back());
}

TEST_F(SliderButtonTest, ATypedValueOutsideAnUnlimitedSliderRangeIsNotReportedAndIsLimitedOnOpening) {
  m_slider.SetRange(0, 100, false);
  // Emptied first, or the typed digits would join the "50" from the setup.
  m_slider.SetWindowText(u"");
  for (char16_t ch : std::u16string(u"250")) m_slider.SendMessage(WM_CHAR, ch, 0);
  EXPECT_EQ(m_slider.GetWindowTextString(), CString(u"250"));
  // "2" and "25" lie in range and are reported as typed; "250" is not.
  EXPECT_EQ(m_parent.changed, (std::vector<int>{2, 25}));
  EXPECT_EQ(m_slider.CheckText(), 1);
  // Losing the focus does not cut the text, because the range was set with false as its last
  // argument.
  m_slider.SendMessage(WM_KILLFOCUS, 0, 0);
  EXPECT_EQ(m_slider.GetWindowTextString(), CString(u"250"));
  // The popup's track ends at 100, so opening it has to bring the value into the range.
  OpenByKeyboard();
  EXPECT_EQ(m_slider.GetWindowTextString(), CString(u"100"));
  EXPECT_EQ(m_slider.GetValue(), 100);
}

TEST_F(SliderButtonTest, CheckTextTellsSignsNumbersAndOtherText) {
  // 0 is a number in range, 1 a number outside it, 2 other text and 3 a lone sign. Blanks and tabs
  // around a number are skipped, so "\t-7\t" reads as -7 and gives 1, but a blank after the sign
  // makes "+ 5" other text. Empty and blank texts count as 2.
  const std::pair<const char16_t*, int> cases[] = {{u"+", 3},    {u"-", 3},   {u"42", 0},   {u"101", 1},
                                                   {u"4x", 2},   {u"", 2},    {u" 42 ", 0}, {u"\t-7\t", 1},
                                                   {u"42 x", 2}, {u"+ 5", 2}, {u"  ", 2}};
  m_slider.SetRange(0, 100, false);
  for (const auto& [text, expected] : cases) {
    m_slider.SetWindowText(text);
    EXPECT_EQ(m_slider.CheckText(), expected)
        << std::string(text, text + std::char_traits<char16_t>::length(text));
  }
}

TEST_F(SliderButtonTest, ADisabledSliderDrawsItsButtonInactive) {
  m_slider.EnableWindow(FALSE);
  // Asks for the normal look, 0. The disabled control overrides that with 2.
  m_slider.DrawButton(0);
  EXPECT_EQ(m_slider.GetButtonState(), 2);
  m_slider.EnableWindow(TRUE);
  // Enabled again, the same request is taken as given, so the inactive look does not stick.
  m_slider.DrawButton(0);
  EXPECT_EQ(m_slider.GetButtonState(), 0);
}

}  // namespace
