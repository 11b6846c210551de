#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "afx/gdi.h"
#include "afx/gditake.h"
#include "imaging/raster.h"
#include "win32/workerpool.h"

namespace yvoImage {

namespace {

// Rows [first, last) of the image hold no alpha below 0xFF.
bool RasterDcRowsOpaque(const QImage& image, int first, int last) {
  const int width = image.width();
  constexpr uint64_t kOpaque = 0xFF000000FF000000ull;
  for (int y = first; y < last; ++y) {
    const uchar* row = image.constScanLine(y);
    int x = 0;
#if defined(__SSE2__)
    // Sixteen pixels a step where the machine has the registers: the scan of a page was about as
    // many instructions as its fill.
    const __m128i alphas = _mm_set1_epi32(int(0xFF000000u));
    __m128i wide[4] = {alphas, alphas, alphas, alphas};
    for (; x + 16 <= width; x += 16) {
      const auto* at = reinterpret_cast<const __m128i*>(row + size_t(x) * 4);
      wide[0] = _mm_and_si128(wide[0], _mm_loadu_si128(at));
      wide[1] = _mm_and_si128(wide[1], _mm_loadu_si128(at + 1));
      wide[2] = _mm_and_si128(wide[2], _mm_loadu_si128(at + 2));
      wide[3] = _mm_and_si128(wide[3], _mm_loadu_si128(at + 3));
    }
    const __m128i alpha = _mm_and_si128(_mm_and_si128(wide[0], wide[1]),
                                        _mm_and_si128(_mm_and_si128(wide[2], wide[3]), alphas));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphas)) != 0xFFFF) return false;
#endif
    // Every alpha of the row at once, eight pixels a step: a page is millions of pixels.
    uint64_t all[4] = {kOpaque, kOpaque, kOpaque, kOpaque};
    for (; x + 8 <= width; x += 8) {
      uint64_t words[4];
      std::memcpy(words, row + size_t(x) * 4, sizeof words);
      all[0] &= words[0];
      all[1] &= words[1];
      all[2] &= words[2];
      all[3] &= words[3];
    }
    uint64_t rest = all[0] & all[1] & all[2] & all[3];
    for (; x < width; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, row + size_t(x) * 4, sizeof pixel);
      rest &= uint64_t(pixel) | 0xFF00000000000000ull;
    }
    if ((rest & kOpaque) != kOpaque) return false;
  }
  return true;
}

// Below this many pixels the scan is cheaper than handing parts of it to the workers.
constexpr qsizetype kRasterDcSharedScanPixels = qsizetype(1) << 18;

bool RasterDcOpaque(const QImage& image) {
  const int height = image.height();
  const qsizetype pixels = qsizetype(image.width()) * height;
  if (pixels < kRasterDcSharedScanPixels || height < 2) return RasterDcRowsOpaque(image, 0, height);
  // A page's worth of pixels is read at the speed of memory: a worker reads a band of it beside
  // this thread.
  std::atomic<bool> opaque{true};
  win32::CWorkerPool::ForEachBand(height, [&](int first, int last) {
    if (!opaque.load(std::memory_order_relaxed)) return;
    if (!RasterDcRowsOpaque(image, first, last)) opaque.store(false, std::memory_order_relaxed);
  });
  return opaque.load();
}

}  // namespace

STDMETHODIMP CRaster::GetDC(HDC* dc) {
  if (!dc) return E_POINTER;
  *dc = nullptr;
  if (Image().isNull()) return E_UNEXPECTED;
  if (m_dc) return E_ACCESSDENIED;  // one context at a time
  if (Image().format() == QImage::Format_RGB32) {
    // An opaque page is drawn on where it lies: its words read the same as a section's
    // premultiplied ones, so a page's worth of pixels is neither copied in nor out. Until the
    // context is given back the raster shows the pixels being drawn.
    QImage pixels = Image();
    ResetPixels(QImage());
    const int width = pixels.width();
    const int height = pixels.height();
    HBITMAP bitmap = nullptr;
    if (pixels.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied))
      bitmap = afx::CreateDIBSectionOver(std::move(pixels));
    HDC memory = bitmap ? CreateCompatibleDC(nullptr) : nullptr;
    BITMAP shown{};
    if (!memory || !GetObject(bitmap, sizeof(shown), &shown) || !shown.bmBits) {
      // The pixels stay the raster's.
      QImage back = bitmap ? afx::TakeBitmapImage(bitmap) : std::move(pixels);
      if (memory) DeleteDC(memory);
      if (!back.isNull()) back.reinterpretAsFormat(QImage::Format_RGB32);
      ResetPixels(std::move(back));
      return E_OUTOFMEMORY;
    }
    ResetPixels(
        QImage(static_cast<uchar*>(shown.bmBits), width, height, shown.bmWidthBytes, QImage::Format_RGB32));
    m_dcPrevious = SelectObject(memory, bitmap);
    m_dc = memory;
    m_dcBitmap = bitmap;
    m_dcOverPixels = true;
    *dc = memory;
    return S_OK;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = Image().width();
  info.bmiHeader.biHeight = -Image().height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC memory = CreateCompatibleDC(nullptr);
  if (!memory) return E_OUTOFMEMORY;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    DeleteDC(memory);
    return E_OUTOFMEMORY;
  }
  const QImage pixels = Image().convertToFormat(QImage::Format_RGB32);
  const size_t row = size_t(pixels.width()) * 4;
  for (int y = 0; y < pixels.height(); ++y)
    std::memcpy(static_cast<BYTE*>(bits) + row * size_t(y), pixels.constScanLine(y), row);
  m_dcPrevious = SelectObject(memory, bitmap);
  m_dc = memory;
  m_dcBitmap = bitmap;
  *dc = memory;
  return S_OK;
}

STDMETHODIMP CRaster::ReleaseDC(HDC dc) {
  if (!dc || dc != m_dc) return E_INVALIDARG;
  SelectObject(m_dc, m_dcPrevious);
  DeleteDC(m_dc);
  // Filled whole with an opaque colour and drawn on since only in ways that keep it opaque.
  const bool knownOpaque = afx::BitmapKnownOpaque(static_cast<HBITMAP>(m_dcBitmap));
  // The context's pixels become the raster's: a page's worth of pixels is not copied again, and
  // an opaque page, which reads the same premultiplied or not, is not converted either.
  QImage drawn = afx::TakeBitmapImage(static_cast<HBITMAP>(m_dcBitmap));
  m_dc = nullptr;
  m_dcBitmap = nullptr;
  m_dcPrevious = nullptr;
  const bool over = m_dcOverPixels;
  m_dcOverPixels = false;
  if (drawn.isNull()) {
    // The raster showed the section's pixels, which are gone.
    if (over) ResetPixels(QImage());
    return E_FAIL;
  }
  const QImage::Format want = Image().hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
  if (!(want == QImage::Format_RGB32 && drawn.format() == QImage::Format_ARGB32_Premultiplied &&
        (knownOpaque || RasterDcOpaque(drawn)) && drawn.reinterpretAsFormat(want)))
    drawn.convertTo(want);
  SetPixels(std::move(drawn));
  return S_OK;
}

}  // namespace yvoImage
