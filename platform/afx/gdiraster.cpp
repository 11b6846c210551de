// Outline drawing with the context's raster operation and rectangle inversion.
#include <QPainter>

#include "afx/gdi.h"

BOOL PolyPolyline(HDC dc, const POINT* points, const DWORD* counts, DWORD polylines) {
  if (!points || !counts) return FALSE;
  QPainter* painter = afx::PenPainterOf(dc);
  if (!painter) return FALSE;
  size_t at = 0;
  for (DWORD i = 0; i < polylines; ++i) {
    const DWORD count = counts[i];
    if (count < 2) return FALSE;
    for (DWORD k = 0; k + 1 < count; ++k) {
      const QPoint from(points[at + k].x, points[at + k].y);
      const QPoint to(points[at + k + 1].x, points[at + k + 1].y);
      if (from == to) continue;
      // A line leaves out its end point, so the joint of two lines is drawn once.
      const QPoint step((to.x() > from.x()) - (to.x() < from.x()), (to.y() > from.y()) - (to.y() < from.y()));
      if (from.x() == to.x() || from.y() == to.y())
        painter->drawLine(from, to - step);
      else
        painter->drawLine(from, to);
    }
    at += count;
  }
  return TRUE;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
  if (!rect) return FALSE;
  QPainter* painter = afx::PainterOf(dc);
  if (!painter) return FALSE;
  if (rect->right <= rect->left || rect->bottom <= rect->top) return TRUE;
  painter->setCompositionMode(QPainter::RasterOp_NotDestination);
  painter->fillRect(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top),
                    Qt::black);
  return TRUE;
}
