// Writes and reads 256 MiB in 2,000 streams of one compound file and the same bytes as one plain
// file on the same disk, and prints the compound file's throughput as a ratio to the plain file's.
// The folder is $BENCH_DIR or the current folder. Both writes end with fsync; both reads start
// with the file's pages dropped from the cache.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "storage/storage.h"

namespace {

constexpr size_t kTotal = 256u << 20;
constexpr size_t kStreams = 2000;

std::string Folder() {
  const char* d = std::getenv("BENCH_DIR");
  return d && *d ? d : ".";
}
std::string PlainPath() { return Folder() + "/bench_storage_plain.bin"; }
std::string DocPath() { return Folder() + "/bench_storage_doc.voj"; }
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

std::map<std::string, double> best;  // seconds per run

void Record(benchmark::State& state, const char* name, double seconds) {
  state.SetIterationTime(seconds);
  auto it = best.find(name);
  if (it == best.end() || seconds < it->second) best[name] = seconds;
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void PlainWrite(benchmark::State& state) {
  for (auto _ : state) {
    auto t = Clock::now();
    int fd = ::open(PlainPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (size_t i = 0; i < kStreams; ++i)
      if (::write(fd, Payload().data(), ChunkSize(i)) != ssize_t(ChunkSize(i))) state.SkipWithError("write");
    ::fsync(fd);
    ::close(fd);
    Record(state, "plain write", Since(t));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

void PlainRead(benchmark::State& state) {
  std::vector<char> buf(Payload().size());
  for (auto _ : state) {
    DropCache(PlainPath());
    auto t = Clock::now();
    int fd = ::open(PlainPath().c_str(), O_RDONLY);
    for (size_t i = 0; i < kStreams; ++i)
      if (::read(fd, buf.data(), ChunkSize(i)) != ssize_t(ChunkSize(i))) state.SkipWithError("read");
    ::close(fd);
    Record(state, "plain read", Since(t));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

std::u16string StreamName(size_t i) {
  std::string n = "@Bitmap-" + std::to_string(i);
  return Wide(n);
}

void StorageWrite(benchmark::State& state) {
  for (auto _ : state) {
    auto t = Clock::now();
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
    Record(state, "storage write", Since(t));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

void StorageRead(benchmark::State& state) {
  std::vector<char> buf(Payload().size());
  for (auto _ : state) {
    DropCache(DocPath());
    auto t = Clock::now();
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
    Record(state, "storage read", Since(t));
  }
  state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

}  // namespace

BENCHMARK(PlainWrite)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(StorageWrite)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainRead)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(StorageRead)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto mibs = [](double s) { return double(kTotal) / (1 << 20) / s; };
  for (const char* dir : {"write", "read"}) {
    std::string p = std::string("plain ") + dir, s = std::string("storage ") + dir;
    if (!best.count(p) || !best.count(s)) continue;
    std::printf("%-5s  plain %8.1f MiB/s  compound file %8.1f MiB/s  ratio %.2f\n", dir, mibs(best[p]),
                mibs(best[s]), best[p] / best[s]);
  }
  ::unlink(PlainPath().c_str());
  ::unlink(DocPath().c_str());
  return 0;
}
