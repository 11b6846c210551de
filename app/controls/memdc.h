// Off-screen drawing: flicker-free painting over one rectangle of a device context, a context
// over a 24-bit DIB section of a given size and resolution, and saving a rectangle of a context
// into a bitmap to paint it back later.
#pragma once

#include "afx/gdi.h"

class CMemDC : public CDC {
 public:
  // Draws with the target's logical coordinates into a bitmap of the area's size; without
  // memory for it, draws straight onto the target.
  CMemDC(CDC* target, const RECT* area, BOOL copyBackground = FALSE);
  ~CMemDC() override;
  // Copies the bitmap onto the target's area; the destructor never does.
  bool CopyToTarget();
  // False when drawing goes straight to the target.
  bool IsBuffered() const { return m_memory != nullptr; }

 private:
  CDC* m_target;
  HDC m_memory = nullptr;
  HBITMAP m_bitmap = nullptr;
  HGDIOBJ m_previous = nullptr;
  RECT m_area;
};

class CBitmapDC : public CDC {
 public:
  CBitmapDC() = default;
  ~CBitmapDC() override;

  // Fill applied by Create: CLR_INVALID none (a fresh section is black), 0xFFFFFF white, else
  // that colour. A derived class may preset it.
  COLORREF m_background = CLR_INVALID;
  int m_xResolution = 0;
  int m_yResolution = 0;
  BITMAPINFOHEADER m_header{};
  void* m_bits = nullptr;
  CBitmap m_bitmap;

  // A bottom-up 24-bit section; false with the failing call's last error kept.
  bool Create(HDC reference, int xDpi, int yDpi, int width, int height);
  bool CreateForDisplay(int xDpi, int yDpi, int width, int height);
  // Ends drawing and hands the section to the receiver (deletes it without one).
  void Release(CBitmap* receiver);

 private:
  HGDIOBJ m_previous = nullptr;
};

bool CaptureToBitmap(CBitmap& bitmap, CDC* source, const RECT* area);
bool DrawCapturedBitmap(const CBitmap& bitmap, CDC* target, const RECT* area);
