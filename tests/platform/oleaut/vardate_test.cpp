/*
 * Checks how OLE Automation dates convert to and from calendar fields, DOS date words and text. A
 * date here is a double whose whole part counts days from 30 December 1899 and whose fraction is
 * the time of day. Most tests run a table of literal inputs and expected values, so each row
 * stands on its own. Text parsing is tested twice: through VarDateFromStr for the final date, and
 * through TokenizeDate for the pieces it splits the text into.
 */
#include "oleaut/vardate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fakeobject.h"
#include "oleaut/oleauto.h"

using oleaut_test::Take;

namespace {

// Leaves wDayOfWeek at zero, so the conversions to a date must work without a correct weekday.
SYSTEMTIME Time(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
  SYSTEMTIME st{};
  st.wYear = y;
  st.wMonth = mo;
  st.wDay = d;
  st.wHour = h;
  st.wMinute = mi;
  st.wSecond = s;
  st.wMilliseconds = ms;
  return st;
}

// One day is 1.0, so 86399 * kSecond is 23:59:59 and 3600 * kSecond is one hour.
const double kSecond = 1.0 / 86400.0;

// Weekdays count from Sunday as 0, so 6 for 30 December 1899 is a Saturday. For -36522.75 the
// whole part gives day -36522, which is 1 January 1800, and the .75 gives 18:00 on that same day.
TEST(VariantTime, SystemTimeRoundTrips) {
  struct {
    SYSTEMTIME st;
    double date;
    WORD dayOfWeek;
  } cases[] = {
      {Time(1899, 12, 30), 0.0, 6},
      {Time(1900, 1, 1), 2.0, 1},
      {Time(2003, 12, 31, 23, 59, 59), 37986.0 + 86399 * kSecond, 3},
      {Time(2003, 12, 31, 12), 37986.5, 3},
      // Before 1899-12-30 the fraction still counts forward from midnight.
      {Time(1899, 12, 29, 6), -1.25, 5},
      {Time(1800, 1, 1, 18), -36522.75, 3},
      {Time(100, 1, 1), -657434.0, 5},
      {Time(9999, 12, 31, 23, 59, 59), 2958465.0 + 86399 * kSecond, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    SYSTEMTIME in = c.st;
    double date = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&in, &date));
    // A tolerance of 1e-9 days is under a tenth of a millisecond, far too small to hide an error
    // of one second.
    EXPECT_NEAR(date, c.date, 1e-9);
    SYSTEMTIME out{};
    // The way back starts from the table's date, not the one just computed, so errors in the two
    // directions cannot cancel out.
    ASSERT_TRUE(VariantTimeToSystemTime(c.date, &out));
    EXPECT_EQ(out.wYear, c.st.wYear);
    EXPECT_EQ(out.wMonth, c.st.wMonth);
    EXPECT_EQ(out.wDay, c.st.wDay);
    EXPECT_EQ(out.wHour, c.st.wHour);
    EXPECT_EQ(out.wMinute, c.st.wMinute);
    EXPECT_EQ(out.wSecond, c.st.wSecond);
    EXPECT_EQ(out.wMilliseconds, 0);
    EXPECT_EQ(out.wDayOfWeek, c.dayOfWeek);
  }
}

// The two directions treat part seconds differently. Going in, 999 ms is dropped and 23:59:59
// stays; coming out, 86399.6 seconds rounds to 86400 and carries through day, month and year to
// midnight on 1 January 2004.
TEST(VariantTime, MillisecondsAreIgnoredAndSecondsRounded) {
  SYSTEMTIME st = Time(2003, 12, 31, 23, 59, 59, 999);
  double date = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(&st, &date));
  EXPECT_NEAR(date, 37986.0 + 86399 * kSecond, 1e-9);

  SYSTEMTIME out{};
  ASSERT_TRUE(VariantTimeToSystemTime(37986.0 + 86399.6 * kSecond, &out));
  EXPECT_EQ(out.wYear, 2004);
  EXPECT_EQ(out.wMonth, 1);
  EXPECT_EQ(out.wDay, 1);
  EXPECT_EQ(out.wHour, 0);
  ASSERT_TRUE(VariantTimeToSystemTime(10.0 + 0.4 * kSecond, &out));
  EXPECT_EQ(out.wSecond, 0);
  // Rounding a negative date moves it forward in time as well.
  ASSERT_TRUE(VariantTimeToSystemTime(-1.0 - 86399.7 * kSecond, &out));
  // The input is 29 December 1899 at 23:59:59.7, which rounds up to midnight on the 30th.
  EXPECT_EQ(out.wDay, 30);
  EXPECT_EQ(out.wMonth, 12);
  EXPECT_EQ(out.wHour, 0);
}

