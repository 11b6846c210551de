// Image lists: equally sized pictures kept by index, each with the colour that stands for
// transparent taken out of it.
#pragma once

#include <QImage>
#include <vector>

#include "afx/gdi.h"

#define ILC_MASK 0x0001u
#define ILC_COLOR24 0x0018u
#define ILC_COLOR32 0x0020u

class CImageList {
 public:
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
  BOOL DeleteImageList();
  // Adds the bitmap's picture; with ILC_MASK, pixels of the mask colour become transparent.
  // Answers the new index, -1 on failure.
  int Add(CBitmap* bitmap, COLORREF mask);
  int AddMasked(CBitmap* bitmap, COLORREF mask) { return Add(bitmap, mask); }
  // Adds the bitmap's picture without a mask colour: a 32-bit section in a 32-bit list keeps its
  // alpha channel; a mask bitmap is not supported and fails.
  int Add(CBitmap* bitmap, CBitmap* mask);
  UINT GetFlags() const { return m_flags; }
  int GetImageCount() const { return (int)m_images.size(); }
  CSize GetImageSize() const { return m_size; }
  // The picture with its transparency.
  QImage GetImage(int index) const;
  BOOL Draw(CDC* dc, int index, POINT at, UINT style);

 private:
  CSize m_size;
  UINT m_flags = 0;
  bool m_created = false;
  std::vector<QImage> m_images;
};
