// A tool bar whose images may carry an alpha channel, with the hot and disabled images
// computed from the normal ones instead of drawn separately.
#pragma once

#include <functional>

#include "afx/toolbar.h"

class CAlphaToolBar : public CToolBar {
 public:
  CAlphaToolBar() = default;
  ~CAlphaToolBar() override;

  // alphaMode 1 asks for the alpha treatment; anything else loads 16-colour masked images and
  // no hot or disabled lists. Nonzero on success.
  BOOL LoadToolBar(UINT id, int alphaMode);
  BOOL LoadToolBar(UINT id) override { return LoadToolBar(id, 1); }
  bool LoadBitmapImages(UINT id);

  // 4, 24 or 32 bits per pixel.
  int GetColorDepth() const { return m_depth; }
  CImageList& NormalImages() { return m_normalList; }
  CImageList& HotImages() { return m_hotList; }
  CImageList& DisabledImages() { return m_disabledList; }

  // The common controls' major version; tests set another answer.
  static std::function<int()>& CommonControlsVersion();

  // The derived pixels of one colour component and of one pixel's grey.
  static BYTE HotComponent(BYTE value);
  static BYTE DisabledGrey(BYTE red, BYTE green, BYTE blue);

 private:
  void DeleteImageLists();

  CImageList m_normalList;
  CImageList m_hotList;
  CImageList m_disabledList;
  int m_depth = 4;
};
