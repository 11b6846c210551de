// Pieces of the synthetic print job that the render benchmarks share: the page count, the source
// pictures (written as files; the print run reads them as the program would, and nothing keeps
// them in memory), the engine's objects, the physical limit and the peak memory.
#pragma once

#include <sys/resource.h>
#include <time.h>
#include <turbojpeg.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/atlbase.h"
#include "com/comdef.h"
#include "imaging/designimage.h"
#include "win32/largepages.h"
#include "win32/paths.h"

// VELMORA_BENCH_PAGES, else 2.
inline int SinkBenchPages() {
  const char* pages = std::getenv("VELMORA_BENCH_PAGES");
  return pages ? std::max(1, std::atoi(pages)) : 2;
}

// A JPEG of a pattern that differs by seed, so no two sources decode alike.
inline std::vector<unsigned char> SinkBenchJpeg(int width, int height, int seed) {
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

// count JPEG files name0.jpg ... of width x height, seeds from firstSeed, made on all cores.
inline std::vector<std::string> SinkBenchSources(QTemporaryDir& folder, const char* name, int count,
                                                 int width, int height, int firstSeed) {
  std::vector<std::string> files(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    files[size_t(i)] = folder.filePath(QStringLiteral("%1%2.jpg").arg(name).arg(i)).toStdString();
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

// The physical limit: every source file read and decoded once and pages output pages of
// pageWidth x pageHeight encoded once with libjpeg-turbo, spread over all cores. Each worker's
// buffers are allocated and touched before the clock starts, as a running print's are: on some
// machines first-touching fresh memory costs more than decoding into it.
// cpuSeconds, when given, receives the processor time the workers spent after the clock started:
// on a machine shared with other work the wall-clock ratio moves with the load, this does not.
inline double SinkBenchPhysicalSeconds(const std::vector<std::string>& files, int pages, int pageWidth,
                                       int pageHeight, double* cpuSeconds = nullptr) {
  size_t largestFile = 0;
  size_t largestPixels = 0;
  for (const std::string& file : files) {
    const std::vector<unsigned char> bytes = SinkBenchRead(file);
    largestFile = std::max(largestFile, bytes.size());
    tjhandle decoder = tjInitDecompress();
    int w = 0, h = 0, sub = 0, space = 0;
    if (tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &w, &h, &sub, &space) == 0)
      largestPixels = std::max(largestPixels, size_t(w) * size_t(h) * 3);
    tjDestroy(decoder);
    // Only the largest matter; the sources are alike.
    if (largestPixels != 0) break;
  }
  largestFile = largestFile * 2 + 65536;
  const std::vector<unsigned char> page(size_t(pageWidth) * pageHeight * 3, 128);
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::mutex lock;
  std::condition_variable changed;
  unsigned ready = 0;
  bool go = false;
  std::atomic<int> next{0};
  std::atomic<long long> cpuNanoseconds{0};
  const int tasks = int(files.size()) + pages;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      tjhandle decoder = tjInitDecompress(), encoder = tjInitCompress();
      std::vector<unsigned char> bytes(largestFile, 1);
      std::vector<unsigned char> pixels(largestPixels, 1);
      const unsigned long encodedSize = tjBufSize(pageWidth, pageHeight, TJSAMP_420);
      unsigned char* encoded = tjAlloc(int(encodedSize));
      std::memset(encoded, 1, encodedSize);
      {
        std::unique_lock<std::mutex> guard(lock);
        ++ready;
        changed.notify_all();
        changed.wait(guard, [&] { return go; });
      }
      const long long cpuStart = SinkBenchThreadCpuNanoseconds();
      for (int task; (task = next++) < tasks;) {
        if (task < int(files.size())) {
          FILE* f = std::fopen(files[size_t(task)].c_str(), "rb");
          const size_t size = f ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
          if (f) std::fclose(f);
          int w = 0, h = 0, sub = 0, space = 0;
          tjDecompressHeader3(decoder, bytes.data(), size, &w, &h, &sub, &space);
          if (size_t(w) * size_t(h) * 3 > pixels.size()) pixels.resize(size_t(w) * size_t(h) * 3);
          tjDecompress2(decoder, bytes.data(), size, pixels.data(), w, 0, h, TJPF_RGB, 0);
        } else {
          unsigned long size = encodedSize;
          tjCompress2(encoder, page.data(), pageWidth, 0, pageHeight, TJPF_RGB, &encoded, &size, TJSAMP_420,
                      90, TJFLAG_NOREALLOC);
        }
      }
      cpuNanoseconds += SinkBenchThreadCpuNanoseconds() - cpuStart;
      tjFree(encoded);
      tjDestroy(decoder);
      tjDestroy(encoder);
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
  if (cpuSeconds) *cpuSeconds = double(cpuNanoseconds.load()) / 1e9;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
