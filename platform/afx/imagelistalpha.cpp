/*
 * Adds pictures that bring their own alpha instead of a mask colour. A 32-bit section in an
 * ILC_COLOR32 list is read straight from its memory, while other bitmaps go through
 * afx::BitmapImage; both ways end in the same cutting into cells.
 */
#include <algorithm>

#include "afx/imagelist.h"

int CImageList::Add(CBitmap* bitmap, CBitmap* mask) {
  if (!m_created || !bitmap || !bitmap->GetSafeHandle() || mask) return -1;
  DIBSECTION section{};
  const bool isSection =
      ::GetObject((HBITMAP)bitmap->GetSafeHandle(), sizeof section, &section) == sizeof section;
  QImage strip;
  // The mask 0xFE takes ILC_MASK out of the comparison: flags 0x21 become 0x20 and still count as
  // a 32-bit list.
  if (isSection && section.dsBm.bmBitsPixel == 32 && (m_flags & 0xFE) == ILC_COLOR32 && section.dsBm.bmBits) {
    // The section's fourth byte is the alpha the picture is drawn with.
    const int width = section.dsBm.bmWidth, height = section.dsBm.bmHeight;
    const bool bottomUp = section.dsBmih.biHeight > 0;
    strip = QImage(width, height, QImage::Format_ARGB32);
    const auto* bits = static_cast<const BYTE*>(section.dsBm.bmBits);
    for (int y = 0; y < height; ++y) {
      // A positive biHeight means the bottom row lies first: with height 10, y 0 reads row 9.
      const BYTE* row = bits + (size_t)(bottomUp ? height - 1 - y : y) * (size_t)section.dsBm.bmWidthBytes;
      auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
      for (int x = 0; x < width; ++x)
        line[x] = qRgba(row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]);
    }
  } else {
    strip = afx::BitmapImage((HBITMAP)bitmap->GetSafeHandle()).convertToFormat(QImage::Format_ARGB32);
  }
  if (strip.isNull()) return -1;
  const int first = (int)m_images.size();
  const int count = std::max(1, strip.width() / std::max(1, (int)m_size.cx));
  for (int i = 0; i < count; ++i) m_images.push_back(strip.copy(i * m_size.cx, 0, m_size.cx, m_size.cy));
  return first;
}
