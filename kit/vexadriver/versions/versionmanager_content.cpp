#include "vexadriver/versions/versionmanager_content.h"

#include "trelby/logif.h"
#include "vexadriver/driver/vexadriver.h"
#include "vexadriver/versions/definitionfiles.h"

namespace qel {

namespace df = definitionfiles;

int VersionManager_ContentDefinition::LoadVersion(const char16_t* path, const CLogIF& log) {
  if (log.IsActive()) {
    log.Add("VersionManager_ContentDefinition::LoadVersion:");
    log.Add("\tFile: " + (path ? df::Narrow(path) : std::string("<NULL>")));
  }
  int code = 0;
  if (!path) {
    code = df::kNoPath;
  } else if (!df::ParseName(df::FileName(path), "content_", m_vexaVersion)) {
    df::Log(log, "\tError: Filename pattern wrong, must be 'content_N_N.txt'.");
    code = -1;
  }
  if (log.IsActive())
    log.Add(code == 0
                ? std::string("VersionManager_ContentDefinition::LoadVersion: Succeeded")
                : "VersionManager_ContentDefinition::LoadVersion: Failed, ErrorCode=" + std::to_string(code));
  return code;
}

int VersionManager_ContentDefinition::CheckContent(VexaDriver& driver, _HVEXA* record, bool,
                                                   std::vector<CContentError>& errors) const {
  errors.clear();
  if (!driver.IsHandleValid(record)) return VEXA_E_BADHANDLE;
  return errors.empty() ? 0 : VEXA_E_CONTENTERRORS;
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
  errors.clear();
  VexaVersion version;
  const int code = driver.GetVersion(driver.GetRoot(record), version);
  if (code != 0) return code;
  const int index = df::Choose(m_definitions, version, m_defaultVersion);
  if (index < 0) return df::kNoVersion;
  return m_definitions[static_cast<size_t>(index)].CheckContent(driver, record, handleChilds, errors);
}

}  // namespace qel
