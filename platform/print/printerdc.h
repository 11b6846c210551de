// A printer device context that prints into pictures instead of onto paper: every page is
// drawn into a bitmap of the page's device pixels at the printer's resolution and collected,
// to be written as a PDF file (one page per page) or as images. So printing runs and can be
// checked without a printer.
//
// Logical coordinates: without a mapping the page is drawn in device pixels. SetMapMode with
// MM_ANISOTROPIC and the window and viewport extents scales the logical page to the device
// page, as a printer context does: the page is drawn at the logical size and scaled onto the
// device page when it ends.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

#include "afx/gdi.h"

#ifndef MM_TEXT
#define MM_TEXT 1
#define MM_ANISOTROPIC 8
#endif

class CPrinterDC : public CDC {
 public:
  // A page of widthDots x heightDots device pixels at dpiX x dpiY.
  CPrinterDC(int widthDots, int heightDots, int dpiX = 300, int dpiY = 300);
  ~CPrinterDC() override;

  BOOL IsPrinting() const { return TRUE; }
  // Answers what GetDeviceCaps would for this printer (HORZRES, VERTRES, LOGPIXELSX/Y).
  int PrinterCaps(int index) const;

  int StartDoc(LPCWSTR name);
  int StartPage();
  int EndPage();
  int EndDoc();
  int AbortDoc();

  int SetMapMode(int mode);
  int GetMapMode() const { return m_mapMode; }
  CSize SetWindowExt(int cx, int cy);
  CSize SetViewportExt(int cx, int cy);

  const std::vector<QImage>& Pages() const { return m_pages; }
  // One PDF page per printed page, each the size of the paper at the printer's resolution.
  bool SavePdf(const QString& path) const;
  // page-1.png, page-2.png, ... in the folder.
  bool SaveImages(const QString& folder) const;

 private:
  void MakeCanvas();
  void FinishCanvas();

  int m_width;
  int m_height;
  int m_dpiX;
  int m_dpiY;
  int m_mapMode = MM_TEXT;
  CSize m_windowExt{1, 1};
  CSize m_viewportExt{1, 1};
  bool m_inPage = false;
  CBitmap m_canvas;
  CBitmap* m_previous = nullptr;
  QSize m_canvasSize;
  std::vector<QImage> m_pages;
  QString m_docName;
};
