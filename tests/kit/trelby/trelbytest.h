// Helpers shared by the library's tests.
#pragma once

#include <filesystem>
#include <string>

namespace trelbytest {

inline std::u16string W(const std::filesystem::path& p) {
  std::string s = p.string();
  return std::u16string(s.begin(), s.end());
}

// Whole-text match where '#' stands for a decimal digit and '%' for a lower-case hex digit.
inline bool Like(const std::string& text, const std::string& pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char t = text[i], p = pattern[i];
    bool digit = t >= '0' && t <= '9';
    if (p == '#' ? !digit : p == '%' ? !(digit || (t >= 'a' && t <= 'f')) : t != p) return false;
  }
  return true;
}

// The log time stamp "dd.mm.yyyy hh:mm:ss ".
inline const std::string kStamp = "##.##.#### ##:##:## ";

}  // namespace trelbytest
