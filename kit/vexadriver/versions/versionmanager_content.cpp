/*
 * Checks whether records carry the attributes they need and whether the values they hold are
 * acceptable. Rule sets read from definition files name a record kind, conditions on attribute
 * values and the required attribute ids; each rule set whose conditions a record meets is applied
 * to it. A second pass checks the held values against the attribute definitions, or against the
 * value's own type and size where no definition exists. Both passes append to one list of
 * findings, and that list alone decides the result once the handle is accepted.
 */
#include "vexadriver/versions/versionmanager_content.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "trelby/error.h"
#include "trelby/inifile.h"
#include "trelby/logif.h"
#include "trelby/os.h"
#include "trelby/variant.h"
#include "vexadriver/driver/handleregistry.h"
#include "vexadriver/driver/vexadriver.h"
#include "vexadriver/records/implatty.h"
#include "vexadriver/versions/definitionfiles.h"

namespace qel {

namespace df = definitionfiles;

namespace {

// The value up to its first '#', without trailing line ends, tabs and blanks.
std::string Clean(const std::string& value) {
  // Without a '#', find gives npos and substr takes the whole value. "12=AB # note" becomes
  // "12=AB"; blanks at the front are kept.
  std::string text = value.substr(0, value.find('#'));
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == '\t' || text.back() == ' '))
    text.pop_back();
  return text;
}

// The check of an attribute the definitions do not know: does the value suit its own type and size?
int CheckTypeAndSize(const CVariant& value, unsigned int type, unsigned int size) {
  const CVariant::type_e kind = value.GetType();
  switch (type) {
    case VAT_Cardinal: {
      // The variant's kind is tested before its number is read, so a signed or text value is
      // reported as a wrong kind and not converted.
      if (kind != CVariant::VT_UInt8 && kind != CVariant::VT_UInt16 && kind != CVariant::VT_UInt32)
        return VEXA_E_CONTENTKIND;
      unsigned int v = 0;
      value.Get(v);
      // The number counts, not the width of the variant: a VT_UInt32 holding 200 passes for size
      // 1, while 300 gives VEXA_E_CONTENTSIZE. A size other than 1, 2 or 4 fails for any number.
      if (size == 1) return v <= 0xFF ? 0 : VEXA_E_CONTENTSIZE;
      if (size == 2) return v <= 0xFFFF ? 0 : VEXA_E_CONTENTSIZE;
      return size == 4 ? 0 : VEXA_E_CONTENTSIZE;
    }
    case VAT_Integer: {
      if (kind != CVariant::VT_Int8 && kind != CVariant::VT_Int16 && kind != CVariant::VT_Int32)
        return VEXA_E_CONTENTKIND;
      int v = 0;
      value.Get(v);
      if (size == 1) return v >= -128 && v <= 127 ? 0 : VEXA_E_CONTENTSIZE;
      if (size == 2) return v >= -32768 && v <= 32767 ? 0 : VEXA_E_CONTENTSIZE;
      return size == 4 ? 0 : VEXA_E_CONTENTSIZE;
    }
    case VAT_Boolean:
      return kind == CVariant::VT_Bool ? 0 : VEXA_E_CONTENTKIND;
    case VAT_DigitalString:
    case VAT_String:
    case VAT_StringPlus:
    case VAT_Unicode: {
      // VAT_Unicode takes wide text only, VAT_StringPlus takes both forms, and the other two take
      // narrow text only.
      const bool narrowAllowed = type != VAT_Unicode;
      const bool wideAllowed = type == VAT_Unicode || type == VAT_StringPlus;
      if (kind == CVariant::VT_String && narrowAllowed) {
        std::string text;
        value.Get(text);
        return text.size() <= size ? 0 : VEXA_E_CONTENTSIZE;
      }
      if (kind == CVariant::VT_WString && wideAllowed) {
        std::u16string text;
        value.Get(text);
        // Halving turns the size into a count of two-byte units: size 10 allows 5 of them, and
        // size 11 also allows 5.
        return text.size() <= size / 2 ? 0 : VEXA_E_CONTENTSIZE;
      }
      return VEXA_E_CONTENTKIND;
    }
    default:
      // Types without a case above pass unchecked.
      return 0;
  }
}

}  // namespace

