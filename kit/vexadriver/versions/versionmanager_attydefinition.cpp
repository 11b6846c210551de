/*
 * Reads attribute definitions from a text file and checks values against them. LoadVersion hands
 * lines to _ParseLine, which stores an entry in m_entries and enters its address in m_table, a
 * hash table that _Find searches by id. The checks then go from the entry's type and width to its
 * list of allowed texts and last to its intervals; a value has to satisfy both of the latter where
 * both are given. Two things must stay in step with m_entries: the pointers in m_table, and the
 * converted bounds MakeBounds prepares for an entry's type.
 */
#include "vexadriver/versions/versionmanager_attydefinition.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>

#include "trelby/logif.h"
#include "trelby/os.h"
#include "trelby/textfile.h"
#include "trelby/variant.h"
#include "vexadriver/records/implatty.h"
#include "vexadriver/records/implrecord.h"
#include "vexadriver/versions/definitionfiles.h"

namespace qel {

namespace df = definitionfiles;

namespace {

constexpr unsigned int kLineBuffer = 512;
// The most bytes an attribute value holds.
constexpr size_t kMaxValueSize = 0xFFFF;

// A number's decimal text, as GenConvert writes it, made in place.
class NumberText {
 public:
  // The text returned lies in m_text, so it lasts until the next number is written into the same
  // object or the object goes away.
  template <typename T>
  std::string_view Of(T v) {
    const auto end = std::to_chars(m_text, m_text + sizeof m_text, v).ptr;
    return {m_text, static_cast<size_t>(end - m_text)};
  }
  // The text a number or truth value converts to; empty without data for other kinds.
  std::string_view Of(const CVariant& value) {
    // Callers tell "no number" from a text by the null data pointer, not by the length.
    switch (value.GetType()) {
      case CVariant::VT_Int8:
      case CVariant::VT_Int16:
      case CVariant::VT_Int32: {
        int v = 0;
        return value.Get(v) ? Of(v) : std::string_view();
      }
      case CVariant::VT_UInt8:
      case CVariant::VT_UInt16:
      case CVariant::VT_UInt32: {
        unsigned int v = 0;
        return value.Get(v) ? Of(v) : std::string_view();
      }
      case CVariant::VT_Bool: {
        bool v = false;
        return value.Get(v) ? std::string_view(v ? "1" : "0") : std::string_view();
      }
      default:
        return {};
    }
  }

