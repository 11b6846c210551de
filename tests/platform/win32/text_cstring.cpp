/*
 * Pins down the behaviour of the wide and narrow string classes: printf-style and message
 * formatting, searching, editing, trimming, tokenizing, direct buffer access and conversion
 * between encodings. Results are usually copied into standard strings before they are compared.
 * Out-of-range positions and counts are tested next to ordinary ones, since callers depend on them
 * being clamped or answered with -1. Tokenize and the buffer functions carry state from call to
 * call, through the caller's position and through the acquire-and-release pairing, so their checks
 * must run in the order written.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "win32/cstring.h"

namespace {

// Formats through a CString and hands back a standard string, which lets a whole call with its
// arguments stand as one table entry. Arguments are forwarded, so string objects reach Format as
// the types they were passed as.
template <class... Args>
std::u16string F(const char16_t* format, Args&&... args) {
  CString s;
  s.Format(format, std::forward<Args>(args)...);
  return s.GetStdString();
}

TEST(TextCString, FormatLikeMsvc) {
  // Some rows need working out. %hd keeps 16 bits, so 70000 - 65536 prints 4464. A '*' width of -3
  // means left-justified in three columns, giving "a" and two blanks. A precision cuts before the
  // width pads, so %6.2S of "xyz" is four blanks and "xy". %.0f of 2.5 gives 2, as the exact tie
  // goes to the even digit.
  struct Case {
    std::u16string got;
    std::u16string expected;
  } cases[] = {
      {F(u"%d %i %u", -5, 7, 4000000000u), u"-5 7 4000000000"},
      {F(u"[%5d][%-5d][%05d][%+d]", 42, 42, -42, 42), u"[   42][42   ][-0042][+42]"},
      {F(u"%x %X %#x %08X %o", 255, 255, 255, 0xBEEFu, 8), u"ff FF 0xff 0000BEEF 10"},
      // l is 32 bits, as on Windows; I64 and ll are 64.
      {F(u"%ld %lu %lX", (LONG)-2, (DWORD)4294967295u, (DWORD)0xCAFEu), u"-2 4294967295 CAFE"},
      {F(u"%I64d %lld %I64u %I64X", (INT64)-9000000000LL, 9000000000LL, (UINT64)18446744073709551615ull,
         (UINT64)0x1122334455667788ull),
       u"-9000000000 9000000000 18446744073709551615 1122334455667788"},
      {F(u"%hd %hu", 70000, 70000), u"4464 4464"},
      // In a wide format %s is wide text, %S and %hs narrow text in the ANSI code page.
      {F(u"[%s][%S][%ls][%hs][%ws]", u"wide", "caf\xE9", u"w", "\x80", u"x"),
       u"[wide][caf\u00E9][w][\u20AC][x]"},
      {F(u"[%6s][%-6s][%.2s][%6.2S]", u"abc", u"abc", u"abcdef", "xyz"), u"[   abc][abc   ][ab][    xy]"},
      {F(u"%c%C%c%hc", u'\u00E9', 'x', u'Z', '\x80'), u"\u00E9xZ\u20AC"},
      {F(u"%5.2f|%-10.3e|%g|%G|%.0f", 3.14159, 1234.56, 0.0001, 1e20, 2.5),
       u" 3.14|1.235e+03 |0.0001|1E+20|2"},
      {F(u"%*d|%-*d|%.*s|%*s", 4, 7, 3, 8, 2, u"abcdef", -3, u"a"), u"   7|8  |ab|a  "},
      {F(u"100%% %s", (const char16_t*)nullptr), u"100% (null)"},
      // Strings and std strings may be passed directly.
      {F(u"%s-%s-%S", CString(u"x"), std::u16string(u"y"), CStringA("z")), u"x-y-z"},
      {F(u"%p", (void*)0x1234), u"0000000000001234"},
      {F(u"no conversions"), u"no conversions"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);

  // Absurd widths are capped instead of overflowing.
  EXPECT_EQ(F(u"%99999999999d|%.99999999999d", 1, 2).size(), (size_t)(2 * (1 << 20) + 1));

  // AppendFormat adds to the existing text, whereas Format replaces it.
  CString s(u"n=");
  s.AppendFormat(u"%d;", 1);
  s.AppendFormat(u"%s", u"two");
  EXPECT_EQ(s.GetStdString(), u"n=1;two");

  // The narrow string formats the other way round.
  CStringA a;
  // In a narrow format %s is narrow and %S wide. The wide text goes through the ANSI code page, so
  // U+00E9 becomes 0xE9 and U+4E2D, which the page lacks, becomes '?'.
  a.Format("%s %S %d %c", "abc", u"\u00E9\u4E2D", 5, 'q');
  EXPECT_EQ(a.GetStdString(), "abc \xE9? 5 q");

  char16_t buffer[8];
  EXPECT_EQ(swprintf16(buffer, 8, u"%d", 1234), 4);
  EXPECT_EQ(std::u16string(buffer), u"1234");
  // Four units hold three digits and the terminator. The overflow is reported as -1, but the
  // buffer still ends up as a terminated prefix.
  EXPECT_EQ(swprintf16(buffer, 4, u"%d", 123456), -1);
  EXPECT_EQ(std::u16string(buffer), u"123");
  // The full result would be 1502 characters, which this buffer could hold. The cut at 1023
  // therefore comes from wsprintfW's own limit of 1024 units with the terminator, not from lack of
  // room.
  std::u16string big(2000, u'\0');
  EXPECT_EQ(wsprintfW(big.data(), u"%s|%d", std::u16string(1500, u'x').c_str(), 7), 1023);
  EXPECT_EQ(std::u16string(big.c_str()).size(), 1023u);
}

// An item the formatter does not know, or one the format cuts off, is copied out as written;
// only its '*' fields take arguments.
TEST(TextCString, UnknownAndCutOffItemsAreCopiedAsWritten) {
  // The second row shows why the stars matter: they use up 3 and 4 although the item is only
  // copied, so %d prints 7. If they were skipped, %d would print 3 and every later argument would
  // be out of step.
  struct Case {
    std::u16string got;
    std::u16string expected;
  } cases[] = {
      {F(u"[%-5k] %d", 7), u"[%-5k] 7"},
      {F(u"[%*.*y] %d", 3, 4, 7), u"[%*.*y] 7"},
      {F(u"%d%", 1), u"1%"},
      {F(u"%d %-08.3I64", 1), u"1 %-08.3I64"},
      {F(u"%d %*", 1, 2), u"1 %*"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  CStringA a;
  // Covers an unknown conversion after a length prefix and a non-ASCII byte as the conversion
  // character. Neither consumes the argument.
  a.Format("%hh|%\xE9", 1);
  EXPECT_EQ(a.GetStdString(), "%hh|%\xE9");
}

TEST(TextCString, FormatMessageInserts) {
  CString s;
  // The number selects the argument and the text between the exclamation marks is its printf
  // format, so argument 2 can appear twice, as 42 and as 002A. %n becomes a carriage return and
  // line feed.
  s.FormatMessage(u"%1 has %2!d! items%n%2!04X!%%", u"Box", 42);
  EXPECT_EQ(s.GetStdString(), u"Box has 42 items\r\n002A%");
  s.FormatMessage(u"%2 before %1", CString(u"one"), CString(u"two"));
  EXPECT_EQ(s.GetStdString(), u"two before one");
}

TEST(TextCString, FindAndSpan) {
  CString s(u"abcabc");
  EXPECT_EQ(s.Find(u'b'), 1);
  EXPECT_EQ(s.Find(u'b', 2), 4);
  // A start equal to the length finds nothing, and a negative start is refused rather than clamped
  // to 0.
  EXPECT_EQ(s.Find(u'b', 6), -1);
  EXPECT_EQ(s.Find(u'b', -1), -1);
  EXPECT_EQ(s.Find(u"ca"), 2);
  EXPECT_EQ(s.Find(u"bc", 3), 4);
  EXPECT_EQ(s.Find(u"x"), -1);
  // Empty text matches at the start position as long as that lies within the string; 7 is past the
  // six characters and gives -1.
  EXPECT_EQ(s.Find(u""), 0);
  EXPECT_EQ(s.Find(u"", 7), -1);
  EXPECT_EQ(s.ReverseFind(u'a'), 3);
  EXPECT_EQ(s.ReverseFind(u'z'), -1);
  // Returns the earliest position holding any of the listed characters, here the c at 2, whatever
  // their order in the list.
  EXPECT_EQ(s.FindOneOf(u"xc"), 2);
  EXPECT_EQ(s.FindOneOf(u""), -1);
  EXPECT_EQ(s.SpanIncluding(u"ab").GetStdString(), u"ab");
  EXPECT_EQ(s.SpanExcluding(u"c").GetStdString(), u"ab");
  EXPECT_EQ(s.SpanIncluding(u"x").GetStdString(), u"");
  EXPECT_EQ(s.Mid(4).GetStdString(), u"bc");
  // A negative start becomes 0 and the count stays 2, so the result is "ab" and not an empty
  // string.
  EXPECT_EQ(s.Mid(-2, 2).GetStdString(), u"ab");
  EXPECT_EQ(s.Mid(5, 10).GetStdString(), u"c");
  EXPECT_EQ(s.Mid(9).GetStdString(), u"");
  EXPECT_EQ(s.Left(10).GetStdString(), u"abcabc");
  EXPECT_EQ(s.Left(-1).GetStdString(), u"");
  EXPECT_EQ(s.Right(2).GetStdString(), u"bc");
  EXPECT_EQ(s.Right(99).GetStdString(), u"abcabc");
}

TEST(TextCString, ReplaceRemoveInsertDelete) {
  CString s(u"a.b.c");
  EXPECT_EQ(s.Replace(u'.', u'/'), 2);
  EXPECT_EQ(s.GetStdString(), u"a/b/c");
  // Replacing a character with itself counts as no change, although two slashes are present.
  EXPECT_EQ(s.Replace(u'/', u'/'), 0);
  EXPECT_EQ(s.Replace(u"/", u"::"), 2);
  EXPECT_EQ(s.GetStdString(), u"a::b::c");
  EXPECT_EQ(s.Replace(u"::", u""), 2);
  EXPECT_EQ(s.GetStdString(), u"abc");
  // An empty search text matches nothing; otherwise the search could never move forward.
  EXPECT_EQ(s.Replace(u"", u"x"), 0);
  CString overlap(u"aaaa");
  // Matches are taken from left to right without overlap, and the output is not searched again:
  // "aaaa" holds two matches and becomes "aa", not "a".
  EXPECT_EQ(overlap.Replace(u"aa", u"a"), 2);
  EXPECT_EQ(overlap.GetStdString(), u"aa");
  CString grow(u"ab");
  // The replacement contains the search text, so scanning has to resume after what was inserted or
  // it would not end.
  EXPECT_EQ(grow.Replace(u"a", u"aa"), 1);
  EXPECT_EQ(grow.GetStdString(), u"aab");

  CString r(u"banana");
  EXPECT_EQ(r.Remove(u'a'), 3);
  EXPECT_EQ(r.GetStdString(), u"bnn");
  // Insert returns the new length. Positions are clamped, so 99 appends and -5 prepends, taking
  // the length from 4 to 5 to 6.
  EXPECT_EQ(r.Insert(1, u'-'), 4);
  EXPECT_EQ(r.Insert(99, u"!"), 5);
  EXPECT_EQ(r.Insert(-5, u"<"), 6);
  EXPECT_EQ(r.GetStdString(), u"<b-nn!");
  // Delete also returns the length that remains. Below, a count past the end is cut to what is
  // there, and an index past the end changes nothing.
  EXPECT_EQ(r.Delete(1, 2), 4);
  EXPECT_EQ(r.GetStdString(), u"<nn!");
  EXPECT_EQ(r.Delete(2, 99), 2);
  EXPECT_EQ(r.Delete(9), 2);
  EXPECT_EQ(r.GetStdString(), u"<n");
}

TEST(TextCString, Trim) {
  struct Case {
    // Lambdas without captures convert to this plain function pointer. Taking the string by value
    // gives each operation its own copy to edit.
    CString (*op)(CString);
    std::u16string expected;
  } cases[] = {
      {[](CString s) { return s.Trim(); }, u"a b"},
      {[](CString s) { return s.TrimLeft(); }, u"a b \r\n\u3000"},
      {[](CString s) { return s.TrimRight(); }, u" \t a b"},
  };
  // The sample ends in U+3000, the ideographic space, so trimming must know Unicode white space
  // and not just the ASCII kinds.
  for (const auto& c : cases) EXPECT_EQ(c.op(CString(u" \t a b \r\n\u3000")).GetStdString(), c.expected);
  CString x(u"xxhixx");
  EXPECT_EQ(CString(x).Trim(u'x').GetStdString(), u"hi");
  EXPECT_EQ(CString(x).TrimLeft(u'x').GetStdString(), u"hixx");
  // The argument is a set of characters, not a sequence: '-' and '+' are removed in whatever order
  // they occur.
  EXPECT_EQ(CString(u"-+a+-").Trim(u"+-").GetStdString(), u"a");
  EXPECT_EQ(CString(u"-+a+-").TrimRight(u"+-").GetStdString(), u"-+a");
  EXPECT_EQ(CString(u"   ").Trim().GetStdString(), u"");
  EXPECT_EQ(CStringA(" a\t").Trim().GetStdString(), "a");
}

TEST(TextCString, Tokenize) {
  CString s(u";;a;b;;c;");
  std::vector<std::u16string> tokens;
  int pos = 0;
  // The position is tested after each fetch, because -1 is what marks the end, not an empty token.
  // Leading and doubled delimiters are skipped, so no empty tokens appear.
  for (CString t = s.Tokenize(u";", pos); pos != -1; t = s.Tokenize(u";", pos))
    tokens.push_back(t.GetStdString());
  EXPECT_EQ(tokens, (std::vector<std::u16string>{u"a", u"b", u"c"}));
  EXPECT_EQ(pos, -1);

  pos = 0;
  EXPECT_EQ(CString(u"abc").Tokenize(u",", pos).GetStdString(), u"abc");
  // A last token without a delimiter leaves the position one past where the delimiter would have
  // been, 4 for a length of 3. Only the next call reports the end with -1.
  EXPECT_EQ(pos, 4);
  EXPECT_TRUE(CString(u"abc").Tokenize(u",", pos).IsEmpty());
  EXPECT_EQ(pos, -1);
  pos = 0;
  EXPECT_TRUE(CString(u",,,").Tokenize(u",", pos).IsEmpty());
  EXPECT_EQ(pos, -1);
  pos = -3;
  EXPECT_TRUE(CString(u"abc").Tokenize(u",", pos).IsEmpty());
  EXPECT_EQ(pos, -1);
  // Without delimiters the rest is one token and the walk ends instead of repeating it.
  pos = 1;
  EXPECT_EQ(CString(u"abc").Tokenize(u"", pos).GetStdString(), u"bc");
  EXPECT_TRUE(CString(u"abc").Tokenize(u"", pos).IsEmpty());
  EXPECT_EQ(pos, -1);
}

TEST(TextCString, GetBufferAndReleaseBuffer) {
  CString s(u"ab");
  char16_t* p = s.GetBuffer(10);
  const char16_t text[] = u"hello";
  // Copies the terminator as well, since ReleaseBuffer without an argument measures the text up to
  // the first zero.
  std::copy(std::begin(text), std::end(text), p);
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 5);
  EXPECT_EQ(s.GetStdString(), u"hello");

  p = s.GetBufferSetLength(3);
  EXPECT_EQ(s.GetLength(), 3);
  p[0] = u'H';
  // An explicit length cuts the text by itself, with no zero needed in the buffer.
  s.ReleaseBuffer(2);
  EXPECT_EQ(s.GetStdString(), u"He");

  // GetBuffer keeps the contents; an embedded zero ends the text on release.
  p = s.GetBuffer(0);
  // Writing a zero at index 1 leaves only "H" once the release measures the text again.
  p[1] = 0;
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetStdString(), u"H");
  // Asking for more room than the text fills must not disturb it. The -1 passed to the release
  // means the same as no argument.
  s.GetBuffer(4);
  s.ReleaseBuffer(-1);
  EXPECT_EQ(s.GetStdString(), u"H");
}

TEST(TextCString, ConversionsAndComparisons) {
  // Narrow text is read in the ANSI code page, so 0x80 becomes the euro sign. UTF-8 needs the
  // separately named functions used below.
  EXPECT_EQ(CString("caf\xE9 \x80").GetStdString(), u"caf\u00E9 \u20AC");
  EXPECT_EQ(CStringA(u"\u20AC\u00FF\u4E2D").GetStdString(), "\x80\xFF?");
  CStringA narrow("x\xE9");
  CString wide(narrow);
  EXPECT_EQ(wide.GetStdString(), u"x\u00E9");
  EXPECT_EQ(CStringToUtf8(CString(u"\u00E9\U0001F600")), "\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(CStringFromUtf8("\xC3\xA9\xFF").GetStdString(), u"\u00E9\uFFFD");
  EXPECT_EQ(CString(u'-', 3).GetStdString(), u"---");
  EXPECT_EQ(CString(u"abcdef", 3).GetStdString(), u"abc");
  // The cast makes the argument a typed pointer, so the pointer constructor is chosen; null gives
  // an empty string.
  EXPECT_TRUE(CString((const char16_t*)nullptr).IsEmpty());

  CString a(u"apple"), b(u"Banana");
  EXPECT_TRUE(a == u"apple");
  EXPECT_TRUE(u"apple" == a);
  EXPECT_TRUE(a != b);
  EXPECT_TRUE(b < a);  // ordinal
  EXPECT_LT(a.Compare(u"b"), 0);
  EXPECT_EQ(CString(u"\u00C4bc").CompareNoCase(u"\u00E4BC"), 0);
  EXPECT_LT(CString(u"_").CompareNoCase(u"A"), 0);
  // The opposite of the operator< result above: code unit order puts the capital B first, while
  // collation looks at the letters before the case.
  EXPECT_LT(a.Collate(b), 0);  // dictionary order
  EXPECT_EQ(a.CollateNoCase(u"APPLE"), 0);
  EXPECT_EQ((a + u" " + b + u'!').GetStdString(), u"apple Banana!");
  a += u'.';
  a += "\xE9";
  EXPECT_EQ(a.GetStdString(), u"apple.\u00E9");

  CString m(u"Stra\u00DFe \u00FF\u0444");
  // Each case change works on a copy so that m keeps its mixed case for the lines that follow.
  EXPECT_EQ(CString(m).MakeUpper().GetStdString(), u"STRA\u00DFE \u0178\u0424");
  EXPECT_EQ(CString(m).MakeLower().GetStdString(), u"stra\u00DFe \u00FF\u0444");
  EXPECT_EQ(CString(u"abc").MakeReverse().GetStdString(), u"cba");
  EXPECT_EQ(m[1], u't');
  // Reading past the end yields 0 instead of failing.
  EXPECT_EQ(m.GetAt(99), 0);
  m.SetAt(0, u's');
  EXPECT_EQ(m[(size_t)0], u's');

  std::unordered_set<CString> set{CString(u"a"), CString(u"a"), CString(u"b")};
  EXPECT_EQ(set.size(), 2u);
  // Hash and equality must both ignore case. With only one of them doing so, "Key" and "KEY" could
  // end up as two entries.
  std::unordered_map<CString, int, CStringNoCaseHash, CStringNoCaseEqual> noCase;
  noCase[CString(u"Key")] = 1;
  noCase[CString(u"KEY")] = 2;
  EXPECT_EQ(noCase.size(), 1u);
  std::map<CString, int> ordered{{CString(u"b"), 1}, {CString(u"a"), 2}};
  EXPECT_EQ(ordered.begin()->first.GetStdString(), u"a");

  // Without a code page the conversion uses the ANSI one and gives the single byte 0xE9; 65001
  // selects UTF-8, where the same letter is two bytes. The results are copied out before the
  // temporary converters go away.
  EXPECT_EQ(std::string(CW2A(u"\u00E9")), "\xE9");
  EXPECT_EQ(std::u16string(CA2W("\xC3\xA9", 65001)), u"\u00E9");
}

}  // namespace
