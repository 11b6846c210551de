// The kit's TCP client of the order server: option checks, a pool of connections and the
// request/answer exchange that every request goes through.
#pragma once

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "trelby/criticalsection.h"
#include "trelby/event.h"
#include "trelby/logif.h"
#include "vexacomm/csocket.h"
#include "vexacomm/cthread.h"
#include "vexacomm/vexacommapi.h"
#include "vexacomm/vexacommclientoptions.h"
#include "vexacomm/vexacommmsg.h"
#include "vexacomm/vexacommparser.h"
#include "vexadriver/driver/vexadriver.h"

namespace qel {

class VexaCommBackgroundSender;
class VexaCommNumberPool;

// One object serves several threads: each exchange borrows a socket from the pool, while the
// stored server error is shared between them. The thread inherited from CThread only waits for
// termination; Connect and SendCmd test its state to refuse work during shutdown.
class VEXACOMM_API VexaCommClient : public CThread {
 public:
  // Keeps idle sockets for reuse and counts those handed out. The size is no hard limit: with
  // nothing idle GetSocket creates one more, and surplus sockets are deleted when they come back.
  class VEXACOMM_API SocketPool {
   public:
    SocketPool(VexaCommClient& client, int poolSize);
    ~SocketPool();
    // The pool owns its idle sockets and its lock, so a copy would release both twice.
    SocketPool(const SocketPool&) = delete;
    SocketPool& operator=(const SocketPool&) = delete;
    // Null when no socket could be had; an idle unconnected one is connected first.
    CSocket* GetSocket(unsigned int connectTimeOut, unsigned int recvTimeOut);
    // Takes the socket back for keeping or deletion; the caller must not use it afterwards. Null
    // is ignored.
    void RecycleSocket(CSocket* socket);
    int GetIdleCount() const;

   private:
    // Owned by the pool and used as a stack, so the socket returned last goes out first.
    std::deque<CSocket*> m_idle;
    CCriticalSection::_handle_t m_lock;
    int m_poolSize;
    // Sockets handed out and not yet returned; can exceed m_poolSize.
    std::atomic<long> m_inUse;
    // Must outlive the pool, which connects and logs through it; the client's destructor therefore
    // deletes the pool while its loggers still exist.
    VexaCommClient& m_client;
  };

  // Connects a socket for the length of a scope and leaves a connected one as it was.
  class VEXACOMM_API CVexaCommClientAutoConnect {
   public:
    // Throws CError with the code from Connect when the connection cannot be made. The socket must
    // not be null, as its state is read at once.
    CVexaCommClientAutoConnect(VexaCommClient* client, CSocket* socket);
    ~CVexaCommClientAutoConnect();
    CVexaCommClientAutoConnect& operator=(const CVexaCommClientAutoConnect& other);

   private:
    // Neither pointer is owned; client and socket must outlive the scope.
    VexaCommClient* m_client;
    CSocket* m_socket;
    // The state found at construction; when true, the destructor leaves the connection open.
    bool m_wasConnected;
  };

  // Null with the code set when an option is missing; the caller deletes the client.
  static VexaCommClient* Create(const VexaCommClientFixedOptions& fo, const VexaCommClientVariableOptions& vo,
                                const CLogIF& logger, const CLogIF& trafficLogger, int& errorCode);
  ~VexaCommClient() override;

  int SetVariableOptions(const VexaCommClientVariableOptions& vo);
  // Refers to the client's own options, so time-outs set later through SetTimeOutValues show
  // through the reference.
  const VexaCommClientFixedOptions& GetFixedOptions() const;
  const VexaCommClientVariableOptions& GetVariableOptions() const;
  void SetTimeOutValues(unsigned int connectionTimeOut, unsigned int recvTimeOut);
  CLogIF& GetLogger() const;
  CLogIF& GetTrafficLogger() const;

  // Returns 0 or an error code; the socket stays with the caller in both cases.
  int Connect(CSocket* socket);
  int Disconnect(CSocket* socket);
  // One exchange on a pooled connection; 0 or 30054. A connection time-out of 0 takes the option.
  int SendCmd(const VexaCommMsg& request, VexaCommMsg& answer, unsigned int connectionTimeOut = 0);
  bool CheckForConfirmation(VexaCommMsg& answer);
  // May return null; any other result needs one RecycleSocket, which keeps the pool's count right.
  CSocket* GetSocket();
  void RecycleSocket(CSocket* socket);

  // Belongs to the latest exchange on whichever thread, and is 0 when that one stored no server
  // error. A SendCmd that returns 0 can still leave a code here.
  int GetLastVexaErrorCode() const;
  std::string GetLastVexaErrorMsg() const;

