/*
 * Draws a pair of arrows and turns clicks on them, or the Up and Down keys pressed in a buddy
 * window, into steps of a stored position. Both kinds of input meet in Step, where the parent can
 * refuse or alter the change before it is stored. SetBuddy links the other window: it moves the
 * key filter there and lets AlignToBuddy take room from the buddy for the arrows.
 */
#include "afx/updown.h"

#include <QKeyEvent>
#include <QObject>
#include <algorithm>

#include "afx/gdi.h"
#include "afx/qtbridge.h"
#include "afx/syscolor.h"

namespace {
constexpr int kUpDownWidth = 16;
}

class CSpinButtonCtrl::KeyFilter : public QObject {
 public:
  explicit KeyFilter(CSpinButtonCtrl* owner) : m_owner(owner) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down) return false;
    // The key is consumed even when the parent refuses the step, so the buddy does not also act on
    // it.
    m_owner->Step(key == Qt::Key_Up ? 1 : -1);
    return true;
  }

 private:
  CSpinButtonCtrl* m_owner;
};

CSpinButtonCtrl::CSpinButtonCtrl() = default;

CSpinButtonCtrl::~CSpinButtonCtrl() {
  // The buddy is not owned but is used here, so once a filter exists the buddy must outlive this
  // control or be unlinked with SetBuddy(nullptr). The filter has no QObject parent and is deleted
  // here.
  if (m_buddy && m_filter)
    if (QWidget* buddy = m_buddy->GetWidget()) buddy->removeEventFilter(m_filter);
  delete m_filter;
}

QWidget* CSpinButtonCtrl::CreateWidget(QWidget* parent, DWORD) { return new afx::AfxWidget<QWidget>(parent); }

BOOL CSpinButtonCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return CreateEx(0, nullptr, nullptr, style | WS_CHILD, rect, parent, id);
}

CWnd* CSpinButtonCtrl::SetBuddy(CWnd* buddy) {
  CWnd* previous = m_buddy;
  // The filter has to leave the old buddy before m_buddy changes, or that window's keys would go
  // on stepping this control.
  if (previous && m_filter)
    if (QWidget* widget = previous->GetWidget()) widget->removeEventFilter(m_filter);
  m_buddy = buddy;
  // The style is read only at this moment. One filter is made on first need and reused for later
  // buddies.
  if (buddy && (GetStyle() & UDS_ARROWKEYS)) {
    if (!m_filter) m_filter = new KeyFilter(this);
    if (QWidget* widget = buddy->GetWidget()) widget->installEventFilter(m_filter);
  }
  AlignToBuddy();
  return previous;
}

