// Load a 24-megapixel JPEG, resample it to 1200 x 1800 and save it, through the engine and
// directly with Qt in the same run; prints each step's median time and the engine's ratio.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "com/comptr.h"
#include "imaging/yvoimage.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times loading, resampling and saving of one generated JPEG, with the engine's raster and with
// QImage in turn. In each run a step works on what the step before left in the raster or image, so
// load, resample and save must keep that order. Every time goes into a list of its own, and the
// printed figure is the list's median: the sorted copy's element at size / 2, the fifth of nine.
// The list must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Time(const std::function<void()>& step) {
  auto start = Clock::now();
  step();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A deterministic portrait picture with gradients and fine detail, so the JPEG is realistic.
QImage MakePicture(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  // The fixed seed gives the same picture in every run.
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = int((seed >> 16) & 15);
      // Red and green can pass 255 and are wrapped by the mask: at x = 3999 of 4000 with noise 15,
      // 254 + 15 = 269 becomes 13. Blue reaches at most 127 + 15 = 142 and needs no mask.
      row[x] = qRgb((x * 255 / w + noise) & 255, (y * 255 / h + noise) & 255, ((x ^ y) & 127) + noise);
    }
  }
  return image;
}

// Widens each byte to one UTF-16 unit, which suits ASCII paths. The caller owns the result and
// frees it with SysFreeString.
BSTR Bstr(const std::string& s) {
  std::u16string w(s.begin(), s.end());
  return SysAllocStringLen(w.data(), UINT(w.size()));
}

}  // namespace

int main() {
  // The classes must be registered before CoCreateInstance can find the raster's.
  if (FAILED(yvoImage::RegisterEngineClasses())) return 1;
  const auto dir = std::filesystem::temp_directory_path() / "bench_imaging";
  std::filesystem::create_directories(dir);
  const std::string source = (dir / "source.jpg").string();
  const std::string engineOut = (dir / "engine.jpg").string(), qtOut = (dir / "qt.jpg").string();
  {
    // The writer lives in its own block so that the file is closed before the runs read it.
    QImageWriter writer(QString::fromStdString(source), "jpeg");
    writer.setQuality(90);
    if (!writer.write(MakePicture(4000, 6000))) return 1;
  }
  BSTR sourcePath = Bstr(source), enginePath = Bstr(engineOut);

  const int runs = 9;
  std::vector<double> engineLoad, qtLoad, engineResample, qtResample, engineSave, qtSave;
  for (int i = 0; i < runs; ++i) {
    CComPtr<yvoImage::IRaster> raster;
    CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<yvoImage::IRaster>(),
                     reinterpret_cast<void**>(&raster));
    engineLoad.push_back(Time([&] { raster->LoadFile(sourcePath); }));
    engineResample.push_back(Time([&] { raster->Resample(1200, 1800, 24); }));
    engineSave.push_back(Time([&] { raster->SaveFile(enginePath, yvoImage::kFormatJpegFile, 24, 90); }));

    QImage image;
    qtLoad.push_back(Time([&] {
      QImageReader reader(QString::fromStdString(source));
      // Leaves any orientation tag unapplied, so that only decoding is timed.
      reader.setAutoTransform(false);
      image = reader.read();
    }));
    // 4000 x 6000 and 1200 x 1800 are both 2:3, so ignoring the aspect ratio distorts nothing.
    qtResample.push_back(
        Time([&] { image = image.scaled(1200, 1800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); }));
    qtSave.push_back(Time([&] {
      QImageWriter writer(QString::fromStdString(qtOut), "jpeg");
      writer.setQuality(90);
      writer.write(image);
    }));
    benchmark::DoNotOptimize(image);
  }
  SysFreeString(sourcePath);
  SysFreeString(enginePath);

  std::printf("24-megapixel JPEG (4000 x 6000), median of %d runs\n", runs);
  std::printf("%-10s %12s %12s %8s\n", "step", "engine ms", "Qt ms", "ratio");
  // A ratio below 1 means the engine was faster than Qt.
  auto line = [](const char* name, const std::vector<double>& e, const std::vector<double>& q) {
    std::printf("%-10s %12.1f %12.1f %8.3f\n", name, Median(e), Median(q), Median(e) / Median(q));
  };
  line("load", engineLoad, qtLoad);
  line("resample", engineResample, qtResample);
  line("save", engineSave, qtSave);
  std::filesystem::remove_all(dir);
  return 0;
}