// The two numbers lie one day beyond the limits in the round trip table: -657434 is 1 January 100
// and 2958465 is 31 December 9999.
TEST(VariantTime, RejectsDatesOutsideTheRange) {
  SYSTEMTIME out{};
  EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &out));
  EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &out));
  EXPECT_FALSE(VariantTimeToSystemTime(std::nan(""), &out));
  // Month 13 must be refused here, unlike VarDateFromUdate, which rolls an excess day over when
  // called without flags.
  SYSTEMTIME bad = Time(2003, 13, 1);
  double date;
  EXPECT_FALSE(SystemTimeToVariantTime(&bad, &date));
  bad = Time(10000, 1, 1);
  EXPECT_FALSE(SystemTimeToVariantTime(&bad, &date));
}

TEST(VariantTime, UdateAndDosForms) {
  UDATE ud{};
  ASSERT_EQ(VarUdateFromDate(37986.5, 0, &ud), S_OK);
  EXPECT_EQ(ud.wDayOfYear, 365);
  EXPECT_EQ(ud.st.wHour, 12);
  double date = 0;
  ASSERT_EQ(VarDateFromUdate(&ud, 0, &date), S_OK);
  // 37986.5 has an exact binary form, so plain equality works where other tests need a tolerance.
  EXPECT_EQ(date, 37986.5);
  ud.st.wDay = 32;  // rolls into the next month unless validity is asked for
  ASSERT_EQ(VarDateFromUdate(&ud, 0, &date), S_OK);
  // 32 December 2003 becomes 1 January 2004, day 37987, and noon survives as the .5.
  EXPECT_EQ(date, 37987.5);
  EXPECT_EQ(VarDateFromUdate(&ud, VAR_VALIDDATE, &date), E_INVALIDARG);

  USHORT dosDate = 0, dosTime = 0;
  // DOS time counts seconds in steps of two. 86398 is 23:59:58, an even second, so it is stored as
  // 29 and comes back unchanged; 23:59:59 could not.
  ASSERT_TRUE(VariantTimeToDosDateTime(37986.0 + 86398 * kSecond, &dosDate, &dosTime));
  EXPECT_EQ(dosDate, ((2003 - 1980) << 9) | (12 << 5) | 31);
  EXPECT_EQ(dosTime, (23 << 11) | (59 << 5) | 29);
  ASSERT_TRUE(DosDateTimeToVariantTime(dosDate, dosTime, &date));
  EXPECT_NEAR(date, 37986.0 + 86398 * kSecond, 1e-9);
}

