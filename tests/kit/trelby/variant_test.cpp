/*
 * Pins down the conversions between text, numbers and dates, the CVariant value type built around
 * them, and the error classes. The GenConvert functions return 0 or an error code, while
 * CVariant::Get returns a bool. They also treat a failed integer conversion differently:
 * GenConvert leaves the target alone and Get writes 0. Targets are therefore preset to values that
 * a case does not expect, so that a missing or a surplus write shows up.
 */
#include "trelby/variant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "trelby/error.h"

using qel::CVariant;

namespace {

// One text with its outcome as int and as unsigned int. They are kept apart because a text may fit
// only one range: 2147483648 fits just the unsigned one, -1 just the signed one. A value counts
// only if its flag is true.
struct ParseCase {
  const char* text;
  bool intOk;
  int intValue;
  bool uintOk;
  unsigned int uintValue;
};

// A leading blank is accepted, a trailing one is not. Exponents and fractions are read, and the
// fraction is cut towards zero, so 3.99 gives 3 and -3.99 gives -3. The smallest int is written as
// -2147483647 - 1 because 2147483648 itself does not fit an int.
const ParseCase kParseCases[] = {
    {"12", true, 12, true, 12u},
    {" 12", true, 12, true, 12u},
    {"12 ", false, 0, false, 0u},
    {"12a", false, 0, false, 0u},
    {"", true, 0, true, 0u},
    {" ", false, 0, false, 0u},
    {"1e3", true, 1000, true, 1000u},
    {"2147483647", true, 2147483647, true, 2147483647u},
    {"2147483648", false, 0, true, 2147483648u},
    {"-2147483648", true, -2147483647 - 1, false, 0u},
    {"4294967295", false, 0, true, 4294967295u},
    {"4294967296", false, 0, false, 0u},
    {"-1", true, -1, false, 0u},
    {"3.99", true, 3, true, 3u},
    {"-3.99", true, -3, false, 0u},
    {"1e400", false, 0, false, 0u},
};

// Widens char by char without a code page, which is enough for the ASCII texts of the table.
std::u16string Wide(const char* s) { return std::u16string(s, s + std::strlen(s)); }

}  // namespace

TEST(Variant, NumberParseRulesForNarrowAndWideTextAndVariants) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    std::u16string w = Wide(c.text);
    int i = 77;
    unsigned int u = 77;
    EXPECT_EQ(qel::GenConvert(c.text, i), c.intOk ? 0 : 1001);
    EXPECT_EQ(i, c.intOk ? c.intValue : 77);  // untouched on failure
    EXPECT_EQ(qel::GenConvert(c.text, u), c.uintOk ? 0 : 1001);
    EXPECT_EQ(u, c.uintOk ? c.uintValue : 77u);
    i = 77;
    u = 77;
    EXPECT_EQ(qel::GenConvert(w.c_str(), i), c.intOk ? 0 : 1001);
    EXPECT_EQ(i, c.intOk ? c.intValue : 77);
    EXPECT_EQ(qel::GenConvert(w.c_str(), u), c.uintOk ? 0 : 1001);
    EXPECT_EQ(u, c.uintOk ? c.uintValue : 77u);

    // A variant writes 0 into an integer target when the conversion fails.
    int vi = 77;
    unsigned int vu = 77;
    // The variant holds narrow text here and wide text two lines below, so both kinds of storage
    // are read.
    EXPECT_EQ(CVariant(c.text).Get(vi), c.intOk);
    EXPECT_EQ(vi, c.intOk ? c.intValue : 0);
    EXPECT_EQ(CVariant(w.c_str()).Get(vu), c.uintOk);
    EXPECT_EQ(vu, c.uintOk ? c.uintValue : 0u);
  }
}