bool VersionManager_ContentDefinition::_ruleset_t::AddCondition(int attyId, const std::string& value) {
  // The id set is asked first, so a second condition on the same attribute leaves the list
  // untouched and the first one stays in force.
  if (!m_conditionIds.insert(attyId).second) return false;
  m_conditions.emplace_back(attyId, value);
  return true;
}

bool VersionManager_ContentDefinition::_ruleset_t::AddAttyID(int attyId) {
  return m_attyIds.insert(attyId).second;
}

bool VersionManager_ContentDefinition::_ruleset_t::MatchesConditions(const VexaDriver& driver,
                                                                     const _HVEXA* record) const {
  // All conditions must hold together, and a rule set without conditions applies to every record
  // of its kind. Values are compared as exact texts, so "08" does not meet a condition of "8"; an
  // attribute that cannot be read fails its condition.
  if (driver.GetRecordID(record) != m_rid) return false;
  for (const _condition_t& condition : m_conditions) {
    std::string text;
    if (driver.GetAtty(record, condition.id, text) != 0 || text != condition.value) return false;
  }
  return true;
}

bool VersionManager_ContentDefinition::_ruleset_t::CheckAtties(const VexaDriver& driver, _HVEXA* record,
                                                               std::vector<CContentError>& errors) const {
  // A handle that is not registered counts as complete and yields no finding.
  if (!hmLookup(record)) return true;
  std::vector<int> held;
  driver.GetAttyList(record, held);
  bool complete = true;
  // The set is walked in ascending order, so the findings of one rule set come sorted by attribute
  // id.
  for (int id : m_attyIds) {
    if (std::find(held.begin(), held.end(), id) != held.end()) continue;
    errors.emplace_back(record, id, VEXA_E_CONTENTMISSING, "RuleIndex=" + std::to_string(m_ruleIndex));
    complete = false;
  }
  return complete;
}

int VersionManager_ContentDefinition::LoadVersion(const char16_t* path, const CLogIF& log) {
  return df::LoadRuleFile(log, "VersionManager_ContentDefinition::LoadVersion", path, "content_",
                          m_vexaVersion, [&] { _ReadRuleSets(path); });
}

void VersionManager_ContentDefinition::_ReadRuleSets(const char16_t* path) {
  df::ForEachRuleSection(path, [&](size_t kindIndex, const CIniFile::Entries& entries) {
    _ruleset_t ruleSet;
    ruleSet.SetRid(df::kSectionKinds[kindIndex].kind);
    // The index is that of the section kind, not a running number: all rule sets of one kind share
    // it, and findings show it as RuleIndex.
    ruleSet.SetRuleIndex(static_cast<int>(kindIndex));
    for (const auto& [key, value] : entries) {
      if (os_stricmpA(key.c_str(), "Description") == 0) {
        ruleSet.SetDescription(value);
      } else if (os_stricmpA(key.c_str(), "Condition") == 0) {
        const std::string text = Clean(value);
        // Only the first '=' separates: "12=A=B" asks attribute 12 for the value "A=B". An entry
        // without '=' adds no condition.
        const std::size_t eq = text.find('=');
        if (eq != std::string::npos)
          ruleSet.AddCondition(std::atoi(text.substr(0, eq).c_str()), text.substr(eq + 1));
      } else if (os_stricmpA(key.c_str(), "AttyID") == 0) {
        ruleSet.AddAttyID(std::atoi(Clean(value).c_str()));
      }
    }
    m_ruleSets.push_back(std::move(ruleSet));
  });
}

