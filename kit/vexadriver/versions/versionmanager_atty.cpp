/*
 * Holds attribute definition sets, told apart by protocol version, and answers questions about
 * attributes by handing them to the right set. The lookups and edits pass the caller's version to
 * _Choose and forward to the set it returns; without a set the int methods return
 * VEXA_E_NOVERSION, while lists and names come back empty. Sets enter through LoadVersions or
 * AddDefinitionSet, so one of these has to run before a lookup can succeed. compareAttyDef stands
 * apart: it reads a file into a set of its own and leaves the loaded ones unchanged.
 */
#include "vexadriver/versions/versionmanager_atty.h"

#include <utility>

#include "trelby/os.h"
#include "trelby/variant.h"
#include "vexadriver/versions/definitionfiles.h"

namespace qel {

namespace df = definitionfiles;

std::vector<VexaVersion> VersionManager_Atty::GetSupportedVersions() const {
  return df::Versions(m_definitions);
}

int VersionManager_Atty::LoadVersions(const char16_t* folder, const CLogIF& log) {
  // Built once, on the first call. It carries the file name prefix and the log texts that set this
  // folder load apart from the one for attribute bits.
  static const df::FolderKind kKind{"atty_", "\tLoading all AttyVersionDefinitions from directory ",
                                    "\tError: No AttyVersionDefinition files found.",
                                    "\tListing all supported versions:"};
  return df::LoadFolder(m_definitions, m_defaultVersion, folder, log, kKind);
}

int VersionManager_Atty::SetDefaultVersion(VexaVersion version) {
  return df::SetDefault(GetSupportedVersions(), version, m_defaultVersion);
}

// The result points into m_definitions, so it holds only until that vector changes; the methods
// here use it at once and do not keep it.
const VersionManager_AttyDefinition* VersionManager_Atty::_Choose(VexaVersion version) const {
  const int index = df::Choose(m_definitions, version, m_defaultVersion);
  return index < 0 ? nullptr : &m_definitions[static_cast<size_t>(index)];
}

VersionManager_AttyDefinition* VersionManager_Atty::_Choose(VexaVersion version) {
  // The const overload does the search. Casting const away is allowed because this object, and
  // with it the set, is not const here.
  return const_cast<VersionManager_AttyDefinition*>(std::as_const(*this)._Choose(version));
}

int VersionManager_Atty::CheckAtty(VexaVersion version, int id, const CVariant& value) const {
  const VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->CheckAtty(id, value) : VEXA_E_NOVERSION;
}

int VersionManager_Atty::CheckAttyValue(VexaVersion version, int id, int value) const {
  const VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->CheckAttyValue(id, value) : VEXA_E_NOVERSION;
}

int VersionManager_Atty::CheckAttyValue(VexaVersion version, int id, unsigned int value) const {
  const VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->CheckAttyValue(id, value) : VEXA_E_NOVERSION;
}

int VersionManager_Atty::CheckAttyValue(VexaVersion version, int id, bool value) const {
  const VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->CheckAttyValue(id, value) : VEXA_E_NOVERSION;
}

unsigned char VersionManager_Atty::CheckAtty(VexaVersion version, const ImplRecord* record,
                                             const ImplAtty* atty) const {
  const VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->CheckAtty(record, atty) : 0;
}

// type and size keep the caller's values when no set is found.
int VersionManager_Atty::GetAttyInformation(VexaVersion version, int id, unsigned int& type,
                                            unsigned int& size) const {
  const VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->GetAttyInformation(id, type, size) : VEXA_E_NOVERSION;
}

std::vector<int> VersionManager_Atty::GetAttyList(VexaVersion version) const {
  const VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->GetAttyList() : std::vector<int>();
}

std::string VersionManager_Atty::GetAttyName(VexaVersion version, int id) const {
  const VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->GetAttyName(id) : std::string();
}

std::string VersionManager_Atty::GetTypeName(VexaVersion version, unsigned int type) const {
  const VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->GetTypeName(type) : std::string();
}

// The edit goes to the set _Choose finds, so a version that is not loaded changes the default
// version's set.
int VersionManager_Atty::AddAttyDefinition(VexaVersion version, int id, const char* name, unsigned int type,
                                           unsigned int size) {
  VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->AddAttyDefinition(id, name, type, size) : VEXA_E_NOVERSION;
}

int VersionManager_Atty::DelAttyDefinition(VexaVersion version, int id) {
  VersionManager_AttyDefinition* set = _Choose(version);
  return set ? set->DelAttyDefinition(id) : VEXA_E_NOVERSION;
}

int VersionManager_Atty::compareAttyDef(const char16_t* path, const CLogIF& log) {
  VersionManager_AttyDefinition candidate;
  const int code = candidate.LoadVersion(path, log);
  if (code != 0) {
    df::Log(log, "\t invalid vexaAttyFile");
    return code;
  }
  for (const auto& set : m_definitions) {
    // The version has to match exactly, without the fallback to the default that _Choose has, so a
    // file for a version that is not loaded ends in VEXA_E_NOVERSION.
    if (set.GetVexaVersion() != candidate.GetVexaVersion()) continue;
    const FileVersion mine = set.GetFileVersion();
    const FileVersion theirs = candidate.GetFileVersion();
    // The major number decides and the minor one breaks a tie: against a loaded 2.5 a file 2.4 is
    // older, while 3.0 or another 2.5 gives 0.
    const bool older = theirs.major < mine.major || (theirs.major == mine.major && theirs.minor < mine.minor);
    return older ? VEXA_E_OLDERFILE : 0;
  }
  return VEXA_E_NOVERSION;
}

}  // namespace qel
