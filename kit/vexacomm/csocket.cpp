/*
 * Carries whole messages over a TCP stream and reports failures of its main steps by throwing
 * CSocketError. A client goes through Connect, then Write and Read; a server goes through Bind,
 * Listen and Accept, which hands out a new CSocket for the client it took in. m_state records how
 * far the socket has come and decides what Connect, Close and the destructor do, while m_blocking
 * mirrors the mode of the handle. Reading and writing take separate locks, so one does not hold up
 * the other.
 */
#include "vexacomm/csocket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "net/winsock.h"
#include "vexacomm/vexacommparser.h"

namespace qel {

namespace {

const char* const kCsocketFile = "csocket.cpp";
// A growing read starts with 256 KiB and asks for more once fewer than 32 KiB are free, so that a
// recv does not dwindle to a few bytes.
constexpr unsigned int kInitialCapacity = 262144;
constexpr unsigned int kMinFree = 32768;
// Bounds one recv to 10 MiB, which also keeps the size handed to it within an int.
constexpr int kMaxChunk = 10485760;

// Reads the last socket error at the moment of the call, so it has to run before another socket
// call replaces that error.
std::string WithError(const char* text) { return std::string(text) + std::to_string(net::WSAGetLastError()); }

[[noreturn]] void Throw(const char* text) { throw CSocketError(WithError(text)); }

// The size test comes first, so that fewer than two bytes answer false instead of reading in front
// of the data.
bool EndsWithEndWord(const unsigned char* data, std::size_t size) {
  return size >= 2 && data[size - 2] == 'E' && data[size - 1] == 'M';
}

}  // namespace

int CSocket::m_OpenedSockets = 0;

// ---- CSocketError ----

CSocketError::CSocketError(int error) : m_error(error) {}
// An error number of -1 marks an error described by its text alone; ErrorAsString then returns the
// text and does not ask strerror.
CSocketError::CSocketError(const std::string& text)
    : m_error(-1), m_text(text.empty() ? "undefined socket error" : text) {}
CSocketError::CSocketError(const CSocketError& other) = default;
CSocketError& CSocketError::operator=(const CSocketError& other) = default;
CSocketError::~CSocketError() = default;
bool CSocketError::operator==(const CSocketError& other) const {
  return m_error == other.m_error && m_text == other.m_text;
}
bool CSocketError::operator!=(const CSocketError& other) const { return !(*this == other); }
const char* CSocketError::GetClassNameW() const { return "CSocketError"; }
std::string CSocketError::ErrorAsString() const {
  if (m_error == -1) return m_text;
  return m_text + " " + std::strerror(m_error);
}
int CSocketError::ErrorAsNumber() const { return m_error; }

// ---- CSocket ----

CSocket::CSocket(bool serverSide)
    : m_handle(-1),
      m_serverSide(serverSide),
      m_lastClientPort(0),
      m_readLock(CCriticalSection::Create(kCsocketFile, __LINE__)),
      m_writeLock(CCriticalSection::Create(kCsocketFile, __LINE__)),
      m_blocking(true),
      m_state(0),
      m_connectTimeOut(0),
      m_readConnectTimeOut(0),
      m_readRecvTimeOut(0) {
  m_handle = net::socket_tcp();
  // The destructor does not run for an object whose constructor throws, so the locks made in the
  // initializer list are released here.
  if (m_handle == net::INVALID_SOCKET) {
    CCriticalSection::Destroy(m_readLock, kCsocketFile, __LINE__);
    CCriticalSection::Destroy(m_writeLock, kCsocketFile, __LINE__);
    Throw("CSocket::CSocket(): Creating socket failed, ");
  }
  // The states as the methods set them: 0 no socket yet, 1 created, 2 connected, 3 listening, 4
  // shut down or failed, 5 closed.
  m_state = 1;
}

// Takes over the handle of an accepted connection, which the destructor closes. The handle is
// taken to be blocking, and since m_serverSide is true, Write throws on a lost peer instead of
// reconnecting.
CSocket::CSocket(int handle)
    : m_handle(handle),
      m_serverSide(true),
      m_lastClientPort(0),
      m_readLock(CCriticalSection::Create(kCsocketFile, __LINE__)),
      m_writeLock(CCriticalSection::Create(kCsocketFile, __LINE__)),
      m_blocking(true),
      m_state(2),
      m_connectTimeOut(0),
      m_readConnectTimeOut(0),
      m_readRecvTimeOut(0) {}

CSocket::~CSocket() {
  // A CSocketError must not leave the destructor; catching it also lets both locks be destroyed
  // after a failed Close. A connected socket is shut down before it is closed, the other open
  // states are just closed, and 0 and 5 hold nothing to release.
  try {
    switch (m_state) {
      case 2:
        Shutdown();
        Close();
        break;
      case 1:
      case 3:
      case 4:
        Close();
        break;
      default:
        break;
    }
  } catch (const CSocketError&) {
    m_state = 4;
  }
  CCriticalSection::Destroy(m_readLock, kCsocketFile, __LINE__);
  CCriticalSection::Destroy(m_writeLock, kCsocketFile, __LINE__);
}

unsigned short CSocket::GetPort(const char* service) {
  if (!service) throw CSocketError(std::string("CSocket::GetPort(): Bad argument (pszService==NULL)"));
  // The mask recovers ports that came in through the short overload of Bind: 40000 arrives as
  // "-25536", and its low 16 bits are 40000 again. A name gives 0 in atoi and goes on to the
  // service lookup. The port is returned in network byte order.
  unsigned int number = static_cast<unsigned int>(std::atoi(service)) & 0xFFFF;
  if (number != 0) return htons(static_cast<unsigned short>(number));
  std::uint16_t port = 0;
  if (!net::resolveservice(service, &port)) Throw("CSocket::GetPort(): Resolving service name failed, ");
  return port;
}

unsigned short CSocket::Bind(const char* service, const char* address) {
  unsigned short port = GetPort(service);
  std::uint32_t local = 0;
  // With a null address local stays 0, the IPv4 wildcard, so the socket is not tied to one
  // interface.
  if (address && !net::resolvehost(address, &local)) Throw("CSocket::Bind(): bind() failed, ");
  // Address reuse has to be set before bind, since bind is the call that consults it.
  net::setreuseaddr(m_handle);
  if (net::bind(m_handle, local, port) != 0) Throw("CSocket::Bind(): bind() failed, ");
  std::uint16_t bound = 0;
  // Reads the port back from the system, so that the caller learns the one really bound, and
  // returns it in host byte order.
  if (net::getsockname(m_handle, nullptr, &bound) != 0) Throw("CSocket::Bind(): getsockname() failed, ");
  return ntohs(bound);
}

unsigned short CSocket::Bind(short port, const char* address) {
  return Bind(std::to_string(port).c_str(), address);
}

void CSocket::Connect(const char* host, const char* service) {
  // A closed socket can be connected again: it gets a new handle, which starts out in blocking
  // mode.
  if (m_state == 5) {
    m_handle = net::socket_tcp();
    if (m_handle == net::INVALID_SOCKET) Throw("CSocket::Connect(): Creating socket failed, ");
    m_state = 1;
    m_blocking = true;
  }
  std::uint32_t address = 0;
  if (!host || !net::resolvehost(host, &address))
    Throw("CSocket::Connect(): Resolving server inet address failed, ");
  unsigned short port = GetPort(service);
  const unsigned int timeOut = m_connectTimeOut;
  try {
    if (timeOut) {
      SetNonblockingMode();
      if (net::connect(m_handle, address, port) != 0 && net::WSAGetLastError() != net::WSAEWOULDBLOCK)
        Throw("CSocket::Connect(): non-blocking connect() failed, ");
      // Waits until the socket is writable, which ends the attempt either way. The cap keeps the
      // milliseconds within an int: 2,000,000 seconds times 1000 is 2,000,000,000, below the limit
      // of 2,147,483,647.
      int rc = net::select(m_handle, false, static_cast<int>(std::min(timeOut, 2000000u) * 1000));
      if (rc < 0) Throw("CSocket::Connect(): non-blocking select() failed, ");
      if (rc == 0) {
        net::WSASetLastError(net::WSAETIMEDOUT);
        throw CSocketError(std::string("CSocket::Connect(): non-blocking select() failed, timeout"));
      }
      int pending = 0;
      // A failed attempt makes the socket writable too, so the pending error tells success from
      // failure.
      if (net::getsockerror(m_handle, &pending) != 0 || pending != 0) {
        if (pending) net::WSASetLastError(pending);
        int err = net::WSAGetLastError();
        throw CSocketError(std::string("CSocket::Connect(): connect never completed successfully. ") +
                           std::strerror(err == net::WSAECONNREFUSED ? ECONNREFUSED : err));
      }
      SetBlockingMode();
      // The time-out serves one attempt; a later direct Connect blocks unless SetConnectTimeOut is
      // called again.
      m_connectTimeOut = 0;
    } else if (net::connect(m_handle, address, port) != 0) {
      Throw("CSocket::Connect(): blocking connect() failed, ");
    }
    m_host = host;
    m_service = service;
    m_state = 2;
  } catch (const CSocketError&) {
    // The clean-up below makes socket calls of its own, so the error of the failed connect is kept
    // and put back before the rethrow. Close leaves state 5, from which the next Connect starts
    // with a fresh socket.
    int saved = GetLastSocketError();
    if (timeOut) {
      SetBlockingMode();
      m_connectTimeOut = 0;
    }
    m_state = 4;
    try {
      Close();
    } catch (const CSocketError&) {
    }
    SetLastSocketError(saved);
    throw;
  }
}

void CSocket::Listen(int) {
  // The argument of Listen is ignored; the backlog passed on is 1.
  if (net::listen(m_handle, 1) != 0) Throw("CSocket::Listen(): listen() failed, ");
  m_state = 3;
}

// With a stop event the listener is polled in non-blocking mode; without one the call blocks until
// accept returns. Null also stands for an accept that failed, not just for a stop. The caller owns
// the returned socket and has to delete it.
CSocket* CSocket::Accept(int, CEvent::_handle_t& stopEvent) {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  net::SOCKET client = net::INVALID_SOCKET;
  if (stopEvent) {
    SetNonblockingMode();
    for (;;) {
      client = net::accept(m_handle, &address, &port);
      if (client != net::INVALID_SOCKET) break;
      if (net::WSAGetLastError() != net::WSAEWOULDBLOCK) {
        SetBlockingMode();
        break;
      }
      if (CEvent::Wait(stopEvent, 0)) break;
      // Waiting on the socket rather than sleeping lets a client in at once; the stop event
      // is still looked at every 125 ms.
      net::select(m_handle, true, 125);
    }
  } else {
    client = net::accept(m_handle, &address, &port);
  }
  if (client == net::INVALID_SOCKET) return nullptr;
  SetBlockingMode();
  m_lastClientAddress = net::addresstext(address);
  m_lastClientPort = ntohs(port);
  return new CSocket(static_cast<int>(client));
}

int CSocket::Select(int milliseconds, bool forReading) {
  return net::select(m_handle, forReading, milliseconds);
}

// Collects bytes until the frame scanner reports a whole message. With growing null they go into
// the fixed array, otherwise into the buffer, which is enlarged as needed. Success returns 0 and
// failures throw; received follows each recv, so an array caller can see how much had arrived
// before an exception.
int CSocket::ReadMessage(unsigned char* fixed, int capacity, CBinaryBuffer* growing, int& received) {
  CAutoCriticalSection guard(m_readLock, kCsocketFile, __LINE__);
  const bool arrayForm = growing == nullptr;
  received = 0;
  if (arrayForm && (!fixed || capacity <= 0))
    throw CSocketError(std::string("CSocket::Read(): Bad argument"));

  // A time-out of 0 would spin or wait forever; each wait has a bound.
  const int firstWait = static_cast<int>(m_readConnectTimeOut ? m_readConnectTimeOut : kDefaultReadTimeOutMs);
  // This limit applies to each gap between arrivals, not to the whole message, so a slow but
  // steady sender can take longer in total.
  const int nextWait = static_cast<int>(m_readRecvTimeOut ? m_readRecvTimeOut : kDefaultReadTimeOutMs);

  int rc = net::select(m_handle, true, firstWait);
  if (rc < 0) Throw("CSocket::Read(): Initial socket error, ");
  if (rc == 0) {
    std::string prefix = arrayForm ? "CSocket::Read(3): Initial timeout while read from socket, 10060"
                                   : "CSocket::Read(1): Initial timeout while read from socket, 10060";
    // The empty send puts no bytes on the stream; it tells a dead connection from a peer that is
    // merely silent. The time-out code is set after it, because the send may change the last
    // error.
    if (net::send(m_handle, "", 0, 0) < 0)
      throw CSocketError(WithError((prefix + " send failed with ").c_str()));
    net::WSASetLastError(net::WSAETIMEDOUT);
    throw CSocketError(prefix);
  }

  if (!arrayForm) {
    if (!growing->SetCapacity(kInitialCapacity, false))
      throw CSocketError(std::string("CSocket::Read(): Initial memory allocation failed"));
    growing->SetSize(0);
  }
  std::size_t total = 0;
  std::size_t resume = 0;
  for (;;) {
    unsigned char* base;
    std::size_t free;
    if (arrayForm) {
      base = fixed;
      free = static_cast<std::size_t>(capacity) - total;
      // Reached when the array is full and the message still incomplete; a message that exactly
      // fills the array has already left the loop.
      if (free == 0) throw CSocketError(std::string("CSocket::Read(): RecvBuffer to small"));
    } else {
      free = growing->GetCapacity() - total;
      if (free < kMinFree) {
        // Growth follows the bytes that have arrived, never a length the peer merely claims.
        std::size_t want = static_cast<std::size_t>(growing->GetCapacity()) * 2;
        // Capacity doubles up to kMaxMessageSize. With 229,377 bytes in the first 262,144, 32,767
        // are free, one less than kMinFree, so 524,288 are requested.
        want = std::min<std::size_t>(want, kMaxMessageSize);
        if (want <= total || !growing->SetCapacity(static_cast<unsigned>(want), true)) {
          if (want <= total) {
            net::WSASetLastError(net::WSAEMSGSIZE);
            throw CSocketError(std::string("CSocket::Read(): Message too large"));
          }
          throw CSocketError(std::string("CSocket::Read(): Memory reallocation failed"));
        }
        growing->SetSize(static_cast<unsigned>(total));
        free = growing->GetCapacity() - total;
      }
      // The address is fetched anew on every pass, because growing the buffer may move it.
      base = growing->GetData();
    }
    int n = net::recv(m_handle, reinterpret_cast<char*>(base + total),
                      static_cast<int>(std::min<std::size_t>(free, kMaxChunk)), 0);
    if (n < 0) Throw(arrayForm ? "CSocket::Read(): recv()2 failed, " : "CSocket::Read(): recv() failed, ");
    // The size asked for is above zero here, so 0 means that the peer closed its side, even if
    // half a message had arrived.
    if (n == 0) throw CSocketError(std::string("CSocket::Read(): Socket was closed by remote site"));
    total += static_cast<std::size_t>(n);
    if (!arrayForm) growing->SetSize(static_cast<unsigned>(total));
    received = static_cast<int>(total);

    std::size_t expected = 0;
    // The scan sees all bytes so far, not just the latest ones, so an end word split over two
    // arrivals is still found. resume lives outside the loop and keeps its value from one pass to
    // the next.
    VexaCommFrame frame = VexaCommScanFrame(base, total, resume, kMaxMessageSize, expected);
    if (frame == VexaCommFrame::Complete) break;
    if (frame == VexaCommFrame::TooLarge) {
      net::WSASetLastError(net::WSAEMSGSIZE);
      throw CSocketError(std::string("CSocket::Read(): Message too large"));
    }
    // Bytes that follow no framing end where the sender put the end word; the decoder refuses them.
    if (frame == VexaCommFrame::Malformed && EndsWithEndWord(base, total)) break;

    rc = net::select(m_handle, true, nextWait);
    if (rc < 0) Throw("CSocket::Read(): Error waiting for more data (select3), ");
    if (rc == 0) {
      if (net::send(m_handle, "", 0, 0) < 0) Throw("CSocket::Read(): Server dead ? ");
      net::WSASetLastError(net::WSAETIMEDOUT);
      throw CSocketError(std::string("CSocket::Read(): No more data (select3)"));
    }
  }
  return 0;
}

int CSocket::Read(CBinaryBuffer& buffer) {
  int received = 0;
  return ReadMessage(nullptr, 0, &buffer, received);
}

int CSocket::Read(unsigned char* bytes, int capacity, int& received) {
  return ReadMessage(bytes, capacity, nullptr, received);
}

int CSocket::Write(const unsigned char* bytes, int length) {
  if (!bytes || length <= 0) throw CSocketError(std::string(" CSocket::Write(): Bad argument"));
  return Write(std::vector<VexaCommPiece>{{bytes, static_cast<unsigned>(length)}});
}

int CSocket::Write(const CBinaryBuffer& buffer) {
  return Write(buffer.GetData(), static_cast<int>(buffer.GetSize()));
}

// Sends the pieces in order under the write lock. The list built here refers to the caller's bytes
// without copying them, so they must stay valid until the call returns. Pieces without data are
// dropped, and a message with nothing left is refused.
int CSocket::Write(const std::vector<VexaCommPiece>& pieces) {
  CAutoCriticalSection guard(m_writeLock, kCsocketFile, __LINE__);
  std::vector<net::SendPiece> left;
  for (const VexaCommPiece& piece : pieces)
    if (piece.data && piece.length) left.push_back({reinterpret_cast<const char*>(piece.data), piece.length});
  if (left.empty()) throw CSocketError(std::string(" CSocket::Write(): Bad argument"));
  // Unread bytes of an earlier reply make the socket readable as well, so a client has to read a
  // reply to its end before the next Write; otherwise the connection is replaced and those bytes
  // are lost.
  if (net::select(m_handle, true, 0) != 0) {
    // Readable before we asked anything: the peer has closed or failed.
    if (m_serverSide) throw CSocketError(std::string(" CSocket::Write(): Connection to client lost"));
    Reconnect();
  }
  // Taken after a possible Reconnect, which leaves the new socket blocking. The mode found here is
  // restored on success and on failure.
  const bool wasBlocking = m_blocking;
  if (!wasBlocking) SetBlockingMode();
  std::size_t first = 0;
  try {
    while (first < left.size()) {
      long n = net::sendv(m_handle, left.data() + first, static_cast<int>(left.size() - first), 0);
      if (n > 0) {
        // Drop what went out: whole pieces, then the front of a partly sent one.
        auto sent = static_cast<std::size_t>(n);
        while (first < left.size() && sent >= left[first].length) sent -= left[first++].length;
        // Example: with pieces of 10 and 20 bytes and 15 sent, the loop drops the first piece and
        // leaves 5, so the second moves on by 5 bytes and has 15 to go.
        if (sent) {
          left[first].bytes += sent;
          left[first].length -= sent;
        }
        continue;
      }
      int err = net::WSAGetLastError();
      if (n < 0 && (err == net::WSAEWOULDBLOCK || err == net::WSAENOBUFS)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      Throw(" CSocket::Write(): send() failed, ");
    }
    if (net::send(m_handle, "", 0, 0) < 0 && net::WSAGetLastError() != net::WSAEWOULDBLOCK)
      Throw(" CSocket::Write(): Final test failed, ");
  } catch (...) {
    if (!wasBlocking) SetNonblockingMode();
    throw;
  }
  if (!wasBlocking) SetNonblockingMode();
  return 0;
}

// Ends the sending side and discards what has already arrived, since closing a TCP socket with
// unread input can reset the connection and cost the peer our last bytes. Each recv asks for no
// more than is pending, so it does not wait for new data. The handle stays open until Close.
void CSocket::Shutdown() {
  if (m_state == 4) return;
  if (m_handle != -1) {
    net::shutdown(m_handle, net::SD_SEND);
    char scratch[1024];
    unsigned long pending = 0;
    while (net::ioctlsocket(m_handle, net::FIONREAD, &pending) == 0 && pending > 0) {
      int n =
          net::recv(m_handle, scratch, static_cast<int>(std::min<unsigned long>(pending, sizeof scratch)), 0);
      if (n <= 0) break;
    }
  }
  m_state = 4;
}

void CSocket::Close() {
  if (m_state == 0) {
    m_state = 5;
    return;
  }
  if (m_state == 5) return;
  // Handle and state are cleared before the close, so a failure is thrown once and a second Close
  // does nothing.
  int handle = m_handle;
  m_handle = -1;
  m_state = 5;
  if (handle != -1 && net::closesocket(handle) != 0) Throw("CSocket::Close(): close() failed, ");
}

void CSocket::Reconnect() {
  Shutdown();
  Close();
  m_handle = net::socket_tcp();
  if (m_handle == net::INVALID_SOCKET) Throw("CSocket::Reconnect() Recreating socket failed, ");
  m_state = 1;
  m_blocking = true;
  m_connectTimeOut = 5;
  // Copies, because Connect assigns m_host and m_service while it still uses the pointers passed
  // to it.
  std::string host = m_host, service = m_service;
  Connect(host.c_str(), service.c_str());
}

// The flag changes only when the system accepted the new mode, so it keeps matching the handle.
void CSocket::SetNonblockingMode() {
  if (!m_blocking) return;
  unsigned long on = 1;
  if (net::ioctlsocket(m_handle, net::FIONBIO, &on) == 0) m_blocking = false;
}

void CSocket::SetBlockingMode() {
  if (m_blocking) return;
  unsigned long off = 0;
  if (net::ioctlsocket(m_handle, net::FIONBIO, &off) == 0) m_blocking = true;
}

// Fails only when select itself does; a socket that is idle or readable counts as good.
bool CSocket::CheckConnection() { return Select(0, true) != -1; }
bool CSocket::IsConnected() const { return m_state == 2; }
// Kept in seconds and converted in Connect, whereas the two read time-outs are stored in
// milliseconds.
void CSocket::SetConnectTimeOut(unsigned int seconds) { m_connectTimeOut = seconds; }
void CSocket::SetReadConnectTimeOut(unsigned int seconds) { m_readConnectTimeOut = seconds * 1000; }
void CSocket::SetReadRecvTimeOut(unsigned int seconds) { m_readRecvTimeOut = seconds * 1000; }
std::string CSocket::GetLastAcceptedClientAddress() const { return m_lastClientAddress; }
unsigned short CSocket::GetLastAcceptedClientPort() const { return m_lastClientPort; }
int CSocket::GetState() const { return m_state; }
int CSocket::GetLastSocketError() { return net::WSAGetLastError(); }
void CSocket::SetLastSocketError(int error) { net::WSASetLastError(error); }
int CSocket::GetopenedSockets() { return m_OpenedSockets; }

}  // namespace qel
