// The attribute definitions of every loaded protocol version.
#pragma once

#include <string>
#include <vector>

#include "vexadriver/versions/versionmanager_attydefinition.h"
#include "vexadriver/versions/versionmanagerif.h"

namespace qel {

class VEXADRIVER_API VersionManager_Atty : public VersionManagerIF {
 public:
  VersionManager_Atty() = default;
  VersionManager_Atty(const VersionManager_Atty&) = default;
  ~VersionManager_Atty() override = default;

  std::vector<VexaVersion> GetSupportedVersions() const;
  // Replaces every set by the definition files of the folder.
  int LoadVersions(const char16_t* folder, const CLogIF& log);
  int SetDefaultVersion(VexaVersion version) override;
  // Appends one loaded definition set, as reading a definition file does.
  void AddDefinitionSet(const VersionManager_AttyDefinition& set) { m_definitions.push_back(set); }

  int CheckAtty(VexaVersion version, int id, const CVariant& value) const;
  // CheckAtty with the value as a variant, for a caller that has it as a number or truth value.
  int CheckAttyValue(VexaVersion version, int id, int value) const;
  int CheckAttyValue(VexaVersion version, int id, unsigned int value) const;
  int CheckAttyValue(VexaVersion version, int id, bool value) const;
  unsigned char CheckAtty(VexaVersion version, const ImplRecord* record, const ImplAtty* atty) const;
  int GetAttyInformation(VexaVersion version, int id, unsigned int& type, unsigned int& size) const;
  std::vector<int> GetAttyList(VexaVersion version) const;
  std::string GetAttyName(VexaVersion version, int id) const;
  std::string GetTypeName(VexaVersion version, unsigned int type) const;
  int AddAttyDefinition(VexaVersion version, int id, const char* name, unsigned int type, unsigned int size);
  int DelAttyDefinition(VexaVersion version, int id);
  // 0 when the file may replace the loaded set of its version, 10212 when it is older.
  int compareAttyDef(const char16_t* path, const CLogIF& log);

 private:
  VersionManager_Atty& operator=(const VersionManager_Atty&) = default;
  // The set for the version, else the default version's; null when neither is loaded.
  const VersionManager_AttyDefinition* _Choose(VexaVersion version) const;
  VersionManager_AttyDefinition* _Choose(VexaVersion version);

  std::vector<VersionManager_AttyDefinition> m_definitions;
};

}  // namespace qel
