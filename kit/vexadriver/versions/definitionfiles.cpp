/*
 * Finds versioned definition files, reads their numbered sections and picks which loaded version
 * applies. A folder load lists candidates with List, lets each set load its file, then has
 * SetDefault choose the fallback version and LogVersions report the result. Record lookups later
 * go through ChooseForRecord, which depends on that default. The functions keep no state between
 * calls; loaded versions and the default belong to the caller.
 */
#include "vexadriver/versions/definitionfiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "trelby/error.h"
#include "trelby/logif.h"
#include "trelby/os.h"
#include "trelby/variant.h"
#include "vexadriver/driver/vexadriver.h"

namespace qel::definitionfiles {

// Both slash kinds count, so "defs/a\b.txt" gives "b.txt"; a path ending in a separator gives an
// empty name.
std::u16string FileName(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

namespace {

// Fails when no digit stands at pos. A long number wraps modulo 2^32, which does no harm to the
// later modulo 256, since 256 divides 2^32.
bool ReadNumber(const std::u16string& text, size_t& pos, unsigned int& number) {
  const size_t start = pos;
  number = 0;
  while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9')
    number = number * 10u + static_cast<unsigned int>(text[pos++] - u'0');
  return pos > start;
}

// On a mismatch pos stays where the comparison stopped, so callers must give up rather than try
// another literal.
bool Consume(const std::u16string& text, size_t& pos, const char* literal) {
  for (; *literal; ++literal, ++pos)
    if (pos >= text.size() || text[pos] != static_cast<char16_t>(*literal)) return false;
  return true;
}

}  // namespace

// With prefix "atty_", "atty_260_1.txt" gives 260 % 256 = 4, hence version 4.1. The version is
// left untouched when the name does not match.
bool ParseName(const std::u16string& name, const char* prefix, VexaVersion& version) {
  size_t pos = 0;
  unsigned int major = 0, minor = 0;
  if (!Consume(name, pos, prefix) || !ReadNumber(name, pos, major) || !Consume(name, pos, "_") ||
      !ReadNumber(name, pos, minor) || !Consume(name, pos, ".txt") || pos != name.size())
    return false;
  version = VexaVersion(major % 256, minor % 256);
  return true;
}

bool List(const char16_t* folder, const char* prefix, std::vector<std::u16string>& paths) {
  paths.clear();
  os_findfile entry;
  const std::intptr_t find = os_findfirst(folder, &entry);
  if (find == -1) return false;
  std::u16string wantedPrefix(prefix, prefix + std::char_traits<char>::length(prefix));
  std::vector<std::u16string> names;
  do {
    const std::u16string name(entry.name);
    // This test is looser than ParseName: "my_atty_4_2.txt" is listed here although ParseName
    // refuses it.
    if ((entry.attrib & 0x10) == 0 && name.find(wantedPrefix) != std::u16string::npos &&
        name.find(u".txt") != std::u16string::npos)
      names.push_back(name);
  } while (os_findnext(find, &entry) == 0);
  os_closefind(find);
  // The system lists a folder in no fixed order; name order makes the choice between two files
  // of one version repeatable.
  std::sort(names.begin(), names.end());
  // An empty folder gets no separator, since a leading '/' would turn relative names into paths
  // from the root.
  std::u16string base(folder);
  if (!base.empty() && base.back() != u'/' && base.back() != u'\\') base += u'/';
  for (const auto& name : names) paths.push_back(base + name);
  return true;
}

bool Greatest(const std::vector<VexaVersion>& versions, VexaVersion& greatest) {
  if (versions.empty()) return false;
  greatest = versions.front();
  for (const VexaVersion& v : versions)
    if (v > greatest) greatest = v;
  return true;
}

// The version is asked of the record's root, not of the record itself. The index counts within
// `loaded`, so that list must be in the order of the caller's sets; it is written only when the
// result is 0.
int ChooseForRecord(const VexaDriver& driver, const _HVEXA* record, const std::vector<VexaVersion>& loaded,
                    VexaVersion defaultVersion, size_t& index) {
  VexaVersion version;
  const int code = driver.GetVersion(driver.GetRoot(record), version);
  if (code != 0) return code;
  const int chosen = Choose(loaded, version, defaultVersion);
  if (chosen < 0) return kNoVersion;
  index = static_cast<size_t>(chosen);
  return 0;
}

std::string Narrow(const std::u16string& text) { return gcToString(text); }

unsigned int Tick() { return os_timestamp(); }

// With 4.1 and 4.2 loaded, asking for 0.0 replaces the request by 4.2, which the loop then finds
// and stores. On failure the previous default stays.
int SetDefault(const std::vector<VexaVersion>& loaded, VexaVersion version, VexaVersion& defaultVersion) {
  if (version == VexaVersion()) {
    if (!Greatest(loaded, version)) return kNoVersion;
    if (version == VexaVersion()) {
      defaultVersion = version;
      return 0;
    }
  }
  for (const VexaVersion& v : loaded) {
    if (v == version) {
      defaultVersion = version;
      return 0;
    }
  }
  return kNoVersion;
}

// The line is built by the caller even while the log is off, so costly text needs its own check.
void Log(const CLogIF& log, const std::string& line) {
  if (log.IsActive()) log.Add(line);
}

// The position in this table is the kindIndex given to callbacks, so reordering entries changes
// which kind a rule index means.
const SectionKind kSectionKinds[8] = {
    {BatchSection, "BatchSection"},         {BatchWorkRecord, "BatchWorkRecord"},
    {BatchEventRecord, "BatchEventRecord"}, {OrderSection, "OrderSection"},
    {OrderWorkRecord, "OrderWorkRecord"},   {OrderEventRecord, "OrderEventRecord"},
    {FrameSection, "FrameSection"},         {FrameWorkRecord, "FrameWorkRecord"},
};

// Pads to two digits, so 7 gives "_07".
std::string SectionName(const char* kind, unsigned int number) {
  char name[64];
  std::snprintf(name, sizeof name, "%s_%02u", kind, number);
  return name;
}

// Files each section in a table by kind and number first, so the calls follow that order and not
// the file's. If the sections cannot be read, no call is made and no error is reported.
void ForEachRuleSection(const char16_t* path,
                        const std::function<void(size_t kindIndex, const CIniFile::Entries& entries)>& each) {
  constexpr size_t kKinds = std::size(kSectionKinds);
  constexpr unsigned int kNumbers = 50;
  CIniFile ini;
  ini.SetFilename(path);
  std::vector<std::pair<std::string, CIniFile::Entries>> sections;
  if (ini.GetSections(sections) != 0) return;
  // One slot per kind and number, 8 * 50 = 400; "OrderSection_07" goes to 3 * 50 + 7 = 157. The
  // pointers lead into `sections`, which must stay unchanged until the last callback.
  std::vector<const CIniFile::Entries*> found(kKinds * kNumbers, nullptr);
  for (const auto& [name, entries] : sections) {
    // "<kind>_NN": the kind's name, '_' and exactly two digits.
    if (name.size() < 4 || name[name.size() - 3] != '_') continue;
    const char tens = name[name.size() - 2], ones = name[name.size() - 1];
    if (tens < '0' || tens > '9' || ones < '0' || ones > '9') continue;
    const unsigned int number = static_cast<unsigned int>((tens - '0') * 10 + (ones - '0'));
    if (number >= kNumbers) continue;
    const std::string kind = name.substr(0, name.size() - 3);
    for (size_t k = 0; k < kKinds; ++k) {
      if (os_stricmpA(kind.c_str(), kSectionKinds[k].name) != 0) continue;
      const CIniFile::Entries*& slot = found[k * kNumbers + number];
      // A filled slot is kept, which makes the first of several equally named sections win.
      if (!slot) slot = &entries;
      break;
    }
  }
  for (size_t k = 0; k < kKinds; ++k)
    for (unsigned int number = 0; number < kNumbers; ++number)
      if (const CIniFile::Entries* entries = found[k * kNumbers + number]) each(k, *entries);
}

// ParseName sets the version before `read` runs, and it stays set if `read` then fails. Exceptions
// other than CError pass through, without an outcome line in the log.
int LoadRuleFile(const CLogIF& log, const char* operation, const char16_t* path, const char* prefix,
                 VexaVersion& version, const std::function<void()>& read) {
  if (log.IsActive()) {
    log.Add(std::string(operation) + ":");
    log.Add("\tFile: " + (path ? Narrow(path) : std::string("<NULL>")));
  }
  int code = 0;
  if (!path) {
    code = kNoPath;
  } else if (!ParseName(FileName(path), prefix, version)) {
    Log(log, std::string("\tError: Filename pattern wrong, must be '") + prefix + "N_N.txt'.");
    code = -1;
  } else {
    try {
      read();
    } catch (const CError& e) {
      code = e.GetErrorCode();
    }
  }
  if (log.IsActive())
    log.Add(code == 0 ? std::string(operation) + ": Succeeded"
                      : std::string(operation) + ": Failed, ErrorCode=" + std::to_string(code));
  return code;
}

// Times count from startTick, so with timePerVersion the values are running totals, not the cost
// of one version. Every entry equal to the default is marked, duplicates included.
void LogVersions(const CLogIF& log, const char* heading, const std::vector<VexaVersion>& versions,
                 VexaVersion defaultVersion, unsigned int startTick, bool timePerVersion) {
  if (!log.IsActive()) return;
  const auto logTime = [&] {
    log.Add("\tConsumed time in [ms]: " + std::to_string(os_timestamp() - startTick));
  };
  log.Add(heading);
  for (const VexaVersion& v : versions) {
    log.Add("\t\t" + v.ToString() + (v == defaultVersion ? " (used as default version)" : ""));
    if (timePerVersion) logTime();
  }
  if (!timePerVersion) logTime();
}

}  // namespace qel::definitionfiles
