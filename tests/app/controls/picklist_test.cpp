// The pick list: rows, separators and values, the scroll bar that shows only when needed,
// paging and keyboard moves at the ends, the parent's notifications, the text and selection
// messages, and the painted colours of selected and greyed rows.
#include "controls/picklist.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "afx/syscolor.h"
#include "controlstestenv.h"

namespace {

// The list's control id. The parent sees it as idFrom in notifications, and the DDX calls find the
// list by it.
constexpr UINT kListId = 77;
// Row height that Make() sets on the list, so the pixel sums below do not depend on the font. With
// row 0 on top, row r covers y from 10r to 10r + 9.
constexpr int kRow = 10;
// Whole rows in the view. Scrolling starts with the eleventh row, and with n rows the highest top
// index is n - 10, so 15 for the 25 rows used below.
constexpr int kVisible = 10;

// Logs the code and the sender's id of a WM_NOTIFY before passing the message on to CWnd, so a
// test can compare the order of the notifications as well as their number.
class RecordingParent : public CWnd {
 public:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY) {
      // The header belongs to the sender and need not outlive the call, so its fields are copied
      // at once.
      const auto* header = (NMHDR*)lParam;
      heard.push_back(header->code);
      ids.push_back(header->idFrom);
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
  std::vector<UINT> heard;
  // Grows in step with heard, but TakeHeard() empties heard alone. After a call to it the two no
  // longer share indexes, so read this one from its back.
  std::vector<UINT_PTR> ids;
};

// Records the hooks in the order the parent hears the notifications.
class HookedList : public CPickList {
 public:
  explicit HookedList(RecordingParent& parent) : m_parent(parent) {}
  // Stores how much the parent had heard when the hook ran: 1 means a notification had already
  // arrived, 0 that none had since the log was last emptied.
  void OnItemClick(int index) override {
    clicks.push_back(index);
    heardBefore.push_back(m_parent.heard.size());
  }
  // The index is -1 when the double click hit no row while nothing was selected.
  void OnItemDblClick(int index) override { doubleClicks.push_back(index); }
  std::vector<int> clicks;
  std::vector<int> doubleClicks;
  // Runs parallel to clicks, with one count for each recorded click.
  std::vector<size_t> heardBefore;

 private:
  // Held by reference, so the parent must outlive the list. It does: the parent is a fixture
  // member, the list a local of the test body.
  RecordingParent& m_parent;
};

// A test makes its list as a local of its body, as a child of a host window that is built anew for
// each test. The flow is to Make() the list, add rows, send messages or call methods, and then
// compare the list's state with what TakeHeard() returns.
class PickListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(
        m_parent.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 300, 200), nullptr, 0));
    // A child window counts as visible only while its parents are, so the IsWindowVisible() checks
    // on the scroll bar need the host shown.
    m_parent.ShowWindow(SW_SHOW);
  }
  void TearDown() override { m_parent.DestroyWindow(); }

  // Ten whole rows of ten pixels, plus `extra` pixels of a partly visible one.
  void Make(CPickList& list, DWORD style = 0, int extra = 0) {
    ASSERT_TRUE(list.Create(WS_EX_STATICEDGE, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style,
                            CRect(0, 0, 200, kRow * kVisible + extra), &m_parent, kListId));
    list.SetItemHeight(kRow);
  }
  // Labels the rows with their own index. None is greyed, a separator or selected.
  static void Fill(CPickList& list, int count) {
    for (int i = 0; i < count; ++i) {
      CString text;
      text.Format(u"%d", i);
      list.AddItem(text);
    }
  }
  // A client point in the vertical middle of a row, packed as mouse messages carry it. Row 2 gives
  // y = 2 * 10 + 5 = 25. The sum assumes that the list is scrolled to the top.
  static LPARAM At(int row, int x = 20) { return MAKELPARAM(x, row * kRow + kRow / 2); }
  // Hands over the log and leaves it empty, so the next expectation sees only what was sent in
  // between. Tests also call it just to drop the notifications of their setup.
  std::vector<UINT> TakeHeard() {
    std::vector<UINT> heard;
    heard.swap(m_parent.heard);
    return heard;
  }

  RecordingParent m_parent;
};

