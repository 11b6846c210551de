// Pieces of the synthetic print job that the render benchmarks share: the page count, the source
// pictures (written as files; the print run reads them as the program would, and nothing keeps
// them in memory), the engine's objects, the physical limit and the peak memory.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <turbojpeg.h>
#include <unistd.h>
// After the C library's headers: the reader's header needs FILE and size_t declared first.
#include <jpeglib.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "com/atlbase.h"
#include "com/comdef.h"
#include "imaging/designimage.h"
#include "win32/largepages.h"
#include "win32/paths.h"
#include "win32/workerpool.h"

// VELMORA_BENCH_PAGES, else 2.
inline int SinkBenchPages() {
  const char* pages = std::getenv("VELMORA_BENCH_PAGES");
  return pages ? std::max(1, std::atoi(pages)) : 2;
}

// A JPEG of a pattern that differs by seed, so no two sources decode alike: each byte of the seed
// (up to 2^24) moves one channel's pattern, so seeds past 256 do not repeat earlier ones.
inline std::vector<unsigned char> SinkBenchJpeg(int width, int height, int seed) {
  const int low = seed & 255, middle = (seed >> 8) & 255, high = (seed >> 16) & 255;
  std::vector<unsigned char> pixels(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &pixels[(size_t(y) * width + x) * 3];
      p[0] = (unsigned char)((x + low * 37) & 255);
      p[1] = (unsigned char)((y + low * 11 + middle * 59) & 255);
      p[2] = (unsigned char)(((x ^ y) + low + high * 97) & 255);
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

// The folder of the sources when this process was started to print a job's first page for a
// parent that made them (see SinkBenchColdInChild); else null.
inline const char* SinkBenchGivenSources() {
  const char* folder = std::getenv("VELMORA_BENCH_SOURCES");
  return folder && *folder ? folder : nullptr;
}

// count JPEG files name0.jpg ... of width x height, seeds from firstSeed, made on all cores (or,
// in a process printing a first job for its parent, the parent's files).
inline std::vector<std::string> SinkBenchSources(QTemporaryDir& folder, const char* name, int count,
                                                 int width, int height, int firstSeed) {
  std::vector<std::string> files(static_cast<size_t>(count));
  const char* given = SinkBenchGivenSources();
  for (int i = 0; i < count; ++i)
    files[size_t(i)] = given ? std::string(given) + "/" + name + std::to_string(i) + ".jpg"
                             : folder.filePath(QStringLiteral("%1%2.jpg").arg(name).arg(i)).toStdString();
  if (given) {
    // A missing source would print as an empty holder, far faster than the job.
    for (const std::string& file : files)
      if (access(file.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "missing source %s\n", file.c_str());
        std::exit(1);
      }
    return files;
  }
  std::atomic<int> next{0};
  std::vector<std::thread> makers;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
    makers.emplace_back([&] {
      for (int i; (i = next++) < count;) {
        const std::vector<unsigned char> bytes = SinkBenchJpeg(width, height, firstSeed + i);
        FILE* f = std::fopen(files[size_t(i)].c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
    });
  for (std::thread& maker : makers) maker.join();
  return files;
}

// The seed of a second kind of source (the render job's portraits): far past the holders' seeds.
constexpr int kSinkBenchSecondSeeds = 1 << 20;

template <class T>
CComPtr<T> SinkBenchMake(REFCLSID clsid) {
  CComPtr<T> object;
  CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<T>(), reinterpret_cast<void**>(&object));
  return object;
}

inline void SinkBenchAddHolder(yvoImage::IImageComposite* items, const std::string& file,
                               const yvoImage::TYvoFrame<>& frame) {
  using namespace yvoImage;
  CComPtr<IRaster> raster = SinkBenchMake<IRaster>(CLSID_Raster);
  raster->LoadFile(_bstr_t(CString(win32::FromOsPath(file)).GetString()));
  CComPtr<IImage> holder = SinkBenchMake<IImage>(CLSID_ImageHolder);
  CComPtr<IPictureHolder> source;
  holder->QueryInterface(uuidof<IPictureHolder>(), reinterpret_cast<void**>(&source));
  source->SetSource(raster);
  VARIANT end;
  end.vt = VT_EMPTY;
  items->AddItem(end, nullptr, &frame, nullptr, holder);
}

// One 8 x 10 inch page of the four pictures files[4 * page] ... files[4 * page + 3], loaded now.
inline CComPtr<yvoImage::IImage> SinkBenchPage4(const std::vector<std::string>& files, int page) {
  using namespace yvoImage;
  CComPtr<IImage> composite = SinkBenchMake<IImage>(CLSID_CompositeImage);
  const ImageSize size{Inch, 8, 10, 0};
  composite->SetSize(&size);
  CComPtr<IImageComposite> items;
  composite->QueryInterface(uuidof<IImageComposite>(), reinterpret_cast<void**>(&items));
  for (int i = 0; i < 4; ++i)
    SinkBenchAddHolder(items, files[size_t(page * 4 + i)],
                       {Inch, 2.0 + 4.0 * (i % 2), 2.5 + 5.0 * (i / 2), 3.8, 4.8, 0});
  return composite;
}

inline std::vector<unsigned char> SinkBenchRead(const std::string& file) {
  std::vector<unsigned char> bytes;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return bytes;
  std::fseek(f, 0, SEEK_END);
  bytes.resize(size_t(std::ftell(f)));
  std::fseek(f, 0, SEEK_SET);
  if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
  std::fclose(f);
  return bytes;
}

inline long long SinkBenchThreadCpuNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

// A picture as a page shows it: its file and the frame it fills, in the page's pixels.
struct SinkBenchPicture {
  std::string file;
  int x = 0, y = 0, width = 0, height = 0;
};

// The four holders of page `page` of the four-per-page job, at dpi, as SinkBenchPage4 places them.
inline void SinkBenchAddPage4(std::vector<SinkBenchPicture>& pictures, const std::vector<std::string>& files,
                              int page, int dpi) {
  for (int i = 0; i < 4; ++i) {
    const double width = 3.8 * dpi, height = 4.8 * dpi;
    const double centreX = (2.0 + 4.0 * (i % 2)) * dpi, centreY = (2.5 + 5.0 * (i / 2)) * dpi;
    pictures.push_back({files[size_t(page * 4 + i)], int(std::lround(centreX - width / 2)),
                        int(std::lround(centreY - height / 2)), int(std::lround(width)),
                        int(std::lround(height))});
  }
}

// What a source of width x height filling a frame of frameWidth x frameHeight must be decoded
// at: the DCT scale in eighths (8: whole) and the columns at that scale that the frame shows.
// The least a program can decode for the frame: the smallest scale that is not below the drawn
// size, the shown columns widened by the margin that keeps a cropped decode's edges equal to a
// whole one's (the reader's crop changes up to an iMCU beside its edges), and no crop where it
// would save under a fifth.
struct SinkBenchDecodePlan {
  int eighths = 8;
  int first = 0, last = 0;
};

inline SinkBenchDecodePlan SinkBenchPlanDecode(int width, int height, int frameWidth, int frameHeight) {
  SinkBenchDecodePlan plan;
  plan.last = width;
  const double cover = std::max(double(frameWidth) / width, double(frameHeight) / height);
  const int drawnWidth = int(std::ceil(width * cover)), drawnHeight = int(std::ceil(height * cover));
  if (!(2 * drawnWidth < width && 2 * drawnHeight < height)) return plan;
  int eighths = 1;
  while (eighths < 4 && (TJSCALED(width, (tjscalingfactor{eighths, 8})) < drawnWidth ||
                         TJSCALED(height, (tjscalingfactor{eighths, 8})) < drawnHeight))
    ++eighths;
  const int wide = TJSCALED(width, (tjscalingfactor{eighths, 8}));
  const double shownLeft = std::max(0.0, (width * cover - frameWidth) / 2) / cover;
  const double shownWidth = std::min(double(frameWidth), width * cover) / cover;
  constexpr int kMargin = 32;
  const double scale = double(wide) / width;
  plan.eighths = eighths;
  plan.first = std::clamp(int(std::floor(shownLeft * scale)) - kMargin, 0, wide);
  plan.last = std::clamp(int(std::ceil((shownLeft + shownWidth) * scale)) + kMargin, plan.first, wide);
  if (5 * (plan.last - plan.first) > 4 * wide) {
    plan.first = 0;
    plan.last = wide;
  }
  return plan;
}

// Decodes bytes by the plan into pixels (four bytes a pixel, grown as needed), as the program's
// reader does. Returns the pixels decoded (columns times rows), and the row length in pixels.
inline size_t SinkBenchDecode(const unsigned char* bytes, size_t size, const SinkBenchDecodePlan& plan,
                              std::vector<unsigned char>& pixels, int* rowPixels = nullptr,
                              int* rows = nullptr) {
  jpeg_decompress_struct reader;
  jpeg_error_mgr errors;
  reader.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&reader);
  jpeg_mem_src(&reader, bytes, (unsigned long)size);
  jpeg_read_header(&reader, TRUE);
  reader.scale_num = unsigned(std::min(plan.eighths, 8));
  reader.scale_denom = 8;
  reader.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&reader);
  JDIMENSION offset = JDIMENSION(plan.first), width = JDIMENSION(plan.last - plan.first);
  if (plan.first > 0 || JDIMENSION(plan.last) < reader.output_width)
    jpeg_crop_scanline(&reader, &offset, &width);
  else
    width = reader.output_width;
  const size_t stride = size_t(width) * 4;
  if (pixels.size() < stride * reader.output_height) pixels.resize(stride * reader.output_height);
  while (reader.output_scanline < reader.output_height) {
    JSAMPROW row = pixels.data() + stride * reader.output_scanline;
    jpeg_read_scanlines(&reader, &row, 1);
  }
  const size_t decoded = size_t(width) * reader.output_height;
  if (rowPixels) *rowPixels = int(width);
  if (rows) *rows = int(reader.output_height);
  jpeg_finish_decompress(&reader);
  jpeg_destroy_decompress(&reader);
  return decoded;
}

// The physical limit's figures: wall and processor seconds, and the pixels its decodes made; the
// coder its pages were coded with, and each offered coder's processor time for one page as
// measured before the clock started (empty where only one was offered).
struct SinkBenchLimit {
  double seconds = 0;
  double cpu = 0;
  double decodedPixels = 0;
  size_t coder = 0;
  std::vector<double> coderSeconds;
};

// Codes one of the limit's pages (rows of RGB, top first, width * 3 bytes apart) as a sink's
// output holds it.
using SinkBenchPageCoder = std::function<void(const unsigned char* rgb, int width, int height)>;
// A way of coding the limit's pages: makes one coder for each worker, on that worker before the
// clock starts, with its buffers allocated and touched as a running print's are.
using SinkBenchCoderMaker = std::function<SinkBenchPageCoder()>;

// The file sinks' coder: libjpeg-turbo at quality, 4:2:0 as the program's writer.
inline SinkBenchCoderMaker SinkBenchJpegCoder(int pageWidth, int pageHeight, int quality) {
  return [=]() -> SinkBenchPageCoder {
    struct Jpeg {
      tjhandle encoder = tjInitCompress();
      unsigned long room = 0;
      unsigned char* encoded = nullptr;
      ~Jpeg() {
        tjFree(encoded);
        tjDestroy(encoder);
      }
    };
    auto jpeg = std::make_shared<Jpeg>();
    jpeg->room = tjBufSize(pageWidth, pageHeight, TJSAMP_420);
    jpeg->encoded = tjAlloc(int(jpeg->room));
    std::memset(jpeg->encoded, 1, jpeg->room);
    return [jpeg, quality](const unsigned char* rgb, int width, int height) {
      unsigned long size = jpeg->room;
      tjCompress2(jpeg->encoder, rgb, width, 0, height, TJPF_RGB, &jpeg->encoded, &size, TJSAMP_420, quality,
                  TJFLAG_NOREALLOC);
    };
  };
}

// The page the limit codes: white, with the first four pictures in their frames, each the top left
// of its decode, so that the coder meets a photograph's detail rather than a flat fill.
inline std::vector<unsigned char> SinkBenchLimitPage(const std::vector<SinkBenchPicture>& pictures,
                                                     int pageWidth, int pageHeight) {
  std::vector<unsigned char> page(size_t(pageWidth) * pageHeight * 3, 255);
  std::vector<unsigned char> scratch;
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < std::min<size_t>(4, pictures.size()); ++i) {
    const SinkBenchPicture& picture = pictures[i];
    if (!seen.insert(picture.file).second) continue;
    const std::vector<unsigned char> bytes = SinkBenchRead(picture.file);
    tjhandle decoder = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &w, &h, &sub, &space);
    tjDestroy(decoder);
    int decodedWidth = 0, decodedHeight = 0;
    SinkBenchDecode(bytes.data(), bytes.size(), SinkBenchPlanDecode(w, h, picture.width, picture.height),
                    scratch, &decodedWidth, &decodedHeight);
    for (int y = 0; y < std::min(picture.height, decodedHeight); ++y)
      for (int x = 0; x < std::min(picture.width, decodedWidth); ++x) {
        const int px = picture.x + x, py = picture.y + y;
        if (px < 0 || py < 0 || px >= pageWidth || py >= pageHeight) continue;
        const unsigned char* from = &scratch[(size_t(y) * decodedWidth + x) * 4];
        unsigned char* to = &page[(size_t(py) * pageWidth + px) * 3];
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
      }
  }
  return page;
}