// Zero parts are left out: a whole number prints only the date, and a value from 0 up to 1 prints
// only the time, so 0.5 gives "12:00:00 PM" without 30 December 1899. The VAR_ flags force one
// part or the other.
TEST(DateText, FormatsAsWindowsDoes) {
  struct {
    double date;
    LCID lcid;
    ULONG flags;
    const char16_t* text;
  } cases[] = {
      {37986.0 + 86399 * kSecond, 0x0409, 0, u"12/31/2003 11:59:59 PM"},
      {37986.0, 0x0409, 0, u"12/31/2003"},
      {37987.0 + 3600 * kSecond, 0x0409, 0, u"1/1/2004 1:00:00 AM"},
      {0.5, 0x0409, 0, u"12:00:00 PM"},
      {0.0, 0x0409, 0, u"12:00:00 AM"},
      {-1.25, 0x0409, 0, u"12/29/1899 6:00:00 AM"},
      {37986.0 + 86399 * kSecond, LOCALE_INVARIANT, 0, u"12/31/2003 23:59:59"},
      {37986.0 + 86399 * kSecond, 0x0407, 0, u"31.12.2003 23:59:59"},
      {37986.0 + 86399 * kSecond, 0x0809, 0, u"31/12/2003 23:59:59"},
      {37986.5, 0x0409, VAR_DATEVALUEONLY, u"12/31/2003"},
      {37986.5, 0x0409, VAR_TIMEVALUEONLY, u"12:00:00 PM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    BSTR b = nullptr;
    ASSERT_EQ(VarBstrFromDate(c.date, c.lcid, c.flags, &b), S_OK);
    EXPECT_EQ(Take(b), c.text);
  }
  BSTR b = nullptr;
  // 3e6 is past the last valid day, 2958465. This call reports E_INVALIDARG, while the
  // VariantChangeTypeEx test expects DISP_E_OVERFLOW for the same number.
  EXPECT_EQ(VarBstrFromDate(3e6, 0x0409, 0, &b), E_INVALIDARG);
}

TEST(DateText, ParsesCommonForms) {
  struct {
    const char16_t* text;
    LCID lcid;
    double date;
  } cases[] = {
      {u"12/31/2003 11:59:59 PM", 0x0409, 37986.0 + 86399 * kSecond},
      {u"12/31/2003", 0x0409, 37986.0},
      {u"31/12/2003", 0x0409, 37986.0},  // not a valid month first: day first instead
      {u"2003-12-31 23:59:59", 0x0409, 37986.0 + 86399 * kSecond},
      {u"2003-12-31T12:00:00", LOCALE_INVARIANT, 37986.5},
      {u"31.12.2003 12:00", 0x0407, 37986.5},
      {u"Dec 31, 2003", 0x0409, 37986.0},
      {u"31 December 2003 6 PM", 0x0409, 37986.75},
      {u"12:00:00 PM", 0x0409, 0.5},
      {u"12:30 am", 0x0409, 1800 * kSecond},
      {u"12/29/1899 6:00", 0x0409, -1.25},
      {u"1/1/30", 0x0409, 10959.0},  // two-digit years 30..99 are 19xx
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    // No row expects -1, so an output that was never written fails the comparison.
    double date = -1;
    ASSERT_EQ(VarDateFromStr(c.text, c.lcid, 0, &date), S_OK);
    EXPECT_NEAR(date, c.date, 1e-9);
  }
  double date;
  // Each text breaks a different rule: 45 fits neither day nor month, 25 is no hour, and 13 cannot
  // go with PM.
  for (const char16_t* bad : {u"hello", u"13/45/2003", u"25:00", u"", u"12/31/2003 13:00 PM"})
    EXPECT_EQ(VarDateFromStr(bad, 0x0409, 0, &date), DISP_E_TYPEMISMATCH);
}

// Numbers as "#value:digits", words and separators as their text; "refused" when the text has a
// character no date has.
std::string Tokens(const char16_t* text, char16_t dateSeparator) {
  std::vector<oleaut::DateToken> tokens;
  if (!oleaut::TokenizeDate(text, dateSeparator, tokens)) return "refused";
  std::string out;
  for (const auto& t : tokens) {
    if (!out.empty()) out += ' ';
    if (t.kind == oleaut::DateToken::Number)
      out += "#" + std::to_string(t.value) + ":" + std::to_string(t.digits);
    else
      out += std::string(t.text.begin(), t.text.end());
  }
  return out;
}

// The tokenizer only splits and folds case; it does not judge whether the numbers form a date. A
// separator such as "|" passes only when the caller names it as the date separator.
TEST(DateText, Tokens) {
  const struct {
    const char16_t* text;
    char16_t dateSeparator;
    const char* tokens;
  } cases[] = {
      {u"12/31/2003 11:59", u'/', "#12:2 / #31:2 / #2003:4 #11:2 : #59:2"},
      {u"\u00A0Dec\t31,2003", u'/', "dec #31:2 , #2003:4"},  // any blank divides; words fold to lower case
      {u"0099-1-2T3", u'/', "#99:4 - #1:1 - #2:1 t #3:1"},   // leading zeros count as digits
      {u"12345678901", u'/', "#123456789:11"},               // the value keeps nine digits
      {u"1|2", u'|', "#1:1 | #2:1"},                         // the locale's own separator
      {u"1|2", u'/', "refused"},
      {u"1;2", u'/', "refused"},
      {u"\u00E9t\u00E9", u'/', "refused"},  // letters beyond ASCII
      {u"", u'/', ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.text, c.dateSeparator), c.tokens);
}

}  // namespace
