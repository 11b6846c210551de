// The render benchmark's kind of job printed through the file sinks: 8 x 10 inch pages at
// 300 dpi, each with four holders of distinct 24-megapixel JPEGs, written as JPEG files by the
// bitmap sink and into one PDF by the PDF sink. Each is set against the physical limit measured
// in the same run (SinkBenchPhysicalLimit: every distinct source decoded once as the frame it fills
// needs it, DCT-scaled and column-cropped, and every page encoded once at the sink's quality, on
// all cores); wall and processor time of both are printed side by side (goal: at least 0.8 by
// processor time). The repeating runs print every page twice; the sinks render a repeated page
// once, so their pages per second rise above the plain runs'. Pages are made when they are
// printed and dropped after, as the print run makes them, so the peak memory printed is the
// run's own (read before the output is checked); the output is checked (files, pages, size)
// before anything is reported. The first print of a fresh process is timed in a process started
// for it (the cold_ figures), the later one in this process after an untimed print.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "com/atlbase.h"
#include "core/colormanagement.h"
#include "imaging/designimage.h"
#include "imaging/raster.h"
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
  std::vector<std::string> sources;  // four per page
  int pages = 0;

  SinkBenchJob() {
    pages = SinkBenchPages();
    sources = SinkBenchSources(folder, "h", pages * 4, 6000, 4000, 0);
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

// The pages written: JPEG files of the bitmap sink (and the pixel size of one), or the page
// objects of the PDF file.
int SinkBenchBitmapPages(const SinkBenchJob& job, QSize* size) {
  const QDir folder(job.folder.filePath(QStringLiteral("bitmaps")));
  const QStringList files = folder.entryList({QStringLiteral("*.jpg")}, QDir::Files);
  if (!files.isEmpty()) *size = QImageReader(folder.filePath(files.front())).size();
  return int(files.size());
}

int SinkBenchPdfPages(const CString& path) {
  QFile file(QString::fromStdString(win32::ToOsPath(path.GetStdString())));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray bytes = file.readAll();
  int count = 0;
  for (int at = 0; (at = bytes.indexOf("/Type", at)) >= 0;) {
    at += 5;
    int name = at;
    while (name < bytes.size() && (bytes[name] == ' ' || bytes[name] == '\n' || bytes[name] == '\r')) ++name;
    const int end = name + 5;
    if (bytes.mid(name, 5) == "/Page" && (end >= bytes.size() || !std::isalpha(uchar(bytes[end])))) ++count;
  }
  return count;
}

// Whether the process has printed a job yet.
bool g_sinkBenchWarm = false;

// One print of the job through the sink, timed, and what it wrote.
struct SinkBenchPrinted : SinkBenchRun {
  int rendered = 0;
  int written = 0;
  QSize size;
};

template <class Sink>
SinkBenchPrinted SinkBenchPrint(SinkBenchJob& job, int printed) {
  SinkBenchPrinted run;
  QDir(job.folder.filePath(QStringLiteral("bitmaps"))).removeRecursively();
  CPageCache::Destroy();
  SinkBenchResetPeak();
  run.faults = SinkBenchPageFaults();
  run.cpu = SinkBenchCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  Sink sink(nullptr);
  run.ok = sink.Start(nullptr, printed);
  for (int i = 0; run.ok && i < printed; ++i) {
    std::shared_ptr<SinkBenchPage> page = MakePage<SinkBenchPage>(SinkBenchPage4(job.sources, i % job.pages));
    run.ok = sink.PrintOnePage(page.get(), 1, -1);
  }
  run.ok = sink.Stop(run.ok) && run.ok;
  if (!run.ok) run.failure = CStringToUtf8(sink.GetErrorMessage());
  run.rendered = sink.GetRenderCount();
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = SinkBenchCpuSeconds() - run.cpu;
  run.faults = SinkBenchPageFaults() - run.faults;
  // Read before the output is checked: the check reads the whole PDF, which grows with the job.
  run.peak = SinkBenchPeakMegabytes();
  if constexpr (std::is_same_v<Sink, CPrintToPdf>) {
    run.written = SinkBenchPdfPages(sink.GetResultPath());
    run.size = QSize(kSinkPageWidth, kSinkPageHeight);
  } else {
    run.written = SinkBenchBitmapPages(job, &run.size);
  }
  if (run.ok && (run.written != printed || run.size != QSize(kSinkPageWidth, kSinkPageHeight))) {
    run.ok = false;
    run.failure = "wrote " + std::to_string(run.written) + " of " + std::to_string(printed) + " pages, " +
                  std::to_string(run.size.width()) + " x " + std::to_string(run.size.height());
  }
  return run;
}

// state.range(0): 1 prints every page twice in a row. The first print of a fresh process (the one
// an operator waits on after starting the program) is timed in a process of its own, started for
// it; the later print is timed in this process after an untimed one, as a lab's program prints job
// after job.
template <class Sink>
void SinkBenchRunJob(benchmark::State& state, CPrint::OutputType type, const char* name) {
  SinkBenchJob& job = SinkJob();
  const bool repeat = state.range(0) != 0;
  CPrint::Settings().m_outputType = type;
  const int distinct = job.pages;
  const int printed = repeat ? 2 * distinct : distinct;
  if (SinkBenchIsColdChild()) {
    SinkBenchPrinted run;
    for (auto _ : state) run = SinkBenchPrint<Sink>(job, printed);
    SinkBenchReportCold(run);
    return;
  }
  const SinkBenchRun cold =
      SinkBenchColdInChild(std::string("^") + name + "/" + std::to_string(state.range(0)) + "/",
                           SinkBenchSourceFolder(job.sources));
  if (!g_sinkBenchWarm) {
    SinkBenchPrint<Sink>(job, printed);
    g_sinkBenchWarm = true;
  }
  const uint64_t decodedPixels = CRaster::GetJpegDecodedPixels();
  SinkBenchPrinted run;
  for (auto _ : state) run = SinkBenchPrint<Sink>(job, printed);
  const double decoded = double(CRaster::GetJpegDecodedPixels() - decodedPixels);
  if (!cold.ok || !run.ok) {
    state.SkipWithError((cold.ok ? run.failure : "first print: " + cold.failure).c_str());
    return;
  }
  std::vector<SinkBenchPicture> pictures;
  for (int page = 0; page < distinct; ++page) SinkBenchAddPage4(pictures, job.sources, page, kSinkDpi);
  const SinkBenchLimit limit =
      SinkBenchPhysicalLimit(pictures, distinct, kSinkPageWidth, kSinkPageHeight,
                             JpegQualityFromLevel(CPrint::Settings().m_bitmapQuality));
  state.counters["peak_mb"] = run.peak;
  state.counters["faults_per_page"] = double(run.faults) / printed;
  state.counters["rendered"] = run.rendered;
  state.counters["pages_per_s"] = printed / run.seconds;
  state.counters["limit_pages_per_s"] = distinct / limit.seconds;
  SinkBenchReportAgainstLimit(state, run, decoded, limit, cold);
  state.counters["cold_faults_per_page"] = double(cold.faults) / printed;
}

void BM_BitmapSinkJob(benchmark::State& state) {
  SinkBenchRunJob<CPrintToBitmap>(state, CPrint::kToBitmap, "BM_BitmapSinkJob");
}
void BM_PdfSinkJob(benchmark::State& state) {
  SinkBenchRunJob<CPrintToPdf>(state, CPrint::kToPdf, "BM_PdfSinkJob");
}

}  // namespace

BENCHMARK(BM_BitmapSinkJob)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PdfSinkJob)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond);
SINK_BENCH_MAIN()
