/*
 * Builds a toolbar from a resource or from identifiers, paints it and turns clicks into commands
 * for the parent. Three lists run in parallel, one entry per item: identifiers, enabled flags, and
 * style, state and image. GetItemRect derives every position from them, and painting, hit testing,
 * tooltips and length all go through it, so a change to an item shows up everywhere. Mouse
 * messages arrive in WindowProc, which tracks the hot button and passes a release over an enabled
 * button to Clicked.
 */
#include "afx/toolbar.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>
#include <algorithm>

#include "afx/qtbridge.h"
#include "afx/syscolor.h"
#include "afx/winapp.h"
#include "win32/resources.h"

// Writes 16-bit words with the low byte first: version, width, height and item count, then the
// items. ReadToolBarResource reads the same layout, so the two must change together.
std::vector<BYTE> MakeToolBarResource(const CToolBarData& data) {
  std::vector<BYTE> bytes;
  auto put = [&bytes](WORD value) {
    bytes.push_back(BYTE(value));
    bytes.push_back(BYTE(value >> 8));
  };
  put(data.wVersion);
  put(data.wWidth);
  put(data.wHeight);
  put(WORD(data.items.size()));
  for (WORD item : data.items) put(item);
  return bytes;
}

bool ReadToolBarResource(UINT id, CToolBarData& data) {
  HMODULE module = AfxGetResourceHandle();
  HRSRC found = ::FindResource(module, MAKEINTRESOURCE(id), RT_TOOLBAR);
  if (!found) return false;
  const BYTE* bytes = (const BYTE*)::LockResource(::LoadResource(module, found));
  const DWORD size = ::SizeofResource(module, found);
  // Eight bytes are the four header words; anything shorter cannot even give the item count.
  if (!bytes || size < 8) return false;
  auto word = [bytes](size_t index) { return WORD(bytes[2 * index] | bytes[2 * index + 1] << 8); };
  data.wVersion = word(0);
  data.wWidth = word(1);
  data.wHeight = word(2);
  const size_t count = word(3);
  // Three items need 8 + 6 = 14 bytes. The check keeps the loop inside the resource. The header
  // fields are already written by now, so data counts only when the result is true.
  if (size < 8 + 2 * count) return false;
  data.items.clear();
  for (size_t i = 0; i < count; ++i) data.items.push_back(word(4 + i));
  return true;
}

namespace {

// Reports its own preferred height so that the frame gives the bar one row of buttons.
class ToolBarWidget : public afx::AfxWidget<QWidget> {
 public:
  using afx::AfxWidget<QWidget>::AfxWidget;
  QSize sizeHint() const override { return QSize(width(), barHeight); }
  int barHeight = 28;
  const CToolBar* bar = nullptr;

 protected:
  bool event(QEvent* e) override {
    if (e->type() != QEvent::ToolTip || !bar) return afx::AfxWidget<QWidget>::event(e);
    const auto* help = static_cast<QHelpEvent*>(e);
    CRect rect;
    const CString tip = bar->ToolTipAt(POINT{help->pos().x(), help->pos().y()}, rect);
    if (tip.IsEmpty()) {
      QToolTip::hideText();
      e->ignore();
    } else {
      // Shown while the mouse stays on the button; the next button asks again.
      QToolTip::showText(help->globalPos(),
                         QString(reinterpret_cast<const QChar*>(tip.GetString()), tip.GetLength()), this,
                         QRect(rect.left, rect.top, rect.Width(), rect.Height()));
    }
    // Handled either way; without a tip, one left from another button has been taken down.
    return true;
  }
};

constexpr int kToolBarSeparator = 8;
constexpr int kToolBarMargin = 2;
// The room under the buttons that CBRS_BORDER_BOTTOM takes; its line is the lower of the two rows.
constexpr int kToolBarBorder = 2;

}  // namespace

