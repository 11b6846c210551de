// Required attributes of records, per protocol version, and the check of a record's content.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "vexadriver/driver/contenterror.h"
#include "vexadriver/records/implrecord.h"
#include "vexadriver/versions/versionmanagerif.h"

namespace qel {

// Declares the rule sets that say which attributes a record must hold, and the classes that apply
// them. A rule set combines a record kind, conditions and required ids; a definition holds the
// rule sets of one protocol version, and the manager holds the definitions and picks one for each
// checked record. Findings are collected in a list supplied by the caller, while the return code
// only tells whether the check ran and whether it found something.
class VexaDriver;
struct _HVEXA;

// The result of a whole check that produced at least one finding; the findings carry their own
// codes.
constexpr int VEXA_E_CONTENTERRORS = 10206;
// Codes of single findings.
constexpr int VEXA_E_CONTENTMISSING = 10207;
// The variant's kind does not suit the attribute's type, for instance a text held for
// VAT_Cardinal.
constexpr int VEXA_E_CONTENTKIND = 10208;
// The kind suits, but the number or text does not fit the attribute's size.
constexpr int VEXA_E_CONTENTSIZE = 10209;

class VEXADRIVER_API VersionManager_ContentDefinition {
 public:
  struct _condition_t {
    _condition_t() = default;
    _condition_t(int attyId, const std::string& attyValue) : id(attyId), value(attyValue) {}
    // Compares the id only, so conditions (5, "A") and (5, "B") are equal, in line with the rule
    // of one condition per attribute.
    bool operator==(const _condition_t& o) const { return id == o.id; }
    bool operator!=(const _condition_t& o) const { return !(*this == o); }

    int id = 0;
    std::string value;
  };

  class VEXADRIVER_API _ruleset_t {
   public:
    _ruleset_t() = default;
    _ruleset_t(const _ruleset_t&) = default;
    _ruleset_t& operator=(const _ruleset_t&) = default;
    ~_ruleset_t() = default;
    // Conditions, required ids and rule index play no part: two rule sets of the same kind with
    // equal descriptions are equal whatever they require.
    bool operator==(const _ruleset_t& o) const {
      return m_rid == o.m_rid && m_description == o.m_description;
    }
    bool operator!=(const _ruleset_t& o) const { return !(*this == o); }

    // False when the attribute has a condition already.
    bool AddCondition(int attyId, const std::string& value);
    // False when the id is required already.
    bool AddAttyID(int attyId);
    bool MatchesConditions(const VexaDriver& driver, const _HVEXA* record) const;
    // Appends a finding per required attribute the record lacks; true when it lacks none.
    bool CheckAtties(const VexaDriver& driver, _HVEXA* record, std::vector<CContentError>& errors) const;

    const std::string& GetDescription() const { return m_description; }
    void SetDescription(const std::string& description) { m_description = description; }
    VexaRecordID_t GetRid() const { return m_rid; }
    void SetRid(VexaRecordID_t rid) { m_rid = rid; }
    int GetRuleIndex() const { return m_ruleIndex; }
    void SetRuleIndex(int index) { m_ruleIndex = index; }
    const std::vector<_condition_t>& GetConditions() const { return m_conditions; }
    const std::set<int>& GetAttyIDs() const { return m_attyIds; }

   private:
    std::string m_description;
    // Kept in the order they were added, which is also the order they are tested in; add through
    // AddCondition so that m_conditionIds stays in step.
    std::vector<_condition_t> m_conditions;
    // The ids of m_conditions, so that a long rule set loads in n log n.
    std::set<int> m_conditionIds;
    std::set<int> m_attyIds;
    VexaRecordID_t m_rid = static_cast<VexaRecordID_t>(0);
    // Stays -1 until SetRuleIndex is called; it only labels findings and does not affect matching.
    int m_ruleIndex = -1;
  };

  VersionManager_ContentDefinition() = default;
  VersionManager_ContentDefinition(const VersionManager_ContentDefinition&) = default;
  VersionManager_ContentDefinition& operator=(const VersionManager_ContentDefinition&) = default;
  ~VersionManager_ContentDefinition() = default;

  // Appends the file's rule sets to those already held.
  int LoadVersion(const char16_t* path, const CLogIF& log);
  // Empties errors first, then returns 0 with the list empty, VEXA_E_BADHANDLE for an unregistered
  // record, or VEXA_E_CONTENTERRORS with the findings filled in.
  int CheckContent(VexaDriver& driver, _HVEXA* record, bool handleChilds,
                   std::vector<CContentError>& errors) const;
  VexaVersion GetVexaVersion() const { return m_vexaVersion; }
  // Refers to the live list: a later LoadVersion appends to it and may move the rule sets, so keep
  // no pointers to elements across a load.
  const std::vector<_ruleset_t>& GetRuleSets() const { return m_ruleSets; }

 private:
  void _ReadRuleSets(const char16_t* path);
  int _CheckRequiredAtties(VexaDriver& driver, _HVEXA* record, std::vector<CContentError>& errors) const;
  int _CheckAttyValueRange(VexaDriver& driver, _HVEXA* record, std::vector<CContentError>& errors) const;

  std::vector<_ruleset_t> m_ruleSets;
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
  const std::vector<VersionManager_ContentDefinition>& GetDefinitions() const { return m_definitions; }

 private:
  // Positions must match those of GetSupportedVersions, because CheckContent uses an index chosen
  // from that list here.
  std::vector<VersionManager_ContentDefinition> m_definitions;
};

}  // namespace qel
