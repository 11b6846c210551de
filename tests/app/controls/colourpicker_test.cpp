// The colour picker: notifications of a choice, of the current colour chosen again and of a
// cancelled colour dialog; the popup's keyboard walk over the boxes and cells; its place above
// the button at the screen's bottom; and the automatic colour.
#include "controls/colourpicker.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "afx/colordlg.h"
#include "controlstestenv.h"

namespace {

// Parent window of the picker that keeps each notification's code and colour in order of arrival.
// Every WM_NOTIFY is read as NMCOLOURPICKER without looking at its code first, so a child added
// here must send that structure.
class PickerOwner : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY) {
      const auto* info = (const NMCOLOURPICKER*)lParam;
      heard.emplace_back(info->hdr.code, info->colour);
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<std::pair<UINT, COLORREF>> heard;
};

class ColourPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(
        m_owner.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0));
    m_owner.ShowWindow(SW_SHOW);
    ASSERT_TRUE(
        m_picker.Create(u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(10, 10, 80, 30), &m_owner, 42));
  }
  void TearDown() override {
    // The hook goes first because a test's lambda captures its own locals by reference, and those
    // are gone by now. An open popup is then cancelled while its button and owner still exist.
    afx::SetColorDialogHook(nullptr);
    if (CColourPopup* popup = m_picker.GetPopup()) popup->Cancel();
    m_owner.DestroyWindow();
  }
  CColourPopup* Open() {
    // Calls the click handler directly, so opening does not depend on mouse position or focus.
    m_picker.OnClicked();
    return m_picker.GetPopup();
  }
  static void Key(CColourPopup* popup, UINT key) { popup->SendMessage(WM_KEYDOWN, key, 0); }

  PickerOwner m_owner;
  CColourPicker m_picker;
};

TEST_F(ColourPickerTest, TheButtonIsSizedToItsArrow) {
  CRect r;
  m_picker.GetClientRect(&r);
  // The picker is created 20 high (10 to 30) but ends up 21: the 17 of the arrow plus a margin of
  // 2 above and below.
  EXPECT_EQ(r.Height(), 17 + 4);
  EXPECT_EQ(m_picker.GetArrowRect(), CRect(r.right - 17 - 2, 2, r.right - 2, r.bottom - 2));
}

TEST_F(ColourPickerTest, ChoosingTheCurrentColourSendsNothingAndAnotherSendsCloseChosenChanged) {
  m_picker.SetColour(RGB(255, 0, 0));
  CColourPopup* popup = Open();
  ASSERT_NE(popup, nullptr);
  // Red is cell 16, the first cell of the third row, as a row holds eight cells.
  EXPECT_EQ(popup->GetChosen(), 16);
  EXPECT_TRUE(m_picker.IsPopupOpen());
  Key(popup, VK_RETURN);
  EXPECT_FALSE(m_picker.IsPopupOpen());
  EXPECT_EQ(m_owner.heard, (std::vector<std::pair<UINT, COLORREF>>{{CPN_DROPDOWN, RGB(255, 0, 0)}}));
  m_owner.heard.clear();

  popup = Open();
  Key(popup, VK_RIGHT);  // hovering alone changes nothing on the button
  EXPECT_EQ(popup->GetHot(), 17);
  EXPECT_EQ(m_picker.GetColour(), RGB(255, 0, 0));
  Key(popup, VK_RETURN);
  const COLORREF orange = RGB(255, 173, 91);
  // The second opening still reports red, since nothing has been chosen yet. The three
  // notifications after it carry the new colour, the closing one included.
  EXPECT_EQ(m_owner.heard, (std::vector<std::pair<UINT, COLORREF>>{{CPN_DROPDOWN, RGB(255, 0, 0)},
                                                                   {CPN_CLOSEUP, orange},
                                                                   {CPN_SELENDOK, orange},
                                                                   {CPN_SELCHANGE, orange}}));
  EXPECT_EQ(m_picker.GetColour(), orange);
}