int VersionManager_ContentDefinition::CheckContent(VexaDriver& driver, _HVEXA* record, bool handleChilds,
                                                   std::vector<CContentError>& errors) const {
  errors.clear();
  // Any driver's record is checked, as every driver reads any driver's records.
  if (!hmLookup(record)) return VEXA_E_BADHANDLE;
  std::vector<_HVEXA*> records{record};
  if (handleChilds) driver.GetChildList(record, static_cast<VexaRecordID_t>(0), records, nullptr);
  // Two separate loops put the missing attributes of all records ahead of the value findings. The
  // helpers' return codes are not used here.
  for (_HVEXA* target : records) _CheckRequiredAtties(driver, target, errors);
  for (_HVEXA* target : records) _CheckAttyValueRange(driver, target, errors);
  return errors.empty() ? 0 : VEXA_E_CONTENTERRORS;
}

int VersionManager_ContentDefinition::_CheckRequiredAtties(VexaDriver& driver, _HVEXA* record,
                                                           std::vector<CContentError>& errors) const {
  // Matching does not stop at the first hit, so an attribute required by two matching rule sets
  // and absent from the record is reported twice.
  for (const _ruleset_t& ruleSet : m_ruleSets)
    if (ruleSet.MatchesConditions(driver, record)) ruleSet.CheckAtties(driver, record, errors);
  return 0;
}

int VersionManager_ContentDefinition::_CheckAttyValueRange(VexaDriver& driver, _HVEXA* record,
                                                           std::vector<CContentError>& errors) const {
  const ImplRecord* rec = hmGetRecord(record);
  if (!rec) return VEXA_E_BADHANDLE;
  _HVEXA* root = driver.GetRoot(record);
  // The version for the value check is read from the root, so records under any other kind of root
  // are passed over without a finding.
  if (driver.GetRecordID(root) != BatchSection) return 0;
  VexaVersion version;
  driver.GetVersion(root, version);
  for (int id : rec->GetAttyList()) {
    CVariant value;
    unsigned int type = 0;
    unsigned int size = 0;
    // An attribute that cannot be read is skipped, not reported.
    if (rec->GetAtty(id, value, type, size) != 0) continue;
    int code = driver.GetAttyVersionManager().CheckAtty(version, id, value);
    std::string text;
    // This one code means that the version has no definition for the id, and the fallback's result
    // replaces it. Only then does a finding carry a text; a value refused by a definition is
    // reported with an empty one.
    if (code == VEXA_E_NOATTYDEFINITION) {
      text = "Atty is unknown, checking only type/size";
      code = CheckTypeAndSize(value, type, size);
    }
    if (code != 0) errors.emplace_back(record, id, code, text);
  }
  return 0;
}

std::vector<VexaVersion> VersionManager_Content::GetSupportedVersions() const {
  return df::Versions(m_definitions);
}

int VersionManager_Content::LoadVersions(const char16_t* folder, const CLogIF& log) {
  static const df::FolderKind kKind{"content_", "\tLoading all ContentVersionDefinitions from directory ",
                                    nullptr, "\tListing all supported content versions:"};
  return df::LoadFolder(m_definitions, m_defaultVersion, folder, log, kKind);
}

int VersionManager_Content::SetDefaultVersion(VexaVersion version) {
  return df::SetDefault(GetSupportedVersions(), version, m_defaultVersion);
}

int VersionManager_Content::CheckContent(VexaDriver& driver, _HVEXA* record, bool handleChilds,
                                         std::vector<CContentError>& errors) const {
  // Cleared here as well as in the definition, because a failed choice of version returns before
  // the definition is reached and would otherwise leave old findings in the list.
  errors.clear();
  size_t index = 0;
  const int code = df::ChooseForRecord(driver, record, GetSupportedVersions(), m_defaultVersion, index);
  return code != 0 ? code : m_definitions[index].CheckContent(driver, record, handleChilds, errors);
}

}  // namespace qel
