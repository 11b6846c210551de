/*
 * Keeps equally sized pictures as separate QImages and paints them by index. Create has to run
 * before Add, which cuts a bitmap into cells and stores a deep copy of each, so Draw and GetImage
 * no longer need the source bitmap.
 */
#include "afx/imagelist.h"

#include <QPainter>
#include <algorithm>

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int) {
  if (cx <= 0 || cy <= 0) return FALSE;
  m_size = CSize(cx, cy);
  m_flags = flags;
  m_images.clear();
  if (initial > 0) m_images.reserve((size_t)initial);
  m_created = true;
  return TRUE;
}

BOOL CImageList::DeleteImageList() {
  m_images.clear();
  m_created = false;
  return TRUE;
}

int CImageList::Add(CBitmap* bitmap, COLORREF mask) {
  if (!m_created || !bitmap || !bitmap->GetSafeHandle()) return -1;
  const QImage strip = afx::BitmapImage((HBITMAP)bitmap->GetSafeHandle()).convertToFormat(QImage::Format_ARGB32);
  if (strip.isNull()) return -1;
  // A bitmap wider than one image holds several side by side; the first one's index answers.
  const int first = (int)m_images.size();
  // The division drops an incomplete cell at the right: a strip 50 wide with images 16 wide gives
  // 3. A strip narrower than one image still gives 1, and copy fills the part beyond its edge with
  // transparent pixels.
  const int count = std::max(1, strip.width() / std::max(1, (int)m_size.cx));
  for (int i = 0; i < count; ++i) {
    QImage picture = strip.copy(i * m_size.cx, 0, m_size.cx, m_size.cy);
    if (m_flags & ILC_MASK) {
      // qRgb sets the alpha byte to 255, so both sides are cut to their colour bits before they
      // are compared. A match becomes 0, which clears its alpha too.
      const QRgb transparent = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
      for (int y = 0; y < picture.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
          if ((line[x] & 0xFFFFFF) == (transparent & 0xFFFFFF)) line[x] = 0;
      }
    }
    m_images.push_back(picture);
  }
  return first;
}

QImage CImageList::GetImage(int index) const {
  return index >= 0 && index < GetImageCount() ? m_images[(size_t)index] : QImage();
}

BOOL CImageList::Draw(CDC* dc, int index, POINT at, UINT) {
  QPainter* painter = dc ? dc->GetPainter() : nullptr;
  if (!painter || index < 0 || index >= GetImageCount()) return FALSE;
  painter->drawImage(QPoint(at.x, at.y), m_images[(size_t)index]);
  return TRUE;
}
