/*
 * Turns an in-memory tree of registry keys into line-based text and back. SerializeHive writes a
 * header line, then a [path] section per key with one name=data line per value; ParseHive rebuilds
 * the tree from such text through Add and SetValue, and gives null as soon as a line does not fit.
 * The two directions mirror each other: ParseValue has to restore the bytes ValueData started
 * from, so data that does not fit its type's readable form goes out as hex. Names are looked up by
 * their upper-case fold, while the spelling first given is the one stored and written. The index
 * m_valueIndex holds positions in values, so both must change together.
 */
#include "registry/hive.h"

#include <algorithm>
#include <cstdio>

#include "win32/codepage.h"

namespace velmora::registry {

namespace {

// ParseHive compares the first line with this text exactly, so changing it makes hives already
// saved unreadable.
const char kHeader[] = "Velmora registry hive 1";

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

void AppendEscape(std::string& out, char16_t c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%%%04X", unsigned(c));
  out += buf;
}

// Text to UTF-8; characters the form reserves, controls and unpaired surrogates
// become %XXXX (one UTF-16 unit in hexadecimal).
std::string EncodeText(std::u16string_view s, std::u16string_view reserved) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    // The percent sign is escaped along with the caller's reserved characters because DecodeText
    // takes it as the start of an escape. Escaping line breaks here also keeps a name or string on
    // one line, which ParseHive relies on.
    if (c < 0x20 || c == 0x7F || c == u'%' || reserved.find(c) != std::u16string_view::npos) {
      AppendEscape(out, c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
      // = 0x1F600, written as four bytes. The extra step of i then passes over the low half.
      AppendUtf8(out, 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendEscape(out, c);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The inverse of EncodeText. It returns false on a broken escape or byte sequence, and out may
// then hold the part decoded so far.
bool DecodeText(std::string_view s, std::u16string& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    unsigned char b = (unsigned char)s[i];
    if (b == '%') {
      if (i + 5 > s.size()) return false;
      uint32_t v = 0;
      for (size_t k = 1; k <= 4; ++k) {
        int d = HexDigit(s[i + k]);
        if (d < 0) return false;
        v = v * 16 + unsigned(d);
      }
      // The unit is appended as it stands, so an unpaired surrogate that EncodeText escaped comes
      // back unchanged.
      out += char16_t(v);
      i += 5;
      continue;
    }
    uint32_t cp;
    size_t n;
    if (b < 0x80) {
      cp = b;
      n = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      n = 4;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text fails here, before the loop below would read past
    // it.
    if (i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      unsigned char cb = (unsigned char)s[i + k];
      if ((cb & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cb & 0x3F);
    }
    // Code points above the 16-bit range become a surrogate pair again: 0x1F600 less 0x10000 is
    // 0xF600, whose upper bits give D83D and lower ten bits DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += n;
  }
  return true;
}

// Copies the bytes rather than casting the pointer, so their alignment does not matter. An odd
// last byte would be dropped, which is why ValueData checks for an even size first.
std::u16string UnitsOf(const std::vector<BYTE>& data) {
  std::u16string s(data.size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), data.data(), s.size() * 2);
  return s;
}

std::string Quote(std::u16string_view s) { return "\"" + EncodeText(s, u"\"") + "\""; }

// The form that fits any type and any bytes: the type in decimal, then two-digit bytes with commas
// between them. The bytes 01 0a of type 3 give hex(3):01,0a, and empty data leaves nothing after
// the colon.
std::string HexData(const RegValue& v) {
  std::string out = "hex(" + std::to_string(v.type) + "):";
  char buf[4];
  for (size_t i = 0; i < v.data.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", v.data[i]);
    out += buf;
  }
  return out;
}

// Picks the readable form only when ParseValue can rebuild the same bytes from it; otherwise
// control falls through to HexData.
std::string ValueData(const RegValue& v) {
  if ((v.type == REG_SZ_T || v.type == REG_EXPAND_SZ_T) && v.data.size() % 2 == 0 && v.data.size() >= 2) {
    std::u16string s = UnitsOf(v.data);
    // The quoted form drops the closing zero and ParseValue adds it back. A string without that
    // zero, or with another zero inside, would not come back the same and so goes to hex.
    if (s.back() == 0 && s.find(u'\0') == s.size() - 1) {
      s.pop_back();
      return (v.type == REG_SZ_T ? "sz:" : "expand_sz:") + Quote(s);
    }
  }
  if (v.type == REG_MULTI_SZ_T && v.data.size() % 2 == 0 && v.data.size() >= 2) {
    std::u16string s = UnitsOf(v.data);
    // A well-formed list: strings, each ended by a zero, then one more zero (an empty
    // list is a single zero or two).
    bool ok = s.size() >= 2 ? (s[s.size() - 1] == 0 && s[s.size() - 2] == 0) : s[0] == 0;
    if (ok) {
      std::string out = "multi_sz:";
      std::u16string_view body(s);
      // Takes off the last string's zero and the list's own, leaving zeros only between strings: a
      // 0 b 0 0 becomes a 0 b and is written as "a","b". A list of one zero has just that one to
      // remove and is written with nothing after the colon.
      body.remove_suffix(s.size() >= 2 ? 2 : 1);
      if (s.size() > 2) {
        bool first = true;
        size_t start = 0;
        for (;;) {
          size_t end = body.find(u'\0', start);
          std::u16string_view part =
              body.substr(start, end == std::u16string_view::npos ? body.npos : end - start);
          // An empty string inside the list gives up the readable form, and the whole value goes
          // to hex.
          if (part.empty()) {
            ok = false;
            break;
          }
          out += (first ? "" : ",") + Quote(part);
          first = false;
          if (end == std::u16string_view::npos) break;
          start = end + 1;
        }
      } else if (s.size() == 2) {
        out += "-";  // an empty list stored as two zeros
      }
      if (ok) return out;
    }
  }
  char buf[32];
  // A number type with any other data size fails these tests and is written as hex.
  if (v.type == REG_DWORD_T && v.data.size() == 4) {
    DWORD d;
    std::memcpy(&d, v.data.data(), 4);
    std::snprintf(buf, sizeof buf, "dword:%08x", d);
    return buf;
  }
  if (v.type == REG_QWORD_T && v.data.size() == 8) {
    uint64_t q;
    std::memcpy(&q, v.data.data(), 8);
    std::snprintf(buf, sizeof buf, "qword:%016llx", (unsigned long long)q);
    return buf;
  }
  return HexData(v);
}

void SerializeKey(const RegKey& key, const std::string& path, std::string& out, bool isRoot) {
  // The root gets a section, written [], only when it holds values. Other keys are written even
  // when empty, since their section may be the only trace of them.
  if (!isRoot || !key.values.empty()) {
    out += "\n[" + path + "]\n";
    for (const RegValue& v : key.values) {
      out += v.name.empty() ? std::string("@") : Quote(v.name);
      out += "=" + ValueData(v) + "\n";
    }
  }
}

// Reads a quoted string at s[pos]; pos ends behind the closing quote.
bool ReadQuoted(std::string_view s, size_t& pos, std::u16string& out) {
  if (pos >= s.size() || s[pos] != '"') return false;
  // The next quote is certain to be the closing one, because Quote writes a quote inside the text
  // as %0022.
  size_t end = s.find('"', pos + 1);
  if (end == std::string_view::npos) return false;
  if (!DecodeText(s.substr(pos + 1, end - pos - 1), out)) return false;
  pos = end + 1;
  return true;
}

void PushUnits(std::vector<BYTE>& data, std::u16string_view s) {
  size_t at = data.size();
  data.resize(at + s.size() * 2);
  if (!s.empty()) std::memcpy(data.data() + at, s.data(), s.size() * 2);
}

bool ParseValue(std::string_view line, RegValue& v) {
  size_t pos = 0;
  if (line.starts_with("@=")) {
    // Leaves pos on the equals sign, where ReadQuoted also leaves it, and the name stays empty for
    // the default value.
    pos = 1;
  } else if (!ReadQuoted(line, pos, v.name)) {
    return false;
  }
  if (pos >= line.size() || line[pos] != '=') return false;
  std::string_view rest = line.substr(pos + 1);
  auto take = [&](std::string_view prefix) {
    if (!rest.starts_with(prefix)) return false;
    rest.remove_prefix(prefix.size());
    return true;
  };
  std::u16string text;
  if (take("sz:") || take("expand_sz:")) {
    // take has already removed the prefix from rest, so the type is read from the line again.
    v.type = line.substr(pos + 1).starts_with("sz:") ? REG_SZ_T : REG_EXPAND_SZ_T;
    size_t p = 0;
    if (!ReadQuoted(rest, p, text) || p != rest.size()) return false;
    text += u'\0';
    PushUnits(v.data, text);
    return true;
  }
  if (take("multi_sz:")) {
    v.type = REG_MULTI_SZ_T;
    if (rest.empty()) {
      PushUnits(v.data, std::u16string(1, u'\0'));
      return true;
    }
    if (rest == "-") {
      PushUnits(v.data, std::u16string(2, u'\0'));
      return true;
    }
    size_t p = 0;
    for (;;) {
      if (!ReadQuoted(rest, p, text)) return false;
      text += u'\0';
      PushUnits(v.data, text);
      // Testing for the end first keeps the rest[p] below within the text.
      if (p == rest.size()) break;
      if (rest[p] != ',') return false;
      ++p;
    }
    PushUnits(v.data, std::u16string(1, u'\0'));
    return true;
  }
  auto parseHex = [](std::string_view digits, uint64_t& out) {
    // Sixteen digits fill 64 bits, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 16) return false;
    out = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) return false;
      out = out * 16 + unsigned(d);
    }
    return true;
  };
  uint64_t n;
  if (take("dword:")) {
    if (rest.size() != 8 || !parseHex(rest, n)) return false;
    v.type = REG_DWORD_T;
    DWORD d = DWORD(n);
    v.data.assign((BYTE*)&d, (BYTE*)&d + 4);
    return true;
  }
  if (take("qword:")) {
    if (rest.size() != 16 || !parseHex(rest, n)) return false;
    v.type = REG_QWORD_T;
    v.data.assign((BYTE*)&n, (BYTE*)&n + 8);
    return true;
  }
  if (take("hex(")) {
    size_t close = rest.find("):");
    if (close == std::string_view::npos) return false;
    uint64_t type;
    std::string_view typeText = rest.substr(0, close);
    for (char c : typeText)
      if (c < '0' || c > '9') return false;
    // Ten digits are enough for the largest 32-bit type, 4294967295. With the digit check above,
    // this keeps stoull from throwing; the range test after it refuses larger ten-digit numbers.
    if (typeText.empty() || typeText.size() > 10) return false;
    type = std::stoull(std::string(typeText));
    if (type > 0xFFFFFFFFull) return false;
    v.type = DWORD(type);
    rest.remove_prefix(close + 2);
    while (!rest.empty()) {
      if (rest.size() < 2 || !parseHex(rest.substr(0, 2), n)) return false;
      v.data.push_back(BYTE(n));
      rest.remove_prefix(2);
      if (!rest.empty()) {
        if (rest[0] != ',') return false;
        rest.remove_prefix(1);
      }
    }
    return true;
  }
  return false;
}

}  // namespace

// Folds unit by unit, so the length stays the same. This is the key form of both subkeys and
// m_valueIndex, and lookups must go through it.
std::u16string FoldName(std::u16string_view name) {
  std::u16string out(name);
  for (char16_t& c : out) c = win32::ToUpper(c);
  return out;
}

bool NamesEqual(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (win32::ToUpper(a[i]) != win32::ToUpper(b[i])) return false;
  return true;
}

RegKey* RegKey::Find(std::u16string_view n) const {
  auto it = subkeys.find(FoldName(n));
  return it == subkeys.end() ? nullptr : it->second.get();
}

// Returns the existing subkey when the name differs only in case, and that key keeps its first
// spelling.
RegKey* RegKey::Add(std::u16string_view n) {
  auto& slot = subkeys[FoldName(n)];
  if (!slot) {
    slot = std::make_unique<RegKey>();
    slot->name = n;
  }
  return slot.get();
}

// Moves all descendants onto a heap list and frees them one at a time. Each key has lost its
// children by the time it is destroyed, so a deep tree does not recurse through nested destructors
// and exhaust the call stack.
RegKey::~RegKey() {
  std::vector<std::unique_ptr<RegKey>> doomed;
  for (auto& [folded, sub] : subkeys) doomed.push_back(std::move(sub));
  subkeys.clear();
  while (!doomed.empty()) {
    std::unique_ptr<RegKey> k = std::move(doomed.back());
    doomed.pop_back();
    for (auto& [folded, sub] : k->subkeys) doomed.push_back(std::move(sub));
    k->subkeys.clear();
  }
}

RegValue* RegKey::FindValue(std::u16string_view n) {
  auto it = m_valueIndex.find(FoldName(n));
  return it == m_valueIndex.end() ? nullptr : &values[it->second];
}

// Finds or adds: a new value starts with type 0 and no data for the caller to fill. The reference
// points into values, so don't keep it across a later addition or removal.
RegValue& RegKey::SetValue(std::u16string_view n) {
  auto [it, added] = m_valueIndex.try_emplace(FoldName(n), values.size());
  if (added) values.push_back(RegValue{std::u16string(n), 0, {}});
  return values[it->second];
}

void RegKey::ClearValues() {
  values.clear();
  m_valueIndex.clear();
}

const RegValue* RegKey::FindValue(std::u16string_view n) const {
  return const_cast<RegKey*>(this)->FindValue(n);
}

bool RegKey::RemoveValue(std::u16string_view n) {
  auto it = m_valueIndex.find(FoldName(n));
  if (it == m_valueIndex.end()) return false;
  // The position is copied out because erasing the index entry ends the iterator's life.
  const size_t at = it->second;
  values.erase(values.begin() + ptrdiff_t(at));
  m_valueIndex.erase(it);
  // Values behind the removed one have moved down a place, so their positions follow: after
  // removing position 1 of 0, 1, 2, the entry for 2 becomes 1.
  for (auto& [folded, index] : m_valueIndex)
    if (index > at) --index;
  return true;
}

bool RegKey::RemoveSubkey(std::u16string_view n) { return subkeys.erase(FoldName(n)) != 0; }

std::string SerializeHive(const RegKey& root) {
  std::string out = kHeader;
  out += "\n";
  // Depth first with subkeys in name order, on a stack of our own rather than the call stack.
  struct Pending {
    const RegKey* key;
    std::string path;
  };
  SerializeKey(root, "", out, true);
  std::vector<Pending> todo;
  auto pushChildren = [&](const RegKey& key, const std::string& path) {
    // Pushed in reverse because the stack hands back the last one first; this brings the subkeys
    // out in forward order, each followed by its own subtree.
    for (auto it = key.subkeys.rbegin(); it != key.subkeys.rend(); ++it) {
      std::string name = EncodeText(it->second->name, u"[]\\\"");
      todo.push_back({it->second.get(), path.empty() ? name : path + "\\" + name});
    }
  };
  pushChildren(root, "");
  while (!todo.empty()) {
    // Taken off the stack before pushChildren adds to it, since growth could move the entries.
    Pending cur = std::move(todo.back());
    todo.pop_back();
    SerializeKey(*cur.key, cur.path, out, false);
    pushChildren(*cur.key, cur.path);
  }
  return out;
}

std::unique_ptr<RegKey> ParseHive(const std::string& text) {
  auto root = std::make_unique<RegKey>();
  size_t pos = 0;
  bool header = false;
  RegKey* current = nullptr;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string_view line(text.data() + pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!header) {
      // The header must be the very first line; even a blank line before it is refused.
      if (line != kHeader) return nullptr;
      header = true;
      continue;
    }
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.back() != ']') return nullptr;
      std::string_view path = line.substr(1, line.size() - 2);
      // Each path starts again from the root, and Add creates parents that have no section of
      // their own. A repeated section continues the same key, and [] selects the root itself.
      current = root.get();
      size_t depth = 0;
      while (!path.empty()) {
        size_t sep = path.find('\\');
        std::string_view part = path.substr(0, sep);
        std::u16string name;
        // Five bytes (%XXXX) is the longest form of one unit: a longer part cannot be a name.
        if (part.empty() || part.size() > kMaxKeyName * 5 || ++depth > kMaxKeyDepth) return nullptr;
        // A zero or a backslash inside a name would make a key no path can reach.
        if (!DecodeText(part, name) || name.size() > kMaxKeyName ||
            name.find_first_of(std::u16string_view(u"\0\\", 2)) != std::u16string::npos)
          return nullptr;
        current = current->Add(name);
        path = sep == std::string_view::npos ? std::string_view() : path.substr(sep + 1);
      }
      continue;
    }
    // A value line before the first section has no key to belong to.
    if (!current) return nullptr;
    RegValue v;
    if (!ParseValue(line, v) || v.name.size() > kMaxValueName || v.name.find(u'\0') != std::u16string::npos)
      return nullptr;
    // A name that appears twice in a key keeps its first place and spelling but takes the later
    // type and data.
    RegValue& slot = current->SetValue(v.name);
    slot.type = v.type;
    slot.data = std::move(v.data);
  }
  // Only empty text gets here without a header.
  return header ? std::move(root) : nullptr;
}

}  // namespace velmora::registry
