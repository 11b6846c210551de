// A job of 200 pages of 2 MiB through the Dralen driver: every page handed to the kit and sent
// to the stand-in order server on 127.0.0.1, then the batch. Reported with the time the same
// pages take written to files, read back and sent plainly to a loopback sink that stores them,
// in the same run. Beside the ratio by the clock, the ratio of processor time: the job's counts
// this process and the order server program (its whole life, start included), the plain send's
// this process with its sink.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../../tests/kit/orderserver/orderserverprocess.h"
#include "../common/plainsend.h"
#include "dralen/dralen.h"
#include "framework/driverutil.h"
#include "oleaut/oleauto.h"
#include "win32/testhooks.h"

using namespace dralen;

namespace {

constexpr int kPages = 200;
constexpr size_t kPageBytes = 2 << 20;

using Clock = std::chrono::steady_clock;

// Processor time of the ended child processes that were waited for: the order servers.
double ChildrenSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Page names come from the tick count; a counter keeps two pages of one millisecond from
// waiting a second for a new name, which would measure the clock instead of the transfer.
std::atomic<DWORD> g_ticks{1};
DWORD NextTick() { return g_ticks++; }

// The order server program on a folder of its own.
struct OrderServer : orderservertest::OrderServerProcess {
  explicit OrderServer(const std::filesystem::path& out) : OrderServerProcess({"--out", out.string()}) {}
};

void BM_DralenJob(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / ("dralen-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  setenv("TMPDIR", folder.c_str(), 1);
  win32::SetTickCountForTesting(&NextTick);
  std::vector<char> page(kPageBytes);
  for (size_t i = 0; i < page.size(); ++i) page[i] = char(i * 31);

  double jobSeconds = 0, plainSeconds = 0, jobProcessor = 0, plainProcessor = 0;
  const double serversStart = ChildrenSeconds();
  for (auto _ : state) {
    OrderServer server(folder / ("server" + std::to_string(state.iterations())));
    if (!server.Port()) {
      state.SkipWithError("the order server did not start");
      break;
    }
    CComPtr<IPixdrop> driver;
    velmora::com::CreateObject<CDralen>(nullptr, IID_IPixdrop, reinterpret_cast<void**>(&driver));
    DralenSettings s;
    s.host = "127.0.0.1";
    s.port = server.Port();
    s.dealerNumber = "4711";
    static_cast<CDralen*>(driver.p)->PutSettings(s);
    const auto start = Clock::now();
    const double processorStart = benchcommon::ProcessSeconds();
    BSTR application = pixdrop::AllocBstr("Bench"), document = pixdrop::AllocBstr("Bench job");
    HRESULT hr = driver->StartJob(application, document);
    SysFreeString(application);
    SysFreeString(document);
    for (int i = 0; SUCCEEDED(hr) && i < kPages; ++i) {
      BSTR path = nullptr;
      hr = driver->NewPage(nullptr, nullptr, nullptr, 4, 6, 1, &path);
      if (FAILED(hr)) break;
      std::string os = pixdrop::Narrow(path);
      for (char& c : os)
        if (c == '\\') c = '/';
      std::ofstream(os, std::ios::binary).write(page.data(), std::streamsize(page.size()));
      hr = driver->FinishedPage(path, VARIANT_TRUE);
      SysFreeString(path);
    }
    if (SUCCEEDED(hr)) hr = driver->EndJob(VARIANT_TRUE);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    jobProcessor += benchcommon::ProcessSeconds() - processorStart;
    if (hr != S_OK) {
      state.SkipWithError("the job failed");
      break;
    }
    state.SetIterationTime(seconds);
    jobSeconds += seconds;
    // The timed job writes each page to its file, the driver reads it back and the order server
    // stores what it receives: the plain send does the same with the same bytes.
    double processor = 0;
    plainSeconds += benchcommon::PlainSendFiles(page, kPages, folder, true, true, &processor);
    plainProcessor += processor;
  }
  // Each iteration's server has ended and been waited for by now.
  jobProcessor += ChildrenSeconds() - serversStart;
  state.counters["ratio_to_plain_send"] = plainSeconds > 0 ? jobSeconds / plainSeconds : 0;
  state.counters["cpu_ratio_to_plain_send"] = plainProcessor > 0 ? jobProcessor / plainProcessor : 0;
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kPages * std::int64_t(kPageBytes));
  win32::SetTickCountForTesting(nullptr);
  std::filesystem::remove_all(folder);
  unsetenv("TMPDIR");
}

BENCHMARK(BM_DralenJob)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
