// A synthetic print job rendered the way the bitmap sink renders it: 8 x 10 inch pages at
// 300 dpi, each with four holders of distinct 24-megapixel JPEGs, and one class composite of
// 30 portraits, drawn through the printer device onto a bitmap context with colour management
// on and written as JPEG through the engine, the way a print run does it: each page planned on
// the calling thread, then drawn and encoded beside the next pages, a few pages deep; and the
// same pages through the output-driver sink. The physical limit is measured in the same run
// (SinkBenchPhysicalLimit: every source decoded once as its frame needs it, DCT-scaled and
// column-cropped, and every page encoded once at the sink's quality, on all cores); wall and
// processor time of both are printed side by side. The first print of a fresh process is timed in
// a process started for it (the cold_ figures), the later one after an untimed print.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QImageReader>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "com/atlbase.h"
#include "controls/memdc.h"
#include "core/colormanagement.h"
#include "core/driversettings.h"
#include "imaging/deferreddrawing.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/raster.h"
#include "output/printsettings.h"
#include "output/printtopixdrop.h"
#include "output/render.h"
#include "output/renderdevice.h"
#include "output/renderpipeline.h"
#include "pages/page.h"
#include "registry/profile.h"
#include "sinkbenchjob.h"
#include "win32/paths.h"
// After the program's headers: its intent names are macros here.
#include <lcms2.h>

namespace {

using namespace yvoImage;

constexpr int kDpi = 300;
constexpr int kPageWidth = 8 * kDpi, kPageHeight = 10 * kDpi;

int BenchPages() { return SinkBenchPages(); }

struct BenchJob {
  QTemporaryDir folder;
  std::vector<std::string> holderFiles;    // four per page
  std::vector<std::string> portraitFiles;  // thirty
  std::string output;

  BenchJob() {
    const int pages = BenchPages();
    holderFiles = SinkBenchSources(folder, "h", pages * 4, 6000, 4000, 0);
    portraitFiles = SinkBenchSources(folder, "p", 30, 4000, 6000, kSinkBenchSecondSeeds);
    output = folder.filePath(QStringLiteral("out")).toStdString();
    // The output profile: a wide-gamut matrix profile of LittleCMS.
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
    CPrint::Settings().m_outputType = CPrint::kToBitmap;
    CPrint::Settings().m_profileBitmap = CString(win32::FromOsPath(profilePath));
  }
};

BenchJob& Job() {
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication app = (setenv("QT_QPA_PLATFORM", "offscreen", 0), QApplication(argc, argv));
  static BenchJob job;
  RegisterEngineClasses();
  return job;
}

template <class T>
CComPtr<T> BenchMake(REFCLSID clsid) {
  return SinkBenchMake<T>(clsid);
}

void BenchAddHolder(IImageComposite* items, const std::string& file, const TYvoFrame<>& frame) {
  SinkBenchAddHolder(items, file, frame);
}

class BenchPage : public CPage {
 public:
  explicit BenchPage(CComPtr<IImage> image) : CPage(nullptr), m_image(std::move(image)) {}
  CPageDesignInfo GetDesignInfo() override { return {Inch, 8, 10, 0}; }
  CComPtr<IImage> GetImage(int) override { return m_image; }

