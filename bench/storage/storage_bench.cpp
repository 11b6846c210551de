// Writes and reads 256 MiB in 2,000 streams of one compound file and the same bytes as one plain
// file on the same disk, and prints the compound file's throughput as a ratio to the plain file's,
// by the clock and by processor time. The folder is $BENCH_DIR or the current folder. Both writes
// end with fsync; both reads start with the file's pages dropped from the cache.
// A transacted commit also renames its new file into place and flushes the folder, which the plain
// write does not: the ratio to a plain write that does the same is printed beside, for reference.
// The compound file is written inside the desktop program's process, so the benchmark starts as
// that process does (its heap on large pages where the system gives them on request;
// VELMORA_LARGE_PAGES=0 runs it without).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "storage/storage.h"
#include "win32/largepages.h"

namespace {

constexpr size_t kTotal = 256u << 20;
constexpr size_t kStreams = 2000;

std::string Folder() {
  const char* d = std::getenv("BENCH_DIR");
  return d && *d ? d : ".";
}
std::string PlainPath() { return Folder() + "/bench_storage_plain.bin"; }
std::string DocPath() { return Folder() + "/bench_storage_doc.voj"; }
std::string ReplacePath() { return Folder() + "/.bench_storage_plain.bin.new"; }
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

size_t ChunkSize(size_t i) { return kTotal / kStreams + (i < kTotal % kStreams ? 1 : 0); }

const std::vector<char>& Payload() {
  static std::vector<char> p = [] {
    std::vector<char> v(kTotal / kStreams + 1);
    uint32_t x = 1;
    for (auto& c : v) c = char((x = x * 1103515245u + 12345u) >> 16);
    return v;
  }();
  return p;
}

void DropCache(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

std::map<std::string, double> best;     // seconds per run
std::map<std::string, double> bestCpu;  // processor seconds of the process per run

double ProcessCpu() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

using Clock = std::chrono::steady_clock;

struct Start {
  Clock::time_point wall = Clock::now();
  double cpu = ProcessCpu();
};

void Record(benchmark::State& state, const char* name, const Start& t) {
  double seconds = std::chrono::duration<double>(Clock::now() - t.wall).count(), cpu = ProcessCpu() - t.cpu;
  state.SetIterationTime(seconds);
  auto it = best.find(name);
  if (it == best.end() || seconds < it->second) best[name] = seconds;
  auto c = bestCpu.find(name);
  if (c == bestCpu.end() || cpu < c->second) bestCpu[name] = cpu;
}

void WritePlain(benchmark::State& state, const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  for (size_t i = 0; i < kStreams; ++i)
    if (::write(fd, Payload().data(), ChunkSize(i)) != ssize_t(ChunkSize(i))) state.SkipWithError("write");
  ::fsync(fd);
  ::close(fd);
}

void PlainWrite(benchmark::State& state) {
  for (auto _ : state) {
    Start t;
    WritePlain(state, PlainPath());
    Record(state, "plain write", t);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

// The plain write with what a commit adds to it: a new file renamed over the old, and the folder
// flushed so that the rename lasts.
void PlainReplace(benchmark::State& state) {
  for (auto _ : state) {
    Start t;
    WritePlain(state, ReplacePath());
    if (::rename(ReplacePath().c_str(), PlainPath().c_str()) != 0) state.SkipWithError("rename");
    int dfd = ::open(Folder().c_str(), O_RDONLY | O_DIRECTORY);
    ::fsync(dfd);
    ::close(dfd);
    Record(state, "plain replace", t);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

void PlainRead(benchmark::State& state) {
  std::vector<char> buf(Payload().size());
  for (auto _ : state) {
    DropCache(PlainPath());
    Start t;
    int fd = ::open(PlainPath().c_str(), O_RDONLY);
    for (size_t i = 0; i < kStreams; ++i)
      if (::read(fd, buf.data(), ChunkSize(i)) != ssize_t(ChunkSize(i))) state.SkipWithError("read");
    ::close(fd);
    Record(state, "plain read", t);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

std::u16string StreamName(size_t i) {
  std::string n = "@Bitmap-" + std::to_string(i);
  return Wide(n);
}

void StorageWrite(benchmark::State& state) {
  for (auto _ : state) {
    Start t;
    IStorage* root = nullptr;
    if (StgCreateDocfile(Wide(DocPath()).c_str(),
                         STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE | STGM_TRANSACTED, 0,
                         &root) != S_OK) {
      state.SkipWithError("create");
      break;
    }
    for (size_t i = 0; i < kStreams; ++i) {
      IStream* s = nullptr;
      ULONG put = 0;
      if (root->CreateStream(StreamName(i).c_str(), STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0,
                             &s) != S_OK ||
          s->Write(Payload().data(), ULONG(ChunkSize(i)), &put) != S_OK)
        state.SkipWithError("stream");
      if (s) s->Release();
    }
    if (root->Commit(STGC_DEFAULT) != S_OK) state.SkipWithError("commit");
    root->Release();
    Record(state, "storage write", t);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

void StorageRead(benchmark::State& state) {
  std::vector<char> buf(Payload().size());
  for (auto _ : state) {
    DropCache(DocPath());
    Start t;
    IStorage* root = nullptr;
    if (StgOpenStorage(Wide(DocPath()).c_str(), nullptr, STGM_SHARE_DENY_WRITE, nullptr, 0, &root) != S_OK) {
      state.SkipWithError("open");
      break;
    }
    for (size_t i = 0; i < kStreams; ++i) {
      IStream* s = nullptr;
      ULONG got = 0;
      if (root->OpenStream(StreamName(i).c_str(), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0, &s) != S_OK ||
          s->Read(buf.data(), ULONG(buf.size()), &got) != S_OK || got != ChunkSize(i))
        state.SkipWithError("stream");
      if (s) s->Release();
    }
    root->Release();
    Record(state, "storage read", t);
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

}  // namespace

BENCHMARK(PlainWrite)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainReplace)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(StorageWrite)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(StorageRead)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  win32::RestartWithLargePageHeap(argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto mibs = [](double s) { return double(kTotal) / (1 << 20) / s; };
  for (const char* dir : {"write", "read"}) {
    std::string p = std::string("plain ") + dir, s = std::string("storage ") + dir;
    if (!best.count(p) || !best.count(s)) continue;
    std::printf("%-5s  plain %8.1f MiB/s  compound file %8.1f MiB/s  ratio %.2f  processor time ratio %.2f\n",
                dir, mibs(best[p]), mibs(best[s]), best[p] / best[s], bestCpu[p] / bestCpu[s]);
  }
  if (best.count("plain replace") && best.count("storage write"))
    std::printf(
        "write  plain with rename and folder flush %8.1f MiB/s  ratio %.2f  processor time ratio %.2f\n",
        mibs(best["plain replace"]), best["plain replace"] / best["storage write"],
        bestCpu["plain replace"] / bestCpu["storage write"]);
  ::unlink(PlainPath().c_str());
  ::unlink(ReplacePath().c_str());
  ::unlink(DocPath().c_str());
  return 0;
}
