// A smaller print job through the print command to the one-document printer sink, printing
// into a file of a private CUPS queue so nothing reaches a device: 8 x 10 inch pages at 300 dpi,
// each with four holders of distinct 24-megapixel JPEGs, walked by the print loop with the
// printing dialog shown and colour management on. Set against the physical limit measured in the
// same run (SinkBenchPhysicalLimit: every source decoded once as its frame needs it, DCT-scaled
// and column-cropped, on all cores; the raster's run-length coding costs little, so no encoding is
// counted), wall and processor time side by side. The first print of a fresh process is timed in
// a process started for it (the cold_ figures), the later one after an untimed print.
#include <benchmark/benchmark.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "afx/dialoghook.h"
#include "afx/winapp.h"
#include "com/atlbase.h"
#include "core/colormanagement.h"
#include "cupstestserver.h"
#include "imaging/designimage.h"
#include "imaging/raster.h"
#include "output/printcommand.h"
#include "output/printerselection.h"
#include "output/printsettings.h"
#include "output/printto.h"
#include "output/printtoprinter.h"
#include "pages/page.h"
#include "registry/profile.h"
#include "sinkbenchjob.h"
#include "win32/paths.h"
// After the program's headers: its intent names are macros here.
#include <lcms2.h>

namespace {

using namespace yvoImage;

class PrinterBenchPage : public CPage {
 public:
  PrinterBenchPage(CComPtr<IImage> image, CString title)
      : CPage(nullptr), m_image(std::move(image)), m_title(std::move(title)) {}
  CPageDesignInfo GetDesignInfo() override { return {Inch, 8, 10, 0}; }
  CComPtr<IImage> GetImage(int) override { return m_image; }
  CString GetTitle() override { return m_title; }
  int GetVersionIndex() override { return -1; }
  void SelectVersion(int) override {}
  void PrepareAll() override {}

 private:
  CComPtr<IImage> m_image;
  CString m_title;
};

// One subject whose pack pages are the job's pages.
class PrinterBenchRun : public CPrintRunWalk {
 public:
  explicit PrinterBenchRun(int pages) : m_pages(pages) {}
  bool StreamSubjects(SubjectStream& stream) override { return stream.OnSubject(u"S1"); }
  bool StreamPackages(const CString&, ItemStream& stream) override {
    for (int i = 0; i < m_pages; ++i)
      if (!stream.OnItem(kPrintPackPage, CString(u"P") + CString(std::to_string(i).c_str()), 1, -1))
        return false;
    return true;
  }
  bool HasPackages(const CString&) override { return m_pages > 0; }
  std::vector<CString> GetSelectedSubjects() override { return {u"S1"}; }
  int GetSortMode() override { return 1; }
  std::shared_ptr<CInfoSource> GetSubjectInfo(const CString&) override { return nullptr; }

 private:
  int m_pages;
};

class PrinterBenchDocument : public CPrintJobDocument {
 public:
  CString GetJobName() override { return u"/jobs/Bench.voj"; }
  CString GetPathName() override { return u"/jobs/Bench.voj"; }
  CString GetObjectString(const CTypedObjectID&) override { return CString(); }
  CInfoSource* GetInfoSource() override { return nullptr; }
};

// Answers "Print to file" with the job's output file and counts message boxes.
class PrinterBenchAnswer : public afx::DialogHook {
 public:
  explicit PrinterBenchAnswer(std::u16string file) : m_file(std::move(file)) {
    m_previous = afx::SetDialogHook(this);
  }
  ~PrinterBenchAnswer() override { afx::SetDialogHook(m_previous); }
  int MessageBox(HWND, const std::u16string& text, const std::u16string&, UINT) override {
    ++boxes;
    lastBox = CStringToUtf8(CString(text.c_str()));
    return IDOK;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string&,
                                           const std::u16string&, const std::u16string&, DWORD) override {
    return m_file;
  }
  int boxes = 0;
  std::string lastBox;

