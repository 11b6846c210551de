#include "imaging/drawingland.h"

#include <QPaintDevice>
#include <QtEndian>
#include <tmmintrin.h>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "win32/workerpool.h"

namespace yvoImage {

namespace {

// Byte shuffles are on every processor of the last fifteen years, but not in the instructions
// the program is built for.
const bool kDrawingShuffles = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();

// Copies the blue, green and red bytes of the first pixels of a row, four at a time in one
// shuffle, and returns how many it copied. Each store writes four bytes past its three pixels,
// which the next store writes again, so the last four pixels are left to the caller: nothing
// beyond the row's own pixels is touched.
__attribute__((target("ssse3"))) int DrawingCopyRowShuffled(const QRgb* from, int width, uchar* to) {
  const __m128i pick = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int x = 0;
  for (; x + 8 <= width; x += 4, to += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + x)), pick));
  return x;
}

}  // namespace

// Eight pixels at a time: every picture a holder makes is looked at before it lands.
QRgb DrawingRowAnd(const QRgb* in, int width) {
  QRgb all = 0xFFFFFFFFu;
  int x = 0;
#if defined(__SSE2__)
  __m128i low = _mm_set1_epi32(-1), high = low;
  for (; x + 8 <= width; x += 8) {
    low = _mm_and_si128(low, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)));
    high = _mm_and_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 4)));
  }
  alignas(16) QRgb lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_and_si128(low, high));
  all = lanes[0] & lanes[1] & lanes[2] & lanes[3];
#endif
  for (; x < width; ++x) all &= in[x];
  return all;
}

bool DrawingCopyOpaque(QPainter& painter, const QImage& pixels, const QRectF& target) {
  QPaintDevice* device = painter.device();
  if (!device || device->devType() != QInternal::Image || !painter.isActive()) return false;
  auto* page = static_cast<QImage*>(device);
  if (page->format() != QImage::Format_BGR888 || page->devicePixelRatio() != 1.0) return false;
  const QImage::Format format = pixels.format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return false;
  if (pixels.isNull() || pixels.devicePixelRatio() != 1.0) return false;
  const QPainter::CompositionMode mode = painter.compositionMode();
  if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source) return false;
  if (painter.opacity() != 1.0) return false;
  const int width = pixels.width(), height = pixels.height();
  if (target.width() != width || target.height() != height) return false;
  const QTransform matrix = painter.combinedTransform();
  if (matrix.type() > QTransform::TxScale || matrix.m11() != 1.0 ||
      (matrix.m22() != 1.0 && matrix.m22() != -1.0))
    return false;
  const QPointF corner = matrix.map(target.topLeft());
  if (corner.x() != std::floor(corner.x()) || corner.y() != std::floor(corner.y())) return false;
  const bool turned = matrix.m22() < 0;
  const double left = corner.x(), top = turned ? corner.y() - height : corner.y();
  if (left < 0 || top < 0 || left + width > page->width() || top + height > page->height()) return false;
  const QRect area(int(left), int(top), width, height);
  if (painter.hasClipping() && !(QRegion(area) - matrix.map(painter.clipRegion())).isEmpty()) return false;
  // Written through the painter's own view of the page: a shared image's bits would detach.
  uchar* bits = const_cast<uchar*>(page->constBits());
  const qsizetype stride = page->bytesPerLine();
  // Each row is checked for opacity just before it is copied, while it is in the cache, instead of
  // in a pass of its own over the whole picture. Where a pixel lets the page show through, the
  // painter blends the picture instead: the rows copied before it hold only opaque pixels, which
  // the painter puts down as they are, over what was copied alike.
  const bool mayShowThrough = format != QImage::Format_RGB32;
  // Set by the band that meets a pixel letting the page show through; the others stop then too.
  std::atomic<bool> showsThrough{false};
  DrawingByRows(width, height, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      const QRgb* from = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
      // The next row is asked for while this one is copied: a picture made on another core is
      // seldom in this one's caches.
      if (y + 1 < last) {
        const uchar* next = pixels.constScanLine(y + 1);
        for (int x = 0; x < width; x += 16) __builtin_prefetch(next + qsizetype(x) * 4);
      }
      if (mayShowThrough) {
        if (DrawingRowAnd(from, width) < 0xFF000000u) {
          showsThrough = true;
          return;
        }
        if (showsThrough.load(std::memory_order_relaxed)) return;
      }
      const qsizetype row = qsizetype(top) + (turned ? height - 1 - y : y);
      uchar* to = bits + row * stride + qsizetype(left) * 3;
      int x = 0;
      if (kDrawingShuffles) x = DrawingCopyRowShuffled(from, width, to);
      to += qsizetype(x) * 3;
      // Four pixels make three words of blue, green, red bytes.
      for (; x + 4 <= width; x += 4, to += 12) {
        const uint32_t p0 = from[x], p1 = from[x + 1], p2 = from[x + 2], p3 = from[x + 3];
        const uint32_t words[3] = {(p0 & 0xFFFFFFu) | (p1 << 24), ((p1 >> 8) & 0xFFFFu) | (p2 << 16),
                                   ((p2 >> 16) & 0xFFu) | (p3 << 8)};
        for (int i = 0; i < 3; ++i) qToLittleEndian(words[i], to + 4 * i);
      }
      for (; x < width; ++x, to += 3) {
        to[0] = uchar(qBlue(from[x]));
        to[1] = uchar(qGreen(from[x]));
        to[2] = uchar(qRed(from[x]));
      }
    }
  });
  return !showsThrough;
}

namespace {

// Print runs waiting for their last pages.
std::atomic<int> g_drawingSpreads{0};

}  // namespace

bool DrawingSpreading() { return g_drawingSpreads.load(std::memory_order_relaxed) > 0; }

CDrawingSpread::CDrawingSpread() { ++g_drawingSpreads; }

CDrawingSpread::~CDrawingSpread() { --g_drawingSpreads; }

void DrawingByRows(int width, int rows, const std::function<void(int first, int last)>& pass) {
  // Below this many pixels a band is not worth handing to another core.
  constexpr qsizetype kBandPixels = 64 * 1024;
  const int most = int(std::min<qsizetype>(rows, qsizetype(width) * rows / kBandPixels));
  const int idle = most >= 2 && DrawingSpreading() ? win32::CWorkerPool::Instance().GetIdleCount() : 0;
  if (idle <= 0) return pass(0, rows);
  // Twice as many bands as hands, taken as each comes free, so that a helper that starts late
  // or a core shared with other work holds back no more than a small band.
  const size_t bands = size_t(std::min(most, 2 * (idle + 1)));
  win32::CWorkerPool::ForEach(bands, size_t(idle), [&](size_t band) {
    pass(int(size_t(rows) * band / bands), int(size_t(rows) * (band + 1) / bands));
  });
}

}  // namespace yvoImage