// The physical limit: every distinct source file read and decoded once, as the program must at
// least decode it for the frame it fills (SinkBenchPlanDecode: DCT-scaled, only the shown columns),
// and pages output pages of pageWidth x pageHeight (SinkBenchLimitPage) coded once as the sink's
// output holds them, spread over all cores. Where more than one coder is offered, each codes the
// page on this thread before the clock starts, and the one that takes the least processor time
// codes the timed pages: the limit is what the fastest known coder needs. Each worker's buffers
// are allocated and touched before the clock starts, as a running print's are. The processor time
// is the workers' after the clock started: on a machine shared with other work the wall-clock
// ratio moves with the load, this does not.
inline SinkBenchLimit SinkBenchPhysicalLimit(const std::vector<SinkBenchPicture>& pictures, int pages,
                                             int pageWidth, int pageHeight,
                                             const std::vector<SinkBenchCoderMaker>& coders) {
  struct Task {
    std::string file;
    SinkBenchDecodePlan plan;
  };
  std::vector<Task> decodes;
  std::unordered_set<std::string> seen;
  size_t largestFile = 0;
  for (const SinkBenchPicture& picture : pictures) {
    if (!seen.insert(picture.file).second) continue;
    const std::vector<unsigned char> bytes = SinkBenchRead(picture.file);
    largestFile = std::max(largestFile, bytes.size());
    tjhandle decoder = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &w, &h, &sub, &space);
    tjDestroy(decoder);
    decodes.push_back({picture.file, SinkBenchPlanDecode(w, h, picture.width, picture.height)});
  }
  const std::vector<unsigned char> page =
      pages > 0 ? SinkBenchLimitPage(pictures, pageWidth, pageHeight) : std::vector<unsigned char>();
  SinkBenchLimit limit;
  if (pages > 0 && coders.size() > 1) {
    // The least of a few runs, each after one that warmed the coder's buffers.
    for (const SinkBenchCoderMaker& make : coders) {
      const SinkBenchPageCoder code = make();
      code(page.data(), pageWidth, pageHeight);
      long long least = -1;
      for (int run = 0; run < 3; ++run) {
        const long long start = SinkBenchThreadCpuNanoseconds();
        code(page.data(), pageWidth, pageHeight);
        const long long spent = SinkBenchThreadCpuNanoseconds() - start;
        if (least < 0 || spent < least) least = spent;
      }
      limit.coderSeconds.push_back(double(least) / 1e9);
    }
    limit.coder = size_t(std::min_element(limit.coderSeconds.begin(), limit.coderSeconds.end()) -
                         limit.coderSeconds.begin());
  }
  largestFile = largestFile * 2 + 65536;
  // On the cores the process may use, as the program's workers are.
  const unsigned threads = unsigned(win32::UsableCores());
  std::mutex lock;
  std::condition_variable changed;
  unsigned ready = 0;
  bool go = false;
  std::atomic<int> next{0};
  std::atomic<long long> cpuNanoseconds{0};
  std::atomic<unsigned long long> decodedPixels{0};
  const int tasks = int(decodes.size()) + pages;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      const SinkBenchPageCoder code = pages > 0 ? coders[limit.coder]() : SinkBenchPageCoder();
      std::vector<unsigned char> bytes(largestFile, 1);
      std::vector<unsigned char> pixels;
      // The decode buffer at its largest, touched.
      if (!decodes.empty()) {
        FILE* f = std::fopen(decodes.front().file.c_str(), "rb");
        const size_t size = f ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
        if (f) std::fclose(f);
        SinkBenchDecode(bytes.data(), size, decodes.front().plan, pixels);
        pixels.resize(pixels.size() * 2, 1);
      }
      {
        std::unique_lock<std::mutex> guard(lock);
        ++ready;
        changed.notify_all();
        changed.wait(guard, [&] { return go; });
      }
      const long long cpuStart = SinkBenchThreadCpuNanoseconds();
      unsigned long long decoded = 0;
      for (int task; (task = next++) < tasks;) {
        if (task < int(decodes.size())) {
          FILE* f = std::fopen(decodes[size_t(task)].file.c_str(), "rb");
          const size_t size = f ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
          if (f) std::fclose(f);
          decoded += SinkBenchDecode(bytes.data(), size, decodes[size_t(task)].plan, pixels);
        } else {
          code(page.data(), pageWidth, pageHeight);
        }
      }
      cpuNanoseconds += SinkBenchThreadCpuNanoseconds() - cpuStart;
      decodedPixels += decoded;
    });
  std::chrono::steady_clock::time_point start;
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return ready == threads; });
    start = std::chrono::steady_clock::now();
    go = true;
  }
  changed.notify_all();
  for (std::thread& worker : workers) worker.join();
  limit.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  limit.cpu = double(cpuNanoseconds.load()) / 1e9;
  limit.decodedPixels = double(decodedPixels.load());
  return limit;
}