// With three rows in a view of ten the highest top index is 0, so each of these scrolling routes
// has to end there.
TEST_F(PickListTest, AListThatFitsNeverScrollsAndShowsNoScrollBar) {
  CPickList list;
  Make(list);
  Fill(list, 3);
  list.PageDown();
  list.SendMessage(WM_VSCROLL, SB_LINEDOWN);
  // The thumb position travels in the high word, so this asks for row 2 on top.
  list.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 2));
  list.EnsureVisible(2);
  list.SetTopIndex(5);
  EXPECT_EQ(list.GetTopIndex(), 0);
  EXPECT_FALSE(list.IsScrollBarShown());
  // The bar is a child window with id 1. It exists even while hidden, so the test asks for its
  // visibility, not its existence.
  CWnd* bar = list.GetDlgItem(1);
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(bar->IsWindowVisible());
}

TEST_F(PickListTest, TheScrollBarShowsExactlyWhileTheRowsExceedTheView) {
  CPickList list;
  Make(list);
  // The bar must stay hidden up to the tenth row and appear with the eleventh. The list's own
  // answer and the child window's state are both checked, as they could drift apart.
  for (int count = 1; count <= kVisible + 2; ++count) {
    list.AddItem(u"row");
    EXPECT_EQ(list.IsScrollBarShown(), count > kVisible) << count;
    EXPECT_EQ(list.GetDlgItem(1)->IsWindowVisible(), count > kVisible) << count;
  }
  // A taller window holds them all again; a cleared list needs no bar.
  list.MoveWindow(0, 0, 200, kRow * 12);
  // Twelve rows of ten pixels fill the 120 pixels exactly, and an exact fit needs no bar.
  EXPECT_FALSE(list.IsScrollBarShown());
  list.MoveWindow(0, 0, 200, kRow * kVisible);
  // Back at 100 pixels two rows are left over, so resizing alone must bring the bar back.
  EXPECT_TRUE(list.IsScrollBarShown());
  CRect bar;
  list.GetDlgItem(1)->GetWindowRect(&bar);
  // GetWindowRect() answers in screen coordinates, while the expected rectangle is in the list's
  // client coordinates.
  list.ScreenToClient(&bar);
  EXPECT_EQ(bar, CRect(200 - GetSystemMetrics(SM_CXVSCROLL), 0, 200, kRow * kVisible));
  list.ResetContent();
  EXPECT_FALSE(list.IsScrollBarShown());
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.GetCurSel(), -1);
}