QWidget* CToolBar::CreateWidget(QWidget* parent, DWORD) {
  auto* widget = new ToolBarWidget(parent);
  widget->bar = this;
  // Without tracking, Qt reports moves only while a button is held, and the hot button would not
  // follow the pointer.
  widget->setMouseTracking(true);
  // Sizes set before the window existed are picked up here, as SetSizes can only update an
  // existing widget.
  widget->barHeight = Thickness();
  return widget;
}

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) {
  if (!parent) return FALSE;
  // A bar style, not a window style.
  m_barStyle = style & (CBRS_TOOLTIPS | CBRS_BORDER_BOTTOM);
  // The bar style is stored before this call because CreateWidget asks Thickness, which depends on
  // the border flag.
  if (!CreateEx(0, nullptr, nullptr, (style & ~(CBRS_TOOLTIPS | CBRS_BORDER_BOTTOM)) | WS_CHILD, RECT{0, 0, 0, 0},
                parent, id))
    return FALSE;
  if (auto* frame = dynamic_cast<CFrameWnd*>(parent))
    frame->AddControlBar(this, (style & CBRS_ALIGN_BOTTOM) != 0);
  return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT id) {
  CToolBarData data;
  if (!ReadToolBarResource(id, data)) return FALSE;
  std::vector<UINT> ids(data.items.begin(), data.items.end());
  // Buttons come first, since their number, separators included, sets the initial size of the
  // image list. A later failure leaves them in place without the new images.
  if (!SetButtons(ids.data(), (int)ids.size())) return FALSE;
  // Buttons are 7 pixels larger than their images each way: images of 16 by 15 give buttons of 23
  // by 22.
  SetSizes(CSize(data.wWidth + 7, data.wHeight + 7), CSize(data.wWidth, data.wHeight));
  CBitmap bitmap;
  // The bitmap is looked up under the same identifier as the toolbar resource.
  if (!bitmap.LoadBitmap(id)) return FALSE;
  m_ownImages.Create(data.wWidth, data.wHeight, ILC_MASK, (int)ids.size(), 1);
  // Light grey is the mask colour, so those pixels of the bitmap are left transparent.
  if (m_ownImages.Add(&bitmap, RGB(192, 192, 192)) < 0) return FALSE;
  SetImageList(&m_ownImages);
  return TRUE;
}

BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  if (count < 0 || (count > 0 && !ids)) return FALSE;
  m_ids.assign(ids, ids + count);
  m_enabled.assign((size_t)count, true);
  m_info.assign((size_t)count, ButtonInfo{});
  // Separators use up no image: identifiers 10, 0, 11 give image 0, a gap of 8 and image 1. For a
  // separator the image field holds its width in pixels.
  int image = 0;
  for (size_t i = 0; i < m_ids.size(); ++i) {
    if (m_ids[i] == 0) {
      m_info[i].style = TBBS_SEPARATOR;
      m_info[i].image = kToolBarSeparator;
    } else {
      m_info[i].image = image++;
    }
  }
  if (QWidget* widget = GetWidget()) widget->update();
  return TRUE;
}

void CToolBar::SetSizes(SIZE button, SIZE image) {
  m_buttonSize = button;
  m_imageSize = image;
  if (auto* widget = dynamic_cast<ToolBarWidget*>(GetWidget())) {
    widget->barHeight = Thickness();
    // Tells Qt that the size hint has changed.
    widget->updateGeometry();
  }
}

// Adds up the widths of the items before this one. With buttons 23 wide, the item after one button
// and one separator starts at 2 + 23 + 8 = 33. A hidden item has an empty rectangle and takes no
// room, so those after it move up.
CRect CToolBar::GetItemRect(int index) const {
  if (index < 0 || index >= GetCount() || (m_info[(size_t)index].state & TBSTATE_HIDDEN)) return CRect();
  auto width = [this](size_t i) {
    if (m_info[i].state & TBSTATE_HIDDEN) return 0;
    return (m_info[i].style & TBBS_SEPARATOR) ? (int)m_info[i].image : (int)m_buttonSize.cx;
  };
  int x = kToolBarMargin;
  for (int i = 0; i < index; ++i) x += width((size_t)i);
  return CRect(x, kToolBarMargin, x + width((size_t)index), kToolBarMargin + m_buttonSize.cy);
}

void CToolBar::EnableButton(UINT id, bool enable) {
  // Every item with this identifier is changed, unlike the state methods, which act on the first
  // one found.
  for (size_t i = 0; i < m_ids.size(); ++i)
    if (m_ids[i] == id && m_enabled[i] != enable) {
      m_enabled[i] = enable;
      if (QWidget* widget = GetWidget()) widget->update();
    }
}

bool CToolBar::IsButtonEnabled(UINT id) const {
  for (size_t i = 0; i < m_ids.size(); ++i)
    if (m_ids[i] == id) return m_enabled[i];
  return false;
}

int CToolBar::CommandToIndex(UINT id) const {
  for (size_t i = 0; i < m_ids.size(); ++i)
    if (m_ids[i] == id) return (int)i;
  return -1;
}

void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
  if (index < 0 || index >= GetCount()) return;
  m_ids[(size_t)index] = id;
  m_info[(size_t)index].style = style;
  // For a separator style this is the width, so a wide value makes room for a control placed on
  // the bar. State and enabled flag stay as they were.
  m_info[(size_t)index].image = image;
  if (QWidget* widget = GetWidget()) widget->update();
}

void CToolBar::GetButtonInfo(int index, UINT& id, UINT& style, int& image) const {
  if (index < 0 || index >= GetCount()) {
    // A bad index still sets all the outputs, with -1 as the image.
    id = style = 0;
    image = -1;
    return;
  }
  id = m_ids[(size_t)index];
  style = m_info[(size_t)index].style;
  image = m_info[(size_t)index].image;
}

