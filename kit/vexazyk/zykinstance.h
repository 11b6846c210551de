// One holder of a kit instance for host programs: the four option sets, and the record engine
// and client that Init makes from them.
#pragma once

#include <memory>
#include <string>

#include "vexazyk/vexazykapi.h"

namespace qel {

// Forward declarations are enough here, since the loggers, the client and the engine appear only
// as pointers and references; host programs that call into them need the full headers too.
class CLogIF;
class VexaCommClient;
class VexaDriver;

// The enum is unscoped with int as its base, so its values convert without a cast to the int that
// the option setters and Init return.
enum ZykInstanceCode : int {
  ZYK_E_INITIALIZED = 40001,
  ZYK_E_LOGFILE = 40002,
  ZYK_E_NOTINITIALIZED = 10222,
};

// Everything the holder owns sits behind one pointer, so the fields of State can change without
// changing the size or layout that host programs were built against.
class VEXAZYK_API ZykInstance {
 public:
  ZykInstance();
  // Has to be defined where State is a complete type, because unique_ptr cannot delete an
  // incomplete one; defaulting it here in the header would not compile for host programs.
  ~ZykInstance();
  ZykInstance(const ZykInstance&) = delete;
  ZykInstance& operator=(const ZykInstance&) = delete;

  // Takes no timeouts; SetFixedOptionsEX has the same ten strings in the same order and adds the
  // two timeouts at the end.
  int SetFixedOptions(const char16_t* dataPath, const char16_t* pictPath, const char16_t* sendPath,
                      const char16_t* recvPath, const char16_t* protPath, const char16_t* deletePath,
                      const char16_t* versionPath, const char16_t* serializePath, const char16_t* host,
                      const char16_t* service);
  int SetFixedOptionsEX(const char16_t* dataPath, const char16_t* pictPath, const char16_t* sendPath,
                        const char16_t* recvPath, const char16_t* protPath, const char16_t* deletePath,
                        const char16_t* versionPath, const char16_t* serializePath, const char16_t* host,
                        const char16_t* service, unsigned int connectionTimeOut, unsigned int recvTimeOut);
  // Hands values back through references in the parameter order of SetFixedOptions, which matters
  // because ten arguments of one type can be swapped without a compiler error.
  void GetFixedOptions(std::u16string& dataPath, std::u16string& pictPath, std::u16string& sendPath,
                       std::u16string& recvPath, std::u16string& protPath, std::u16string& deletePath,
                       std::u16string& versionPath, std::u16string& serializePath, std::u16string& host,
                       std::u16string& service) const;
  void GetFixedOptionsEx(std::u16string& dataPath, std::u16string& pictPath, std::u16string& sendPath,
                         std::u16string& recvPath, std::u16string& protPath, std::u16string& deletePath,
                         std::u16string& versionPath, std::u16string& serializePath, std::u16string& host,
                         std::u16string& service, unsigned int& connectionTimeOut,
                         unsigned int& recvTimeOut) const;
  int SetVariableOptions(int machineNumber, int machineType, const char16_t* softwareVersion,
                         int operatorNumber, const char16_t* operatorName, const char16_t* dealerNumber,
                         const char16_t* dealerName, bool trashMode, int reservedBatchNumbers,
                         int reservedImageNumbers);
  void GetVariableOptions(int& machineNumber, int& machineType, std::u16string& softwareVersion,
                          int& operatorNumber, std::u16string& operatorName, std::u16string& dealerNumber,
                          std::u16string& dealerName, bool& trashMode, int& reservedBatchNumbers,
                          int& reservedImageNumbers) const;

  int Init();
  // Each logger may be null; then the instance logs into its own file in the protocol folder.
  int Init(const CLogIF* driverLogger, const CLogIF* clientLogger, const CLogIF* trafficLogger);
  void Reset();

  // Throw std::runtime_error when the instance is not initialised.
  VexaDriver& GetVexaDriver() const;
  // Hands out a reference, so the caller gets no ownership and must not delete the client.
  VexaCommClient& GetVexaComm() const;
  bool IsInitialized() const;
  int SetUnicodeBehaviour(bool on);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace qel
