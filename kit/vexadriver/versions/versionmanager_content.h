// Required attributes of records, per protocol version, and the check of a record's content.
#pragma once

#include <vector>

#include "vexadriver/driver/contenterror.h"
#include "vexadriver/versions/versionmanagerif.h"

namespace qel {

class VexaDriver;
struct _HVEXA;

constexpr int VEXA_E_CONTENTERRORS = 10206;

class VEXADRIVER_API VersionManager_ContentDefinition {
 public:
  VersionManager_ContentDefinition() = default;
  VersionManager_ContentDefinition(const VersionManager_ContentDefinition&) = default;
  VersionManager_ContentDefinition& operator=(const VersionManager_ContentDefinition&) = default;
  ~VersionManager_ContentDefinition() = default;

  // Takes the version from the file name; the rule sets are not read yet.
  int LoadVersion(const char16_t* path, const CLogIF& log);
  int CheckContent(VexaDriver& driver, _HVEXA* record, bool handleChilds,
                   std::vector<CContentError>& errors) const;
  VexaVersion GetVexaVersion() const { return m_vexaVersion; }

 private:
  VexaVersion m_vexaVersion;
};

class VEXADRIVER_API VersionManager_Content : public VersionManagerIF {
 public:
  VersionManager_Content() = default;
  ~VersionManager_Content() override = default;

  std::vector<VexaVersion> GetSupportedVersions() const;
  int LoadVersions(const char16_t* folder, const CLogIF& log);
  int SetDefaultVersion(VexaVersion version) override;
  int CheckContent(VexaDriver& driver, _HVEXA* record, bool handleChilds,
                   std::vector<CContentError>& errors) const;

 private:
  std::vector<VersionManager_ContentDefinition> m_definitions;
};

}  // namespace qel
