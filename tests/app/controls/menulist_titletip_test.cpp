// The menu list's menu and value selection, and the title tip over clipped texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <vector>

#include "afx/menu.h"
#include "controls/menulist.h"
#include "controls/picklist.h"
#include "controls/titletip.h"
#include "controlstestenv.h"

namespace {

// Drives a menu list and a title tip inside a parent window that records the notification codes
// and keys reaching it. A hook takes the place of the menu's tracking: it notes the items offered
// and answers m_answer as the user's choice. One Press therefore runs the whole path from button
// to menu, selection and notification, provided m_answer was set beforehand. The title tip test
// borrows the same fixture for its recording parent.
class Parent : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The code is copied out here because the structure belongs to the sender and may be gone once
    // the message returns.
    if (message == WM_NOTIFY) codes.push_back(((NMHDR*)lParam)->code);
    if (message == WM_KEYDOWN) keys.push_back((UINT)wParam);
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<UINT> codes;
  std::vector<UINT> keys;
};

class MenuListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(
        m_parent.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0));
    m_parent.ShowWindow(SW_SHOW);
    // The class has to be registered before CreateEx can find it by name.
    RegisterMenuListClass();
    ASSERT_TRUE(m_list.CreateEx(0, u"wyrMenuListCtl", nullptr, WS_CHILD | WS_VISIBLE, CRect(10, 10, 110, 30),
                                &m_parent, 5));
    afx::SetMenuTrackHook([this](const CMenu& menu, POINT) {
      ++m_opened;
      // Cleared at each opening, so m_shown describes the latest menu alone while m_opened keeps
      // counting.
      m_shown.clear();
      for (const MenuItem& item : menu.Items())
        m_shown.push_back({item.text, (item.flags & MF_CHECKED) != 0});
      return m_answer;
    });
  }
  void TearDown() override {
    // The hook holds a pointer to this fixture and would outlive it, so it is removed before the
    // next test.
    afx::SetMenuTrackHook(nullptr);
    m_parent.DestroyWindow();
  }
  // SendMessage returns after the handler has finished, so the tests can check the results
  // straight away.
  void Press() { m_list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)); }

  Parent m_parent;
  CMenuList m_list;
  int m_opened = 0;
  // The choice is the item's position counted from 1: 2 picks the second item.
  UINT m_answer = 0;
  std::vector<std::pair<CString, bool>> m_shown;
};

TEST_F(MenuListTest, OneSelectedItemIgnoresClicksAndOneUnselectedItemStillOpens) {
  m_list.AddItem(_variant_t((LONG)1), u"inch", true);
  Press();
  // With its sole item already selected there is nothing to choose, so the menu doesn't open.
  EXPECT_EQ(m_opened, 0);
  m_list.ResetContent();
  m_list.AddItem(_variant_t((LONG)1), u"inch");
  m_answer = 1;
  Press();
  EXPECT_EQ(m_opened, 1);
  ASSERT_EQ(m_shown.size(), 1u);
  EXPECT_FALSE(m_shown[0].second);
  EXPECT_EQ(m_parent.codes, std::vector<UINT>{MLN_SELCHANGE});
  // WM_USER reads the selected value as an integer, here the 1 given to AddItem.
  EXPECT_EQ(m_list.SendMessage(WM_USER), 1);
}

TEST_F(MenuListTest, ChoosingTheSecondOfTwoEqualValuesSelectsTheFirst) {
  m_list.AddItem(_variant_t((LONG)7), u"first");
  m_list.AddItem(_variant_t((LONG)7), u"second");
  m_list.AddItem(_variant_t((LONG)8), u"other");
  m_answer = 2;
  Press();
  // The first press makes the choice; the second is needed to see the check marks that choice
  // leaves in the menu.
  Press();
  ASSERT_EQ(m_shown.size(), 3u);
  EXPECT_TRUE(m_shown[0].second);
  // Marks go by value, not by position, so both items holding 7 are checked.
  EXPECT_TRUE(m_shown[1].second);
  EXPECT_FALSE(m_shown[2].second);
  // Choosing the same value again still notifies.
  EXPECT_EQ(m_parent.codes.size(), 2u);
}

