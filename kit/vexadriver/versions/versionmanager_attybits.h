// Default Override, Modify and Manual bits of attributes, per protocol version.
#pragma once

#include <vector>

#include "vexadriver/versions/versionmanagerif.h"

namespace qel {

class VexaDriver;
struct _HVEXA;

class VEXADRIVER_API VersionManager_AttyBitsDefinition {
 public:
  struct _rule_t {
    _rule_t() = default;
    _rule_t(int attyId, unsigned char bitCode, bool bitValue) : id(attyId), bit(bitCode), value(bitValue) {}
    _rule_t& operator=(const _rule_t&) = default;

    int id = 0;
    unsigned char bit = 0;  // 1 Override, 2 Modify, 3 Manual
    bool value = false;
  };

  VersionManager_AttyBitsDefinition() = default;
  VersionManager_AttyBitsDefinition(const VersionManager_AttyBitsDefinition&) = default;
  VersionManager_AttyBitsDefinition& operator=(const VersionManager_AttyBitsDefinition&) = default;
  ~VersionManager_AttyBitsDefinition() = default;
  bool operator==(const VersionManager_AttyBitsDefinition& o) const {
    return m_vexaVersion == o.m_vexaVersion;
  }
  bool operator!=(const VersionManager_AttyBitsDefinition& o) const { return !(*this == o); }

  // Appends the file's rules to those already held.
  int LoadVersion(const char16_t* path, const CLogIF& log);
  int SetDefaultBits(VexaDriver& driver, _HVEXA* record, int attyId, bool handleChilds) const;
  VexaVersion GetVexaVersion() const { return m_vexaVersion; }

 private:
  std::vector<_rule_t> m_rules;
  VexaVersion m_vexaVersion;
};

class VEXADRIVER_API VersionManager_AttyBits : public VersionManagerIF {
 public:
  VersionManager_AttyBits() = default;
  ~VersionManager_AttyBits() override = default;

  std::vector<VexaVersion> GetSupportedVersions() const;
  int LoadVersions(const char16_t* folder, const CLogIF& log);
  int SetDefaultVersion(VexaVersion version) override;
  int SetDefaultBits(VexaDriver& driver, _HVEXA* record, int attyId, bool handleChilds) const;
  // The same for a caller that already holds the record's batch and knows its version.
  int SetDefaultBits(VexaDriver& driver, _HVEXA* record, VexaVersion version, int attyId,
                     bool handleChilds) const;

 private:
  std::vector<VersionManager_AttyBitsDefinition> m_definitions;
};

}  // namespace qel
