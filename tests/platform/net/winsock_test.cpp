/*
 * Runs the Winsock-style calls of the net namespace over real TCP connections on the loopback
 * address. Most tests start from a Pair, which connects two sockets within one thread, and then
 * drive one end while watching the other. They check return values together with the Windows error
 * numbers read through WSAGetLastError, which has to be asked right after the failing call.
 */
#include "net/winsock.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Kept in network byte order, the form in which bind and connect are given it here. The port goes
// from getsockname to connect without any conversion.
const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

// A listening socket on a free loopback port, and a client connected to it.
struct Pair {
  net::SOCKET listener = net::socket_tcp();
  net::SOCKET client = net::socket_tcp();
  net::SOCKET server = net::INVALID_SOCKET;
  std::uint16_t port = 0;

  // Binding to port 0 lets the system pick a free port, which getsockname then reports. The order
  // matters: connect needs a listening socket, and the backlog completes the connection before
  // accept is called, so no second thread is needed. EXPECT is used because the ASSERT macros
  // can't be used in a constructor.
  Pair() {
    EXPECT_EQ(net::bind(listener, kLoopback, 0), 0);
    EXPECT_EQ(net::listen(listener, 4), 0);
    EXPECT_EQ(net::getsockname(listener, nullptr, &port), 0);
    EXPECT_EQ(net::connect(client, kLoopback, port), 0);
    server = net::accept(listener, nullptr, nullptr);
    EXPECT_NE(server, net::INVALID_SOCKET);
  }
  // A test that closes a socket itself must set the field to INVALID_SOCKET, or it would be closed
  // a second time here.
  ~Pair() {
    for (net::SOCKET s : {listener, client, server})
      if (s != net::INVALID_SOCKET) net::closesocket(s);
  }
};

TEST(Winsock, SelectTimesOutThenSeesDataAndPendingCount) {
  Pair p;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(net::select(p.server, true, 50), 0);
  // Slightly less than the 50 ms asked for, to leave room for timer granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
  // With false the call waits for room to write; a new connection has an empty send buffer, so it
  // is ready even with a zero timeout.
  EXPECT_EQ(net::select(p.client, false, 0), 1);

  ASSERT_EQ(net::send(p.client, "hello", 5, 0), 5);
  EXPECT_EQ(net::select(p.server, true, 1000), 1);
  unsigned long pending = 0;
  // FIONREAD counts the bytes waiting without taking them out.
  ASSERT_EQ(net::ioctlsocket(p.server, net::FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 5u);
}

TEST(Winsock, NonBlockingRecvReportsWouldBlock) {
  Pair p;
  unsigned long on = 1;
  // A nonzero argument turns blocking off; without it the recv below would wait forever, as
  // nothing is sent.
  ASSERT_EQ(net::ioctlsocket(p.server, net::FIONBIO, &on), 0);
  char byte;
  EXPECT_EQ(net::recv(p.server, &byte, 1, 0), net::SOCKET_ERROR);
  EXPECT_EQ(net::WSAGetLastError(), net::WSAEWOULDBLOCK);
}

// Binding and closing a probe socket yields a port that was free a moment ago, so the connect
// meets no listener and is refused.
TEST(Winsock, RefusedConnectAndServiceLookupGiveWindowsNumbers) {
  net::SOCKET probe = net::socket_tcp();
  ASSERT_EQ(net::bind(probe, kLoopback, 0), 0);
  std::uint16_t port = 0;
  ASSERT_EQ(net::getsockname(probe, nullptr, &port), 0);
  net::closesocket(probe);  // nobody listens there now

  net::SOCKET s = net::socket_tcp();
  EXPECT_EQ(net::connect(s, kLoopback, port), net::SOCKET_ERROR);
  EXPECT_EQ(net::WSAGetLastError(), net::WSAECONNREFUSED);
  net::closesocket(s);

  std::uint16_t unused = 0;
  EXPECT_FALSE(net::resolveservice("no-such-service-here", &unused));
  EXPECT_EQ(net::WSAGetLastError(), net::WSATYPE_NOT_FOUND);
}

// On POSIX systems a write to a broken connection raises SIGPIPE, which by default ends the
// process. Reaching the checks at the end shows that send reports an error code instead.
TEST(Winsock, SendToAClosedPeerFailsWithoutSignal) {
  Pair p;
  net::closesocket(p.server);
  p.server = net::INVALID_SOCKET;
  std::vector<char> block(65536, 'x');
  int rc = 0;
  // The first send may still be taken by the kernel; the reset follows within a few.
  for (int i = 0; i < 50 && rc != net::SOCKET_ERROR; ++i) {
    rc = net::send(p.client, block.data(), static_cast<int>(block.size()), 0);
    // Gives the peer's reset time to arrive between sends; fifty rounds bound the waiting at about
    // a quarter of a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(rc, net::SOCKET_ERROR);
  EXPECT_EQ(net::WSAGetLastError(), net::WSAECONNRESET);
}

}  // namespace