  // Requests to the order server.
  int SendIdentification(const VexaDriver& driver);
  int CheckConnection(unsigned int connectionTimeOut = 0);
  int RequestBatch(VexaDriver& driver, const int* batchNumber, const char* filmID135, const char* filmID240,
                   const char* cartridgeID, const char* dealerNumber, const char* envelopeNumber,
                   const char* orderIdentification, const int* workType, VexaVersion& version,
                   _HVEXA** templateBatch, std::vector<_HVEXA*>& batches);
  int RequestRoll(VexaDriver& driver, const char* filmID135, const char* filmID240, const char* cartridgeID,
                  const char* dealerNumber, const char* envelopeNumber, const char* orderIdentification);
  int RequestBatchNumber(int& batchNumber);
  int RequestImage(const VexaDriver& driver, const char* imageReference, std::u16string& localFile);
  int RequestImageID(std::string& imageID);
  int RequestOrderID(std::string& orderID);
  int RequestTime(VexaDriver& driver, std::string& time);
  int RequestWorkTypeList(int workType, std::vector<int>& batchNumbers);
  int RequestAttyDefs(const VexaDriver& driver, VexaVersion version, std::u16string& file);
  int UnrequestBatch(VexaDriver& driver, _HVEXA*& batch, bool deleteImages, int machineID, int equipmentType);
  int UnrequestBatch(VexaDriver& driver, int batchNumber, bool force);
  int SendPrivateMessage(VexaDriver& driver, char first, char second, const char* text);

  // Numbers fetched ahead (the number pool) and given back.
  int internalRequestBatchNumber(int& batchNumber);
  int internalRequestImageID(std::string& imageID);
  int internalRequestOrderID(std::string& orderID);
  int RecycleBatchNumber(int batchNumber);
  int RecycleImageNumber(const std::string& imageID);
  int AddImagenumber(VexaCommMsg& msg, const std::string& imageID);
  VexaCommNumberPool* GetNumberPool() const;

  // Sending finished work.
  int SendBatch(VexaDriver& driver, _HVEXA*& batch, bool bSendImages, bool bDeleteBatchAfterSending,
                bool bDeleteImagesAfterSending);
  int SendImage(const VexaDriver& driver, const char* imageReference, bool bDeleteImageAfterSending);
  int SendBatchBackground(VexaDriver& driver, _HVEXA*& batch, bool bSendImages, bool bDeleteBatchAfterSending,
                          bool bDeleteImagesAfterSending);
  VexaCommBackgroundSender* GetBackgroundSender() const;

  // Field builders, shared with the background sender.
  void AddIdentification(VexaCommMsg& msg);
  int AddBatchnumber(VexaCommMsg& msg, const int& batchNumber);
  int AddFileData(VexaCommMsg& msg, CBinaryBuffer& data);
  int AddFileData(VexaCommMsg& msg, const char16_t* fileName);

  CEvent::_handle_t GetTerminationEvent() const { return m_terminationEvent; }

  const char* GetThreadClassName() const override;

 protected:
  unsigned long Execute() override;

 private:
  // Private because the object is unusable until Create has added options, loggers and socket
  // pool.
  VexaCommClient();
  // Stores a clone, which the client owns and deletes.
  int SetLogger(const CLogIF& logger);
  int SetTrafficLogger(const CLogIF& logger);
  void SetLastVexaError(int code, const char* text);
  bool TerminateAndWaitForEnd(unsigned long milliseconds);
  void StartBackgroundSender();
  void StoppBackgroundSender();
  void CreateVexaCommNumberPool();
  void DestroyVexaCommNumberPool();
  int AddFilmID135(VexaCommMsg& msg, const char* text);
  int AddFilmID240(VexaCommMsg& msg, const char* text);
  int AddCartridgeID(VexaCommMsg& msg, const char* text);
  int AddDealerNumber(VexaCommMsg& msg, const char* text);
  int AddEnvelopeNumber(VexaCommMsg& msg, const char* text);
  int AddOrderIdentification(VexaCommMsg& msg, const char* text);
  int AddWorkType(VexaCommMsg& msg, int workType);
  int AddUnrequestForMachineID(VexaCommMsg& msg, int machineID);
  int AddUnrequestForEquipmentType(VexaCommMsg& msg, int equipmentType);
  int DeleteImage(const VexaDriver& driver, const char* imageReference);
  void LogResult(const char* operation, int rc);
  void RemoveBatches(VexaDriver& driver, std::vector<_HVEXA*>& batches);

  CLogIF* m_logger;
  CLogIF* m_trafficLogger;
  // Obtained from CThread before the thread starts; Execute waits on it, and GetTerminationEvent
  // lends it to others.
  CEvent::_handle_t m_terminationEvent;
  int m_connectionCount;
  // Made in Create after options and loggers, and deleted before the loggers.
  SocketPool* m_socketPool;
  int m_lastVexaErrorCode;
  std::string m_lastVexaErrorMsg;
  // Guards the last server error, which exchanges on several threads write, and the time-outs.
  CCriticalSection::_handle_t m_stateLock;
  // Copied from the caller in Create; SetTimeOutValues changes the time-outs in this copy, not in
  // the caller's object.
  VexaCommClientFixedOptions m_fixedOptions;
  VexaCommClientVariableOptions m_variableOptions;
  VexaCommParser m_parser;
  VexaCommBackgroundSender* m_backgroundSender;
  VexaCommNumberPool* m_numberPool;
};

}  // namespace qel
