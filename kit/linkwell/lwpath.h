// Text and path conversions of the function interface. Not exported.
#pragma once

#include <string>
#include <vector>

#include "trelby/os.h"

namespace qel::lw {

// Narrowing to the ANSI code page; false for a character it lacks.
inline bool Narrow(const char16_t* text, std::string& out) {
  out.clear();
  if (!text) return false;
  const std::size_t length = std::char_traits<char16_t>::length(text);
  std::vector<char> buffer(length + 2);
  if (!os_w2a(text, buffer.data(), static_cast<unsigned int>(buffer.size()))) return false;
  out = buffer.data();
  return true;
}
inline bool Narrow(const std::u16string& text, std::string& out) { return Narrow(text.c_str(), out); }

inline std::u16string Widen(const std::string& text) {
  std::u16string out;
  for (unsigned char c : text) out += static_cast<char16_t>(c);
  return out;
}

// A kit path ('\' or '/') as the operating system takes it: '/' and UTF-8.
inline std::string OsPath(const std::u16string& path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    char32_t c = path[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (path[++i] - 0xDC00);
    if (c == u'\\') c = u'/';
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace qel::lw
