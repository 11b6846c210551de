/*
 * Exercises the platform layer's text primitives from raw bytes up to ordered keys: code page
 * conversion, case mapping, comparison, collation keys and number parsing. The first tests push
 * bytes and UTF-16 text through two small helpers that measure, allocate and convert, while the
 * size and error tests call the conversion functions directly, because the helpers hide return
 * values and buffer limits. Error checks rely on the thread's last-error value, which is cleared
 * beforehand so that a stale code cannot satisfy them. The collation test ties three results
 * together: the direct comparison, the wide key and the byte key must agree on sign for the same
 * pair of texts.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>
#include <vector>

#include "win32/codepage.h"
#include "win32/collatekey.h"
#include "win32/cstring.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace {

// Converts in two passes: the null buffer asks for the required length, then the second call fills
// a string of that size. The explicit byte count lets embedded zeros through and keeps a
// terminator out of the result. A failed conversion and empty input both give an empty string, so
// tests of failure call the API themselves.
std::u16string Decode(UINT cp, const std::string& bytes, DWORD flags = 0) {
  int n = MultiByteToWideChar(cp, flags, bytes.data(), (int)bytes.size(), nullptr, 0);
  std::u16string out((size_t)n, u'\0');
  if (n) MultiByteToWideChar(cp, flags, bytes.data(), (int)bytes.size(), out.data(), n);
  return out;
}

// Mirrors Decode with the same measure-then-fill passes. Both calls receive the same default
// character, since a different one could change the measured length. Leave used null for CP_UTF8,
// where passing it makes the call fail and this helper would return an empty string.
std::string Encode(UINT cp, const std::u16string& text, BOOL* used = nullptr, LPCSTR defaultChar = nullptr) {
  int n = WideCharToMultiByte(cp, 0, text.data(), (int)text.size(), nullptr, 0, defaultChar, used);
  std::string out((size_t)n, '\0');
  if (n) WideCharToMultiByte(cp, 0, text.data(), (int)text.size(), out.data(), n, defaultChar, used);
  return out;
}

TEST(TextCodePage, Windows1252RoundTripsEveryByte) {
  std::string all;
  // The counter is an int because a char could not reach 256 to end the loop. The first byte
  // pushed is zero, which the length-based helpers must carry through.
  for (int b = 0; b < 256; ++b) all.push_back((char)b);
  // Decoding with CP_ACP and encoding with 1252 below also pins the ANSI code page to
  // Windows-1252, whatever the host's locale.
  std::u16string wide = Decode(CP_ACP, all);
  ASSERT_EQ(wide.size(), 256u);
  EXPECT_EQ(wide[0x41], u'A');
  EXPECT_EQ(wide[0x80], u'\u20AC');
  EXPECT_EQ(wide[0x8A], u'\u0160');
  EXPECT_EQ(wide[0x92], u'\u2019');
  EXPECT_EQ(wide[0x9F], u'\u0178');
  // The bytes Windows leaves undefined come through as the C1 controls of the same value.
  for (int b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(wide[(size_t)b], (char16_t)b) << b;
  // From 0xA0 upwards the page equals Latin-1, so byte and code point have the same number.
  for (int b = 0xA0; b < 0x100; ++b) EXPECT_EQ(wide[(size_t)b], (char16_t)b) << b;
  // Starts as TRUE so the later check proves that the call cleared it.
  BOOL used = TRUE;
  EXPECT_EQ(Encode(1252, wide, &used), all);
  EXPECT_FALSE(used);
}

TEST(TextCodePage, UnmappableCharactersTakeTheDefaultCharacter) {
  BOOL used = FALSE;
  // The emoji is two UTF-16 units but one character, so it yields a single '?'. U+0100 gives the
  // other one, and the euro sign still maps to 0x80.
  EXPECT_EQ(Encode(CP_ACP, u"A\u0100\U0001F600B\u20AC", &used), "A??B\x80");
  EXPECT_TRUE(used);
  EXPECT_EQ(Encode(CP_ACP, u"x\u4E2D", nullptr, "#"), "x#");
  // Latin-1 ends at U+00FF: that character is kept as byte 0xFF, and its neighbour U+0100 is the
  // first to be replaced.
  EXPECT_EQ(Encode(28591, u"\u00FF\u0100"), "\xFF?");
  // CP_OEMCP has to act as page 437, where 0x80 is U+00C7; under 1252 the same byte would be the
  // euro sign. The next line names 437 outright for the other direction.
  EXPECT_EQ(Decode(CP_OEMCP, "\x80\x9B\xE1\xFE"), u"\u00C7\u00A2\u00DF\u25A0");
  EXPECT_EQ(Encode(437, u"\u00C7\u2592"), "\x80\xB1");
}

TEST(TextCodePage, Utf8WithSurrogatePairs) {
  std::u16string text = u"a\u00E9\u20AC\U0001F600z";
  // The sequences are one, two, three, four and one bytes long, 11 in all, against six UTF-16
  // units, because U+1F600 takes a surrogate pair.
  std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";
  EXPECT_EQ(Encode(CP_UTF8, text), utf8);
  EXPECT_EQ(Decode(CP_UTF8, utf8), text);
  // A lone surrogate cannot be encoded and becomes U+FFFD.
  EXPECT_EQ(Encode(CP_UTF8, std::u16string(u"x") + (char16_t)0xD800 + u"y"), "x\xEF\xBF\xBDy");
  // A low surrogate with nothing before it takes the same path as the unpaired high one above.
  EXPECT_EQ(Encode(CP_UTF8, std::u16string(1, (char16_t)0xDC00)), "\xEF\xBF\xBD");
}

TEST(TextCodePage, InvalidUtf8BecomesReplacementCharacters) {
  // The number of replacement characters follows how far a sequence was valid before it broke. E2
  // 82 is a good start of a three-byte form and collapses into one U+FFFD. C0 can start nothing,
  // and ED A0 and F4 90 already fail at their second byte, so there each byte is replaced
  // separately.
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"\xC3", u"\uFFFD"},        // truncated
      {"a\xE2\x82", u"a\uFFFD"},  // truncated three-byte form is one subpart
      {"\xE2\x82\x41",
       u"\uFFFD"
       u"A"},                                             // broken by an ASCII byte, which survives
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"a\xFF"
       "b",
       u"a\uFFFD"
       u"b"},
      {"\x80", u"\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(CP_UTF8, c.bytes), c.text) << c.bytes;

  SetLastError(0);
  // The strict flag turns the same kind of truncated input from a replacement into a failure, even
  // when only the size is asked for.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3", 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION);
  // 0xD83D is a high surrogate without its partner. The length of 1 passed below leaves the
  // trailing zero out of the conversion.
  char16_t lone[] = {0xD83D, 0};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 1, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION);
}

TEST(TextCodePage, SizeQueriesTerminatorAndShortBuffers) {
  // -1 counts the terminator in and writes it.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  // Filled with ones so that the zero ending the string must come from the call and not from the
  // initialiser.
  WCHAR wide[4] = {1, 1, 1, 1};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 4), 4);
  EXPECT_EQ(std::u16string(wide), u"abc");
  // Three bytes for the euro sign plus the terminator make 4.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", -1, nullptr, 0, nullptr, nullptr), 4);

  SetLastError(0);
  // The text needs four units with its terminator, so room for three fails outright instead of
  // returning a shortened count.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);
  char narrow[2];
  SetLastError(0);
  // U+00E9 needs two UTF-8 bytes. The size passed is 1 although the array holds 2, so half a
  // character must be refused.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", 1, narrow, 1, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);

  // The calls run while the table is built, and the loop below only inspects their results. A
  // length of 0 is an error, unlike -1, which asks the function to find the terminator.
  struct Bad {
    const char* what;
    int result;
  } bad[] = {
      {"empty input", MultiByteToWideChar(CP_ACP, 0, "abc", 0, wide, 4)},
      {"null input", MultiByteToWideChar(CP_ACP, 0, nullptr, 3, wide, 4)},
      {"unknown page", MultiByteToWideChar(12345, 0, "abc", 3, wide, 4)},
  };
  for (const auto& b : bad) EXPECT_EQ(b.result, 0) << b.what;
  BOOL used;
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 2, nullptr, &used), 0)
      << "UTF-8 takes no default character";
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

// The table holds pairs that map both ways, including U+00FF, whose upper case U+0178 lies outside
// Latin-1. One-way mappings are checked separately after the loop.
TEST(TextCodePage, CaseMapping) {
  struct Pair {
    char16_t lower, upper;
  } pairs[] = {{u'a', u'A'},           {u'\u00E4', u'\u00C4'}, {u'\u00FE', u'\u00DE'},
               {u'\u00FF', u'\u0178'}, {u'\u0151', u'\u0150'}, {u'\u017E', u'\u017D'},
               {u'\u013A', u'\u0139'}, {u'\u03B1', u'\u0391'}, {u'\u03CE', u'\u038F'},
               {u'\u0436', u'\u0416'}, {u'\u0451', u'\u0401'}, {u'\u04E9', u'\u04E8'}};
  for (const auto& p : pairs) {
    EXPECT_EQ(win32::ToUpper(p.lower), p.upper) << (int)p.lower;
    EXPECT_EQ(win32::ToLower(p.upper), p.lower) << (int)p.upper;
  }
  // Sharp s has no single-character upper case and must stay, so that mapping never changes a
  // text's length.
  EXPECT_EQ(win32::ToUpper(u'\u00DF'), u'\u00DF');
  // The division sign sits among the lower-case Latin-1 letters. A blanket subtraction of 0x20
  // would turn it into U+00D7, the multiplication sign.
  EXPECT_EQ(win32::ToUpper(u'\u00F7'), u'\u00F7');
  // Final sigma and, below, dotless i share their capital with another letter, so lowering that
  // capital does not lead back to them.
  EXPECT_EQ(win32::ToUpper(u'\u03C2'), u'\u03A3');
  EXPECT_EQ(win32::ToUpper(u'\u0131'), u'I');

  WCHAR text[] = u"stra\u00DFe \u00E9t\u00E9 \u043C\u0438\u0440";
  CharUpperW(text);
  EXPECT_EQ(std::u16string(text), u"STRA\u00DFE \u00C9T\u00C9 \u041C\u0418\u0420");
  // Only the first four units are lowered, and that count is returned. The capital E after the
  // sharp s shows where the work stopped.
  EXPECT_EQ(CharLowerBuffW(text, 4), 4u);
  EXPECT_EQ(std::u16string(text), u"stra\u00DFE \u00C9T\u00C9 \u041C\u0418\u0420");
  // A character passed in place of a pointer comes back mapped.
  EXPECT_EQ((WCHAR)(ULONG_PTR)CharUpperW((LPWSTR)(ULONG_PTR)u'\u00E0'), u'\u00C0');
}

TEST(TextCodePage, Comparisons) {
  EXPECT_EQ(lstrcmpiW(u"\u00C4rger", u"\u00E4RGER"), 0);
  EXPECT_EQ(wcsicmp16(u"\u0416\u0418", u"\u0436\u0438"), 0);
  // _wcsicmp folds to lower case: '_' (0x5F) sorts before 'a'.
  EXPECT_LT(wcsicmp16(u"_", u"A"), 0);
  // Plain code unit order: 'B' is 0x42 and 'a' is 0x61, the reverse of the dictionary order
  // checked next.
  EXPECT_LT(wcscmp16(u"B", u"a"), 0);
  // Rows state the dictionary order: letters before case, lower before upper, an accented letter
  // between its base and the next letter, a prefix before the longer text, digits before letters.
  struct Ordered {
    const char16_t* first;
    const char16_t* second;
  } ordered[] = {{u"a", u"B"},      {u"a", u"A"}, {u"e", u"\u00E9"},        {u"\u00E9", u"f"},
                 {u"abc", u"abcd"}, {u"9", u"a"}, {u"Zebra", u"\u00C4pfel"} /* reversed below */};
  // Stops one short because the last row is listed in the wrong order and is checked on its own.
  // Both directions are tested, so a comparison that is not antisymmetric fails.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(lstrcmpW(ordered[i].first, ordered[i].second), 0) << i;
    EXPECT_GT(lstrcmpW(ordered[i].second, ordered[i].first), 0) << i;
  }
  EXPECT_GT(lstrcmpW(u"Zebra", u"\u00C4pfel"), 0);
  // Two upper-case forms of one letter still order one way round.
  EXPECT_EQ(lstrcmpW(u"\u0130", u"I"), -lstrcmpW(u"I", u"\u0130"));
  // Needed beside the line above, which would also hold if both comparisons returned 0.
  EXPECT_NE(lstrcmpW(u"\u0130", u"I"), 0);
  EXPECT_EQ(lstrcmpiW(u"a", u"A"), 0);
  EXPECT_EQ(lstrlenW(u"abc"), 3);
  EXPECT_EQ(lstrlenW(nullptr), 0);
  WCHAR buffer[4];
  // The count includes the terminator, so 4 copies three characters.
  lstrcpynW(buffer, u"abcdef", 4);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_EQ(wcscpy_s16(buffer, 4, u"xy"), 0);
  // Joining needs six units and only four exist. The call reports ERANGE yet leaves the terminated
  // prefix that fits, so the return value is the only sign of the loss.
  EXPECT_EQ(wcscat_s16(buffer, 4, u"zzz"), ERANGE);
  EXPECT_EQ(std::u16string(buffer), u"xyz");
}

