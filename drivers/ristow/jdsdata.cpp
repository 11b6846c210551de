#include "ristow/jdsdata.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <system_error>

#include "win32/codepage.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/wintime.h"

namespace ristow {

namespace {

const char kTerminator = ';';
const char kComment[] = "//:";
const char kSliceMarker[] = " <<<<||";
const char kHeaderStart[] = "||>>>> * Start * Of * JDS * File * Header * <<<<||";
const char kHeaderEnd[] = "||>>>> * End * Of * JDS * File * Header * <<<<||";
const char kEndOfFile[] = "||>>>> * End * Of * JDS * File * <<<<||";
const char kKeyStartIndex[] = "Start Index = ";
const char kKeyStartCopy[] = "Start Copy = ";
const char kKeyTrailLength[] = "Trail Length = ";
const char kKeyAbsCutLength[] = "Abs Cut Length = ";
const char kIntermediateMarker[] = "_KOBInterJDS_";
const char kLineEnd[] = ";\r\n";

std::u16string Wide(const std::string& path) { return win32::MultiByteToUtf16(OsPath(path), CP_ACP); }

std::string Format(const char* format, double value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}
// "%u" or "%d" of a 32-bit value. The value went to snprintf as a long long, which those formats
// do not take; a list of thousands of lines also pays for the format parsing.
std::string FormatInt(const char* format, long long value) {
  char buffer[16];
  const bool isUnsigned = format[1] == 'u';
  const auto end = isUnsigned
                       ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::uint32_t>(value)).ptr
                       : std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int32_t>(value)).ptr;
  return std::string(buffer, end);
}

// Every occurrence of a mark goes, left to right, never looking where one was taken out: a mark
// that only forms there stays. In place: a list's text ends with the end-of-file mark, which then
// costs no copy of the whole text.
void EraseAll(std::string& text, std::string_view mark) {
  if (mark.empty()) return;
  size_t at = text.find(mark);
  if (at == std::string::npos) return;
  size_t kept = at;  // the text before it stays where it is
  size_t done = at + mark.size();
  for (at = text.find(mark, done); at != std::string::npos; at = text.find(mark, done)) {
    // Only bytes not yet searched are read, and the kept text never reaches past them.
    std::memmove(text.data() + kept, text.data() + done, at - done);
    kept += at - done;
    done = at + mark.size();
  }
  text.erase(kept, done - kept);
}

// Whether any byte of the word is CR or LF.
inline bool HoldsLineEnd(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const uint64_t cr = word ^ (kOnes * '\r'), lf = word ^ (kOnes * '\n');
  return (((cr - kOnes) & ~cr) | ((lf - kOnes) & ~lf)) & kHighs;
}

// Every CR and LF goes, in one pass: eight bytes at a time where none of them is one, as in most
// of a list's text.
void RemoveLineEnds(std::string& text) {
  char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* read = begin;
  char* write = begin;
  while (end - read >= 8) {
    uint64_t word;
    std::memcpy(&word, read, 8);
    if (!HoldsLineEnd(word)) {
      std::memcpy(write, &word, 8);  // write never passes read: only bytes already read change
      write += 8;
    } else {
      for (int i = 0; i < 8; ++i)
        if (read[i] != '\r' && read[i] != '\n') *write++ = read[i];
    }
    read += 8;
  }
  for (; read != end; ++read)
    if (*read != '\r' && *read != '\n') *write++ = *read;
  text.resize(size_t(write - begin));
}

// The number a field starts with, read as atol, atoi and atof read it, without a string of its
// own. A field of plain digits, as the writer makes them, is read directly; any other goes to the
// C library.
template <class F>
auto ReadNumber(std::string_view field, F read) {
  char buffer[64];
  if (field.size() < sizeof buffer) {
    field.copy(buffer, field.size());
    buffer[field.size()] = 0;
    return read(buffer);
  }
  return read(std::string(field).c_str());
}