TEST(Variant, NullTextAndBoolText) {
  int i = 5;
  EXPECT_EQ(qel::GenConvert(static_cast<const char*>(nullptr), i), 1011);
  EXPECT_EQ(qel::GenConvert(static_cast<const char16_t*>(nullptr), i), 1011);
  EXPECT_EQ(i, 5);
  bool b = false;
  // Text for a bool is read as a number, so the word true is refused while 1 and 0 work.
  EXPECT_EQ(qel::GenConvert("true", b), 1001);
  EXPECT_EQ(qel::GenConvert("1", b), 0);
  EXPECT_TRUE(b);
  EXPECT_EQ(qel::GenConvert(u"0", b), 0);
  EXPECT_FALSE(b);
}

TEST(Variant, NarrowTextIsWindows1252) {
  std::string narrow;
  // The euro sign tells the code page apart from Latin-1: it is 0x80 in Windows-1252 and absent
  // from Latin-1.
  EXPECT_EQ(qel::GenConvert(u"\u20ac \u00e4", narrow), 0);
  EXPECT_EQ(narrow, "\x80 \xe4");
  std::u16string wide;
  EXPECT_EQ(qel::GenConvert("\x80\xe4", wide), 0);
  EXPECT_EQ(wide, u"\u20ac\u00e4");
  // A character the code page lacks: 1210 and an empty target.
  narrow = "x";
  EXPECT_EQ(qel::GenConvert(u"\u4e2d", narrow), 1210);
  EXPECT_EQ(narrow, "");
  // This helper returns the text itself and has no code to report, so the failure shows only as an
  // empty result.
  EXPECT_EQ(qel::gcToString(u"\u4e2d"), "");
}

TEST(Variant, ReadsAcrossTypesAndDescribesItself) {
  CVariant u8(static_cast<unsigned char>(200));
  int i = 0;
  EXPECT_TRUE(u8.Get(i));
  // Read as a signed byte, the same bits would have given -56.
  EXPECT_EQ(i, 200);
  EXPECT_EQ(u8.ToString(), "varType=4 (VT_UInt8), varValue=200");
  EXPECT_EQ(CVariant(-17).ToString(), "varType=3 (VT_Int32), varValue=-17");
  EXPECT_EQ(CVariant().ToString(), "varType=0 (VT_Empty), varValue=");

  std::string text;
  // The value is above the int range, so it has to be formatted as unsigned.
  EXPECT_TRUE(CVariant(3000000000u).Get(text));
  EXPECT_EQ(text, "3000000000");
  std::u16string wide;
  EXPECT_TRUE(CVariant(true).Get(wide));
  EXPECT_EQ(wide, u"1");

  CVariant v;
  v.Set(static_cast<signed char>(-5));
  EXPECT_EQ(v.GetType(), CVariant::VT_Int8);
  unsigned int u = 0;
  EXPECT_TRUE(v.Get(u));  // same 32 bits
  // -5 is first extended to 32 bits with its sign; read as unsigned, that is 4294967291.
  EXPECT_EQ(u, 0xFFFFFFFBu);

  int fromEmpty = 9;
  bool b = true;
  EXPECT_FALSE(CVariant().Get(fromEmpty));
  EXPECT_EQ(fromEmpty, 0);
  EXPECT_FALSE(CVariant().Get(b));
  // A bool target is left as it was on failure, unlike the integer above, which becomes 0.
  EXPECT_TRUE(b);
}

