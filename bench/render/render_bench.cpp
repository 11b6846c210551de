// A synthetic print job rendered the way the bitmap sink renders it: 8 x 10 inch pages at
// 300 dpi, each with four holders of distinct 24-megapixel JPEGs, and one class composite of
// 30 portraits, drawn through the printer device onto a bitmap context with colour management
// on and written as JPEG through the engine. The physical limit is measured in the same run:
// every source JPEG decoded once and every output page encoded once with libjpeg-turbo, spread
// over all cores. Pages come from a page of our own until the page kinds draw themselves.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QApplication>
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
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/raster.h"
#include "output/printsettings.h"
#include "output/printtopixdrop.h"
#include "output/render.h"
#include "output/renderdevice.h"
#include "pages/page.h"
#include "registry/profile.h"
#include "win32/paths.h"
// After the program's headers: its intent names are macros here.
#include <lcms2.h>

namespace {

using namespace yvoImage;

constexpr int kDpi = 300;
constexpr int kPageWidth = 8 * kDpi, kPageHeight = 10 * kDpi;

int BenchPages() {
  const char* pages = std::getenv("VELMORA_BENCH_PAGES");
  return pages ? std::max(1, std::atoi(pages)) : 2;
}

// A JPEG of distinct content: gradients shifted by the seed.
std::vector<unsigned char> BenchJpeg(int width, int height, int seed) {
  std::vector<unsigned char> pixels(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &pixels[(size_t(y) * width + x) * 3];
      p[0] = (unsigned char)((x + seed * 37) & 255);
      p[1] = (unsigned char)((y + seed * 11) & 255);
      p[2] = (unsigned char)(((x ^ y) + seed) & 255);
    }
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &out, &size, TJSAMP_420, 90, 0);
  std::vector<unsigned char> bytes(out, out + size);
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

void BenchWrite(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

struct BenchJob {
  QTemporaryDir folder;
  std::vector<std::string> holderFiles;    // four per page
  std::vector<std::string> portraitFiles;  // thirty
  std::string output;

  BenchJob() {
    const int pages = BenchPages();
    for (int i = 0; i < pages * 4; ++i) {
      holderFiles.push_back(folder.filePath(QStringLiteral("h%1.jpg").arg(i)).toStdString());
      BenchWrite(holderFiles.back(), BenchJpeg(6000, 4000, i));
    }
    for (int i = 0; i < 30; ++i) {
      portraitFiles.push_back(folder.filePath(QStringLiteral("p%1.jpg").arg(i)).toStdString());
      BenchWrite(portraitFiles.back(), BenchJpeg(4000, 6000, 100 + i));
    }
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
  CComPtr<T> object;
  CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<T>(), reinterpret_cast<void**>(&object));
  return object;
}

void BenchAddHolder(IImageComposite* items, const std::string& file, const TYvoFrame<>& frame) {
  CComPtr<IRaster> raster = BenchMake<IRaster>(CLSID_Raster);
  raster->LoadFile(_bstr_t(CString(win32::FromOsPath(file)).GetString()));
  CComPtr<IImage> holder = BenchMake<IImage>(CLSID_ImageHolder);
  CComPtr<IPictureHolder> source;
  holder->QueryInterface(uuidof<IPictureHolder>(), reinterpret_cast<void**>(&source));
  source->SetSource(raster);
  VARIANT end;
  end.vt = VT_EMPTY;
  items->AddItem(end, nullptr, &frame, nullptr, holder);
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

void BenchRenderPage(BenchJob& job, int page) {
  BenchPage printable(BenchCompose(job, page));
  CBitmapDC canvas;
  canvas.m_background = 0xFFFFFF;
  canvas.Create(nullptr, kDpi, kDpi, kPageWidth, kPageHeight);
  {
    ThePrinterDevice device(canvas.GetSafeHdc(), 1);
    RenderPageOnPaper(device, {0, 0, kPageWidth, kPageHeight}, printable, {Inch, 8, 10, 0}, 0);
  }
  CBitmap bitmap;
  canvas.Release(&bitmap);
  CComPtr<IRaster> raster = BenchMake<IRaster>(CLSID_Raster);
  raster->LoadBitmapHandle(bitmap.Detach());
  const std::string path = job.output + std::to_string(page) + ".jpg";
  raster->SaveFile(_bstr_t(CString(win32::FromOsPath(path)).GetString()), kFormatJpegFile, 24, 2);
}

// Every source decoded once, every page encoded once, on all cores.
double BenchPhysicalSeconds(BenchJob& job, int pages) {
  std::vector<std::string> files = job.holderFiles;
  files.insert(files.end(), job.portraitFiles.begin(), job.portraitFiles.end());
  std::vector<std::vector<unsigned char>> sources;
  for (const std::string& file : files) {
    FILE* f = std::fopen(file.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    std::vector<unsigned char> bytes(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    std::fclose(f);
    sources.push_back(std::move(bytes));
  }
  const std::vector<unsigned char> page(size_t(kPageWidth) * kPageHeight * 3, 128);
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> next{0};
  const int tasks = int(sources.size()) + pages;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
    workers.emplace_back([&] {
      tjhandle decoder = tjInitDecompress(), encoder = tjInitCompress();
      std::vector<unsigned char> pixels;
      for (int task; (task = next++) < tasks;) {
        if (task < int(sources.size())) {
          int w = 0, h = 0, sub = 0, space = 0;
          const std::vector<unsigned char>& bytes = sources[size_t(task)];
          tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &w, &h, &sub, &space);
          pixels.resize(size_t(w) * h * 3);
          tjDecompress2(decoder, bytes.data(), bytes.size(), pixels.data(), w, 0, h, TJPF_RGB, 0);
        } else {
          unsigned char* out = nullptr;
          unsigned long size = 0;
          tjCompress2(encoder, page.data(), kPageWidth, 0, kPageHeight, TJPF_RGB, &out, &size, TJSAMP_420, 90,
                      0);
          tjFree(out);
        }
      }
      tjDestroy(decoder);
      tjDestroy(encoder);
    });
  for (std::thread& worker : workers) worker.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RenderPrintJob(benchmark::State& state) {
  BenchJob& job = Job();
  const int pages = BenchPages() + 1;  // the holder pages and the composite
  double rendered = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int page = 0; page < pages; ++page) BenchRenderPage(job, page);
    rendered = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double limit = BenchPhysicalSeconds(job, pages);
  state.counters["pages_per_s"] = pages / rendered;
  state.counters["limit_pages_per_s"] = pages / limit;
  state.counters["ratio_to_limit"] = limit / rendered;
}
BENCHMARK(BM_RenderPrintJob)->Iterations(1)->Unit(benchmark::kSecond);

// The same pages through the output-driver sink and the Generic driver writing JPEG files.
void BM_DriverPrintJob(benchmark::State& state) {
  BenchJob& job = Job();
  const int pages = BenchPages() + 1;
  static const bool registered = [&job] {
    const std::string registry = job.folder.filePath(QStringLiteral("registry")).toStdString();
    setenv("VELMORA_REGISTRY_DIR", registry.c_str(), 1);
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
  WriteProfileStringW(section, u"Path", CString(win32::FromOsPath(job.output + "-driver")));
  WriteProfileInt(section, u"DPI", kDpi);
  std::vector<std::unique_ptr<BenchPage>> printable;
  for (int page = 0; page < pages; ++page)
    printable.push_back(std::make_unique<BenchPage>(BenchCompose(job, page)));
  double rendered = 0;
  bool ok = true;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CPrintTo> sink = CreatePrintToPixdrop(nullptr);
    ok = sink->Start(nullptr, pages);
    for (int page = 0; ok && page < pages; ++page)
      ok = sink->PrintOnePage(printable[size_t(page)].get(), 1, -1);
    ok = sink->Stop(ok) && ok;
    rendered = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  settings.m_outputType = previousType;
  if (!ok) {
    state.SkipWithError("the driver job failed");
    return;
  }
  const double limit = BenchPhysicalSeconds(job, pages);
  state.counters["pages_per_s"] = pages / rendered;
  state.counters["limit_pages_per_s"] = pages / limit;
  state.counters["ratio_to_limit"] = limit / rendered;
}
BENCHMARK(BM_DriverPrintJob)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