TEST_F(MenuListTest, IntegerExchangeWithoutSelectionAndWithAnUnknownValue) {
  EXPECT_EQ(m_list.SendMessage(WM_USER), 0);
  _variant_t eight;
  // The type is set by hand to cover VT_INT, as the LONG constructor used elsewhere makes a VT_I4.
  eight.vt = VT_INT;
  eight.intVal = 8;
  m_list.AddItem(eight, u"eight", true);
  // No item holds 99: the message still answers 99, and the next read shows that 8 stays selected.
  EXPECT_EQ(m_list.SendMessage(WM_USER + 1, 99), 99);
  EXPECT_EQ(m_list.SendMessage(WM_USER), 8);
  m_list.SelectValue(_variant_t());
  EXPECT_FALSE(m_list.HasSelection());
}

TEST_F(MenuListTest, DataExchangeOfTheSelectedValue) {
  m_list.AddItem(_variant_t(u"mm"), u"millimetres");
  m_list.AddItem(_variant_t(u"in"), u"inches", true);
  // FALSE moves the variable into the control, TRUE moves the selection back into the variable.
  CDataExchange load(&m_parent, FALSE), save(&m_parent, TRUE);
  const struct {
    _variant_t loaded;
    _variant_t saved;  // what the dialog reads back afterwards
  } cases[] = {
      {_variant_t(u"mm"), _variant_t(u"mm")},
      {_variant_t(u"pt"), _variant_t(u"mm")},  // matches nothing: the selection stays
      {_variant_t(), _variant_t()},            // empty: no selection
  };
  // The cases build on each other: "pt" reads back as "mm" only because the case before it
  // selected "mm".
  for (const auto& c : cases) {
    _variant_t value(c.loaded);
    DDX_MenuListValue(&load, 5, value);
    value = _variant_t(3);  // whatever the variable held is replaced
    DDX_MenuListValue(&save, 5, value);
    EXPECT_EQ(value.vt, c.saved.vt);
    EXPECT_TRUE(c.saved == value);
  }
  // An integer that matches no item selects nothing, and no selection saves as 0.
  int index = 7;
  DDX_MenuList(&load, 5, index);
  EXPECT_FALSE(m_list.HasSelection());
  // Starting from -1 proves that the 0 was written by the exchange and not left over.
  index = -1;
  DDX_MenuList(&save, 5, index);
  EXPECT_EQ(index, 0);
}

class TitleTipTest : public MenuListTest {};

TEST_F(TitleTipTest, AFittingTextGetsNoTipAndKeysPassThroughAShownOne) {
  CWnd edit;
  ASSERT_TRUE(edit.CreateEx(0, nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 40, 100, 60), &m_parent, 9));
  // A plain Qt widget refuses focus by default, so the policy has to change before SetFocus can
  // work.
  edit.GetWidget()->setFocusPolicy(Qt::StrongFocus);
  QApplication::setActiveWindow(m_parent.GetWidget());
  edit.SetFocus();
  ASSERT_NE(::GetFocus(), nullptr);
  CTitleTip tip;
  ASSERT_TRUE(tip.Create(&m_parent));
  const CRect cell(10, 50, 200, 70);
  tip.Show(cell, u"fits", 0, &cell);
  EXPECT_FALSE(tip.IsShown());
  const CRect narrow(10, 50, 40, 70);
  // The cell is just 30 wide, so the text is clipped and the tip appears. The 3 is the text's
  // offset, which moves the tip's left edge from 10 to 13 in client coordinates.
  tip.Show(narrow, u"a text far too long for the cell", 3, &narrow);
  ASSERT_TRUE(tip.IsShown());
  CRect placed;
  tip.GetWindowRect(&placed);
  CRect screen = narrow;
  m_parent.ClientToScreen(&screen);
  EXPECT_EQ(placed.left, screen.left + 3);
  EXPECT_EQ(placed.top, screen.top);
  EXPECT_GT(placed.Width(), narrow.Width());
  // A second call while shown only moves the hover area.
  tip.Show(cell, u"fits", 0, &cell);
  EXPECT_TRUE(tip.IsShown());
  // A key hides the tip and reaches the parent.
  MSG key{tip.GetSafeHwnd(), WM_KEYDOWN, VK_DOWN, 0, 0, {0, 0}};
  // The message is passed in directly, as a message loop would do; TRUE means that the tip has
  // dealt with it and it must not be dispatched again.
  EXPECT_TRUE(tip.PreTranslateMessage(&key));
  EXPECT_FALSE(tip.IsShown());
  // The key may reach the parent only once messages are processed, so the test waits for it with a
  // time limit.
  ProcessUntil([&] { return !m_parent.keys.empty(); }, 2000);
  EXPECT_EQ(m_parent.keys, std::vector<UINT>{VK_DOWN});
}

}  // namespace
