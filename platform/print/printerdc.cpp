/*
 * Keeps one bitmap, the canvas, selected into the context while a page is open and turns it into a
 * finished picture when the page ends. StartPage creates the canvas, mapping calls within the page
 * may replace it, and FinishCanvas closes it for EndPage, EndDoc, AbortDoc and the destructor.
 * Finished pages gather in m_pages until StartDoc or AbortDoc clears them, so they can be saved
 * after EndDoc; a page still open is left out of the saved result.
 */
#include "print/printerdc.h"

#include <QDir>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

namespace {
// Longest side of a scaled canvas in pixels; at 4 bytes a pixel, a square of this size already
// takes 1 GiB.
constexpr int kMaxCanvas = 16384;
}  // namespace

CPrinterDC::CPrinterDC(int widthDots, int heightDots, int dpiX, int dpiY)
    : m_width(std::max(1, widthDots)), m_height(std::max(1, heightDots)), m_dpiX(dpiX), m_dpiY(dpiY) {
  CreateCompatibleDC(nullptr);
  afx::MarkPrinterContext(m_hDC);
  // Equal extents give a scale of 1 until a caller sets others.
  m_viewportExt = CSize(m_width, m_height);
  m_windowExt = CSize(m_width, m_height);
}

CPrinterDC::~CPrinterDC() {
  // The canvas must be deselected and deleted while the context still exists.
  if (m_inPage) FinishCanvas();
  DeleteDC();
}

int CPrinterDC::PrinterCaps(int index) const {
  switch (index) {
    case HORZRES:
      return m_width;
    case VERTRES:
      return m_height;
    case LOGPIXELSX:
      return m_dpiX;
    case LOGPIXELSY:
      return m_dpiY;
    default:
      return GetDeviceCaps(index);
  }
}

int CPrinterDC::StartDoc(LPCWSTR name) {
  m_docName = name ? QString::fromUtf16(name) : QString();
  m_pages.clear();
  return 1;
}

int CPrinterDC::StartPage() {
  // Pages don't nest: a second StartPage returns 0 and leaves the open canvas alone.
  if (m_inPage) return 0;
  m_inPage = true;
  MakeCanvas();
  return 1;
}

int CPrinterDC::EndPage() {
  if (!m_inPage) return 0;
  FinishCanvas();
  m_inPage = false;
  return 1;
}

int CPrinterDC::EndDoc() {
  if (m_inPage) EndPage();
  return 1;
}

int CPrinterDC::AbortDoc() {
  // FinishCanvas appends the unfinished page to m_pages, so the list is cleared after it, not
  // before.
  if (m_inPage) FinishCanvas();
  m_inPage = false;
  m_pages.clear();
  return 1;
}

int CPrinterDC::SetMapMode(int mode) {
  const int previous = m_mapMode;
  m_mapMode = mode;
  if (m_inPage) MakeCanvas();
  return previous;
}

CSize CPrinterDC::SetWindowExt(int cx, int cy) {
  const CSize previous = m_windowExt;
  if (cx > 0 && cy > 0) m_windowExt = CSize(cx, cy);
  if (m_inPage) MakeCanvas();
  return previous;
}

CSize CPrinterDC::SetViewportExt(int cx, int cy) {
  const CSize previous = m_viewportExt;
  // Zero or negative extents are ignored, because MakeCanvas divides by these values.
  if (cx > 0 && cy > 0) m_viewportExt = CSize(cx, cy);
  if (m_inPage) MakeCanvas();
  return previous;
}

