#include "afx/toolbar.h"

#include <QWidget>

#include "afx/qtbridge.h"
#include "afx/syscolor.h"
#include "afx/winapp.h"
#include "win32/resources.h"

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
  if (!bytes || size < 8) return false;
  auto word = [bytes](size_t index) { return WORD(bytes[2 * index] | bytes[2 * index + 1] << 8); };
  data.wVersion = word(0);
  data.wWidth = word(1);
  data.wHeight = word(2);
  const size_t count = word(3);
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
};

constexpr int kToolBarSeparator = 8;
constexpr int kToolBarMargin = 2;

}  // namespace

QWidget* CToolBar::CreateWidget(QWidget* parent, DWORD) {
  auto* widget = new ToolBarWidget(parent);
  widget->setMouseTracking(true);
  widget->barHeight = m_buttonSize.cy + 2 * kToolBarMargin;
  return widget;
}

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) {
  if (!parent) return FALSE;
  if (!CreateEx(0, nullptr, nullptr, style | WS_CHILD, RECT{0, 0, 0, 0}, parent, id)) return FALSE;
  if (auto* frame = dynamic_cast<CFrameWnd*>(parent))
    frame->AddControlBar(this, (style & CBRS_ALIGN_BOTTOM) != 0);
  return TRUE;
}

BOOL CToolBar::LoadToolBar(UINT id) {
  CToolBarData data;
  if (!ReadToolBarResource(id, data)) return FALSE;
  std::vector<UINT> ids(data.items.begin(), data.items.end());
  if (!SetButtons(ids.data(), (int)ids.size())) return FALSE;
  SetSizes(CSize(data.wWidth + 7, data.wHeight + 7), CSize(data.wWidth, data.wHeight));
  CBitmap bitmap;
  if (!bitmap.LoadBitmap(id)) return FALSE;
  m_ownImages.Create(data.wWidth, data.wHeight, ILC_MASK, (int)ids.size(), 1);
  if (m_ownImages.Add(&bitmap, RGB(192, 192, 192)) < 0) return FALSE;
  SetImageList(&m_ownImages);
  return TRUE;
}

BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  if (count < 0 || (count > 0 && !ids)) return FALSE;
  m_ids.assign(ids, ids + count);
  m_enabled.assign((size_t)count, true);
  if (QWidget* widget = GetWidget()) widget->update();
  return TRUE;
}

void CToolBar::SetSizes(SIZE button, SIZE image) {
  m_buttonSize = button;
  m_imageSize = image;
  if (auto* widget = dynamic_cast<ToolBarWidget*>(GetWidget())) {
    widget->barHeight = m_buttonSize.cy + 2 * kToolBarMargin;
    widget->updateGeometry();
  }
}

CRect CToolBar::GetItemRect(int index) const {
  if (index < 0 || index >= GetCount() || m_ids[(size_t)index] == 0) return CRect();
  int x = kToolBarMargin;
  for (int i = 0; i < index; ++i) x += m_ids[(size_t)i] == 0 ? kToolBarSeparator : m_buttonSize.cx;
  return CRect(x, kToolBarMargin, x + m_buttonSize.cx, kToolBarMargin + m_buttonSize.cy);
}

void CToolBar::EnableButton(UINT id, bool enable) {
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
  int image = 0;
  for (int i = 0; i < GetCount(); ++i) {
    if (m_ids[(size_t)i] == 0) continue;
    const CRect rect = GetItemRect(i);
    const bool enabled = m_enabled[(size_t)i];
    CImageList* list = m_normal;
    if (!enabled && m_disabled && m_disabled->GetImageCount() > image)
      list = m_disabled;
    else if (enabled && i == m_hotIndex && m_hot && m_hot->GetImageCount() > image)
      list = m_hot;
    if (list) {
      const POINT at{rect.left + (rect.Width() - m_imageSize.cx) / 2,
                     rect.top + (rect.Height() - m_imageSize.cy) / 2};
      list->Draw(&dc, image, at, 0);
    }
    if (enabled && i == m_hotIndex)
      dc.Draw3dRect(&rect, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
    ++image;
  }
}

LRESULT CToolBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      PaintBar();
      return 0;
    case WM_MOUSEMOVE: {
      const int hot = HitTest(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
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
      if (index >= 0 && m_enabled[(size_t)index])
        if (CWnd* owner = GetParent()) owner->SendMessage(WM_COMMAND, m_ids[(size_t)index], (LPARAM)m_hWnd);
      return 0;
    }
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}
