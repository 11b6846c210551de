// The render benchmark's kind of job printed through the file sinks: 8 x 10 inch pages at
// 300 dpi, each with four holders of distinct 24-megapixel JPEGs, written as JPEG files by the
// bitmap sink and into one PDF by the PDF sink. Each is set against the physical limit measured
// in the same run: every distinct source decoded once and every page encoded once with
// libjpeg-turbo, on all cores (goal: at least 0.7). The repeating runs print every page twice;
// the sinks render a repeated page once, so their pages per second rise above the plain runs'.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "com/atlbase.h"
#include "core/colormanagement.h"
#include "imaging/designimage.h"
#include "output/pagecache.h"
#include "output/printsettings.h"
#include "output/printtobitmap.h"
#include "output/printtopdf.h"
#include "pages/page.h"
#include "sinkbenchjob.h"
#include "win32/paths.h"
// After the program's headers: its intent names are macros here.
#include <lcms2.h>

namespace {

using namespace yvoImage;

constexpr int kSinkDpi = 300;
constexpr int kSinkPageWidth = 8 * kSinkDpi, kSinkPageHeight = 10 * kSinkDpi;

class SinkBenchPage : public CPage {
 public:
  explicit SinkBenchPage(CComPtr<IImage> image) : CPage(nullptr), m_image(std::move(image)) {}
  CPageDesignInfo GetDesignInfo() override { return {Inch, 8, 10, 0}; }
  CComPtr<IImage> GetImage(int) override { return m_image; }

 private:
  CComPtr<IImage> m_image;
};

struct SinkBenchJob {
  QTemporaryDir folder;
  std::vector<std::vector<unsigned char>> sources;  // four per page
  std::vector<std::unique_ptr<SinkBenchPage>> pages;

  SinkBenchJob() {
    const int count = SinkBenchPages();
    for (int page = 0; page < count; ++page) {
      CComPtr<IImage> composite = SinkBenchPage4(folder, sources, page);
      pages.push_back(std::make_unique<SinkBenchPage>(composite));
    }
    // The output profile: a wide-gamut matrix profile of LittleCMS, as in the render benchmark.
    cmsCIExyY white{0.3127, 0.329, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    const std::string profilePath = folder.filePath(QStringLiteral("output.icc")).toStdString();
    cmsSaveProfileToFile(profile, profilePath.c_str());
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
    ColorManagementSettings::Current() = {1, 0, 0};
    CPrint& settings = CPrint::Settings();
    settings.m_profileBitmap = settings.m_profilePdf = CString(win32::FromOsPath(profilePath));
    settings.m_folderBitmap =
        CString(win32::FromOsPath(folder.filePath(QStringLiteral("bitmaps")).toStdString()));
    settings.m_folderPdf = CString(win32::FromOsPath(folder.filePath(QStringLiteral("pdf")).toStdString()));
    settings.m_bitmapDpi = kSinkDpi;
    settings.m_bitmapFormat = kFormatJpeg;
    settings.m_bitmapQuality = 2;
    settings.m_pdfDpi = kSinkDpi;
    settings.m_filenameUse = 2;
    settings.m_toFileRerender = false;
    settings.m_cutMarksOn = false;
  }
};

SinkBenchJob& SinkJob() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication app = (setenv("QT_QPA_PLATFORM", "offscreen", 0), QApplication(argc, argv));
  RegisterEngineClasses();
  static SinkBenchJob job;
  return job;
}

// Every distinct source decoded once, every distinct page encoded once, on all cores.
double SinkBenchPhysicalSeconds(const SinkBenchJob& job, int pages) {
  const std::vector<unsigned char> page(size_t(kSinkPageWidth) * kSinkPageHeight * 3, 128);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> next{0};
  const int tasks = int(job.sources.size()) + pages;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
    workers.emplace_back([&] {
      tjhandle decoder = tjInitDecompress(), encoder = tjInitCompress();
      std::vector<unsigned char> pixels;
      for (int task; (task = next++) < tasks;) {
        if (task < int(job.sources.size())) {
          int w = 0, h = 0, sub = 0, space = 0;
          const std::vector<unsigned char>& bytes = job.sources[size_t(task)];
          tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &w, &h, &sub, &space);
          pixels.resize(size_t(w) * h * 3);
          tjDecompress2(decoder, bytes.data(), bytes.size(), pixels.data(), w, 0, h, TJPF_RGB, 0);
        } else {
          unsigned char* out = nullptr;
          unsigned long size = 0;
          tjCompress2(encoder, page.data(), kSinkPageWidth, 0, kSinkPageHeight, TJPF_RGB, &out, &size,
                      TJSAMP_420, 90, 0);
          tjFree(out);
        }
      }
      tjDestroy(decoder);
      tjDestroy(encoder);
    });
  for (std::thread& worker : workers) worker.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The pages of the PDF at path as pdfinfo counts them; -1 when it cannot tell.
int SinkBenchPdfPages(const std::string& path) {
  const std::string command = "pdfinfo '" + path + "' 2>/dev/null";
  int pages = -1;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char line[512];
    while (fgets(line, sizeof line, pipe))
      if (std::strncmp(line, "Pages:", 6) == 0) pages = std::atoi(line + 6);
    pclose(pipe);
  }
  return pages;
}

// state.range(0): 1 prints every page twice in a row.
template <class Sink>
void SinkBenchRun(benchmark::State& state, CPrint::OutputType type) {
  SinkBenchJob& job = SinkJob();
  const bool repeat = state.range(0) != 0;
  CPrint::Settings().m_outputType = type;
  const int distinct = int(job.pages.size());
  const int printed = repeat ? 2 * distinct : distinct;
  double seconds = 0;
  bool ok = true;
  std::string failure;
  int rendered = 0;
  for (auto _ : state) {
    CPageCache::Destroy();
    const auto start = std::chrono::steady_clock::now();
    Sink sink(nullptr);
    ok = sink.Start(nullptr, printed);
    for (int i = 0; ok && i < printed; ++i)
      ok = sink.PrintOnePage(job.pages[size_t(i % distinct)].get(), 1, -1);
    ok = sink.Stop(ok) && ok;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok) failure = CStringToUtf8(sink.GetErrorMessage());
    // A figure over an output without every page would time less than the job.
    if constexpr (std::is_same_v<Sink, CPrintToPdf>) {
      const int pages = SinkBenchPdfPages(win32::ToOsPath(sink.GetResultPath().GetStdString()));
      if (ok && pages != printed) {
        ok = false;
        failure = "the PDF holds " + std::to_string(pages) + " pages of " + std::to_string(printed);
      }
    }
    rendered = sink.GetRenderCount();
  }
  if (!ok) {
    state.SkipWithError(failure.c_str());
    return;
  }
  const double limit = SinkBenchPhysicalSeconds(job, distinct);
  state.counters["rendered"] = rendered;
  state.counters["pages_per_s"] = printed / seconds;
  state.counters["limit_pages_per_s"] = distinct / limit;
  state.counters["ratio_to_limit"] = limit / seconds;
}

void BM_BitmapSinkJob(benchmark::State& state) { SinkBenchRun<CPrintToBitmap>(state, CPrint::kToBitmap); }
void BM_PdfSinkJob(benchmark::State& state) { SinkBenchRun<CPrintToPdf>(state, CPrint::kToPdf); }

}  // namespace

BENCHMARK(BM_BitmapSinkJob)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PdfSinkJob)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
