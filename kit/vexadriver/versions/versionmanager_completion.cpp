#include "vexadriver/versions/versionmanager_completion.h"

#include "trelby/logif.h"
#include "trelby/variant.h"
#include "vexadriver/driver/vexadriver.h"
#include "vexadriver/versions/definitionfiles.h"

namespace qel {

namespace df = definitionfiles;

int VersionManager_CompletionDefinition::LoadVersion(const char16_t* path, const CLogIF& log) {
  if (log.IsActive()) {
    log.Add("VersionManager_CompletionDefinition::LoadVersion:");
    log.Add("\tFile: " + (path ? df::Narrow(path) : std::string("<NULL>")));
  }
  int code = 0;
  if (!path) {
    code = df::kNoPath;
  } else if (!df::ParseName(df::FileName(path), "completion_", m_vexaVersion)) {
    df::Log(log, "\tError: Filename pattern wrong, must be 'completion_N_N.txt'.");
    code = -1;
  }
  if (log.IsActive())
    log.Add(code == 0 ? std::string("VersionManager_CompletionDefinition::LoadVersion: Succeeded")
                      : "VersionManager_CompletionDefinition::LoadVersion: Failed, ErrorCode=" +
                            std::to_string(code));
  return code;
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
  const _rule_t* found = nullptr;
  if (!driver.IsHandleValid(record)) {
    code = VEXA_E_BADHANDLE;
  } else if (!ruleId) {
    code = VEXA_E_NOCOMPLETIONID;
  } else {
    const VexaRecordID_t kind = driver.GetRecordID(record);
    for (const _rule_t& rule : m_rules) {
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
      if (!overwrite && driver.GetAtty(record, found->attyIds[i], held) == 0) continue;
      // A value the record or the definitions refuse is simply not stored.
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
                                    nullptr, "\tListing all supported completion versions:"};
  return df::LoadFolder(m_definitions, m_defaultVersion, folder, log, kKind);
}

int VersionManager_Completion::SetDefaultVersion(VexaVersion version) {
  return df::SetDefault(GetSupportedVersions(), version, m_defaultVersion);
}

int VersionManager_Completion::CompleteRecord(VexaDriver& driver, _HVEXA* record, const char* ruleId,
                                              bool overwrite) const {
  VexaVersion version;
  const int code = driver.GetVersion(driver.GetRoot(record), version);
  if (code != 0) return code;
  const int index = df::Choose(m_definitions, version, m_defaultVersion);
  if (index < 0) return df::kNoVersion;
  return m_definitions[static_cast<size_t>(index)].CompleteRecord(driver, record, ruleId, overwrite);
}

}  // namespace qel
