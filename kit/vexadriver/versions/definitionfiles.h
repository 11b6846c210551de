// What the four definition managers share: file names, folder listing and the choice of a set
// by version (not installed API).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "trelby/inifile.h"
#include "vexadriver/driver/vexaversion.h"
#include "vexadriver/records/implrecord.h"

namespace qel {

class CLogIF;
class VexaDriver;
struct _HVEXA;

namespace definitionfiles {

// Codes shared by the managers.
constexpr int kNoPath = 1011;
constexpr int kNoFiles = 10200;
constexpr int kBadFolder = 10202;
constexpr int kNoVersion = 10204;

// The part of a path after its last separator.
std::u16string FileName(const std::u16string& path);

// Reads "<prefix>N_N.txt" and nothing more, so "atty_4_2.txt.bak" or "my_atty_4_2.txt" is no
// definition file; each number is kept modulo 256.
bool ParseName(const std::u16string& name, const char* prefix, VexaVersion& version);

// The non-folder entries of the folder whose name contains both the prefix and ".txt", as full
// paths in name order; false when the folder cannot be listed.
bool List(const char16_t* folder, const char* prefix, std::vector<std::u16string>& paths);

// The greatest of the versions, the first of equal ones winning; false for an empty list.
bool Greatest(const std::vector<VexaVersion>& versions, VexaVersion& greatest);

void Log(const CLogIF& log, const std::string& line);
std::string Narrow(const std::u16string& text);
unsigned int Tick();

// The record kinds whose numbered sections the completion and content files hold, in reading
// order; a content rule set's RuleIndex is the position here.
struct SectionKind {
  VexaRecordID_t kind;
  const char* name;
};
extern const SectionKind kSectionKinds[8];

// "<kind>_NN", one numbered section of a kind.
std::string SectionName(const char* kind, unsigned int number);

// Calls `each` for every section "<kind>_00" to "<kind>_49" that the ini file holds, by kind in
// the order of kSectionKinds and then by number, with the entries of the first section of that
// name (compared without regard to case). The file is read once, however many sections it holds.
void ForEachRuleSection(const char16_t* path,
                        const std::function<void(size_t kindIndex, const CIniFile::Entries& entries)>& each);

// The logged frame of loading one completion or content file ("<operation>:" with the file, the
// name check, the outcome); `read` raises a CError whose code becomes the result.
int LoadRuleFile(const CLogIF& log, const char* operation, const char16_t* path, const char* prefix,
                 VexaVersion& version, const std::function<void()>& read);

// The closing lines of a folder load: the versions with the default marked, and the time taken,
// once at the end or after every version line.
void LogVersions(const CLogIF& log, const char* heading, const std::vector<VexaVersion>& versions,
                 VexaVersion defaultVersion, unsigned int startTick, bool timePerVersion);

template <class Set>
std::vector<VexaVersion> Versions(const std::vector<Set>& sets) {
  std::vector<VexaVersion> versions;
  for (const Set& set : sets) versions.push_back(set.GetVexaVersion());
  return versions;
}

inline VexaVersion VersionOf(const VexaVersion& version) { return version; }
template <class Set>
VexaVersion VersionOf(const Set& set) {
  return set.GetVexaVersion();
}

// Index of the set (or version) a lookup uses: the first of the version asked, else the first of
// the default version; -1 when there is neither.
template <class T>
int Choose(const std::vector<T>& sets, VexaVersion version, VexaVersion defaultVersion) {
  for (size_t i = 0; i < sets.size(); ++i)
    if (VersionOf(sets[i]) == version) return static_cast<int>(i);
  for (size_t i = 0; i < sets.size(); ++i)
    if (VersionOf(sets[i]) == defaultVersion) return static_cast<int>(i);
  return -1;
}

// Index of the set for a record: Choose with the version of the record's batch; the code of a
// failing version query, or 10204 when neither that version nor the default is loaded.
int ChooseForRecord(const VexaDriver& driver, const _HVEXA* record, const std::vector<VexaVersion>& loaded,
                    VexaVersion defaultVersion, size_t& index);

// Sets the default version by the shared rule: a loaded version becomes the default (10204 for
// one not loaded); 0.0 chooses the greatest loaded version.
int SetDefault(const std::vector<VexaVersion>& loaded, VexaVersion version, VexaVersion& defaultVersion);

// What a folder load of one kind of definition file logs and answers.
struct FolderKind {
  const char* prefix;           // "attybits_"
  const char* loadingLine;      // "\tLoading all AttyBitDefinitions from directory "
  const char* noFilesLine;      // null: a folder without files is no error
  const char* listingLine;      // "\tListing all supported versions:"
  bool timePerVersion = false;  // the completion log repeats the time after every version line
};

// Replaces the sets by those the folder's files of the kind give; a file that fails to load is
// left out.
template <class Set>
int LoadFolder(std::vector<Set>& sets, VexaVersion& defaultVersion, const char16_t* folder, const CLogIF& log,
               const FolderKind& kind) {
  if (!folder) return kNoPath;
  const unsigned int start = Tick();
  Log(log, std::string(kind.loadingLine) + Narrow(folder));
  sets.clear();
  std::vector<std::u16string> paths;
  if (!List(folder, kind.prefix, paths)) {
    Log(log, "\tError: The given directory seems to be wrong.");
    return kBadFolder;
  }
  for (const std::u16string& path : paths) {
    sets.emplace_back();
    if (sets.back().LoadVersion(path.c_str(), log) != 0) sets.pop_back();
  }
  SetDefault(Versions(sets), VexaVersion(), defaultVersion);
  if (sets.empty() && kind.noFilesLine) {
    Log(log, kind.noFilesLine);
    return kNoFiles;
  }
  LogVersions(log, kind.listingLine, Versions(sets), defaultVersion, start, kind.timePerVersion);
  return 0;
}

}  // namespace definitionfiles
}  // namespace qel