TEST_F(ColourPickerTest, CancellingMoreColorsRestoresTheStartingColourWithCloseAndCancel) {
  int asked = 0;
  std::optional<COLORREF> answer;
  // The answer is read by reference at each call, so filling it in later turns a cancelled dialog
  // into an accepted one without a new hook. The expected initial blue holds for the second
  // opening only because the cancel left the colour unchanged.
  afx::SetColorDialogHook([&](HWND, COLORREF initial, DWORD flags) {
    ++asked;
    EXPECT_EQ(initial, RGB(0, 0, 255));
    EXPECT_EQ(flags, (DWORD)(CC_FULLOPEN | CC_ANYCOLOR));
    return answer;
  });
  m_picker.SetColour(RGB(0, 0, 255));
  CColourPopup* popup = Open();
  popup->SetHot(CColourPopup::kCustom);
  Key(popup, VK_RETURN);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(m_owner.heard, (std::vector<std::pair<UINT, COLORREF>>{{CPN_DROPDOWN, RGB(0, 0, 255)},
                                                                   {CPN_CLOSEUP, RGB(0, 0, 255)},
                                                                   {CPN_SELENDCANCEL, RGB(0, 0, 255)}}));
  // OK in the colour dialog takes its colour.
  answer = RGB(1, 2, 3);
  popup = Open();
  popup->SetHot(CColourPopup::kCustom);
  Key(popup, VK_SPACE);
  EXPECT_EQ(m_picker.GetColour(), RGB(1, 2, 3));
  // The list was not cleared after the cancelled round, so only its last entry is compared.
  EXPECT_EQ(m_owner.heard.back(), std::make_pair((UINT)CPN_SELCHANGE, RGB(1, 2, 3)));
}

TEST_F(ColourPickerTest, TheKeyboardWalksCellsAndBoxesAsTheTableSays) {
  m_picker.SetColour(CLR_DEFAULT);
  CColourPopup* popup = Open();
  EXPECT_EQ(popup->GetChosen(), CColourPopup::kAuto);
  const int A = CColourPopup::kAuto, C = CColourPopup::kCustom;
  struct Case {
    int from;
    UINT key;
    int to;
  };
  // The cells run from 0 to 39 in rows of eight, with the automatic box before them and the custom
  // box after. Up from 3 would be -5 and so reaches the automatic box; down from 35 would be 43
  // and so reaches the custom one.
  const Case cases[] = {{0, VK_LEFT, A},   {8, VK_LEFT, 7},  {3, VK_UP, A},     {A, VK_LEFT, C},
                        {A, VK_UP, C},     {C, VK_LEFT, 39}, {C, VK_UP, 39},    {7, VK_RIGHT, 8},
                        {39, VK_RIGHT, C}, {35, VK_DOWN, C}, {A, VK_RIGHT, 0},  {A, VK_DOWN, 0},
                        {C, VK_RIGHT, A},  {C, VK_DOWN, A},  {12, VK_DOWN, 20}, {20, VK_UP, 12}};
  for (const Case& c : cases) {
    // Each case sets its own start, so one wrong step does not spoil the cases after it.
    popup->SetHot(c.from);
    Key(popup, c.key);
    EXPECT_EQ(popup->GetHot(), c.to) << c.from << " key " << c.key;
  }
  Key(popup, VK_ESCAPE);
  EXPECT_EQ(m_picker.GetColour(), CLR_DEFAULT);
  EXPECT_EQ(m_owner.heard.back().first, (UINT)CPN_SELENDCANCEL);
}

TEST_F(ColourPickerTest, ThePopupOpensBelowTheButtonOrAboveItAtTheScreensBottom) {
  CColourPopup* popup = Open();
  CRect button;
  m_picker.GetWindowRect(&button);
  EXPECT_EQ(popup->GetWindowRectangle().top, button.bottom);
  EXPECT_EQ(popup->GetWindowRectangle().left, button.left);
  Key(popup, VK_ESCAPE);

  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  m_owner.MoveWindow(0, screenHeight - 60, 300, 50);
  m_picker.GetWindowRect(&button);
  // Confirms that fewer than 100 pixels are left below the button. The case rests on the popup
  // being too tall for that space.
  ASSERT_GT(button.bottom + 100, screenHeight);
  popup = Open();
  EXPECT_EQ(popup->GetWindowRectangle().bottom, button.top);
  EXPECT_LE(popup->GetWindowRectangle().bottom, screenHeight);
}

}  // namespace
