// One attribute definition set: the attributes one protocol version knows.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vexadriver/driver/vexaversion.h"
#include "vexadriver/vexaapi.h"

namespace qel {

// One attribute's definition.
struct _atty_s {
  unsigned short id = 0;
  unsigned short type = 0;
  unsigned int size = 0;
  std::string name;
  std::vector<std::pair<std::string, std::string>> ranges;
  std::vector<std::string> list;
};

struct FileVersion {
  unsigned int major = 0;
  unsigned int minor = 0;
};

// Codes of the attribute definitions.
enum VexaDefinitionCode : int {
  VEXA_E_NONAME = 1002,
  VEXA_E_BADATTYID = 10007,
  VEXA_E_BADATTYTYPE = 10026,
  VEXA_E_NOVERSION = 10204,
  VEXA_E_UNDEFINED = 10205,
};

class VEXADRIVER_API VersionManager_AttyDefinition {
 public:
  VersionManager_AttyDefinition() = default;
  explicit VersionManager_AttyDefinition(VexaVersion version) : m_vexaVersion(version) {}

  int GetAttyInformation(int id, unsigned int& type, unsigned int& size) const;
  std::vector<int> GetAttyList() const;
  std::string GetAttyName(int id) const;
  std::string GetTypeName(unsigned int type) const;
  int AddAttyDefinition(int id, const char* name, unsigned int type, unsigned int size);
  int DelAttyDefinition(int id);
  FileVersion GetFileVersion() const { return m_fileVersion; }
  VexaVersion GetVexaVersion() const { return m_vexaVersion; }

 private:
  std::map<unsigned short, _atty_s> m_entries;
  FileVersion m_fileVersion;
  VexaVersion m_vexaVersion;
};

}  // namespace qel
