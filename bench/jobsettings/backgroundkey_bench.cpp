// The content key of a large background picture against one MD5 over the same pixel bytes,
// both timed in the same run; the ratio is what the key's walk over the rows costs.
#include <benchmark/benchmark.h>

#include <QImage>
#include <chrono>
#include <vector>

#include "core/md5.h"
#include "document/masks.h"
#include "imaging/raster.h"
#include "imaging/yvoimage.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_BackgroundKeyAgainstMd5(benchmark::State& state) {
  if (FAILED(yvoImage::RegisterEngineClasses())) {
    state.SkipWithError("no imaging engine");
    return;
  }
  constexpr int kWidth = 6000, kHeight = 4000;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (int y = 0; y < kHeight; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kWidth; ++x) row[x] = qRgb(x & 0xFF, y & 0xFF, (x ^ y) & 0xFF);
  }
  CComPtr<yvoImage::IRaster> picture;
  CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<yvoImage::IRaster>(),
                   reinterpret_cast<void**>(&picture));
  yvoImage::CRaster::FromInterface(picture)->SetPixels(image);
  // The packed 3-byte pixels that the key digests.
  std::vector<BYTE> pixels(size_t(kWidth) * kHeight * 3);
  for (int y = 0, at = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x, at += 3) {
      const QRgb p = image.pixel(x, y);
      pixels[size_t(at)] = BYTE(qRed(p));
      pixels[size_t(at) + 1] = BYTE(qGreen(p));
      pixels[size_t(at) + 2] = BYTE(qBlue(p));
    }

  double keySeconds = 0, md5Seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(ComputeBitmapKey(picture));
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
BENCHMARK(BM_BackgroundKeyAgainstMd5)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
