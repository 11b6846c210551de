// The kit's TCP client of the order server: option checks, a pool of connections and the
// request/answer exchange that every request goes through.
#pragma once

#include <atomic>
#include <deque>
#include <string>

#include "trelby/criticalsection.h"
#include "trelby/event.h"
#include "trelby/logif.h"
#include "vexacomm/csocket.h"
#include "vexacomm/cthread.h"
#include "vexacomm/vexacommapi.h"
#include "vexacomm/vexacommclientoptions.h"
#include "vexacomm/vexacommmsg.h"
#include "vexacomm/vexacommparser.h"

namespace qel {

class VexaCommBackgroundSender;
class VexaCommNumberPool;

class VEXACOMM_API VexaCommClient : public CThread {
 public:
  class VEXACOMM_API SocketPool {
   public:
    SocketPool(VexaCommClient& client, int poolSize);
    ~SocketPool();
    SocketPool(const SocketPool&) = delete;
    SocketPool& operator=(const SocketPool&) = delete;
    // Null when no socket could be had; an idle unconnected one is connected first.
    CSocket* GetSocket(unsigned int connectTimeOut, unsigned int recvTimeOut);
    void RecycleSocket(CSocket* socket);
    int GetIdleCount() const;

   private:
    std::deque<CSocket*> m_idle;
    CCriticalSection::_handle_t m_lock;
    int m_poolSize;
    std::atomic<long> m_inUse;
    VexaCommClient& m_client;
  };

  // Connects a socket for the length of a scope and leaves a connected one as it was.
  class VEXACOMM_API CVexaCommClientAutoConnect {
   public:
    CVexaCommClientAutoConnect(VexaCommClient* client, CSocket* socket);
    ~CVexaCommClientAutoConnect();
    CVexaCommClientAutoConnect& operator=(const CVexaCommClientAutoConnect& other);

   private:
    VexaCommClient* m_client;
    CSocket* m_socket;
    bool m_wasConnected;
  };

  // Null with the code set when an option is missing; the caller deletes the client.
  static VexaCommClient* Create(const VexaCommClientFixedOptions& fo, const VexaCommClientVariableOptions& vo,
                                const CLogIF& logger, const CLogIF& trafficLogger, int& errorCode);
  ~VexaCommClient() override;

  int SetVariableOptions(const VexaCommClientVariableOptions& vo);
  const VexaCommClientFixedOptions& GetFixedOptions() const;
  const VexaCommClientVariableOptions& GetVariableOptions() const;
  void SetTimeOutValues(unsigned int connectionTimeOut, unsigned int recvTimeOut);
  CLogIF& GetLogger() const;
  CLogIF& GetTrafficLogger() const;

  int Connect(CSocket* socket);
  int Disconnect(CSocket* socket);
  // One exchange on a pooled connection; 0 or 30054. A connection time-out of 0 takes the option.
  int SendCmd(const VexaCommMsg& request, VexaCommMsg& answer, unsigned int connectionTimeOut = 0);
  bool CheckForConfirmation(VexaCommMsg& answer);
  CSocket* GetSocket();
  void RecycleSocket(CSocket* socket);

  int GetLastVexaErrorCode() const;
  std::string GetLastVexaErrorMsg() const;

  const char* GetThreadClassName() const override;

 protected:
  unsigned long Execute() override;

 private:
  VexaCommClient();
  int SetLogger(const CLogIF& logger);
  int SetTrafficLogger(const CLogIF& logger);
  void SetLastVexaError(int code, const char* text);
  bool TerminateAndWaitForEnd(unsigned long milliseconds);
  // The background sender and the number pool are not part of this library yet: these keep
  // their places in the client's start and stop.
  void StartBackgroundSender();
  void StoppBackgroundSender();
  void CreateVexaCommNumberPool();
  void DestroyVexaCommNumberPool();

  CLogIF* m_logger;
  CLogIF* m_trafficLogger;
  CEvent::_handle_t m_terminationEvent;
  int m_connectionCount;
  SocketPool* m_socketPool;
  int m_lastVexaErrorCode;
  std::string m_lastVexaErrorMsg;
  // Guards the last server error, which exchanges on several threads write, and the time-outs.
  CCriticalSection::_handle_t m_stateLock;
  VexaCommClientFixedOptions m_fixedOptions;
  VexaCommClientVariableOptions m_variableOptions;
  VexaCommParser m_parser;
  VexaCommBackgroundSender* m_backgroundSender;
  VexaCommNumberPool* m_numberPool;
};

}  // namespace qel
