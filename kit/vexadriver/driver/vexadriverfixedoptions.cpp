/*
 * Compares two folder sets path by path as exact text, so two spellings of the same folder count
 * as different.
 */
#include "vexadriver/driver/vexadriverfixedoptions.h"

namespace qel {

bool VexaDriverFixedOptions::operator==(const VexaDriverFixedOptions& o) const {
  return m_dataPath == o.m_dataPath && m_pictPath == o.m_pictPath && m_sendPath == o.m_sendPath &&
         m_recvPath == o.m_recvPath && m_protPath == o.m_protPath && m_deletePath == o.m_deletePath &&
         m_versionPath == o.m_versionPath && m_serializePath == o.m_serializePath;
}

}  // namespace qel
