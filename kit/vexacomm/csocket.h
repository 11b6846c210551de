// The kit's TCP stream socket: a client that connects (and reconnects before a write), a
// server side that binds, listens and accepts, and a Read that knows when a whole wire
// message has arrived. Every failure is thrown as a CSocketError.
#pragma once

#include <cstdint>
#include <string>

#include "trelby/binarybuffer.h"
#include "trelby/criticalsection.h"
#include "trelby/event.h"
#include "vexacomm/vexacommapi.h"
#include "vexacomm/vexacommparser.h"

namespace qel {

class VEXACOMM_API CSocketError {
 public:
  explicit CSocketError(int error);
  explicit CSocketError(const std::string& text);
  CSocketError(const CSocketError& other);
  CSocketError& operator=(const CSocketError& other);
  ~CSocketError();
  bool operator==(const CSocketError& other) const;
  bool operator!=(const CSocketError& other) const;
  const char* GetClassNameW() const;
  std::string ErrorAsString() const;
  int ErrorAsNumber() const;

 private:
  int m_error;
  std::string m_text;
};

class VEXACOMM_API CSocket {
 public:
  // The largest message Read accepts; far above any batch or picture, so that a peer's
  // announced length cannot make the reader allocate without bound.
  static constexpr unsigned int kMaxMessageSize = 512u * 1024u * 1024u;
  // Used when a read time-out is 0: a read always ends.
  static constexpr unsigned int kDefaultReadTimeOutMs = 30000;

  explicit CSocket(bool serverSide = false);
  explicit CSocket(int handle);
  ~CSocket();
  CSocket(const CSocket&) = delete;
  CSocket& operator=(const CSocket&) = delete;

  // Binds to the given local address (127.0.0.1 unless told otherwise); returns the port.
  unsigned short Bind(const char* service, const char* address = "127.0.0.1");
  unsigned short Bind(short port, const char* address = "127.0.0.1");
  void Connect(const char* host, const char* service);
  void Listen(int unused = 0);
  // Null when no connection came before the stop event was set.
  CSocket* Accept(int unusedPort, CEvent::_handle_t& stopEvent);
  int Select(int milliseconds, bool forReading);
  int Read(CBinaryBuffer& buffer);
  int Read(unsigned char* bytes, int capacity, int& received);
  int Write(const unsigned char* bytes, int length);
  int Write(const CBinaryBuffer& buffer);
  // One message laid out in pieces (VexaCommParser::Msg2Pieces), sent without joining them.
  int Write(const std::vector<VexaCommPiece>& pieces);
  void Shutdown();
  void Close();
  void SetNonblockingMode();
  void SetBlockingMode();
  bool CheckConnection();
  bool IsConnected() const;
  void SetConnectTimeOut(unsigned int seconds);
  void SetReadConnectTimeOut(unsigned int seconds);
  void SetReadRecvTimeOut(unsigned int seconds);
  std::string GetLastAcceptedClientAddress() const;
  unsigned short GetLastAcceptedClientPort() const;
  int GetState() const;

  static int GetLastSocketError();
  static void SetLastSocketError(int error);
  static int GetopenedSockets();

 private:
  unsigned short GetPort(const char* service);
  void Reconnect();
  int ReadMessage(unsigned char* fixed, int capacity, CBinaryBuffer* growing, int& received);

  int m_handle;
  bool m_serverSide;
  std::string m_lastClientAddress;
  unsigned short m_lastClientPort;
  CCriticalSection::_handle_t m_readLock;
  CCriticalSection::_handle_t m_writeLock;
  bool m_blocking;
  int m_state;
  unsigned int m_connectTimeOut;
  std::string m_host;
  std::string m_service;
  unsigned int m_readConnectTimeOut;
  unsigned int m_readRecvTimeOut;

  static int m_OpenedSockets;
};

}  // namespace qel
