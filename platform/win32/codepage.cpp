/*
 * Converts text between UTF-16 and code pages, maps case, compares and builds sort keys, and
 * provides the Windows and C style string calls over 16-bit characters. Conversions pick a Page
 * with PageOf and then go through the UTF-8 or single-byte routines; the API calls report bad
 * input through SetLastError, while the win32 helpers substitute characters. Case mapping and
 * PrimaryWeight underlie both CollateCompare and CollateKeyBytes, which must keep giving the same
 * order. Locale objects are created once and kept, so the results do not follow the process
 * locale.
 */
#include "win32/codepage.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/collatekey.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace {

// Windows-1252 0x80-0x9F. The five bytes Windows leaves undefined map to the C1 controls
// of the same value, so every byte survives a round trip.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

enum class Page { Cp1252, Cp437, Latin1, Utf8, Unknown };

// Unknown is handled in two ways: the API calls refuse it, while MultiByteToUtf16 and
// Utf16ToMultiByte fall back to Cp1252.
Page PageOf(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_MACCP:
    case CP_THREAD_ACP:
    case 1252:
      return Page::Cp1252;
    case CP_OEMCP:
    case 437:
      return Page::Cp437;
    case 28591:
      return Page::Latin1;
    case CP_UTF8:
      return Page::Utf8;
    default:
      return Page::Unknown;
  }
}

// Serves the single-byte pages; UTF-8 is split off by the callers. Byte 0x80 gives U+20AC in
// Cp1252, U+00C7 in Cp437 and U+0080 in Latin1, which takes the last return.
char16_t DecodeByte(Page page, unsigned char b) {
  if (b < 0x80) return b;
  if (page == Page::Cp1252) return b < 0xA0 ? kCp1252High[b - 0x80] : b;
  if (page == Page::Cp437) return kCp437High[b - 0x80];
  return b;
}

// -1 when the page cannot hold the character.
int EncodeChar(Page page, char16_t c) {
  if (c < 0x80) return c;
  if (page == Page::Latin1) return c < 0x100 ? c : -1;
  if (page == Page::Cp1252) {
    if (c >= 0xA0 && c <= 0xFF) return c;
    // The position in the table gives the byte: U+20AC stands at index 0 and becomes 0x80.
    for (int i = 0; i < 32; ++i)
      if (kCp1252High[i] == c) return 0x80 + i;
    return -1;
  }
  // What remains is Cp437, whose upper half follows no order, so the whole table is searched.
  for (int i = 0; i < 128; ++i)
    if (kCp437High[i] == c) return 0x80 + i;
  return -1;
}

// Code points from 0x10000 up become a surrogate pair. U+1F600 leaves 0xF600, whose upper bits
// give 0xD83D and lower ten bits 0xDE00.
void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back((char16_t)cp);
  } else {
    cp -= 0x10000;
    out.push_back((char16_t)(0xD800 + (cp >> 10)));
    out.push_back((char16_t)(0xDC00 + (cp & 0x3FF)));
  }
}

// Invalid sequences become one U+FFFD per maximal ill-formed subpart.
bool DecodeUtf8(const unsigned char* s, size_t n, bool strict, std::u16string& out) {
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int need = 0;
    // The range allowed for the second byte alone. E0 and F0 raise lo to shut out overlong forms,
    // and F4 lowers hi so that nothing above U+10FFFF passes.
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      cp = b & 0x0F;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      cp = b & 0x07;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    // The byte cannot start a sequence: a stray continuation byte, C0 or C1, which would be
    // overlong, or F5 and up.
    if (need == 0) {
      if (strict) return false;
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // When the loop stops early, k is the number of bytes that fitted so far. For E2 82 41 it
    // stops at 2: those two bytes become one U+FFFD and 41 is decoded afresh as a letter. Input
    // that ends inside a sequence is treated alike.
    int k = 1;
    for (; k <= need; ++k) {
      if (i + k >= n) break;
      unsigned char c = s[i + k];
      if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) break;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (k <= need) {
      if (strict) return false;
      out.push_back(0xFFFD);
      i += k;
      continue;
    }
    AppendCodePoint(out, cp);
    i += need + 1;
  }
  return true;
}

