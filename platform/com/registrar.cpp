/*
 * Adds or removes registry keys as described by a text script. The parser first turns the entire
 * script into a tree of keys under each root, replacing %NAME% parts as it reads tokens; only then
 * does Register or Unregister walk the tree. A script that fails to parse therefore leaves the
 * registry untouched. Registering stops at the first failure and keeps what was already written,
 * while unregistering carries on past failures and reports none.
 */
#include "com/registrar.h"

#include <memory>
#include <vector>

#include "registry/registry.h"

namespace velmora::com {

namespace {

struct ScriptValue {
  // Tells a key without a default value from one whose default value is empty.
  bool present = false;
  DWORD type = REG_SZ;
  std::vector<BYTE> data;
};

struct ScriptKey {
  // Set by the word in front of the key's name; kNone also stands for a plain key.
  enum Flag { kNone, kNoRemove, kForceRemove, kDelete } flag = kNone;
  std::u16string name;
  ScriptValue value;
  std::vector<std::pair<std::u16string, ScriptValue>> values;
  std::vector<ScriptKey> subkeys;
};

// kWord is bare text and kText quoted text. The difference matters to Body, where only a bare word
// can be a keyword.
struct Token {
  enum Kind { kWord, kText, kOpen, kClose, kEquals, kEnd } kind;
  std::u16string text;
};

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Recursive descent with one token of look-ahead. Next and Replace report bad input through ok_,
// which is never set back, so the check at the top of a loop also catches an error in a token read
// earlier. The script and the replacement map are held by view and reference and must outlive the
// parser.
class Parser {
 public:
  Parser(std::u16string_view s, const std::map<std::u16string, std::u16string>& r)
      : s_(s), replacements_(r) {}

  bool Script(std::vector<std::pair<HKEY, ScriptKey>>& roots) {
    for (;;) {
      Token t = Next();
      if (!ok_) return false;
      if (t.kind == Token::kEnd) return true;
      if (t.kind != Token::kWord) return false;
      HKEY root = RootOf(t.text);
      if (!root) return false;
      // A nameless key that collects what stands between the root's braces; its subkeys are then
      // moved out under the root.
      ScriptKey holder;
      if (Next().kind != Token::kOpen || !Body(holder)) return false;
      for (ScriptKey& k : holder.subkeys) roots.emplace_back(root, std::move(k));
      if (!holder.values.empty()) return false;  // a hive's root takes no values
    }
  }