// The steps form one chain: each starts from the top index that the step before it left, so moving
// or removing one changes the results expected after it.
TEST_F(PickListTest, PagesAndScrollBarMovesScrollWithoutTouchingTheSelection) {
  CPickList list;
  Make(list);
  Fill(list, 25);
  list.SetCurSel(3);
  // Drops the notification of SetCurSel(3), so the check for silence at the end covers the
  // scrolling alone.
  TakeHeard();
  auto* bar = static_cast<CScrollBar*>(list.GetDlgItem(1));
  struct Step {
    const char* what;
    std::function<void()> act;
    // Expected after the step both as the list's top index and as the bar's position.
    int top;
  };
  // A page moves by nine rows, one less than the view: 0 + 9 = 9, then 18 is cut to 15, and back
  // up 15 - 9 = 6. Making row 20 the last visible one puts 20 - 9 = 11 on top, while row 4 goes to
  // the top itself. From there rows 4 to 13 are in view, so asking for row 13 changes nothing.
  const Step steps[] = {
      {"page down keeps the last row on screen", [&] { list.PageDown(); }, 9},
      {"page down stops at the last full page", [&] { list.PageDown(); }, 15},
      {"page up keeps the first row on screen", [&] { list.PageUp(); }, 6},
      {"line up", [&] { list.SendMessage(WM_VSCROLL, SB_LINEUP); }, 5},
      {"line down", [&] { list.SendMessage(WM_VSCROLL, SB_LINEDOWN); }, 6},
      {"bar page down", [&] { list.SendMessage(WM_VSCROLL, SB_PAGEDOWN); }, 15},
      {"bar page up", [&] { list.SendMessage(WM_VSCROLL, SB_PAGEUP); }, 6},
      {"key page down", [&] { list.SendMessage(WM_KEYDOWN, VK_NEXT); }, 15},
      {"key page up", [&] { list.SendMessage(WM_KEYDOWN, VK_PRIOR); }, 6},
      {"thumb", [&] { list.SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 12)); }, 12},
      {"index past the end", [&] { list.SetTopIndex(40); }, 15},
      {"negative index", [&] { list.SetTopIndex(-4); }, 0},
      {"the wheel is ignored", [&] { list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(short)-120)); }, 0},
      {"a row below the view becomes the last one", [&] { list.EnsureVisible(20); }, 11},
      {"a row above the view becomes the first one", [&] { list.EnsureVisible(4); }, 4},
      {"a visible row moves nothing", [&] { list.EnsureVisible(13); }, 4},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(list.GetTopIndex(), step.top) << step.what;
    EXPECT_EQ(bar->GetScrollPos(), step.top) << step.what;
  }
  // Row 3 has ended up above the view and is still the selected one.
  EXPECT_EQ(list.GetCurSel(), 3);
  EXPECT_TRUE(TakeHeard().empty());
  // The top index is 4 by now, so row 6 is the third one shown and starts at (6 - 4) * 10 = 20.
  // The rectangle keeps the full width of 200 although the scroll bar is showing.
  EXPECT_EQ(list.GetItemRect(6), CRect(0, 2 * kRow, 200, 3 * kRow));
}

// Works the Qt scroll bar itself instead of sending WM_VSCROLL, to cover the way from the bar to
// the list and back.
TEST_F(PickListTest, TheUsersScrollBarMovesGoThroughTheList) {
  CPickList list;
  Make(list);
  Fill(list, 25);
  auto* bar = qobject_cast<QScrollBar*>(list.GetDlgItem(1)->GetWidget());
  ASSERT_NE(bar, nullptr);
  // The bar's range ends at the highest top index, 25 - 10 = 15, and not at the last row.
  EXPECT_EQ(bar->maximum(), 15);
  EXPECT_EQ(bar->pageStep(), kVisible);
  bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(list.GetTopIndex(), 1);
  // The list's page keeps one row of the last page on screen, and the bar follows the list.
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  // 1 + 9 = 10. The bar's own page step of ten would have given 11, so this shows that the list
  // decides the new position.
  EXPECT_EQ(list.GetTopIndex(), 10);
  EXPECT_EQ(bar->value(), 10);
  bar->setSliderPosition(13);
  EXPECT_EQ(list.GetTopIndex(), 13);
  // Moves the list does not take leave the bar showing the list's top row.
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(list.GetTopIndex(), 13);
  EXPECT_EQ(bar->value(), 13);
}