// Joins surrogate pairs before encoding: D83D DE00 gives U+1F600 and the bytes F0 9F 98 80. An
// unpaired surrogate ends the call with false when strict and becomes U+FFFD otherwise. After
// false, out may hold the text before it.
bool EncodeUtf8(const char16_t* s, size_t n, bool strict, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
        ++i;
      } else {
        if (strict) return false;
        cp = 0xFFFD;
      }
    }
    if (cp < 0x80) {
      out.push_back((char)cp);
    } else if (cp < 0x800) {
      out.push_back((char)(0xC0 | (cp >> 6)));
      out.push_back((char)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back((char)(0xE0 | (cp >> 12)));
      out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back((char)(0x80 | (cp & 0x3F)));
    } else {
      out.push_back((char)(0xF0 | (cp >> 18)));
      out.push_back((char)(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back((char)(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back((char)(0x80 | (cp & 0x3F)));
    }
  }
  return true;
}

// Sets *usedDefault but never clears it, so the caller must start it at false.
void EncodeSingleByte(Page page, const char16_t* s, size_t n, char defaultChar, bool* usedDefault,
                      std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    int b = EncodeChar(page, s[i]);
    if (b < 0) {
      // A surrogate pair is one character and gets one default character.
      if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
      out.push_back(defaultChar);
      if (usedDefault) *usedDefault = true;
    } else {
      out.push_back((char)b);
    }
  }
}

// Tries two spellings of the locale name, as systems differ. The result may be null, and the
// callers check for that.
locale_t Utf8Ctype() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", (locale_t)0);
    return l;
  }();
  return loc;
}

// Looks up one UTF-16 unit. Surrogate halves are no characters by themselves and stay as they are,
// as does a character whose counterpart would not fit in 16 bits.
char16_t FallbackCase(char16_t c, bool upper) {
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  locale_t loc = Utf8Ctype();
  if (!loc) return c;
  wint_t r = upper ? towupper_l(c, loc) : towlower_l(c, loc);
  return r <= 0xFFFF ? (char16_t)r : c;
}

// Base letters of U+00C0..U+017F for dictionary order; 0 where the character is its own.
const char kBaseLetters[] =
    "AAAAAAACEEEEIIIIDNOOOOO\0OUUUUY\0saaaaaaaceeeeiiiidnooooo\0ouuuuy\0y"
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSs"
    "TtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
// 192 characters and the closing zero. A letter too many or too few would shift the entries after
// it, since BaseLetter indexes by code.
static_assert(sizeof(kBaseLetters) == 0x180 - 0xC0 + 1);

char16_t BaseLetter(char16_t c) {
  if (c >= 0xC0 && c < 0x180 && kBaseLetters[c - 0xC0]) return (char16_t)kBaseLetters[c - 0xC0];
  return c;
}

// Common ranges are answered without the locale. U+00D7 and U+00F7 are the multiplication and
// division signs, which lie among the letters.
bool IsAlnum16(char16_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  if (c == 0xD7 || c == 0xF7) return false;
  if (c >= 0xC0 && c < 0x250) return true;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  locale_t loc = Utf8Ctype();
  return loc ? iswalnum_l(c, loc) != 0 : false;
}

// Places other characters below digits and letters: they weigh at most 0xFFF, alphanumerics at
// least 0x1000. U+00C9 goes to E, then e, and weighs 0x1065, the same as plain e. Symbols from
// U+0FFF up share 0xFFF, so the later passes have to tell them apart.
int PrimaryWeight(char16_t c) {
  if (IsAlnum16(c)) return 0x1000 + win32::ToLower(BaseLetter(c));
  return c < 0x1000 ? c : 0xFFF;
}

// Null counts as an empty string, which the callers that accept null depend on.
size_t Length(const char16_t* s) {
  size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

}  // namespace