bool PlainDigits(std::string_view text, size_t most) {
  const size_t sign = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() <= sign || text.size() - sign > most) return false;
  for (size_t i = sign; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// The value of up to nine plain digits after an optional minus, as the writer makes them; false
// for any other field. Nine digits cannot overflow, so the value is atol's and atoi's.
bool PlainValue(std::string_view field, long& value) {
  const bool minus = !field.empty() && field[0] == '-';
  if (field.size() <= size_t(minus) || field.size() - size_t(minus) > 9) return false;
  long digits = 0;
  for (size_t i = size_t(minus); i < field.size(); ++i) {
    const unsigned digit = unsigned(field[i]) - unsigned('0');
    if (digit > 9) return false;
    digits = digits * 10 + long(digit);
  }
  value = minus ? -digits : digits;
  return true;
}

long ReadLong(std::string_view field) {
  long value = 0;
  if (!PlainValue(field, value)) return ReadNumber(field, [](const char* t) { return std::atol(t); });
  return value;
}

int ReadInt(std::string_view field) {
  long value = 0;
  if (!PlainValue(field, value)) return ReadNumber(field, [](const char* t) { return std::atoi(t); });
  return int(value);
}

double ReadDouble(std::string_view field) {
  // [-]digits.digits: from_chars rounds correctly as strtod does, so the value is atof's.
  const size_t dot = field.find('.');
  if (dot != std::string_view::npos && dot > 0 && PlainDigits(field.substr(0, dot), 15) &&
      field.size() - dot - 1 <= 15 && field.size() > dot + 1 && PlainDigits(field.substr(dot + 1), 15) &&
      field[dot + 1] != '-') {
    double value = 0;
    if (std::from_chars(field.data(), field.data() + field.size(), value).ec == std::errc()) return value;
  }
  return ReadNumber(field, [](const char* t) { return std::atof(t); });
}

void AppendUnsigned(std::string& text, std::uint32_t value) {
  char buffer[16];
  text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

void AppendSigned(std::string& text, std::int32_t value) {
  char buffer[16];
  text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// "%0.2f": both are exact, so the digits are the same.
void AppendFixed2(std::string& text, double value) {
  char buffer[512];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  if (result.ec == std::errc())
    text.append(buffer, result.ptr);
  else
    text += Format("%0.2f", value);
}

bool Blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// The whole file, or false when it cannot be opened (a short read answers what came).
bool ReadWholeFile(const std::string& path, std::string& text, DWORD* expected = nullptr) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const DWORD size = GetFileSize(file, nullptr);
  if (expected) *expected = size;
  text.assign(size == INVALID_FILE_SIZE ? 0 : size, '\0');
  DWORD got = 0;
  if (!text.empty() && !ReadFile(file, text.data(), DWORD(text.size()), &got, nullptr)) got = 0;
  text.resize(got);
  CloseHandle(file);
  return true;
}

std::string NameWithoutFolder(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

bool SupportedExtension(const std::string& extension) {
  const std::string lower = Lower(extension);
  return lower == ".tif" || lower == ".jpg";
}

// A record's texts must not hold what the format uses to end a field or a record, nor the
// marks the reader looks for anywhere in a line (signatures, the slice marker), nor begin
// where the reader sees a comment.
bool Writable(const CJdsRecord& r) {
  // One pass over each text: field ends (a comma too, except in the backprint, which comes last).
  auto holds = [](const std::string& text, bool comma) {
    for (char c : text)
      if (c == ';' || c == '\r' || c == '\n' || (comma && c == ',')) return true;
    return false;
  };
  if (holds(r.fileName, true) || holds(r.jobName, true) || holds(r.backprint, false)) return false;
  if (r.fileName.compare(0, 3, kComment) == 0) return false;
  for (const std::string* text : {&r.fileName, &r.jobName, &r.backprint}) {
    // Every mark holds "||": a text without it holds none of them.
    if (text->find("||") == std::string::npos) continue;
    for (const char* mark : {kSliceMarker, kHeaderEnd, kEndOfFile})
      if (text->find(mark) != std::string::npos) return false;
  }
  return true;
}

// Value of one intermediate-file item: the text between key and terminator, empty when
// either is missing.
std::string ItemValue(const std::string& values, const char* key, char terminator) {
  const size_t at = values.find(key);
  if (at == std::string::npos) return {};
  const size_t start = at + std::char_traits<char>::length(key);
  const size_t end = values.find(terminator, start);
  if (end == std::string::npos) return {};
  return values.substr(start, end - start);
}

uint32_t UnixSeconds(const FILETIME& time) {
  const ULONGLONG ticks = win32::FileTimeToUInt64(time);
  const ULONGLONG epoch = 116444736000000000ull;
  return ticks < epoch ? 0 : uint32_t((ticks - epoch) / 10000000ull);
}

}  // namespace

JdsHeaderSettings& HeaderSettings() {
  static JdsHeaderSettings settings;
  return settings;
}

std::string OsPath(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

LONG CJdsData::SetCurrentField(int field, const std::string& text) {
  if (field == kFieldFileName) m_current.fileName = text;
  if (field == kFieldJobName) m_current.jobName = text;
  if (field == kFieldBackprint) m_current.backprint = text;
  return m_currentIndex;
}

LONG CJdsData::SetCurrentField(int field, LONG number) {
  if (field == kFieldImageRes) m_current.imageRes = number;
  if (field == kFieldCopies) m_current.copies = number;
  if (field == kFieldEndOfOrderNotch) m_current.endOfOrderNotch = number;
  if (field == kFieldCut) m_current.cut = number;
  return m_currentIndex;
}

LONG CJdsData::SetCurrentField(int field, float number) {
  if (field == kFieldNotchGapDistance) m_current.notchGapDistance = number;
  return m_currentIndex;
}

LONG CJdsData::InsertRecord(LONG index) {
  if (index < 0) {
    m_lastError = "JDS Error: Invalid record index.";
    return -1;
  }
  if (size_t(index) > m_records.size()) m_records.resize(size_t(index));
  m_records.insert(m_records.begin() + index, m_current);
  m_current.sliceCurrent = -1;
  m_current.sliceEnd = -1;
  return index;
}

LONG CJdsData::RemoveRecord(LONG index) {
  if (index < 0 || size_t(index) >= m_records.size()) {
    m_lastError = "JDS Error: Invalid record index.";
    return -1;
  }
  m_records.erase(m_records.begin() + index);
  return index;
}

bool CJdsData::RecordAt(LONG index, CJdsRecord& record) const {
  if (index < 0 || size_t(index) >= m_records.size()) return false;
  record = m_records[size_t(index)];
  return true;
}

LONG CJdsData::SetCurrentSlice(LONG current, LONG end) {
  m_current.sliceCurrent = current;
  m_current.sliceEnd = end;
  return end - current + 1;
}

void CJdsData::ResetData() {
  m_records.clear();
  m_currentIndex = 0;
  m_current.sliceCurrent = -1;
  m_current.sliceEnd = -1;
  m_lastError.clear();
  m_headerOn = false;
  m_startIndex = kStartIndex;
  m_startCopy = kStartCopy;
  m_absCutLength = kAbsCutLength;
  m_trailLength = kTrailLength;
}

bool CJdsData::FormatJds(std::string& text) {
  if (m_records.empty()) {
    m_lastError = "JDS Error: There are no data to write to file.";
    return false;
  }
  for (size_t i = 0; i < m_records.size(); ++i)
    if (!Writable(m_records[i])) {
      m_lastError =
          "JDS Error: Record " + std::to_string(i) + " holds a character the JDS format cannot hold.";
      return false;
    }
  text.clear();
  if (m_headerOn) {
    text += kHeaderStart + std::string(kLineEnd);
    text += kKeyStartIndex + FormatInt("%u", m_startIndex) + kLineEnd;
    text += kKeyStartCopy + FormatInt("%u", m_startCopy) + kLineEnd;
    text += kKeyTrailLength + Format("%0.2f", m_trailLength) + kLineEnd;
    text += kKeyAbsCutLength + Format("%0.2f", m_absCutLength) + kLineEnd;
    text += kHeaderEnd + std::string(kLineEnd);
  }
  std::size_t estimate = text.size() + sizeof kEndOfFile;
  for (const CJdsRecord& r : m_records)
    estimate += r.fileName.size() + r.jobName.size() + r.backprint.size() + 64;
  text.reserve(estimate);
  // Records of a list mostly share their gap: its text is made once per value.
  std::string gapText;
  float gap = 0;
  for (const CJdsRecord& r : m_records) {
    if (r.sliceCurrent != -1 && r.sliceEnd != -1) {
      AppendUnsigned(text, uint32_t(r.sliceCurrent));
      text += ',';
      AppendUnsigned(text, uint32_t(r.sliceEnd));
      text.append(kSliceMarker, sizeof kSliceMarker - 1);
    }
    text += r.fileName;
    text += ',';
    AppendSigned(text, r.imageRes);
    text += ',';
    AppendSigned(text, r.copies);
    text += ',';
    if (gapText.empty() || std::memcmp(&gap, &r.notchGapDistance, sizeof gap) != 0) {
      gap = r.notchGapDistance;
      gapText.clear();
      AppendFixed2(gapText, double(gap));
    }
    text += gapText;
    text += ',';
    AppendSigned(text, r.endOfOrderNotch);
    text += ',';
    AppendSigned(text, r.cut);
    text += ',';
    text += r.jobName;
    text += ',';
    text += r.backprint;
    text.append(kLineEnd, sizeof kLineEnd - 1);
  }
  text += kEndOfFile;
  return true;
}

bool CJdsData::WriteJds(const std::string& path) {
  std::string text;
  if (!FormatJds(text)) return false;
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    m_lastError = "JDS Error: JDS file creation failure.";
    return false;
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || written != text.size()) {
    m_lastError = "JDS Error: JDS file creation failure.";
    return false;
  }
  return true;
}

bool CJdsData::ReadJds(const std::string& path, bool append) {
  // A read that does not append replaces the list, also when it fails: the caller then finds
  // an empty list, not the one it meant to replace. The records are dropped only here, at a
  // failure, so that a read that works reuses their room.
  auto fail = [&](std::string error) {
    if (!append) m_records.clear();
    m_lastError = std::move(error);
    return false;
  };
  std::string text;
  if (!ReadWholeFile(path, text)) return fail("JDS Error: Failed to open " + path);
  m_lastError.clear();
  if (text.empty()) return fail("JDS Error: JDS file is blank " + path);
  RemoveLineEnds(text);
  if (text.size() < sizeof kEndOfFile - 1)
    return fail("JDS Error: JDS end of file signature is corrupted " + path);
  EraseAll(text, kEndOfFile);

  uint32_t startIndex = kStartIndex, startCopy = kStartCopy;
  double absCutLength = kAbsCutLength, trailLength = kTrailLength;
  const size_t headerEnd = text.find(kHeaderEnd);
  if (headerEnd != std::string::npos && headerEnd > 0) {
    std::string header = text.substr(0, headerEnd);
    const size_t after = text.find(kTerminator, headerEnd);
    text =
        after == std::string::npos ? text.substr(headerEnd + sizeof kHeaderEnd - 1) : text.substr(after + 1);
    const size_t start = header.find(kHeaderStart);
    if (start != std::string::npos) {
      const size_t semi = header.find(kTerminator, start);
      header = semi == std::string::npos ? std::string() : header.substr(semi + 1);
    }
    startIndex = m_startIndex, startCopy = m_startCopy;
    absCutLength = m_absCutLength, trailLength = m_trailLength;
    auto take = [&header](const char* key, std::string& value) {
      const size_t at = header.find(key);
      if (at == std::string::npos) return false;
      const size_t from = at + std::char_traits<char>::length(key);
      const size_t semi = header.find(kTerminator, from);
      value = header.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
      header = semi == std::string::npos ? std::string() : header.substr(semi + 1);
      return true;
    };
    std::string value;
    if (take(kKeyStartIndex, value)) startIndex = uint32_t(std::atol(value.c_str()));
    if (take(kKeyStartCopy, value)) startCopy = uint32_t(std::atol(value.c_str()));
    if (take(kKeyTrailLength, value)) trailLength = std::atof(value.c_str());
    if (take(kKeyAbsCutLength, value)) absCutLength = std::atof(value.c_str());
  }

  // Nothing below fails but memory: the records are read straight into the list, the replaced
  // list's records keeping the room of their texts. One record at most per terminator, and one
  // after the last.
  const size_t first = append ? m_records.size() : 0;
  size_t terminators = 0;
  for (const char* p = text.data(), *end = p + text.size();
       (p = static_cast<const char*>(std::memchr(p, kTerminator, size_t(end - p)))) != nullptr; ++p)
    ++terminators;
  m_records.resize(first + terminators + 1);
  size_t filled = first;
  const std::string_view all(text);
  size_t at = 0;
  while (at < all.size()) {
    // The line's end, its first seven commas, and whether it holds a bar, which every mark does.
    size_t commas[7];
    int found = 0;
    bool bar = false;
    size_t semi = at;
    for (; semi < all.size(); ++semi) {
      const char c = all[semi];
      if (c == kTerminator) break;
      if (c == ',') {
        if (found < 7) commas[found++] = semi - at;
      } else if (c == '|') {
        bar = true;
      }
    }
    if (semi == all.size()) semi = std::string::npos;
    if (semi != std::string::npos && semi - at >= 3 && all[at] == kComment[0] && all[at + 1] == kComment[1] &&
        all[at + 2] == kComment[2]) {
      at = semi + 1;
      continue;
    }
    std::string_view line;
    if (semi == std::string::npos) {
      // What follows the last terminator is one more record unless it is blank.
      line = all.substr(at);
      at = all.size();
      if (line.find_first_not_of(" \t") == std::string_view::npos) break;
    } else {
      line = all.substr(at, semi - at);
      at = semi + 1;
    }
    CJdsRecord& r = m_records[filled++];
    r.sliceCurrent = -1;
    r.sliceEnd = -1;
    const size_t marker = bar ? line.find(kSliceMarker) : std::string::npos;
    if (marker != std::string::npos && marker > 0) {
      const std::string_view prefix = line.substr(0, marker);
      const size_t comma = prefix.find(',');
      r.sliceCurrent = LONG(ReadLong(prefix.substr(0, comma)));
      r.sliceEnd = comma == std::string::npos ? 0 : LONG(ReadLong(prefix.substr(comma + 1)));
      line.remove_prefix(marker + sizeof kSliceMarker - 1);
      // The fields start after the marker: their commas are counted again.
      found = 0;
      for (size_t i = 0; i < line.size() && found < 7; ++i)
        if (line[i] == ',') commas[found++] = i;
    }
    // Field i ends at comma i; the one after the last comma found takes the rest of the line and
    // any later field is empty.
    std::string_view fields[8];
    size_t from = 0;
    for (int i = 0; i < found; ++i) {
      fields[i] = line.substr(from, commas[i] - from);
      from = commas[i] + 1;
    }
    fields[found] = line.substr(from);
    r.fileName = fields[0];
    r.imageRes = LONG(ReadLong(fields[1]));
    r.copies = LONG(ReadLong(fields[2]));
    r.notchGapDistance = float(ReadDouble(fields[3]));
    r.endOfOrderNotch = ReadInt(fields[4]);
    r.cut = ReadInt(fields[5]);
    r.jobName = fields[6];
    r.backprint = fields[7];
    r.fileTime = 0;
  }
  m_records.resize(filled);

  if (filled > first) m_current = m_records.back();
  m_startIndex = startIndex, m_startCopy = startCopy;
  m_absCutLength = absCutLength, m_trailLength = trailLength;
  return true;
}

bool CJdsData::EndsWithJdsSignature(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    m_lastError = "JDS Error: Failed to open " + path;
    return false;
  }
  RemoveLineEnds(text);
  const size_t n = sizeof kEndOfFile - 1;
  return text.size() >= n && text.compare(text.size() - n, n, kEndOfFile) == 0;
}

std::string ExtractField(std::string& nameText, const std::string& key, const std::string& separator) {
  const size_t p = nameText.find(key);
  if (p == std::string::npos || key.empty()) return {};
  const size_t last = nameText.rfind(separator);
  if (p == last) {
    std::string value = nameText.substr(p + key.size());
    nameText.erase(p);
    return value;
  }
  const size_t end = nameText.find(separator, p + key.size());
  const std::string value =
      nameText.substr(p + key.size(), end == std::string::npos ? std::string::npos : end - p - key.size());
  const std::string field = nameText.substr(p, end == std::string::npos ? std::string::npos : end - p);
  EraseAll(nameText, field);
  return value;
}

bool CJdsData::ParseImageName(const std::string& path, CJdsRecord& r, std::string& parseError) const {
  const JdsHeaderSettings& h = HeaderSettings();
  const std::string& sep = h.fieldSeparator;
  r.fileName = path;
  std::string name = path;
  const size_t dot = path.rfind('.');
  const std::string extension = dot == std::string::npos ? path : path.substr(dot);
  EraseAll(name, extension);
  // Looked up inside the list's text, so a shortened extension such as ".jp" passes too.
  if (std::string_view(".tif .jpg").find(Lower(extension)) == std::string_view::npos) {
    parseError = "JDS Error: Image format not supported!  Please use tiff.";
    return false;
  }
  auto flag = [&](bool useDefault, const std::string& custom) -> LONG {
    if (useDefault) return 0;
    const std::string key = sep + custom;
    if (name.find(key) == std::string::npos) return 0;
    EraseAll(name, key);
    return 1;
  };
  r.cut = flag(h.useDefaultCut, h.customCut);
  r.endOfOrderNotch = flag(h.useDefaultEndOfOrderNotch, h.customEndOfOrderNotch);

  auto missing = [&](const char* what) {
    parseError = std::string("JDS Error: Custom [") + what + "] field not found in file: \n" + path;
    return false;
  };
  if (h.useDefaultImageRes) {
    r.imageRes = h.defaultImageRes;
  } else {
    const std::string value = ExtractField(name, sep + h.customImageRes, sep);
    r.imageRes = value.empty() ? h.defaultImageRes : std::atoi(value.c_str());
    if (value.empty()) return missing("Image Resolution");
  }
  if (h.useDefaultCopies) {
    r.copies = h.defaultCopies;
  } else {
    const std::string value = ExtractField(name, sep + h.customCopies, sep);
    r.copies = value.empty() ? h.defaultCopies : std::atoi(value.c_str());
    if (value.empty()) return missing("# of Copies");
  }
  if (h.useDefaultNotchGapDistance) {
    r.notchGapDistance = h.defaultNotchGapDistance;
  } else {
    const std::string value = ExtractField(name, sep + h.customNotchGapDistance, sep);
    r.notchGapDistance = value.empty() ? h.defaultNotchGapDistance : float(std::atof(value.c_str()));
    if (value.empty()) return missing("Notch Gap Distance");
  }
  if (h.autoJobName) {
    // The folder holding the image: between the last two separators of either kind.
    const size_t last = name.find_last_of("\\/");
    if (last == std::string::npos) {
      r.jobName.clear();
    } else {
      const size_t before = last == 0 ? std::string::npos : name.find_last_of("\\/", last - 1);
      const size_t from = before == std::string::npos ? 0 : before + 1;
      r.jobName = name.substr(from, last - from);
    }
  } else if (h.useDefaultJobName) {
    r.jobName = h.defaultJobName;
  } else {
    const std::string value = ExtractField(name, sep + h.customJobName, sep);
    r.jobName = value.empty() ? h.defaultJobName : value;
    if (value.empty()) return missing("Job Name");
  }
  return true;
}

bool CJdsData::ProcessHotFolder(const std::string& path, bool append) {
  const JdsHeaderSettings& h = HeaderSettings();
  if (path.find(kIntermediateMarker) != std::string::npos && (h.autoRes || h.autoNotch))
    return ReadIntermediateFile(path);
  return ScanFolder(path, append);
}

bool CJdsData::ScanFolder(const std::string& path, bool append) {
  if (!append) m_records.clear();
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(Wide(path + "*.*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return true;
  const auto later = [](const CJdsRecord& a, const CJdsRecord& b) { return a.fileTime < b.fileTime; };
  // Each image goes before the first record that is later than it. While the list is in time
  // order that is one stable merge of the scan, sorted, into the list.
  const bool merge = m_sortOrder == 1 && std::is_sorted(m_records.begin(), m_records.end(), later);
  std::vector<CJdsRecord> scanned;
  size_t added = 0;
  bool ok = true;
  do {
    const std::string name = win32::Utf16ToMultiByte(found.cFileName, CP_ACP);
    if (name == "." || name == "..") continue;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || !SupportedExtension(name.substr(dot))) continue;
    CJdsRecord r;
    r.copies = 1;
    r.imageRes = 200;
    r.fileTime = UnixSeconds(found.ftLastWriteTime);
    std::string error;
    if (!ParseImageName(path + name, r, error)) {
      m_lastError = error;
      ok = false;
      break;
    }
    m_current = r;
    if (merge) {
      scanned.push_back(std::move(r));
    } else {
      auto at = m_records.end();
      if (m_sortOrder == 1)
        at = std::find_if(m_records.begin(), m_records.end(),
                          [&](const CJdsRecord& other) { return other.fileTime > r.fileTime; });
      m_records.insert(at, std::move(r));
      ++added;
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  if (merge) {
    std::stable_sort(scanned.begin(), scanned.end(), later);
    std::vector<CJdsRecord> merged;
    merged.reserve(m_records.size() + scanned.size());
    std::merge(std::make_move_iterator(m_records.begin()), std::make_move_iterator(m_records.end()),
               std::make_move_iterator(scanned.begin()), std::make_move_iterator(scanned.end()),
               std::back_inserter(merged), later);
    added = scanned.size();
    m_records = std::move(merged);
  }
  if (!ok) return false;
  ApplyEndOfFolderMarks(added);
  return true;
}

bool CJdsData::ReadIntermediateFile(const std::string& path) {
  const JdsHeaderSettings& h = HeaderSettings();
  std::string text;
  DWORD expected = 0;
  if (!ReadWholeFile(path, text, &expected)) {
    m_lastError = "JDS Error: Failed to open " + NameWithoutFolder(path);
    return false;
  }
  if (text.size() != expected) {
    m_lastError = "JDS Error: File length and read length are not equal.\n" + NameWithoutFolder(path);
    return false;
  }
  const std::string entryEnd = "\x02\r\n";
  // Parsed in full before anything changes: the file is deleted only when every entry was read.
  std::vector<CJdsRecord> parsed;
  CJdsRecord r = m_current;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find(entryEnd, from);
    const std::string entry = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    from = end == std::string::npos ? text.size() : end + entryEnd.size();
    if (end == std::string::npos && Blank(entry)) break;
    const size_t one = entry.find('\x01');
    const std::string image = entry.substr(0, one);
    const std::string values = one == std::string::npos ? std::string() : entry.substr(one + 1);
    std::string error;
    if (!ParseImageName(image, r, error)) {
      m_lastError = error;
      return false;
    }
    if (h.autoRes) r.imageRes = LONG(std::atol(ItemValue(values, "RES=", '\x04').c_str()));
    if (h.autoNotch) {
      // A notch in dots needs the resolution to become a distance.
      if (r.imageRes <= 0) {
        m_lastError = "JDS Error: Image resolution missing in file: \n" + image;
        return false;
      }
      r.notchGapDistance = float(double(std::atol(ItemValue(values, "NOTCH=", '\x03').c_str())) / r.imageRes);
    }
    if (h.backprintOption > 0) r.backprint = ItemValue(values, "BKPRINT=", '\x05');
    parsed.push_back(r);
  }
  DeleteFileW(Wide(path).c_str());
  m_records.insert(m_records.end(), parsed.begin(), parsed.end());
  if (!parsed.empty()) m_current = parsed.back();
  ApplyEndOfFolderMarks(parsed.size());
  return true;
}

void CJdsData::ApplyEndOfFolderMarks(size_t added) {
  if (added == 0 || m_records.empty()) return;
  const JdsHeaderSettings& h = HeaderSettings();
  if (h.useDefaultCut && h.defaultCut == 1) m_records.back().cut = m_current.cut = 1;
  if (h.useDefaultEndOfOrderNotch && h.defaultEndOfOrderNotch == 1)
    m_records.back().endOfOrderNotch = m_current.endOfOrderNotch = 1;
}

}  // namespace ristow
