/*
 * Compares two option sets field by field. Names and numbers held as text must match exactly,
 * including case, for the sets to count as equal.
 */
#include "vexadriver/driver/vexadrivervariableoptions.h"

namespace qel {

bool VexaDriverVariableOptions::operator==(const VexaDriverVariableOptions& o) const {
  return m_trashMode == o.m_trashMode && m_machineNumber == o.m_machineNumber &&
         m_machineType == o.m_machineType && m_softwareVersion == o.m_softwareVersion &&
         m_operatorNumber == o.m_operatorNumber && m_operatorName == o.m_operatorName &&
         m_dealerNumber == o.m_dealerNumber && m_dealerName == o.m_dealerName;
}

}  // namespace qel
