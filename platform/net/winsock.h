// The Windows Sockets calls the kit uses, over POSIX sockets. Failures leave the calling
// thread's last socket error as the Windows Sockets number (WSAGetLastError); no call raises
// SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace net {

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;

// ioctlsocket commands.
constexpr long FIONBIO = 0x8004667E;
constexpr long FIONREAD = 0x4004667F;

// shutdown directions.
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// Windows Sockets error numbers.
enum : int {
  WSAEINTR = 10004,
  WSAEBADF = 10009,
  WSAEACCES = 10013,
  WSAEFAULT = 10014,
  WSAEINVAL = 10022,
  WSAEMFILE = 10024,
  WSAEWOULDBLOCK = 10035,
  WSAEINPROGRESS = 10036,
  WSAEALREADY = 10037,
  WSAENOTSOCK = 10038,
  WSAEMSGSIZE = 10040,
  WSAEAFNOSUPPORT = 10047,
  WSAEADDRINUSE = 10048,
  WSAEADDRNOTAVAIL = 10049,
  WSAENETDOWN = 10050,
  WSAENETUNREACH = 10051,
  WSAECONNABORTED = 10053,
  WSAECONNRESET = 10054,
  WSAENOBUFS = 10055,
  WSAEISCONN = 10056,
  WSAENOTCONN = 10057,
  WSAESHUTDOWN = 10058,
  WSAETIMEDOUT = 10060,
  WSAECONNREFUSED = 10061,
  WSAEHOSTUNREACH = 10065,
  WSATYPE_NOT_FOUND = 10109,
  WSAHOST_NOT_FOUND = 11001,
  WSATRY_AGAIN = 11002,
  WSANO_DATA = 11004,
};

int WSAGetLastError();
void WSASetLastError(int error);
// The Windows Sockets number closest to an errno value.
int WSAErrorFromErrno(int err);

// A TCP stream socket over IPv4, closed on exec.
SOCKET socket_tcp();
int closesocket(SOCKET s);
int ioctlsocket(SOCKET s, long cmd, unsigned long* arg);
int shutdown(SOCKET s, int how);
int setreuseaddr(SOCKET s);

// Waits until the socket is readable (forReading) or writable, at most the time given in
// milliseconds (negative: no limit). 1 ready, 0 time-out, SOCKET_ERROR on failure; an
// interrupted wait resumes with the time left.
int select(SOCKET s, bool forReading, int milliseconds);

// Addresses and ports are in network order, as in a sockaddr_in.
int connect(SOCKET s, std::uint32_t address, std::uint16_t port);
int bind(SOCKET s, std::uint32_t address, std::uint16_t port);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, std::uint32_t* address, std::uint16_t* port);
int getsockname(SOCKET s, std::uint32_t* address, std::uint16_t* port);
// The socket's pending error (SO_ERROR) as a Windows Sockets number.
int getsockerror(SOCKET s, int* error);

int send(SOCKET s, const char* bytes, int length, int flags);
// One gathered send of the pieces in order, as if they lay end to end: the bytes sent, which
// may stop within a piece, or SOCKET_ERROR.
struct SendPiece {
  const char* bytes;
  std::size_t length;
};
long sendv(SOCKET s, const SendPiece* pieces, int count, int flags);
int recv(SOCKET s, char* bytes, int length, int flags);

// The first IPv4 address of a host name or dotted text; false with the last error set.
bool resolvehost(const char* host, std::uint32_t* address);
// The port of a service name for "tcp" from the services database.
bool resolveservice(const char* service, std::uint16_t* port);
// Dotted text of an address.
std::string addresstext(std::uint32_t address);

}  // namespace net
