/*
 * Checks conversion, arithmetic, rounding and comparison for the two exact number types, DECIMAL
 * and CY, and the text forms of plain numbers. Dec and Text turn literals into values and back, so
 * most cases can be read as decimal text. Two rules run through the tests: ties round to the even
 * neighbour, and failures come back as distinct codes for overflow, unreadable text and division
 * by zero.
 */
#include <gtest/gtest.h>

#include <string>

#include "fakeobject.h"
#include "oleaut/oleauto.h"

using oleaut_test::Take;

namespace {

// A failed parse is recorded but doesn't stop the test, which then goes on with whatever d holds,
// zero at the start.
DECIMAL Dec(const char16_t* text) {
  DECIMAL d{};
  EXPECT_EQ(VarDecFromStr(text, LOCALE_INVARIANT, 0, &d), S_OK);
  return d;
}

std::u16string Text(const DECIMAL& d) {
  BSTR b = nullptr;
  EXPECT_EQ(VarBstrFromDec(&d, LOCALE_INVARIANT, 0, &b), S_OK);
  return Take(b);
}

std::u16string Text(CY cy) {
  BSTR b = nullptr;
  EXPECT_EQ(VarBstrFromCy(cy, LOCALE_INVARIANT, 0, &b), S_OK);
  return Take(b);
}

// The mantissa has 96 bits, so the largest value is 2^96 - 1 = 79228162514264337593543950335, and
// at most 28 fraction digits are kept. Text of 29 fraction digits ending in 85 loses its 5: a tie,
// and the 8 before it is even, so it stays. The row of nines needs a mantissa above the limit at
// 28 places, so it is rounded at a coarser scale and carries up to 10.
TEST(Decimal, TextRoundTripsExactly) {
  struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"123.45", u"123.45"},
      {u"-0.0001", u"-0.0001"},
      {u"79228162514264337593543950335", u"79228162514264337593543950335"},
      {u"-79228162514264337593543950335", u"-79228162514264337593543950335"},
      {u"0.0000000000000000000000000001", u"0.0000000000000000000000000001"},
      {u"0", u"0"},
      {u"12.50", u"12.5"},
      {u"1e3", u"1000"},
      {u"  +7  ", u"7"},
      // More fraction digits than fit: rounded half to even at the finest scale that fits.
      {u"0.12345678901234567890123456785", u"0.1234567890123456789012345678"},
      {u"7.9228162514264337593543950335", u"7.9228162514264337593543950335"},
      {u"9.99999999999999999999999999999", u"10"},
  };
  for (const auto& c : cases) {
    // The trace needs narrow text; the cases are plain ASCII, so narrowing character by character
    // loses nothing.
    SCOPED_TRACE(std::string(c.in, c.in + std::char_traits<char16_t>::length(c.in)));
    EXPECT_EQ(Text(Dec(c.in)), c.out);
  }
}

TEST(Decimal, StoresScaleSignAndMantissa) {
  DECIMAL d = Dec(u"123.45");
  EXPECT_EQ(d.scale, 2);
  EXPECT_EQ(d.sign, 0);
  EXPECT_EQ(d.Hi32, 0u);
  EXPECT_EQ(d.Lo64, 12345u);
  d = Dec(u"-0.0001");
  EXPECT_EQ(d.scale, 4);
  EXPECT_EQ(d.sign, DECIMAL_NEG);
  EXPECT_EQ(d.Lo32, 1u);
  d = Dec(u"79228162514264337593543950335");
  EXPECT_EQ(d.Hi32, 0xFFFFFFFFu);
  EXPECT_EQ(d.Mid32, 0xFFFFFFFFu);
  EXPECT_EQ(d.Lo32, 0xFFFFFFFFu);
}

