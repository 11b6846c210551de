// The interface's state, its option calls, start and stop, and the connection test.
#include <cstdio>
#include <cstring>
#include <string>

#include "linkwell/lwcommon.h"
#include "trelby/variant.h"
#include "vexazyk/zykcomm.h"

namespace qel::lw {

namespace {

// The one set per process; no lock: hosts call from one thread.
State g_state;

}  // namespace

// IsStarted() needs both pointers in this object to be set, so nulling either one marks the
// interface as stopped for the handle checks and the calls that ask it first.
State& G() { return g_state; }

void Log(const std::string& line) { g_state.log.Add(line); }

std::string HandleText(const void* handle) { return gcToString(handle); }

// Cuts the path after its last forward slash, so "kit/linkwell/lwimage.cpp" travels as
// "lwimage.cpp"; a path without one is kept whole. Guarded returns the code given here as the
// function's result, so 0 must not be used: it would read as success.
void Fail(int code, const char* file, int line) {
  const char* slash = file ? std::strrchr(file, '/') : nullptr;
  throw CError(slash ? slash + 1 : file, line, code, std::string());
}

// The order of the tests matters: Driver() dereferences a pointer that is null while stopped, and
// the engine is asked for a record's kind only after it has confirmed the handle.
bool IsRecord(const void* handle, VexaRecordID_t kind) {
  if (!IsStarted() || !handle) return false;
  const _HVEXA* h = H(handle);
  return Driver().IsHandleValid(h) && Driver().GetRecordID(h) == kind;
}

bool IsJob(const void* handle) {
  if (!IsStarted() || !handle || !Driver().IsHandleValid(H(handle))) return false;
  const unsigned int id = Driver().GetRecordID(H(handle));
  // Both bounds are exclusive: 0x8001 to 0x8005 count as jobs, 0x8000 and 0x8006 do not.
  return id > 0x8000 && id < 0x8006;
}

bool IsEvent(const void* handle) {
  if (!IsStarted() || !handle || !Driver().IsHandleValid(H(handle))) return false;
  const unsigned int id = Driver().GetRecordID(H(handle));
  return id == BatchEventRecord || id == OrderEventRecord;
}

bool IsReadableFile(const char16_t* path) {
  if (!path) return false;
  std::FILE* f = std::fopen(OsPath(path).c_str(), "r");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// A null batch or a failed read falls back to a default-constructed version, so the comparison
// below never works on a half-filled one.
bool IsOldBatchVersion(const _HVEXA* batch) {
  VexaVersion version;
  if (!batch || Driver().GetVersion(batch, version) != 0) version = VexaVersion();
  const unsigned int major = version.GetMajor(), minor = version.GetMinor();
  // 3.9, 4.1 and 4.5 are old; 4.0 and 4.2 are not. The 4.2 that StartLW sets as the engine's
  // default therefore passes.
  return major < 4 || (major == 4 && (minor == 1 || minor == 5));
}

}  // namespace qel::lw

using namespace qel;
using namespace qel::lw;

namespace {

// Turns a failed conversion into an exception, so the option setters can use the result in place
// and leave through their own catch with 2.
std::string NarrowOrThrow(const char16_t* text) {
  std::string out;
  if (!Narrow(text, out)) throw CError(TRELBY_E_CHARCONV, "");
  return out;
}

}  // namespace

extern "C" {

LINKWELL_API int SetPathOptions(const char16_t* dataPath, const char16_t* deletePath,
                                const char16_t* pictPath, const char16_t* protPath, const char16_t* recvPath,
                                const char16_t* sendPath, const char16_t* serializePath,
                                const char16_t* versionPath) {
  try {
    // All eight pointers are tested before the first setter runs, so a null one leaves the stored
    // paths untouched.
    for (const char16_t* p :
         {dataPath, deletePath, pictPath, protPath, recvPath, sendPath, serializePath, versionPath})
      if (!p) return 2;
    State& g = G();
    g.engineFixed.SetDataPath(dataPath);
    g.engineFixed.SetDeletePath(deletePath);
    g.engineFixed.SetPictPath(pictPath);
    g.engineFixed.SetProtPath(protPath);
    g.engineFixed.SetRecvPath(recvPath);
    g.engineFixed.SetSendPath(sendPath);
    g.engineFixed.SetSerializePath(serializePath);
    g.engineFixed.SetVersionPath(versionPath);
    // Engine and client must work on the same serialize and picture folders, hence the second copy
    // of these two.
    g.clientFixed.SetSerializePath(serializePath);
    g.clientFixed.SetPicturePath(pictPath);
    // Raised last: StartLW answers 4 until one call has come through completely.
    g.pathOptionsSet = true;
    return 0;
  } catch (...) {
    return 2;
  }
}

// Writes only the stored options that StartLW hands to VexaCommClient::Create; nothing here calls
// a client that is already running.
LINKWELL_API int SetConnectionOptions(const char16_t* host, const char16_t* service, int reservedBatchNumbers,
                                      int reservedImageNumbers) {
  try {
    State& g = G();
    g.clientFixed.SetVrkHost(NarrowOrThrow(host));
    g.clientFixed.SetVrkService(NarrowOrThrow(service));
    g.clientVariable.SetReservedBatchnumbers(reservedBatchNumbers);
    g.clientVariable.SetReservedImagenumbers(reservedImageNumbers);
    g.connectionOptionsSet = true;
    return 0;
  } catch (...) {
    return 2;
  }
}

LINKWELL_API int SetClientOptions(int machineNumber, int machineType, const char16_t* softwareVersion,
                                  int operatorNumber, const char16_t* operatorName,
                                  const char16_t* dealerNumber, const char16_t* dealerName, bool noTrash) {
  State& g = G();
  if (IsStarted()) Log("SetClientOptions....");
  try {
    // The engine's trash mode is on whatever the caller asks. The caller's wish is kept apart in
    // noTrash, which DeletePictureFile reads when it removes a picture.
    g.engineVariable.SetTrashMode(true);
    g.noTrash = noTrash;
    g.engineVariable.SetMachineNumber(machineNumber);
    g.engineVariable.SetMachineType(machineType);
    if (softwareVersion) g.engineVariable.SetSoftwareVersion(NarrowOrThrow(softwareVersion));
    g.engineVariable.SetOperatorNumber(operatorNumber);
    if (operatorName) g.engineVariable.SetOperatorName(NarrowOrThrow(operatorName));
    g.engineVariable.SetDealerNumber(NarrowOrThrow(dealerNumber));
    if (dealerName) g.engineVariable.SetDealerName(NarrowOrThrow(dealerName));
    // Machine number and type go to engine and client alike, so that both present the same
    // machine.
    g.clientVariable.SetMachineID(machineNumber);
    g.clientVariable.SetEquipmentType(machineType);
    g.clientVariable.SetSoftwareVersion(NarrowOrThrow(softwareVersion));
    g.clientOptionsSet = true;
    return 0;
  } catch (...) {
    if (IsStarted()) Log("\t...failed. Unknown exception.");
    return 2;
  }
}

LINKWELL_API int StartLW(void) {
  State& g = G();
  Log("Init...");
  // A second start changes nothing and counts as success.
  if (IsStarted()) return 0;
  if (!g.clientOptionsSet || !g.connectionOptionsSet || !g.pathOptionsSet) return 4;
  const std::u16string prot = g.engineFixed.GetProtPath();
  // The log file lies in the protocol folder, so it can be named only once the path options are
  // known to be set.
  g.log.SetFilename((prot + u"\\LwLog.log").c_str(), false);
  Log("Init...");
  CLog_RingFile driverLog, clientLog;
  driverLog.SetFilename((prot + u"\\VexaDriver.txt").c_str(), true);
  clientLog.SetFilename((prot + u"\\VexaCommClient.txt").c_str(), true);
  Log("StartLW...");

  int error = 0;
  g.driver = VexaDriver::Create(g.engineFixed, g.engineVariable, driverLog, error);
  // An error code and a missing object both count as failure. An object that came with an error is
  // deleted, and the null pointer keeps IsStarted() false.
  if (error != 0 || !g.driver) {
    Log("\t...failed to Initialize vexa driver");
    delete g.driver;
    g.driver = nullptr;
    return 2;
  }
  g.driver->SetAutoCheck(true);
  g.driver->SetDefaultVersion(VexaVersion(4, 2));

  error = 0;
  g.client = VexaCommClient::Create(g.clientFixed, g.clientVariable, clientLog, clientLog, error);
  if (error != 0 || !g.client) {
    Log("\t...failed to Initialize VexxaCommClient");
    delete g.client;
    g.client = nullptr;
    // The engine is not used again: the next start makes a new one.
    delete g.driver;
    g.driver = nullptr;
    return 2;
  }

  const std::u16string serialize = g.engineFixed.GetSerializePath();
  // Without its batch table the interface does not stay up. Both pointers are set by now, so
  // StopLW can take everything down in its usual order.
  if (!g.table.Attach(serialize + u"\\Lw.btf", g.engineFixed.GetDataPath())) {
    Log("\t...failed\n\tAttach couldn't attach to \\" + gcToString(serialize) +
        "\\Lw.btf\n Shutting down Linkwell");
    StopLW();
    return 2;
  }
  // A missing refusal list is only logged; the start still succeeds.
  if (!g.refused.Attach(g.engineFixed.GetVersionPath() + u"\\RefuseAtty.ini"))
    Log("\t...failed\n\tCRefuseAttyIni::Attach couldn't attach.");
  return 0;
}

// The three option flags stay set, so StartLW may follow without new option calls.
LINKWELL_API int StopLW(void) {
  State& g = G();
  if (!IsStarted()) return 4;
  Log("StopLW...");
  try {
    // The client goes before the engine, the reverse of their creation.
    delete g.client;
    g.client = nullptr;
    delete g.driver;
  } catch (...) {
    Log("\t...failed");
    return 2;
  }
  g.driver = nullptr;
  // The client's threads were waited for as it went; these are the ones that ended alone.
  CThread::JoinEndedThreads();
  return 0;
}

// Does not ask IsStarted(), so a host can test its settings before StartLW. A failing test's code
// is passed on unchanged; 11 stands for an exception.
LINKWELL_API int CheckConnection(const char16_t* host, const char16_t* service, int timeOut) {
  Log("CheckConnection...");
  try {
    const int code = ZykComm::CheckConnection(host, service, CheckTimeOut(timeOut));
    if (code != 0) Log("\t...failed.");
    return code;
  } catch (...) {
    Log("\t...failed.");
    return 11;
  }
}

}  // extern "C"
