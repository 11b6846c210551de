#include "vexadriver/versions/versionmanager_atty.h"

#include <utility>

namespace qel {

std::vector<VexaVersion> VersionManager_Atty::GetSupportedVersions() const {
  std::vector<VexaVersion> versions;
  for (const auto& set : m_definitions) versions.push_back(set.GetVexaVersion());
  return versions;
}

int VersionManager_Atty::SetDefaultVersion(VexaVersion version) {
  if (version != VexaVersion()) {
    for (const auto& set : m_definitions) {
      if (set.GetVexaVersion() == version) {
        m_defaultVersion = version;
        return 0;
      }
    }
    return VEXA_E_NOVERSION;
  }
  if (m_definitions.empty()) return VEXA_E_NOVERSION;
  VexaVersion greatest = m_definitions.front().GetVexaVersion();
  for (const auto& set : m_definitions)
    if (set.GetVexaVersion() > greatest) greatest = set.GetVexaVersion();
  if (greatest == VexaVersion()) {
    m_defaultVersion = greatest;
    return 0;
  }
  return SetDefaultVersion(greatest);
}

const VersionManager_AttyDefinition* VersionManager_Atty::_Choose(VexaVersion version) const {
  for (const auto& set : m_definitions)
    if (set.GetVexaVersion() == version) return &set;
  for (const auto& set : m_definitions)
    if (set.GetVexaVersion() == m_defaultVersion) return &set;
  return nullptr;
}

VersionManager_AttyDefinition* VersionManager_Atty::_Choose(VexaVersion version) {
  return const_cast<VersionManager_AttyDefinition*>(std::as_const(*this)._Choose(version));
}

int VersionManager_Atty::GetAttyInformation(VexaVersion version, int id, unsigned int& type,
                                            unsigned int& size) const {
  const VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->GetAttyInformation(id, type, size) : VEXA_E_NOVERSION;
}

std::vector<int> VersionManager_Atty::GetAttyList(VexaVersion version) const {
  const VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->GetAttyList() : std::vector<int>();
}

std::string VersionManager_Atty::GetAttyName(VexaVersion version, int id) const {
  const VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->GetAttyName(id) : std::string();
}

std::string VersionManager_Atty::GetTypeName(VexaVersion version, unsigned int type) const {
  const VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->GetTypeName(type) : std::string();
}

int VersionManager_Atty::AddAttyDefinition(VexaVersion version, int id, const char* name, unsigned int type,
                                           unsigned int size) {
  VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->AddAttyDefinition(id, name, type, size) : VEXA_E_NOVERSION;
}

int VersionManager_Atty::DelAttyDefinition(VexaVersion version, int id) {
  VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->DelAttyDefinition(id) : VEXA_E_NOVERSION;
}

}  // namespace qel
