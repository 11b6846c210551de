// EndJob of a job of 100 pages of 4 MiB against the fake order service on 127.0.0.1, reported
// with the time a plain socket send of the same page files to a loopback sink takes in the same
// run; also the ratio of the processor time both take (all threads, the fake service's and the
// sink's included).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../common/plainsend.h"
#include "fakeservice.h"
#include "framework/driverutil.h"
#include "oleaut/oleauto.h"
#include "tovane/tovane.h"

using namespace tovane;

namespace {

constexpr int kPages = 100;
constexpr size_t kPageBytes = 4 << 20;

using Clock = std::chrono::steady_clock;

void BM_TovaneJob(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / ("tovane-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  setenv("TMPDIR", folder.c_str(), 1);
  tovanetest::FakeService service;
  service.keepBytes = false;
  service.Server().record = false;
  service.magazines = {tovanetest::FakeService::Magazine(1520)};
  std::vector<char> page(kPageBytes);
  for (size_t i = 0; i < page.size(); ++i) page[i] = char(i * 31);

  double jobSeconds = 0, plainSeconds = 0, jobProcessor = 0, plainProcessor = 0;
  for (auto _ : state) {
    CComPtr<IPixdrop> driver;
    velmora::com::CreateObject<CTovane>(nullptr, IID_IPixdrop, reinterpret_cast<void**>(&driver));
    TovaneSettings s;
    s.host = "127.0.0.1";
    s.port = service.Port();
    static_cast<CTovane*>(driver.p)->PutSettings(s);
    _FILE_FORMAT ff{};
    if (driver->get_FileFormat(&ff) != S_OK || driver->StartJob(nullptr, nullptr) != S_OK) {
      state.SkipWithError("the fake service did not answer");
      break;
    }
    CComPtr<IPixdropPaperPage> paper;
    driver->QueryInterface(IID_IPixdropPaperPage, reinterpret_cast<void**>(&paper));
    for (int i = 0; i < kPages; ++i) {
      _PAPER_ORIENTATION po{};
      paper->get_PageOrientation(6, 4, &po);
      BSTR path = nullptr;
      driver->NewPage(nullptr, nullptr, nullptr, 6, 4, 1, &path);
      std::ofstream(pixdrop::Narrow(path), std::ios::binary).write(page.data(), std::streamsize(page.size()));
      driver->FinishedPage(path, VARIANT_TRUE);
      SysFreeString(path);
    }
    const auto start = Clock::now();
    const double processorStart = benchcommon::ProcessSeconds();
    const HRESULT hr = driver->EndJob(VARIANT_TRUE);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The fake service's threads are idle once the order is answered, so they count in full.
    jobProcessor += benchcommon::ProcessSeconds() - processorStart;
    if (hr != S_OK) {
      state.SkipWithError("EndJob failed");
      break;
    }
    state.SetIterationTime(seconds);
    jobSeconds += seconds;
    // EndJob reads the pages from their files: the plain send does too.
    double processor = 0;
    plainSeconds += benchcommon::PlainSendFiles(page, kPages, folder, false, false, &processor);
    plainProcessor += processor;
  }
  state.counters["ratio_to_plain_send"] = plainSeconds > 0 ? jobSeconds / plainSeconds : 0;
  state.counters["cpu_ratio_to_plain_send"] = plainProcessor > 0 ? jobProcessor / plainProcessor : 0;
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kPages * std::int64_t(kPageBytes));
  std::filesystem::remove_all(folder);
  unsetenv("TMPDIR");
}

BENCHMARK(BM_TovaneJob)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
