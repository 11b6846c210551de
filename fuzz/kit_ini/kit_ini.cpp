// The kit's ini files: every section in one pass and each on its own must agree, every entry
// reads, and rewriting the file for one entry makes that entry read back while every other
// section keeps its entries.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "trelby/inifile.h"
#include "trelby/os.h"

namespace {

using qel::CIniFile;
using Sections = std::vector<std::pair<std::string, CIniFile::Entries>>;

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

const std::filesystem::path& File() {
  static const std::filesystem::path file = [] {
    char pattern[] = "/tmp/kit_ini.XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) Finding("cannot make a scratch folder");
    return std::filesystem::path(made) / "fuzz.ini";
  }();
  static const bool registered = std::atexit([] {
                                   std::error_code ignored;
                                   std::filesystem::remove_all(file.parent_path(), ignored);
                                 }) == 0;
  (void)registered;
  return file;
}

bool SameName(const std::string& a, const std::string& b) {
  return qel::os_stricmpA(a.c_str(), b.c_str()) == 0;
}

// The first section of each name, as GetSection finds sections.
Sections FirstOfEachName(const Sections& sections) {
  Sections first;
  for (const auto& section : sections) {
    bool seen = false;
    for (const auto& kept : first) seen = seen || SameName(kept.first, section.first);
    if (!seen) first.push_back(section);
  }
  return first;
}

// A rewrite drops the trailing control characters of every line (DEL too), which the readers
// keep when they are not blanks or control characters of codes 1 to 32.
std::string Trimmed(std::string text) {
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == 127))
    text.pop_back();
  return text;
}

Sections Normalised(Sections sections, const std::string& without) {
  Sections kept;
  bool dropped = false;
  for (auto& [name, entries] : sections) {
    if (!dropped && SameName(name, without)) {
      dropped = true;
      continue;
    }
    for (auto& [key, value] : entries) value = Trimmed(value);
    kept.emplace_back(name, entries);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path& file = File();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string name = file.string();
  CIniFile ini;
  ini.SetFilename(std::u16string(name.begin(), name.end()));

  Sections sections;
  if (ini.GetSections(sections) != 0) Finding("an existing file does not open");
  const Sections first = FirstOfEachName(sections);
  // A file of many small sections is read in one pass by the rule loaders; the section-by-section
  // readers are checked against it on a bounded number of sections.
  const size_t checked = std::min<size_t>(first.size(), 64);
  for (size_t i = 0; i < checked; ++i) {
    const auto& [section, entries] = first[i];
    CIniFile::Entries one;
    if (ini.GetSection(section, one) != 0 || one != entries) Finding("GetSection and GetSections differ");
    for (size_t e = 0; e < entries.size() && e < 16; ++e) {
      std::string text;
      int number = 0;
      std::u16string wide;
      ini.ReadEntry(section, entries[e].first, text);
      ini.ReadEntry(section, entries[e].first, number);
      ini.ReadEntry(section, entries[e].first, wide);
    }
  }

  // The writer: one entry rewritten or added, then read back.
  const std::string section = first.empty() || first[0].second.empty() ? "Fuzz" : first[0].first;
  if (section.find_first_of("[]") != std::string::npos) return 0;
  const std::string key = "FuzzKey";
  if (ini.WriteEntry(section, key, "written value") != 0) Finding("the file cannot be rewritten");
  std::string value;
  if (ini.ReadEntry(section, key, value) != 0 || value != "written value")
    Finding("a written entry does not read back");
  Sections after;
  if (ini.GetSections(after) != 0) Finding("the rewritten file does not open");
  if (Normalised(sections, section) != Normalised(after, section))
    Finding("a rewrite changed other sections");
  return 0;
}