// The same with the file sinks' coder at quality.
inline SinkBenchLimit SinkBenchPhysicalLimit(const std::vector<SinkBenchPicture>& pictures, int pages,
                                             int pageWidth, int pageHeight, int quality) {
  return SinkBenchPhysicalLimit(pictures, pages, pageWidth, pageHeight,
                                {SinkBenchJpegCoder(pageWidth, pageHeight, quality)});
}

// Processor time of the whole process so far (every thread, ended ones too), in seconds.
inline double SinkBenchCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Page faults of the process so far: first touches of fresh memory among them, which cost more
// than drawing on some machines; the count does not depend on the machine's load.
inline long SinkBenchPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// Forgets the process's peak resident memory, so that the next reading is the run's own and not
// the making of the sources or the limit's buffers. False where the system cannot.
inline bool SinkBenchResetPeak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool done = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && done;
}

// The process's peak resident memory since the last reset (else since it began), in megabytes.
inline double SinkBenchPeakMegabytes() {
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    long kilobytes = -1;
    while (kilobytes < 0 && std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "VmHWM:", 6) == 0) kilobytes = std::atol(line + 6);
    std::fclose(f);
    if (kilobytes >= 0) return double(kilobytes) / 1024.0;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

// The figures of one timed print.
struct SinkBenchRun {
  bool ok = true;
  std::string failure;
  double seconds = 0;
  double cpu = 0;
  double peak = 0;
  long faults = 0;
};

