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

struct RegKey {
  std::u16string name;
  std::vector<RegValue> values;                               // in creation order
  std::map<std::u16string, std::unique_ptr<RegKey>> subkeys;  // by folded name

  RegKey* Find(std::u16string_view name) const;
  RegKey* Add(std::u16string_view name);
  RegValue* FindValue(std::u16string_view name);
  const RegValue* FindValue(std::u16string_view name) const;
  bool RemoveValue(std::u16string_view name);
  bool RemoveSubkey(std::u16string_view name);
};

// Text form: a header line, then each key as "[path]" followed by its values as
// "name"=type:data, depth first with subkeys in name order.
std::string SerializeHive(const RegKey& root);
// Empty optional when the text is not a hive.
std::unique_ptr<RegKey> ParseHive(const std::string& text);

}  // namespace velmora::registry