 private:
  static HKEY RootOf(const std::u16string& name) {
    if (name == u"HKCR" || name == u"HKEY_CLASSES_ROOT") return HKEY_CLASSES_ROOT;
    if (name == u"HKCU" || name == u"HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
    if (name == u"HKLM" || name == u"HKEY_LOCAL_MACHINE") return HKEY_LOCAL_MACHINE;
    return nullptr;
  }

  // Entries up to the closing brace.
  bool Body(ScriptKey& parent) {
    for (;;) {
      Token t = Next();
      if (!ok_) return false;
      if (t.kind == Token::kClose) return true;
      if (t.kind != Token::kWord && t.kind != Token::kText) return false;
      // Quoting a name takes away its special meaning: 'val' or 'Delete' in quotes is an ordinary
      // key name.
      if (t.kind == Token::kWord && t.text == u"val") {
        Token name = Next();
        if ((name.kind != Token::kWord && name.kind != Token::kText) || Next().kind != Token::kEquals)
          return false;
        ScriptValue v;
        if (!Value(v)) return false;
        parent.values.emplace_back(name.text, std::move(v));
        continue;
      }
      ScriptKey key;
      if (t.kind == Token::kWord &&
          (t.text == u"NoRemove" || t.text == u"ForceRemove" || t.text == u"Delete")) {
        key.flag = t.text == u"NoRemove"      ? ScriptKey::kNoRemove
                   : t.text == u"ForceRemove" ? ScriptKey::kForceRemove
                                              : ScriptKey::kDelete;
        t = Next();
        if (t.kind != Token::kWord && t.kind != Token::kText) return false;
      }
      key.name = t.text;
      if (key.name.empty()) return false;
      // Both the default value and the braces are optional. If neither follows, the token peeked
      // at belongs to the next entry and must stay unread.
      Token after = Peek();
      if (after.kind == Token::kEquals) {
        Next();
        if (!Value(key.value)) return false;
        after = Peek();
      }
      if (after.kind == Token::kOpen) {
        Next();
        if (!Body(key)) return false;
      }
      parent.subkeys.push_back(std::move(key));
    }
  }

  bool Value(ScriptValue& v) {
    Token type = Next();
    Token text = Next();
    if (type.kind != Token::kWord || text.kind != Token::kText) return false;
    v.present = true;
    if (type.text == u"s" || type.text == u"e") {
      v.type = type.text == u"s" ? REG_SZ : REG_EXPAND_SZ;
      const BYTE* p = reinterpret_cast<const BYTE*>(text.text.c_str());
      // The terminator is stored too, as the registry expects for strings: 'Apartment' has 9 units
      // and gives 20 bytes.
      v.data.assign(p, p + (text.text.size() + 1) * 2);
      return true;
    }
    if (type.text == u"d") {
      std::string digits(text.text.begin(), text.text.end());
      char* end = nullptr;
      // Base 0 accepts prefixes: '16' and '0x10' both give 16, and '010' gives 8. Any character
      // left over or a value above 0xFFFFFFFF fails the script.
      unsigned long long n = std::strtoull(digits.c_str(), &end, 0);
      if (digits.empty() || *end || n > 0xFFFFFFFFull) return false;
      DWORD d = DWORD(n);
      v.type = REG_DWORD;
      v.data.assign(reinterpret_cast<BYTE*>(&d), reinterpret_cast<BYTE*>(&d) + 4);
      return true;
    }
    if (type.text == u"b") {
      // Two digits make a byte, so '0aFF' gives 0x0A and 0xFF. An empty text gives an empty value.
      if (text.text.size() % 2) return false;
      v.type = REG_BINARY;
      for (size_t i = 0; i < text.text.size(); i += 2) {
        int hi = Hex(text.text[i]), lo = Hex(text.text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        v.data.push_back(BYTE(hi * 16 + lo));
      }
      return true;
    }
    return false;
  }

  static int Hex(char16_t c) {
    return c >= u'0' && c <= u'9'   ? c - u'0'
           : c >= u'a' && c <= u'f' ? c - u'a' + 10
           : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                    : -1;
  }

  // Restores the position but not ok_, so a bad token still fails the script.
  Token Peek() {
    size_t save = pos_;
    Token t = Next();
    pos_ = save;
    return t;
  }

  Token Next() {
    while (pos_ < s_.size() && IsSpace(s_[pos_])) ++pos_;
    if (pos_ >= s_.size()) return {Token::kEnd, {}};
    char16_t c = s_[pos_];
    if (c == u'{') return ++pos_, Token{Token::kOpen, {}};
    if (c == u'}') return ++pos_, Token{Token::kClose, {}};
    if (c == u'=') return ++pos_, Token{Token::kEquals, {}};
    if (c == u'\'') {
      std::u16string raw;
      // A doubled quote adds one quote and goes on, so 'it''s' reads as it's; a single one ends
      // the text. Running out of input first is an error.
      for (++pos_;; ++pos_) {
        if (pos_ >= s_.size()) {
          ok_ = false;
          return {Token::kEnd, {}};
        }
        if (s_[pos_] == u'\'') {
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == u'\'') {
            raw += u'\'';
            ++pos_;
            continue;
          }
          ++pos_;
          break;
        }
        raw += s_[pos_];
      }
      return {Token::kText, Replace(raw)};
    }
    // The character here is no space, brace, equals sign or quote, so a word has at least one
    // character and the parser always advances.
    size_t start = pos_;
    while (pos_ < s_.size() && !IsSpace(s_[pos_]) && s_[pos_] != u'{' && s_[pos_] != u'}' &&
           s_[pos_] != u'=' && s_[pos_] != u'\'')
      ++pos_;
    return {Token::kWord, Replace(std::u16string(s_.substr(start, pos_ - start)))};
  }

  // Works on a finished token, so braces, spaces or quotes in a replacement can't change the
  // script's structure. Inserted text isn't scanned again: a percent sign in it stays as it is.
  std::u16string Replace(const std::u16string& in) {
    std::u16string out;
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i] != u'%') {
        out += in[i];
        continue;
      }
      size_t end = in.find(u'%', i + 1);
      if (end == std::u16string::npos) {
        ok_ = false;
        return out;
      }
      // Two percent signs in a row give one, so 100%% becomes 100%.
      if (end == i + 1) {
        out += u'%';
      } else {
        auto it = replacements_.find(in.substr(i + 1, end - i - 1));
        if (it == replacements_.end()) {
          ok_ = false;
          return out;
        }
        out += it->second;
      }
      i = end;
    }
    return out;
  }

