#include "afx/rebar.h"

#include <QWidget>
#include <algorithm>

#include "afx/gdi.h"
#include "afx/qtbridge.h"
#include "afx/syscolor.h"

namespace {

// Tells the frame the height of its tallest shown band.
class ReBarWidget : public afx::AfxWidget<QWidget> {
 public:
  using afx::AfxWidget<QWidget>::AfxWidget;
  QSize sizeHint() const override { return QSize(width(), owner ? owner->GetBarHeight() : 0); }
  CReBar* owner = nullptr;
};

}  // namespace

BEGIN_MESSAGE_MAP(CReBar, CWnd)
ON_WM_PAINT()
ON_WM_SIZE()
END_MESSAGE_MAP()

QWidget* CReBar::CreateWidget(QWidget* parent, DWORD) {
  auto* widget = new ReBarWidget(parent);
  widget->owner = this;
  return widget;
}

BOOL CReBar::Create(CWnd* parent, DWORD rebarStyle, DWORD style, UINT id) {
  if (!parent) return FALSE;
  m_rebarStyle = rebarStyle;
  if (!CreateEx(0, nullptr, nullptr, style | WS_CHILD, RECT{0, 0, 0, 0}, parent, id)) return FALSE;
  if (auto* frame = dynamic_cast<CFrameWnd*>(parent))
    frame->AddControlBar(this, (style & CBRS_ALIGN_BOTTOM) != 0);
  return TRUE;
}

BOOL CReBar::AddBar(CWnd* bar, LPCWSTR text, CBitmap*, DWORD bandStyle) {
  if (!m_hWnd || !bar || !bar->m_hWnd) return FALSE;
  QWidget* child = bar->GetWidget();
  const bool shown = !child->isHidden();
  child->setParent(GetWidget());
  if (shown) child->show();
  if (auto* frame = dynamic_cast<CFrameWnd*>(GetParent())) frame->AddContainedBar(bar);
  m_bands.push_back(Band{bar, CString(text ? text : u""), bandStyle, CRect()});
  LayoutBands();
  if (auto* frame = dynamic_cast<CFrameWnd*>(GetParent())) frame->RecalcLayout();
  return TRUE;
}

bool CReBar::HasGripper(int band) const {
  if (band < 0 || band >= GetBandCount()) return false;
  return !(m_bands[(size_t)band].style & RBBS_NOGRIPPER);
}

CWnd* CReBar::GetBandChild(int band) const {
  return band >= 0 && band < GetBandCount() ? m_bands[(size_t)band].child : nullptr;
}

CRect CReBar::GetBandRect(int band) const {
  return band >= 0 && band < GetBandCount() ? m_bands[(size_t)band].rect : CRect();
}

int CReBar::GetBarHeight() const {
  int height = 0;
  for (const Band& band : m_bands) {
    QWidget* child = band.child->GetWidget();
    if (!child || child->isHidden() || (band.style & RBBS_HIDDEN)) continue;
    height = std::max(height, child->sizeHint().height() > 0 ? child->sizeHint().height() : child->height());
  }
  // An empty rebar keeps its borders.
  return height + 2 * kBandBorder;
}

void CReBar::LayoutBands() {
  QWidget* widget = GetWidget();
  if (!widget) return;
  const int width = widget->width();
  const int height = std::max(0, GetBarHeight() - 2 * kBandBorder);
  int x = 0;
  std::vector<Band*> shown;
  for (Band& band : m_bands) {
    QWidget* child = band.child->GetWidget();
    band.rect = CRect();
    if (child && !child->isHidden() && !(band.style & RBBS_HIDDEN)) shown.push_back(&band);
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    Band& band = *shown[i];
    QWidget* child = band.child->GetWidget();
    const int gripper = (band.style & RBBS_NOGRIPPER) ? 0 : kGripperWidth;
    int childWidth = child->sizeHint().width() > 0 ? child->sizeHint().width() : child->width();
    if (i + 1 == shown.size()) childWidth = std::max(0, width - x - gripper);
    band.rect = CRect(x, 0, x + gripper + childWidth, height + 2 * kBandBorder);
    child->setGeometry(x + gripper, kBandBorder, childWidth, height);
    x = band.rect.right + ((m_rebarStyle & RBS_BANDBORDERS) ? kBandBorder : 0);
  }
}

LRESULT CReBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The bands' bars speak to the frame, as they did before they joined the rebar.
  if (message == WM_COMMAND || message == WM_NOTIFY)
    if (CWnd* parent = GetParent()) return parent->SendMessage(message, wParam, lParam);
  return CWnd::WindowProc(message, wParam, lParam);
}

void CReBar::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  LayoutBands();
}

void CReBar::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  for (const Band& band : m_bands) {
    if (band.rect.IsRectEmpty()) continue;
    if (m_rebarStyle & RBS_BANDBORDERS)
      dc.Draw3dRect(&band.rect, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
    if (band.style & RBBS_NOGRIPPER) continue;
    // Two raised lines.
    for (const int x : {band.rect.left + 2, band.rect.left + 5}) {
      CRect line(x, band.rect.top + 3, x + 2, band.rect.bottom - 3);
      dc.Draw3dRect(&line, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
    }
  }
}
