/*
 * Checks currency arithmetic, ordering, conversion from VARIANT and the eight-byte stored form.
 * Expected amounts are built from raw counts of ten-thousandths, so the answers do not lean on the
 * conversions under test. A status of valid, null or invalid goes with each amount, and the
 * arithmetic cases check how it passes through a sum or product.
 */
#include "afx/olecurrency.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

namespace {

// Takes the scaled integer just as it is stored, so Cy(15000) stands for 1.5 units.
COleCurrency Cy(LONGLONG tenThousandths) {
  CY cy;
  cy.int64 = tenThousandths;
  return COleCurrency(cy);
}

COleCurrency WithStatus(COleCurrency::CurrencyStatus status) {
  COleCurrency c;
  c.SetStatus(status);
  return c;
}

TEST(OleCurrency, Arithmetic) {
  EXPECT_EQ(Cy(15000) + Cy(-2500), Cy(12500));
  EXPECT_EQ(COleCurrency(3, 2500) * 4, Cy(130000));
  EXPECT_EQ(Cy(-7) * -3, Cy(21));
  COleCurrency sum = Cy(1);
  sum += Cy(2);
  sum *= 5;
  EXPECT_EQ(sum, Cy(15));

  const COleCurrency null = WithStatus(COleCurrency::null), invalid = WithStatus(COleCurrency::invalid);
  // Null outranks invalid, and both outrank a value. A sum past either end of the 64-bit range
  // turns invalid, while LLONG_MAX plus LLONG_MIN is -1 and stays valid.
  const struct {
    COleCurrency a, b;
    COleCurrency::CurrencyStatus status;
  } cases[] = {{Cy(1), null, COleCurrency::null},
               {invalid, null, COleCurrency::null},
               {invalid, Cy(1), COleCurrency::invalid},
               {Cy(LLONG_MAX), Cy(1), COleCurrency::invalid},
               {Cy(LLONG_MIN), Cy(-1), COleCurrency::invalid},
               {Cy(LLONG_MAX), Cy(LLONG_MIN), COleCurrency::valid}};
  for (const auto& c : cases) EXPECT_EQ((c.a + c.b).GetStatus(), c.status);
  // LLONG_MAX / 2 + 1 is 2^62, so doubling it gives 2^63, one more than fits.
  EXPECT_EQ((Cy(LLONG_MAX / 2 + 1) * 2).GetStatus(), COleCurrency::invalid);
  EXPECT_EQ((null * 2).GetStatus(), COleCurrency::null);
}

TEST(OleCurrency, Comparison) {
  EXPECT_TRUE(Cy(1) < Cy(2));
  EXPECT_TRUE(Cy(-2) < Cy(1));
  EXPECT_TRUE(Cy(2) >= Cy(2));
  EXPECT_TRUE(Cy(3) > Cy(2));
  EXPECT_TRUE(Cy(2) <= Cy(3));
  EXPECT_NE(Cy(0), WithStatus(COleCurrency::null));
  EXPECT_EQ(WithStatus(COleCurrency::null), WithStatus(COleCurrency::null));
}

TEST(OleCurrency, FromVariant) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(COleCurrency(v).GetStatus(), COleCurrency::null);
  v.vt = VT_NULL;
  EXPECT_EQ(COleCurrency(v).GetStatus(), COleCurrency::null);

  v.vt = VT_CY;
  v.cyVal.int64 = 123456;
  EXPECT_EQ(COleCurrency(v), Cy(123456));
  v.vt = VT_I4;
  v.lVal = -12;
  EXPECT_EQ(COleCurrency(v), Cy(-120000));
  v.vt = VT_I2;
  v.iVal = 7;
  EXPECT_EQ(COleCurrency(v), Cy(70000));
  v.vt = VT_R8;
  v.dblVal = 1.23456;
  // Scaled by 10000 the double is 12345.6, which rounds to 12346 where truncation would give
  // 12345.
  EXPECT_EQ(COleCurrency(v), Cy(12346));
  v.vt = VT_R8;
  v.dblVal = 1e300;
  EXPECT_EQ(COleCurrency(v).GetStatus(), COleCurrency::invalid);

  VARIANT d;
  VariantInit(&d);
  d.vt = VT_DECIMAL;
  ASSERT_EQ(VarDecFromI4(25, &d.decVal), S_OK);
  // The DECIMAL overlays the whole VARIANT with its reserved word on vt, so the type is set again
  // after the value is written.
  d.vt = VT_DECIMAL;
  EXPECT_EQ(COleCurrency(d), Cy(250000));
}

TEST(OleCurrency, StoredForm) {
  const struct {
    LONGLONG value;
    std::vector<BYTE> bytes;
  } cases[] = {{0, {0, 0, 0, 0, 0, 0, 0, 0}},
               {125000, {0x48, 0xE8, 0x01, 0, 0, 0, 0, 0}},
               {-1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
               {0x0102030405060708LL, {8, 7, 6, 5, 4, 3, 2, 1}}};
  for (const auto& c : cases) {
    BYTE out[8];
    Cy(c.value).WriteLittleEndian(out);
    EXPECT_EQ(std::vector<BYTE>(out, out + 8), c.bytes);
    EXPECT_EQ(COleCurrency::ReadLittleEndian(c.bytes.data()), Cy(c.value));
  }
}

}  // namespace