TEST(Variant, NarrowerTargetsTakeTheLowBits) {
  struct Case {
    CVariant value;
    unsigned char uc;
    signed char sc;
    unsigned short us;
    short s;
  };
  // 300 is 0x12C, so a byte keeps 0x2C, which is 44. 70000 is 0x11170, so 16 bits keep 0x1170,
  // which is 4464. A byte of 200 read as signed is 200 - 256 = -56. Text is converted to a number
  // first and cut afterwards.
  const Case cases[] = {
      {CVariant(300), 44, 44, 300, 300},
      {CVariant(255), 255, -1, 255, 255},
      {CVariant(-1), 255, -1, 65535, -1},
      {CVariant(static_cast<unsigned char>(200)), 200, -56, 200, 200},
      {CVariant(70000), 0x70, 0x70, 4464, 4464},
      {CVariant("65535"), 255, -1, 65535, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.ToString());
    // No case expects 1, so a target that was not written would be noticed.
    unsigned char uc = 1;
    signed char sc = 1;
    unsigned short us = 1;
    short s = 1;
    EXPECT_TRUE(c.value.Get(uc));
    EXPECT_TRUE(c.value.Get(sc));
    EXPECT_TRUE(c.value.Get(us));
    EXPECT_TRUE(c.value.Get(s));
    EXPECT_EQ(uc, c.uc);
    EXPECT_EQ(sc, c.sc);
    EXPECT_EQ(us, c.us);
    EXPECT_EQ(s, c.s);
  }
  // A failed read still writes 0 into a narrow target.
  unsigned char uc = 1;
  EXPECT_FALSE(CVariant("12a").Get(uc));
  EXPECT_EQ(uc, 0);

  CVariant v(300);
  // Changing the type cuts in the same way as reading does: 300 becomes 44.
  EXPECT_TRUE(v.ChangeType(CVariant::VT_UInt8));
  EXPECT_EQ(v, CVariant(static_cast<unsigned char>(44)));
}

TEST(Variant, ChangeType) {
  CVariant v(7);
  EXPECT_TRUE(v.ChangeType(CVariant::VT_Int8));
  EXPECT_EQ(v.GetType(), CVariant::VT_Int8);
  EXPECT_EQ(v, CVariant(static_cast<signed char>(7)));

  CVariant text("abc");
  EXPECT_FALSE(text.ChangeType(CVariant::VT_Int32));
  // A failed change keeps both type and content; the comparison covers both, since variants of
  // different types are unequal.
  EXPECT_EQ(text, CVariant("abc"));

  CVariant flag(true);
  EXPECT_TRUE(flag.ChangeType(CVariant::VT_String));
  EXPECT_EQ(flag, CVariant("1"));
  EXPECT_TRUE(flag.ChangeType(CVariant::VT_WString));
  EXPECT_EQ(flag, CVariant(u"1"));
  EXPECT_TRUE(flag.ChangeType(CVariant::VT_Empty));
  EXPECT_EQ(flag.GetType(), CVariant::VT_Empty);
  // A type value the variant does not support is refused.
  EXPECT_FALSE(flag.ChangeType(static_cast<CVariant::type_e>(12)));
}

TEST(Variant, CopiesOwnTheirTextAndSwapMovesIt) {
  CVariant a("first");
  CVariant b(a);
  // Changing the source after the copy shows that b has text of its own.
  a.Set(u"second");
  EXPECT_EQ(b, CVariant("first"));
  CVariant c;
  c = b;
  // Self-assignment must not release the text before it has been copied.
  c = c;
  EXPECT_EQ(c, CVariant("first"));
  // The two sides hold narrow and wide text, so the types have to change places along with the
  // contents.
  c.Swap(a);
  EXPECT_EQ(c, CVariant(u"second"));
  EXPECT_EQ(a, CVariant("first"));
  // A null pointer is stored as an empty text of the same type, not as an empty variant.
  CVariant nullText(static_cast<const char*>(nullptr));
  EXPECT_EQ(nullText, CVariant(""));
}

