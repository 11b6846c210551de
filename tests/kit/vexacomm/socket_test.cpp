/*
 * Checks when a socket read takes a message as complete, which error it reports otherwise, and how
 * writing and accepting behave when the other side is gone or a stop is asked for. In the read
 * tests a thread accepts one loopback connection and sends chosen bytes with plain system calls,
 * then holds the connection open or closes it, while the test reads through CSocket. Holding
 * matters: a read that waits for the peer to close would run into its time limit. The later tests
 * use CSocket on both ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "commtest.h"
#include "vexacomm/csocket.h"

using namespace qel;

namespace {

// Stands on both sides of a field's decimal length: "PDfd", separator, "10", separator, then ten
// bytes of data.
const std::string kSocketRS = "\x1E";

// A peer on loopback that accepts one connection and runs a script on it.
class ScriptedPeer {
 public:
  // The socket is already listening when the constructor returns, so a client may connect before
  // the thread reaches accept. The port is left at zero for the system to choose and is read back
  // afterwards.
  explicit ScriptedPeer(std::function<void(int)> script) {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(m_listener, 4);
    socklen_t len = sizeof sa;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&sa), &len);
    m_port = std::to_string(ntohs(sa.sin_port));
    m_thread = std::thread([this, script] {
      int c = ::accept(m_listener, nullptr, nullptr);
      if (c >= 0) {
        script(c);
        ::close(c);
      }
    });
  }
  // Released first so that a held script can end, then joined, and the listener is closed last
  // because the thread uses it. A test must connect once, or the join waits on accept.
  ~ScriptedPeer() {
    Release();
    m_thread.join();
    ::close(m_listener);
  }
  const std::string& Port() const { return m_port; }
  void Release() {
    // A promise can be set just once and throws on a second try; the exchange lets both a test and
    // the destructor call this.
    if (!m_released.exchange(true)) m_done.set_value();
  }
  // Holds the connection open until the test releases it (bounded).
  void Hold() { m_done.get_future().wait_for(std::chrono::seconds(10)); }

 private:
  int m_listener;
  std::string m_port;
  std::thread m_thread;
  // Its future can be taken a single time, so a script may call Hold() once.
  std::promise<void> m_done;
  std::atomic<bool> m_released{false};
};

// MSG_NOSIGNAL turns a send to a closed connection into an error return instead of a SIGPIPE that
// would end the test program.
void Send(int fd, const std::string& s) { ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }

std::unique_ptr<CSocket> Connected(const std::string& port, unsigned int seconds = 5) {
  auto s = std::make_unique<CSocket>();
  s->SetReadConnectTimeOut(seconds);
  s->SetReadRecvTimeOut(seconds);
  s->Connect("127.0.0.1", port.c_str());
  return s;
}

// Returns an empty text when the read succeeds. The buffer belongs to the caller, who can still
// look at its capacity after a failure.
std::string ReadError(CSocket& s, CBinaryBuffer& b) {
  try {
    s.Read(b);
  } catch (const CSocketError& e) {
    return e.ErrorAsString();
  }
  return "";
}

TEST(Socket, ShortMessageEndingInEndWordCompletesAtOnce) {
  ScriptedPeer* self = nullptr;
  ScriptedPeer peer([&](int fd) {
    Send(fd, "CMmi3EM");
    self->Hold();
  });
  // Set before the client connects. The script runs after accept, so it finds the pointer filled
  // in.
  self = &peer;
  auto s = Connected(peer.Port());
  CBinaryBuffer b;
  ASSERT_EQ(s->Read(b), 0);
  EXPECT_EQ(commtest::Bytes(b), "CMmi3EM");
}

TEST(Socket, PictureWhoseChunkEndsInEndWordIsNotCut) {
  const std::string head = "PDfd" + kSocketRS + "300000" + kSocketRS;
  std::string data(300000, 'p');
  // These two bytes end the first chunk: the 12 bytes of head plus 100000 of data stop exactly at
  // "EM". The pause then leaves the reader with what looks like a finished message, and just the
  // stated length of 300000 tells it to read on.
  data[99998] = 'E';
  data[99999] = 'M';
  ScriptedPeer* self = nullptr;
  ScriptedPeer peer([&](int fd) {
    Send(fd, head + data.substr(0, 100000));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Send(fd, data.substr(100000) + "EM");
    self->Hold();
  });
  self = &peer;
  auto s = Connected(peer.Port());
  CBinaryBuffer b;
  ASSERT_EQ(s->Read(b), 0);
  EXPECT_EQ(commtest::Bytes(b), head + data + "EM");
}

TEST(Socket, PeerClosingEarlyIsReported) {
  // Announces 100 bytes, sends three and closes as the script returns.
  ScriptedPeer peer([](int fd) { Send(fd, "PDfd" + kSocketRS + "100" + kSocketRS + "abc"); });
  auto s = Connected(peer.Port());
  CBinaryBuffer b;
  EXPECT_EQ(ReadError(*s, b), "CSocket::Read(): Socket was closed by remote site");
}

TEST(Socket, SilentPeerEndsWithTheTimeOutError) {
  ScriptedPeer* self = nullptr;
  ScriptedPeer silent([&](int) { self->Hold(); });
  self = &silent;
  // One second is well below the ten that Hold() allows, so the reader's limit is reached first.
  auto s = Connected(silent.Port(), 1);
  CBinaryBuffer b;
  EXPECT_EQ(ReadError(*s, b), "CSocket::Read(1): Initial timeout while read from socket, 10060");
  EXPECT_EQ(CSocket::GetLastSocketError(), 10060);
  silent.Release();

  ScriptedPeer* self2 = nullptr;
  ScriptedPeer stalls([&](int fd) {
    // Stalls after three of ten bytes. The text differs from that of a fully silent peer, but the
    // error code is the same.
    Send(fd, "PDfd" + kSocketRS + "10" + kSocketRS + "abc");
    self2->Hold();
  });
  self2 = &stalls;
  auto t = Connected(stalls.Port(), 1);
  EXPECT_EQ(ReadError(*t, b), "CSocket::Read(): No more data (select3)");
  EXPECT_EQ(CSocket::GetLastSocketError(), 10060);
}

TEST(Socket, LyingLengthDoesNotAllocateBeyondWhatArrived) {
  {
    ScriptedPeer* self = nullptr;
    ScriptedPeer peer([&](int fd) {
      // This length does not even fit in 32 bits and is refused outright.
      Send(fd, "PDfd" + kSocketRS + "99999999999" + kSocketRS + "abc");
      self->Hold();
    });
    self = &peer;
    auto s = Connected(peer.Port());
    CBinaryBuffer b;
    EXPECT_EQ(ReadError(*s, b), "CSocket::Read(): Message too large");
    EXPECT_LE(b.GetCapacity(), 262144u);
  }
  {
    // Under the cap, but the peer sends far less than it claims before it closes.
    ScriptedPeer peer(
        [](int fd) { Send(fd, "PDfd" + kSocketRS + "400000000" + kSocketRS + std::string(1000, 'x')); });
    auto s = Connected(peer.Port());
    CBinaryBuffer b;
    EXPECT_EQ(ReadError(*s, b), "CSocket::Read(): Socket was closed by remote site");
    // The length of 400000000 is accepted, yet the buffer grows with the 1000 bytes that came, not
    // with the claim.
    EXPECT_LE(b.GetCapacity(), 262144u);
  }
}

TEST(Socket, ClientWriteReconnectsAfterTheServerClosedTheIdleConnection) {
  CSocket listener(true);
  const std::string port = std::to_string(listener.Bind(commtest::FreePort().c_str()));
  listener.Listen();
  CSocket client;
  client.Connect("127.0.0.1", port.c_str());
  CEvent::_handle_t stop = CEvent::Create(false, __FILE__, __LINE__);
  std::unique_ptr<CSocket> first(listener.Accept(0, stop));
  ASSERT_TRUE(first);
  EXPECT_EQ(listener.GetLastAcceptedClientAddress(), "127.0.0.1");
  first.reset();  // the server drops the idle connection
  // Gives the close time to reach the client before it writes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const std::string msg = "RTEM";
  // Runs on its own thread, because the write has to reconnect while this thread accepts the new
  // connection.
  auto writer = std::async(std::launch::async, [&] {
    return client.Write(reinterpret_cast<const unsigned char*>(msg.data()), 4);
  });
  std::unique_ptr<CSocket> second(listener.Accept(0, stop));
  ASSERT_TRUE(second);
  ASSERT_EQ(writer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(writer.get(), 0);
  second->SetReadConnectTimeOut(5);
  CBinaryBuffer b;
  ASSERT_EQ(second->Read(b), 0);
  EXPECT_EQ(commtest::Bytes(b), msg);

  // A server-side socket does not reconnect: its client is gone.
  client.Close();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  try {
    second->Write(reinterpret_cast<const unsigned char*>(msg.data()), 4);
    ADD_FAILURE() << "no error";
  } catch (const CSocketError& e) {
    EXPECT_EQ(e.ErrorAsString(), " CSocket::Write(): Connection to client lost");
  }
  CEvent::Destroy(stop);
}

TEST(Socket, AcceptWithASetStopEventReturnsNull) {
  CSocket listener(true);
  listener.Bind(commtest::FreePort().c_str());
  listener.Listen();
  // Created already set, so Accept returns at once although no client ever connects.
  CEvent::_handle_t stop = CEvent::Create(true, __FILE__, __LINE__);
  EXPECT_EQ(listener.Accept(0, stop), nullptr);
  CEvent::Destroy(stop);
  EXPECT_EQ(CSocketError(std::string()).ErrorAsString(), "undefined socket error");
}

}  // namespace
