// The job-description control's two bulk paths, each beside the plain work it cannot avoid:
// a hot-folder scan of 10,000 images sorted by file time against listing the folder and
// std::stable_sort by time, and writing and reading a JDS file of 10,000 records against writing
// and reading the same bytes. The ratios are printed at the end of the run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ristow/jdsdata.h"

namespace {

namespace fs = std::filesystem;
// Sizes both jobs: the number of files in the hot folder and the number of records in the JDS
// list. It is also the modulus that spreads the file times; 7919 shares no factor with 10000, so
// each file gets its own second (file 1 is at 7919, file 2 at 5838).
constexpr int kImages = 10000;

// Built on the first call and shared by the benchmarks, which call it before their timed loops so
// that making the files is not measured. The images lie in their own subfolder, so the .jds files
// written beside it do not turn up in the scan.
const fs::path& Root() {
  static const fs::path root = [] {
    // mkdtemp overwrites the X's in place, so templ holds the real folder name afterwards.
    std::string templ = (fs::temp_directory_path() / "ristow-bench-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    const fs::path hot = fs::path(templ) / "hot";
    fs::create_directories(hot);
    // A day back, so that even the largest offset, 9999 seconds (under three hours), leaves the
    // times in the past.
    const auto base = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (int i = 0; i < kImages; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "img%05d.jpg", i);
      std::ofstream(hot / name) << 'x';
      // Times scattered over the names, so that the sort has work to do.
      fs::last_write_time(hot / name, base + std::chrono::seconds((i * 7919) % kImages));
    }
    return fs::path(templ);
  }();
  return root;
}

void BM_HotFolderSorted(benchmark::State& state) {
  const std::string hot = (Root() / "hot").string() + "/";
  ristow::CJdsData data;
  data.SetSortOrder(1);
  for (auto _ : state) {
    if (!data.ProcessHotFolder(hot, false)) state.SkipWithError("scan failed");
    benchmark::DoNotOptimize(data.Records().data());
  }
}
BENCHMARK(BM_HotFolderSorted)->Unit(benchmark::kMillisecond);

void BM_PlainListAndSort(benchmark::State& state) {
  const fs::path hot = Root() / "hot";
  for (auto _ : state) {
    std::vector<std::pair<fs::file_time_type, std::string>> entries;
    for (const auto& entry : fs::directory_iterator(hot))
      entries.emplace_back(entry.last_write_time(), entry.path().filename().string());
    // A directory is listed in no particular order. Sorting by name first lets the stable sort by
    // time keep equal times in name order.
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.second < b.second; });
    std::stable_sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(entries.data());
  }
}
BENCHMARK(BM_PlainListAndSort)->Unit(benchmark::kMillisecond);

// Filled once, on the first call, outside the timed loops; both JDS benchmarks take their content
// from this one list.
ristow::CJdsData& Filled() {
  static ristow::CJdsData data = [] {
    ristow::CJdsData d;
    for (int i = 0; i < kImages; ++i) {
      d.SetCurrentField(ristow::kFieldFileName, "C:\\Images\\0412_" + std::to_string(i) + ".jpg");
      d.SetCurrentField(ristow::kFieldImageRes, LONG(200));
      d.SetCurrentField(ristow::kFieldCopies, LONG(1 + i % 3));
      d.SetCurrentField(ristow::kFieldNotchGapDistance, 6.0f);
      d.SetCurrentField(ristow::kFieldJobName, std::string("Class 3A"));
      d.SetCurrentField(ristow::kFieldBackprint, std::string("Smith, Anna"));
      d.InsertRecord(i);
    }
    return d;
  }();
  return data;
}

void BM_JdsWriteRead(benchmark::State& state) {
  const std::string path = (Root() / "list.jds").string();
  ristow::CJdsData& data = Filled();
  ristow::CJdsData back;
  for (auto _ : state) {
    // A failed write skips the read. The timed step covers both, over the same path each time.
    if (!data.WriteJds(path) || !back.ReadJds(path, false)) state.SkipWithError("JDS failed");
    benchmark::DoNotOptimize(back.Records().data());
  }
}
BENCHMARK(BM_JdsWriteRead)->Unit(benchmark::kMillisecond);

void BM_PlainWriteRead(benchmark::State& state) {
  const fs::path path = Root() / "plain.jds";
  std::string text;
  // Formatted once before the loop, so that only moving the bytes is timed, not producing them.
  Filled().FormatJds(text);
  for (auto _ : state) {
    {
      // The inner block closes the stream, and so flushes it, before the file is read back.
      std::ofstream out(path, std::ios::binary);
      out.write(text.data(), std::streamsize(text.size()));
    }
    std::ifstream in(path, std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(in)), {});
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_PlainWriteRead)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration, by the clock and by processor time, for the ratios after
// the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Aggregate rows such as means are passed over; with repetitions, the last one's time stays. The
  // adjusted times are in each benchmark's own unit, so two benchmarks compared by PrintRatio must
  // share one, here milliseconds.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) {
        m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        m_cpuTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints a's time over b's: 30 ms against 20 ms gives 1.50x. Prints nothing if either did not
  // run, as when a filter leaves one out.
  void PrintRatio(const char* what, const std::string& a, const std::string& b) const {
    const auto x = m_times.find(a), y = m_times.find(b);
    if (x == m_times.end() || y == m_times.end() || y->second <= 0) return;
    std::printf("%-40s %8.2fx\n", what, x->second / y->second);
    const auto cx = m_cpuTimes.find(a), cy = m_cpuTimes.find(b);
    if (cx != m_cpuTimes.end() && cy != m_cpuTimes.end() && cy->second > 0)
      std::printf("%-40s %8.2fx processor time\n", "", cx->second / cy->second);
  }

 private:
  std::map<std::string, double> m_times;
  std::map<std::string, double> m_cpuTimes;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to follow the run, which fills the reporter's times; the names must match the registered
  // functions.
  reporter.PrintRatio("hot folder (sorted) / list + stable_sort", "BM_HotFolderSorted",
                      "BM_PlainListAndSort");
  reporter.PrintRatio("JDS write + read / plain write + read", "BM_JdsWriteRead", "BM_PlainWriteRead");
  // With an error code, a failed removal does not throw and the run still ends normally.
  std::error_code ec;
  fs::remove_all(Root(), ec);
  benchmark::Shutdown();
  return 0;
}