 private:
  // The longest text of a 32-bit number is -2147483648 with 11 characters, so to_chars has room
  // and its error code needs no test.
  char m_text[16];
};

bool IsGroupSeparator(char c) { return c == '{' || c == '[' || c == ']' || c == '}' || c == ','; }

// Empty items are dropped and blanks are kept: "1,,2" gives "1" and "2", but "1, 2" gives "1" and
// " 2".
std::vector<std::string> GroupItems(const std::string& group) {
  std::vector<std::string> items;
  std::string item;
  for (char c : group) {
    if (IsGroupSeparator(c)) {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  // The last item has no separator behind it, so the loop has not stored it yet.
  if (!item.empty()) items.push_back(item);
  return items;
}

// "[from,until]" adds an interval, "{a,b,...}" list entries; anything else is skipped.
void ParseValues(const std::string& column, _atty_s& entry) {
  if (column == "-") return;
  // For example "[1,10]{5,7}" adds the interval 1 to 10 and the list entries 5 and 7; CheckAtty
  // then accepts 5 and refuses 6, which is in the interval but not in the list.
  size_t i = 0;
  while (i < column.size()) {
    const char open = column[i];
    if (open != '[' && open != '{') {
      ++i;
      continue;
    }
    const size_t close = column.find(open == '[' ? ']' : '}', i + 1);
    // Without a closing bracket only the opening one is skipped, so a complete group further on is
    // still found.
    if (close == std::string::npos) {
      ++i;
      continue;
    }
    const std::vector<std::string> items = GroupItems(column.substr(i + 1, close - i - 1));
    if (open == '[') {
      // An interval needs two items. Further ones are ignored, so "[1,10,20]" means 1 to 10.
      if (items.size() >= 2) entry.ranges.emplace_back(items[0], items[1]);
    } else {
      entry.list.insert(entry.list.end(), items.begin(), items.end());
    }
    i = close + 1;
  }
}

// Reads the number the text starts with and ignores what follows, so "12x" gives 12; text that
// starts with no number fails.
bool ReadUnsigned(const std::string& text, unsigned int& value) {
  return std::sscanf(text.c_str(), "%u", &value) == 1;
}

// The variant kind a value of the type is compared in; VT_Empty for types without one.
CVariant::type_e CompareKind(unsigned int type) {
  switch (type) {
    case VAT_Cardinal:
      return CVariant::VT_UInt32;
    case VAT_Integer:
      return CVariant::VT_Int32;
    case VAT_Boolean:
      return CVariant::VT_Bool;
    default:
      break;
  }
  switch (gGetStringType(type)) {
    case ST_Narrow:
      return CVariant::VT_String;
    case ST_Wide:
      return CVariant::VT_WString;
    default:
      return CVariant::VT_Empty;
  }
}

// A bound that does not convert is compared as it stands, which fails across kinds.
std::pair<CVariant, CVariant> Bounds(const std::pair<std::string, std::string>& range,
                                     CVariant::type_e kind) {
  std::pair<CVariant, CVariant> bounds{CVariant(range.first.c_str()), CVariant(range.second.c_str())};
  bounds.first.ChangeType(kind);
  bounds.second.ChangeType(kind);
  return bounds;
}

bool IsNumberKind(CVariant::type_e kind) {
  return kind == CVariant::VT_Int32 || kind == CVariant::VT_UInt32 || kind == CVariant::VT_Bool;
}

// The value of a variant of a whole-number or truth-value kind, as that kind compares it.
bool NumberOf(const CVariant& value, CVariant::type_e kind, long long& number) {
  // No conversion is tried: a variant of another kind fails and leaves number untouched. This is
  // how MakeBounds notices a bound that could not be converted.
  if (value.GetType() != kind) return false;
  int i = 0;
  unsigned int u = 0;
  bool b = false;
  switch (kind) {
    case CVariant::VT_Int32:
      if (!value.Get(i)) return false;
      // long long holds the full range of int and unsigned int, so one comparison serves both
      // kinds without a change of sign.
      number = i;
      return true;
    case CVariant::VT_UInt32:
      if (!value.Get(u)) return false;
      number = u;
      return true;
    case CVariant::VT_Bool:
      if (!value.Get(b)) return false;
      number = b ? 1 : 0;
      return true;
    default:
      return false;
  }
}

// Converts the interval texts ahead of time so that a check need not do it. It has to run again
// whenever the type or the intervals of an entry change. For a whole-number type "[10,20]" gives a
// pair of variants in bounds and the pair 10, 20 in numberBounds; "[x,20]" gives the variants but
// no numbers.
void MakeBounds(_atty_s& entry, CVariant::type_e kind) {
  entry.bounds.clear();
  entry.numberBounds.clear();
  // -1 marks the bounds as not made; the real kind is set last, after both vectors are filled.
  entry.boundsKind = -1;
  if (entry.ranges.empty() || kind == CVariant::VT_Empty) return;
  for (const auto& range : entry.ranges) entry.bounds.push_back(Bounds(range, kind));
  // A bound that did not convert never compares true, so its interval is left out.
  if (IsNumberKind(kind))
    for (const auto& [from, until] : entry.bounds) {
      long long low = 0, high = 0;
      if (NumberOf(from, kind, low) && NumberOf(until, kind, high))
        entry.numberBounds.emplace_back(low, high);
    }
  entry.boundsKind = kind;
}

// True when the number lies in an interval, once the bounds are made for this kind; unknown otherwise.
std::optional<bool> InNumberRanges(long long number, CVariant::type_e kind, const _atty_s& entry) {
  // No value means "not prepared for this kind", and the caller takes the slower way. That differs
  // from false, which is the answer when the bounds are made but no interval holds the number, or
  // none could be converted.
  if (entry.boundsKind != kind || entry.bounds.size() != entry.ranges.size()) return std::nullopt;
  for (const auto& [from, until] : entry.numberBounds)
    if (from <= number && number <= until) return true;
  return false;
}

bool InRanges(const CVariant& value, CVariant::type_e kind, const _atty_s& entry) {
  if (entry.boundsKind == kind && entry.bounds.size() == entry.ranges.size()) {
    for (const auto& [from, until] : entry.bounds)
      if (from <= value && until >= value) return true;
    return false;
  }
  // Reached when the bounds were made for another kind, as when _CheckAttyValue passes the kind of
  // a stored attribute whose type differs from the entry's. The texts are then converted on each
  // call.
  for (const auto& [fromText, untilText] : entry.ranges) {
    CVariant from(fromText.c_str());
    CVariant until(untilText.c_str());
    // A bound that does not convert is compared as it stands, which fails across kinds.
    from.ChangeType(kind);
    until.ChangeType(kind);
    if (from <= value && until >= value) return true;
  }
  return false;
}

// Compares the texts exactly, so a list item "07" does not match the number 7. An empty list
// matches nothing, which is why callers first test whether there is a list.
bool InList(std::string_view text, const _atty_s& entry) {
  for (const std::string& item : entry.list)
    if (item == text) return true;
  return false;
}

}  // namespace

int VersionManager_AttyDefinition::LoadVersion(const char16_t* path, const CLogIF& log) {
  if (!path) return df::kNoPath;
  const std::u16string file(path);
  df::Log(log, "Loading AttyVersionDefinition from file: " + gcToString(file));
  VexaVersion version;
  if (!df::ParseName(df::FileName(file), "atty_", version)) {
    df::Log(log, "\tError: Filename pattern wrong, must be 'atty_N_N.txt'.");
    return -1;
  }
  // Set before the file is opened, so the version from the name stays in the object even when the
  // load fails later.
  m_vexaVersion = version;

  CTextFile text;
  if (!text.Open(path, CTextFile::OM_Read, CTextFile::TM_Ansi)) {
    // Read before logging, since the log call may change the error number.
    const int error = os_errno();
    df::Log(log, "\tError: Could not open the requested file.");
    // An error number of 0 becomes -1 so that a failed open does not look like success.
    return error != 0 ? error : -1;
  }
  char line[kLineBuffer];
  bool valid = false;
  unsigned int major = 0, minor = 0;
  // The first line has to give both numbers, as in "# Version: 1.4"; otherwise no further line is
  // read and the file counts as invalid.
  if (text.ReadLine(line, sizeof line) && std::sscanf(line, "# Version: %u.%u", &major, &minor) == 2) {
    valid = true;
    m_fileVersion = {major, minor};
    unsigned int number = 0;
    while (text.ReadLine(line, sizeof line)) {
      ++number;
      // Reading goes on after a bad line so that the log names each one. Entries from good lines
      // stay in m_entries even then, so the return code has to be looked at before the set is
      // used.
      if (!_ParseLine(line)) {
        df::Log(log, "\tError: Line " + std::to_string(number) + " is invalid.");
        valid = false;
      }
    }
  }
  text.Close();
  if (!valid) {
    df::Log(log, "\tError: This file is invalid");
    return VEXA_E_INVALIDFILE;
  }
  df::Log(log, "\tResult: Loaded version " + std::to_string(m_vexaVersion.GetMajor()) + "." +
                   std::to_string(m_vexaVersion.GetMinor()));
  return 0;
}

bool VersionManager_AttyDefinition::_ParseLine(char* line) {
  while (*line == ' ' || *line == '\t') ++line;
  // Cuts blanks and control characters, line ends included, from the end. The cast matters because
  // bytes from 0x80 up would be negative in a signed char and be cut as well.
  size_t length = std::strlen(line);
  while (length > 0 && static_cast<unsigned char>(line[length - 1]) <= 32) line[--length] = 0;
  if (length == 0 || line[0] == '#') return true;

  std::vector<std::string> columns;
  // A run of tabs counts as one separator, so a column cannot be left empty: a line with a gap
  // would shift the later columns to the left. The line is not blank here, so columns[0] exists.
  for (const char* p = line; *p;) {
    while (*p == '\t') ++p;
    if (!*p) break;
    const char* end = std::strchr(p, '\t');
    if (!end) end = p + std::strlen(p);
    columns.emplace_back(p, end);
    p = end;
  }

  _atty_s entry;
  unsigned int number = 0;
  if (!ReadUnsigned(columns[0], number)) return false;
  // Keeps the id within the 0 to 0xFFFF that _Find accepts.
  entry.id = static_cast<unsigned short>(number & 0xFFFF);
  if (columns.size() > 1) {
    entry.name = columns[1];
    if (entry.name.size() >= 2 && entry.name.front() == '"' && entry.name.back() == '"')
      entry.name = entry.name.substr(1, entry.name.size() - 2);
  }
  if (columns.size() > 2) {
    const unsigned int type = tsString2AttyType(columns[2].c_str());
    // 0 stands for a type text that is not known, which makes the line invalid.
    if (type == 0) return false;
    entry.type = static_cast<unsigned short>(type);
  }
  if (columns.size() > 3) {
    if (!ReadUnsigned(columns[3], number)) return false;
    entry.size = number;
  }
  if (columns.size() > 4) ParseValues(columns[4], entry);
  // Has to follow the type and the intervals, since it converts the one by the other.
  MakeBounds(entry, CompareKind(entry.type));
  // With a repeated id the first line wins, because try_emplace leaves an existing entry alone.
  // The address taken is that of the stored entry, not of the local one, which ends with this
  // call.
  _Index(&m_entries.try_emplace(entry.id, entry).first->second);
  return true;
}

VersionManager_AttyDefinition::VersionManager_AttyDefinition(const VersionManager_AttyDefinition& other)
    : m_entries(other.m_entries), m_fileVersion(other.m_fileVersion), m_vexaVersion(other.m_vexaVersion) {
  // The table holds addresses of entries in its own map. Copied pointers would lead into the other
  // object, so the table is built afresh.
  _Reindex();
}

VersionManager_AttyDefinition& VersionManager_AttyDefinition::operator=(
    const VersionManager_AttyDefinition& other) {
  if (this == &other) return *this;
  m_entries = other.m_entries;
  m_fileVersion = other.m_fileVersion;
  m_vexaVersion = other.m_vexaVersion;
  _Reindex();
  return *this;
}

// Enters an entry that is already in m_entries, with its id set. The table's size is a power of
// two, so the mask picks the first slot, and a taken slot moves the search to the next one: with
// 16 slots, ids 5 and 21 both start at slot 5, and the second goes to 6.
void VersionManager_AttyDefinition::_Index(const _atty_s* entry) {
  // At least half of the slots stay free, which keeps searches short and makes sure they end. With
  // 16 slots the ninth entry (16 < 18) causes a rebuild, which covers the new entry too.
  if (m_table.size() < 2 * m_entries.size()) {
    _Reindex();
    return;
  }
  const std::size_t mask = m_table.size() - 1;
  for (std::size_t i = entry->id & mask;; i = (i + 1) & mask) {
    if (!m_table[i] || m_table[i]->id == entry->id) {
      m_table[i] = entry;
      return;
    }
  }
}

// Chooses the smallest power of two, from 16 up, that is at least four times the number of
// entries: nine entries need 36 and get 64 slots. The surplus lets the count about double before
// _Index rebuilds again.
void VersionManager_AttyDefinition::_Reindex() {
  std::size_t size = 16;
  while (size < 4 * m_entries.size()) size *= 2;
  m_table.assign(size, nullptr);
  const std::size_t mask = size - 1;
  // entry has to be a reference into the map, because its address is kept in the table.
  for (const auto& [id, entry] : m_entries) {
    std::size_t i = id & mask;
    while (m_table[i]) i = (i + 1) & mask;
    m_table[i] = &entry;
  }
}

const _atty_s* VersionManager_AttyDefinition::_Find(int id) const {
  // An empty table has to be caught here: its size less one would wrap round and give a mask for
  // slots that do not exist.
  if (id < 0 || id > 0xFFFF || m_table.empty()) return nullptr;
  const std::size_t mask = m_table.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(id) & mask;; i = (i + 1) & mask) {
    const _atty_s* entry = m_table[i];
    // A free slot ends the search, so a slot in the middle of a run must not be emptied on its
    // own; DelAttyDefinition rebuilds the table instead.
    if (!entry) return nullptr;
    if (entry->id == id) return entry;
  }
}

int VersionManager_AttyDefinition::CheckAtty(int id, const CVariant& value) const {
  const _atty_s* entry = _Find(id);
  if (!entry) return VEXA_E_UNDEFINED;
  // A number of another width than 1, 2 or 4 bytes is a fault of the definition, not the value.
  if ((entry->type == VAT_Cardinal || entry->type == VAT_Integer) && entry->size != 1 && entry->size != 2 &&
      entry->size != 4)
    return VEXA_E_BADDEFINITION;

  // Numbers and truth values are judged here as an attribute of the entry's width would store them;
  // their text is made only for a list.
  NumberText number;
  std::string text;
  // Without a list every value counts as listed. Otherwise the case for the type decides, by the
  // text the value would have.
  bool listed = entry->list.empty();
  // The value as its whole-number or truth-value kind compares it, for the intervals.
  long long compared = 0;
  bool numeric = false;
  switch (entry->type) {
    case VAT_Cardinal: {
      unsigned int v = 0;
      if (!value.Get(v)) return VEXA_E_BADTYPE;
      // At 1 byte 255 passes, while 256 shifted right by 8 leaves 1 and is refused. Width 4 is
      // left out because shifting a 32-bit number by 32 bits is undefined.
      if (entry->size < 4 && (v >> (8 * entry->size)) != 0) return VEXA_E_BADSIZE;
      if (!listed) listed = InList(number.Of(v), *entry);
      compared = v;
      numeric = true;
      break;
    }
    case VAT_Integer: {
      int v = 0;
      if (!value.Get(v)) return VEXA_E_BADTYPE;
      if (entry->size < 4) {
        // Gives 128 for 1 byte, so -128 to 127 fits, and 32768 for 2 bytes.
        const int limit = 1 << (8 * entry->size - 1);
        if (v < -limit || v >= limit) return VEXA_E_BADSIZE;
      }
      if (!listed) listed = InList(number.Of(v), *entry);
      compared = v;
      numeric = true;
      break;
    }
    case VAT_Boolean: {
      bool v = false;
      if (!value.Get(v)) return VEXA_E_BADTYPE;
      // The attribute's width is held in 16 bits.
      if (static_cast<std::uint16_t>(entry->size) != 1) return VEXA_E_BADSIZE;
      if (!listed) listed = InList(v ? "1" : "0", *entry);
      compared = v ? 1 : 0;
      numeric = true;
      break;
    }
    case VAT_DateTime: {
      switch (value.GetType()) {
        case CVariant::VT_String:
        case CVariant::VT_WString:
          if (!value.Get(text)) return VEXA_E_BADTYPE;
          break;
        case CVariant::VT_Int32:
        case CVariant::VT_UInt32: {
          unsigned int seconds = 0;
          if (!value.Get(seconds) || GenConvertDateTime_t2s(static_cast<long>(seconds), text) != 0)
            return VEXA_E_BADTYPE;
          break;
        }
        default:
          return VEXA_E_BADTYPE;
      }
      // A temporary attribute judges the date text by its own rules, and its error code is passed
      // on. The list is compared with the text read back from it, so items have to be written in
      // that form.
      ImplAtty scratch(entry->id, entry->type, entry->size);
      if (const int code = scratch.Set(text.c_str()); code != 0) return code;
      if (!listed) listed = scratch.Get(text) == 0 && InList(text, *entry);
      break;
    }
    case VAT_DigitalString:
    case VAT_String:
    case VAT_StringPlus:
    case VAT_Unicode:
      if (gGetStringType(entry->type) == ST_Narrow) {
        size_t size = 0;
        std::string_view stored;
        // A number or truth value becomes text in the small buffer; other kinds are read through
        // the variant.
        if (const std::string_view formatted = number.Of(value); formatted.data()) {
          stored = formatted;
          size = formatted.size();
        } else {
          if (!value.Get(text)) return VEXA_E_BADTYPE;
          stored = text;
          size = text.size();
        }
        if (entry->id == VEXA_ATTY_BATCHNUMBER) {
          // Stored without leading zeros; a batch number that is no number is refused.
          unsigned int batch = 0;
          if (const int code = GenConvert(std::string(stored).c_str(), batch); code != 0) return code;
          // Overwrites the buffer stored may point into, which works because the conversion above
          // ran on a copy. size keeps the length as given: "000123" is stored as "123" but still
          // needs a width of 6.
          stored = number.Of(batch);
        }
        if (stored.size() > kMaxValueSize || size > entry->size) return VEXA_E_BADSIZE;
        if (!listed) listed = InList(stored, *entry);
      } else {
        std::u16string v;
        if (!value.Get(v)) return VEXA_E_BADTYPE;
        // A UTF-16 unit takes two bytes, so 10 of them need a width of 20.
        if (v.size() > kMaxValueSize / 2 || 2 * v.size() > entry->size) return VEXA_E_BADSIZE;
        // List items are narrow text, so the value is converted for the comparison; if that fails
        // it counts as not listed.
        if (!listed) listed = GenConvert(v.c_str(), text) == 0 && InList(text, *entry);
      }
      break;
    default:
      // A type from 1 to 11 without a case above cannot be checked by value; a number outside that
      // range means the definition itself is bad.
      return entry->type >= 1 && entry->type <= 11 ? static_cast<int>(VEXA_E_BADTYPE)
                                                   : static_cast<int>(VEXA_E_BADDEFINITION);
  }
  if (!listed) return VEXA_E_NOTALLOWED;

  const CVariant::type_e kind = CompareKind(entry->type);
  if (!entry->ranges.empty() && kind != CVariant::VT_Empty) {
    if (numeric)
      if (const std::optional<bool> inside = InNumberRanges(compared, kind, *entry))
        return *inside ? 0 : VEXA_E_NOTALLOWED;
    // A value already of the right kind is compared directly, which saves a copy.
    if (value.GetType() == kind) return InRanges(value, kind, *entry) ? 0 : VEXA_E_NOTALLOWED;
    CVariant converted(value);
    converted.ChangeType(kind);
    if (!InRanges(converted, kind, *entry)) return VEXA_E_NOTALLOWED;
  }
  return 0;
}

// CheckAtty(id, CVariant(value)) as the variant would read the value (a plain cast between the
// whole-number kinds, non-zero as true) for the whole-number and truth-value kinds; the variant's
// own comparison is left to it where the intervals' bounds are not made as numbers.
template <class T>
int VersionManager_AttyDefinition::_CheckNumber(int id, T value) const {
  const _atty_s* entry = _Find(id);
  if (!entry) return VEXA_E_UNDEFINED;
  // A truth value is read as a number only by the variant.
  if (std::is_same_v<T, bool> && entry->type != VAT_Boolean) return CheckAtty(id, CVariant(value));
  // The same tests in the same order as in CheckAtty, so that both ways give the same code; a
  // change to one has to be made in the other.
  if ((entry->type == VAT_Cardinal || entry->type == VAT_Integer) && entry->size != 1 && entry->size != 2 &&
      entry->size != 4)
    return VEXA_E_BADDEFINITION;
  NumberText number;
  bool listed = entry->list.empty();
  long long compared = 0;
  switch (entry->type) {
    case VAT_Cardinal: {
      // A negative number wraps: -1 becomes 4294967295, which fits width 4 but gives
      // VEXA_E_BADSIZE at width 2.
      const auto v = static_cast<unsigned int>(value);
      if (entry->size < 4 && (v >> (8 * entry->size)) != 0) return VEXA_E_BADSIZE;
      if (!listed) listed = InList(number.Of(v), *entry);
      compared = v;
      break;
    }
    case VAT_Integer: {
      const auto v = static_cast<int>(value);
      if (entry->size < 4) {
        const int limit = 1 << (8 * entry->size - 1);
        if (v < -limit || v >= limit) return VEXA_E_BADSIZE;
      }
      if (!listed) listed = InList(number.Of(v), *entry);
      compared = v;
      break;
    }
    case VAT_Boolean: {
      const bool v = value != 0;
      // The attribute's width is held in 16 bits.
      if (static_cast<std::uint16_t>(entry->size) != 1) return VEXA_E_BADSIZE;
      if (!listed) listed = InList(v ? "1" : "0", *entry);
      compared = v ? 1 : 0;
      break;
    }
    default:
      // Text and date types need conversions that CheckAtty already has.
      return CheckAtty(id, CVariant(value));
  }
  if (!listed) return VEXA_E_NOTALLOWED;
  if (entry->ranges.empty()) return 0;
  if (const std::optional<bool> inside = InNumberRanges(compared, CompareKind(entry->type), *entry))
    return *inside ? 0 : VEXA_E_NOTALLOWED;
  // The bounds are not ready for this kind, so the variant way decides.
  return CheckAtty(id, CVariant(value));
}

// _CheckNumber is a template defined in this file, so code elsewhere reaches it through these
// three overloads.
int VersionManager_AttyDefinition::CheckAttyValue(int id, int value) const { return _CheckNumber(id, value); }

int VersionManager_AttyDefinition::CheckAttyValue(int id, unsigned int value) const {
  return _CheckNumber(id, value);
}

int VersionManager_AttyDefinition::CheckAttyValue(int id, bool value) const { return _CheckNumber(id, value); }

// Checks an attribute as it is stored. The three tests run independently and their flags add up: a
// 4-byte VAT_Integer under a 2-byte VAT_Cardinal entry gets at least VCF_Size and VCF_Type. An id
// without an entry gives VCF_Unknown alone.
unsigned char VersionManager_AttyDefinition::CheckAtty(const ImplRecord* record, const ImplAtty* atty) const {
  if (!record || !atty) return 0;
  const _atty_s* entry = _Find(static_cast<int>(atty->GetAttyID()));
  if (!entry) return VCF_Unknown;
  unsigned char flags = 0;
  if (!_CheckAttySize(record, atty, *entry)) flags |= VCF_Size;
  if (!_CheckAttyType(record, atty, *entry)) flags |= VCF_Type;
  if (!_CheckAttyValue(record, atty, *entry)) flags |= VCF_Value;
  return flags;
}

bool VersionManager_AttyDefinition::_CheckAttySize(const ImplRecord*, const ImplAtty* atty,
                                                   const _atty_s& entry) const {
  const unsigned int size = atty->GetAttySize();
  // The attribute's own type selects the rule, not the entry's; a difference between the two is
  // left to _CheckAttyType.
  switch (atty->GetAttyType()) {
    case VAT_Cardinal:
    case VAT_Integer:
      return (size == 1 || size == 2 || size == 4) && size <= entry.size;
    case VAT_DigitalString:
    case VAT_StringPlus:
    case VAT_Unicode:
    case VAT_Pointer:
    case VAT_Binary:
    case VAT_Array:
      return size <= entry.size;
    case VAT_String:
      return size <= 255;
    case VAT_Boolean:
      return size == 1;
    case VAT_DateTime:
      return size == 7;
    default:
      return false;
  }
}

bool VersionManager_AttyDefinition::_CheckAttyType(const ImplRecord*, const ImplAtty* atty,
                                                   const _atty_s& entry) const {
  return atty->GetAttyType() == entry.type;
}

bool VersionManager_AttyDefinition::_CheckAttyValue(const ImplRecord*, const ImplAtty* atty,
                                                    const _atty_s& entry) const {
  std::string text;
  const bool readable = atty->Get(text) == 0;
  // An attribute that cannot be read as text fails if there is a list, but passes if there is
  // neither a list nor an interval.
  if (!entry.list.empty() && (!readable || !InList(text, entry))) return false;
  if (entry.ranges.empty()) return true;
  // Taken from the stored type, which may differ from the entry's; InRanges then converts the
  // bounds itself.
  const CVariant::type_e kind = CompareKind(atty->GetAttyType());
  if (!readable || kind == CVariant::VT_Empty || atty->GetAttyType() == VAT_DateTime) return false;
  CVariant value(text.c_str());
  if (!value.ChangeType(kind)) return false;
  return InRanges(value, kind, entry);
}

int VersionManager_AttyDefinition::GetAttyInformation(int id, unsigned int& type, unsigned int& size) const {
  const _atty_s* entry = _Find(id);
  if (!entry) return VEXA_E_UNDEFINED;
  type = entry->type;
  size = entry->size;
  return 0;
}

std::vector<int> VersionManager_AttyDefinition::GetAttyList() const {
  std::vector<int> ids;
  for (const auto& [id, entry] : m_entries) ids.push_back(id);
  // Makes the ids come out in ascending order whatever order the map has.
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string VersionManager_AttyDefinition::GetAttyName(int id) const {
  const _atty_s* entry = _Find(id);
  return entry ? entry->name : std::string();
}

std::string VersionManager_AttyDefinition::GetTypeName(unsigned int type) const {
  // Numbers outside 1 to 11 give an empty name without asking the conversion.
  return type >= 1 && type <= 11 ? tsAttyType2AlphaString(type) : std::string();
}

int VersionManager_AttyDefinition::AddAttyDefinition(int id, const char* name, unsigned int type,
                                                     unsigned int size) {
  // The arguments are all checked before the map is touched, so a refused call changes nothing.
  // The limit for ids is tighter than for a file line, which may go up to 65535.
  if (id <= 0 || id > 32767) return VEXA_E_BADATTYID;
  if (!name || !*name) return VEXA_E_NONAME;
  if (type == 0 || type > 11) return VEXA_E_BADATTYTYPE;
  if (size == 0 || size > 65535) return VEXA_E_BADSIZE;
  // An existing entry is changed in place, unlike a repeated line in a file. Its list and
  // intervals stay, so the bounds have to be made again for the new type.
  _atty_s& entry = m_entries[static_cast<unsigned short>(id)];
  entry.id = static_cast<unsigned short>(id);
  entry.name = name;
  entry.type = static_cast<unsigned short>(type);
  entry.size = size;
  MakeBounds(entry, CompareKind(entry.type));
  // Comes after the id is set, because _Index reads it from the entry.
  _Index(&entry);
  return 0;
}

int VersionManager_AttyDefinition::DelAttyDefinition(int id) {
  // The range test comes before the cast, which would turn 65536 into 0 and delete another entry.
  // After an erase the table still holds the old address, so it is rebuilt at once. An id without
  // an entry also returns 0.
  if (id >= 0 && id <= 0xFFFF && m_entries.erase(static_cast<unsigned short>(id)) != 0) _Reindex();
  return 0;
}

}  // namespace qel
