// Named sets of fixed attribute values that complete a record, per protocol version.
#pragma once

#include <string>
#include <vector>

#include "vexadriver/records/implrecord.h"
#include "vexadriver/versions/versionmanagerif.h"

namespace qel {

// Declares the rules that fill a record with preset attribute values, and the two levels that hold
// them. A definition owns the rules read for one protocol version, while the manager owns the
// definitions and selects one per record. Both levels offer a CompleteRecord with the same
// parameters, the manager's passing on to the definition's.
class VexaDriver;
struct _HVEXA;

// Returned for a null rule ID; an ID that no rule of the record's kind carries gives
// VEXA_E_NOCOMPLETIONRULE instead.
constexpr int VEXA_E_NOCOMPLETIONID = 1013;
constexpr int VEXA_E_NOCOMPLETIONRULE = 10210;

class VEXADRIVER_API VersionManager_CompletionDefinition {
 public:
  struct _rule_t {
    _rule_t() = default;
    _rule_t(VexaRecordID_t kind, const std::string& ruleId) : recordKind(kind), id(ruleId) {}
    // Kind and ID alone identify a rule; description and values are left out, so two rules with
    // different values can be equal.
    bool operator==(const _rule_t& o) const { return recordKind == o.recordKind && id == o.id; }
    bool operator!=(const _rule_t& o) const { return !(*this == o); }

    VexaRecordID_t recordKind = static_cast<VexaRecordID_t>(0);
    std::string id;
    std::string description;
    // Runs in parallel with values: attyIds[i] receives values[i], so both must grow together.
    std::vector<int> attyIds;
    std::vector<std::string> values;
  };

  VersionManager_CompletionDefinition() = default;
  VersionManager_CompletionDefinition(const VersionManager_CompletionDefinition&) = default;
  VersionManager_CompletionDefinition& operator=(const VersionManager_CompletionDefinition&) = default;
  ~VersionManager_CompletionDefinition() = default;

  // Appends the file's rules to those already held.
  int LoadVersion(const char16_t* path, const CLogIF& log);
  int CompleteRecord(VexaDriver& driver, _HVEXA* record, const char* ruleId, bool overwrite) const;
  VexaVersion GetVexaVersion() const { return m_vexaVersion; }

 private:
  void _ReadRules(const char16_t* path);

  // Kept in loading order, which decides between rules of equal kind and ID.
  std::vector<_rule_t> m_rules;
  VexaVersion m_vexaVersion;
};

class VEXADRIVER_API VersionManager_Completion : public VersionManagerIF {
 public:
  VersionManager_Completion() = default;
  ~VersionManager_Completion() override = default;

  std::vector<VexaVersion> GetSupportedVersions() const;
  int LoadVersions(const char16_t* folder, const CLogIF& log);
  int SetDefaultVersion(VexaVersion version) override;
  int CompleteRecord(VexaDriver& driver, _HVEXA* record, const char* ruleId, bool overwrite) const;

 private:
  std::vector<VersionManager_CompletionDefinition> m_definitions;
};

}  // namespace qel