// The rows end up as separator 0, A 1, separator 2, B 3, C 4, separator 5, so the selection can
// rest on 1, 3 and 4.
TEST_F(PickListTest, ArrowMovesSkipSeparatorsAndStopAtTheEnds) {
  CPickList list;
  Make(list);
  // A null text makes a separator. It still takes an index, which is why A becomes row 1.
  list.AddItem(nullptr);
  list.AddItem(u"A");
  list.AddItem(nullptr);
  list.AddItem(u"B", TRUE);  // greyed rows stay selectable
  list.AddItem(u"C");
  list.AddItem(nullptr);
  // One chain that starts with nothing selected. The fourth step stays on 4 and the last on 1,
  // because only a separator lies beyond them.
  const std::pair<void (CPickList::*)(), int> moves[] = {
      {&CPickList::SelectNext, 1},     {&CPickList::SelectNext, 3},     {&CPickList::SelectNext, 4},
      {&CPickList::SelectNext, 4},     {&CPickList::SelectPrevious, 3}, {&CPickList::SelectPrevious, 1},
      {&CPickList::SelectPrevious, 1},
  };
  for (const auto& [move, expected] : moves) {
    (list.*move)();
    EXPECT_EQ(list.GetCurSel(), expected);
  }
  // The two methods tell the parent nothing. The same move made by a key does, as the next test
  // shows.
  EXPECT_TRUE(TakeHeard().empty());

  // Up with nothing selected takes the last selectable row.
  list.ResetContent();
  list.AddItem(u"A");
  list.AddItem(u"B");
  list.AddItem(nullptr);
  list.SelectPrevious();
  EXPECT_EQ(list.GetCurSel(), 1);

  // Only separators: nothing to select either way.
  list.ResetContent();
  // The third argument asks for the new row to be selected, which a separator must not take.
  list.AddItem(nullptr, FALSE, TRUE);
  list.SelectNext();
  list.SelectPrevious();
  EXPECT_EQ(list.GetCurSel(), -1);
}

TEST_F(PickListTest, MovingPastTheViewScrollsAndTheOwnKeysTellTheParent) {
  CPickList list;
  Make(list);
  Fill(list, 15);
  TakeHeard();
  // The first key selects row 0, so the eleventh reaches row 10. That row is one below the view,
  // and the list scrolls just far enough to show it, to top index 1.
  for (int i = 0; i < 11; ++i) list.SendMessage(WM_KEYDOWN, VK_DOWN);
  EXPECT_EQ(list.GetCurSel(), 10);
  EXPECT_EQ(list.GetTopIndex(), 1);
  // One notification for each key that moved the selection, the one from "none" to row 0 included.
  EXPECT_EQ(TakeHeard(), std::vector<UINT>(11, PLN_SELCHANGE));
  // Four more keys reach row 14, the last one. The fifth finds no row to move to and must stay
  // silent, so four are heard and not five.
  for (int i = 0; i < 4; ++i) list.SendMessage(WM_KEYDOWN, VK_DOWN);
  list.SendMessage(WM_KEYDOWN, VK_DOWN);  // already on the last row
  EXPECT_EQ(TakeHeard().size(), 4u);
  list.SelectPrevious();
  list.SelectPrevious();
  EXPECT_EQ(list.GetCurSel(), 12);
  // Leaves the selected row 12 below the view, so the next move, to row 11, has to scroll: 11 - 9
  // = 2.
  list.SetTopIndex(0);
  list.SelectPrevious();
  EXPECT_EQ(list.GetTopIndex(), 2);  // the selected row came back as the last visible one
  EXPECT_TRUE(TakeHeard().empty());
}