UINT CToolBar::GetButtonStyle(int index) const {
  return index >= 0 && index < GetCount() ? m_info[(size_t)index].style : 0;
}

void CToolBar::SetButtonStyle(int index, UINT style) {
  if (index < 0 || index >= GetCount()) return;
  m_info[(size_t)index].style = style;
  if (QWidget* widget = GetWidget()) widget->update();
}

UINT CToolBar::GetState(UINT id) const {
  const int index = CommandToIndex(id);
  if (index < 0) return 0;
  // The enabled flag is kept apart from the other state bits and joined to them here; SetState
  // splits them again.
  return m_info[(size_t)index].state | (m_enabled[(size_t)index] ? TBSTATE_ENABLED : 0u);
}

void CToolBar::SetState(UINT id, UINT state) {
  const int index = CommandToIndex(id);
  if (index < 0) return;
  m_info[(size_t)index].state = state & ~TBSTATE_ENABLED;
  m_enabled[(size_t)index] = (state & TBSTATE_ENABLED) != 0;
  if (QWidget* widget = GetWidget()) widget->update();
}

void CToolBar::CheckButton(UINT id, bool check) {
  // Reads the whole state and writes it back with one bit changed, so the other bits survive. An
  // unknown identifier reads as 0 and SetState then ignores it.
  const UINT state = GetState(id);
  SetState(id, check ? state | TBSTATE_CHECKED : state & ~TBSTATE_CHECKED);
}

void CToolBar::Indeterminate(UINT id, bool indeterminate) {
  const UINT state = GetState(id);
  SetState(id, indeterminate ? state | TBSTATE_INDETERMINATE : state & ~TBSTATE_INDETERMINATE);
}

void CToolBar::HideButton(UINT id, bool hide) {
  const UINT state = GetState(id);
  // Later items move as soon as this is set, because their places are computed on demand.
  SetState(id, hide ? state | TBSTATE_HIDDEN : state & ~TBSTATE_HIDDEN);
}

bool CToolBar::DeleteButton(int index) {
  if (index < 0 || index >= GetCount()) return false;
  // All three lists lose the same entry, or identifiers and states would no longer belong
  // together.
  m_ids.erase(m_ids.begin() + index);
  m_enabled.erase(m_enabled.begin() + index);
  m_info.erase(m_info.begin() + index);
  // The old hot index could now name another button or lie past the end; the next mouse move finds
  // it again.
  m_hotIndex = -1;
  if (QWidget* widget = GetWidget()) widget->update();
  return true;
}

int CToolBar::Thickness() const {
  // Buttons 22 high with the bottom border give 22 + 4 + 2 = 28.
  return m_buttonSize.cy + 2 * kToolBarMargin + ((m_barStyle & CBRS_BORDER_BOTTOM) ? kToolBarBorder : 0);
}

CSize CToolBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  int length = 2 * kToolBarMargin;
  // Hidden items add nothing, since their rectangle is empty.
  for (int i = 0; i < GetCount(); ++i) length += GetItemRect(i).Width();
  const int thickness = Thickness();
  if (stretch) {
    CRect parent(0, 0, 0, 0);
    if (CWnd* owner = GetParent()) owner->GetClientRect(&parent);
    // Stretching fills the parent's side but never cuts the bar below its own length.
    return horizontal ? CSize(std::max(length, (int)parent.Width()), thickness)
                      : CSize(thickness, std::max(length, (int)parent.Height()));
  }
  return horizontal ? CSize(length, thickness) : CSize(thickness, length);
}

// The index must be valid; WindowProc passes only enabled items that are no separators.
void CToolBar::Clicked(int index) {
  const size_t i = (size_t)index;
  const UINT style = m_info[i].style;
  if (style & TBBS_CHECKBOX) {
    if ((style & TBBS_GROUP) == TBBS_GROUP) {
      // A check group is the run of check-group buttons around the clicked one.
      size_t first = i, last = i;
      while (first > 0 && (m_info[first - 1].style & TBBS_CHECKGROUP) == TBBS_CHECKGROUP) --first;
      while (last + 1 < m_info.size() && (m_info[last + 1].style & TBBS_CHECKGROUP) == TBBS_CHECKGROUP)
        ++last;
      // The whole run is cleared before the clicked button is set, so exactly one stays checked,
      // and clicking the checked one again leaves it checked.
      for (size_t k = first; k <= last; ++k) m_info[k].state &= ~TBSTATE_CHECKED;
      m_info[i].state |= TBSTATE_CHECKED;
    } else {
      m_info[i].state ^= TBSTATE_CHECKED;
    }
    Invalidate();
  }
  // Sent after the check state has changed, so a handler that asks for the state sees the new one.
  if (CWnd* owner = GetParent()) owner->SendMessage(WM_COMMAND, m_ids[i], (LPARAM)m_hWnd);
}

