// The server half of the order protocol: an accept thread and one thread per connection that
// decodes each request, lets the application answer it and writes the reply back.
#pragma once

#include <atomic>
#include <ctime>
#include <list>
#include <string>

#include "trelby/criticalsection.h"
#include "trelby/event.h"
#include "vexacomm/csocket.h"
#include "vexacomm/cthread.h"
#include "vexacomm/vexacommapi.h"
#include "vexacomm/vexacommmsg.h"
#include "vexacomm/vexacommparser.h"

namespace qel {

// Implemented by the application; called from every connection's thread at once.
class VEXACOMM_API ServerCallbackIF {
 public:
  virtual ~ServerCallbackIF();
  // 0 when the reply is ready to be sent.
  virtual int ProcessMessage(VexaCommMsg& request, VexaCommMsg& reply) = 0;
  // Levels: 0 message contents, 2 failures, 4 thread life and polling.
  virtual void Trace(const char* text, int level) = 0;
  virtual std::u16string QueryPictureDir() = 0;
};

class VEXACOMM_API CServerThreadState {
 public:
  CServerThreadState(CThread* thread, CSocket* socket);
  ~CServerThreadState();
  CSocket* GetSocket() const;
  CThread* GetThread() const;

 private:
  CSocket* m_socket;
  CThread* m_thread;
};

class VexaCommServerThread;

class VEXACOMM_API VexaCommServer : public CThread {
 public:
  // Connections served at once; a client beyond them is turned away at once.
  static constexpr int kMaxClients = 64;

  class VEXACOMM_API VexaCommServerThreadState {
   public:
    VexaCommServerThreadState(VexaCommServerThread* thread, CSocket* socket);
    ~VexaCommServerThreadState();
    VexaCommServerThreadState& operator=(const VexaCommServerThreadState& other);
    VexaCommServerThread* GetThread() const;

   private:
    VexaCommServerThread* m_thread;
    CSocket* m_socket;
  };

  // Listens on the service (a name or a port as text) at the local address.
  explicit VexaCommServer(const char* service = "vexacom", const char* address = "127.0.0.1");
  ~VexaCommServer() override;
  VexaCommServer(const VexaCommServer&) = delete;
  VexaCommServer& operator=(const VexaCommServer&) = delete;

  void SetServerCallbackIF(ServerCallbackIF* callback);
  ServerCallbackIF* GetServerCallbackIF() const;
  void Terminate();
  bool IsTerminated() const;
  bool TerminateAndWaitForEnd(unsigned long milliseconds);
  void StoppAllThreads();
  void PrintState();
  bool DeleteObject();
  const char* GetThreadClassName() const override;
  // The port the listening socket is bound to; 0 when it could not be set up.
  unsigned short GetPort() const;
  int GetClientCount() const;

  void IncStoppedThreads();

 protected:
  unsigned long Execute() override;

 private:
  void RemoveStoppedThread();
  void DecStoppedThreads();

  CEvent::_handle_t m_stopEvent;
  CCriticalSection::_handle_t m_listenLock;
  CCriticalSection::_handle_t m_clientsLock;
  std::list<VexaCommServerThreadState*> m_clients;
  CSocket* m_listenSocket;
  std::string m_lastClientAddress;
  std::atomic<int> m_stoppedThreads;
  int m_lastClientPort;
  std::atomic<bool> m_terminateRequested;
  std::atomic<ServerCallbackIF*> m_callback;
  unsigned short m_port;
};

class VEXACOMM_API VexaCommServerThread : public CThread {
 public:
  VexaCommServerThread(VexaCommServer* server, const std::string& clientAddress, int clientPort,
                       CSocket* socket);
  bool IsTerminated() const;
  void Print() const;
  const char* GetThreadClassName() const override;

 protected:
  ~VexaCommServerThread() override;
  unsigned long Execute() override;

 private:
  CSocket* m_socket;
  CEvent::_handle_t m_stopEvent;
  std::time_t m_connectTime;
  VexaCommServer* m_server;
  std::string m_clientAddress;
  int m_clientPort;
  unsigned long m_threadNumber;
  VexaCommParser m_parser;
};

}  // namespace qel