TEST_F(PickListTest, SelectionNotifiesOnlyRealChanges) {
  CPickList list;
  Make(list);
  list.AddItem(u"A");
  // The answer is the index of the new row. Selecting it while adding it sends no notification,
  // unlike SetCurSel().
  EXPECT_EQ(list.AddItem(u"B", FALSE, TRUE), 1);  // silently
  list.AddItem(u"C");
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_TRUE(TakeHeard().empty());
  // None of these is heard: 1 is selected already, and -1, 3 and 99 name none of the three rows.
  for (int index : {1, -1, 3, 99}) list.SetCurSel(index);
  EXPECT_TRUE(TakeHeard().empty());
  list.SetCurSel(2);
  EXPECT_EQ(TakeHeard(), std::vector<UINT>{PLN_SELCHANGE});
  EXPECT_EQ(m_parent.ids.back(), kListId);
  // WM_USER + 1 selects the row in wParam and answers that index, whether or not it was selected
  // before; WM_USER reads the current selection. Going from row 2 to row 0 here is the one change
  // among these messages that is heard.
  EXPECT_EQ(list.SendMessage(WM_USER + 1, 0), 0);
  EXPECT_EQ(list.SendMessage(WM_USER), 0);
  EXPECT_EQ(list.SendMessage(WM_USER + 1, 0), 0);
  // The index comes back even though it names no row, and this sends no notification.
  EXPECT_EQ(list.SendMessage(WM_USER + 1, (WPARAM)-1), (LRESULT)(WPARAM)-1);
  EXPECT_EQ(TakeHeard(), std::vector<UINT>{PLN_SELCHANGE});
  // Sent by hand, so the test does not depend on the desktop giving the window real focus.
  list.SendMessage(WM_SETFOCUS);
  list.SendMessage(WM_KILLFOCUS);
  EXPECT_EQ(TakeHeard(), (std::vector<UINT>{NM_SETFOCUS, NM_KILLFOCUS}));
}

TEST_F(PickListTest, ClicksSelectRowsAndSeparatorsOrEmptySpaceDoNothing) {
  HookedList list(m_parent);
  Make(list);
  list.AddItem(u"A");
  list.AddItem(nullptr);
  list.AddItem(u"B", TRUE);
  list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(1));  // separator
  list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(5));  // below the last row
  EXPECT_TRUE(TakeHeard().empty());
  EXPECT_EQ(list.GetCurSel(), -1);

  list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(2));
  EXPECT_EQ(list.GetCurSel(), 2);
  // The parent hears of the new selection first, so a click handler can already read it. Row 2 is
  // greyed, which does not keep it from being clicked.
  EXPECT_EQ(TakeHeard(), (std::vector<UINT>{PLN_SELCHANGE, NM_CLICK}));
  // A second click on the same row is still a click, but no longer a change.
  list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, At(2));
  EXPECT_EQ(TakeHeard(), std::vector<UINT>{NM_CLICK});
  EXPECT_EQ(list.clicks, (std::vector<int>{2, 2}));
  // The hook runs after the selection change and before the click is heard.
  EXPECT_EQ(list.heardBefore, (std::vector<size_t>{1, 0}));
}

TEST_F(PickListTest, DoubleClicksNotifyOnlyOnTheSelectedRow) {
  HookedList list(m_parent);
  Make(list);
  list.AddItem(u"A");
  list.AddItem(u"B");
  // No selection: a double click below the rows counts as the row "none".
  list.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, At(0));
  list.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, At(4));
  // The row that was hit is compared with the selection. Row 0 differs from -1 and is dropped,
  // while the empty space counts as -1 and matches, so one of the two is heard.
  EXPECT_EQ(TakeHeard(), std::vector<UINT>{NM_DBLCLK});
  list.SetCurSel(1);
  TakeHeard();
  // With row 1 selected neither row 0 nor the empty space matches. A double click does not move
  // the selection either, or the one on row 1 below would no longer match.
  list.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, At(0));
  list.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, At(4));
  EXPECT_TRUE(TakeHeard().empty());
  list.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, At(1));
  EXPECT_EQ(TakeHeard(), std::vector<UINT>{NM_DBLCLK});
  EXPECT_EQ(list.doubleClicks, (std::vector<int>{-1, 1}));

  // The real mouse: press, release, double click, release on the first row.
  list.SetCurSel(0);
  TakeHeard();
  QWidget* widget = list.GetWidget();
  const QPoint point(20, kRow / 2);
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseButtonRelease}) {
    // Qt reports the buttons that are down after the event, so a release carries none.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, point, widget->mapToGlobal(point), Qt::LeftButton, held, Qt::NoModifier);
    // sendEvent() delivers at once, so the log is complete when the loop ends.
    QApplication::sendEvent(widget, &event);
  }
  // The second press arrives as a double click alone and must not count as another click.
  EXPECT_EQ(TakeHeard(), (std::vector<UINT>{NM_CLICK, NM_DBLCLK}));
  // A press leaves the keyboard focus where it is; Tab still reaches the list.
  EXPECT_EQ(widget->focusPolicy(), Qt::TabFocus);
}