BOOL CToolBar::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Commands from controls placed on the bar go on to the bar's parent. Those without a window, or
  // with the bar's own, are left to the base class.
  if (lParam && (HWND)lParam != m_hWnd)
    if (CWnd* owner = GetParent()) {
      owner->SendMessage(WM_COMMAND, wParam, lParam);
      return TRUE;
    }
  return CWnd::OnCommand(wParam, lParam);
}

BOOL CToolBar::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The parent answers notifications for the bar's children, and its result goes back to the
  // sender.
  if (CWnd* owner = GetParent()) {
    *result = owner->SendMessage(WM_NOTIFY, wParam, lParam);
    return TRUE;
  }
  return CWnd::OnNotify(wParam, lParam, result);
}

CString CToolBar::ToolTipAt(POINT point, CRect& rect) const {
  if (!(m_barStyle & CBRS_TOOLTIPS)) return CString();
  const int index = HitTest(point);
  if (index < 0 || (m_info[(size_t)index].style & TBBS_SEPARATOR)) return CString();
  CString prompt;
  if (!prompt.LoadString(m_ids[(size_t)index])) return CString();
  const int newline = prompt.Find(u'\n');
  // Only the part after the newline is the tip: "Open a file\nOpen" shows "Open". A string without
  // one gives no tip, and rect is set only when a tip is found.
  if (newline < 0) return CString();
  rect = GetItemRect(index);
  return prompt.Mid(newline + 1);
}

// Separators count as hits, so callers check the style themselves. Hidden items have an empty
// rectangle and are never found.
int CToolBar::HitTest(POINT point) const {
  for (int i = 0; i < GetCount(); ++i)
    if (GetItemRect(i).PtInRect(point)) return i;
  return -1;
}

void CToolBar::PaintBar() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  if (m_barStyle & CBRS_BORDER_BOTTOM)
    dc.FillSolidRect(client.left, client.bottom - 1, client.Width(), 1, ::GetSysColor(COLOR_BTNSHADOW));
  for (int i = 0; i < GetCount(); ++i) {
    const ButtonInfo& info = m_info[(size_t)i];
    if ((info.style & TBBS_SEPARATOR) || (info.state & TBSTATE_HIDDEN)) continue;
    const int image = info.image;
    const CRect rect = GetItemRect(i);
    const bool enabled = m_enabled[(size_t)i];
    const bool indeterminate = (info.state & TBSTATE_INDETERMINATE) != 0;
    // Indeterminate overrides checked: such a button is drawn dimmed and not pressed in.
    const bool checked = !indeterminate && (info.state & TBSTATE_CHECKED);
    if (checked) {
      dc.FillSolidRect(&rect, ::GetSysColor(COLOR_BTNHIGHLIGHT));
      dc.Draw3dRect(&rect, ::GetSysColor(COLOR_BTNSHADOW), ::GetSysColor(COLOR_BTNHIGHLIGHT));
    }
    CImageList* list = m_normal;
    const bool dim = !enabled || indeterminate;
    // The disabled and hot lists are used only if they hold this image; otherwise the normal one
    // is drawn, so those lists may be missing or shorter.
    if (dim && m_disabled && m_disabled->GetImageCount() > image)
      list = m_disabled;
    else if (!dim && i == m_hotIndex && m_hot && m_hot->GetImageCount() > image)
      list = m_hot;
    if (list && image >= 0) {
      // Centres the image and shifts it by one pixel when checked. An image 16 wide in a button 23
      // wide starts at 3, or at 4 when checked.
      const POINT at{rect.left + (rect.Width() - m_imageSize.cx) / 2 + (checked ? 1 : 0),
                     rect.top + (rect.Height() - m_imageSize.cy) / 2 + (checked ? 1 : 0)};
      list->Draw(&dc, image, at, 0);
    }
    if (enabled && !checked && i == m_hotIndex)
      dc.Draw3dRect(&rect, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
  }
}

LRESULT CToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      PaintBar();
      return 0;
    case WM_MOUSEMOVE: {
      const int hot = HitTest(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      // Repaints only when the pointer crosses to another item, not on every move.
      if (hot != m_hotIndex) {
        m_hotIndex = hot;
        Invalidate();
      }
      return 0;
    }
    case WM_MOUSELEAVE:
      if (m_hotIndex != -1) {
        m_hotIndex = -1;
        Invalidate();
      }
      return 0;
    case WM_LBUTTONUP: {
      const int index = HitTest(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      // The release alone decides: the command belongs to the button under the pointer at that
      // moment.
      if (index >= 0 && m_enabled[(size_t)index] && !(m_info[(size_t)index].style & TBBS_SEPARATOR))
        Clicked(index);
      return 0;
    }
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}
