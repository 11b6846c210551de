/*
 * Converts text between Windows-1252, UTF-16 and UTF-8, and builds operating system paths from
 * UTF-16 ones. The two UTF-8 directions put U+FFFD in place of malformed input and carry on, while
 * narrowing to Windows-1252 gives up at the first character it cannot represent. The functions
 * keep no state between calls and share only the constant table.
 */
#include "trelby/codepage.h"

namespace qel::detail {

namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls, as Windows does.
const char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Null counts as length 0, which lets OsPath turn a null path into an empty string.
std::size_t WideLength(const char16_t* text) {
  std::size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

std::u16string AnsiToWide(const char* text, std::size_t length) {
  std::u16string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Only 0x80 to 0x9F differ from Unicode: 0x80 becomes U+20AC through the table, while 0xE9
    // stays U+00E9.
    out.push_back(c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : char16_t(c));
  }
  return out;
}

bool WideToAnsi(const char16_t* text, std::size_t length, std::string& out) {
  out.clear();
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    char16_t w = text[i];
    if (w < 0x80 || (w >= 0xA0 && w <= 0xFF)) {
      out.push_back(static_cast<char>(w));
      continue;
    }
    // The table index is the byte's distance from 0x80: U+2122 is found at 25 and gives 0x99.
    int found = -1;
    for (int k = 0; k < 32; ++k)
      if (kHigh[k] == w) found = k;
    if (found < 0) {
      // Drops what was converted so far, so a failure never leaves partial text.
      out.clear();
      return false;
    }
    out.push_back(static_cast<char>(0x80 + found));
  }
  return true;
}

std::string WideToUtf8(const char16_t* text, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    char32_t c = text[i];
    // A surrogate pair joins into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // 0x1F600. A half without its partner falls to the next branch.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::u16string Utf8ToWide(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Stays in force for a byte that cannot start a sequence, such as a stray 0x80.
    char32_t cp = 0xFFFD;
    std::size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    }
    if (len > 1) {
      bool ok = i + len <= text.size();
      for (std::size_t k = 1; ok && k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80)
          ok = false;
        else
          cp = (cp << 6) | (cc & 0x3F);
      }
      // Only the lead byte is consumed, so the bytes after it are decoded afresh: E2 41 gives
      // U+FFFD and then 'A'.
      if (!ok) {
        cp = 0xFFFD;
        len = 1;
      }
    }
    i += len;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string OsPath(const char16_t* path) {
  std::string s = WideToUtf8(path, WideLength(path));
  // Safe on UTF-8 bytes, since those of a multi-byte character are all 0x80 or above and cannot
  // equal a backslash.
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string OsPath(const std::u16string& path) { return OsPath(path.c_str()); }

}  // namespace qel::detail