TEST_F(PickListTest, HoverTrackingSelectsTheRowUnderTheMouse) {
  CPickList tracking;
  Make(tracking, PLS_HOVERTRACK);
  tracking.AddItem(u"A");
  tracking.AddItem(nullptr);
  tracking.SendMessage(WM_MOUSEMOVE, 0, At(0));
  // Passing over a separator keeps row 0 selected, so coming back to it is no change. The three
  // moves add up to a single notification.
  tracking.SendMessage(WM_MOUSEMOVE, 0, At(1));
  tracking.SendMessage(WM_MOUSEMOVE, 0, At(0));
  EXPECT_EQ(tracking.GetCurSel(), 0);
  EXPECT_EQ(TakeHeard(), std::vector<UINT>{PLN_SELCHANGE});
  // With this answer a mouse press does not activate the window.
  EXPECT_EQ(tracking.SendMessage(WM_MOUSEACTIVATE), 3);  // MA_NOACTIVATE

  CPickList plain;
  Make(plain);
  plain.AddItem(u"A");
  // Without the tracking style a move over a row leaves the selection alone.
  plain.SendMessage(WM_MOUSEMOVE, 0, At(0));
  EXPECT_EQ(plain.GetCurSel(), -1);
}

TEST_F(PickListTest, TextMessagesAndDataExchangeReadTheSelectedRow) {
  CPickList list;
  Make(list);
  list.AddItem(u"Spring Portraits");
  // Filled with x, so that what the list writes, and where it stops, can be seen.
  std::u16string buffer(8, u'x');
  // This length counts the terminator, so "nothing selected" gives 1. The copying message below
  // answers the length without it, which gives 0.
  EXPECT_EQ(list.SendMessage(WM_USER + 2), 1);
  EXPECT_EQ(list.SendMessage(WM_USER + 3, 0, (LPARAM)buffer.data()), 0);
  EXPECT_EQ(buffer[0], u'\0');
  EXPECT_EQ(list.SendMessage(WM_USER + 3, 0, 0), 0);  // no buffer, nothing written

  list.SetCurSel(0);
  const LRESULT length = list.SendMessage(WM_USER + 2);
  EXPECT_EQ(length, 17);
  // One place more than the list asked for: 16 characters, the terminator at index 16, and a guard
  // at index 17 that must keep its x.
  buffer.assign((size_t)length + 1, u'x');
  EXPECT_EQ(list.SendMessage(WM_USER + 3, 0, (LPARAM)buffer.data()), 16);
  EXPECT_EQ(std::u16string(buffer.c_str()), u"Spring Portraits");
  EXPECT_EQ(buffer[17], u'x');

  CString text = u"untouched";
  int index = 5;
  {
    // FALSE is the direction from the variables to the control. The text exchange does nothing in
    // this direction, so neither the variable nor the selection changes.
    CDataExchange load(&m_parent, FALSE);
    DDX_PickListText(&load, kListId, text);
    EXPECT_EQ(text, CString(u"untouched"));
    DDX_MenuList(&load, kListId, index);  // out of range: the selection stays
  }
  EXPECT_EQ(list.GetCurSel(), 0);
  CDataExchange save(&m_parent, TRUE);
  DDX_PickListText(&save, kListId, text);
  DDX_MenuList(&save, kListId, index);
  EXPECT_EQ(text, CString(u"Spring Portraits"));
  EXPECT_EQ(index, 0);
  // Without a selection, saving must overwrite the values from the row before with an empty text
  // and -1, not leave them standing.
  list.ResetContent();
  DDX_PickListText(&save, kListId, text);
  DDX_MenuList(&save, kListId, index);
  EXPECT_EQ(text, CString());
  EXPECT_EQ(index, -1);
}

