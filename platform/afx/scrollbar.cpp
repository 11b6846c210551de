/*
 * Turns Qt's slider signals into scroll messages for the parent and the parent's scroll settings
 * into Qt's range and value. A user action reaches NotifyParent through the connections made in
 * CreateWidget, and the parent normally answers with SetScrollInfo. Setting the value from code
 * does not raise the action signal, so that answer causes no further message. The range and page
 * are kept in the class, because Qt's maximum is a derived number; the position lives in the Qt
 * widget alone.
 */
#include "afx/scrollbar.h"

#include <QScrollBar>
#include <algorithm>

#include "afx/qtbridge.h"

namespace {

UINT ScrollCode(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
      return SB_LINEUP;
    case QAbstractSlider::SliderSingleStepAdd:
      return SB_LINEDOWN;
    case QAbstractSlider::SliderPageStepSub:
      return SB_PAGEUP;
    case QAbstractSlider::SliderPageStepAdd:
      return SB_PAGEDOWN;
    case QAbstractSlider::SliderToMinimum:
      return SB_TOP;
    case QAbstractSlider::SliderToMaximum:
      return SB_BOTTOM;
    default:
      // Dragging the thumb ends up here, as does any other action without a code of its own.
      return SB_THUMBTRACK;
  }
}

void NotifyParent(QScrollBar* bar, UINT code) {
  QWidget* parent = bar->parentWidget();
  if (!parent) return;
  const UINT message = bar->orientation() == Qt::Vertical ? WM_VSCROLL : WM_HSCROLL;
  // When Qt signals an action, sliderPosition has already moved but value has not, so the former
  // is sent. The message has only 16 bits for it: 70000 arrives as 4464, and a parent with a
  // longer range should read nTrackPos instead.
  const int pos = code == SB_THUMBTRACK || code == SB_THUMBPOSITION ? bar->sliderPosition() : 0;
  ::SendMessage((HWND)parent, message, MAKEWPARAM(code, (WORD)pos), (LPARAM)bar);
}

}  // namespace

QWidget* CScrollBar::CreateWidget(QWidget* parent, DWORD style) {
  auto* bar = new afx::AfxWidget<QScrollBar>((style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal, parent);
  // Using the bar must not take the keyboard focus away from the window being scrolled.
  bar->setFocusPolicy(Qt::NoFocus);
  // Qt moves the slider itself after an action; the parent's SetScrollInfo during the
  // notification sets where it ends up.
  QObject::connect(bar, &QAbstractSlider::actionTriggered, bar, [bar](int action) {
    if (action != QAbstractSlider::SliderNoAction) NotifyParent(bar, ScrollCode(action));
  });
  // The end of a drag is no slider action in Qt, so it needs its own connection.
  QObject::connect(bar, &QAbstractSlider::sliderReleased, bar,
                   [bar]() { NotifyParent(bar, SB_THUMBPOSITION); });
  return bar;
}

BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  if (!CWnd::Create(u"SCROLLBAR", nullptr, style | WS_CHILD, rect, parent, id)) return FALSE;
  // Gives the new widget the range and page held in the members, which may have been set before it
  // existed.
  Apply();
  return TRUE;
}

void CScrollBar::Apply() {
  auto* bar = qobject_cast<QScrollBar*>(GetWidget());
  if (!bar) return;
  // For a range of 0 to 99 and a page of 10 the highest position is 99 - 9 = 90. Without a page it
  // is the maximum itself.
  const int top = std::max(m_min, m_max - (m_page ? (int)m_page - 1 : 0));
  bar->setRange(m_min, top);
  // The step is at least 1, so paging still moves when no page is set, and is capped to fit an
  // int.
  bar->setPageStep(std::max(1, (int)std::min<UINT>(m_page, 0x7FFFFFFF)));
  bar->setSingleStep(1);
}

BOOL CScrollBar::SetScrollInfo(LPSCROLLINFO info, BOOL) {
  if (!info) return FALSE;
  if (info->fMask & SIF_RANGE) {
    m_min = info->nMin;
    m_max = std::max(info->nMin, info->nMax);
  }
  // The range is stored first because the page is limited by it: with 0 to 99, a page of 500
  // becomes 100.
  if (info->fMask & SIF_PAGE) m_page = std::min<UINT>(info->nPage, (UINT)(m_max - m_min + 1));
  Apply();
  // The position comes after Apply, as Qt clamps it to the range in force at that moment.
  if (info->fMask & SIF_POS) SetScrollPos(info->nPos);
  return TRUE;
}

BOOL CScrollBar::GetScrollInfo(LPSCROLLINFO info, UINT mask) const {
  auto* bar = qobject_cast<QScrollBar*>(GetWidget());
  if (!info || !bar) return FALSE;
  // The mask argument picks the fields to fill; what fMask held on entry is ignored and
  // overwritten below.
  if (mask & SIF_RANGE) info->nMin = m_min, info->nMax = m_max;
  if (mask & SIF_PAGE) info->nPage = m_page;
  if (mask & SIF_POS) info->nPos = bar->value();
  if (mask & SIF_TRACKPOS) info->nTrackPos = bar->sliderPosition();
  info->fMask = mask;
  return TRUE;
}

int CScrollBar::SetScrollPos(int pos, BOOL) {
  auto* bar = qobject_cast<QScrollBar*>(GetWidget());
  if (!bar) return 0;
  // Read before the change, since callers get the previous position back.
  const int old = bar->value();
  bar->setValue(pos);
  return old;
}

int CScrollBar::GetScrollPos() const {
  auto* bar = qobject_cast<QScrollBar*>(GetWidget());
  return bar ? bar->value() : 0;
}
