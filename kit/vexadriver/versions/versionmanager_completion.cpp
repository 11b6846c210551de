/*
 * Reads completion rules from a definition file and writes the fixed values of one chosen rule
 * into a record. Loading turns each rule section into one rule and appends it to the definition's
 * list; completing searches that list by record kind and rule ID, then hands the values to the
 * driver one attribute at a time. The manager class picks the definition that suits the record and
 * leaves the work to it, so definitions have to be loaded before a record can be completed.
 */
#include "vexadriver/versions/versionmanager_completion.h"

#include <cstdio>
#include <cstdlib>

#include "trelby/error.h"
#include "trelby/inifile.h"
#include "trelby/logif.h"
#include "trelby/os.h"
#include "trelby/variant.h"
#include "vexadriver/driver/vexadriver.h"
#include "vexadriver/versions/definitionfiles.h"

namespace qel {

namespace df = definitionfiles;

int VersionManager_CompletionDefinition::LoadVersion(const char16_t* path, const CLogIF& log) {
  return df::LoadRuleFile(log, "VersionManager_CompletionDefinition::LoadVersion", path, "completion_",
                          m_vexaVersion, [&] { _ReadRules(path); });
}

void VersionManager_CompletionDefinition::_ReadRules(const char16_t* path) {
  df::ForEachRuleSection(path, [&](size_t kindIndex, const CIniFile::Entries& entries) {
    // The kind comes from the section's place in kSectionKinds; the ID stays empty until an ID
    // entry fills it, so a section without one is still stored, under the empty ID.
    _rule_t rule(df::kSectionKinds[kindIndex].kind, std::string());
    for (const auto& [key, value] : entries) {
      if (os_stricmpA(key.c_str(), "ID") == 0) {
        rule.id = value;
      } else if (os_stricmpA(key.c_str(), "Description") == 0) {
        rule.description = value;
      } else if (const int id = std::atoi(key.c_str()); id != 0) {
        // A key that starts with a number names an attribute: "12=ABC" appends 12 here and "ABC"
        // to values, at the same position. atoi gives 0 for other keys, which are passed over.
        rule.attyIds.push_back(id);
        rule.values.push_back(value);
      }
    }
    m_rules.push_back(std::move(rule));
  });
}

int VersionManager_CompletionDefinition::CompleteRecord(VexaDriver& driver, _HVEXA* record,
                                                        const char* ruleId, bool overwrite) const {
  const CLogIF& log = driver.GetLogger();
  if (log.IsActive()) {
    log.Add("VersionManager_CompletionDefinition::CompleteRecord:");
    log.Add("\thRecord: " + driver.ToStringID(record));
    log.Add(std::string("\tID: ") + (ruleId ? ruleId : "<NULL>"));
    log.Add("\tOverwriteExistingAtties: " + gcToString(overwrite));
  }
  int code = 0;
  // Stays null on every failure, so one test below keeps a refused call from touching the record.
  const _rule_t* found = nullptr;
  if (!driver.IsHandleValid(record)) {
    code = VEXA_E_BADHANDLE;
  } else if (!ruleId) {
    code = VEXA_E_NOCOMPLETIONID;
  } else {
    const VexaRecordID_t kind = driver.GetRecordID(record);
    for (const _rule_t& rule : m_rules) {
      // IDs are compared exactly, case included. When two rules share kind and ID, the one loaded
      // first wins.
      if (rule.recordKind == kind && rule.id == ruleId) {
        found = &rule;
        break;
      }
    }
    if (!found) code = VEXA_E_NOCOMPLETIONRULE;
  }
  if (found) {
    for (size_t i = 0; i < found->attyIds.size() && i < found->values.size(); ++i) {
      std::string held;
      // Without overwrite, an attribute that can be read from the record keeps its value and only
      // the others are filled in. With overwrite the read is skipped altogether.
      if (!overwrite && driver.GetAtty(record, found->attyIds[i], held) == 0) continue;
      // A value the record or its definition refuses is simply not stored: the rule still
      // counts as applied, so that the facade saves what was set.
      driver.SetAtty(record, found->attyIds[i], found->values[i].c_str());
    }
  }
  if (log.IsActive())
    log.Add(code == 0 ? std::string("VersionManager_CompletionDefinition::CompleteRecord: Succeeded")
                      : "VersionManager_CompletionDefinition::CompleteRecord: Failed, ErrorCode=" +
                            std::to_string(code));
  return code;
}

std::vector<VexaVersion> VersionManager_Completion::GetSupportedVersions() const {
  return df::Versions(m_definitions);
}

int VersionManager_Completion::LoadVersions(const char16_t* folder, const CLogIF& log) {
  static const df::FolderKind kKind{"completion_", "\tLoading all ComletionDefinitions from directory ",
                                    nullptr, "\tListing all supported completion versions:", true};
  return df::LoadFolder(m_definitions, m_defaultVersion, folder, log, kKind);
}

int VersionManager_Completion::SetDefaultVersion(VexaVersion version) {
  return df::SetDefault(GetSupportedVersions(), version, m_defaultVersion);
}

int VersionManager_Completion::CompleteRecord(VexaDriver& driver, _HVEXA* record, const char* ruleId,
                                              bool overwrite) const {
  size_t index = 0;
  const int code = df::ChooseForRecord(driver, record, GetSupportedVersions(), m_defaultVersion, index);
  // The index was chosen from the version list but is used on m_definitions, so
  // GetSupportedVersions must yield one version per definition in the same order. It is used only
  // after a code of 0.
  return code != 0 ? code : m_definitions[index].CompleteRecord(driver, record, ruleId, overwrite);
}

}  // namespace qel