// The program's print beside the limit, wall and processor time, and the first print of a fresh
// process beside the same limit: the counters every print benchmark reports.
template <class State>
void SinkBenchReportAgainstLimit(State& state, const SinkBenchRun& run, double decoded,
                                 const SinkBenchLimit& limit, const SinkBenchRun& cold) {
  state.counters["s"] = run.seconds;
  state.counters["limit_s"] = limit.seconds;
  state.counters["ratio_to_limit"] = limit.seconds / run.seconds;
  state.counters["cpu_s"] = run.cpu;
  state.counters["limit_cpu_s"] = limit.cpu;
  state.counters["cpu_ratio"] = run.cpu > 0 ? limit.cpu / run.cpu : 0;
  state.counters["decoded_mpx"] = decoded / 1e6;
  state.counters["limit_decoded_mpx"] = limit.decodedPixels / 1e6;
  state.counters["cold_s"] = cold.seconds;
  state.counters["cold_ratio_to_limit"] = limit.seconds / cold.seconds;
  state.counters["cold_cpu_s"] = cold.cpu;
  state.counters["cold_cpu_ratio"] = cold.cpu > 0 ? limit.cpu / cold.cpu : 0;
  state.counters["cold_peak_mb"] = cold.peak;
}

// The descriptor a process started by SinkBenchColdInChild reports on; -1 in any other process.
inline int SinkBenchColdReportFd() {
  const char* fd = std::getenv("VELMORA_BENCH_COLD_FD");
  return fd && *fd ? std::atoi(fd) : -1;
}