// Keys order texts as the comparison does, with and without case, for every pair of a set
// that meets each of its rules: weights, shorter first, accents, case, digits and punctuation.
TEST(TextCodePage, CollationKeysOrderAsTheComparison) {
  // Pairs are drawn from this one list in both orders and with themselves, so a new entry is
  // tested against every other without further work. Add a text here whenever the collation gains
  // a rule.
  const std::vector<std::u16string> texts = {u"",
                                             u"a",
                                             u"A",
                                             u"ab",
                                             u"aB",
                                             u"Ab",
                                             u"abc",
                                             u"abcd",
                                             u"b",
                                             u"B",
                                             u"e",
                                             u"\u00E9",
                                             u"\u00C9",
                                             u"f",
                                             u"9",
                                             u"10",
                                             u"Class 12",
                                             u"class 2",
                                             u"Class 2",
                                             u"_x",
                                             u"-x",
                                             u" x",
                                             u"x y",
                                             u"\u00C4pfel",
                                             u"Zebra",
                                             u"\u0130",
                                             u"I",
                                             u"i",
                                             u"\u0416\u0418",
                                             u"\u0436\u0438",
                                             u"a\u00E9",
                                             u"\u00E9a",
                                             u"\u3042",
                                             u"\u3041",
                                             // Weights on both sides of the key's one-, two- and
                                             // three-byte forms, at every place in a key unit.
                                             u"\u007F",
                                             u"\u0080",
                                             u"\u00FF",
                                             u"\u0100",
                                             u"\u0FFF",
                                             u"\u3FFF",
                                             u"\u4000",
                                             u"\uFFFD",
                                             u"a\u0080",
                                             u"a\u007F",
                                             u"ab\u4000",
                                             u"ab\u3FFF",
                                             u"abc\u00FF",
                                             u"abc\u0100",
                                             u"abcd\u4000e",
                                             u"abcd\u4000E"};
  for (const bool ignoreCase : {true, false})
    for (const std::u16string& a : texts)
      for (const std::u16string& b : texts) {
        // compare may return any magnitude, so it is reduced to -1, 0 or 1 before being matched
        // with CollateCompare.
        const int keys = win32::CollateKey(a, ignoreCase).compare(win32::CollateKey(b, ignoreCase));
        const int sign = keys < 0 ? -1 : keys > 0 ? 1 : 0;
        EXPECT_EQ(sign, win32::CollateCompare(a, b, ignoreCase))
            << CStringToUtf8(CString(a)) << " / " << CStringToUtf8(CString(b)) << " ignoring case "
            << ignoreCase;
        // The byte form must sort the same way under plain byte comparison, so it is held to the
        // sign already computed for the wide key.
        const int bytes = win32::CollateKeyBytes(a, ignoreCase).compare(win32::CollateKeyBytes(b, ignoreCase));
        EXPECT_EQ(bytes < 0 ? -1 : bytes > 0 ? 1 : 0, sign)
            << CStringToUtf8(CString(a)) << " / " << CStringToUtf8(CString(b)) << " as bytes";
      }
}

TEST(TextCodePage, NumbersFromWideText) {
  EXPECT_EQ(_wtoi(u"  -42abc"), -42);
  // Values out of range stop at the nearest limit instead of wrapping.
  EXPECT_EQ(_wtoi(u"99999999999"), INT_MAX);
  EXPECT_EQ(_wtoi(u"-99999999999"), INT_MIN);
  EXPECT_EQ(_wtoi(u"x1"), 0);
  EXPECT_EQ(_wtoi(u""), 0);
  EXPECT_EQ(_wtoi64(u"9000000000"), 9000000000LL);
  EXPECT_DOUBLE_EQ(_wtof(u" 2.5e3x"), 2500.0);
  const char16_t* end = nullptr;
  // Parsing stops at the first character that is no hexadecimal digit, and end is left pointing at
  // it.
  EXPECT_EQ(wcstoll16(u"ff\u00E9", &end, 16), 255);
  EXPECT_EQ(*end, u'\u00E9');
  // Base 0 takes the base from the prefix, so 0x10 reads as 16.
  EXPECT_EQ(wcstoull16(u"0x10", nullptr, 0), 16u);
}

}  // namespace
