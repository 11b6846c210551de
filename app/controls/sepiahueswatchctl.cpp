#include "controls/sepiahueswatchctl.h"

#include <algorithm>

#include "afx/afxwin.h"
#include "afx/syscolor.h"
#include "controls/memdc.h"

int CSepiaHueSwatchCtl::HueOfColumn(int column, int width) {
  int hue = width > 0 ? column * 400 / width - 20 : 0;
  if (hue < 0) hue += 360;
  if (hue >= 360) hue -= 360;
  return hue;
}

COLORREF CSepiaHueSwatchCtl::StripPixel(int column, int row, int width, int height, bool enabled) {
  const int hue = HueOfColumn(column, width);
  const float s = height > 0 ? row * 0.4f / height + 0.1f : 0.1f;
  const float v = height > 0 ? 0.9f - row * 0.29999995f / height : 0.9f;
  const int sector = hue / 60;
  const float f = hue / 60.0f - sector;
  const float p = (1 - s) * v, q = (1 - f * s) * v, t = (1 - (1 - f) * s) * v;
  float r, g, b;
  switch (sector) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    default:
      r = v, g = p, b = q;
      break;
  }
  const int red = (int)(r * 255), green = (int)(g * 255), blue = (int)(b * 255);
  if (enabled) return RGB(red, green, blue);
  const int grey = (int)(green * 0.59 + red * 0.3 + blue * 0.11);
  return RGB(grey, grey, grey);
}

int CSepiaHueSwatchCtl::HueAt(int x) const {
  CRect client;
  GetClientRect(&client);
  const int span = std::max(1, (int)client.Width() - 4);
  return std::clamp(x * 400 / span - 20, 0, 359);
}

void CSepiaHueSwatchCtl::OnCtlPaint(CDC* dc, const RECT* client, const RECT*) {
  CMemDC memory(dc, client);
  CRect r(*client);
  memory.FillSolidRect(&r, GetSysColor(COLOR_BTNFACE));
  r.DeflateRect(1, 1);
  memory.FillSolidRect(&r, RGB(0, 0, 0));
  r.DeflateRect(1, 1);
  const CRect strip = r;
  const bool enabled = IsWindowEnabled();
  const int look = enabled ? 0 : 1;
  if (m_valid[look]) {
    DrawCapturedBitmap(m_looks[look], &memory, &strip);
  } else {
    const int w = strip.Width(), h = strip.Height();
    for (int row = 0; row < h; ++row)
      for (int column = 0; column < w; ++column)
        SetPixel(memory.GetSafeHdc(), strip.left + column, strip.top + row,
                 StripPixel(column, row, w, h, enabled));
    // Kept from the off-screen copy: reading back a window's own painting would paint it again.
    m_valid[look] = CaptureToBitmap(m_looks[look], &memory, &strip);
  }
  const int m = (int)(LOWORD(GetDialogBaseUnits()) * 6 * 0.25);
  const int x = strip.Width() * (m_hue + 20) / 400 + strip.left - m / 2;
  CRect outer(x, strip.top - 2, x + m, strip.top - 2 + strip.Height() + 4);
  memory.Draw3dRect(&outer, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
  CRect inner(x + 1, strip.top - 1, x + 1 + m - 2, strip.top - 1 + strip.Height() + 2);
  memory.Draw3dRect(&inner, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
  memory.CopyToTarget();
}

void CSepiaHueSwatchCtl::Track(int x) {
  const int hue = HueAt(x);
  if (hue == m_hue) return;
  m_hue = hue;
  RedrawNow();
  CWnd* owner = GetParent();
  if (!owner || !owner->m_hWnd) return;
  owner->SendMessage(WM_COMMAND, MAKEWPARAM((WORD)GetDlgCtrlID(), EN_CHANGE), (LPARAM)m_hWnd);
}

void CSepiaHueSwatchCtl::OnCtlLButtonDown(UINT, int x, int) {
  SetCapture();
  Track(x);
}

void CSepiaHueSwatchCtl::OnCtlMouseMove(UINT, int x, int) {
  if (GetCapture() == this) Track(x);
}

void CSepiaHueSwatchCtl::OnCtlLButtonUp(UINT, int x, int) {
  if (GetCapture() != this) return;
  Track(x);
  ReleaseCapture();
}