// The canvas holds the page in logical units; what was drawn on an earlier canvas of the same
// page is carried over, scaled, so the mapping may change in the middle of a page.
void CPrinterDC::MakeCanvas() {
  QSize size(m_width, m_height);
  if (m_mapMode == MM_ANISOTROPIC) {
    // The logical page that covers the whole device page.
    const double sx = (double)m_windowExt.cx / m_viewportExt.cx;
    const double sy = (double)m_windowExt.cy / m_viewportExt.cy;
    // A 2400 x 3000 page with window 800 x 1000 and viewport 2400 x 3000 has a scale of 1/3 and
    // gets an 800 x 1000 canvas.
    size = QSize(std::clamp((int)std::lround(m_width * sx), 1, kMaxCanvas),
                 std::clamp((int)std::lround(m_height * sy), 1, kMaxCanvas));
  }
  // An unchanged size keeps the bitmap and the drawing on it. A new page gets past this test
  // because FinishCanvas deleted the last canvas.
  if (m_canvas.GetSafeHandle() && size == m_canvasSize) return;
  QImage carried;
  if (m_canvas.GetSafeHandle()) {
    carried = afx::BitmapImage((HBITMAP)m_canvas.GetSafeHandle());
    // A bitmap must not be deleted while it is selected into a context, so the earlier one goes
    // back first.
    if (m_previous) SelectObject(m_previous);
    m_canvas.DeleteObject();
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = size.width();
  // A negative height asks for a top-down bitmap, with row 0 at the top.
  info.bmiHeader.biHeight = -size.height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(m_hDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return;
  m_canvas.Attach(bitmap);
  m_previous = SelectObject(&m_canvas);
  m_canvasSize = size;
  if (QPainter* painter = GetPainter()) {
    // Without the context's own transform and clip, the white ground and the carried drawing cover
    // the whole canvas; restore then brings the caller's state back.
    painter->save();
    painter->resetTransform();
    painter->setClipping(false);
    painter->fillRect(QRect(QPoint(0, 0), size), Qt::white);
    if (!carried.isNull()) painter->drawImage(QRect(QPoint(0, 0), size), carried);
    painter->restore();
  }
}

void CPrinterDC::FinishCanvas() {
  if (!m_canvas.GetSafeHandle()) return;
  const QImage logical = afx::BitmapImage((HBITMAP)m_canvas.GetSafeHandle());
  if (m_previous) SelectObject(m_previous);
  m_previous = nullptr;
  m_canvas.DeleteObject();
  m_canvasSize = QSize();
  QImage page(m_width, m_height, QImage::Format_RGB32);
  page.fill(Qt::white);
  {
    QPainter painter(&page);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, m_width, m_height), logical);
  }
  // QImage counts dots per metre: 300 dpi becomes 11811.
  page.setDotsPerMeterX((int)std::lround(m_dpiX / 0.0254));
  page.setDotsPerMeterY((int)std::lround(m_dpiY / 0.0254));
  m_pages.push_back(page);
}

bool CPrinterDC::SavePdf(const QString& path) const {
  QPdfWriter writer(path);
  writer.setResolution(m_dpiX);
  writer.setPageMargins(QMarginsF(0, 0, 0, 0));
  writer.setPageSize(
      QPageSize(QSizeF(m_width * 25.4 / m_dpiX, m_height * 25.4 / m_dpiY), QPageSize::Millimeter));
  if (!m_docName.isEmpty()) writer.setTitle(m_docName);
  QPainter painter;
  if (!painter.begin(&writer)) return false;
  for (size_t i = 0; i < m_pages.size(); ++i) {
    // The painter's begin has already opened the first PDF page.
    if (i > 0) writer.newPage();
    // The writer uses m_dpiX for both axes, so the height is converted: 6600 dots at 300 x 600 dpi
    // become 3300 units.
    painter.drawImage(QRect(0, 0, m_width, m_height * m_dpiX / m_dpiY), m_pages[i]);
  }
  return painter.end();
}

bool CPrinterDC::SaveImages(const QString& folder) const {
  QDir().mkpath(folder);
  for (size_t i = 0; i < m_pages.size(); ++i)
    if (!m_pages[i].save(QStringLiteral("%1/page-%2.png").arg(folder).arg(i + 1))) return false;
  return true;
}
