// What the function interface's parts share: the library's one set of state, the log, the error
// guard and the handle checks. Not exported.
#pragma once

#include <string>
#include <vector>

#include "linkwell/batchtablefile.h"
#include "linkwell/linkwell.h"
#include "linkwell/lwpath.h"
#include "linkwell/refuseattyini.h"
#include "trelby/error.h"
#include "trelby/logringfile.h"
#include "vexacomm/vexacommclient.h"
#include "vexacomm/vexacommclientoptions.h"
#include "vexadriver/driver/vexadriver.h"

namespace qel::lw {

struct State {
  VexaDriverFixedOptions engineFixed;
  VexaDriverVariableOptions engineVariable;
  VexaCommClientFixedOptions clientFixed;
  VexaCommClientVariableOptions clientVariable;
  bool clientOptionsSet = false;
  bool connectionOptionsSet = false;
  bool pathOptionsSet = false;
  bool noTrash = false;
  VexaDriver* driver = nullptr;
  VexaCommClient* client = nullptr;
  CLog_RingFile log;
  CBatchTableFile table;
  CRefuseAttyIni refused;
};

// The process's one state, built when the library is loaded.
State& G();

inline bool IsStarted() { return G().driver && G().client; }
inline VexaDriver& Driver() { return *G().driver; }
inline VexaCommClient& Client() { return *G().client; }

void Log(const std::string& line);
// The handle as the log shows it.
std::string HandleText(const void* handle);

// Thrown inside a function; the function's guard turns it into its result.
[[noreturn]] void Fail(int code, const char* file, int line);
#define LW_FAIL(code) ::qel::lw::Fail((code), __FILE__, __LINE__)

// Runs the body; a kit error is logged with its text and yields its code, anything else 2.
template <class Body>
int Guarded(Body&& body) {
  try {
    return body();
  } catch (const CError& e) {
    Log("\t...failed. " + e.ToString());
    return e.GetErrorCode();
  } catch (...) {
    Log("\t...failed. Unspecified error.");
    return 2;
  }
}

inline _HVEXA* H(const void* handle) { return reinterpret_cast<_HVEXA*>(const_cast<void*>(handle)); }

// A stopped interface knows no handle, and its engine is gone: it is not asked.
bool IsRecord(const void* handle, VexaRecordID_t kind);
bool IsJob(const void* handle);
bool IsEvent(const void* handle);

bool IsReadableFile(const char16_t* path);

// The connect time-out of the connection test: callers' values below 3 seconds are raised to 3.
inline unsigned int CheckTimeOut(int timeOut) {
  return timeOut > 2 ? static_cast<unsigned int>(timeOut) : 3u;
}

// The record engine's codes as the attribute functions answer them.
inline int MapAttyError(int code) {
  switch (code) {
    case 10007:
      return 502;  // identifier out of range
    case 10027:
      return 501;  // not present
    case 10028:
    case 10029:
      return 503;  // value refused by its definition
    default:
      return 2;
  }
}

bool IsOldBatchVersion(const _HVEXA* batch);
void FindWorkRecords(std::vector<_HVEXA*>& result, const _HVEXA* root, VexaRecordID_t kind,
                     const int* workType, const int* workNumber, int paperSurface, int printWidth,
                     int quantity);
int SaveBatchCommon(_HVEXA* batch, const char16_t* fileName);
void CopyToTrash(const std::u16string& source);

}  // namespace qel::lw