// True in a process started to print its job once, as a fresh program's first print: it reports
// that print's figures to its parent and nothing else.
inline bool SinkBenchIsColdChild() { return SinkBenchColdReportFd() >= 0; }

inline void SinkBenchReportCold(const SinkBenchRun& run) {
  char line[256];
  std::snprintf(line, sizeof line, "%d %.9g %.9g %.9g %ld\n", run.ok ? 1 : 0, run.seconds, run.cpu, run.peak,
                run.faults);
  const std::string report = line + run.failure;
  const int fd = SinkBenchColdReportFd();
  for (size_t at = 0; at < report.size();) {
    const ssize_t written = write(fd, report.data() + at, report.size() - at);
    if (written <= 0) break;
    at += size_t(written);
  }
  close(fd);
}

// The folder the sources lie in.
inline std::string SinkBenchSourceFolder(const std::vector<std::string>& sources) {
  const std::string& first = sources.empty() ? std::string() : sources.front();
  const size_t slash = first.rfind('/');
  return slash == std::string::npos ? std::string(".") : first.substr(0, slash);
}

// Touches a gigabyte of fresh memory and lets it go. On a virtual machine whose host takes back the
// memory a guest has freed and left idle for a few seconds, a process's first touches of memory cost
// far more after such a pause than straight after other work, by up to a second of a first print.
// Done before each first print's process is started, so every such print meets memory as a lab's
// own machine gives it, whatever the benchmark did before.
inline void SinkBenchReturnTouchedMemory() {
  constexpr size_t kBytes = size_t(1) << 30;
  void* memory = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  madvise(memory, kBytes, MADV_HUGEPAGE);
  std::memset(memory, 1, kBytes);
  munmap(memory, kBytes);
}