namespace win32 {

// Latin, Greek and Cyrillic are mapped by arithmetic, so these ranges mostly need no locale. The
// mapping does not always reverse: U+0131 becomes I, whose lower case is i.
char16_t ToUpper(char16_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  if (c < 0x100) {
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    return c;
  }
  if (c < 0x180) {
    if (c == 0x131) return u'I';
    // Upper and lower case alternate here with the capital on the even code: 0x101 gives 0x100. In
    // the next ranges the capital is odd: 0x13A gives 0x139.
    if ((c >= 0x101 && c <= 0x12F) || (c >= 0x133 && c <= 0x137) || (c >= 0x14B && c <= 0x177))
      return (c & 1) ? c - 1 : c;
    if ((c >= 0x13A && c <= 0x148) || (c >= 0x17A && c <= 0x17E)) return (c & 1) ? c : c - 1;
    return c;
  }
  if (c >= 0x370 && c < 0x400) {
    // Accented Greek vowels lie at uneven distances from their capitals: 0x3AD less 37 is 0x388,
    // and 0x3CD less 63 is 0x38E. Final sigma, 0x3C2, shares the capital 0x3A3 with the ordinary
    // one.
    if (c == 0x3AC) return 0x386;
    if (c >= 0x3AD && c <= 0x3AF) return c - 37;
    if (c == 0x3CC) return 0x38C;
    if (c == 0x3CD || c == 0x3CE) return c - 63;
    if (c == 0x3C2) return 0x3A3;
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 32;
    return FallbackCase(c, true);
  }
  if (c >= 0x400 && c < 0x530) {
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    // This letter's capital stands apart at 0x4C0. That shifts the pairs after it by one, so from
    // 0x4C1 to 0x4CE the capitals are odd.
    if (c == 0x4CF) return 0x4C0;
    if ((c >= 0x461 && c <= 0x481) || (c >= 0x48B && c <= 0x4BF) || (c >= 0x4D1 && c <= 0x52F))
      return (c & 1) ? c - 1 : c;
    if (c >= 0x4C2 && c <= 0x4CE) return (c & 1) ? c : c - 1;
    return c;
  }
  return FallbackCase(c, true);
}

// Collation, sort keys and the comparisons that ignore case all use this mapping, so a change here
// also changes the order of sorted data and any keys kept from before.
char16_t ToLower(char16_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c < 0x100) return (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? c + 32 : c;
  if (c < 0x180) {
    if (c == 0x130) return u'i';
    if (c == 0x178) return 0xFF;
    if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
      return (c & 1) ? c : c + 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    return c;
  }
  if (c >= 0x370 && c < 0x400) {
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 32;
    return FallbackCase(c, false);
  }
  if (c >= 0x400 && c < 0x530) {
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c == 0x4C0) return 0x4CF;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F))
      return (c & 1) ? c : c + 1;
    if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c + 1 : c;
    return c;
  }
  return FallbackCase(c, false);
}

// Compares in passes, each reached only when the one before finds no difference: primary weights,
// length, lower-case letters, then case. For "re" and "ré" the weights agree, and the second pass
// puts the plain e (0x65) before 0xE9.
int CollateCompare(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = PrimaryWeight(a[i]) - PrimaryWeight(b[i]);
    if (d) return Sign(d);
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Same letters: the unaccented form first, then (when case counts) lower case first.
  for (size_t i = 0; i < n; ++i) {
    int d = ToLower(a[i]) - ToLower(b[i]);
    if (d) return Sign(d);
  }
  if (!ignoreCase) {
    for (size_t i = 0; i < n; ++i) {
      if (a[i] == b[i]) continue;
      int ka = a[i] == ToLower(a[i]) ? 0 : 1, kb = b[i] == ToLower(b[i]) ? 0 : 1;
      if (ka != kb) return ka < kb ? -1 : 1;
      return a[i] < b[i] ? -1 : 1;
    }
  }
  return 0;
}

}  // namespace win32