 private:
  CComPtr<IImage> m_image;
};

// Page n of the job: four holders, or (after them) the class composite.
CComPtr<IImage> BenchCompose(BenchJob& job, int page) {
  CComPtr<IImage> composite = BenchMake<IImage>(CLSID_CompositeImage);
  const ImageSize size{Inch, 8, 10, 0};
  composite->SetSize(&size);
  CComPtr<IImageComposite> items;
  composite->QueryInterface(uuidof<IImageComposite>(), reinterpret_cast<void**>(&items));
  if (page * 4 < int(job.holderFiles.size())) {
    for (int i = 0; i < 4; ++i)
      BenchAddHolder(items, job.holderFiles[size_t(page * 4 + i)],
                     {Inch, 2.0 + 4.0 * (i % 2), 2.5 + 5.0 * (i / 2), 3.8, 4.8, 0});
  } else {
    for (int i = 0; i < 30; ++i)
      BenchAddHolder(items, job.portraitFiles[size_t(i)],
                     {Inch, 0.8 + 1.6 * (i % 5), 0.9 + 1.5 * (i / 5), 1.2, 1.4, 0});
  }
  return composite;
}

// Every source decoded once as its frame needs it, every page encoded once at the sinks' quality
// (both write at level 2), on all cores.
SinkBenchLimit BenchPhysicalLimit(BenchJob& job, int pages) {
  std::vector<SinkBenchPicture> pictures;
  const int holderPages = int(job.holderFiles.size()) / 4;
  for (int page = 0; page < holderPages; ++page) SinkBenchAddPage4(pictures, job.holderFiles, page, kDpi);
  for (int i = 0; i < 30; ++i) {
    const double width = 1.2 * kDpi, height = 1.4 * kDpi;
    const double centreX = (0.8 + 1.6 * (i % 5)) * kDpi, centreY = (0.9 + 1.5 * (i / 5)) * kDpi;
    pictures.push_back({job.portraitFiles[size_t(i)], int(std::lround(centreX - width / 2)),
                        int(std::lround(centreY - height / 2)), int(std::lround(width)),
                        int(std::lround(height))});
  }
  return SinkBenchPhysicalLimit(pictures, pages, kPageWidth, kPageHeight, JpegQualityFromLevel(2));
}

// The figures a benchmark prints: its timed print and the first print of a fresh process beside
// the limit's.
void BenchReport(benchmark::State& state, const SinkBenchRun& run, const SinkBenchRun& cold, int pages,
                 double decoded, const SinkBenchLimit& limit) {
  state.counters["peak_mb"] = run.peak;
  state.counters["pages_per_s"] = pages / run.seconds;
  state.counters["limit_pages_per_s"] = pages / limit.seconds;
  SinkBenchReportAgainstLimit(state, run, decoded, limit, cold);
}

// Starts a timed print: the peak, the processor time and the clock from here.
SinkBenchRun BenchStart(std::chrono::steady_clock::time_point* start) {
  SinkBenchRun run;
  SinkBenchResetPeak();
  run.faults = SinkBenchPageFaults();
  run.cpu = SinkBenchCpuSeconds();
  *start = std::chrono::steady_clock::now();
  return run;
}

void BenchStop(SinkBenchRun& run, std::chrono::steady_clock::time_point start) {
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpu = SinkBenchCpuSeconds() - run.cpu;
  run.faults = SinkBenchPageFaults() - run.faults;
  run.peak = SinkBenchPeakMegabytes();
}

// The timed print of a benchmark: in a process started for a first print, printed once and
// reported; else the first print of a fresh process is timed in such a process (the filter names
// the benchmark), this process prints once untimed and then the timed print.
template <class Print>
bool BenchPrints(benchmark::State& state, const char* filter, BenchJob& job, Print print, SinkBenchRun* run,
                 SinkBenchRun* cold, double* decoded) {
  if (SinkBenchIsColdChild()) {
    for (auto _ : state) *run = print();
    SinkBenchReportCold(*run);
    return false;
  }
  *cold = SinkBenchColdInChild(filter, SinkBenchSourceFolder(job.holderFiles));
  print();
  const uint64_t before = CRaster::GetJpegDecodedPixels();
  for (auto _ : state) *run = print();
  *decoded = double(CRaster::GetJpegDecodedPixels() - before);
  if (!cold->ok || !run->ok) {
    state.SkipWithError((cold->ok ? run->failure : "first print: " + cold->failure).c_str());
    return false;
  }
  return true;
}

// One page drawn and saved: planned here, made, landed and encoded when the pipeline runs it.
class BenchPageStep : public CRenderPipeline::Step {
 public:
  BenchPageStep(BenchJob& job, int page) : m_page(BenchCompose(job, page)) {
    m_path = job.output + std::to_string(page) + ".jpg";
    m_canvas.m_background = 0xFFFFFF;
    m_canvas.Create(nullptr, kDpi, kDpi, kPageWidth, kPageHeight);
    ThePrinterDevice device(m_canvas.GetSafeHdc(), 1);
    RenderPageOnPaper(device, {0, 0, kPageWidth, kPageHeight}, m_page, {Inch, 8, 10, 0}, 0);
    m_drawing.Close();
  }
  void Run() override {
    if (FAILED(m_drawing.Run())) throw std::runtime_error("the page was not drawn");
    // Handed over as the bitmap sink hands its pages: taken, not copied.
    CBitmap bitmap;
    m_canvas.Release(&bitmap);
    CComPtr<IRaster> raster = BenchMake<IRaster>(CLSID_Raster);
    raster->LoadBitmapHandle(bitmap.Detach());
    raster->SaveFile(_bstr_t(CString(win32::FromOsPath(m_path)).GetString()), kFormatJpegFile, 24, 2);
  }
  // Started once the page's pictures are made, as the bitmap sink starts its pages.
  void WhenReady(std::function<void()> start) override { m_drawing.WhenMade(std::move(start)); }
  bool Finish(std::exception_ptr failure) override { return !failure; }

