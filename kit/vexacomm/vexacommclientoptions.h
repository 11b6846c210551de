// The order-server client's option sets: fixed at creation, and variable while it runs.
#pragma once

#include <string>

#include "vexacomm/vexacommapi.h"

namespace qel {

// Create needs host, service and both paths to be non-empty. The client then works on its own
// copy, so changing this object afterwards has no effect on it; running clients get new time-outs
// through SetTimeOutValues.
class VEXACOMM_API VexaCommClientFixedOptions {
 public:
  VexaCommClientFixedOptions();
  VexaCommClientFixedOptions(const VexaCommClientFixedOptions& other);
  VexaCommClientFixedOptions& operator=(const VexaCommClientFixedOptions& other);
  ~VexaCommClientFixedOptions();
  bool operator==(const VexaCommClientFixedOptions& other) const;
  bool operator!=(const VexaCommClientFixedOptions& other) const;

  const std::string& GetVrkHost() const;
  void SetVrkHost(const std::string& v);
  const std::string& GetVrkService() const;
  void SetVrkService(const std::string& v);
  const std::u16string& GetSerializePath() const;
  void SetSerializePath(const std::u16string& v);
  const std::u16string& GetPicturePath() const;
  void SetPicturePath(const std::u16string& v);
  unsigned int GetConnectionTimeOut() const;
  void SetConnectionTimeOut(unsigned int seconds);
  unsigned int GetRecvTimeOut() const;
  void SetRecvTimeOut(unsigned int seconds);

 private:
  std::string m_VrkHost;
  std::string m_VrkService;
  std::u16string m_SerializePath;
  std::u16string m_PicturePath;
  // In seconds; SendCmd uses it when its caller passes 0.
  unsigned int m_ConnectionTimeOut;
  // Closes the set.
  unsigned int m_RecvTimeOut;
};

// A running client can be given a whole new set through SetVariableOptions, which copies it
// without repeating the checks made in Create.
class VEXACOMM_API VexaCommClientVariableOptions {
 public:
  VexaCommClientVariableOptions();
  VexaCommClientVariableOptions(const VexaCommClientVariableOptions& other);
  VexaCommClientVariableOptions& operator=(const VexaCommClientVariableOptions& other);
  ~VexaCommClientVariableOptions();
  bool operator==(const VexaCommClientVariableOptions& other) const;
  bool operator!=(const VexaCommClientVariableOptions& other) const;

  int GetMachineID() const;
  void SetMachineID(int v);
  int GetEquipmentType() const;
  void SetEquipmentType(int v);
  const std::string& GetSoftwareVersion() const;
  void SetSoftwareVersion(const std::string& v);
  int GetReservedBatchnumbers() const;
  void SetReservedBatchnumbers(int v);
  int GetReservedImagenumbers() const;
  void SetReservedImagenumbers(int v);
  // Stored with the ": " that separates it from the type number in the identification.
  const std::string& GetETDescription() const;
  void SetETDescription(const std::string& v);

 private:
  // Stays -1 until set, a value that Create refuses.
  int m_MachineID;
  // Stays 0 until set, which Create refuses as well.
  int m_EquipmentType;
  std::string m_SoftwareVersion;
  int m_ReservedBatchnumbers;
  int m_ReservedImagenumbers;
  // Empty until first set; from then on it begins with the separator.
  std::string m_ETDescription;
};

}  // namespace qel
