// A strip of hues with a marker at the chosen one, which the user drags: the tint of a
// colourised picture. Every change goes to the owner window as WM_COMMAND with EN_CHANGE.
#pragma once

#include "controls/ownerctl.h"

class CSepiaHueSwatchCtl : public COwnerCtl {
 public:
  CSepiaHueSwatchCtl() : COwnerCtl(nullptr) {}

  int m_hue = 0;  // 0..359

  // The strip's colour at a column and row of a strip of that size.
  static COLORREF StripPixel(int column, int row, int width, int height, bool enabled);
  static int HueOfColumn(int column, int width);
  // The hue the pointer at x (client coordinates) chooses, limited to 0..359.
  int HueAt(int x) const;
  bool IsLookCached(bool enabled) const { return m_valid[enabled ? 0 : 1]; }

  void OnCtlPaint(CDC* dc, const RECT* client, const RECT* update) override;
  void OnCtlLButtonDown(UINT flags, int x, int y) override;
  void OnCtlLButtonUp(UINT flags, int x, int y) override;
  void OnCtlMouseMove(UINT flags, int x, int y) override;

 private:
  void Track(int x);
  CBitmap m_looks[2];  // enabled, disabled
  bool m_valid[2] = {false, false};
};