 private:
  std::u16string m_file;
  afx::DialogHook* m_previous = nullptr;
};

// Pages are made when the loop asks for them and dropped once printed, as the program's are.
struct PrinterBenchJob : public CPrintLoopJob {
  QTemporaryDir folder;
  std::vector<std::string> sources;  // four per page
  int pages = 0;
  std::string output;
  std::string profilePath;

  std::shared_ptr<CPage> MakePage(int, const CString& key, const CString&) override {
    const int index = std::atoi(CStringToUtf8(key).c_str() + 1);
    if (index < 0 || index >= pages) return nullptr;
    return ::MakePage<PrinterBenchPage>(SinkBenchPage4(sources, index),
                                        CString(u"Page ") + CString(std::to_string(index + 1).c_str()));
  }
  std::shared_ptr<void> HoldImageMode(int mode) override { return std::make_shared<int>(mode); }
  void SetQueuePageStatus(const CString&, bool) override {}

  void Build() {
    pages = SinkBenchPages();
    sources = SinkBenchSources(folder, "h", pages * 4, 6000, 4000, 0);
    output = folder.filePath(QStringLiteral("job.prn")).toStdString();
    // The printer's profile: a wide-gamut matrix profile of LittleCMS, as in the other sinks' runs.
    cmsCIExyY white{0.3127, 0.329, 1.0};
    cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    profilePath = folder.filePath(QStringLiteral("printer.icc")).toStdString();
    cmsSaveProfileToFile(profile, profilePath.c_str());
    cmsCloseProfile(profile);
    cmsFreeToneCurve(curve);
  }
};

// The application, a profile of the run and the private scheduler; the reason when one fails.
PrinterBenchJob* PrinterJob(std::string* error) {
  static std::string failure;
  static PrinterBenchJob* job = [] {
    static QTemporaryDir registry;
    setenv("VELMORA_REGISTRY_DIR", registry.path().toStdString().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed: Qt's objects must not go in the exit handlers.
    auto* app = new CWinApp;
    app->CreateQtApp();
    AfxProfile().SetRegistryKey(u"Velmora");
    AfxProfile().SetProfileName(u"Bundrix");
    RegisterEngineClasses();
    if (!cupstest::Start(&failure)) return static_cast<PrinterBenchJob*>(nullptr);
    auto* made = new PrinterBenchJob;
    // The job outlives the exit handlers; its sources (gigabytes at 64 pages) go with the run.
    static const std::string folder = made->folder.path().toStdString();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    made->Build();
    ColorManagementSettings::Current() = {1, 0, 0};
    CPrint& print = CPrint::Settings();
    print.m_outputType = CPrint::kToPrinter;
    print.m_printer = PrinterSelection();
    print.m_printer.m_name = u"velmora-photo";
    print.m_printer.SetColorProfile(CString(win32::FromOsPath(made->profilePath)));
    print.m_profilePrinter = print.m_printer.GetColorProfile();
    print.m_pickBestSize = 1;
    print.m_printDpi = 300;
    print.m_cutMarksOn = false;
    print.m_align = 1;
    print.m_mirror = false;
    print.m_backprintText = CString();
    print.m_what = 0;
    print.m_batchPrint = 0;
    return made;
  }();
  if (error) *error = failure;
  return job;
}

// The raster pages in the output file that carry a picture where the first holder lies, and
// the last page's size in pixels.
int PrinterBenchReadBack(const std::string& path, unsigned* width, unsigned* height) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  int count = 0;
  cups_page_header2_t header;
  std::vector<unsigned char> line;
  while (raster && cupsRasterReadHeader2(raster, &header)) {
    line.resize(header.cupsBytesPerLine);
    const unsigned sampleX = header.HWResolution[0] * 2, sampleY = header.HWResolution[1] * 5 / 2;
    bool drawn = false;
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      cupsRasterReadPixels(raster, line.data(), header.cupsBytesPerLine);
      if (y == sampleY && sampleX < header.cupsWidth) {
        const unsigned char* p = &line[size_t(sampleX) * 3];
        drawn = p[0] != 255 || p[1] != 255 || p[2] != 255;
      }
    }
    *width = header.cupsWidth;
    *height = header.cupsHeight;
    count += drawn ? 1 : 0;
  }
  if (raster) cupsRasterClose(raster);
  close(fd);
  return count;
}

