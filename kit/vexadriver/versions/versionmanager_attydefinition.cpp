#include "vexadriver/versions/versionmanager_attydefinition.h"

#include "vexadriver/records/implatty.h"

namespace qel {

int VersionManager_AttyDefinition::GetAttyInformation(int id, unsigned int& type, unsigned int& size) const {
  if (id < 0 || id > 0xFFFF) return VEXA_E_UNDEFINED;
  auto it = m_entries.find(static_cast<unsigned short>(id));
  if (it == m_entries.end()) return VEXA_E_UNDEFINED;
  type = it->second.type;
  size = it->second.size;
  return 0;
}

std::vector<int> VersionManager_AttyDefinition::GetAttyList() const {
  std::vector<int> ids;
  for (const auto& [id, entry] : m_entries) ids.push_back(id);
  return ids;
}

std::string VersionManager_AttyDefinition::GetAttyName(int id) const {
  if (id < 0 || id > 0xFFFF) return {};
  auto it = m_entries.find(static_cast<unsigned short>(id));
  return it == m_entries.end() ? std::string() : it->second.name;
}

std::string VersionManager_AttyDefinition::GetTypeName(unsigned int type) const {
  return type >= 1 && type <= 11 ? tsAttyType2AlphaString(type) : std::string();
}

int VersionManager_AttyDefinition::AddAttyDefinition(int id, const char* name, unsigned int type,
                                                     unsigned int size) {
  if (id <= 0 || id > 32767) return VEXA_E_BADATTYID;
  if (!name || !*name) return VEXA_E_NONAME;
  if (type == 0 || type > 11) return VEXA_E_BADATTYTYPE;
  if (size == 0 || size >= 65535) return VEXA_E_BADSIZE;
  _atty_s& entry = m_entries[static_cast<unsigned short>(id)];
  entry.id = static_cast<unsigned short>(id);
  entry.name = name;
  entry.type = static_cast<unsigned short>(type);
  entry.size = size;
  return 0;
}

int VersionManager_AttyDefinition::DelAttyDefinition(int id) {
  if (id >= 0 && id <= 0xFFFF) m_entries.erase(static_cast<unsigned short>(id));
  return 0;
}

}  // namespace qel