TEST(Decimal, RejectsOverflowAndBadText) {
  DECIMAL d;
  // This is 2^96, one above the largest mantissa, and there is no fraction to give up.
  EXPECT_EQ(VarDecFromStr(u"79228162514264337593543950336", LOCALE_INVARIANT, 0, &d), DISP_E_OVERFLOW);
  EXPECT_EQ(VarDecFromStr(u"1e40", LOCALE_INVARIANT, 0, &d), DISP_E_OVERFLOW);
  EXPECT_EQ(VarDecFromStr(u"1.2.3", LOCALE_INVARIANT, 0, &d), DISP_E_TYPEMISMATCH);
  // Empty text is refused rather than read as zero.
  EXPECT_EQ(VarDecFromStr(u"", LOCALE_INVARIANT, 0, &d), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VarDecFromR8(1e30, &d), DISP_E_OVERFLOW);
}

TEST(Decimal, ConvertsToAndFromOtherNumbers) {
  DECIMAL d;
  // The double nearest to 0.1 isn't exactly 0.1, but the conversion yields the short decimal and
  // not the long binary expansion.
  ASSERT_EQ(VarDecFromR8(0.1, &d), S_OK);
  EXPECT_EQ(Text(d), u"0.1");
  double r = 0;
  ASSERT_EQ(VarR8FromDec(&d, &r), S_OK);
  EXPECT_EQ(r, 0.1);
  // Written as a subtraction because 9223372036854775808 doesn't fit a signed 64-bit literal.
  ASSERT_EQ(VarDecFromI8(-9223372036854775807LL - 1, &d), S_OK);
  EXPECT_EQ(Text(d), u"-9223372036854775808");
  LONG l = 0;
  DECIMAL half = Dec(u"2.5");
  ASSERT_EQ(VarI4FromDec(&half, &l), S_OK);
  // 2.5 lies midway between 2 and 3 and goes to the even one.
  EXPECT_EQ(l, 2);
  DECIMAL big = Dec(u"2147483648");
  EXPECT_EQ(VarI4FromDec(&big, &l), DISP_E_OVERFLOW);
  CY cy;
  DECIMAL fine = Dec(u"1.23456");
  ASSERT_EQ(VarCyFromDec(&fine, &cy), S_OK);
  // CY counts ten-thousandths: 1.23456 is 12345.6 of them, which rounds to 12346.
  EXPECT_EQ(cy.int64, 12346);
  ASSERT_EQ(VarDecFromCy(cy, &d), S_OK);
  EXPECT_EQ(Text(d), u"1.2346");
}

// Results that end are exact, with trailing zeros gone from the text, as in 10 / 5 = 2. Endless
// ones are cut to 28 fraction digits and rounded, so 2 / 3 ends in 7.
TEST(Decimal, Arithmetic) {
  struct {
    char op;
    const char16_t* a;
    const char16_t* b;
    const char16_t* result;
  } cases[] = {
      {'+', u"0.1", u"0.2", u"0.3"},
      {'+', u"-5", u"3.25", u"-1.75"},
      {'-', u"1", u"0.0001", u"0.9999"},
      {'*', u"1.5", u"1.5", u"2.25"},
      {'*', u"-0.5", u"4", u"-2"},
      {'/', u"1", u"4", u"0.25"},
      {'/', u"10", u"5", u"2"},
      {'/', u"1", u"3", u"0.3333333333333333333333333333"},
      {'/', u"2", u"3", u"0.6666666666666666666666666667"},
      {'/', u"79228162514264337593543950335", u"10", u"7922816251426433759354395033.5"},
  };
  for (const auto& c : cases) {
    DECIMAL a = Dec(c.a), b = Dec(c.b), r{};
    // Any operator other than +, - and * falls through to division, so a new row with another sign
    // needs a branch here.
    HRESULT hr = c.op == '+'   ? VarDecAdd(&a, &b, &r)
                 : c.op == '-' ? VarDecSub(&a, &b, &r)
                 : c.op == '*' ? VarDecMul(&a, &b, &r)
                               : VarDecDiv(&a, &b, &r);
    ASSERT_EQ(hr, S_OK) << c.op;
    EXPECT_EQ(Text(r), c.result) << c.op;
  }
  DECIMAL max = Dec(u"79228162514264337593543950335"), one = Dec(u"1"), zero = Dec(u"0"), r;
  EXPECT_EQ(VarDecAdd(&max, &one, &r), DISP_E_OVERFLOW);
  EXPECT_EQ(VarDecMul(&max, &max, &r), DISP_E_OVERFLOW);
  EXPECT_EQ(VarDecDiv(&one, &zero, &r), DISP_E_DIVBYZERO);
}