namespace {

// The key's weights as bytes whose plain order is the weights' order: below 0x80 one byte, below
// 0x4000 two (lead byte 0x80-0xBF), else three (lead byte 0xC0 and up). Two keys of different
// texts never begin one with the other (their terminating zeros stand at different places or
// their lengths agree), so four bytes to a unit, the first in the high byte, compare as the
// weights do too; a key takes about three bytes a character instead of eight.
class CollateKeyWriter {
 public:
  // bytes: at most as many as the weights will take.
  CollateKeyWriter(std::string& key, size_t bytes) : m_key(key) {
    // The buffer gets its full size now and Weight writes through m_out without a bounds check.
    // The string must not be resized by others before Finish, which would leave m_out pointing
    // into old storage.
    m_key.resize(bytes);
    m_out = reinterpret_cast<unsigned char*>(m_key.data());
  }
  // Inlined: a key writes every character's weights through here.
  [[gnu::always_inline]] void Weight(uint32_t w) {
    // For the letter e the primary weight 0x1066 is written as 90 66 and the lower-case weight
    // 0x65 as the single byte 65; a capital E with its case mark, 0x10045, becomes C1 00 45.
    if (w < 0x80) {
      *m_out++ = (unsigned char)w;
    } else if (w < 0x4000) {
      *m_out++ = (unsigned char)(0x80 | (w >> 8));
      *m_out++ = (unsigned char)w;
    } else {
      *m_out++ = (unsigned char)(0xC0 | (w >> 16));
      *m_out++ = (unsigned char)(w >> 8);
      *m_out++ = (unsigned char)w;
    }
  }
  // Cuts the key to the bytes really written, as the size given at the start was an upper limit.
  void Finish() { m_key.resize(size_t(m_out - reinterpret_cast<unsigned char*>(m_key.data()))); }

 private:
  std::string& m_key;
  unsigned char* m_out;
};

// PrimaryWeight + 1 and ToLower of the characters below 0x80, the usual ones of sort texts.
struct AsciiCollation {
  uint16_t primary[0x80];
  char16_t lower[0x80];
  AsciiCollation() {
    for (char16_t c = 0; c < 0x80; ++c) {
      primary[c] = uint16_t(PrimaryWeight(c) + 1);
      lower[c] = win32::ToLower(c);
    }
  }
};

const AsciiCollation& Ascii() {
  // Built on the first call; the language makes that initialisation run once even when several
  // threads arrive together.
  static const AsciiCollation table;
  return table;
}

}  // namespace

