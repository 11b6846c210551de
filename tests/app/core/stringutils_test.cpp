/*
 * Checks the text helpers by running tables of input and expected output through them, one test
 * for each family: XML escaping, key and value lists, delimited fields, trimming and code page
 * conversion, and number parsing and formatting. The tests share no state and can run in any
 * order. A failing row is mostly identified by its input, printed as UTF-8 because the test output
 * is narrow.
 */
#include "core/stringutils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "win32/codepage.h"

namespace {

std::string Utf8Of(std::u16string_view text) { return win32::Utf16ToUtf8(text); }

TEST(StringUtils, EscapeAndUnescapeXml) {
  // A tab passes through, line ends become character references, and the control character U+0001
  // is dropped, so text holding one does not survive a round trip.
  const struct {
    const char16_t* raw;
    const char16_t* escaped;
  } cases[] = {
      {u"a\tb", u"a\tb"},
      {u"x\r\ny", u"x&#xD;&#xA;y"},
      {u"a\u0001b", u"ab"},
      {u"<&>\"'", u"&lt;&amp;&gt;&quot;&apos;"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeXml(CString(c.raw)), CString(c.escaped)) << Utf8Of(c.raw);
    EXPECT_EQ(EscapeXmlRef(CString(c.raw)), CString(c.escaped));
  }
  // Everything EscapeXml writes reads back, the line ends included.
  for (const char16_t* raw : {u"x\r\ny", u"<&>\"'\t", u"&amp;lt;"})
    EXPECT_EQ(UnescapeXml(EscapeXml(CString(raw))), CString(raw)) << Utf8Of(raw);
  const struct {
    const char16_t* in;
    const char16_t* out;
  } unescapes[] = {
      {u"&amp;quot;", u"&quot;"},  // a decoded ampersand does not start a new entity
      {u"a & b", u"a & b"},
      {u"&#xA;&#xD;", u"\n\r"},
      {u"&unknown;", u"&unknown;"},
  };
  for (const auto& u : unescapes) EXPECT_EQ(UnescapeXmlRef(CString(u.in)), CString(u.out)) << Utf8Of(u.in);
}

TEST(StringUtils, ParseKeyValueList) {
  // Entries are split at commas and at their first equals sign before entities are decoded. So
  // k&equals;q=v gives the key k=q, and two=p=q keeps its second sign in the value. The later a=2
  // replaces a=1, an entry without a sign is skipped, and an empty key or value is kept.
  const auto map = ParseKeyValueList(
      u"a=1,b=x&comma;y,a=2,noequals,=empty,k&equals;q=v,eq=x&equals;y,two=p=q,blank=,t=&lt;&#xA;");
  const std::map<CString, CString> expected = {
      {u"a", u"2"},    {u"b", u"x,y"},   {u"", u"empty"}, {u"k=q", u"v"},
      {u"eq", u"x=y"}, {u"two", u"p=q"}, {u"blank", u""}, {u"t", u"<\n"},
  };
  EXPECT_EQ(map, expected);
}

TEST(StringUtils, TakeDelimitedField) {
  const struct {
    const char16_t* line;
    const char16_t* field;
    const char16_t* rest;
  } cases[] = {
      {u"\"a,b\",c", u"a,b", u"c"},
      {u"\"say \"\"hi\"\"\",next", u"say \"hi\"", u"next"},
      {u"\"x\"\"y\" tail", u"x\"y", u""},  // no closing quote-and-separator: up to the last quote
      {u"\"open", u"open", u""},
      {u"plain,rest,more", u"plain", u"rest,more"},
      {u"whole", u"whole", u""},
      {u"", u"", u""},
      {u",x", u"", u"x"},
  };
  for (const auto& c : cases) {
    CString line(c.line);
    // The call also shortens its argument: the field and its separator are cut from line, so the
    // remainder is checked after it.
    EXPECT_EQ(TakeDelimitedField(line, u','), CString(c.field)) << Utf8Of(c.line);
    EXPECT_EQ(line, CString(c.rest)) << Utf8Of(c.line);
  }
}

TEST(StringUtils, TaggedTextTrimAndConversions) {
  EXPECT_EQ(GetTaggedText(u"x<t>in</t>y", u"t"), CString(u"in"));
  EXPECT_EQ(GetTaggedText(u"</t>x<t>", u"t"), CString());
  EXPECT_EQ(GetTaggedText(u"<t>open", u"t"), CString());
  // Just spaces are trimmed; the leading tab stays.
  EXPECT_EQ(TrimSpaces(u"\tkeep tab  "), CString(u"\tkeep tab"));
  EXPECT_EQ(TrimSpaces(u"   "), CString());
  EXPECT_EQ(ToUtf8(u"\u00E9").GetStdString(), "\xC3\xA9");
  EXPECT_EQ(ToMultiByte(u"\u00E9", 1252).GetStdString(), "\xE9");
  EXPECT_TRUE(ToMultiByte(CString(), CP_UTF8).IsEmpty());
  EXPECT_EQ(ToCString(QString::fromUtf8("\xC3\xA9x")), CString(u"\u00E9x"));
}

TEST(StringUtils, ParseDouble) {
  // The whole text has to be a number: 2.5x gives 0, not 2.5. A d works as an exponent mark, and a
  // value out of range, such as 1e999, also gives 0.
  const struct {
    const char16_t* text;
    double value;
  } cases[] = {
      {u"  2.5 ", 2.5}, {u"-3", -3}, {u"1e3", 1000}, {u"1d2", 100}, {u"1-2", 0},
      {u"abc", 0},      {u"", 0},    {u"2.5x", 0},   {u"1e999", 0}, {u".5", 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(ParseDouble(CString(c.text)), c.value) << Utf8Of(c.text);
    EXPECT_DOUBLE_EQ(ParseDoubleA(CStringA(Utf8Of(c.text).c_str())), c.value) << Utf8Of(c.text);
  }
}

TEST(StringUtils, FormatNumber) {
  // A whole result still gets a decimal: 12 becomes 12.0, and 1234567.8 is rounded to 1234568
  // before its .0.
  const struct {
    double value;
    const char16_t* text;
  } cases[] = {
      {12, u"12.0"},   {100, u"100.0"}, {1.5, u"1.5"}, {0, u"0.0"}, {1234567.8, u"1234568.0"},
      {0.25, u"0.25"}, {-2, u"-2.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatNumber(c.value), CString(c.text)) << c.value;
}

}  // namespace
