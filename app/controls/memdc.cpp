/*
 * Provides off-screen device contexts and helpers that save and restore a piece of the screen.
 * CMemDC redirects drawing into a bitmap until CopyToTarget is called, and falls back to the
 * target itself when memory is short. CBitmapDC draws into a 24-bit section that Release can pass
 * on to another owner. In each case a bitmap is selected out of its context before it is deleted
 * or handed over, because GDI will not delete a selected bitmap.
 */
#include "controls/memdc.h"


#include "win32/lasterror.h"

CMemDC::CMemDC(CDC* target, const RECT* area, BOOL copyBackground) : m_target(target), m_area(*area) {
  const int width = area->right - area->left;
  const int height = area->bottom - area->top;
  m_memory = ::CreateCompatibleDC(target->m_hDC);
  if (m_memory) {
    // Made from the target, not from the new memory context, which starts with a monochrome bitmap
    // and would yield another one.
    m_bitmap = ::CreateCompatibleBitmap(target->m_hDC, width, height);
    if (m_bitmap) {
      m_previous = ::SelectObject(m_memory, m_bitmap);
      // The area is in the target's logical coordinates: its top-left corner is the bitmap's
      // first pixel, whatever origin the target has.
      ::SetWindowOrgEx(m_memory, area->left, area->top, nullptr);
      if (copyBackground)
        ::BitBlt(m_memory, area->left, area->top, width, height, target->m_hDC, area->left, area->top,
                 SRCCOPY);
    } else {
      ::DeleteDC(m_memory);
      m_memory = nullptr;
    }
  }
  // Without a buffer this object borrows the target's handle, so callers draw the same way in both
  // cases.
  Attach(m_memory ? m_memory : target->m_hDC);
}

CMemDC::~CMemDC() {
  // Detaching first keeps the base class from deleting a handle that may belong to the target.
  Detach();
  if (!m_memory) return;
  ::SetWindowOrgEx(m_memory, 0, 0, nullptr);
  ::SelectObject(m_memory, m_previous);
  ::DeleteObject(m_bitmap);
  ::DeleteDC(m_memory);
}

bool CMemDC::CopyToTarget() {
  // Unbuffered drawing is already on the target, so there is nothing to copy.
  if (!m_memory) return true;
  return ::BitBlt(m_target->m_hDC, m_area.left, m_area.top, m_area.right - m_area.left,
                  m_area.bottom - m_area.top, m_memory, m_area.left, m_area.top, SRCCOPY) != FALSE;
}

CBitmapDC::~CBitmapDC() {
  if (m_hDC) {
    ::SelectObject(m_hDC, m_previous);
    DeleteDC();
  }
  m_bitmap.DeleteObject();
}

bool CBitmapDC::Create(HDC reference, int xDpi, int yDpi, int width, int height) {
  if (!Attach(::CreateCompatibleDC(reference))) return false;
  ::SetICMMode(reference, ICM_QUERY);
  ::SetICMMode(m_hDC, ICM_QUERY);
  // Dots per inch become dots per metre, as an inch is 254 tenths of a millimetre: 600 dpi gives
  // 6000000 / 254, rounded to 23622.
  const LONG perMetre = MulDiv(xDpi, 10000, 254);
  m_header = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), width, height, 1, 24, BI_RGB, 0, perMetre,
                              MulDiv(yDpi, 10000, 254), 0,     0};
  BITMAPINFO info{m_header, {}};
  // Cleared so that the error read after a failure is not left over from an earlier call.
  SetLastError(0);
  void* bits = nullptr;
  // White is every byte set: a page-sized section is made white at memory speed, where painting
  // it took a tenth of a print run's time on the thread that plans the pages.
  const bool white = m_background == 0xFFFFFF;
  HBITMAP section = white ? afx::CreateFilledDIBSection(&info, 0xFF, &bits)
                          : ::CreateDIBSection(reference, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = section ? ::SelectObject(m_hDC, section) : nullptr;
  if (!section || !previous) {
    // Saved first, since the clean-up calls may overwrite it.
    const DWORD error = GetLastError();
    if (section) ::DeleteObject(section);
    DeleteDC();
    SetLastError(error);
    return false;
  }
  m_previous = previous;
  m_bits = bits;
  m_bitmap.Attach(section);
  m_xResolution = xDpi;
  m_yResolution = yDpi;
  // White was filled when the section was made, and CLR_INVALID leaves the section's zero bytes,
  // so only other colours need a brush.
  if (!white && m_background != CLR_INVALID) {
    CBrush brush(m_background);
    CBrush* old = SelectObject(&brush);
    PatBlt(0, 0, width, height, PATCOPY);
    SelectObject(old);
  }
  return true;
}

bool CBitmapDC::CreateForDisplay(int xDpi, int yDpi, int width, int height) {
  // An information context is enough as a reference and is needed only while Create runs.
  HDC display = ::CreateICW(u"DISPLAY", nullptr, nullptr, nullptr);
  if (!display) return false;
  const bool made = Create(display, xDpi, yDpi, width, height);
  ::DeleteDC(display);
  return made;
}

void CBitmapDC::Release(CBitmap* receiver) {
  if (m_hDC) {
    ::SelectObject(m_hDC, m_previous);
    DeleteDC();
  }
  if (receiver) {
    // The receiver's former bitmap is deleted before it takes over the section, which it must then
    // delete itself.
    receiver->DeleteObject();
    receiver->Attach(m_bitmap.Detach());
  } else {
    m_bitmap.DeleteObject();
  }
  // The pixels now belong to the receiver or are gone, so the pointer must not be used any more.
  m_bits = nullptr;
}

bool CaptureToBitmap(CBitmap& bitmap, CDC* source, const RECT* area) {
  // Whatever the bitmap held is dropped first, so a failure leaves it empty.
  bitmap.DeleteObject();
  HDC memory = ::CreateCompatibleDC(source->m_hDC);
  if (!memory) return false;
  const int width = area->right - area->left;
  const int height = area->bottom - area->top;
  if (!bitmap.CreateCompatibleBitmap(source, width, height)) {
    ::DeleteDC(memory);
    return false;
  }
  HGDIOBJ previous = ::SelectObject(memory, bitmap.m_hObject);
  ::BitBlt(memory, 0, 0, width, height, source->m_hDC, area->left, area->top, SRCCOPY);
  ::SelectObject(memory, previous);
  ::DeleteDC(memory);
  return true;
}

bool DrawCapturedBitmap(const CBitmap& bitmap, CDC* target, const RECT* area) {
  HDC memory = ::CreateCompatibleDC(target->m_hDC);
  if (!memory) return false;
  // A bitmap can be selected into only one context at a time, so it must not be in use elsewhere.
  // Its top-left pixel lands on the area's corner.
  HGDIOBJ previous = ::SelectObject(memory, bitmap.m_hObject);
  ::BitBlt(target->m_hDC, area->left, area->top, area->right - area->left, area->bottom - area->top, memory,
           0, 0, SRCCOPY);
  ::SelectObject(memory, previous);
  ::DeleteDC(memory);
  return true;
}