TEST(Decimal, RoundsHalfToEvenAndCompares) {
  DECIMAL r;
  DECIMAL a = Dec(u"2.345");
  ASSERT_EQ(VarDecRound(&a, 2, &r), S_OK);
  // 2.345 and 2.355 are both ties at two places; each goes to the even digit, 4 and 6. Decimal
  // storage makes them true ties, which doubles would not.
  EXPECT_EQ(Text(r), u"2.34");
  DECIMAL b = Dec(u"2.355");
  ASSERT_EQ(VarDecRound(&b, 2, &r), S_OK);
  EXPECT_EQ(Text(r), u"2.36");
  DECIMAL c = Dec(u"-7.5");
  // Fix cuts towards zero and Int goes down to the next lower whole number, so they differ for
  // negatives: -7.5 gives -7 and -8.
  ASSERT_EQ(VarDecFix(&c, &r), S_OK);
  EXPECT_EQ(Text(r), u"-7");
  ASSERT_EQ(VarDecInt(&c, &r), S_OK);
  EXPECT_EQ(Text(r), u"-8");

  DECIMAL x = Dec(u"1.50"), y = Dec(u"1.5"), z = Dec(u"-1"), w = Dec(u"0.5"), zero = Dec(u"0");
  DECIMAL negZero = zero;
  // The sign is set by hand to get a negative zero; the comparison must ignore the sign when the
  // mantissa is zero.
  negZero.sign = DECIMAL_NEG;
  EXPECT_EQ(VarDecCmp(&x, &y), VARCMP_EQ);
  EXPECT_EQ(VarDecCmp(&z, &w), VARCMP_LT);
  EXPECT_EQ(VarDecCmp(&x, &w), VARCMP_GT);
  EXPECT_EQ(VarDecCmp(&zero, &negZero), VARCMP_EQ);
}

// A CY is a 64-bit integer of ten-thousandths, so 12.5 is stored as 125000. In the tie rows
// 0.00005 is half a unit and goes to 0, while 0.00015 is one and a half and goes to 2. A comma
// groups thousands on input but isn't written back.
TEST(Currency, TextRoundTrips) {
  struct {
    const char16_t* in;
    LONGLONG scaled;
    const char16_t* out;
  } cases[] = {
      {u"12.5", 125000, u"12.5"},
      {u"1", 10000, u"1"},
      {u"-0.0001", -1, u"-0.0001"},
      {u"922337203685477.5807", 9223372036854775807LL, u"922337203685477.5807"},
      {u"-922337203685477.5808", -9223372036854775807LL - 1, u"-922337203685477.5808"},
      {u"0.00005", 0, u"0"},  // half to even
      {u"0.00015", 2, u"0.0002"},
      {u"1,000", 10000000, u"1000"},
  };
  for (const auto& c : cases) {
    CY cy{};
    ASSERT_EQ(VarCyFromStr(c.in, LOCALE_INVARIANT, 0, &cy), S_OK);
    EXPECT_EQ(cy.int64, c.scaled);
    EXPECT_EQ(Text(cy), c.out);
  }
  CY cy;
  // One ten-thousandth above the largest value; the negative side reaches this magnitude, as the
  // table shows.
  EXPECT_EQ(VarCyFromStr(u"922337203685477.5808", LOCALE_INVARIANT, 0, &cy), DISP_E_OVERFLOW);
  EXPECT_EQ(VarCyFromStr(u"twelve", LOCALE_INVARIANT, 0, &cy), DISP_E_TYPEMISMATCH);
}