TEST_F(PickListTest, ValuesAreCopiesAndOutOfRangeAnswersTheSharedEmptyValue) {
  CPickList list;
  Make(list);
  list.AddItem(u"A");
  // A row that was given no value still answers a pointer that can be read, to an empty variant.
  EXPECT_EQ(list.GetItemValue(0)->vt, VT_EMPTY);
  {
    // The source is changed and then destroyed before the list is read, so a stored reference to
    // its string would show here.
    _variant_t source(u"id-7");
    list.SetItemValue(0, source);
    source = 3;
  }
  EXPECT_EQ(list.GetItemValue(0)->vt, VT_BSTR);
  EXPECT_EQ(std::u16string(list.GetItemValue(0)->bstrVal), u"id-7");
  // Writes outside the rows must be dropped. If they reached the shared empty value, the VT_EMPTY
  // check below would find a number.
  list.SetItemValue(3, _variant_t(9));
  list.SetItemValue(-1, _variant_t(9));
  // Compares the pointers, not the contents: both indexes lead to the same object.
  EXPECT_EQ(list.GetItemValue(3), list.GetItemValue(-1));
  EXPECT_EQ(list.GetItemValue(3)->vt, VT_EMPTY);

  VARIANT broken;
  VariantInit(&broken);
  // A type number that copying a variant rejects. SetItemValue() passes the failure on as a
  // _com_error.
  broken.vt = 0x7FFF;
  try {
    list.SetItemValue(0, broken);
    ADD_FAILURE() << "a value that cannot be copied was taken";
  } catch (const _com_error& e) {
    EXPECT_EQ(e.Error(), DISP_E_BADVARTYPE);
  }
  // A failed copy leaves the old value in place, so the copy has to succeed before the old value
  // is given up.
  EXPECT_EQ(std::u16string(list.GetItemValue(0)->bstrVal), u"id-7");
}

TEST_F(PickListTest, RowHeightComesFromTheWindowFontUntilSet) {
  // The small list keeps its default font and serves as the measure for the other one.
  CPickList small, large;
  ASSERT_TRUE(small.Create(0, WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 100), &m_parent, 1));
  ASSERT_TRUE(large.Create(0, WS_CHILD | WS_VISIBLE, CRect(100, 0, 200, 100), &m_parent, 2));
  CFont font;
  // The size is given in tenths of a point, so this is 24 points.
  ASSERT_TRUE(font.CreatePointFont(240, u"Arial"));
  large.SendMessage(WM_SETFONT, (WPARAM)font.GetSafeHandle(), FALSE);
  ASSERT_NE(large.GetFont(), nullptr);
  EXPECT_EQ(large.GetFont()->GetSafeHandle(), font.GetSafeHandle());
  CClientDC dc(&large);
  // Text metrics describe the font selected into the DC, so this has to come before they are read.
  dc.SelectObject(&font);
  TEXTMETRIC metrics{};
  ASSERT_TRUE(dc.GetTextMetrics(&metrics));
  EXPECT_EQ(large.GetItemHeight(), metrics.tmHeight + metrics.tmExternalLeading);
  EXPECT_GT(large.GetItemHeight(), small.GetItemHeight());
  large.SetItemHeight(7);
  EXPECT_EQ(large.GetItemHeight(), 7);
  // Only whole rows count: 100 / 7 = 14, with two pixels left over.
  EXPECT_EQ(large.GetVisibleRows(), 14);
  large.SetItemHeight(0);  // back to the font's height; never a zero-height row
  EXPECT_EQ(large.GetItemHeight(), metrics.tmHeight + metrics.tmExternalLeading);
  // The windows go while the font still exists. Locals are destroyed in reverse order, so without
  // this the font would go before the list that was given it.
  large.DestroyWindow();
  small.DestroyWindow();
}

