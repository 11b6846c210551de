// A database job's key of a 24-megapixel bitmap graphic against one MD5 over the same pixel bytes,
// and a 4 MiB profile streamed out of a job file's colour setting against copying the same bytes;
// each pair is timed in the same run and printed as a ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "../common/keyagainstmd5.h"
#include "document/colorprofilestreams.h"
#include "document/documentvoj.h"
#include "document/graphicrecord.h"
#include "document/thedocument.h"
#include "registry/profile.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_GraphicKeyAgainstMd5(benchmark::State& state) {
  benchcommon::KeyBenchPicture made;
  // The picture is made before any timing starts, and a failure ends the benchmark here.
  if (!benchcommon::MakeKeyBenchPicture(state, made)) return;
  const CGraphic graphic(made.picture, RECT{});
  // The key is made from the graphic afresh on each call of the lambda.
  benchcommon::TimeKeyAgainstMd5(state, made.pixels, [&] { return MakeGraphicContentKey(graphic); });
}
BENCHMARK(BM_GraphicKeyAgainstMd5)->Unit(benchmark::kMillisecond)->Iterations(3);

// Hands out data in pieces. size comes in as the room in the buffer and goes out as the bytes
// delivered: 10 bytes read 4 at a time give 4, 4, 2 and then 0. Read returns true even at the end,
// so only a size of 0 tells the caller that nothing is left. The vector is held by reference and
// must outlive the source.
struct GfxBenchSource : ColorProfileStreamIn {
  explicit GfxBenchSource(const std::vector<BYTE>& data) : data(data) {}
  bool Read(void* buffer, ULONG& size) override {
    size = ULONG(std::min<size_t>(size, data.size() - at));
    std::memcpy(buffer, data.data() + at, size);
    at += size;
    return true;
  }
  const std::vector<BYTE>& data;
  size_t at = 0;
};

// Writes each piece behind the one before. The vector is not grown, so it must already have room
// for everything written.
struct GfxBenchSink : ColorProfileStreamOut {
  explicit GfxBenchSink(std::vector<BYTE>& out) : out(out) {}
  bool Write(const void* data, ULONG size) override {
    std::memcpy(out.data() + at, data, size);
    at += size;
    return true;
  }
  std::vector<BYTE>& out;
  size_t at = 0;
};

void BM_ProfileStreamAgainstCopy(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "velmora-graphics-bench";
  std::filesystem::create_directories(folder);
  // Set before the profile is used below, and with overwrite on, so the bench's settings go to the
  // temporary folder even if the variable was already set.
  setenv("VELMORA_REGISTRY_DIR", folder.string().c_str(), 1);
  AfxProfile().SetRegistryKey(u"Velmora Bench");
  CTheDocument document(0);
  CTheDocumentVOJ job(&document);
  if (!job.NewDocument(nullptr, 0, {}, true)) {
    state.SkipWithError("no job file");
    return;
  }
  // All three buffers get their full 4,194,304 bytes here, so no allocation of them falls into the
  // timed part.
  std::vector<BYTE> profile(size_t(4) << 20), out(profile.size()), copy(profile.size());
  // The cast keeps the low byte: i = 9 gives 279, stored as 23. The pattern repeats every 256
  // bytes.
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = BYTE(i * 31);
  GfxBenchSource source(profile);
  job.SetColorProfileData(source, -2);
  double streamSeconds = 0, copySeconds = 0;
  for (auto _ : state) {
    // A new sink for each pass starts at offset 0 again; a reused one would write beyond the end
    // of out.
    GfxBenchSink sink(out);
    const auto start = Clock::now();
    benchmark::DoNotOptimize(job.GetColorProfileData(sink, -2));
    // One reading ends the streaming and starts the copy, so nothing between the two goes
    // uncounted.
    const auto middle = Clock::now();
    std::memcpy(copy.data(), profile.data(), profile.size());
    // Makes the compiler treat the copied bytes as used, so the memcpy isn't dropped.
    benchmark::ClobberMemory();
    const auto end = Clock::now();
    streamSeconds += std::chrono::duration<double>(middle - start).count();
    copySeconds += std::chrono::duration<double>(end - middle).count();
  }
  // Storing the profile changed the job, so the modified mark is cleared before closing.
  job.SetModified(false);
  job.CloseDocument();
  std::filesystem::remove_all(folder);
  const double runs = double(state.iterations());
  state.counters["stream_ms"] = streamSeconds / runs * 1000.0;
  state.counters["copy_ms"] = copySeconds / runs * 1000.0;
  state.counters["stream_to_copy"] = copySeconds > 0 ? streamSeconds / copySeconds : 0.0;
}
// The time printed for an iteration covers both the streaming and the copy; the counters tell them
// apart.
BENCHMARK(BM_ProfileStreamAgainstCopy)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
