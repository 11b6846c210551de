// What the content-key benchmarks share: a 24-megapixel picture in the imaging engine with the
// packed 3-byte pixels a key digests, and the key timed against one MD5 over those bytes.
#pragma once

#include <benchmark/benchmark.h>

#include <QImage>
#include <chrono>
#include <vector>

#include "com/comptr.h"
#include "core/md5.h"
#include "imaging/raster.h"
#include "imaging/yvoimage.h"

namespace benchcommon {

struct KeyBenchPicture {
  CComPtr<yvoImage::IRaster> picture;
  std::vector<BYTE> pixels;
};

// False, with the benchmark skipped, when the imaging engine is missing.
inline bool MakeKeyBenchPicture(benchmark::State& state, KeyBenchPicture& out) {
  if (FAILED(yvoImage::RegisterEngineClasses())) {
    state.SkipWithError("no imaging engine");
    return false;
  }
  constexpr int kWidth = 6000, kHeight = 4000;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (int y = 0; y < kHeight; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kWidth; ++x) row[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
  }
  CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<yvoImage::IRaster>(),
                   reinterpret_cast<void**>(&out.picture));
  yvoImage::CRaster::FromInterface(out.picture)->SetPixels(image);
  out.pixels.assign(size_t(kWidth) * kHeight * 3, 0);
  for (int y = 0, at = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x, at += 3) {
      const QRgb p = image.pixel(x, y);
      out.pixels[size_t(at)] = BYTE(qRed(p));
      out.pixels[size_t(at) + 1] = BYTE(qGreen(p));
      out.pixels[size_t(at) + 2] = BYTE(qBlue(p));
    }
  return true;
}

// Times key() and one MD5 over pixels in each run; reports both in milliseconds and their ratio.
template <class Key>
void TimeKeyAgainstMd5(benchmark::State& state, const std::vector<BYTE>& pixels, Key key) {
  using Clock = std::chrono::steady_clock;
  double keySeconds = 0, md5Seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(key());
    const auto middle = Clock::now();
    BYTE digest[16];
    MD5Digest(digest, pixels.data(), pixels.size());
    benchmark::DoNotOptimize(digest);
    const auto end = Clock::now();
    keySeconds += std::chrono::duration<double>(middle - start).count();
    md5Seconds += std::chrono::duration<double>(end - middle).count();
  }
  const double runs = double(state.iterations());
  state.counters["key_ms"] = keySeconds / runs * 1000.0;
  state.counters["md5_ms"] = md5Seconds / runs * 1000.0;
  state.counters["key_to_md5"] = md5Seconds > 0 ? keySeconds / md5Seconds : 0.0;
}

}  // namespace benchcommon
