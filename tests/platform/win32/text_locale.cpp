/*
 * Checks how locale settings taken from the process environment shape the locale queries and the
 * date, time, number and currency formatting. A fixture clears the relevant variables before each
 * test and restores them afterwards, and each test then sets the one it needs before calling in.
 * Because the environment belongs to the whole process, these tests must not run in parallel
 * within one process. Small local wrappers strip the terminator from returned counts and turn a
 * failure into a marker string, so results fit into plain tables.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/locale.h"

namespace {

// Sets the locale variables for one test and puts the old ones back.
class TextLocale : public ::testing::Test {
 protected:
  // Copies each value before unsetting its variable, since the pointer from getenv need not stay
  // valid once the environment changes. Clearing them all matters because LC_ALL and the single
  // categories take precedence over LANG, which most tests set.
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
      unsetenv(name);
    }
  }
  void TearDown() override {
    // An empty optional means the variable did not exist, so it is removed again rather than set
    // to an empty string.
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  // The returned count includes the terminator, hence n - 1. Zero means failure and becomes
  // "<failed>", which cannot be confused with an empty setting.
  static std::u16string Info(LCTYPE type, LCID lcid = LOCALE_USER_DEFAULT) {
    WCHAR buffer[80];
    int n = GetLocaleInfoW(lcid, type, buffer, 80);
    return n ? std::u16string(buffer, (size_t)n - 1) : u"<failed>";
  }

  // A test that sets a further variable must add it here, or its value leaks into later tests.
  static constexpr const char* kNames[] = {"LC_ALL",   "LC_NUMERIC",  "LC_MONETARY", "LC_TIME",
                                           "LC_CTYPE", "LC_MESSAGES", "LANG"};
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(TextLocale, CAndPosixReadAsUsEnglish) {
  // The made-up name xx_YY.UTF-8 stands for an unknown locale, which falls back to the same US
  // English data.
  for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_YY.UTF-8"}) {
    setenv("LC_ALL", name, 1);
    EXPECT_EQ(Info(LOCALE_SDECIMAL), u".") << name;
    EXPECT_EQ(Info(LOCALE_STHOUSAND), u",") << name;
    EXPECT_EQ(Info(LOCALE_SSHORTDATE), u"M/d/yyyy") << name;
    EXPECT_EQ(Info(LOCALE_SLONGDATE), u"dddd, MMMM d, yyyy") << name;
    EXPECT_EQ(Info(LOCALE_STIMEFORMAT), u"h:mm:ss tt") << name;
    EXPECT_EQ(Info(LOCALE_SCURRENCY), u"$") << name;
    EXPECT_EQ(Info(LOCALE_ICURRDIGITS), u"2") << name;
    // The month constants are consecutive, so adding 11 to the first reaches December. The day
    // names start with Monday, not Sunday.
    EXPECT_EQ(Info(LOCALE_SMONTHNAME1 + 11), u"December") << name;
    EXPECT_EQ(Info(LOCALE_SDAYNAME1), u"Monday") << name;
  }
  setenv("LANG", "C", 1);
  EXPECT_EQ(GetUserDefaultLCID(), 0x0409u);
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
  // The invariant locale has its own patterns: two-digit month and day and a 24-hour clock, where
  // the user locale gives M/d/yyyy and AM/PM.
  EXPECT_EQ(Info(LOCALE_SSHORTDATE, LOCALE_INVARIANT), u"MM/dd/yyyy");
  EXPECT_EQ(Info(LOCALE_STIMEFORMAT, LOCALE_INVARIANT), u"HH:mm:ss");
  // Option flags share the argument with the type and must be masked off before the lookup.
  EXPECT_EQ(Info(LOCALE_SDECIMAL | LOCALE_USE_CP_ACP | LOCALE_NOUSEROVERRIDE), u".");
}

TEST_F(TextLocale, SizesNumbersAndErrors) {
  setenv("LANG", "POSIX", 1);
  // "M/d/yyyy" has eight characters, and the terminator makes nine.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, nullptr, 0), 9);
  WCHAR small[4];
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, small, 4), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INSUFFICIENT_BUFFER);

  DWORD digits = 0;
  // With LOCALE_RETURN_NUMBER the buffer receives a binary DWORD instead of text. Its size and the
  // result are still counted in WCHARs, so four bytes are 2.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICURRDIGITS | LOCALE_RETURN_NUMBER, (LPWSTR)&digits,
                           sizeof digits / sizeof(WCHAR)),
            2);
  EXPECT_EQ(digits, 2u);
  SetLastError(0);
  // The decimal separator is text with no numeric form, so the flag is rejected. The buffer is
  // large enough, which leaves the flag as the cause.
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL | LOCALE_RETURN_NUMBER, (LPWSTR)&digits, 2),
            0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FLAGS);
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, 0x7777, small, 4), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_FLAGS);

  char narrow[16];
  EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SCURRENCY, narrow, 16), 2);
  EXPECT_STREQ(narrow, "$");
}

TEST_F(TextLocale, DatesAndTimes) {
  setenv("LANG", "C", 1);
  auto date = [](const SYSTEMTIME& st, DWORD flags, LPCWSTR picture) {
    WCHAR buffer[80];
    int n = GetDateFormatW(LOCALE_USER_DEFAULT, flags, &st, picture, buffer, 80);
    return n ? std::u16string(buffer, (size_t)n - 1) : u"<failed>";
  };
  auto time = [](const SYSTEMTIME& st, DWORD flags, LPCWSTR picture) {
    WCHAR buffer[80];
    int n = GetTimeFormatW(LOCALE_USER_DEFAULT, flags, &st, picture, buffer, 80);
    return n ? std::u16string(buffer, (size_t)n - 1) : u"<failed>";
  };
  // wDayOfWeek is wrong on purpose: the weekday comes from the date.
  SYSTEMTIME st{2026, 12, 3, 13, 13, 5, 9, 0};
  // A one-digit day, month and year with a time of midnight: "d/M/y" gives 4/3/5, "dd/MM/yyyy"
  // pads the same date, and hour 0 must print as 12 AM.
  SYSTEMTIME early{2005, 3, 0, 4, 0, 0, 0, 0};
  // In pictures, quoted text is copied literally and a doubled quote inside it yields one quote,
  // so 'it''s' prints as it's. A single t gives only the first letter of the PM marker.
  struct Case {
    std::u16string got, expected;
  } cases[] = {
      {date(st, 0, nullptr), u"12/13/2026"},
      {date(st, DATE_LONGDATE, nullptr), u"Sunday, December 13, 2026"},
      {date(st, 0, u"dd.MM.yy 'um' ddd MMM"), u"13.12.26 um Sun Dec"},
      {date(early, 0, u"d/M/y dd/MM/yyyy"), u"4/3/5 04/03/2005"},
      {date(st, 0, u"'it''s' yyyy"), u"it's 2026"},
      {time(st, 0, nullptr), u"1:05:09 PM"},
      {time(st, TIME_NOSECONDS, nullptr), u"1:05 PM"},
      {time(st, TIME_NOMINUTESORSECONDS, nullptr), u"1 PM"},
      {time(st, TIME_FORCE24HOURFORMAT, nullptr), u"13:05:09"},
      {time(st, 0, u"HH'h'mm t"), u"13h05 P"},
      {time(early, 0, nullptr), u"12:00:00 AM"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);

  // 2026 is not a leap year, so February 29 must be refused even though both fields are in range
  // on their own.
  SYSTEMTIME bad{2026, 2, 0, 29, 0, 0, 0, 0};
  WCHAR buffer[32];
  SetLastError(0);
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &bad, nullptr, buffer, 32), 0);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
  // Hours run from 0 to 23, and 24 is not taken as midnight of the next day.
  SYSTEMTIME badTime{2026, 1, 0, 1, 24, 0, 0, 0};
  EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &badTime, nullptr, buffer, 32), 0);
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, nullptr, 0), 11);
}

TEST_F(TextLocale, NumbersAndCurrency) {
  setenv("LANG", "C", 1);
  auto number = [](LPCWSTR value, const NUMBERFMTW* format = nullptr) {
    WCHAR buffer[64];
    int n = GetNumberFormatW(LOCALE_USER_DEFAULT, 0, value, format, buffer, 64);
    return n ? std::u16string(buffer, (size_t)n - 1) : u"<failed>";
  };
  auto currency = [](LPCWSTR value, const CURRENCYFMTW* format = nullptr) {
    WCHAR buffer[64];
    int n = GetCurrencyFormatW(LOCALE_USER_DEFAULT, 0, value, format, buffer, 64);
    return n ? std::u16string(buffer, (size_t)n - 1) : u"<failed>";
  };
  // Writable arrays, because the format structures hold non-const pointers. The structures only
  // point at them, so the arrays must outlive the calls.
  WCHAR dot[] = u".", comma[] = u",", euro[] = u"\u20AC";
  // Grouping 32 means a last group of three digits and then groups of two: 1234567 becomes
  // 12,34,567. Negative order 0 puts it in parentheses.
  NUMBERFMTW indian{0, 1, 32, dot, comma, 0};
  // No leading zero, no grouping and a trailing minus sign, so -0.5 prints as .50-.
  NUMBERFMTW bare{2, 0, 0, dot, comma, 3};
  // Negative order 8 and positive order 3 both put the symbol after the amount with a space
  // between; a minus sign leads when the amount is negative.
  CURRENCYFMTW german{2, 1, 3, comma, dot, 8, 3, euro};
  // Rounding can change more than the last digit. 999.995 carries through to 1,000.00 and gains a
  // separator, and -0.001 rounds to zero and must lose its sign.
  struct Case {
    std::u16string got, expected;
  } cases[] = {
      {number(u"1234567.891"), u"1,234,567.89"},
      {number(u"999.995"), u"1,000.00"},
      {number(u"-0.5"), u"-0.50"},
      {number(u"-0.001"), u"0.00"},
      {number(u"12"), u"12.00"},
      {number(u"-1234567", &indian), u"(12,34,567)"},
      {number(u"-0.5", &bare), u".50-"},
      {number(u"1234.5", &bare), u"1234.50"},
      {currency(u"1234.5"), u"$1,234.50"},
      {currency(u"-1234.5"), u"($1,234.50)"},
      {currency(u"-1234.5", &german), u"-1.234,50 \u20AC"},
      {currency(u"0.125", &german), u"0,13 \u20AC"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
  // The input allows one leading minus, digits and one decimal point; an empty text or a plus sign
  // is an error.
  for (LPCWSTR bad : {u"12a", u"", u"1.2.3", u"--1", u"+1"})
    EXPECT_EQ(number(bad), u"<failed>") << (const void*)bad;
}

TEST_F(TextLocale, ThreadLocaleIsPerThread) {
  setenv("LANG", "C", 1);
  LCID german = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), SORT_DEFAULT);
  LCID seen = 0;
  // The join comes before seen is read, so the two threads do not race on it. The last check shows
  // that the calling thread kept its own locale.
  std::thread([&] {
    SetThreadLocale(german);
    seen = GetThreadLocale();
  }).join();
  EXPECT_EQ(seen, german);
  EXPECT_EQ(GetThreadLocale(), 0x0409u);
}

}  // namespace
