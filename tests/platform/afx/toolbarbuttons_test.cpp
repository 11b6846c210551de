// Tool-bar buttons beyond plain commands: separators as wide as the controls they hold, check
// boxes and check groups under real clicks, hidden and deleted buttons, the bar's fixed size; the
// up-down control beside its buddy, asking its parent before each step.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QWidget>
#include <vector>

#include "afx/dialog.h"
#include "afx/syscolor.h"
#include "afx/toolbar.h"
#include "afx/updown.h"
#include "afxtestenv.h"

namespace {

// Stands in for the owner of the bar and the up-down control. It records the commands and steps it
// is sent, and can turn steps down through "refuse".
class BarHost : public CWnd {
 public:
  std::vector<UINT> commands;
  std::vector<int> deltas;
  bool refuse = false;
  BOOL OnCommand(WPARAM wParam, LPARAM) override {
    commands.push_back(LOWORD(wParam));
    return TRUE;
  }
  BOOL OnNotify(WPARAM, LPARAM lParam, LRESULT* result) override {
    // Notification structures begin with an NMHDR, so the code can be read through this cast
    // before the kind is known. The step itself is read only once the code matches.
    const auto* step = reinterpret_cast<const NMUPDOWN*>(lParam);
    if (step->hdr.code != UDN_DELTAPOS) return FALSE;
    deltas.push_back(step->iDelta);
    *result = refuse ? 1 : 0;
    return TRUE;
  }
};

// Each test starts with a fresh visible host and a bar of five buttons and two separators, an id
// of 0 marking a separator. Indexes count separators too, so command 11 sits at index 2.
class ToolBarButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    ASSERT_TRUE(m_host.CreateEx(0, nullptr, u"host", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 200), nullptr, 0));
    ASSERT_TRUE(m_bar.Create(&m_host));
    const UINT ids[] = {10, 0, 11, 12, 13, 0, 14};
    ASSERT_TRUE(m_bar.SetButtons(ids, 7));
    m_bar.MoveWindow(0, 0, 400, 30);
    m_host.ShowWindow(SW_SHOW);
    ProcessFor(10);
  }
  // Destroying the host also destroys its child windows, the bar among them.
  void TearDown() override { m_host.DestroyWindow(); }
  // Sends a real mouse click to the middle of the button, so hit testing is covered as well. The
  // button must be visible, as a hidden one has an empty rectangle.
  void Click(UINT id) {
    const CRect rect = m_bar.GetItemRect(m_bar.CommandToIndex(id));
    ASSERT_FALSE(rect.IsRectEmpty());
    QTest::mouseClick(m_bar.GetWidget(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(rect.CenterPoint().x, rect.CenterPoint().y));
    ProcessFor(0);
  }

  BarHost m_host;
  CToolBar m_bar;
};

TEST_F(ToolBarButtonsTest, SeparatorsHiddenAndDeletedButtonsShapeTheRow) {
  const int button = m_bar.GetButtonSize().cx;
  const CRect first = m_bar.GetItemRect(0);
  // A plain separator is 8 pixels wide.
  EXPECT_EQ(m_bar.GetItemRect(2).left, first.right + 8);
  // A button made a separator of 60 pixels holds a control of that width.
  m_bar.SetButtonInfo(0, 10, TBBS_SEPARATOR, 60);
  EXPECT_EQ(m_bar.GetItemRect(0).Width(), 60);
  EXPECT_EQ(m_bar.GetItemRect(2).left, first.left + 60 + 8);
  UINT id = 0, style = 0;
  int image = 0;
  m_bar.GetButtonInfo(0, id, style, image);
  EXPECT_EQ(id, 10u);
  EXPECT_EQ(style, TBBS_SEPARATOR);
  // For a separator the image value carries the width rather than a picture index.
  EXPECT_EQ(image, 60);
  // A hidden button takes no room; a deleted one is gone.
  const int before = m_bar.GetItemRect(m_bar.CommandToIndex(13)).left;
  m_bar.HideButton(12, true);
  EXPECT_TRUE(m_bar.IsButtonHidden(12));
  EXPECT_TRUE(m_bar.GetItemRect(m_bar.CommandToIndex(12)).IsRectEmpty());
  // Button 13 moves left by exactly the width of the hidden button 12.
  EXPECT_EQ(m_bar.GetItemRect(m_bar.CommandToIndex(13)).left, before - button);
  EXPECT_TRUE(m_bar.DeleteButton(m_bar.CommandToIndex(11)));
  EXPECT_EQ(m_bar.CommandToIndex(11), -1);
  // Seven entries less the deleted one. The hidden button still counts and keeps its index.
  EXPECT_EQ(m_bar.GetCount(), 6);
  // The fixed size covers the visible buttons; stretched, the parent's width.
  const CSize fixed = m_bar.CalcFixedLayout(FALSE, TRUE);
  // What remains is the 60-pixel separator, a plain one of 8, button 13, another 8 and button 14,
  // with a margin of 2 at each end. Hidden button 12 adds nothing.
  EXPECT_EQ(fixed.cx, 2 + 60 + 8 + button + 8 + button + 2);
  EXPECT_EQ(fixed.cy, m_bar.GetButtonSize().cy + 4);
  CRect client;
  m_host.GetClientRect(&client);
  EXPECT_EQ(m_bar.CalcFixedLayout(TRUE, TRUE).cx, client.Width());
}