TEST(Variant, Comparisons) {
  // Different types are neither equal nor ordered either way.
  CVariant i5(5), u5(5u);
  EXPECT_FALSE(i5 == u5);
  EXPECT_TRUE(i5 != u5);
  EXPECT_FALSE(i5 < u5);
  EXPECT_FALSE(u5 < i5);
  EXPECT_FALSE(i5 > u5);
  // For mixed types, "not greater" therefore does not mean "less or equal", so one comparison must
  // not be derived from the negation of another.
  EXPECT_FALSE(i5 <= u5);
  EXPECT_FALSE(i5 >= u5);

  // Compared as unsigned bytes, -1 would be 255 and the larger one.
  EXPECT_TRUE(CVariant(static_cast<signed char>(-1)) < CVariant(static_cast<signed char>(1)));
  // Compared as signed numbers, 0xFFFFFFFF would be -1 and the smaller one.
  EXPECT_TRUE(CVariant(0xFFFFFFFFu) > CVariant(1u));
  EXPECT_TRUE(CVariant(3) <= CVariant(3));
  EXPECT_TRUE(CVariant(4) >= CVariant(3));
  EXPECT_TRUE(CVariant("abc") < CVariant("abd"));
  EXPECT_TRUE(CVariant(u"b") > CVariant(u"a"));
  EXPECT_TRUE(CVariant() == CVariant());
  EXPECT_FALSE(CVariant() < CVariant());
}