// Each run takes the arrows' width off the buddy's current width, so it should run once per
// placement: 100 pixels become 84, and a second run would leave 68.
void CSpinButtonCtrl::AlignToBuddy() {
  if (!m_buddy || !(GetStyle() & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
  QWidget* buddy = m_buddy->GetWidget();
  QWidget* self = GetWidget();
  if (!buddy || !self) return;
  // The arrows sit beside the buddy in its parent's coordinates, whoever our parent is.
  QRect area = buddy->geometry();
  if (self->parentWidget() != buddy->parentWidget() && buddy->parentWidget() && self->parentWidget())
    area.moveTopLeft(self->parentWidget()->mapFromGlobal(buddy->parentWidget()->mapToGlobal(area.topLeft())));
  // Leaves the buddy at least one pixel: a width of 100 gives 16 for the arrows, a width of 10
  // gives 9.
  const int width = std::min(kUpDownWidth, std::max(0, area.width() - 1));
  QRect own = area;
  if (GetStyle() & UDS_ALIGNRIGHT) {
    // QRect::right() is left + width - 1, hence the + 1. A buddy at x = 10 and 100 wide ends at
    // 109, so the arrows cover 94 to 109 and the buddy keeps 10 to 93.
    own.setLeft(area.right() - width + 1);
    buddy->resize(buddy->width() - width, buddy->height());
  } else {
    own.setRight(area.left() + width - 1);
    buddy->setGeometry(buddy->x() + width, buddy->y(), buddy->width() - width, buddy->height());
  }
  self->setGeometry(own);
  self->raise();
}

void CSpinButtonCtrl::SetRange32(int lower, int upper) {
  // The position is not adjusted here, nor checked in SetPos32; the next accepted Step brings it
  // into the range.
  m_lower = lower;
  m_upper = upper;
}

void CSpinButtonCtrl::GetRange32(int& lower, int& upper) const {
  lower = m_lower;
  upper = m_upper;
}

int CSpinButtonCtrl::SetPos32(int pos) {
  const int previous = m_pos;
  m_pos = pos;
  return previous;
}

bool CSpinButtonCtrl::Step(int delta) {
  NMUPDOWN info{};
  info.hdr.hwndFrom = m_hWnd;
  info.hdr.idFrom = (UINT_PTR)GetDlgCtrlID();
  info.hdr.code = UDN_DELTAPOS;
  info.iPos = m_pos;
  info.iDelta = delta;
  CWnd* parent = GetParent();
  // The parent sees the position before the step and may change iDelta, which is read back below;
  // a non-zero answer leaves the position alone.
  if (parent && parent->SendMessage(WM_NOTIFY, info.hdr.idFrom, (LPARAM)&info) != 0) return false;
  // A range given upside down, such as 100 to 0, works as 0 to 100, and a positive delta still
  // raises the position.
  const int lo = std::min(m_lower, m_upper), hi = std::max(m_lower, m_upper);
  int pos = m_pos + info.iDelta;
  // Wrapping goes to the opposite end and drops the excess: in 0 to 10, position 10 plus 3 becomes
  // 0. Without UDS_WRAP it stays at 10, and the step still counts as made.
  if (GetStyle() & UDS_WRAP)
    pos = pos > hi ? lo : pos < lo ? hi : pos;
  else
    pos = std::clamp(pos, lo, hi);
  m_pos = pos;
  return true;
}

void CSpinButtonCtrl::Paint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  // The click test in WindowProc uses the same split; with an odd height the lower button gets the
  // extra row.
  const int half = client.Height() / 2;
  const CRect up(0, 0, client.Width(), half), down(0, half, client.Width(), client.Height());
  const COLORREF light = ::GetSysColor(COLOR_BTNHIGHLIGHT), dark = ::GetSysColor(COLOR_BTNSHADOW);
  // Swapping the light and dark edges makes the pressed half look sunken.
  dc.Draw3dRect(&up, m_pressed == 1 ? dark : light, m_pressed == 1 ? light : dark);
  dc.Draw3dRect(&down, m_pressed == -1 ? dark : light, m_pressed == -1 ? light : dark);
  CBrush arrow;
  arrow.CreateSolidBrush(::GetSysColor(IsWindowEnabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  CPen none;
  none.CreatePen(PS_NULL, 0, 0);
  CBrush* oldBrush = dc.SelectObject(&arrow);
  CPen* oldPen = dc.SelectObject(&none);
  const int cx = client.Width() / 2;
  const POINT upArrow[3] = {{cx - 3, half / 2 + 2}, {cx + 4, half / 2 + 2}, {cx, half / 2 - 2}};
  const int mid = half + (client.Height() - half) / 2;
  const POINT downArrow[3] = {{cx - 3, mid - 1}, {cx + 4, mid - 1}, {cx, mid + 3}};
  dc.Polygon(upArrow, 3);
  dc.Polygon(downArrow, 3);
  // The brush and pen are destroyed before dc, as they were declared after it, so they must be
  // deselected first.
  dc.SelectObject(oldBrush);
  dc.SelectObject(oldPen);
}

LRESULT CSpinButtonCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_LBUTTONDOWN: {
      if (!IsWindowEnabled()) return 0;
      CRect client;
      GetClientRect(&client);
      // The value serves both as the mark of the pressed half for Paint and as the delta for Step:
      // 1 for the upper arrow, -1 for the lower.
      m_pressed = GET_Y_LPARAM(lParam) < client.Height() / 2 ? 1 : -1;
      Invalidate();
      Step(m_pressed);
      return 0;
    }
    case WM_LBUTTONUP:
      m_pressed = 0;
      Invalidate();
      return 0;
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}
