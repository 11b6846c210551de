/*
 * Gives the rest of the program Winsock-style IPv4 TCP calls on top of POSIX sockets. Each wrapper
 * calls the system function of the global namespace with an explicit ::, since the plain name
 * would find the wrapper in net. A failing call goes through Fail or sets t_lastError directly,
 * and the caller then reads the code with WSAGetLastError. Addresses and ports pass through
 * unconverted, so both sides use network byte order.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace {
// The system's request numbers, before the Windows names below take their place.
constexpr unsigned long kSysNonBlocking = FIONBIO;
constexpr unsigned long kSysPending = FIONREAD;
}  // namespace
#undef FIONBIO
#undef FIONREAD

#include "net/winsock.h"

namespace net {

namespace {

// Kept per thread, like errno, so one thread's failure can't overwrite another's. Successful calls
// leave the old value in place, so it means something only right after a failure.
thread_local int t_lastError = 0;

// Returns SOCKET_ERROR so a wrapper can record and return in one expression. Callers with another
// result type use the comma operator, as in Fail(errno), INVALID_SOCKET.
int Fail(int err) {
  t_lastError = WSAErrorFromErrno(err);
  return SOCKET_ERROR;
}

// Does no byte swapping: for port 80 the caller must pass htons(80).
sockaddr_in Address(std::uint32_t address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = address;
  sa.sin_port = port;
  return sa;
}

}  // namespace

int WSAGetLastError() { return t_lastError; }
void WSASetLastError(int error) { t_lastError = error; }

int WSAErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case EINTR:
      return WSAEINTR;
    case EBADF:
      return WSAEBADF;
    case EACCES:
    case EPERM:
      return WSAEACCES;
    case EFAULT:
      return WSAEFAULT;
    case EINVAL:
      return WSAEINVAL;
    case EMFILE:
    case ENFILE:
      return WSAEMFILE;
    // A non-blocking connect under way gives EINPROGRESS here but WSAEWOULDBLOCK in Winsock, so it
    // shares the result of EAGAIN.
    case EAGAIN:
    case EINPROGRESS:
      return WSAEWOULDBLOCK;
    case EALREADY:
      return WSAEALREADY;
    case ENOTSOCK:
      return WSAENOTSOCK;
    case EMSGSIZE:
      return WSAEMSGSIZE;
    case EAFNOSUPPORT:
      return WSAEAFNOSUPPORT;
    case EADDRINUSE:
      return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
      return WSAEADDRNOTAVAIL;
    case ENETDOWN:
      return WSAENETDOWN;
    case ENETUNREACH:
      return WSAENETUNREACH;
    case ECONNABORTED:
      return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:
      return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM:
      return WSAENOBUFS;
    case EISCONN:
      return WSAEISCONN;
    case ENOTCONN:
      return WSAENOTCONN;
    case ESHUTDOWN:
      return WSAESHUTDOWN;
    case ETIMEDOUT:
      return WSAETIMEDOUT;
    case ECONNREFUSED:
      return WSAECONNREFUSED;
    case EHOSTUNREACH:
    case EHOSTDOWN:
      return WSAEHOSTUNREACH;
    // An errno value without a mapping is passed on unchanged, so callers can still see a plain
    // system number.
    default:
      return err;
  }
}

SOCKET socket_tcp() {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return Fail(errno), INVALID_SOCKET;
  return s;
}

// Not retried on EINTR: Linux has already released the descriptor by then, and a second close
// could hit one that another thread has just opened.
int closesocket(SOCKET s) { return ::close(s) == 0 ? 0 : Fail(errno); }

int ioctlsocket(SOCKET s, long cmd, unsigned long* arg) {
  if (!arg) return Fail(EFAULT);
  if (cmd == FIONBIO) {
    // The current flags are read first so that only O_NONBLOCK changes and the other status flags
    // survive.
    int flags = ::fcntl(s, F_GETFL);
    if (flags < 0) return Fail(errno);
    flags = *arg ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(s, F_SETFL, flags) == 0 ? 0 : Fail(errno);
  }
  if (cmd == FIONREAD) {
    // The system request writes an int, so it gets one of its own and the result is widened into
    // the caller's unsigned long.
    int pending = 0;
    if (::ioctl(s, kSysPending, &pending) != 0) return Fail(errno);
    *arg = static_cast<unsigned long>(pending);
    return 0;
  }
  (void)kSysNonBlocking;
  return Fail(EINVAL);
}

int shutdown(SOCKET s, int how) {
  int sys = how == SD_RECEIVE ? SHUT_RD : how == SD_SEND ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(s, sys) == 0 ? 0 : Fail(errno);
}

int setreuseaddr(SOCKET s) {
  int on = 1;
  return ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 0 : Fail(errno);
}

// Waits on one socket and returns 1 when ready, 0 on timeout or SOCKET_ERROR. A negative time
// waits without limit.
int select(SOCKET s, bool forReading, int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
  for (;;) {
    pollfd p{s, static_cast<short>(forReading ? POLLIN : POLLOUT), 0};
    int wait = -1;
    if (milliseconds >= 0) {
      // The remainder is worked out again on every pass, so signals can't stretch the wait: a 500
      // ms wait interrupted after 200 ms goes on for at most 300.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left < 0 ? 0 : static_cast<int>(left);
    }
    int rc = ::poll(&p, 1, wait);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return Fail(errno);
    if (rc == 0) return 0;
    // A closed or failed peer counts as readable, as select reports it; an invalid handle fails.
    if (p.revents & POLLNVAL) return Fail(EBADF);
    return 1;
  }
}

int connect(SOCKET s, std::uint32_t address, std::uint16_t port) {
  sockaddr_in sa = Address(address, port);
  int rc;
  do rc = ::connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : Fail(errno);
}

int bind(SOCKET s, std::uint32_t address, std::uint16_t port) {
  sockaddr_in sa = Address(address, port);
  return ::bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : Fail(errno);
}

int listen(SOCKET s, int backlog) { return ::listen(s, backlog) == 0 ? 0 : Fail(errno); }

// Both output pointers may be null. The new socket starts out blocking even if the listener is
// non-blocking, because Linux doesn't pass that flag on.
SOCKET accept(SOCKET s, std::uint32_t* address, std::uint16_t* port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  SOCKET c;
  do c = ::accept4(s, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
  while (c < 0 && errno == EINTR);
  if (c < 0) return Fail(errno), INVALID_SOCKET;
  if (address) *address = sa.sin_addr.s_addr;
  if (port) *port = sa.sin_port;
  return c;
}

int getsockname(SOCKET s, std::uint32_t* address, std::uint16_t* port) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return Fail(errno);
  if (address) *address = sa.sin_addr.s_addr;
  if (port) *port = sa.sin_port;
  return 0;
}

// The return value tells only whether the query worked; the socket's own pending error goes to
// *error. A refused non-blocking connect gives 0 with *error set to WSAECONNREFUSED. Reading
// SO_ERROR also clears it.
int getsockerror(SOCKET s, int* error) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return Fail(errno);
  if (error) *error = WSAErrorFromErrno(err);
  return 0;
}

int send(SOCKET s, const char* bytes, int length, int flags) {
  ssize_t n;
  // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which ends the
  // process by default. With it the call fails with EPIPE, reported as WSAECONNRESET.
  do n = ::send(s, bytes, static_cast<size_t>(length < 0 ? 0 : length), flags | MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n < 0 ? Fail(errno) : static_cast<int>(n);
}

// Sends several pieces with one system call. The result may be less than their total, so the
// caller must continue from the byte count returned.
long sendv(SOCKET s, const SendPiece* pieces, int count, int flags) {
  constexpr int kMaxPieces = 64;
  iovec iov[kMaxPieces];
  int used = 0;
  // Empty pieces take no slot. Of 70 non-empty pieces the first 64 are offered, and the byte count
  // shows that the rest remain.
  for (int i = 0; i < count && used < kMaxPieces; ++i) {
    if (pieces[i].length == 0) continue;
    iov[used].iov_base = const_cast<char*>(pieces[i].bytes);
    iov[used].iov_len = pieces[i].length;
    ++used;
  }
  msghdr mh{};
  mh.msg_iov = iov;
  mh.msg_iovlen = static_cast<decltype(mh.msg_iovlen)>(used);
  ssize_t n;
  do n = ::sendmsg(s, &mh, flags | MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  return n < 0 ? Fail(errno) : static_cast<long>(n);
}

// A result of 0 for a non-zero length means the peer has closed its sending side.
int recv(SOCKET s, char* bytes, int length, int flags) {
  ssize_t n;
  do n = ::recv(s, bytes, static_cast<size_t>(length < 0 ? 0 : length), flags);
  while (n < 0 && errno == EINTR);
  return n < 0 ? Fail(errno) : static_cast<int>(n);
}

// Takes the first IPv4 address found and leaves *address untouched on failure.
bool resolvehost(const char* host, std::uint32_t* address) {
  if (!host) return Fail(EFAULT), false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(host, nullptr, &hints, &list);
  if (rc != 0 || !list) {
    // getaddrinfo returns its own codes, which aren't errno values, so they are mapped here
    // instead of through Fail.
    t_lastError = rc == EAI_AGAIN ? WSATRY_AGAIN : rc == EAI_NODATA ? WSANO_DATA : WSAHOST_NOT_FOUND;
    if (list) ::freeaddrinfo(list);
    return false;
  }
  *address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(list);
  return true;
}

bool resolveservice(const char* service, std::uint16_t* port) {
  if (!service) return Fail(EFAULT), false;
  servent entry{};
  servent* found = nullptr;
  // Holds the strings that entry points to, so nothing from found may outlive this call; only the
  // port number is copied out.
  char scratch[1024];
  if (::getservbyname_r(service, "tcp", &entry, scratch, sizeof scratch, &found) != 0 || !found) {
    t_lastError = WSATYPE_NOT_FOUND;
    return false;
  }
  *port = static_cast<std::uint16_t>(found->s_port);
  return true;
}

std::string addresstext(std::uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

}  // namespace net