TEST(Variant, DateTimeBinaryAndText) {
  const unsigned char expected[7] = {0xD3, 0x07, 0x0C, 0x1F, 0x17, 0x3B, 0x3B};
  unsigned char b[7];
  EXPECT_EQ(qel::GenConvertDateTime_s2b("31.12.2003 23:59:59", b), 0);
  // The binary form is exactly seven bytes without a terminator, hence memcmp and not a string
  // comparison.
  EXPECT_EQ(0, std::memcmp(b, expected, 7));
  std::string text;
  EXPECT_EQ(qel::GenConvertDateTime_b2s(expected, text), 0);
  EXPECT_EQ(text, "31.12.2003 23:59:59");

  struct Case {
    const char* text;
    int rc;
  };
  // Upper limits, a minus sign and missing seconds are refused. Single digits are fine, and so are
  // day 0 and month 0: ranges are checked, not whether the calendar has such a day.
  const Case cases[] = {
      {"32.12.2003 00:00:00", 1001}, {"01.13.2003 00:00:00", 1001}, {"01.01.2003 24:00:00", 1001},
      {"01.01.2003 00:60:00", 1001}, {"-1.01.2003 00:00:00", 1001}, {"01.01.2003 00:00", 1001},
      {"1.2.2003 4:5:6", 0},         {"00.00.2003 00:00:00", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The filler proves that zeros found after a failure were written by the call.
    std::memset(b, 0xAA, 7);
    EXPECT_EQ(qel::GenConvertDateTime_s2b(c.text, b), c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(0, std::memcmp(b, "\0\0\0\0\0\0\0", 7));
    }
  }
  // The codes tell the arguments apart: 1012 for a null target, 1011 for a null source.
  EXPECT_EQ(qel::GenConvertDateTime_s2b("1.2.2003 4:5:6", nullptr), 1012);
  EXPECT_EQ(qel::GenConvertDateTime_b2s(nullptr, text), 1011);
}

TEST(Variant, DateTimeCalendarRoundTrip) {
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so 103 and 0 mean January 2003.
  tm.tm_year = 103;
  tm.tm_mon = 0;
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  tm.tm_min = 34;
  tm.tm_sec = 56;
  // -1 leaves it to mktime to decide whether daylight saving time applies.
  tm.tm_isdst = -1;
  long t = static_cast<long>(std::mktime(&tm));
  std::string text;
  EXPECT_EQ(qel::GenConvertDateTime_t2s(t, text), 0);
  // mktime took the fields as local time and the text is local time too, so the test does not
  // depend on the time zone.
  EXPECT_EQ(text, "15.01.2003 12:34:56");
  long back = 0;
  EXPECT_EQ(qel::GenConvertDateTime_s2t(text, back), 0);
  EXPECT_EQ(back, t);

  unsigned char b[7];
  EXPECT_EQ(qel::GenConvertDateTime_t2b(t, b), 0);
  // Cleared so that the binary route has to deliver the value itself.
  back = 0;
  EXPECT_EQ(qel::GenConvertDateTime_b2t(b, back), 0);
  EXPECT_EQ(back, t);

  // The preset 5 shows that a failed conversion writes 0 here, unlike GenConvert for integers.
  back = 5;
  EXPECT_EQ(qel::GenConvertDateTime_s2t("", back), 1001);
  EXPECT_EQ(back, 0);
}

TEST(Variant, TextHelpers) {
  struct HexCase {
    int value;
    const char* text;
  };
  // The text has 2, 4 or 8 digits, the fewest that keep the sign. 200 needs four as an int,
  // because C8 alone would have its top bit set, and just two as unsigned below. Negative values
  // take all eight.
  for (const HexCase& c : std::initializer_list<HexCase>{
           {200, "0x00C8"}, {5, "0x05"}, {-1, "0xFFFFFFFF"}, {70000, "0x00011170"}, {-200, "0xFFFFFF38"}})
    EXPECT_EQ(qel::gcToHexString(c.value), c.text) << c.value;
  EXPECT_EQ(qel::gcToHexString(200u), "0xC8");
  EXPECT_EQ(qel::gcToHexString(70000u), "0x00011170");
  EXPECT_EQ(qel::gcToHexString(65535u), "0xFFFF");

  EXPECT_EQ(qel::gcToString(-3), "-3");
  EXPECT_EQ(qel::gcToString(4000000000u), "4000000000");
  EXPECT_EQ(qel::gcToString(static_cast<const char*>(nullptr)), "");
  EXPECT_EQ(qel::gcToWString(static_cast<const char*>("ab\xe4")), u"ab\u00e4");
  // Pointers are filled up with zeros to at least eight digits.
  EXPECT_EQ(qel::gcToString(reinterpret_cast<const void*>(0x1234)), "0x00001234");

  std::string s = "Batch-\xc4 Roll";
  // Only ASCII letters change case; the byte C4, an Ä in Windows-1252, stays as it is.
  EXPECT_EQ(qel::gcToLower(s), "batch-\xc4 roll");
  std::u16string w = u"Batch";
  EXPECT_EQ(qel::gcToUpper(w), u"BATCH");
}

TEST(Error, DescribesItself) {
  // Without a message or a file position, those lines are left out altogether.
  EXPECT_EQ(qel::CError(5, static_cast<const char*>(nullptr)).ToString(), "Errorcode: 5\n");
  EXPECT_EQ(qel::CError("a.cpp", 10, 7, "boom").ToString(),
            "Errorcode: 7\nMessage: boom\nFilename: a.cpp(10)\n");
  // Equality looks at the code alone and ignores the message.
  EXPECT_EQ(qel::CError(1202, "one"), qel::CError(1202, std::string("other")));
  EXPECT_NE(qel::CError(1202, "one"), qel::CError(1201, "one"));

  try {
    throw qel::CError(__FILE__, __LINE__, 1011, "null");
  } catch (const qel::CError& e) {
    EXPECT_EQ(e.GetErrorCode(), 1011);
    EXPECT_EQ(e.GetErrorMsg(), "null");
  }
}

TEST(Error, ReturnCodeKeepsTheFirstCode) {
  qel::CReturnCode rc(1202);
  EXPECT_EQ(rc.TransformIf(1202, 0), 0);
  // Transforming replaces only the return code; the error code remembers what came first.
  EXPECT_EQ(rc.GetErrorCode(), 1202);
  // The return code is 0 by now and differs from 1202, yet 9 is not taken. That fits a comparison
  // with the remembered error code, which is still 1202.
  EXPECT_EQ(rc.TransformIfNot(1202, 9), 0);
  EXPECT_EQ(static_cast<int>(rc), 0);
  // Assignment starts afresh and sets both codes.
  rc = 17;
  EXPECT_EQ(rc.GetReturnCode(), 17);
  EXPECT_EQ(rc.GetErrorCode(), 17);
  EXPECT_EQ(rc.Transform(3), 3);
  EXPECT_EQ(rc.GetErrorCode(), 17);
}
