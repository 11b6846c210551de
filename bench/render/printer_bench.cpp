// A smaller print job through the print command to the one-document printer sink, printing
// into a file of a private CUPS queue so nothing reaches a device: 8 x 10 inch pages at 300 dpi,
// each with four holders of distinct 24-megapixel JPEGs, walked by the print loop with the
// printing dialog shown and colour management on. Set against the physical limit measured in the
// same run (SinkBenchPhysicalLimit: every source decoded once as its frame needs it, DCT-scaled
// and column-cropped, and every page coded once into the raster stream the printer sink spools,
// with the page header the program wrote, by the faster of libcups's own writer and the program's
// spool coder, on all cores), wall and processor time side by side. The first print of a fresh
// process is timed in a process started for it (the cold_ figures), the later one after an
// untimed print.
#include <benchmark/benchmark.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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
#include "print/winspool.h"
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
// the first page's header.
int PrinterBenchReadBack(const std::string& path, cups_page_header2_t* first) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
  int count = 0;
  cups_page_header2_t header;
  std::vector<unsigned char> line;
  while (raster && cupsRasterReadHeader2(raster, &header)) {
    if (count == 0) *first = header;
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
    count += drawn ? 1 : 0;
  }
  if (raster) cupsRasterClose(raster);
  close(fd);
  return count;
}

// The limit's coders of the printer's pages, each writing a worker's pages to its own copy of fd
// as the program's spool file takes them, under the header the program wrote.

// libcups's own writer, on a stream opened once for the worker (its mark written then).
SinkBenchCoderMaker PrinterBenchCupsCoder(const cups_page_header2_t& header, int fd) {
  return [header, fd]() -> SinkBenchPageCoder {
    struct Stream {
      int fd = -1;
      cups_raster_t* raster = nullptr;
      ~Stream() {
        if (raster) cupsRasterClose(raster);
        if (fd >= 0) close(fd);
      }
    };
    auto stream = std::make_shared<Stream>();
    stream->fd = dup(fd);
    stream->raster = cupsRasterOpen(stream->fd, CUPS_RASTER_WRITE_PWG);
    const auto code = [stream, header](const unsigned char* rgb, int width, int height) {
      cups_page_header2_t page = header;
      cupsRasterWriteHeader2(stream->raster, &page);
      for (int y = 0; y < height; ++y)
        cupsRasterWritePixels(stream->raster, const_cast<unsigned char*>(rgb) + size_t(y) * size_t(width) * 3,
                              unsigned(width) * 3);
    };
    // Its buffers are made by the first page's header and rows: a white page.
    const std::vector<unsigned char> white(size_t(header.cupsBytesPerLine) * header.cupsHeight, 255);
    code(white.data(), int(header.cupsWidth), int(header.cupsHeight));
    return code;
  };
}

// The program's spool coder (as the printer sink's pages are coded, but from rows of RGB and on
// one thread: the limit's workers code pages side by side), the page's bytes written whole.
SinkBenchCoderMaker PrinterBenchSpoolCoder(const cups_page_header2_t& header, int fd) {
  return [header, fd]() -> SinkBenchPageCoder {
    struct Spool {
      int fd = -1;
      print::SpoolPage page;
      ~Spool() {
        if (fd >= 0) close(fd);
      }
    };
    auto spool = std::make_shared<Spool>();
    spool->fd = dup(fd);
    DEVMODEW mode{};
    if (header.Orientation == CUPS_ORIENT_90) {
      mode.dmFields = DM_ORIENTATION;
      mode.dmOrientation = DMORIENT_LANDSCAPE;
    }
    const std::string paper = header.cupsPageSizeName;
    // The page's bytes at their largest, touched.
    spool->page.bytes.resize(
        4096 + size_t(header.cupsHeight) * (header.cupsBytesPerLine + header.cupsWidth / 128 + 2), 1);
    return [spool, header, mode, paper](const unsigned char* rgb, int width, int height) {
      print::SpoolDocument::MakePage(rgb, false, width, height, width * 3, int(header.HWResolution[0]),
                                     int(header.HWResolution[1]), double(header.PageSize[0]),
                                     double(header.PageSize[1]), paper, mode, spool->page);
      const std::vector<uint8_t>& bytes = spool->page.bytes;
      for (size_t at = 0; at < bytes.size();) {
        const ssize_t written = write(spool->fd, bytes.data() + at, bytes.size() - at);
        if (written <= 0) break;
        at += size_t(written);
      }
    };
  };
}

// The bytes a coder writes for the page after what opening its stream wrote; empty where it fails.
template <class Coder>
std::string PrinterBenchCoded(Coder coder, const cups_page_header2_t& header,
                              const std::vector<unsigned char>& page) {
  const int fd = memfd_create("coded", MFD_CLOEXEC);
  if (fd < 0) return {};
  const SinkBenchPageCoder code = coder(header, fd)();
  const off_t opened = lseek(fd, 0, SEEK_CUR);
  code(page.data(), int(header.cupsWidth), int(header.cupsHeight));
  std::string bytes(size_t(lseek(fd, 0, SEEK_CUR) - opened), '\0');
  const bool read = pread(fd, bytes.data(), bytes.size(), opened) == ssize_t(bytes.size());
  close(fd);
  return read ? bytes : std::string();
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
    cups_page_header2_t header{};
    const int printed = PrinterBenchReadBack(job->output, &header);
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
  cups_page_header2_t header{};
  PrinterBenchReadBack(job->output, &header);
  const int width = int(header.cupsWidth), height = int(header.cupsHeight);
  std::vector<SinkBenchPicture> pictures;
  for (int page = 0; page < pages; ++page) SinkBenchAddPage4(pictures, job->sources, page, 300);
  // Both coders must write the program's bytes, or the limit would time another format.
  const std::vector<unsigned char> page = SinkBenchLimitPage(pictures, width, height);
  const std::string cupsBytes = PrinterBenchCoded(PrinterBenchCupsCoder, header, page);
  if (cupsBytes.empty() || cupsBytes != PrinterBenchCoded(PrinterBenchSpoolCoder, header, page)) {
    state.SkipWithError("the limit's coders do not write the same raster page");
    return;
  }
  const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const SinkBenchLimit limit = SinkBenchPhysicalLimit(
      pictures, pages, width, height,
      {PrinterBenchCupsCoder(header, nothing), PrinterBenchSpoolCoder(header, nothing)});
  close(nothing);
  state.counters["peak_mb"] = timed.peak;
  state.counters["faults_per_page"] = double(timed.faults) / pages;
  state.counters["page_width"] = width;
  state.counters["page_height"] = height;
  state.counters["pages_per_s"] = pages / timed.seconds;
  state.counters["limit_pages_per_s"] = pages / limit.seconds;
  // Processor milliseconds of a page by libcups's writer and by the program's spool coder; the
  // limit's coder is the faster (0 the one, 1 the other).
  state.counters["limit_cups_ms"] = limit.coderSeconds.at(0) * 1e3;
  state.counters["limit_spool_ms"] = limit.coderSeconds.at(1) * 1e3;
  state.counters["limit_coder"] = double(limit.coder);
  SinkBenchReportAgainstLimit(state, timed, decoded, limit, cold);
  state.counters["cold_faults_per_page"] = double(cold.faults) / pages;
}
BENCHMARK(BM_PrinterOneJob)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

SINK_BENCH_MAIN()