// The first print of a fresh process: this program started again for the one benchmark that
// filter names, over the sources in the folder (made by this process, so the child makes none),
// printing the job once; its figures as it reported them.
inline SinkBenchRun SinkBenchColdInChild(const std::string& filter, const std::string& sources) {
  SinkBenchRun run;
  run.ok = false;
  run.failure = "the first print's process did not report";
  char program[4096];
  const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
  int fds[2];
  if (length <= 0 || pipe2(fds, O_CLOEXEC) != 0) return run;
  program[length] = 0;
  constexpr int kReportFd = 100;
  std::vector<std::string> settings = {"VELMORA_BENCH_COLD_FD=" + std::to_string(kReportFd),
                                       "VELMORA_BENCH_SOURCES=" + sources};
  std::vector<char*> environment;
  for (char** variable = environ; *variable; ++variable)
    if (std::strncmp(*variable, "VELMORA_BENCH_COLD_FD=", 22) != 0 &&
        std::strncmp(*variable, "VELMORA_BENCH_SOURCES=", 22) != 0)
      environment.push_back(*variable);
  for (std::string& setting : settings) environment.push_back(setting.data());
  environment.push_back(nullptr);
  std::string filterArgument = "--benchmark_filter=" + filter;
  char* arguments[] = {program, filterArgument.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kReportFd);
  // Its benchmark table would only repeat the report.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  SinkBenchReturnTouchedMemory();
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program, &actions, nullptr, arguments, environment.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string report;
  if (spawned == 0) {
    char buffer[4096];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, size_t(got));
    int status = 0;
    waitpid(child, &status, 0);
  }
  close(fds[0]);
  int ok = 0;
  int used = 0;
  if (std::sscanf(report.c_str(), "%d %lf %lf %lf %ld\n%n", &ok, &run.seconds, &run.cpu, &run.peak,
                  &run.faults, &used) == 5) {
    run.ok = ok != 0;
    run.failure = report.substr(size_t(used));
  }
  return run;
}

// The print run's process as the program starts it (its heap on large pages where the system
// gives them on request), then Google Benchmark's own main.
#define SINK_BENCH_MAIN()                          \
  int main(int argc, char** argv) {                \
    win32::RestartWithLargePageHeap(argv);         \
    ::benchmark::Initialize(&argc, argv);          \
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
    ::benchmark::RunSpecifiedBenchmarks();         \
    ::benchmark::Shutdown();                       \
    return 0;                                      \
  }