 private:
  BenchPage m_page;
  std::string m_path;
  // Opened before the page is drawn and closed once it is planned.
  yvoImage::CDeferredDrawing m_drawing;
  CBitmapDC m_canvas;
};

void BM_RenderPrintJob(benchmark::State& state) {
  BenchJob& job = Job();
  const int pages = BenchPages() + 1;  // the holder pages and the composite
  const size_t sources = job.holderFiles.size() + job.portraitFiles.size();
  const auto print = [&] {
    std::chrono::steady_clock::time_point start;
    SinkBenchRun run = BenchStart(&start);
    const uint64_t decodes = CRaster::GetJpegDecodeCount();
    CRenderPipeline pipeline;
    for (int page = 0; run.ok && page < pages; ++page)
      run.ok = pipeline.Add(std::make_unique<BenchPageStep>(job, page));
    run.ok = run.ok && pipeline.FinishAll();
    const uint64_t made = CRaster::GetJpegDecodeCount() - decodes;
    BenchStop(run, start);
    if (!run.ok) run.failure = "a page was not drawn";
    // The limit decodes every source once: so must the run.
    if (run.ok && made != sources) {
      run.ok = false;
      run.failure = std::to_string(made) + " decodes of " + std::to_string(sources) + " sources";
    }
    return run;
  };
  SinkBenchRun run, cold;
  double decoded = 0;
  if (!BenchPrints(state, "^BM_RenderPrintJob/", job, print, &run, &cold, &decoded)) return;
  BenchReport(state, run, cold, pages, decoded, BenchPhysicalLimit(job, pages));
}
BENCHMARK(BM_RenderPrintJob)->Iterations(1)->Unit(benchmark::kSecond);

// The same pages through the output-driver sink and the Generic driver writing JPEG files.
void BM_DriverPrintJob(benchmark::State& state) {
  BenchJob& job = Job();
  const int pages = BenchPages() + 1;
  static const bool registered = [&job] {
    const std::string registry = job.folder.filePath(QStringLiteral("registry")).toStdString();
    setenv("VELMORA_REGISTRY_DIR", registry.c_str(), 1);
    // The driver's settings are read from the application's profile: without its key nothing
    // written below would be kept, and the driver would start with no output folder.
    AfxProfile().SetRegistryKey(u"Velmora");
    AfxProfile().SetProfileName(u"Bundrix");
    const std::string command = std::string("'") + BENCH_REGSVR_PATH + "' /s '" + BENCH_GENERIC_PATH + "'";
    return std::system(command.c_str()) == 0;
  }();
  if (!registered) {
    state.SkipWithError("the Generic driver could not be registered");
    return;
  }
  CoInitialize(nullptr);
  const CLSID generic = {0xAFCFAA8E, 0x0F49, 0x48A4, {0xBF, 0x58, 0xBA, 0x75, 0x4B, 0x74, 0x23, 0xBD}};
  CPrint& settings = CPrint::Settings();
  const int previousType = settings.m_outputType;
  settings.m_outputType = CPrint::kToPixdrop;
  settings.m_driver = MakeDriverDescriptor(generic);
  settings.m_toFileRerender = true;
  settings.m_profileDriver = settings.m_profileBitmap;
  const CString section = CString(u"Print\\Pixdrop\\") + FormatClassID(generic);
  const std::string driverFolder = job.output + "-driver";
  WriteProfileStringW(section, u"Path", CString(win32::FromOsPath(driverFolder)));
  WriteProfileInt(section, u"DPI", kDpi);
  const auto print = [&] {
    QDir(QString::fromStdString(driverFolder)).removeRecursively();
    std::chrono::steady_clock::time_point start;
    SinkBenchRun run = BenchStart(&start);
    std::unique_ptr<CPrintTo> sink = CreatePrintToPixdrop(nullptr);
    run.ok = sink->Start(nullptr, pages);
    for (int page = 0; run.ok && page < pages; ++page) {
      // Made when printed and let go after, as the print run makes them (counted, so that the
      // sink may hold a page it draws ahead): pages kept for the whole run would hold their
      // decoded pictures and make the peak grow with the job.
      const std::shared_ptr<BenchPage> printable = MakePage<BenchPage>(BenchCompose(job, page));
      run.ok = sink->PrintOnePage(printable.get(), 1, -1);
    }
    run.ok = sink->Stop(run.ok) && run.ok;
    if (!run.ok) run.failure = "the driver job failed: " + CStringToUtf8(sink->GetErrorMessage());
    BenchStop(run, start);
    // Every page a JPEG file of the page's size somewhere under the driver's folder.
    int written = 0;
    QSize size;
    for (QDirIterator files(QString::fromStdString(driverFolder), {QStringLiteral("*.jpg")}, QDir::Files,
                            QDirIterator::Subdirectories);
         files.hasNext(); ++written)
      size = QImageReader(files.next()).size();
    if (run.ok && (written != pages || size != QSize(kPageWidth, kPageHeight))) {
      run.ok = false;
      run.failure = "the driver wrote " + std::to_string(written) + " of " + std::to_string(pages) +
                    " pages, " + std::to_string(size.width()) + " x " + std::to_string(size.height());
    }
    return run;
  };
  SinkBenchRun run, cold;
  double decoded = 0;
  const bool printed = BenchPrints(state, "^BM_DriverPrintJob/", job, print, &run, &cold, &decoded);
  settings.m_outputType = previousType;
  if (printed) BenchReport(state, run, cold, pages, decoded, BenchPhysicalLimit(job, pages));
}
BENCHMARK(BM_DriverPrintJob)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

SINK_BENCH_MAIN()