void BM_PrinterOneJob(benchmark::State& state) {
  std::string error;
  PrinterBenchJob* job = PrinterJob(&error);
  if (!job) {
    state.SkipWithError(error.c_str());
    return;
  }
  const int pages = job->pages;
  PrinterBenchAnswer answer(win32::FromOsPath(job->output));
  PrinterBenchRun run(pages);
  CPrintCommand command;
  command.run = &run;
  command.job = job;
  command.askWhatToPrint = [](std::map<int, int>& chosen) {
    chosen.clear();
    return true;
  };
  command.makeSink = [] {
    return std::unique_ptr<CPrintTo>(
        std::make_unique<CPrintToPrinterOne>(nullptr, std::make_shared<PrinterBenchDocument>(), true));
  };
  // One print, timed; the peak is read before the output is.
  const auto printOnce = [&] {
    SinkBenchRun timed;
    unlink(job->output.c_str());
    SinkBenchResetPeak();
    timed.faults = SinkBenchPageFaults();
    timed.cpu = SinkBenchCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    RunPrintSequence(command);
    timed.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timed.cpu = SinkBenchCpuSeconds() - timed.cpu;
    timed.faults = SinkBenchPageFaults() - timed.faults;
    timed.peak = SinkBenchPeakMegabytes();
    unsigned width = 0, height = 0;
    const int printed = PrinterBenchReadBack(job->output, &width, &height);
    if (answer.boxes != 0 || printed != pages) {
      timed.ok = false;
      timed.failure = "the printer job failed: " + std::to_string(printed) + " of " + std::to_string(pages) +
                      " pages, " + std::to_string(answer.boxes) + " boxes " + answer.lastBox;
    }
    return timed;
  };
  // The first print of a fresh process is timed in a process started for it; this one prints once
  // untimed before the timed print, as a lab's program prints job after job.
  if (SinkBenchIsColdChild()) {
    SinkBenchRun timed;
    for (auto _ : state) timed = printOnce();
    SinkBenchReportCold(timed);
    return;
  }
  const SinkBenchRun cold = SinkBenchColdInChild("^BM_PrinterOneJob/", SinkBenchSourceFolder(job->sources));
  printOnce();
  const uint64_t decodedBefore = CRaster::GetJpegDecodedPixels();
  SinkBenchRun timed;
  for (auto _ : state) timed = printOnce();
  const double decoded = double(CRaster::GetJpegDecodedPixels() - decodedBefore);
  if (!cold.ok || !timed.ok) {
    state.SkipWithError((cold.ok ? timed.failure : "first print: " + cold.failure).c_str());
    return;
  }
  unsigned width = 0, height = 0;
  PrinterBenchReadBack(job->output, &width, &height);
  // The raster's run-length coding costs little, so no encoding is counted.
  std::vector<SinkBenchPicture> pictures;
  for (int page = 0; page < pages; ++page) SinkBenchAddPage4(pictures, job->sources, page, 300);
  const SinkBenchLimit limit = SinkBenchPhysicalLimit(pictures, 0, 2400, 3000, 95);
  state.counters["peak_mb"] = timed.peak;
  state.counters["page_width"] = width;
  state.counters["page_height"] = height;
  state.counters["pages_per_s"] = pages / timed.seconds;
  state.counters["limit_pages_per_s"] = pages / limit.seconds;
  SinkBenchReportAgainstLimit(state, timed, decoded, limit, cold);
}
BENCHMARK(BM_PrinterOneJob)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

SINK_BENCH_MAIN()
