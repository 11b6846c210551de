// The value type: construction, text and number forms, variants, exact decimal texts.
#include "core/sql/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "afx/oledatetime.h"
#include "core/myexception.h"
#include "sqltestsupport.h"

using sql::Value;

namespace {

DECIMAL Dec(const char* text) { return sql::DecimalFromText(text); }

using sqltest::Cy;

}  // namespace

// The codes are compared as plain numbers, so renumbering the kinds fails here even where code
// that uses their names still compiles.
TEST(SqlValue, ConstructionPicksTypeCodes) {
  EXPECT_EQ(Value().GetType(), 0);
  EXPECT_EQ(Value(int16_t(-3)).GetType(), 3);
  EXPECT_EQ(Value(7).GetType(), 5);
  EXPECT_EQ(Value(1.5f).GetType(), 7);
  EXPECT_EQ(Value(1.5).GetType(), 8);
  EXPECT_EQ(Value(2024, 2, 29, 23, 59, 58).GetType(), 11);
  EXPECT_EQ(Value(Dec("1.5")).GetType(), 12);
  EXPECT_EQ(Value(CStringA("a")).GetType(), 10);
  // Narrow text keeps its bytes and is marked with code page 0, while wide text is converted to
  // UTF-8 and marked 65001.
  EXPECT_EQ(Value(CStringA("a")).m_text.codePage, 0u);
  EXPECT_EQ(Value(u"\u00e9").m_text.codePage, 65001u);
  EXPECT_EQ(Value(u"\u00e9").m_text.text, "\xc3\xa9");
  // Empty wide and narrow texts through the "FromString" forms are null, a wide pointer is not.
  EXPECT_TRUE(Value(CString()).IsNull());
  EXPECT_TRUE(Value::FromStringA(CStringA()).IsNull());
  EXPECT_EQ(Value(u"").GetType(), 10);
}

