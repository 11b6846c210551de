// The yardstick the driver benchmarks report beside a whole job: the same bytes sent through a
// plain loopback TCP connection.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "net/winsock.h"

namespace benchcommon {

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

}  // namespace benchcommon
