/*
 * Runs request/answer exchanges with the order server over TCP, on sockets borrowed from a small
 * pool. Create checks the options and builds the client; from then on SendCmd takes a socket from
 * the pool, writes the encoded request, reads and decodes the answer, stores a server error if the
 * answer carries one, and gives the socket back. The pool connects its sockets through the
 * client's own Connect, so the two refer to each other. One lock guards the idle sockets, another
 * the last server error and the time-outs.
 */
#include "vexacomm/vexacommclient.h"

#include <cstdlib>
#include <cstring>

#include "trelby/error.h"
#include "vexacomm/vexacommcodes.h"

namespace qel {

namespace {

const char* const kVexacommclientFile = "vexacommclient.cpp";
constexpr int kPoolSize = 5;

// The first bytes of a message for the traffic log, cut at the first zero byte.
std::string TrafficText(const char* prefix, const std::vector<VexaCommPiece>& pieces) {
  // The text ends at a zero byte: the bytes A, B, 0, C are logged as AB. With no zero byte, find
  // returns npos and substr keeps the whole head.
  std::string head = VexaCommWireHead(pieces, 100);
  return std::string(prefix) + head.substr(0, head.find('\0'));
}

std::string TrafficText(const char* prefix, const CBinaryBuffer& buffer) {
  return TrafficText(prefix, std::vector<VexaCommPiece>{{buffer.GetData(), buffer.GetSize()}});
}

}  // namespace

// ---- SocketPool ----

VexaCommClient::SocketPool::SocketPool(VexaCommClient& client, int poolSize)
    : m_lock(CCriticalSection::Create(kVexacommclientFile, __LINE__)),
      m_poolSize(poolSize),
      m_inUse(0),
      m_client(client) {
  CAutoCriticalSection guard(m_lock, kVexacommclientFile, __LINE__);
  int created = 0;
  for (int i = 0; i < poolSize; ++i) {
    try {
      // Sockets are only created here; connecting waits until GetSocket hands one out, so building
      // the pool needs no reachable server. A failed creation is skipped, because GetSocket makes
      // a new socket whenever the idle list is empty.
      m_idle.push_back(new CSocket(false));
      ++created;
    } catch (const CSocketError&) {
    }
  }
  if (created < poolSize && m_client.GetLogger().IsActive()) {
    m_client.GetLogger().Add("SocketPool::FillPool: Could not create enougth sockets: ");
    m_client.GetLogger().Add("\n\t Limit : " + std::to_string(poolSize));
    m_client.GetLogger().Add("\n\t Actual: " + std::to_string(created));
  }
}

VexaCommClient::SocketPool::~SocketPool() {
  {
    // The inner scope releases the lock before it is destroyed below; a guard living to the end of
    // the destructor would leave a destroyed lock.
    CAutoCriticalSection guard(m_lock, kVexacommclientFile, __LINE__);
    while (!m_idle.empty()) {
      CSocket* socket = m_idle.back();
      m_idle.pop_back();
      try {
        delete socket;
      } catch (const CSocketError& e) {
        if (m_client.GetLogger().IsActive()) {
          m_client.GetLogger().Add("SocketPool::ClearPool: ");
          m_client.GetLogger().Add("\n\tError code     : " + std::to_string(e.ErrorAsNumber()));
          m_client.GetLogger().Add("\n\tAdditional info: " + e.ErrorAsString());
        }
        break;
      }
    }
  }
  CCriticalSection::Destroy(m_lock, kVexacommclientFile, __LINE__);
}

// Takes the socket returned last, or makes a new one when none is idle. The lock is held while
// connecting, so other threads that want to take or return a socket wait until the attempt ends.
// Time-outs are applied only before a connect; a socket that is still connected keeps those it
// has.
CSocket* VexaCommClient::SocketPool::GetSocket(unsigned int connectTimeOut, unsigned int recvTimeOut) {
  CAutoCriticalSection guard(m_lock, kVexacommclientFile, __LINE__);
  CSocket* socket = nullptr;
  try {
    if (!m_idle.empty()) {
      socket = m_idle.back();
      // Off the list before connecting, so a socket that fails belongs to this call alone and the
      // handler below can delete it.
      m_idle.pop_back();
      if (!socket->IsConnected()) {
        socket->SetConnectTimeOut(connectTimeOut);
        socket->SetReadConnectTimeOut(connectTimeOut);
        socket->SetReadRecvTimeOut(recvTimeOut);
        if (m_client.Connect(socket) != 0)
          throw CSocketError(std::string("SocketPool::GetSocket(): Connect the socket failed"));
      }
    } else {
      try {
        socket = new CSocket(false);
      } catch (const CSocketError&) {
        throw CSocketError(std::string("SocketPool::GetSocket(): Could not create an new socket!"));
      }
      socket->SetConnectTimeOut(connectTimeOut);
      socket->SetReadConnectTimeOut(connectTimeOut);
      socket->SetReadRecvTimeOut(recvTimeOut);
      if (m_client.Connect(socket) != 0)
        throw CSocketError(std::string("SocketPool::GetSocket(): Connect a new created socket failed"));
    }
    // Counted only after success, so a caller that gets null owes no RecycleSocket.
    ++m_inUse;
    return socket;
  } catch (const CSocketError& e) {
    // Saved before logging and deleting, which could change the last socket error, and put back
    // for the caller. If the creation itself threw, socket is still null and the delete does
    // nothing.
    int saved = CSocket::GetLastSocketError();
    if (m_client.GetLogger().IsActive()) {
      m_client.GetLogger().Add("SocketPool::GetSocket: Could not create a new socket: ");
      m_client.GetLogger().Add("\tError code     : " + std::to_string(e.ErrorAsNumber()));
      m_client.GetLogger().Add("\tAdditional info: " + e.ErrorAsString());
    }
    delete socket;
    CSocket::SetLastSocketError(saved);
    return nullptr;
  }
}

void VexaCommClient::SocketPool::RecycleSocket(CSocket* socket) {
  if (!socket) return;
  CAutoCriticalSection guard(m_lock, kVexacommclientFile, __LINE__);
  // The returning socket is still counted in m_inUse. With a pool size of 5 and 6 sockets out, the
  // first one back sees 6 and is deleted; the next sees 5 and joins the idle list.
  if (m_inUse <= m_poolSize) {
    m_idle.push_back(socket);
  } else {
    try {
      delete socket;
    } catch (const CSocketError& e) {
      if (m_client.GetLogger().IsActive()) {
        m_client.GetLogger().Add("SocketPool::RecycleSocket: Error while delete a socket ");
        m_client.GetLogger().Add("\tError code     : " + std::to_string(e.ErrorAsNumber()));
        m_client.GetLogger().Add("\tAdditional info: " + e.ErrorAsString());
      }
    }
  }
  --m_inUse;
}

int VexaCommClient::SocketPool::GetIdleCount() const {
  CAutoCriticalSection guard(m_lock, kVexacommclientFile, __LINE__);
  return static_cast<int>(m_idle.size());
}

// ---- CVexaCommClientAutoConnect ----

VexaCommClient::CVexaCommClientAutoConnect::CVexaCommClientAutoConnect(VexaCommClient* client,
                                                                       CSocket* socket)
    : m_client(client), m_socket(socket), m_wasConnected(socket->IsConnected()) {
  // A failed connect throws out of the constructor, so the destructor does not run and no
  // Disconnect is tried on a socket that was never connected.
  if (!m_wasConnected) {
    int rc = m_client->Connect(m_socket);
    if (rc != 0) throw CError(rc, static_cast<const char*>(nullptr));
  }
}

VexaCommClient::CVexaCommClientAutoConnect::~CVexaCommClientAutoConnect() {
  if (!m_wasConnected) m_client->Disconnect(m_socket);
}

VexaCommClient::CVexaCommClientAutoConnect& VexaCommClient::CVexaCommClientAutoConnect::operator=(
    const CVexaCommClientAutoConnect& other) {
  m_client = other.m_client;
  m_socket = other.m_socket;
  m_wasConnected = other.m_wasConnected;
  return *this;
}

// ---- VexaCommClient ----

VexaCommClient::VexaCommClient()
    : CThread(true),
      m_logger(nullptr),
      m_trafficLogger(nullptr),
      m_terminationEvent(nullptr),
      m_connectionCount(0),
      m_socketPool(nullptr),
      m_lastVexaErrorCode(0),
      m_stateLock(CCriticalSection::Create(kVexacommclientFile, __LINE__)),
      m_backgroundSender(nullptr),
      m_numberPool(nullptr) {
  // Fetched before the thread starts, because Execute waits on this handle at once.
  m_terminationEvent = GetWaitForTerminationEvent();
  StartThread();
}

VexaCommClient* VexaCommClient::Create(const VexaCommClientFixedOptions& fo,
                                       const VexaCommClientVariableOptions& vo, const CLogIF& logger,
                                       const CLogIF& trafficLogger, int& errorCode) {
  errorCode = 0;
  // The checks go on after one has failed, so the log names all missing options together. The last
  // failure sets the code: with an empty host and a machine ID of -1 the caller gets
  // VEXACOMM_E_VOMISSING.
  auto check = [&](bool missing, const char* message, int code) {
    if (!missing) return;
    logger.Add(message);
    errorCode = code;
  };
  check(fo.GetVrkHost().empty(), "VexaCommClient::Create: fo.VrkHost is empty", VEXACOMM_E_FOMISSING);
  check(fo.GetVrkService().empty(), "VexaCommClient::Create: fo.VrkService is empty", VEXACOMM_E_FOMISSING);
  check(fo.GetSerializePath().empty(), "VexaCommClient::Create: fo.SerializePath is empty",
        VEXACOMM_E_FOMISSING);
  check(fo.GetPicturePath().empty(), "VexaCommClient::Create: fo.PicturePath is empty", VEXACOMM_E_FOMISSING);
  check(vo.GetMachineID() == -1, "VexaCommClient::Create: vo.MachineID is empty", VEXACOMM_E_VOMISSING);
  check(vo.GetEquipmentType() == 0, "VexaCommClient::Create: vo.EquipmentType is empty",
        VEXACOMM_E_VOMISSING);
  check(vo.GetSoftwareVersion().empty(), "VexaCommClient::Create: vo.SoftwareVersion is empty",
        VEXACOMM_E_VOMISSING);
  if (errorCode != 0) return nullptr;

  VexaCommClient* client = new (std::nothrow) VexaCommClient;
  if (!client) return nullptr;
  // The order matters from here on: Connect reads host and service from the fixed options, and the
  // SocketPool constructor may log through the client, so options and logger must be in place
  // before the pool exists.
  client->m_fixedOptions = fo;
  client->m_variableOptions = vo;
  client->SetLogger(logger);
  client->m_parser.SetPictureDir(fo.GetPicturePath().c_str());
  client->SetTrafficLogger(trafficLogger);
  client->m_socketPool = new SocketPool(*client, kPoolSize);
  client->StartBackgroundSender();
  client->CreateVexaCommNumberPool();
  return client;
}

// Ends the thread first, then stops the background sender and the number pool before the socket
// pool goes. The loggers are deleted after the pool, whose destructor may still write to them.
VexaCommClient::~VexaCommClient() {
  TerminateAndWaitForEnd(static_cast<unsigned long>(-1));
  StoppBackgroundSender();
  DestroyVexaCommNumberPool();
  delete m_socketPool;
  m_socketPool = nullptr;
  delete m_logger;
  delete m_trafficLogger;
  m_logger = m_trafficLogger = nullptr;
  CCriticalSection::Destroy(m_stateLock, kVexacommclientFile, __LINE__);
}

bool VexaCommClient::TerminateAndWaitForEnd(unsigned long milliseconds) {
  return CThread::TerminateAndWaitForEnd(static_cast<int>(milliseconds));
}


int VexaCommClient::SetVariableOptions(const VexaCommClientVariableOptions& vo) {
  m_variableOptions = vo;
  return 0;
}

const VexaCommClientFixedOptions& VexaCommClient::GetFixedOptions() const { return m_fixedOptions; }
const VexaCommClientVariableOptions& VexaCommClient::GetVariableOptions() const { return m_variableOptions; }

void VexaCommClient::SetTimeOutValues(unsigned int connectionTimeOut, unsigned int recvTimeOut) {
  // The same lock under which SendCmd reads both values, so an exchange gets a matching pair. A
  // running exchange keeps the values it has already read.
  CAutoCriticalSection guard(m_stateLock, kVexacommclientFile, __LINE__);
  m_fixedOptions.SetConnectionTimeOut(connectionTimeOut);
  m_fixedOptions.SetRecvTimeOut(recvTimeOut);
}

CLogIF& VexaCommClient::GetLogger() const { return *m_logger; }
CLogIF& VexaCommClient::GetTrafficLogger() const { return *m_trafficLogger; }

int VexaCommClient::SetLogger(const CLogIF& logger) {
  // Cloned before the old logger is deleted, so passing in the current logger works and a Clone
  // that throws leaves the old one in place.
  CLogIF* clone = logger.Clone();
  delete m_logger;
  m_logger = clone;
  return 0;
}

int VexaCommClient::SetTrafficLogger(const CLogIF& logger) {
  CLogIF* clone = logger.Clone();
  delete m_trafficLogger;
  m_trafficLogger = clone;
  return 0;
}

const char* VexaCommClient::GetThreadClassName() const { return "VexaCommClient"; }

unsigned long VexaCommClient::Execute() {
  CEvent::Wait(m_terminationEvent, -1);
  return 0;
}

// Reports a socket failure by return code instead of letting CSocketError through. Shutdown is
// tested before the attempt and again after a failure, so an attempt cut short by termination
// gives VEXACOMM_E_SHUTDOWN and not VEXACOMM_E_CONNECT.
int VexaCommClient::Connect(CSocket* socket) {
  CLogIF& log = GetLogger();
  if (log.IsActive()) {
    log.Add("VexaCommClient::Connect:");
    log.Add("\tServer : " + m_fixedOptions.GetVrkHost());
    log.Add("\tService: " + m_fixedOptions.GetVrkService());
    log.Add("\tCurrent NumberOfConnections: " + std::to_string(m_connectionCount));
  }
  int result = 0;
  if (IsTerminated()) {
    result = VEXACOMM_E_SHUTDOWN;
  } else {
    try {
      socket->Connect(m_fixedOptions.GetVrkHost().c_str(), m_fixedOptions.GetVrkService().c_str());
    } catch (const CSocketError& e) {
      if (IsTerminated()) {
        result = VEXACOMM_E_SHUTDOWN;
      } else {
        log.Add("VexaCommClient::Connect: ErrorCode=" + std::to_string(e.ErrorAsNumber()) +
                e.ErrorAsString());
        result = VEXACOMM_E_CONNECT;
      }
    }
  }
  if (log.IsActive()) {
    log.Add(result == 0 ? std::string("VexaCommClient::Connect: Succeeded")
                        : "VexaCommClient::Connect: Failed, ErrorCode=" + std::to_string(result));
  }
  return result;
}

int VexaCommClient::Disconnect(CSocket* socket) {
  CLogIF& log = GetLogger();
  if (log.IsActive()) {
    log.Add("VexaCommClient::Disconnect:");
    log.Add("\tServer : " + m_fixedOptions.GetVrkHost());
    log.Add("\tService: " + m_fixedOptions.GetVrkService());
    log.Add("\tCurrent NumberOfConnections: " + std::to_string(m_connectionCount));
  }
  int result = 0;
  // Socket errors become a return code, which matters because the destructor of
  // CVexaCommClientAutoConnect calls this method and must not throw.
  try {
    socket->Shutdown();
    socket->Close();
  } catch (const CSocketError&) {
    result = VEXACOMM_E_DISCONNECT;
  }
  if (log.IsActive()) {
    log.Add(result == 0 ? std::string("VexaCommClient::Disconnect: Succeeded")
                        : "VexaCommClient::Disconnect: Failed, ErrorCode=" + std::to_string(result));
  }
  return result;
}

int VexaCommClient::SendCmd(const VexaCommMsg& request, VexaCommMsg& answer, unsigned int connectionTimeOut) {
  // Emptied at the start, so that a failed exchange does not leave the caller with the fields of
  // an earlier answer.
  answer.Reset();
  unsigned int recvTimeOut;
  {
    CAutoCriticalSection guard(m_stateLock, kVexacommclientFile, __LINE__);
    if (connectionTimeOut == 0) connectionTimeOut = m_fixedOptions.GetConnectionTimeOut();
    recvTimeOut = m_fixedOptions.GetRecvTimeOut();
  }
  CSocket* socket = m_socketPool->GetSocket(connectionTimeOut, recvTimeOut);
  SetLastVexaError(0, nullptr);
  int result = 0;
  try {
    // Thrown inside the try, so a missing socket is logged and reported like the other failures.
    // Both handlers return VEXACOMM_E_EXCHANGE; the code given here does not reach the caller.
    if (!socket) throw CError(kVexacommclientFile, __LINE__, VEXACOMM_E_NOSOCKET, "");
    CBinaryBuffer buffer;
    std::vector<VexaCommPiece> pieces;
    int rc = m_parser.Msg2Pieces(request, buffer, pieces);
    if (rc) throw CError(kVexacommclientFile, __LINE__, rc, "");
    if (IsTerminated()) throw CError(kVexacommclientFile, __LINE__, VEXACOMM_E_SHUTDOWN, "");
    if (GetTrafficLogger().IsActive()) GetTrafficLogger().Add(TrafficText("send: ", pieces).c_str());
    if (socket->Write(pieces) != 0) throw CError(kVexacommclientFile, __LINE__, VEXACOMM_E_IO, "");
    // The same buffer takes the answer, so bytes left from building the request are dropped first.
    if (buffer.GetSize()) buffer.SetSize(0);
    if (socket->Read(buffer) != 0) throw CError(kVexacommclientFile, __LINE__, VEXACOMM_E_IO, "");
    if (GetTrafficLogger().IsActive()) GetTrafficLogger().Add(TrafficText("recv: ", buffer).c_str());
    // Termination may have come while Read was waiting; the answer is then dropped without being
    // decoded.
    if (IsTerminated()) throw CError(kVexacommclientFile, __LINE__, VEXACOMM_E_SHUTDOWN, "");
    int machineId = 0;
    rc = m_parser.Bin2MsgSwap(buffer, answer, machineId);
    if (rc) throw CError(kVexacommclientFile, __LINE__, rc, "");
    // Only a picture request takes the picture the server sends; any other caller would leave
    // its spooled file behind.
    if (answer.GetKey() == MSGKEY_PD && request.GetKey() != MSGKEY_RP) VexaCommParser::RemoveSpooledPictures(answer);
    const int count = answer.GetDataFieldCount();
    for (int i = 0; i < count; ++i) {
      const VexaCommDataField& field = answer.GetDataField(static_cast<unsigned>(i));
      if (field.GetKey() != DFKEY_EC) continue;
      // The field data comes with a length, so it is copied into a string to give atoi a
      // terminated text. For 12:No film the code is 12, as atoi stops at the colon, and the
      // message is No film, cut at 1023 characters. Without a colon the message stays empty.
      std::string text(reinterpret_cast<const char*>(field.GetData().GetData()), field.GetData().GetSize());
      int code = std::atoi(text.c_str());
      std::string::size_type colon = text.find(':');
      std::string message = colon == std::string::npos ? std::string() : text.substr(colon + 1, 1023);
      // The result stays 0, because the exchange itself worked; the caller learns of the server's
      // error from GetLastVexaErrorCode. Only the first field with this key counts.
      SetLastVexaError(code, message.c_str());
      break;
    }
  } catch (const CSocketError& e) {
    if (GetLogger().IsActive()) GetLogger().Add("VexaCommClient::SendCmd(): " + e.ErrorAsString());
    result = VEXACOMM_E_EXCHANGE;
  } catch (const CError& e) {
    if (GetLogger().IsActive()) GetLogger().Add("VexaCommClient::SendCmd(): " + e.ToString());
    result = VEXACOMM_E_EXCHANGE;
  }
  // Reached after success and after either handler, so the borrowed socket goes back and the count
  // in use falls again.
  if (socket) m_socketPool->RecycleSocket(socket);
  return result;
}

// Any key other than MSGKEY_NC passes, so an answer of an unexpected kind counts as confirmed too.
bool VexaCommClient::CheckForConfirmation(VexaCommMsg& answer) { return answer.GetKey() != MSGKEY_NC; }

// The zeros reach the pool as they are; replacing a zero connection time-out by the option is done
// in SendCmd, not in the pool.
CSocket* VexaCommClient::GetSocket() { return m_socketPool->GetSocket(0, 0); }

void VexaCommClient::RecycleSocket(CSocket* socket) { m_socketPool->RecycleSocket(socket); }

int VexaCommClient::GetLastVexaErrorCode() const {
  CAutoCriticalSection guard(m_stateLock, kVexacommclientFile, __LINE__);
  return m_lastVexaErrorCode;
}

// Returns a copy made under the lock, since an exchange on another thread may replace the string
// at any moment.
std::string VexaCommClient::GetLastVexaErrorMsg() const {
  CAutoCriticalSection guard(m_stateLock, kVexacommclientFile, __LINE__);
  return m_lastVexaErrorMsg;
}

void VexaCommClient::SetLastVexaError(int code, const char* text) {
  CAutoCriticalSection guard(m_stateLock, kVexacommclientFile, __LINE__);
  m_lastVexaErrorCode = code;
  m_lastVexaErrorMsg = text ? text : "";
}

}  // namespace qel
