// Encoding, decoding and a loopback exchange of a message carrying 64 MiB of file data, each
// beside its floor measured in the same run: a plain memory copy of the bytes, and a plain
// socket send and receive of them. The counters "vs_copy" and "vs_socket" give the ratios.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "vexacomm/csocket.h"
#include "vexacomm/vexacommparser.h"

using namespace qel;

namespace {

constexpr unsigned int kData = 64u << 20;

double g_copySeconds = 0;
double g_copyCpu = 0;
double g_socketSeconds = 0;
double g_socketCpu = 0;

VexaCommMsg BigMessage() {
  VexaCommMsg m;
  m.SetKey(MSGKEY_BD);
  CBinaryBuffer data;
  data.SetSize(kData);
  std::memset(data.GetData(), 'E', kData);
  VexaCommDataField f;
  f.SetSwapped(DFKEY_FD, data);
  m.AddDataFieldSwap(f);
  return m;
}

// A connected loopback pair of plain handles.
void Pair(int& a, int& b) {
  int l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  ::listen(l, 1);
  socklen_t len = sizeof sa;
  ::getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
  a = ::socket(AF_INET, SOCK_STREAM, 0);
  ::connect(a, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  b = ::accept(l, nullptr, nullptr);
  ::close(l);
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of the whole process (helper threads too): on a busy machine the steadier
// figure, given beside the ratios by the clock as the "cpu_" counters.
double ProcessorSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The median of a run's iterations: on a shared machine a single iteration is mostly noise.
double Median(std::vector<double> times) {
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void BM_MemoryCopy(benchmark::State& state) {
  std::vector<char> from(kData, 'x'), to(kData);
  std::vector<double> times;
  std::vector<double> cpuTimes;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    const double c = ProcessorSeconds();
    std::memcpy(to.data(), from.data(), kData);
    benchmark::DoNotOptimize(to.data());
    times.push_back(Seconds(t));
    cpuTimes.push_back(ProcessorSeconds() - c);
  }
  g_copySeconds = Median(times);
  g_copyCpu = Median(cpuTimes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kData);
}

void BM_PlainSocket(benchmark::State& state) {
  int a, b;
  Pair(a, b);
  std::vector<char> from(kData, 'x'), to(kData);
  std::vector<double> times;
  std::vector<double> cpuTimes;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    const double c = ProcessorSeconds();
    std::thread sender([&] {
      size_t sent = 0;
      while (sent < kData) sent += static_cast<size_t>(::send(a, from.data() + sent, kData - sent, 0));
    });
    size_t got = 0;
    while (got < kData) got += static_cast<size_t>(::recv(b, to.data() + got, kData - got, 0));
    sender.join();
    times.push_back(Seconds(t));
    cpuTimes.push_back(ProcessorSeconds() - c);
  }
  g_socketSeconds = Median(times);
  g_socketCpu = Median(cpuTimes);
  ::close(a);
  ::close(b);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kData);
}

void Ratios(benchmark::State& state, const std::vector<double>& times, const std::vector<double>& cpuTimes) {
  const double seconds = Median(times);
  state.counters["vs_copy"] = g_copySeconds > 0 ? seconds / g_copySeconds : 0;
  state.counters["vs_socket"] = g_socketSeconds > 0 ? seconds / g_socketSeconds : 0;
  const double cpu = Median(cpuTimes);
  state.counters["cpu_vs_copy"] = g_copyCpu > 0 ? cpu / g_copyCpu : 0;
  state.counters["cpu_vs_socket"] = g_socketCpu > 0 ? cpu / g_socketCpu : 0;
}

void BM_Encode(benchmark::State& state) {
  VexaCommMsg m = BigMessage();
  VexaCommParser p;
  CBinaryBuffer out;
  std::vector<double> times;
  std::vector<double> cpuTimes;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    const double c = ProcessorSeconds();
    p.Msg2Bin(m, out);
    times.push_back(Seconds(t));
    cpuTimes.push_back(ProcessorSeconds() - c);
  }
  Ratios(state, times, cpuTimes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kData);
}

void BM_Decode(benchmark::State& state) {
  VexaCommParser p;
  CBinaryBuffer wire;
  p.Msg2Bin(BigMessage(), wire);
  std::vector<double> times;
  std::vector<double> cpuTimes;
  for (auto _ : state) {
    VexaCommMsg m;
    int mi = 0;
    auto t = std::chrono::steady_clock::now();
    const double c = ProcessorSeconds();
    p.Bin2Msg(wire, m, mi);
    times.push_back(Seconds(t));
    cpuTimes.push_back(ProcessorSeconds() - c);
  }
  Ratios(state, times, cpuTimes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kData);
}

// Encode, write through one CSocket, read the whole message through another, decode: the
// client's and server's way, which sends file data from where it lies and decodes it in place.
void BM_Exchange(benchmark::State& state) {
  int a, b;
  Pair(a, b);
  CSocket writer(a);
  CSocket reader(b);
  reader.SetReadConnectTimeOut(30);
  reader.SetReadRecvTimeOut(30);
  VexaCommMsg m = BigMessage();
  VexaCommParser p;
  std::vector<double> times;
  std::vector<double> cpuTimes;
  for (auto _ : state) {
    auto t = std::chrono::steady_clock::now();
    const double c = ProcessorSeconds();
    CBinaryBuffer head;
    std::vector<VexaCommPiece> pieces;
    p.Msg2Pieces(m, head, pieces);
    std::thread sender([&] { writer.Write(pieces); });
    CBinaryBuffer in;
    reader.Read(in);
    sender.join();
    VexaCommMsg back;
    int mi = 0;
    p.Bin2MsgSwap(in, back, mi);
    times.push_back(Seconds(t));
    cpuTimes.push_back(ProcessorSeconds() - c);
  }
  Ratios(state, times, cpuTimes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kData);
}

// The floors run first, so the ratios of the later ones refer to this run's machine state. Each
// ratio compares medians of iterations; a connection's first exchange also pays for the
// kernel growing its socket buffers.
BENCHMARK(BM_MemoryCopy)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_PlainSocket)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_Exchange)->Unit(benchmark::kMillisecond)->Iterations(9);

}  // namespace

BENCHMARK_MAIN();
