/*
 * Reads and rewrites sectioned text files without caching: each call opens the file named by
 * SetFilename again. Lookups go through OpenSection, which leaves the stream just behind the
 * header so that the caller reads on until the next line starting with '['. Writing loads the
 * lines into a list, changes one entry and writes the whole file back. The typed overloads convert
 * to or from the narrow string versions.
 */
#include "trelby/inifile.h"

#include <cstring>
#include <list>
#include <memory>

#include "trelby/codepage.h"
#include "trelby/error.h"
#include "trelby/os.h"
#include "trelby/textfile.h"
#include "trelby/textstream.h"
#include "trelby/variant.h"

namespace qel {

namespace {

void TrimTrailing(std::string& s, bool (*strip)(unsigned char)) {
  while (!s.empty() && strip(static_cast<unsigned char>(s.back()))) s.pop_back();
}

bool IsBlankOrLineEnd(unsigned char c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; }
bool IsControlOrBlank(unsigned char c) { return c >= 1 && c <= 32; }
// Unlike the two tests above, this one spares the space, so WriteEntry keeps trailing spaces of
// the lines it carries over.
bool IsControl(unsigned char c) { return c < 32 || c == 127; }

// Cuts at the first '#' wherever it stands; there is no quoting or escape, so "a#b" reads back as
// "a".
void CutComment(std::string& s) {
  std::size_t hash = s.find('#');
  if (hash != std::string::npos) s.erase(hash);
}

// Only the first start.size() characters count, so a header line may carry text after its ']'.
bool BeginsWith(const std::string& line, const std::string& start) {
  return os_strnicmpA(line.c_str(), start.c_str(), static_cast<unsigned int>(start.size())) == 0;
}

// Opens the file and reads up to and including the section's header line.
int OpenSection(const std::u16string& filename, const std::string& section,
                std::unique_ptr<TextStream>& file) {
  file.reset(TextStream::Open(detail::OsPath(filename), 'r', true));
  if (!file) return TRELBY_E_INIREAD;
  std::string header = "[" + section + "]";
  std::string line;
  while (file->GetLine(line))
    if (BeginsWith(line, header)) return 0;
  return TRELBY_E_NOSECTION;
}

// One entry line of a section as GetSection takes it; false for comments and lines without '='.
bool ParseEntry(const std::string& line, std::pair<std::string, std::string>& entry) {
  // An empty line is fine here: line[0] is then the terminating zero, and the search for '='
  // fails.
  if (line[0] == '#' || line[0] == ';') return false;
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  // Both halves are assigned anew, so callers can reuse one pair. Only trailing blanks go: "Size =
  // 10 # mm" gives the key "Size" and the value " 10" with its leading space.
  entry.first.assign(line, 0, eq);
  entry.second.assign(line, eq + 1);
  CutComment(entry.first);
  CutComment(entry.second);
  TrimTrailing(entry.first, IsControlOrBlank);
  TrimTrailing(entry.second, IsControlOrBlank);
  return true;
}

}  // namespace

CIniFile::CIniFile() = default;
CIniFile::CIniFile(const CIniFile& other) = default;
CIniFile::~CIniFile() = default;
CIniFile& CIniFile::operator=(const CIniFile& other) = default;

int CIniFile::SetFilename(const std::u16string& name) {
  m_filename = name;
  os_path(m_filename.data());
  return 0;
}

const std::u16string& CIniFile::GetFilename() const { return m_filename; }

int CIniFile::ReadEntry(const std::string& section, const std::string& key, std::string& value) const {
  value.clear();
  std::unique_ptr<TextStream> file;
  int rc = OpenSection(m_filename, section, file);
  if (rc != 0) return rc;
  // The '=' belongs to the prefix, so looking for "Port" does not stop at "Port2=5". It must
  // follow the key directly: "Port =5" is not found here, although GetSection lists it as "Port".
  std::string prefix = key + "=";
  std::string line;
  while (file->GetLine(line)) {
    if (line[0] == '[') break;
    if (!BeginsWith(line, prefix)) continue;
    value = line.substr(prefix.size());
    CutComment(value);
    TrimTrailing(value, IsBlankOrLineEnd);
    if (value == "???") {
      value.clear();
      return TRELBY_E_UNSET;
    }
    return 0;
  }
  return TRELBY_E_NOKEY;
}

int CIniFile::ReadEntry(const std::string& section, const std::string& key, int& value) const {
  std::string text;
  int rc = ReadEntry(section, key, text);
  // When the lookup fails, value is left untouched; the string overloads empty it instead.
  return rc != 0 ? rc : GenConvert(text.c_str(), value);
}

int CIniFile::ReadEntry(const std::string& section, const std::string& key, std::u16string& value) const {
  std::string text;
  int rc = ReadEntry(section, key, text);
  value = rc == 0 ? gcToWString(text) : std::u16string();
  return rc;
}

// Replaces the entry or adds it, creating the section or the file if needed. A replaced line is
// exchanged whole, so a comment behind the old value is lost.
int CIniFile::WriteEntry(const std::string& section, const std::string& key, const std::string& value) const {
  os_chmod(m_filename.c_str(), 0600);
  std::list<std::string> lines;
  {
    // Whole lines: a long entry read in pieces would be written back split into two entries.
    std::unique_ptr<TextStream> in(TextStream::Open(detail::OsPath(m_filename), 'r', true));
    std::string line;
    // A file that cannot be opened counts as empty, which is how a first write creates it. The
    // stream must be closed before the file is opened for writing, hence the inner block.
    while (in && in->GetLine(line)) {
      TrimTrailing(line, IsControl);
      // Blank lines are dropped here and one is put before each header on output, so repeated
      // writes do not pile them up. It also guarantees that line[0] below is a real character.
      if (!line.empty()) lines.push_back(line);
    }
  }
  std::string header = "[" + section + "]";
  std::string prefix = key + "=";
  std::string entry = prefix + value;
  // The header is found the way the readers find it, so that the entry lands where they look.
  auto it = lines.begin();
  while (it != lines.end() && !BeginsWith(*it, header)) ++it;
  if (it == lines.end()) {
    lines.push_back(header);
    lines.push_back(entry);
  } else {
    ++it;
    bool replaced = false;
    for (; it != lines.end() && (*it)[0] != '['; ++it) {
      if (BeginsWith(*it, prefix)) {
        *it = entry;
        replaced = true;
        break;
      }
    }
    // Here the iterator stands on the next header or at the end, so a new key becomes the
    // section's last line: adding y=2 to A in "[A]", "x=1", "[B]" puts it between "x=1" and "[B]".
    if (!replaced) lines.insert(it, entry);
  }
  os_chmod(m_filename.c_str(), 0600);
  CTextFile out;
  if (!out.Open(m_filename.c_str(), CTextFile::OM_Write, CTextFile::TM_Ansi)) return TRELBY_E_INIWRITE;
  for (const std::string& line : lines) {
    if (line[0] == '[') out.WriteLine("");
    out.WriteLine(line.c_str());
  }
  out.Close();
  return 0;
}

int CIniFile::WriteEntry(const std::string& section, const std::string& key, int value) const {
  return WriteEntry(section, key, gcToString(value));
}

int CIniFile::WriteEntry(const std::string& section, const std::string& key,
                         const std::u16string& value) const {
  return WriteEntry(section, key, gcToString(value));
}

int CIniFile::GetSection(const std::string& section,
                         std::vector<std::pair<std::string, std::string>>& entries) const {
  entries.clear();
  std::unique_ptr<TextStream> file;
  int rc = OpenSection(m_filename, section, file);
  if (rc != 0) return rc;
  entries.reserve(20);
  std::string line;
  std::pair<std::string, std::string> entry;
  while (file->GetLine(line)) {
    if (line[0] == '[') break;
    if (ParseEntry(line, entry)) entries.push_back(entry);
  }
  return 0;
}

int CIniFile::GetSections(std::vector<std::pair<std::string, Entries>>& sections) const {
  sections.clear();
  std::unique_ptr<TextStream> file(TextStream::Open(detail::OsPath(m_filename), 'r', true));
  if (!file) return TRELBY_E_INIREAD;
  std::string line;
  std::pair<std::string, std::string> entry;
  // Entries before the first header, and after a header without ']', belong to no section.
  bool inSection = false;
  while (file->GetLine(line)) {
    if (line[0] == '[') {
      const std::size_t close = line.find(']');
      inSection = close != std::string::npos;
      // For "[Net]" the ']' is at index 4, so three characters from index 1 give "Net". The test
      // of inSection below also ensures that back() has a section to return.
      if (inSection) sections.emplace_back(line.substr(1, close - 1), Entries());
    } else if (inSection && ParseEntry(line, entry)) {
      sections.back().second.push_back(entry);
    }
  }
  return 0;
}

}  // namespace qel
