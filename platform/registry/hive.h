// In-memory form of one hive and its text form. Internal to the registry library.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "win32/types.h"

namespace velmora::registry {
// Value types, spelled here so that this header needs nothing else.
enum : DWORD { REG_SZ_T = 1, REG_EXPAND_SZ_T = 2, REG_DWORD_T = 4, REG_MULTI_SZ_T = 7, REG_QWORD_T = 11 };
}  // namespace velmora::registry

namespace velmora::registry {

// Names compare without regard to case, as the registry does; the case given at
// creation is what enumeration shows.
std::u16string FoldName(std::u16string_view name);
bool NamesEqual(std::u16string_view a, std::u16string_view b);

struct RegValue {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Windows' own limits; a hive file beyond them is corrupt.
constexpr size_t kMaxKeyName = 255;
constexpr size_t kMaxValueName = 16383;
constexpr size_t kMaxKeyDepth = 512;

struct RegKey {
  std::u16string name;
  std::vector<RegValue> values;                               // in creation order; change through the methods
  std::map<std::u16string, std::unique_ptr<RegKey>> subkeys;  // by folded name

  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  // Frees the tree below without recursing once per level.
  ~RegKey();

  RegKey* Find(std::u16string_view name) const;
  RegKey* Add(std::u16string_view name);
  RegValue* FindValue(std::u16string_view name);
  const RegValue* FindValue(std::u16string_view name) const;
  // The value of that name, created empty at the end when there is none.
  RegValue& SetValue(std::u16string_view name);
  bool RemoveValue(std::u16string_view name);
  void ClearValues();
  bool RemoveSubkey(std::u16string_view name);

 private:
  std::map<std::u16string, size_t> m_valueIndex;  // folded name to position in values
};

// Text form: a header line, then each key as "[path]" followed by its values as
// "name"=type:data, depth first with subkeys in name order.
std::string SerializeHive(const RegKey& root);
// Null when the text is not a hive or breaks the limits above.
std::unique_ptr<RegKey> ParseHive(const std::string& text);

}  // namespace velmora::registry
