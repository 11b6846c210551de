/*
 * Implements a button that shows a colour and drops down a palette of 40 swatches, with optional
 * rows for a default and a custom colour. A click creates the popup, which takes the mouse capture
 * and the focus and tracks a hot cell by mouse or arrow keys. When it ends, it destroys itself and
 * then sends the button a chosen or cancelled message. The button updates its colour and passes
 * the outcome to its parent as WM_NOTIFY codes. The popup frees itself, so the button must drop
 * its pointer when either message arrives.
 */
#include "controls/colourpicker.h"

#include <QWidget>
#include <algorithm>

#include "afx/afxwin.h"
#include "afx/colordlg.h"
#include "afx/qtbridge.h"
#include "afx/syscolor.h"

#ifndef WM_ACTIVATEAPP
#define WM_ACTIVATEAPP 0x001C
#endif

namespace {

// The system's edge and scroll-thumb sizes of the standard look.
constexpr int kPickerEdge = 2;
constexpr int kPickerThumb = 17;

// Draws two rings of one pixel, which together fill kPickerEdge. The rectangle is a copy, so
// shrinking it does not affect the caller's.
void PickerSunkenEdge(CDC& dc, CRect r) {
  dc.Draw3dRect(&r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
  r.DeflateRect(1, 1);
  dc.Draw3dRect(&r, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
}

void PickerRaisedEdge(CDC& dc, CRect r) {
  dc.Draw3dRect(&r, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
  r.DeflateRect(1, 1);
  dc.Draw3dRect(&r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
}

}  // namespace

// The position in the table is the cell number, laid out in rows of eight: entry 10, dark yellow,
// is the third swatch of the second row. Moving an entry moves its swatch, and a change of size
// also affects the popup's loops and layout, which use 40, 8 and 5 directly.
const CColourPicker::Entry CColourPicker::kColours[40] = {
    {RGB(0, 0, 0), u"Black"},
    {RGB(165, 42, 0), u"Brown"},
    {RGB(0, 64, 64), u"Dark Olive Green"},
    {RGB(0, 85, 0), u"Dark Green"},
    {RGB(0, 0, 94), u"Dark Teal"},
    {RGB(0, 0, 139), u"Dark blue"},
    {RGB(75, 0, 130), u"Indigo"},
    {RGB(40, 40, 40), u"Dark grey"},
    {RGB(139, 0, 0), u"Dark red"},
    {RGB(255, 104, 32), u"Orange"},
    {RGB(139, 139, 0), u"Dark yellow"},
    {RGB(0, 147, 0), u"Green"},
    {RGB(56, 142, 142), u"Teal"},
    {RGB(0, 0, 255), u"Blue"},
    {RGB(123, 123, 192), u"Blue-grey"},
    {RGB(102, 102, 102), u"Grey - 40"},
    {RGB(255, 0, 0), u"Red"},
    {RGB(255, 173, 91), u"Light orange"},
    {RGB(50, 205, 50), u"Lime"},
    {RGB(60, 179, 113), u"Sea green"},
    {RGB(127, 255, 212), u"Aqua"},
    {RGB(125, 158, 192), u"Light blue"},
    {RGB(128, 0, 128), u"Violet"},
    {RGB(127, 127, 127), u"Grey - 50"},
    {RGB(255, 192, 203), u"Pink"},
    {RGB(255, 215, 0), u"Gold"},
    {RGB(255, 255, 0), u"Yellow"},
    {RGB(0, 255, 0), u"Bright green"},
    {RGB(64, 224, 208), u"Turquoise"},
    {RGB(192, 255, 255), u"Skyblue"},
    {RGB(72, 0, 72), u"Plum"},
    {RGB(192, 192, 192), u"Light grey"},
    {RGB(255, 228, 225), u"Rose"},
    {RGB(210, 180, 140), u"Tan"},
    {RGB(255, 255, 224), u"Light yellow"},
    {RGB(152, 251, 152), u"Pale green "},
    {RGB(175, 238, 238), u"Pale turquoise"},
    {RGB(104, 131, 139), u"Pale blue"},
    {RGB(230, 230, 250), u"Lavender"},
    {RGB(255, 255, 255), u"White"},
};

// ---- CColourPicker ------------------------------------------------------------------------------

CColourPicker::CColourPicker()
    : m_colour(GetSysColor(COLOR_BTNFACE)), m_textColour(GetSysColor(COLOR_BTNTEXT)) {}

BOOL CColourPicker::Create(LPCWSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  // The low four bits hold the button type, so whatever type the caller asks for is replaced by
  // owner-draw.
  if (!CButton::Create(text, (style & ~0xFu) | BS_OWNERDRAW, rect, parent, id)) return FALSE;
  Fit();
  return TRUE;
}

// Fixes the height and places the arrow. The size s is the larger of 17 and 10, so the button is
// 21 high and at least 38 wide; at width 100 the arrow covers 81 to 98 across and 2 to 19 down.
void CColourPicker::Fit() {
  if (!m_hWnd) return;
  const int s = std::max(std::max(kPickerThumb, 5 * kPickerEdge), std::max(kPickerThumb, 5 * kPickerEdge));
  CRect r;
  GetWindowRect(&r);
  // MoveWindow takes the parent's coordinates for a child, while GetWindowRect gives those of the
  // screen.
  if (CWnd* parent = GetParent()) parent->ScreenToClient(&r);
  const int width = std::max((int)r.Width(), 2 * (s + kPickerEdge));
  MoveWindow(r.left, r.top, width, s + 2 * kPickerEdge);
  m_arrow = CRect(width - s - kPickerEdge, kPickerEdge, width - kPickerEdge, s + 2 * kPickerEdge - kPickerEdge);
}

// Repaints at once instead of waiting for the next paint message. It does not notify the parent;
// the callers in WindowProc do that separately.
void CColourPicker::SetColour(COLORREF colour) {
  m_colour = colour;
  if (m_hWnd) {
    Invalidate(TRUE);
    UpdateWindow();
  }
}

// The notification lives on the stack, which works because SendMessage returns after the parent
// has handled it. It could not be posted, and the parent must not keep the pointer.
void CColourPicker::Send(UINT code, COLORREF colour) {
  CWnd* owner = GetParent();
  if (!owner || !owner->m_hWnd) return;
  NMCOLOURPICKER info{{m_hWnd, (UINT_PTR)GetDlgCtrlID(), code}, colour};
  owner->SendMessage(WM_NOTIFY, (WPARAM)GetDlgCtrlID(), (LPARAM)&info);
}

// Opens the popup with its top left corner at the button's bottom left. The flag blocks a second
// popup until the chosen or cancelled message clears it, and it also makes Paint draw the arrow
// pressed.
void CColourPicker::OnClicked() {
  if (m_popupOpen) return;
  m_popupOpen = true;
  CRect r;
  GetWindowRect(&r);
  m_popup = new CColourPopup(CPoint(r.left, r.bottom), m_colour, this, m_defaultText, m_customText);
  Invalidate(TRUE);
  Send(CPN_DROPDOWN, m_colour);
}

LRESULT CColourPicker::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case CPN_HOVER_MSG:
      return 1;
    // The popup has already deleted itself when this arrives, so the pointer is dropped before
    // anything else happens.
    case CPN_CHOSEN_MSG: {
      m_popupOpen = false;
      m_popup = nullptr;
      const COLORREF colour = (COLORREF)wParam;
      // Choosing the colour already held sends the parent nothing; the repaint releases the
      // pressed arrow.
      if (colour == m_colour) {
        Invalidate(TRUE);
        return 0;
      }
      // The colour is stored before the notifications, so a parent that asks for it in its handler
      // gets the new one.
      SetColour(colour);
      Send(CPN_CLOSEUP, colour);
      Send(CPN_SELENDOK, colour);
      Send(CPN_SELCHANGE, colour);
      return 0;
    }
    case CPN_CANCEL_MSG:
      m_popupOpen = false;
      m_popup = nullptr;
      // The message carries the colour the popup was opened with, which is put back before the
      // parent hears of the cancellation.
      SetColour((COLORREF)wParam);
      Send(CPN_CLOSEUP, (COLORREF)wParam);
      Send(CPN_SELENDCANCEL, (COLORREF)wParam);
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_LBUTTONUP: {
      // The base class handles the release first. That may end in the window being destroyed,
      // hence the check of m_hWnd afterwards. A release outside the button does not open the
      // popup.
      const LRESULT result = CButton::WindowProc(message, wParam, lParam);
      CRect client;
      GetClientRect(&client);
      if (m_hWnd && client.PtInRect(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))) OnClicked();
      return result;
    }
    // The space bar opens the popup on release, and the base class does not see that message.
    case WM_KEYUP:
      if (wParam == VK_SPACE) {
        OnClicked();
        return 0;
      }
      break;
    default:
      break;
  }
  return CButton::WindowProc(message, wParam, lParam);
}

void CColourPicker::Paint() {
  CPaintDC dc(this);
  CRect item;
  GetClientRect(&item);
  const bool enabled = IsWindowEnabled();
  dc.FillSolidRect(&item, GetSysColor(COLOR_BTNFACE));
  // The arrow, pressed while the popup is open.
  CRect arrow = m_arrow;
  if (m_popupOpen)
    PickerSunkenEdge(dc, arrow);
  else
    PickerRaisedEdge(dc, arrow);
  const CPoint c = arrow.CenterPoint();
  // Seven pixels wide at the top and four high, pointing down: around a centre of 89, 10 the
  // corners are 86, 9 and 93, 9 and 89, 13.
  const POINT triangle[3] = {{c.x - 3, c.y - 1}, {c.x + 4, c.y - 1}, {c.x, c.y + 3}};
  CBrush brush(GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  // Despite its name this is a solid pen in the fill colour, so the outline belongs to the
  // triangle.
  CPen none(PS_SOLID, 1, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  CBrush* oldBrush = dc.SelectObject(&brush);
  CPen* oldPen = dc.SelectObject(&none);
  dc.Polygon(triangle, 3);
  // The old objects go back in before the local brush and pen are destroyed, as a device context
  // must not be left holding them.
  dc.SelectObject(oldBrush);
  dc.SelectObject(oldPen);
  PickerSunkenEdge(dc, item);
  item.DeflateRect(kPickerEdge, kPickerEdge);
  // What remains is the colour field. At width 100 it runs from 2 to 81, right up to the arrow.
  item.right -= m_arrow.Width();
  // CLR_DEFAULT is a marker and not a colour to paint with, so it shows as the plain button face.
  const bool plain = !enabled || m_colour == CLR_DEFAULT;
  dc.FillSolidRect(&item, plain ? GetSysColor(COLOR_BTNFACE) : m_colour);
  const CString text = GetWindowTextString();
  if (!text.IsEmpty()) {
    dc.SetBkMode(TRANSPARENT);
    CRect r = item;
    // Disabled text looks engraved: a light copy one pixel down and to the right, with the dark
    // text drawn over it.
    if (!enabled) {
      r.OffsetRect(1, 1);
      dc.SetTextColor(GetSysColor(COLOR_BTNHIGHLIGHT));
      dc.DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      r.OffsetRect(-1, -1);
      dc.SetTextColor(GetSysColor(COLOR_BTNSHADOW));
    } else {
      dc.SetTextColor(m_colour == CLR_DEFAULT ? RGB(0, 0, 0) : m_textColour);
    }
    dc.DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  if (GetFocus() == this) {
    CRect focus = item;
    focus.DeflateRect(1, 1);
    dc.DrawFocusRect(&focus);
  }
}

// Saving reads the colour from the control, the other direction sets it. A missing control, or one
// of another class, leaves both sides alone.
void DDX_ColourPicker(CDataExchange* dx, int id, COLORREF& colour) {
  auto* picker = dynamic_cast<CColourPicker*>(dx->m_pDlgWnd->GetDlgItem(id));
  if (!picker) return;
  if (dx->m_bSaveAndValidate)
    colour = picker->GetColour();
  else
    picker->SetColour(colour);
}

// ---- CColourPopup -------------------------------------------------------------------------------

CColourPopup::CColourPopup(CPoint point, COLORREF colour, CColourPicker* picker, LPCWSTR defaultText,
                           LPCWSTR customText)
    : m_picker(picker),
      m_start(colour),
      m_colour(colour),
      m_defaultText(defaultText ? defaultText : u""),
      m_customText(customText ? customText : u"") {
  // Lays out the window from top to bottom: default row, swatches, custom row. With 18-pixel cells
  // the swatches alone need 148 by 94. Text 13 high gives a row 25 high: the default row spans 2
  // to 27, the swatches begin at 29, and the custom row spans 123 to 148 in a window 152 high.
  m_margin = kPickerEdge;
  m_cell = std::max(18, 2 * kPickerEdge + 7);
  QWidget* font = picker && picker->GetWidget() ? picker->GetWidget() : nullptr;
  int textWidth = 0, textHeight = 0;
  if (font) {
    const QFontMetrics metrics = font->fontMetrics();
    // The wider of the two texts counts for both rows, so they come out equally wide.
    for (const CString* text : {&m_defaultText, &m_customText}) {
      textWidth = std::max(textWidth, metrics.horizontalAdvance(afx::ToQString(*text)));
      textHeight = std::max(textHeight, metrics.height());
    }
  }
  textWidth += 2 * m_margin;
  textHeight += 4 * m_margin + 2;
  int width = 2 * m_margin + 8 * m_cell;
  int height = 2 * m_margin + 5 * m_cell;
  if (!m_defaultText.IsEmpty()) {
    width = std::max(width, textWidth);
    m_autoRect = CRect(m_margin, m_margin, width - m_margin, 2 * m_margin + textHeight);
    height += m_autoRect.Height() + 2 * m_margin;
    m_cellsTop = m_autoRect.Height() + m_margin;
  }
  if (!m_customText.IsEmpty()) {
    width = std::max(width, textWidth);
    m_customRect = CRect(m_margin, height, width - m_margin, height + m_margin + textHeight);
    height += m_customRect.Height() + 2 * m_margin;
  }
  m_window = CRect(point.x, point.y, point.x + width, point.y + height);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  if (m_window.right > screenWidth) m_window.OffsetRect(screenWidth - m_window.right, 0);
  if (m_window.left < 0) m_window.OffsetRect(-m_window.left, 0);
  // A popup that would leave the bottom of the screen goes above the button. On a screen 1080
  // high, with a button from 1000 to 1021 and a popup 152 high, it moves from 1021 to 848 and ends
  // at the button's top.
  if (m_window.bottom > screenHeight && picker) {
    CRect button;
    picker->GetWindowRect(&button);
    m_window.OffsetRect(0, button.top - m_window.bottom);
  }
  if (colour == CLR_DEFAULT && !m_defaultText.IsEmpty()) {
    m_chosen = kAuto;
  } else {
    // Assumed until a swatch matches: a colour outside the table marks the custom row, or nothing
    // when there is no such row.
    m_chosen = !m_customText.IsEmpty() ? kCustom : kNone;
    for (int i = 0; i < 40; ++i)
      if (CColourPicker::kColours[i].colour == colour) {
        m_chosen = i;
        break;
      }
  }
  CreateEx(WS_EX_TOOLWINDOW, nullptr, u"", WS_POPUP | WS_VISIBLE, m_window, picker, 0);
  if (QWidget* widget = GetWidget()) {
    widget->setGeometry(m_window.left, m_window.top, m_window.Width(), m_window.Height());
    // Without tracking, Qt reports mouse moves only while a button is held, and the hot cell would
    // not follow the pointer.
    widget->setMouseTracking(true);
  }
  // The capture brings clicks outside the window here too, where they cancel; the focus brings the
  // arrow, Enter and Escape keys.
  SetCapture();
  SetFocus();
}

// Cells are counted by rows. Without a default row, cell 10 is in column 2 of row 1 and starts at
// 38, 20. A number that names no cell gives an empty rectangle, which contains no point.
CRect CColourPopup::CellRect(int cell) const {
  if (cell == kAuto) return m_autoRect;
  if (cell == kCustom) return m_customRect;
  if (cell < 0 || cell >= 40) return CRect();
  const int x = m_margin + (cell % 8) * m_cell;
  const int y = m_margin + (cell / 8) * m_cell + m_cellsTop;
  return CRect(x, y, x + m_cell, y + m_cell);
}

int CColourPopup::CellFromPoint(CPoint point) const {
  if (!m_defaultText.IsEmpty() && m_autoRect.PtInRect(point)) return kAuto;
  if (!m_customText.IsEmpty() && m_customRect.PtInRect(point)) return kCustom;
  for (int i = 0; i < 40; ++i)
    if (CellRect(i).PtInRect(point)) return i;
  return kNone;
}

// Works out where an arrow key leads without moving there. It starts from the hot cell or, before
// there is one, from the chosen swatch. Left and right run on across row ends, so right from 7
// gives 8.
int CColourPopup::Navigate(UINT key) const {
  const bool hasAuto = !m_defaultText.IsEmpty(), hasCustom = !m_customText.IsEmpty();
  const int h = m_hot == kNone ? (m_chosen >= 0 ? m_chosen : kNone) : m_hot;
  // With no starting point, left and up enter at the last swatch, the other keys at the first.
  if (h == kNone) return key == VK_LEFT || key == VK_UP ? 39 : 0;
  const bool back = key == VK_LEFT || key == VK_UP;
  if (h == kAuto) return back ? (hasCustom ? kCustom : 39) : 0;
  if (h == kCustom) return back ? 39 : (hasAuto ? kAuto : 0);
  const int step = key == VK_LEFT ? -1 : key == VK_RIGHT ? 1 : key == VK_UP ? -8 : 8;
  const int next = h + step;
  if (next >= 0 && next < 40) return next;
  // Leaving the table leads to the optional rows and then wraps: up from 3 gives -5 and so the
  // default row, else the custom row, else swatch 39. Down from 37 gives 45 and so the custom row,
  // else the default row, else swatch 0. The column is not kept.
  if (back) return hasAuto ? kAuto : hasCustom ? kCustom : 39;
  return hasCustom ? kCustom : hasAuto ? kAuto : 0;
}

// Both the old and the new cell are invalidated, since one loses the highlight and the other gains
// it.
void CColourPopup::SetHot(int cell) {
  if (cell == m_hot) return;
  const CRect old = CellRect(m_hot);
  m_hot = cell;
  InvalidateRect(&old);
  const CRect now = CellRect(cell);
  InvalidateRect(&now);
  if (cell == kNone) return;
  const COLORREF colour = cell == kAuto     ? CLR_DEFAULT
                          : cell == kCustom ? m_start
                                            : CColourPicker::kColours[cell].colour;
  // A swatch or the default row becomes the pending result at once, which Choose then reports. The
  // custom row leaves it alone, because its colour is not known until the dialog has been
  // confirmed.
  if (cell != kCustom) {
    m_colour = colour;
    m_chosen = cell;
  }
  if (m_picker && m_picker->m_hWnd) m_picker->SendMessage(CPN_HOVER_MSG, colour, 0);
}

// Ends the popup exactly once; the flag stops messages that arrive during the teardown from ending
// it again.
void CColourPopup::End(UINT message, COLORREF colour) {
  if (m_ending) return;
  m_ending = true;
  ReleaseCapture();
  // DestroyWindow leads to PostNcDestroy, which deletes this object. The picker is therefore
  // copied to a local, the other values are parameters, and no member may be touched from there
  // on. Callers must likewise return without using the object.
  CColourPicker* picker = m_picker;
  DestroyWindow();
  if (picker && picker->m_hWnd) picker->SendMessage(message, colour, 0);
}

void CColourPopup::Choose() {
  if (m_hot == kCustom) {
    // The capture is given up first, so that the colour dialog can receive the mouse.
    ReleaseCapture();
    CColorDialog dialog(m_start, CC_FULLOPEN | CC_ANYCOLOR, this);
    if (dialog.DoModal() != IDOK) {
      // Cancelling the dialog closes the popup as well, with the original colour.
      End(CPN_CANCEL_MSG, m_start);
      return;
    }
    m_colour = dialog.GetColor();
  }
  // With no cell made hot, this is still the colour the popup was opened with, which the button
  // treats as no change.
  End(CPN_CHOSEN_MSG, m_colour);
}

void CColourPopup::Cancel() { End(CPN_CANCEL_MSG, m_start); }

// The object must therefore be created with new, as OnClicked does, and nobody else may delete it.
void CColourPopup::PostNcDestroy() { delete this; }

LRESULT CColourPopup::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
          SetHot(Navigate((UINT)wParam));
          return 0;
        case VK_RETURN:
        case VK_SPACE:
          Choose();
          return 0;
        case VK_ESCAPE:
          Cancel();
          return 0;
        default:
          return 0;
      }
    case WM_MOUSEMOVE: {
      const int cell = CellFromPoint(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      // Over the margins the last hot cell stays highlighted.
      if (cell != kNone) SetHot(cell);
      return 0;
    }
    case WM_LBUTTONUP: {
      const CPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      // The capture also delivers releases from outside the window, and those cancel. A release on
      // a margin inside it chooses whatever was pending.
      if (CRect(0, 0, m_window.Width(), m_window.Height()).PtInRect(p)) {
        const int cell = CellFromPoint(p);
        if (cell != kNone) SetHot(cell);
        Choose();
      } else {
        Cancel();
      }
      return 0;
    }
    // Losing the focus does not close the popup, which has to survive while its own colour dialog
    // is open.
    case WM_KILLFOCUS:
      ReleaseCapture();
      return 0;
    case WM_ACTIVATEAPP:
      // wParam is zero when the application is being deactivated.
      if (!wParam) Cancel();
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    default:
      return CWnd::WindowProc(message, wParam, lParam);
  }
}

void CColourPopup::Paint() {
  CPaintDC dc(this);
  CRect client(0, 0, m_window.Width(), m_window.Height());
  dc.FillSolidRect(&client, GetSysColor(COLOR_BTNFACE));
  // The hot cell looks raised and the chosen one pressed in. Hot is tested first, because SetHot
  // usually makes a cell both.
  auto edges = [&](int cell, CRect r) {
    if (cell == m_hot)
      dc.Draw3dRect(&r, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
    else if (cell == m_chosen)
      dc.Draw3dRect(&r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
  };
  auto box = [&](int cell, const CString& text) {
    CRect r = CellRect(cell);
    dc.FillSolidRect(
        &r, cell == m_chosen && cell != m_hot ? GetSysColor(COLOR_3DLIGHT) : GetSysColor(COLOR_BTNFACE));
    CRect frame = r;
    frame.DeflateRect(2 * m_margin, 2 * m_margin);
    if (cell == kAuto) dc.Draw3dRect(&frame, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
    edges(cell, r);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
    dc.DrawText(text, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  };
  if (!m_defaultText.IsEmpty()) box(kAuto, m_defaultText);
  for (int i = 0; i < 40; ++i) {
    CRect r = CellRect(i);
    dc.FillSolidRect(
        &r, i == m_chosen && i != m_hot ? GetSysColor(COLOR_BTNHIGHLIGHT) : GetSysColor(COLOR_BTNFACE));
    edges(i, r);
    // The inset of 3 leaves a swatch 12 pixels square inside its 18-pixel cell, with room around
    // it for the edge drawn above.
    r.DeflateRect(m_margin + 1, m_margin + 1);
    CPen pen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    CBrush brush(CColourPicker::kColours[i].colour);
    CPen* oldPen = dc.SelectObject(&pen);
    CBrush* oldBrush = dc.SelectObject(&brush);
    dc.Rectangle(&r);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
  }
  if (!m_customText.IsEmpty()) {
    const CRect r = CellRect(kCustom);
    // A dark line with a light one directly beneath makes the groove between the swatches and the
    // custom row. It lies in the gap above the row, 2 pixels and 1 pixel over its top.
    CPen shadow(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW)),
        light(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    CPen* old = dc.SelectObject(&shadow);
    dc.MoveTo(r.left + 2 * m_margin, r.top - m_margin);
    dc.LineTo(r.right - 2 * m_margin, r.top - m_margin);
    dc.SelectObject(&light);
    dc.MoveTo(r.left + 2 * m_margin, r.top - m_margin + 1);
    dc.LineTo(r.right - 2 * m_margin, r.top - m_margin + 1);
    dc.SelectObject(old);
    box(kCustom, m_customText);
  }
  // Drawn last, over the background fill. Its two pixels lie within the margin that the layout
  // keeps free of cells.
  PickerRaisedEdge(dc, client);
}
