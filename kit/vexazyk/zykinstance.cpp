/*
 * Owns one driver and one client and manages their lifetime. The option setters fill option
 * objects in State, Init builds the driver and then the client from them, and Reset deletes both.
 * Options outlive Reset, so a later Init can reuse them. Fixed options and Init are refused while
 * the objects exist, whereas variable options are stored at any time, though this code hands them
 * on only in Init.
 */
#include "vexazyk/zykinstance.h"

#include <stdexcept>

#include "trelby/logringfile.h"
#include "trelby/variant.h"
#include "vexacomm/vexacommclient.h"
#include "vexacomm/vexacommclientoptions.h"
#include "vexadriver/driver/vexadriver.h"

namespace qel {

// The two pointers are owning but raw, so destroying State does not free them; Reset does. Outside
// Init and Reset they are either both null or both set, which the checks in the methods rely on.
struct ZykInstance::State {
  VexaDriver* driver = nullptr;
  VexaCommClient* client = nullptr;
  VexaDriverFixedOptions driverFixed;
  VexaDriverVariableOptions driverVariable;
  VexaCommClientFixedOptions clientFixed;
  VexaCommClientVariableOptions clientVariable;
};

ZykInstance::ZykInstance() : m_state(std::make_unique<State>()) {}

// The unique_ptr would release only State itself, so the driver and client have to be deleted here
// first.
ZykInstance::~ZykInstance() { Reset(); }

// Validates everything before storing anything: state, null arguments, then the conversion of host
// and service. A failed call therefore leaves the earlier options whole. An empty string passes
// the null test.
int ZykInstance::SetFixedOptions(const char16_t* dataPath, const char16_t* pictPath, const char16_t* sendPath,
                                 const char16_t* recvPath, const char16_t* protPath,
                                 const char16_t* deletePath, const char16_t* versionPath,
                                 const char16_t* serializePath, const char16_t* host,
                                 const char16_t* service) {
  if (m_state->driver || m_state->client) return ZYK_E_INITIALIZED;
  // The position in this array determines the error code, 1011 plus the index: a null dataPath
  // gives 1011, a null host (index 8) gives 1019 and a null service 1020. Reordering entries
  // changes the reported codes, and a new entry needs the loop bound raised too.
  const char16_t* args[] = {dataPath,   pictPath,    sendPath,      recvPath, protPath,
                            deletePath, versionPath, serializePath, host,     service};
  for (int i = 0; i < 10; ++i)
    if (!args[i]) return 1011 + i;
  std::string narrowHost, narrowService;
  int code = GenConvert(host, narrowHost);
  if (code != 0) return code;
  code = GenConvert(service, narrowService);
  if (code != 0) return code;
  VexaDriverFixedOptions& d = m_state->driverFixed;
  d.SetDataPath(dataPath);
  d.SetDeletePath(deletePath);
  d.SetPictPath(pictPath);
  d.SetProtPath(protPath);
  d.SetRecvPath(recvPath);
  d.SetSendPath(sendPath);
  d.SetVersionPath(versionPath);
  d.SetSerializePath(serializePath);
  // The client shares the serialize and picture paths with the driver, so both sides must be set
  // from the same arguments.
  VexaCommClientFixedOptions& c = m_state->clientFixed;
  c.SetVrkHost(narrowHost);
  c.SetVrkService(narrowService);
  c.SetSerializePath(serializePath);
  c.SetPicturePath(pictPath);
  return 0;
}

int ZykInstance::SetFixedOptionsEX(const char16_t* dataPath, const char16_t* pictPath,
                                   const char16_t* sendPath, const char16_t* recvPath,
                                   const char16_t* protPath, const char16_t* deletePath,
                                   const char16_t* versionPath, const char16_t* serializePath,
                                   const char16_t* host, const char16_t* service,
                                   unsigned int connectionTimeOut, unsigned int recvTimeOut) {
  // The timeouts are stored only after the other options were accepted. Calling plain
  // SetFixedOptions later leaves them at the values set here.
  const int code = SetFixedOptions(dataPath, pictPath, sendPath, recvPath, protPath, deletePath, versionPath,
                                   serializePath, host, service);
  if (code != 0) return code;
  m_state->clientFixed.SetConnectionTimeOut(connectionTimeOut);
  m_state->clientFixed.SetRecvTimeOut(recvTimeOut);
  return 0;
}

// Reads the stored options rather than the running driver, so it also works before Init and after
// Reset.
void ZykInstance::GetFixedOptions(std::u16string& dataPath, std::u16string& pictPath,
                                  std::u16string& sendPath, std::u16string& recvPath,
                                  std::u16string& protPath, std::u16string& deletePath,
                                  std::u16string& versionPath, std::u16string& serializePath,
                                  std::u16string& host, std::u16string& service) const {
  const VexaDriverFixedOptions& d = m_state->driverFixed;
  dataPath = gcToWString(d.GetDataPath());
  pictPath = gcToWString(d.GetPictPath());
  sendPath = gcToWString(d.GetSendPath());
  recvPath = gcToWString(d.GetRecvPath());
  protPath = gcToWString(d.GetProtPath());
  deletePath = gcToWString(d.GetDeletePath());
  versionPath = gcToWString(d.GetVersionPath());
  serializePath = gcToWString(d.GetSerializePath());
  host = gcToWString(m_state->clientFixed.GetVrkHost());
  service = gcToWString(m_state->clientFixed.GetVrkService());
}

void ZykInstance::GetFixedOptionsEx(std::u16string& dataPath, std::u16string& pictPath,
                                    std::u16string& sendPath, std::u16string& recvPath,
                                    std::u16string& protPath, std::u16string& deletePath,
                                    std::u16string& versionPath, std::u16string& serializePath,
                                    std::u16string& host, std::u16string& service,
                                    unsigned int& connectionTimeOut, unsigned int& recvTimeOut) const {
  // The ten strings have the same type, so swapped arguments would compile without complaint; keep
  // the order identical to the declaration.
  GetFixedOptions(dataPath, pictPath, sendPath, recvPath, protPath, deletePath, versionPath, serializePath,
                  host, service);
  connectionTimeOut = m_state->clientFixed.GetConnectionTimeOut();
  recvTimeOut = m_state->clientFixed.GetRecvTimeOut();
}

// Has no check for a running instance and returns 0 on its only path. Machine number, machine type
// and software version go into both option sets, so that driver and client describe the same
// machine; a change to one side needs the other as well.
int ZykInstance::SetVariableOptions(int machineNumber, int machineType, const char16_t* softwareVersion,
                                    int operatorNumber, const char16_t* operatorName,
                                    const char16_t* dealerNumber, const char16_t* dealerName, bool trashMode,
                                    int reservedBatchNumbers, int reservedImageNumbers) {
  // The texts are converted before the first setter runs, and the software version is converted
  // once for both option sets.
  const std::string software = gcToString(softwareVersion);
  const std::string opName = gcToString(operatorName);
  const std::string dealer = gcToString(dealerNumber);
  const std::string dName = gcToString(dealerName);
  VexaDriverVariableOptions& d = m_state->driverVariable;
  d.SetDealerName(dName);
  d.SetDealerNumber(dealer);
  d.SetMachineNumber(machineNumber);
  d.SetMachineType(machineType);
  d.SetOperatorName(opName);
  d.SetOperatorNumber(operatorNumber);
  d.SetSoftwareVersion(software);
  d.SetTrashMode(trashMode);
  VexaCommClientVariableOptions& c = m_state->clientVariable;
  c.SetEquipmentType(machineType);
  c.SetMachineID(machineNumber);
  c.SetSoftwareVersion(software);
  c.SetReservedBatchnumbers(reservedBatchNumbers);
  c.SetReservedImagenumbers(reservedImageNumbers);
  return 0;
}

void ZykInstance::GetVariableOptions(int& machineNumber, int& machineType, std::u16string& softwareVersion,
                                     int& operatorNumber, std::u16string& operatorName,
                                     std::u16string& dealerNumber, std::u16string& dealerName,
                                     bool& trashMode, int& reservedBatchNumbers,
                                     int& reservedImageNumbers) const {
  // Values held in both sets are read from the driver's; the reserved numbers exist only in the
  // client's.
  const VexaDriverVariableOptions& d = m_state->driverVariable;
  machineNumber = d.GetMachineNumber();
  machineType = d.GetMachineType();
  softwareVersion = gcToWString(d.GetSoftwareVersion());
  operatorNumber = d.GetOperatorNumber();
  operatorName = gcToWString(d.GetOperatorName());
  dealerNumber = gcToWString(d.GetDealerNumber());
  dealerName = gcToWString(d.GetDealerName());
  trashMode = d.GetTrashMode();
  reservedBatchNumbers = m_state->clientVariable.GetReservedBatchnumbers();
  reservedImageNumbers = m_state->clientVariable.GetReservedImagenumbers();
}

// With three null loggers, Init opens its own log files.
int ZykInstance::Init() { return Init(nullptr, nullptr, nullptr); }

// Works on local pointers and stores them only at the end, so a failed call leaves the instance
// uninitialized and Init can be tried again.
int ZykInstance::Init(const CLogIF* driverLogger, const CLogIF* clientLogger, const CLogIF* trafficLogger) {
  if (m_state->driver || m_state->client) return ZYK_E_INITIALIZED;
  // A ring file is opened only for a logger the caller did not supply. Passing just a driver
  // logger, for example, opens VexaComm.txt and VexaTraffic.txt under the protocol path. This
  // happens before any object is created, so a log failure has nothing to clean up.
  CLog_RingFile driverLog, clientLog, trafficLog;
  const std::u16string& prot = m_state->driverFixed.GetProtPath();
  if (!driverLogger && driverLog.SetFilename((prot + u"/VexaDriver.txt").c_str(), true) != 0)
    return ZYK_E_LOGFILE;
  if (!clientLogger && clientLog.SetFilename((prot + u"/VexaComm.txt").c_str(), true) != 0)
    return ZYK_E_LOGFILE;
  if (!trafficLogger && trafficLog.SetFilename((prot + u"/VexaTraffic.txt").c_str(), true) != 0)
    return ZYK_E_LOGFILE;

  int code = 0;
  VexaDriver* driver = VexaDriver::Create(m_state->driverFixed, m_state->driverVariable,
                                          driverLogger ? *driverLogger : driverLog, code);
  // Deleting a null pointer does nothing, so one branch covers both a reported error and a missing
  // object.
  if (code != 0 || !driver) {
    delete driver;
    return code;
  }
  VexaCommClient* client = VexaCommClient::Create(m_state->clientFixed, m_state->clientVariable,
                                                  clientLogger ? *clientLogger : clientLog,
                                                  trafficLogger ? *trafficLogger : trafficLog, code);
  // The driver already exists here but is not yet in State, where Reset could find it, so it has
  // to be deleted on this path too.
  if (code != 0 || !client) {
    delete client;
    delete driver;
    return code;
  }
  // A server that cannot be reached now is reached later; the instance is usable without it.
  client->SendIdentification(*driver);
  // Both are stored together as the last step. Storing the driver earlier would make a retry after
  // a failed client creation return ZYK_E_INITIALIZED.
  m_state->driver = driver;
  m_state->client = client;
  return 0;
}

// Deletes in reverse order of creation and nulls each pointer, so a second call, or the destructor
// after an explicit Reset, does nothing. References obtained from GetVexaDriver or GetVexaComm
// dangle afterwards.
void ZykInstance::Reset() {
  if (m_state->client) {
    delete m_state->client;
    m_state->client = nullptr;
  }
  if (m_state->driver) {
    delete m_state->driver;
    m_state->driver = nullptr;
  }
}

// Returns a reference and so has no room for an error code; an uninitialized instance throws
// instead. The reference is valid until Reset or destruction. Being const protects only the
// instance, as the driver handed out can be modified.
VexaDriver& ZykInstance::GetVexaDriver() const {
  if (!m_state->driver) throw std::runtime_error("ZykInstance::GetVexaDriver(): Not initialized");
  return *m_state->driver;
}

// Follows the same rules as GetVexaDriver, but tests the client pointer.
VexaCommClient& ZykInstance::GetVexaComm() const {
  if (!m_state->client) throw std::runtime_error("ZykInstance::GetVexaComm(): Not initialized");
  return *m_state->client;
}

bool ZykInstance::IsInitialized() const { return m_state->driver && m_state->client; }

// Acts on the running driver and is not recorded in State. After Reset and Init there is a new
// driver, so the call has to be repeated.
int ZykInstance::SetUnicodeBehaviour(bool on) {
  if (!m_state->driver) return ZYK_E_NOTINITIALIZED;
  m_state->driver->SetInsiderOption(DIO_SupportOldUCS, on);
  return 0;
}

}  // namespace qel