TEST(SqlValue, OleDatesFlaggedInvalidOrOutOfRange) {
  COleDateTime invalid(45000.0);
  invalid.SetStatus(COleDateTime::invalid);
  // The invalid status wins over the usable number 45000 and gives all zeros, whereas a date out
  // of range gives -1 in each field. In the valid case the fraction .75 is 18:00.
  EXPECT_EQ(Value(invalid).m_dateTime, (sql::DateTime{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Value(COleDateTime(1e9)).m_dateTime, (sql::DateTime{-1, -1, -1, -1, -1, -1}));
  EXPECT_EQ(Value(COleDateTime(45352.75)).m_dateTime, (sql::DateTime{2024, 3, 1, 18, 0, 0}));
}

TEST(SqlValue, FormatAndNumbers) {
  struct Case {
    Value v;
    const char* text;
    int toInt;
    double toDouble;
  } cases[] = {
      {Value(), "", 0, 0},
      {Value::FromI1(-5), "-5", -5, -5},
      {Value::FromUI1(250), "250", 250, 250},
      {Value(int16_t(-300)), "-300", -300, -300},
      {Value::FromUI2(65000), "65000", 65000, 65000},
      {Value(-70000), "-70000", -70000, -70000},
      {Value::FromUI4(4000000000u), "4000000000", int32_t(4000000000u), 4000000000.0},
      {Value(2.5f), "2.5", 2, 2.5},
      {Value(-2.75), "-2.75", -2, -2.75},
      {Value::FromBool(true), "1", 1, 1},
      {Value("42abc"), "42abc", 42, 0},
      {Value(u"12.5"), "12.5", 12, 12.5},
      {Value(2024, 3, 5, 7, 8, 9), "2024.03.05.07:08:09", 2024, 0},
      {Value::FromI8(5000000000LL), "5000000000", 0, 5000000000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(c.v.Format().GetString(), c.text);
    // 5000000000 does not fit an int and ToInt throws for such values, so the 0 in that row is not
    // compared.
    if (c.v.GetType() != sql::TypeInt64) {
      EXPECT_EQ(c.v.ToInt(), c.toInt);
    }
    if (c.v.GetType() != sql::TypeDateTime) {
      EXPECT_DOUBLE_EQ(c.v.ToDouble(), c.toDouble);
    }
  }
  // Decimals round where doubles are cut: -12.75 becomes -13, while -2.75 in the table became -2.
  EXPECT_EQ(Value(Dec("-12.75")).ToInt(), -13);
  EXPECT_DOUBLE_EQ(Value(Dec("-12.75")).ToDouble(), -12.75);
  EXPECT_EQ(Value::FromCurrency(Cy(123456)).ToInt(), 12);
  EXPECT_DOUBLE_EQ(Value::FromCurrency(Cy(123456)).ToDouble(), 12.3456);
}

TEST(SqlValue, SixtyFourBitValuesAreNeverCutSilently) {
  // This is 2 to the power 32 plus 1; its low 32 bits alone would read as a plausible 1, so ToInt
  // must throw. -12 fits and passes.
  const Value big = Value::FromI8(0x100000001LL);
  EXPECT_EQ(big.ToInt64(), 0x100000001LL);
  EXPECT_THROW(big.ToInt(), CMyException);
  EXPECT_EQ(Value::FromI8(-12).ToInt(), -12);
  EXPECT_THROW(Value::FromUI8(~0ULL).ToInt64(), CMyException);
  // Comparing with a flag works even for a value that ToInt refuses.
  EXPECT_TRUE(big == true);
}

TEST(SqlValue, FlagComparison) {
  // Null equals neither flag, so a false result against true does not imply that the value is
  // false.
  EXPECT_FALSE(Value() == false);
  EXPECT_FALSE(Value() == true);
  EXPECT_TRUE(Value(0) == false);
  EXPECT_TRUE(Value::FromBool(true) == true);
  EXPECT_TRUE(Value("1") == true);
}

TEST(SqlValue, VariantRoundTrip) {
  const Value values[] = {Value(),
                          Value::FromI1(-1),
                          Value::FromUI1(200),
                          Value(int16_t(-2)),
                          Value::FromUI2(60000),
                          Value(-3),
                          Value::FromUI4(3000000000u),
                          Value(0.25f),
                          Value(1e300),
                          Value::FromBool(true),
                          Value(u"\u00fc\U0001F600"),
                          Value(2001, 2, 3, 4, 5, 6),
                          Value(Dec("-1234.5678")),
                          Value::FromCurrency(Cy(-99990001)),
                          Value::FromI8(-5000000000LL)};
  for (const Value& v : values) {
    SCOPED_TRACE(v.GetType());
    VARIANT var;
    v.ToVariant(var);
    const Value back(var);
    // The variant is released before the comparisons, so back must hold its own copy of any text.
    VariantClear(&var);
    EXPECT_EQ(back.GetType(), v.GetType());
    EXPECT_EQ(back.ToString(), v.ToString());
  }
  VARIANT b;
  Value::FromBool(true).ToVariant(b);
  EXPECT_EQ(b.boolVal, 1);  // 1, not VARIANT_TRUE
  VARIANT unknown;
  VariantInit(&unknown);
  unknown.vt = VT_DISPATCH;
  // Both refusals throw a long, so a handler for CMyException does not catch them.
  EXPECT_THROW(Value{unknown}, long);
  EXPECT_THROW(Value::FromBytes("x").ToVariant(b), long);
}

TEST(SqlValue, InvariantTextsAreExact) {
  EXPECT_EQ(Value::InvariantCurrencyText(Cy(-123450)), "-12.345");
  EXPECT_EQ(Value::InvariantCurrencyText(Cy(7)), "0.0007");
  // The smallest 64-bit number has no positive counterpart, so a text made by negating it first
  // would overflow.
  EXPECT_EQ(Value::InvariantCurrencyText(Cy(std::numeric_limits<long long>::min())), "-922337203685477.5808");
  // The largest decimal fills all 96 bits, so its digits cannot pass through a 64-bit integer or a
  // double unharmed.
  EXPECT_EQ(Value::InvariantDecimalText(Dec("79228162514264337593543950335")),
            "79228162514264337593543950335");
  EXPECT_EQ(Value::InvariantDecimalText(Dec("-0.000000000000000000000000001")),
            "-0.000000000000000000000000001");
  EXPECT_EQ(Value::InvariantDecimalText(Dec("12.5000")), "12.5");
  // Full precision, so the time of day survives (six digits would drop it).
  const sql::DateTime t{2024, 3, 5, 13, 45, 10};
  const std::string text = Value::OleDateText(t);
  EXPECT_EQ(sql::DateTime::FromOleDate(std::stod(text)), t);
  // The day number is 45356 and the time about .573. Six digits would leave 45356.6, only seven
  // characters and 14:24 instead of 13:45:10.
  EXPECT_GT(text.size(), 10u);
}

TEST(SqlValue, CodedTextReEncodes) {
  // Byte E9 is the accented e in Windows-1252, so the expected results need code page 0 to map it
  // that way. In UTF-8 it becomes the two bytes C3 A9, and Format brings wide text back to the
  // single byte.
  const sql::CodedText ansi("caf\xe9", 0);
  EXPECT_EQ(ansi.ReEncode(65001).text, "caf\xc3\xa9");
  EXPECT_EQ(ansi.ToWide(), CString(u"caf\u00e9"));
  EXPECT_EQ(ansi.ToQString(), QString::fromUtf8("caf\xc3\xa9"));
  EXPECT_EQ(Value(u"caf\u00e9").Format(), CStringA("caf\xe9"));
}
