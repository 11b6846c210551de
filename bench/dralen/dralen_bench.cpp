// A job of 200 pages of 2 MiB through the Dralen driver: every page handed to the kit and sent
// to the stand-in order server on 127.0.0.1, then the batch. Reported with the time a plain
// socket send of the same bytes to a loopback sink takes in the same run.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "dralen/dralen.h"
#include "framework/driverutil.h"
#include "net/winsock.h"
#include "oleaut/oleauto.h"
#include "win32/testhooks.h"

extern char** environ;

using namespace dralen;

namespace {

constexpr int kPages = 200;
constexpr size_t kPageBytes = 2 << 20;
constexpr std::uint32_t kLoopback = 0x0100007F;

using Clock = std::chrono::steady_clock;

// Page names come from the tick count; a counter keeps two pages of one millisecond from
// waiting a second for a new name, which would measure the clock instead of the transfer.
std::atomic<DWORD> g_ticks{1};
DWORD NextTick() { return g_ticks++; }

// Seconds to send bytes * count through a TCP connection to a sink that reads and drops them.
double PlainSend(const std::vector<char>& bytes, int count) {
  net::SOCKET listener = net::socket_tcp();
  net::bind(listener, kLoopback, 0);
  net::listen(listener, 1);
  std::uint16_t port = 0;
  net::getsockname(listener, nullptr, &port);
  std::thread sink([listener] {
    const net::SOCKET s = net::accept(listener, nullptr, nullptr);
    std::vector<char> buffer(1 << 16);
    while (net::select(s, true, 10000) == 1 && net::recv(s, buffer.data(), int(buffer.size()), 0) > 0) {
    }
    net::closesocket(s);
  });
  const net::SOCKET s = net::socket_tcp();
  net::connect(s, kLoopback, port);
  const auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    size_t at = 0;
    while (at < bytes.size()) {
      const int n = net::send(s, bytes.data() + at, int(std::min<size_t>(bytes.size() - at, 1 << 20)), 0);
      if (n <= 0) break;
      at += size_t(n);
    }
  }
  net::shutdown(s, net::SD_SEND);
  sink.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  net::closesocket(s);
  net::closesocket(listener);
  return seconds;
}

// The order server program; closing its input ends it.
struct OrderServer {
  explicit OrderServer(const std::filesystem::path& out) {
    int in[2], output[2];
    if (pipe(in) != 0 || pipe(output) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string outText = out.string();
    char program[] = ORDERSERVER_PROGRAM;
    char outFlag[] = "--out";
    char* argv[] = {program, outFlag, outText.data(), nullptr};
    if (posix_spawn(&pid, ORDERSERVER_PROGRAM, &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(output[1]);
    input = in[1];
    std::string line;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (pid > 0 && Clock::now() < end) {
      pollfd p{output[0], POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) continue;
      char c;
      if (read(output[0], &c, 1) != 1) break;
      if (c == '\n') {
        port = unsigned(std::strtoul(line.c_str(), nullptr, 10));
        break;
      }
      line += c;
    }
    close(output[0]);
  }
  ~OrderServer() {
    if (pid <= 0) return;
    close(input);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) != pid; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  pid_t pid = -1;
  int input = -1;
  unsigned port = 0;
};

void BM_DralenJob(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / ("dralen-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  setenv("TMPDIR", folder.c_str(), 1);
  win32::SetTickCountForTesting(&NextTick);
  std::vector<char> page(kPageBytes);
  for (size_t i = 0; i < page.size(); ++i) page[i] = char(i * 31);

  double jobSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    OrderServer server(folder / ("server" + std::to_string(state.iterations())));
    if (!server.port) {
      state.SkipWithError("the order server did not start");
      break;
    }
    CComPtr<IPixdrop> driver;
    velmora::com::CreateObject<CDralen>(nullptr, IID_IPixdrop, reinterpret_cast<void**>(&driver));
    DralenSettings s;
    s.host = "127.0.0.1";
    s.port = server.port;
    s.dealerNumber = "4711";
    static_cast<CDralen*>(driver.p)->PutSettings(s);
    const auto start = Clock::now();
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
    if (hr != S_OK) {
      state.SkipWithError("the job failed");
      break;
    }
    state.SetIterationTime(seconds);
    jobSeconds += seconds;
    plainSeconds += PlainSend(page, kPages);
  }
  state.counters["ratio_to_plain_send"] = plainSeconds > 0 ? jobSeconds / plainSeconds : 0;
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kPages * std::int64_t(kPageBytes));
  win32::SetTickCountForTesting(nullptr);
  std::filesystem::remove_all(folder);
  unsetenv("TMPDIR");
}

BENCHMARK(BM_DralenJob)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
