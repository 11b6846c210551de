/*
 * Holds the values of the two option sets behind plain getters and setters, with defaults that
 * mark required values as not yet set. Nothing is checked here; VexaCommClient::Create tests the
 * required ones and refuses to build a client while one is missing. The members are strings and
 * numbers, so copies are independent and a client's copy does not follow later changes to the
 * caller's object.
 */
#include "vexacomm/vexacommclientoptions.h"

namespace qel {

// Time-outs in seconds: 30 to connect, 3 to receive. The four strings start empty, which Create
// reports as VEXACOMM_E_FOMISSING, so a default object is not enough for a client.
VexaCommClientFixedOptions::VexaCommClientFixedOptions() : m_ConnectionTimeOut(30), m_RecvTimeOut(3) {}
VexaCommClientFixedOptions::VexaCommClientFixedOptions(const VexaCommClientFixedOptions& other) = default;
VexaCommClientFixedOptions& VexaCommClientFixedOptions::operator=(const VexaCommClientFixedOptions& other) =
    default;
VexaCommClientFixedOptions::~VexaCommClientFixedOptions() = default;
// Compares the time-outs as well as the strings; a new field has to be added here too, or two
// differing sets would count as equal.
bool VexaCommClientFixedOptions::operator==(const VexaCommClientFixedOptions& o) const {
  return m_VrkHost == o.m_VrkHost && m_VrkService == o.m_VrkService && m_SerializePath == o.m_SerializePath &&
         m_PicturePath == o.m_PicturePath && m_ConnectionTimeOut == o.m_ConnectionTimeOut &&
         m_RecvTimeOut == o.m_RecvTimeOut;
}
// Defined through operator== so that the two cannot disagree.
bool VexaCommClientFixedOptions::operator!=(const VexaCommClientFixedOptions& o) const {
  return !(*this == o);
}
const std::string& VexaCommClientFixedOptions::GetVrkHost() const { return m_VrkHost; }
void VexaCommClientFixedOptions::SetVrkHost(const std::string& v) { m_VrkHost = v; }
const std::string& VexaCommClientFixedOptions::GetVrkService() const { return m_VrkService; }
void VexaCommClientFixedOptions::SetVrkService(const std::string& v) { m_VrkService = v; }
const std::u16string& VexaCommClientFixedOptions::GetSerializePath() const { return m_SerializePath; }
void VexaCommClientFixedOptions::SetSerializePath(const std::u16string& v) { m_SerializePath = v; }
const std::u16string& VexaCommClientFixedOptions::GetPicturePath() const { return m_PicturePath; }
void VexaCommClientFixedOptions::SetPicturePath(const std::u16string& v) { m_PicturePath = v; }
unsigned int VexaCommClientFixedOptions::GetConnectionTimeOut() const { return m_ConnectionTimeOut; }
void VexaCommClientFixedOptions::SetConnectionTimeOut(unsigned int s) { m_ConnectionTimeOut = s; }
unsigned int VexaCommClientFixedOptions::GetRecvTimeOut() const { return m_RecvTimeOut; }
void VexaCommClientFixedOptions::SetRecvTimeOut(unsigned int s) { m_RecvTimeOut = s; }

// Create takes a machine ID of -1, an equipment type of 0 and an empty software version as
// missing, so these defaults must be replaced. The reserved counts, 0 and 10, are not checked
// there and can stay.
VexaCommClientVariableOptions::VexaCommClientVariableOptions()
    : m_MachineID(-1), m_EquipmentType(0), m_ReservedBatchnumbers(0), m_ReservedImagenumbers(10) {}
VexaCommClientVariableOptions::VexaCommClientVariableOptions(const VexaCommClientVariableOptions& other) =
    default;
VexaCommClientVariableOptions& VexaCommClientVariableOptions::operator=(
    const VexaCommClientVariableOptions& other) = default;
VexaCommClientVariableOptions::~VexaCommClientVariableOptions() = default;
bool VexaCommClientVariableOptions::operator==(const VexaCommClientVariableOptions& o) const {
  return m_MachineID == o.m_MachineID && m_EquipmentType == o.m_EquipmentType &&
         m_SoftwareVersion == o.m_SoftwareVersion && m_ReservedBatchnumbers == o.m_ReservedBatchnumbers &&
         m_ReservedImagenumbers == o.m_ReservedImagenumbers && m_ETDescription == o.m_ETDescription;
}
bool VexaCommClientVariableOptions::operator!=(const VexaCommClientVariableOptions& o) const {
  return !(*this == o);
}
int VexaCommClientVariableOptions::GetMachineID() const { return m_MachineID; }
void VexaCommClientVariableOptions::SetMachineID(int v) { m_MachineID = v; }
int VexaCommClientVariableOptions::GetEquipmentType() const { return m_EquipmentType; }
void VexaCommClientVariableOptions::SetEquipmentType(int v) { m_EquipmentType = v; }
const std::string& VexaCommClientVariableOptions::GetSoftwareVersion() const { return m_SoftwareVersion; }
void VexaCommClientVariableOptions::SetSoftwareVersion(const std::string& v) { m_SoftwareVersion = v; }
int VexaCommClientVariableOptions::GetReservedBatchnumbers() const { return m_ReservedBatchnumbers; }
void VexaCommClientVariableOptions::SetReservedBatchnumbers(int v) { m_ReservedBatchnumbers = v; }
int VexaCommClientVariableOptions::GetReservedImagenumbers() const { return m_ReservedImagenumbers; }
void VexaCommClientVariableOptions::SetReservedImagenumbers(int v) { m_ReservedImagenumbers = v; }
const std::string& VexaCommClientVariableOptions::GetETDescription() const { return m_ETDescription; }
// Adds the separator on each call, so pass the bare text: Scanner is stored as ": Scanner", and a
// value taken from the getter would gain a second separator. An empty text is stored as the
// separator alone and so differs, in operator== too, from a description that was never set.
void VexaCommClientVariableOptions::SetETDescription(const std::string& v) { m_ETDescription = ": " + v; }

}  // namespace qel