TEST_F(ToolBarButtonsTest, ABottomBorderAddsTwoRowsUnderTheButtonsAndDrawsTheLowerOne) {
  CToolBar bordered;
  ASSERT_TRUE(bordered.Create(&m_host, WS_CHILD | WS_VISIBLE | CBRS_ALIGN_TOP | CBRS_BORDER_BOTTOM, 0xE801));
  const UINT ids[] = {10, 11};
  ASSERT_TRUE(bordered.SetButtons(ids, 2));
  const CSize plain = m_bar.CalcFixedLayout(FALSE, TRUE);
  const CSize size = bordered.CalcFixedLayout(FALSE, TRUE);
  EXPECT_EQ(size.cy, plain.cy + 2);
  EXPECT_EQ(bordered.CalcFixedLayout(TRUE, TRUE).cy, size.cy);
  // The buttons stay where they are in a bar without a border, so both extra rows lie beneath
  // them.
  EXPECT_EQ(bordered.GetItemRect(0).top, m_bar.GetItemRect(0).top);
  bordered.MoveWindow(0, 40, 200, size.cy);
  m_bar.MoveWindow(0, 0, 200, plain.cy);
  ProcessFor(10);
  // COLORREF keeps red in its lowest byte and QRgb keeps blue there, so the channels are repacked
  // before comparing.
  const auto rgb = [](COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); };
  const QImage shot = bordered.GetWidget()->grab().toImage();
  EXPECT_EQ(shot.pixel(150, size.cy - 1), rgb(GetSysColor(COLOR_BTNSHADOW)));
  // Only the last row is drawn in the shadow colour; the one above it keeps the face colour.
  EXPECT_EQ(shot.pixel(150, size.cy - 2), rgb(GetSysColor(COLOR_BTNFACE)));
  const QImage unbordered = m_bar.GetWidget()->grab().toImage();
  EXPECT_EQ(unbordered.pixel(150, plain.cy - 1), rgb(GetSysColor(COLOR_BTNFACE)));
}

TEST_F(ToolBarButtonsTest, CheckBoxesToggleAndCheckGroupsKeepOneButtonChecked) {
  m_bar.SetButtonStyle(m_bar.CommandToIndex(10), TBBS_CHECKBOX);
  // Neighbouring check-group buttons form one group, so checking 13 clears 11.
  for (UINT id : {11u, 12u, 13u}) m_bar.SetButtonStyle(m_bar.CommandToIndex(id), TBBS_CHECKGROUP);
  Click(10);
  EXPECT_TRUE(m_bar.IsButtonChecked(10));
  Click(10);
  EXPECT_FALSE(m_bar.IsButtonChecked(10));
  Click(11);
  Click(13);
  EXPECT_FALSE(m_bar.IsButtonChecked(11));
  EXPECT_TRUE(m_bar.IsButtonChecked(13));
  Click(13);
  EXPECT_TRUE(m_bar.IsButtonChecked(13));
  // The second click on 13 changes no state, since a group keeps its button checked, yet the
  // command is sent all the same.
  EXPECT_EQ(m_host.commands, (std::vector<UINT>{10, 10, 11, 13, 13}));
  // The indeterminate state is the owner's to set and clear; it keeps the checked state.
  m_bar.Indeterminate(13, true);
  EXPECT_TRUE(m_bar.IsButtonIndeterminate(13));
  EXPECT_TRUE(m_bar.IsButtonChecked(13));
  m_bar.Indeterminate(13, false);
  // The exact comparison shows that the indeterminate bit is gone and the checked bit was kept.
  EXPECT_EQ(m_bar.GetState(13), UINT(TBSTATE_CHECKED | TBSTATE_ENABLED));
  // A disabled button sends nothing.
  m_bar.EnableButton(12, false);
  Click(12);
  EXPECT_EQ(m_host.commands.size(), 5u);
}

TEST_F(ToolBarButtonsTest, TheUpDownSitsRightOfItsBuddyAndAsksBeforeEachStep) {
  CEdit buddy;
  ASSERT_TRUE(buddy.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(10, 40, 90, 60), &m_host, 5));
  CSpinButtonCtrl arrows;
  ASSERT_TRUE(
      arrows.Create(WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT | UDS_ARROWKEYS, CRect(0, 0, 0, 0), &m_host, 6));
  // The control was created with an empty rectangle and gets its place here. It takes its width
  // from the right end of the buddy, so the pair still spans 10 to 90.
  arrows.SetBuddy(&buddy);
  CRect field, own;
  buddy.GetWindowRect(&field);
  arrows.GetWindowRect(&own);
  // GetWindowRect answers in screen coordinates, while the buddy was placed in the host's.
  m_host.ScreenToClient(&field);
  m_host.ScreenToClient(&own);
  EXPECT_EQ(field.left, 10);
  EXPECT_EQ(own.right, 90);
  EXPECT_EQ(field.right, own.left);
  EXPECT_EQ(own.top, 40);
  EXPECT_EQ(own.bottom, 60);
  // A click on the upper half steps up, on the lower half down; the buddy's arrow keys too.
  QTest::mouseClick(arrows.GetWidget(), Qt::LeftButton, Qt::NoModifier, QPoint(own.Width() / 2, 2));
  QTest::mouseClick(arrows.GetWidget(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(own.Width() / 2, own.Height() - 2));
  QTest::keyClick(buddy.GetWidget(), Qt::Key_Up);
  QTest::keyClick(buddy.GetWidget(), Qt::Key_Down);
  EXPECT_EQ(m_host.deltas, (std::vector<int>{1, -1, 1, -1}));
  EXPECT_EQ(arrows.GetPos32(), 0);
  arrows.SetRange32(0, 10);
  EXPECT_TRUE(arrows.Step(1));
  EXPECT_EQ(arrows.GetPos32(), 1);
  // A non-zero notification result vetoes the step, so Step fails and the position stays at 1.
  m_host.refuse = true;
  EXPECT_FALSE(arrows.Step(1));
  EXPECT_EQ(arrows.GetPos32(), 1);
}

}  // namespace
