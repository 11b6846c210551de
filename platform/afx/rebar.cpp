/*
 * Lays out child bars as bands in one or more rows and keeps the frame informed of the height they
 * need. AddBar moves a bar's widget into the rebar and records its band. PlaceRows then decides
 * which row each shown band goes in, and both GetBarHeight and LayoutBands build on that answer,
 * so measuring and placing agree. LayoutBands stores each band's rectangle, which OnPaint later
 * uses for borders and grippers. A resize runs the layout again and calls the frame back when the
 * height no longer fits.
 */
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
  // The height comes from the rows at the present width, so the hint changes when bands wrap.
  // Without an owner it is 0.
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
  // sizeHint asks the owner for the height, so the link is set before the widget is handed back.
  widget->owner = this;
  return widget;
}

BOOL CReBar::Create(CWnd* parent, DWORD rebarStyle, DWORD style, UINT id) {
  if (!parent) return FALSE;
  m_rebarStyle = rebarStyle;
  // The rectangle is empty because a frame parent gives the bar its place in its own layout.
  if (!CreateEx(0, nullptr, nullptr, style | WS_CHILD, RECT{0, 0, 0, 0}, parent, id)) return FALSE;
  if (auto* frame = dynamic_cast<CFrameWnd*>(parent))
    frame->AddControlBar(this, (style & CBRS_ALIGN_BOTTOM) != 0);
  return TRUE;
}

BOOL CReBar::AddBar(CWnd* bar, LPCWSTR text, CBitmap*, DWORD bandStyle) {
  // Both windows must exist already, since the bar's widget is moved into the rebar's.
  if (!m_hWnd || !bar || !bar->m_hWnd) return FALSE;
  QWidget* child = bar->GetWidget();
  // Qt hides a widget when its parent changes, so the shown state is read first and restored
  // afterwards. A bar that was hidden stays hidden.
  const bool shown = !child->isHidden();
  child->setParent(GetWidget());
  if (shown) child->show();
  if (auto* frame = dynamic_cast<CFrameWnd*>(GetParent())) frame->AddContainedBar(bar);
  // The preferred width is used when there is one, otherwise the width the bar has now. It is
  // taken before LayoutBands can stretch the bar.
  const int width = child->sizeHint().width() > 0 ? child->sizeHint().width() : child->width();
  m_bands.push_back(Band{bar, CString(text ? text : u""), bandStyle, CRect(), width});
  LayoutBands();
  // The new band may have started another row, so the frame has to measure the rebar again.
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

// One height serves all rows: the tallest shown bar sets it. isHidden is true only for a bar that
// is itself hidden, so bars count even while the frame is not on screen yet.
int CReBar::GetBandHeight() const {
  int height = 0;
  for (const Band& band : m_bands) {
    QWidget* child = band.child->GetWidget();
    if (!child || child->isHidden() || (band.style & RBBS_HIDDEN)) continue;
    height = std::max(height, child->sizeHint().height() > 0 ? child->sizeHint().height() : child->height());
  }
  return height;
}

// Walks the bands in order and gives each shown one a row. With borders on and a width of 200,
// bands 100, 80 and 60 wide need 108, 88 and 68 with their grippers. The first two end at 198 and
// share row 0; the third would start at 200 and goes to row 1. A width of 0 puts them all in row
// 0.
std::vector<std::pair<CReBar::Band*, int>> CReBar::PlaceRows() const {
  std::vector<std::pair<Band*, int>> placed;
  QWidget* widget = GetWidget();
  const int width = widget ? widget->width() : 0;
  int x = 0, row = 0;
  for (const Band& entry : m_bands) {
    // The list holds writable pointers so that LayoutBands can store rectangles through them;
    // nothing is changed here. They point into m_bands and hold only until a band is added.
    auto& band = const_cast<Band&>(entry);
    QWidget* child = band.child->GetWidget();
    if (!child || child->isHidden() || (band.style & RBBS_HIDDEN)) continue;
    const int need = ((band.style & RBBS_NOGRIPPER) ? 0 : kGripperWidth) + band.width;
    // A band that does not fit after another starts the next row.
    if (x > 0 && width > 0 && x + need > width) {
      ++row;
      x = 0;
    }
    placed.emplace_back(&band, row);
    x += need + ((m_rebarStyle & RBS_BANDBORDERS) ? kBandBorder : 0);
  }
  return placed;
}

int CReBar::GetBarHeight() const {
  const std::vector<std::pair<Band*, int>> placed = PlaceRows();
  // Row numbers never fall along the list, so the last entry has the highest. Two rows of bars 28
  // high give 2 * (28 + 4) = 64.
  const int rows = placed.empty() ? 1 : placed.back().second + 1;
  // An empty rebar keeps its borders.
  return rows * (GetBandHeight() + 2 * kBandBorder);
}

void CReBar::LayoutBands() {
  QWidget* widget = GetWidget();
  if (!widget) return;
  const int width = widget->width();
  const int height = GetBandHeight();
  // Hidden bands are not in the placed list. Clearing every rectangle first leaves theirs empty,
  // which makes OnPaint pass over them.
  for (Band& band : m_bands) band.rect = CRect();
  const std::vector<std::pair<Band*, int>> placed = PlaceRows();
  int x = 0;
  for (size_t i = 0; i < placed.size(); ++i) {
    Band& band = *placed[i].first;
    const int row = placed[i].second;
    if (i > 0 && placed[i - 1].second != row) x = 0;
    QWidget* child = band.child->GetWidget();
    const int gripper = (band.style & RBBS_NOGRIPPER) ? 0 : kGripperWidth;
    int childWidth = band.width;
    // The last band of a row takes the rest of it.
    if (i + 1 == placed.size() || placed[i + 1].second != row) childWidth = std::max(0, width - x - gripper);
    // With bars 28 high, row 1 starts at 32: the row above plus its border at top and bottom.
    const int top = row * (height + 2 * kBandBorder);
    band.rect = CRect(x, top, x + gripper + childWidth, top + height + 2 * kBandBorder);
    child->setGeometry(x + gripper, top + kBandBorder, childWidth, height);
    // This step must match the one in PlaceRows, or bands would be drawn at other places than the
    // row breaks were worked out for.
    x = band.rect.right + ((m_rebarStyle & RBS_BANDBORDERS) ? kBandBorder : 0);
  }
}

LRESULT CReBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The bands' bars speak to the frame, as they did before they joined the rebar.
  if (message == WM_COMMAND || message == WM_NOTIFY)
    if (CWnd* parent = GetParent()) return parent->SendMessage(message, wParam, lParam);
  // Other messages, and commands when there is no parent, take the usual way through the message
  // map.
  return CWnd::WindowProc(message, wParam, lParam);
}

void CReBar::OnSize(UINT type, int cx, int cy) {
  CWnd::OnSize(type, cx, cy);
  // The bands are placed before the height is compared. Asking the frame only when the height
  // differs ends the exchange once the rebar has the size it needs.
  LayoutBands();
  // Another width may need another number of rows: the frame gives the rebar its new height.
  if (cx > 0 && GetBarHeight() != cy)
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetParent())) frame->RecalcLayout();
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
      // The lines are two pixels wide and start at 2 and 5, so they end at 7, inside the 8 pixels
      // of the gripper.
      CRect line(x, band.rect.top + 3, x + 2, band.rect.bottom - 3);
      dc.Draw3dRect(&line, ::GetSysColor(COLOR_BTNHIGHLIGHT), ::GetSysColor(COLOR_BTNSHADOW));
    }
  }
}