  std::u16string_view s_;
  const std::map<std::u16string, std::u16string>& replacements_;
  size_t pos_ = 0;
  bool ok_ = true;
};

HRESULT FromWin32(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(DWORD(rc)); }

// Creates the key, or opens it if it exists, then writes its values before going down into its
// subkeys.
HRESULT Register(HKEY parent, const ScriptKey& key) {
  if (key.flag == ScriptKey::kDelete) {
    LONG rc = RegDeleteTreeW(parent, key.name.c_str());
    // A key that is already gone is what Delete wants, so that counts as success.
    return rc == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(rc);
  }
  if (key.flag == ScriptKey::kForceRemove) {
    LONG rc = RegDeleteTreeW(parent, key.name.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return FromWin32(rc);
  }
  HKEY k;
  LONG rc = RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (rc != ERROR_SUCCESS) return FromWin32(rc);
  HRESULT hr = S_OK;
  if (key.value.present)
    hr = FromWin32(
        RegSetValueExW(k, nullptr, 0, key.value.type, key.value.data.data(), DWORD(key.value.data.size())));
  for (size_t i = 0; SUCCEEDED(hr) && i < key.values.size(); ++i) {
    const auto& [name, v] = key.values[i];
    hr = FromWin32(RegSetValueExW(k, name.c_str(), 0, v.type, v.data.data(), DWORD(v.data.size())));
  }
  // A failed value or subkey ends the loops but still reaches RegCloseKey.
  for (size_t i = 0; SUCCEEDED(hr) && i < key.subkeys.size(); ++i) hr = Register(k, key.subkeys[i]);
  RegCloseKey(k);
  return hr;
}

void Unregister(HKEY parent, const ScriptKey& key) {
  // Delete entries are removed here as well, not just on registering.
  if (key.flag == ScriptKey::kForceRemove || key.flag == ScriptKey::kDelete) {
    RegDeleteTreeW(parent, key.name.c_str());
    return;
  }
  HKEY k;
  if (RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return;
  for (const auto& [name, v] : key.values) RegDeleteValueW(k, name.c_str());
  // Children go first, so that the count below sees only subkeys that remain.
  for (const ScriptKey& sub : key.subkeys) Unregister(k, sub);
  // Starts at 1 so that a failed query keeps the key instead of deleting it.
  DWORD subkeys = 1;
  RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr);
  RegCloseKey(k);
  // A subkey left over, for example one added by another program, keeps its parent in place.
  if (key.flag != ScriptKey::kNoRemove && subkeys == 0) RegDeleteKeyW(parent, key.name.c_str());
}

}  // namespace

HRESULT UpdateRegistryFromScript(std::u16string_view script,
                                 const std::map<std::u16string, std::u16string>& replacements,
                                 bool doRegister) {
  std::vector<std::pair<HKEY, ScriptKey>> roots;
  Parser parser(script, replacements);
  if (!parser.Script(roots)) return DISP_E_EXCEPTION;
  for (const auto& [root, key] : roots) {
    if (doRegister) {
      if (HRESULT hr = Register(root, key); FAILED(hr)) return hr;
    } else {
      Unregister(root, key);
    }
  }
  return S_OK;
}

}  // namespace velmora::com
