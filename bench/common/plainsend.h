// The yardstick the driver benchmarks report beside a whole job: the same bytes sent through a
// plain loopback TCP connection.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net/winsock.h"

namespace benchcommon {

// Processor time of the whole process, every thread's: a run's and its reference's are compared
// where wall time swings with the machine's load.
inline double ProcessSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Seconds to send bytes * count through a TCP connection to a sink that reads and drops them.
inline double PlainSend(const std::vector<char>& bytes, int count) {
  constexpr std::uint32_t kLoopback = 0x0100007F;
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
  const auto start = std::chrono::steady_clock::now();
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
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  net::closesocket(s);
  net::closesocket(listener);
  return seconds;
}

// The same for a job's pages, which lie in files: each page written to a file in dir (inside
// the timing when writeTimed, before it otherwise), read back from it and sent; a sink that
// keeps what it gets (sinkWrites) writes each page to a file of its own, as an order server
// stores the pages it receives. processorSeconds, when given, gets the processor time of the same
// span.
inline double PlainSendFiles(const std::vector<char>& page, int count, const std::filesystem::path& dir,
                             bool writeTimed, bool sinkWrites, double* processorSeconds = nullptr) {
  namespace fs = std::filesystem;
  const fs::path from = dir / "plain-pages", to = dir / "plain-sink";
  fs::create_directories(from);
  fs::create_directories(to);
  auto pageFile = [&](int i) { return from / ("page" + std::to_string(i)); };
  auto write = [](const fs::path& file, const char* bytes, size_t size) {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (f) {
      std::fwrite(bytes, 1, size, f);
      std::fclose(f);
    }
  };
  if (!writeTimed)
    for (int i = 0; i < count; ++i) write(pageFile(i), page.data(), page.size());
  constexpr std::uint32_t kLoopback = 0x0100007F;
  net::SOCKET listener = net::socket_tcp();
  net::bind(listener, kLoopback, 0);
  net::listen(listener, 1);
  std::uint16_t port = 0;
  net::getsockname(listener, nullptr, &port);
  const size_t pageSize = page.size();
  std::thread sink([listener, sinkWrites, pageSize, &to, &write] {
    const net::SOCKET s = net::accept(listener, nullptr, nullptr);
    std::vector<char> buffer(pageSize);
    size_t filled = 0;
    int pages = 0;
    for (;;) {
      if (net::select(s, true, 10000) != 1) break;
      const int n =
          net::recv(s, buffer.data() + filled, int(std::min<size_t>(buffer.size() - filled, 1 << 20)), 0);
      if (n <= 0) break;
      filled += size_t(n);
      if (filled == buffer.size()) {
        if (sinkWrites) write(to / ("page" + std::to_string(pages)), buffer.data(), buffer.size());
        ++pages;
        filled = 0;
      }
    }
    net::closesocket(s);
  });
  const net::SOCKET s = net::socket_tcp();
  net::connect(s, kLoopback, port);
  const auto start = std::chrono::steady_clock::now();
  const double processorStart = ProcessSeconds();
  std::vector<char> bytes(page.size());
  for (int i = 0; i < count; ++i) {
    if (writeTimed) write(pageFile(i), page.data(), page.size());
    std::FILE* f = std::fopen(pageFile(i).c_str(), "rb");
    const size_t got = f ? std::fread(bytes.data(), 1, bytes.size(), f) : 0;
    if (f) std::fclose(f);
    size_t at = 0;
    while (at < got) {
      const int n = net::send(s, bytes.data() + at, int(std::min<size_t>(got - at, 1 << 20)), 0);
      if (n <= 0) break;
      at += size_t(n);
    }
  }
  net::shutdown(s, net::SD_SEND);
  sink.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (processorSeconds) *processorSeconds = ProcessSeconds() - processorStart;
  net::closesocket(s);
  net::closesocket(listener);
  fs::remove_all(from);
  fs::remove_all(to);
  return seconds;
}

}  // namespace benchcommon
