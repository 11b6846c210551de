// Station and operator identity and the trash mode; replaceable at any time.
#pragma once

#include <string>

#include "vexadriver/vexaapi.h"

namespace qel {

// Value holder for settings that are swapped as one object: fill a copy, compare it with the
// current one, then replace it. The setters store what they are given without range checks.
class VEXADRIVER_API VexaDriverVariableOptions {
 public:
  VexaDriverVariableOptions() = default;
  VexaDriverVariableOptions(const VexaDriverVariableOptions&) = default;
  VexaDriverVariableOptions& operator=(const VexaDriverVariableOptions&) = default;

  // On: deleted images and batch files are removed outright; off: moved into the delete path.
  bool GetTrashMode() const { return m_trashMode; }
  void SetTrashMode(bool on) { m_trashMode = on; }
  int GetMachineNumber() const { return m_machineNumber; }
  void SetMachineNumber(int number) { m_machineNumber = number; }
  int GetMachineType() const { return m_machineType; }
  void SetMachineType(int type) { m_machineType = type; }
  // Returned by reference, so the text seen through it changes with the next SetSoftwareVersion
  // and must not outlive this object.
  const std::string& GetSoftwareVersion() const { return m_softwareVersion; }
  void SetSoftwareVersion(const std::string& version) { m_softwareVersion = version; }
  int GetOperatorNumber() const { return m_operatorNumber; }
  void SetOperatorNumber(int number) { m_operatorNumber = number; }
  const std::string& GetOperatorName() const { return m_operatorName; }
  void SetOperatorName(const std::string& name) { m_operatorName = name; }
  // Held as text, unlike the machine and operator numbers, so leading zeros survive and "007"
  // differs from "7".
  const std::string& GetDealerNumber() const { return m_dealerNumber; }
  void SetDealerNumber(const std::string& number) { m_dealerNumber = number; }
  const std::string& GetDealerName() const { return m_dealerName; }
  void SetDealerName(const std::string& name) { m_dealerName = name; }

  bool operator==(const VexaDriverVariableOptions& o) const;
  bool operator!=(const VexaDriverVariableOptions& o) const { return !(*this == o); }

 private:
  // The scalars need these initialisers: the defaulted constructor would otherwise leave them
  // indeterminate, and operator== would read them.
  bool m_trashMode = false;
  int m_machineNumber = 0;
  int m_machineType = 0;
  std::string m_softwareVersion;
  int m_operatorNumber = 0;
  std::string m_operatorName;
  std::string m_dealerNumber;
  std::string m_dealerName;
};

}  // namespace qel