TEST(Currency, ConvertsWithHalfToEven) {
  CY cy;
  ASSERT_EQ(VarCyFromR8(12.5, &cy), S_OK);
  EXPECT_EQ(cy.int64, 125000);
  ASSERT_EQ(VarCyFromR8(-0.00125, &cy), S_OK);
  // -0.00125 is -12.5 units, and the even neighbour is -12.
  EXPECT_EQ(cy.int64, -12);
  // Scaled by 10000 this is 1e19, beyond the 64-bit limit of about 9.22e18.
  EXPECT_EQ(VarCyFromR8(1e15, &cy), DISP_E_OVERFLOW);
  ASSERT_EQ(VarCyFromI4(-3, &cy), S_OK);
  EXPECT_EQ(cy.int64, -30000);
  double r;
  ASSERT_EQ(VarR8FromCy(cy, &r), S_OK);
  EXPECT_EQ(r, -3.0);
  LONG l;
  cy.int64 = 25000;
  ASSERT_EQ(VarI4FromCy(cy, &l), S_OK);
  EXPECT_EQ(l, 2);
  cy.int64 = -35000;
  ASSERT_EQ(VarI4FromCy(cy, &l), S_OK);
  // -35000 units are -3.5, which goes to the even -4.
  EXPECT_EQ(l, -4);
  CY a{}, b{};
  a.int64 = 1;
  b.int64 = 2;
  EXPECT_EQ(VarCyCmp(a, b), VARCMP_LT);
  EXPECT_EQ(VarCyCmp(b, a), VARCMP_GT);
  EXPECT_EQ(VarCyCmp(a, a), VARCMP_EQ);
}

// The locale decides both directions: under 0x0407 a comma marks the fraction and a dot groups
// thousands, so "1.234,5" is read as 1234.5.
TEST(NumberText, UsesTheLocaleDecimalSeparator) {
  BSTR b = nullptr;
  ASSERT_EQ(VarBstrFromR8(12.5, 0x0407, 0, &b), S_OK);
  EXPECT_EQ(Take(b), u"12,5");
  ASSERT_EQ(VarBstrFromR8(12.5, LOCALE_INVARIANT, 0, &b), S_OK);
  EXPECT_EQ(Take(b), u"12.5");
  ASSERT_EQ(VarBstrFromR8(0.00001, 0x0409, 0, &b), S_OK);
  // Small values switch to an exponent of at least two digits, while the 15-digit whole number
  // below is written out in full.
  EXPECT_EQ(Take(b), u"1E-05");
  ASSERT_EQ(VarBstrFromR8(123456789012345.0, 0x0409, 0, &b), S_OK);
  EXPECT_EQ(Take(b), u"123456789012345");
  ASSERT_EQ(VarBstrFromI4(-2147483647 - 1, 0x0409, 0, &b), S_OK);
  EXPECT_EQ(Take(b), u"-2147483648");

  double r = 0;
  ASSERT_EQ(VarR8FromStr(u"12.5", LOCALE_INVARIANT, 0, &r), S_OK);
  EXPECT_EQ(r, 12.5);
  ASSERT_EQ(VarR8FromStr(u"1.234,5", 0x0407, 0, &r), S_OK);
  EXPECT_EQ(r, 1234.5);
  // Parentheses around a number make it negative.
  ASSERT_EQ(VarR8FromStr(u"(2.5)", 0x0409, 0, &r), S_OK);
  EXPECT_EQ(r, -2.5);
  LONG l = 0;
  // Text that starts with &H is read as hexadecimal.
  ASSERT_EQ(VarI4FromStr(u"&HFF", 0x0409, 0, &l), S_OK);
  EXPECT_EQ(l, 255);
  ASSERT_EQ(VarI4FromStr(u"-4.5", 0x0409, 0, &l), S_OK);
  EXPECT_EQ(l, -4);
  EXPECT_EQ(VarI4FromStr(u"4-", 0x0409, 0, &l), S_OK);
  EXPECT_EQ(l, -4);
  // Spaces inside a number are refused, unlike the outer ones the decimal test lets through.
  EXPECT_EQ(VarI4FromStr(u"1 2", 0x0409, 0, &l), DISP_E_TYPEMISMATCH);
}

}  // namespace
