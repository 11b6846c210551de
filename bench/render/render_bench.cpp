// A synthetic print job rendered the way the bitmap sink renders it: 8 x 10 inch pages at
// 300 dpi, each with four holders of distinct 24-megapixel JPEGs, and one class composite of
// 30 portraits, drawn through the printer device onto a bitmap context with colour management
// on and written as JPEG through the engine, the way a print run does it: each page planned on
// the calling thread, then drawn and encoded beside the next pages, a few pages deep. The
// physical limit is measured in the same run: every source JPEG decoded once and every output
// page encoded once with libjpeg-turbo, spread over all cores. Pages come from a page of our own.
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
    portraitFiles = SinkBenchSources(folder, "p", 30, 4000, 6000, 100);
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

// Every source decoded once, every page encoded once, on all cores.
double BenchPhysicalSeconds(BenchJob& job, int pages, double* cpuSeconds) {
  std::vector<std::string> files = job.holderFiles;
  files.insert(files.end(), job.portraitFiles.begin(), job.portraitFiles.end());
  return SinkBenchPhysicalSeconds(files, pages, kPageWidth, kPageHeight, cpuSeconds);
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
  double rendered = 0;
  double cpu = 0;
  bool ok = true;
  uint64_t decodes = 0;
  for (auto _ : state) {
    SinkBenchResetPeak();
    cpu = SinkBenchCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    decodes = CRaster::GetJpegDecodeCount();
    CRenderPipeline pipeline;
    for (int page = 0; ok && page < pages; ++page)
      ok = pipeline.Add(std::make_unique<BenchPageStep>(job, page));
    ok = ok && pipeline.FinishAll();
    decodes = CRaster::GetJpegDecodeCount() - decodes;
    rendered = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = SinkBenchCpuSeconds() - cpu;
  }
  const double peak = SinkBenchPeakMegabytes();
  if (!ok) {
    state.SkipWithError("a page was not drawn");
    return;
  }
  // The limit decodes every source once: so must the run.
  const size_t sources = job.holderFiles.size() + job.portraitFiles.size();
  if (decodes != sources) {
    const std::string wrong = std::to_string(decodes) + " decodes of " + std::to_string(sources) + " sources";
    state.SkipWithError(wrong.c_str());
    return;
  }
  double limitCpu = 0;
  const double limit = BenchPhysicalSeconds(job, pages, &limitCpu);
  state.counters["peak_mb"] = peak;
  state.counters["pages_per_s"] = pages / rendered;
  state.counters["limit_pages_per_s"] = pages / limit;
  state.counters["ratio_to_limit"] = limit / rendered;
  state.counters["cpu_s"] = cpu;
  state.counters["limit_cpu_s"] = limitCpu;
  state.counters["cpu_ratio"] = cpu > 0 ? limitCpu / cpu : 0;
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
  double rendered = 0;
  double cpu = 0;
  bool ok = true;
  std::string failure;
  for (auto _ : state) {
    QDir(QString::fromStdString(driverFolder)).removeRecursively();
    SinkBenchResetPeak();
    cpu = SinkBenchCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CPrintTo> sink = CreatePrintToPixdrop(nullptr);
    ok = sink->Start(nullptr, pages);
    for (int page = 0; ok && page < pages; ++page) {
      // Made when printed and let go after, as the print run makes them (counted, so that the
      // sink may hold a page it draws ahead): pages kept for the whole run would hold their
      // decoded pictures and make the peak grow with the job.
      const std::shared_ptr<BenchPage> printable = MakePage<BenchPage>(BenchCompose(job, page));
      ok = sink->PrintOnePage(printable.get(), 1, -1);
    }
    ok = sink->Stop(ok) && ok;
    if (!ok) failure = CStringToUtf8(sink->GetErrorMessage());
    rendered = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = SinkBenchCpuSeconds() - cpu;
  }
  const double peak = SinkBenchPeakMegabytes();
  settings.m_outputType = previousType;
  if (!ok) {
    failure = "the driver job failed: " + failure;
    state.SkipWithError(failure.c_str());
    return;
  }
  // Every page a JPEG file of the page's size somewhere under the driver's folder.
  int written = 0;
  QSize size;
  for (QDirIterator files(QString::fromStdString(driverFolder), {QStringLiteral("*.jpg")}, QDir::Files,
                          QDirIterator::Subdirectories);
       files.hasNext(); ++written)
    size = QImageReader(files.next()).size();
  if (written != pages || size != QSize(kPageWidth, kPageHeight)) {
    const std::string wrong = "the driver wrote " + std::to_string(written) + " of " + std::to_string(pages) +
                              " pages, " + std::to_string(size.width()) + " x " +
                              std::to_string(size.height());
    state.SkipWithError(wrong.c_str());
    return;
  }
  double limitCpu = 0;
  const double limit = BenchPhysicalSeconds(job, pages, &limitCpu);
  state.counters["peak_mb"] = peak;
  state.counters["pages_per_s"] = pages / rendered;
  state.counters["limit_pages_per_s"] = pages / limit;
  state.counters["ratio_to_limit"] = limit / rendered;
  state.counters["cpu_s"] = cpu;
  state.counters["limit_cpu_s"] = limitCpu;
  state.counters["cpu_ratio"] = cpu > 0 ? limitCpu / cpu : 0;
}
BENCHMARK(BM_DriverPrintJob)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

SINK_BENCH_MAIN()