namespace win32 {

std::string CollateKeyBytes(std::u16string_view text, bool ignoreCase) {
  // The letters' weights above 0, then 0, which ends the shorter of two texts with the same
  // leading weights first; then the lower-case letters, then (when case counts) each letter with
  // its case above it, lower case first.
  const AsciiCollation& ascii = Ascii();
  std::string key;
  // A weight takes at most three bytes and a character has two or three weights; the extra byte is
  // the zero between the parts. "e" with case gets room for 10 bytes and uses five: 90 66 00 65
  // 65.
  CollateKeyWriter out(key, text.size() * 3 * (ignoreCase ? 2 : 3) + 1);
  // Adding 1 keeps 0 free for the separator: even U+0000, whose primary weight is 0, is written as
  // 1.
  for (char16_t c : text) out.Weight(c < 0x80 ? ascii.primary[c] : uint32_t(PrimaryWeight(c) + 1));
  out.Weight(0);
  for (char16_t c : text) out.Weight(c < 0x80 ? ascii.lower[c] : ToLower(c));
  // Repeats the last pass of CollateCompare: the added 0x10000 puts capitals after lower-case
  // letters.
  if (!ignoreCase)
    for (char16_t c : text) out.Weight((c == ToLower(c) ? 0 : 0x10000) | c);
  out.Finish();
  return key;
}

// Packs four bytes to a unit and pads the last with zeros: 90 66 00 65 65 becomes 0x90660065 and
// 0x65000000.
std::u32string CollateKey(std::u16string_view text, bool ignoreCase) {
  const std::string bytes = CollateKeyBytes(text, ignoreCase);
  std::u32string key((bytes.size() + 3) / 4, U'\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    key[i / 4] |= char32_t((unsigned char)bytes[i]) << (8 * (3 - i % 4));
  return key;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no UTF-8 sequence yields more UTF-16 units than it has bytes.
  out.reserve(text.size());
  DecodeUtf8((const unsigned char*)text.data(), text.size(), false, out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  // Just a first guess: a unit can take up to three bytes, and the string grows as needed.
  out.reserve(text.size());
  EncodeUtf8(text.data(), text.size(), false, out);
  return out;
}

// Cannot report failure: an unknown page is read as Cp1252, and bad UTF-8 turns into U+FFFD.
std::u16string MultiByteToUtf16(std::string_view text, UINT codePage) {
  Page page = PageOf(codePage);
  if (page == Page::Utf8) return Utf8ToUtf16(text);
  if (page == Page::Unknown) page = Page::Cp1252;
  std::u16string out(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = DecodeByte(page, (unsigned char)text[i]);
  return out;
}

// Characters the page cannot hold become '?', one for a whole surrogate pair, and the caller is
// not told.
std::string Utf16ToMultiByte(std::u16string_view text, UINT codePage) {
  Page page = PageOf(codePage);
  if (page == Page::Utf8) return Utf16ToUtf8(text);
  if (page == Page::Unknown) page = Page::Cp1252;
  std::string out;
  out.reserve(text.size());
  EncodeSingleByte(page, text.data(), text.size(), '?', nullptr, out);
  return out;
}

}  // namespace win32

BOOL IsValidCodePage(UINT codePage) {
  // CP_ACP and CP_OEMCP stand for another page: the conversions accept them, but they are not
  // valid page numbers here.
  return codePage != CP_ACP && codePage != CP_OEMCP && PageOf(codePage) != Page::Unknown;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wideChar,
                        int cchWideChar) {
  Page page = PageOf(codePage);
  if (page == Page::Unknown || !multiByte || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (!wideChar && cchWideChar > 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A length of -1 takes in the terminating zero, so the result contains and counts it; with an
  // explicit length none is added. The UTF-8 text "é" with -1 has n 3 and returns 2.
  size_t n = cbMultiByte == -1 ? std::strlen(multiByte) + 1 : (size_t)cbMultiByte;
  std::u16string out;
  out.reserve(n);
  if (page == Page::Utf8) {
    if (!DecodeUtf8((const unsigned char*)multiByte, n, (flags & MB_ERR_INVALID_CHARS) != 0, out)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    for (size_t i = 0; i < n; ++i) out.push_back(DecodeByte(page, (unsigned char)multiByte[i]));
  }
  // A size of 0 asks for the length needed. The conversion has already run in full, so invalid
  // input is reported here too, and the caller's buffer is untouched until everything fits.
  if (cchWideChar == 0) return (int)out.size();
  if (out.size() > (size_t)cchWideChar) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(out.begin(), out.end(), wideChar);
  return (int)out.size();
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int cchWideChar, LPSTR multiByte,
                        int cbMultiByte, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
  Page page = PageOf(codePage);
  // UTF-8 can express every character, so the default-character arguments have no meaning there
  // and are refused.
  if (page == Page::Unknown || !wideChar || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (!multiByte && cbMultiByte > 0) || (page == Page::Utf8 && (defaultChar || usedDefaultChar))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = cchWideChar == -1 ? Length(wideChar) + 1 : (size_t)cchWideChar;
  std::string out;
  out.reserve(n);
  if (page == Page::Utf8) {
    if (!EncodeUtf8(wideChar, n, (flags & WC_ERR_INVALID_CHARS) != 0, out)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    // Starts false because EncodeSingleByte can only set it.
    bool used = false;
    EncodeSingleByte(page, wideChar, n, defaultChar ? *defaultChar : '?', &used, out);
    if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
  }
  if (cbMultiByte == 0) return (int)out.size();
  // Unlike the lstrcpyn calls, nothing is copied when the buffer is too small.
  if (out.size() > (size_t)cbMultiByte) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(multiByte, out.data(), out.size());
  return (int)out.size();
}

namespace {
// A value below 0x10000 is a character passed in place of a pointer, so CharUpperW given 'a'
// returns 'A' and does not read memory. Null falls in this range and comes back as null.
bool IsCharPointer(LPCWSTR text) { return (((ULONG_PTR)text) >> 16) == 0; }
}  // namespace

LPWSTR CharUpperW(LPWSTR text) {
  if (IsCharPointer(text)) return (LPWSTR)(ULONG_PTR)win32::ToUpper((char16_t)(ULONG_PTR)text);
  for (LPWSTR p = text; *p; ++p) *p = win32::ToUpper(*p);
  return text;
}

LPWSTR CharLowerW(LPWSTR text) {
  if (IsCharPointer(text)) return (LPWSTR)(ULONG_PTR)win32::ToLower((char16_t)(ULONG_PTR)text);
  for (LPWSTR p = text; *p; ++p) *p = win32::ToLower(*p);
  return text;
}

// Goes by length alone: zeros inside the text do not end it, and none is required at the end.
DWORD CharUpperBuffW(LPWSTR text, DWORD length) {
  if (!text) return 0;
  for (DWORD i = 0; i < length; ++i) text[i] = win32::ToUpper(text[i]);
  return length;
}

DWORD CharLowerBuffW(LPWSTR text, DWORD length) {
  if (!text) return 0;
  for (DWORD i = 0; i < length; ++i) text[i] = win32::ToLower(text[i]);
  return length;
}

BOOL IsCharAlphaW(WCHAR c) {
  if (c >= '0' && c <= '9') return FALSE;
  return IsAlnum16(c) ? TRUE : FALSE;
}
BOOL IsCharAlphaNumericW(WCHAR c) { return IsAlnum16(c) ? TRUE : FALSE; }
// Upper case means that a different lower-case form exists, so digits and signs are neither upper
// nor lower.
BOOL IsCharUpperW(WCHAR c) { return win32::ToLower(c) != c ? TRUE : FALSE; }
BOOL IsCharLowerW(WCHAR c) { return win32::ToUpper(c) != c ? TRUE : FALSE; }

int lstrlenW(LPCWSTR text) { return (int)Length(text); }
int lstrlenA(LPCSTR text) { return text ? (int)std::strlen(text) : 0; }

// Sorts in dictionary order, not by code value, and takes null as an empty string. Use wcscmp16
// for plain code order.
int lstrcmpW(LPCWSTR a, LPCWSTR b) {
  return win32::CollateCompare(std::u16string_view(a ? a : u"", Length(a)),
                               std::u16string_view(b ? b : u"", Length(b)), false);
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  return win32::CollateCompare(std::u16string_view(a ? a : u"", Length(a)),
                               std::u16string_view(b ? b : u"", Length(b)), true);
}

LPWSTR lstrcpyW(LPWSTR dest, LPCWSTR src) {
  if (!dest || !src) return nullptr;
  size_t n = Length(src);
  // Copies the terminator along and allows the two texts to overlap. The size of dest is not known
  // here, so the caller must provide n + 1 characters.
  std::memmove(dest, src, (n + 1) * sizeof(char16_t));
  return dest;
}

LPWSTR lstrcpynW(LPWSTR dest, LPCWSTR src, int maxLength) {
  if (!dest || !src || maxLength <= 0) return dest;
  int i = 0;
  // One place is kept for the terminator: "abcdef" with maxLength 4 gives "abc", and with
  // maxLength 1 the result is empty.
  for (; i < maxLength - 1 && src[i]; ++i) dest[i] = src[i];
  dest[i] = 0;
  return dest;
}

LPSTR lstrcpynA(LPSTR dest, LPCSTR src, int maxLength) {
  if (!dest || !src || maxLength <= 0) return dest;
  int i = 0;
  for (; i < maxLength - 1 && src[i]; ++i) dest[i] = src[i];
  dest[i] = 0;
  return dest;
}

LPWSTR lstrcatW(LPWSTR dest, LPCWSTR src) {
  if (!dest || !src) return nullptr;
  // Copying starts on the old terminator, so dest must already be terminated and have room for
  // both texts.
  lstrcpyW(dest + Length(dest), src);
  return dest;
}

size_t wcslen16(const char16_t* text) { return Length(text); }

// Compares code units, where equal texts end together; a shorter one comes first because its
// terminator is the smallest value.
int wcscmp16(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

int wcsncmp16(const char16_t* a, const char16_t* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (!a[i]) return 0;
  }
  return 0;
}

// The largest count never runs out in practice, so the terminator ends the comparison.
int wcsicmp16(const char16_t* a, const char16_t* b) { return wcsnicmp16(a, b, (size_t)-1); }

int wcsnicmp16(const char16_t* a, const char16_t* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Folding to lower case also affects the order against signs: 'A' counts as 0x61 and so
    // follows '_' (0x5F), though its own code is smaller.
    char16_t x = win32::ToLower(a[i]), y = win32::ToLower(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}

const char16_t* wcschr16(const char16_t* text, char16_t c) {
  for (;; ++text) {
    // Tested before the end check, so a search for 0 returns the address of the terminator;
    // wcsrchr16 does the same.
    if (*text == c) return text;
    if (!*text) return nullptr;
  }
}

const char16_t* wcsrchr16(const char16_t* text, char16_t c) {
  const char16_t* found = nullptr;
  for (;; ++text) {
    if (*text == c) found = text;
    if (!*text) return found;
  }
}

const char16_t* wcsstr16(const char16_t* text, const char16_t* sub) {
  std::u16string_view t(text), s(sub);
  size_t pos = t.find(s);
  // An empty sub is found at position 0, so text itself is returned.
  return pos == std::u16string_view::npos ? nullptr : text + pos;
}

namespace {

// The ASCII prefix of a number, with the count of wide characters it took.
std::string NumberText(const char16_t* text, size_t& skipped) {
  // Each character kept is one byte, so an offset in the result is also an offset in text. The
  // callers use this to turn the stop position of the C functions into *end.
  std::string out;
  size_t i = 0;
  if (text)
    for (; text[i] && text[i] < 0x80; ++i) out.push_back((char)text[i]);
  skipped = i;
  return out;
}

locale_t CNumeric() {
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", (locale_t)0);
  return loc;
}

}  // namespace

long long wcstoll16(const char16_t* text, const char16_t** end, int base) {
  size_t n;
  std::string s = NumberText(text, n);
  char* stop = nullptr;
  long long v = std::strtoll(s.c_str(), &stop, base);
  // For "42px" parsing stops after two bytes and *end points at the p. If there is no number,
  // strtoll stops at the start and *end equals text.
  if (end) *end = text + (stop - s.c_str());
  return v;
}

unsigned long long wcstoull16(const char16_t* text, const char16_t** end, int base) {
  size_t n;
  std::string s = NumberText(text, n);
  char* stop = nullptr;
  unsigned long long v = std::strtoull(s.c_str(), &stop, base);
  if (end) *end = text + (stop - s.c_str());
  return v;
}

double wcstod16(const char16_t* text, const char16_t** end) {
  size_t n;
  std::string s = NumberText(text, n);
  char* stop = nullptr;
  // The "C" locale fixes the point as decimal sign; under a process locale with a decimal comma,
  // plain strtod would stop "1.5" after the 1.
  double v = CNumeric() ? strtod_l(s.c_str(), &stop, CNumeric()) : std::strtod(s.c_str(), &stop);
  if (end) *end = text + (stop - s.c_str());
  return v;
}

int _wtoi(const char16_t* text) {
  // Values outside int are held at its limits: "3000000000" gives 2147483647. Text without a
  // number gives 0.
  long long v = wcstoll16(text, nullptr, 10);
  return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
}

LONG _wtol(const char16_t* text) { return (LONG)_wtoi(text); }

long long _wtoi64(const char16_t* text) { return wcstoll16(text, nullptr, 10); }

double _wtof(const char16_t* text) { return wcstod16(text, nullptr); }

// A text that is too long is cut and still terminated, and ERANGE tells the caller: "abcdef" into
// size 4 leaves "abc". A null src counts as empty.
int wcscpy_s16(char16_t* dest, size_t size, const char16_t* src) {
  if (!dest || size == 0) return EINVAL;
  size_t n = Length(src);
  size_t copied = std::min(n, size - 1);
  if (copied) std::memmove(dest, src, copied * sizeof(char16_t));
  dest[copied] = 0;
  return copied == n ? 0 : ERANGE;
}

int wcscat_s16(char16_t* dest, size_t size, const char16_t* src) {
  if (!dest || size == 0) return EINVAL;
  size_t used = 0;
  while (used < size && dest[used]) ++used;
  // No terminator lies within size, so there is no end to append at, and dest is left as it was.
  if (used == size) return EINVAL;
  // The remaining space includes the old terminator: "abc" in a buffer of 8 leaves 5, enough for
  // four characters and the new terminator.
  return wcscpy_s16(dest + used, size - used, src);
}