TEST_F(PickListTest, PaintingHighlightsTheSelectionAndGreysGreyedRows) {
  CPickList list;
  Make(list);
  // Rows of 20 pixels give the text more room. The 100 pixels then hold five rows, and the four
  // added ones leave y 80 to 99 blank for the last check.
  list.SetItemHeight(20);
  list.AddItem(u"MMMM Normal");
  list.AddItem(u"MMMM Greyed", TRUE);
  list.AddItem(u"MMMM Greyed but picked", TRUE, TRUE);
  list.AddItem(nullptr);
  // This format has full alpha, as qRgb() does, so pixels and colours compare directly.
  const QImage image = list.GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  // A COLORREF keeps red in its lowest byte and a QRgb keeps blue there, so the channels must be
  // repacked.
  auto color = [](COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); };
  // The darkest pixel of a row's text, by its green channel (grey text is neutral).
  auto darkest = [&](int row) {
    int value = 255;
    for (int y = row * 20; y < row * 20 + 20; ++y)
      for (int x = 0; x < 150; ++x) value = std::min(value, qGreen(image.pixel(x, y)));
    return value;
  };
  // Lies right of the text, in a row that is not selected, so the plain background shows.
  EXPECT_EQ(image.pixel(195, 10), color(GetSysColor(COLOR_WINDOW)));
  EXPECT_LT(darkest(0), 60);
  const int grey = GetGValue(GetSysColor(COLOR_GRAYTEXT));
  // Smoothed edges mix the text colour with the lighter background, so no pixel should be darker
  // than the grey itself. The 2 allows for rounding, and the upper bound below proves that text
  // was drawn at all.
  EXPECT_GE(darkest(1), grey - 2);
  EXPECT_LT(darkest(1), 200);
  // The selected greyed row: highlight behind highlight-coloured text.
  EXPECT_EQ(image.pixel(0, 45), color(GetSysColor(COLOR_HIGHLIGHT)));
  EXPECT_EQ(image.pixel(199, 45), color(GetSysColor(COLOR_HIGHLIGHT)));
  // One pixel with red above 200 is enough to prove light text. This relies on the highlight
  // colour itself having less red than that.
  bool lightText = false;
  for (int x = 0; x < 150 && !lightText; ++x)
    for (int y = 40; y < 60; ++y) lightText = lightText || qRed(image.pixel(x, y)) > 200;
  EXPECT_TRUE(lightText);
  // The separator's line at the row's middle, blank around it; no rows below.
  EXPECT_NE(image.pixel(100, 70), color(GetSysColor(COLOR_WINDOW)));
  EXPECT_EQ(image.pixel(100, 64), color(GetSysColor(COLOR_WINDOW)));
  EXPECT_EQ(image.pixel(100, 90), color(GetSysColor(COLOR_WINDOW)));
}

TEST(PickListClass, RegistersOnceWithTheControlsClassSettings) {
  App();
  EXPECT_TRUE(RegisterPickListClass());
  // The second call finds the class registered already and must still report success.
  EXPECT_TRUE(RegisterPickListClass());
  WNDCLASS info{};
  ASSERT_TRUE(GetClassInfo(AfxGetInstanceHandle(), u"wyrPickListCtl", &info));
  // Without the double click bit, Windows would send two plain presses and no WM_LBUTTONDBLCLK.
  EXPECT_EQ(info.style, 0x0008u | 0x0002u | 0x0001u);  // double clicks, redraw on resize
  EXPECT_EQ(info.cbWndExtra, 4);
  // A window class may name a system colour as its index plus one in place of a real brush.
  EXPECT_EQ(info.hbrBackground, (HBRUSH)(COLOR_BTNFACE + 1));
}

}  // namespace
