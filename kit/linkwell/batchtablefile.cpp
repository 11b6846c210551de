/*
 * Keeps a text table of batches, with lines such as 12=l, in step with a map from batch number to
 * origin and to the file offset of the line's flag letter. Attach sets both paths and fills the
 * map, so it has to come before the other calls. AddBatch appends a line, while RemoveBatch
 * overwrites a flag with d in place, which leaves the other offsets valid. Both Attach and
 * RemoveBatch finish with Compact, which rewrites the file once deleted lines are many against
 * live ones and then renews the offsets.
 */
#include "linkwell/batchtablefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "linkwell/lwpath.h"

namespace qel {

namespace {

// The table's own path form: narrowed first, so a name the code page lacks fails as it would there.
bool TablePath(const std::u16string& path, std::string& out) {
  std::string narrow;
  if (!lw::Narrow(path, narrow)) return false;
  out = lw::OsPath(path);
  return true;
}

std::string Line(int number, char flag) { return std::to_string(number) + "=" + flag; }

// Reads a decimal number the way a stream does: leading white space, an optional sign, digits.
bool ReadNumber(const std::string& text, std::size_t& pos, long long& value) {
  std::size_t p = pos;
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  const std::size_t digits = p;
  long long v = 0;
  while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
    // Further digits are consumed but no longer added, so v stays below 1000000000000 and cannot
    // overflow. A number cut short this way is still far outside the int range, and Attach drops
    // it.
    if (v < 100000000000LL) v = v * 10 + (text[p] - '0');
    ++p;
  }
  // The position moves even on failure, past any white space and sign; Attach goes on from there
  // to the next line.
  if (p == digits) {
    pos = p;
    return false;
  }
  pos = p;
  value = negative ? -v : v;
  return true;
}

// The data folder held open while a table is read. Readable answers as LocalFileExists does: whether
// the batch's file can be opened for reading by this process.
class DataFolder {
 public:
  explicit DataFolder(const std::u16string& dataPath) {
    // The descriptor serves only as the base for faccessat, for which O_PATH is enough. With an
    // empty path or a failed open it stays -1, and Readable falls back to opening each file.
    if (!dataPath.empty()) m_fd = ::open(lw::OsPath(dataPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  ~DataFolder() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // A copy would close the same descriptor a second time.
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  bool Readable(int batchNumber, const CBatchTableFile& table) const {
    if (m_fd < 0) return table.LocalFileExists(batchNumber);
    // The longest name, -2147483648.b00, takes 16 bytes with its ending zero.
    char name[24];
    std::snprintf(name, sizeof name, "%d.b00", batchNumber);
    // AT_EACCESS tests the effective user and group, as a real open does; the default would test
    // the real ones.
    return ::faccessat(m_fd, name, R_OK, AT_EACCESS) == 0;
  }

 private:
  int m_fd = -1;
};

}  // namespace

bool CBatchTableFile::Attach(const std::u16string& tablePath, const std::u16string& dataPath) {
  try {
    m_tablePath = tablePath;
    m_dataPath = dataPath;
    m_entries.clear();
    std::string path;
    if (!TablePath(m_tablePath, path)) return false;
    // Append mode creates a missing table and leaves an existing one unchanged. It also makes
    // Attach fail early when the table cannot be written.
    std::FILE* f = std::fopen(path.c_str(), "a+b");
    if (!f) return false;
    std::fclose(f);
    f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
    std::fclose(f);

    // The data folder is opened once, so that each entry's check is one look-up of its name there
    // rather than an open and close of its full path.
    const DataFolder folder(m_dataPath);
    std::size_t pos = 0;
    while (pos < text.size()) {
      long long number = 0;
      if (!ReadNumber(text, pos, number)) {
        const std::size_t lf = text.find('\n', pos);
        pos = lf == std::string::npos ? text.size() : lf + 1;
        continue;
      }
      if (pos >= text.size()) break;
      if (text[pos++] != '=') continue;
      if (pos >= text.size()) break;
      // The offset of the flag letter, which RemoveBatch later overwrites. In "12=l" the number
      // ends at 2, the equals sign is stepped over and the position is 3. The line end is skipped
      // as white space by the next ReadNumber.
      const long position = static_cast<long>(pos);
      const char flag = text[pos++];
      if (number < INT32_MIN || number > INT32_MAX) continue;
      const int batch = static_cast<int>(number);
      if (flag == 'l' || flag == 'r') {
        // A batch whose file cannot be read gets no entry, and its line goes at the next rewrite.
        // If a number occurs twice, emplace keeps the first line's entry.
        if (folder.Readable(batch, *this))
          m_entries.emplace(batch, Entry{position, flag == 'l' ? Local : Requested});
      } else if (flag == 'd') {
        ++m_deletedLines;
      }
    }
    return Compact();
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
    return false;
  }
}

void CBatchTableFile::AddBatch(int batchNumber, int origin) {
  try {
    if (origin == None || !LocalFileExists(batchNumber)) return;
    if (m_entries.count(batchNumber)) return;
    std::string path;
    if (!TablePath(m_tablePath, path)) return;
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return;
    const std::string line = Line(batchNumber, origin == Requested ? 'r' : 'l');
    // In append mode the position before the first write need not be the end, so it is set
    // explicitly.
    std::fseek(f, 0, SEEK_END);
    std::fwrite(line.data(), 1, line.size(), f);
    // The flag is the last character written, hence one back, and this must be taken before the
    // line end goes out. With 6 bytes in the file, adding "12=l" ends at 10 and gives 9.
    const long position = std::ftell(f) - 1;
    m_entries.emplace(batchNumber, Entry{position, origin == Requested ? Requested : Local});
    std::fwrite("\r\n", 1, 2, f);
    std::fclose(f);
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
  }
}

void CBatchTableFile::RemoveBatch(int batchNumber) {
  auto it = m_entries.find(batchNumber);
  if (it == m_entries.end()) return;
  std::string path;
  if (!TablePath(m_tablePath, path)) return;
  // This mode neither creates nor truncates the file, so one byte can be replaced within it.
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return;
  if (std::fseek(f, it->second.position, SEEK_SET) == 0) std::fputc('d', f);
  m_entries.erase(it);
  ++m_deletedLines;
  // Closed first, so the d is in the file before Compact may rename a new table over it.
  std::fclose(f);
  Compact();
}

int CBatchTableFile::GetOrigin(int batchNumber) const {
  try {
    auto it = m_entries.find(batchNumber);
    return it == m_entries.end() ? None : it->second.origin;
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
    return None;
  }
}

bool CBatchTableFile::GetBatchNumbers(int* numbers, unsigned int capacity) const {
  // The buffer is cleared even when the call then fails for lack of room. A null buffer is
  // accepted only for an empty table.
  if (numbers)
    for (unsigned int i = 0; i < capacity; ++i) numbers[i] = 0;
  if (capacity < m_entries.size() || (!numbers && !m_entries.empty())) return false;
  unsigned int i = 0;
  for (const auto& entry : m_entries) numbers[i++] = entry.first;
  return true;
}

bool CBatchTableFile::LocalFileExists(int batchNumber) const {
  // The file name must match the one DataFolder::Readable builds, as both answer the same
  // question.
  const std::u16string file = m_dataPath + u"\\" + lw::Widen(std::to_string(batchNumber)) + u".b00";
  std::FILE* f = std::fopen(lw::OsPath(file).c_str(), "r");
  if (!f) return false;
  std::fclose(f);
  return true;
}

long CBatchTableFile::GetPosition(int batchNumber) const {
  auto it = m_entries.find(batchNumber);
  return it == m_entries.end() ? -1 : it->second.position;
}

bool CBatchTableFile::_Rename(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// The new table is written beside the old one and renamed over it, so that a failure at any
// step leaves the old table as it was.
bool CBatchTableFile::Compact() {
  if (m_deletedLines == 0) return true;
  const int live = m_entries.empty() ? 1 : static_cast<int>(m_entries.size());
  // Integer division sets the limit: 12 live lines and 2 deleted give 6 and the file stays, 11 and
  // 2 give 5 and it is rewritten.
  if (live / m_deletedLines > 5) return true;
  std::string path;
  if (!TablePath(m_tablePath, path)) return false;
  // Being in the table's own folder keeps the temporary file on the same file system, which rename
  // requires. mkstemp replaces the X's in this string.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) {
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  }
  std::vector<long> positions;
  positions.reserve(m_entries.size());
  std::string text;
  text.reserve(m_entries.size() * 16);
  for (const auto& [number, entry] : m_entries) {
    text += Line(number, entry.origin == Requested ? 'r' : 'l');
    positions.push_back(static_cast<long>(text.size()) - 1);
    text += "\r\n";
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The call stands before ok so that it runs even after an earlier failure; fclose in particular
  // must always run. Syncing before the rename puts the contents on disk before the table's name
  // points to them.
  ok = std::fflush(f) == 0 && ok;
  ok = ::fsync(::fileno(f)) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  // mkstemp makes the file readable for its owner only; the table keeps the usual permissions.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp.c_str(), 0666 & ~mask);
  if (!ok || !_Rename(temp, path)) {
    ::unlink(temp.c_str());
    return false;
  }
  std::size_t i = 0;
  // Offsets change only after the rename has succeeded, since until then the old file is in force.
  // The map is untouched since the first loop, so both loops meet the entries in the same order.
  for (auto& [number, entry] : m_entries) entry.position = positions[i++];
  m_deletedLines = 0;
  return true;
}

}  // namespace qel
