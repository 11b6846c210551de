// SYSTEMTIME and FILETIME conversions, local time and clocks of the win32 layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/wintime.h"

namespace {

// Checks calendar times, 64-bit file times, clocks and zone conversions against each other. Ticks
// joins the two halves of a FILETIME into one number of 100 ns steps, and Same compares calendar
// fields after a round trip. Same leaves out the weekday because some inputs carry 0 there; where
// it matters it is checked separately. The zone test runs in a fixture that replaces the process's
// TZ setting for its duration.
ULONGLONG Ticks(const FILETIME& ft) { return win32::FileTimeToUInt64(ft); }

bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay && a.wHour == b.wHour &&
         a.wMinute == b.wMinute && a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

TEST(Win32Time, SystemTimeAndFileTimeRoundTrip) {
  struct Case {
    SYSTEMTIME time;  // wDayOfWeek holds the expected weekday
    ULONGLONG ticks;  // 0: not checked
  } cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
      {{2000, 1, 6, 1, 0, 0, 0, 0}, 0x01BF53EB256D4000ull},
      {{1970, 1, 4, 1, 0, 0, 0, 0}, win32::kUnixEpochAsFileTime},
      {{2000, 2, 2, 29, 12, 34, 56, 789}, 0},
      {{2024, 12, 2, 31, 23, 59, 59, 999}, 0},
      {{1900, 3, 4, 1, 0, 0, 0, 1}, 0},
      {{30827, 12, 5, 31, 23, 59, 59, 999}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time.wYear);
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&c.time, &ft));
    // For 1601 a tick count of 0 is the real expected value, since file times count from the start
    // of that year; elsewhere 0 skips the check.
    if (c.ticks || c.time.wYear == 1601) {
      EXPECT_EQ(Ticks(ft), c.ticks);
    }
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_TRUE(Same(back, c.time));
    EXPECT_EQ(back.wDayOfWeek, c.time.wDayOfWeek);
  }
}

TEST(Win32Time, InvalidSystemTimesAreRefused) {
  // One fault per entry. February 29 fails in 1900 as well, because a century year is a leap year
  // only when divisible by 400, and 1600 lies before the first file time.
  const SYSTEMTIME bad[] = {
      {2001, 0, 0, 1, 0, 0, 0, 0},    {2001, 13, 0, 1, 0, 0, 0, 0},  {2001, 2, 0, 29, 0, 0, 0, 0},
      {1900, 2, 0, 29, 0, 0, 0, 0},   {2001, 4, 0, 31, 0, 0, 0, 0},  {2001, 1, 0, 0, 0, 0, 0, 0},
      {2001, 1, 0, 1, 24, 0, 0, 0},   {2001, 1, 0, 1, 0, 60, 0, 0},  {2001, 1, 0, 1, 0, 0, 60, 0},
      {2001, 1, 0, 1, 0, 0, 0, 1000}, {1600, 12, 0, 31, 0, 0, 0, 0},
  };
  for (const auto& st : bad) {
    SCOPED_TRACE(std::to_string(st.wYear) + "-" + std::to_string(st.wMonth) + "-" + std::to_string(st.wDay));
    FILETIME ft{};
    // Clears any code from the previous round, so the one read below must come from this call.
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  }
  // The second member is the high half; its top bit makes the value negative as a signed 64-bit
  // number.
  const FILETIME negative{0, 0x80000000u};
  SYSTEMTIME st;
  EXPECT_FALSE(FileTimeToSystemTime(&negative, &st));
}

TEST(Win32Time, CompareAndClocks) {
  // The low half comes first, so a is 1 * 2^32 + 5 and b is 2 * 2^32 + 4. Comparing the low halves
  // first would give the wrong order.
  const FILETIME a{5, 1}, b{4, 2};
  EXPECT_EQ(CompareFileTime(&a, &b), -1);
  EXPECT_EQ(CompareFileTime(&b, &a), 1);
  EXPECT_EQ(CompareFileTime(&a, &a), 0);

  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG fromClock = ULONGLONG(time(nullptr)) * 10000000ull + win32::kUnixEpochAsFileTime;
  // The smaller value is subtracted from the larger because unsigned subtraction would wrap. The
  // limit of 50,000,000 steps is 5 seconds, which also absorbs the whole-second clock.
  EXPECT_LT(Ticks(now) > fromClock ? Ticks(now) - fromClock : fromClock - Ticks(now), 50000000ull);
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  EXPECT_GE(utc.wYear, 2024);

  const ULONGLONG t1 = GetTickCount64();
  const ULONGLONG t2 = GetTickCount64();
  EXPECT_LE(t1, t2);
  // The tick count may move on after t2: 100 - 101 wraps to a huge value, while the reversed
  // difference is 1. Accepting either direction covers both.
  EXPECT_EQ(DWORD(t2) - GetTickCount() <= 1000u || GetTickCount() - DWORD(t2) <= 1000u, true);
  LARGE_INTEGER f, c1, c2;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_GT(f.QuadPart, 0);
  QueryPerformanceCounter(&c1);
  QueryPerformanceCounter(&c2);
  EXPECT_LE(c1.QuadPart, c2.QuadPart);
}

// TZ belongs to the whole process, so it is saved and put back. The optional separates a variable
// that was unset from one that was empty.
class Win32LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("TZ");
    // Copies the text, because the pointer from getenv may no longer be valid after setenv.
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    // A rule string needs no zone database: Central European time with summer time.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // Makes the C library read the changed variable; TearDown needs it for the same reason.
    tzset();
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(Win32LocalTime, ZoneRulesFollowTheDate) {
  // Noon UTC becomes 13:00 in January and 14:00 in July, so the offset depends on the date
  // converted, not on today's.
  const SYSTEMTIME winter{2021, 1, 0, 15, 12, 0, 0, 0}, summer{2021, 7, 0, 15, 12, 0, 0, 0};
  SYSTEMTIME local, back;
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &winter, &local));
  EXPECT_EQ(local.wHour, 13);
  ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &back));
  EXPECT_TRUE(Same(back, winter));
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &summer, &local));
  EXPECT_EQ(local.wHour, 14);
  ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &back));
  EXPECT_TRUE(Same(back, summer));

  TIME_ZONE_INFORMATION zone;
  EXPECT_NE(GetTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
  // The bias is what must be added to local time to get UTC, so one hour ahead is -60.
  EXPECT_EQ(zone.Bias, -60);
  ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&zone, &summer, &local));
  EXPECT_EQ(local.wHour, 13);  // a given zone applies its standard bias only

  FILETIME utcFt, localFt, again;
  ASSERT_TRUE(SystemTimeToFileTime(&winter, &utcFt));
  ASSERT_TRUE(FileTimeToLocalFileTime(&utcFt, &localFt));
  // Steps of 100 ns divided by 10,000,000 give seconds, and by 60 minutes. The cast to signed
  // keeps a negative offset readable.
  const LONGLONG shift = LONGLONG(Ticks(localFt) - Ticks(utcFt)) / 10000000 / 60;
  EXPECT_TRUE(shift == 60 || shift == 120);  // the offset in force today
  ASSERT_TRUE(LocalFileTimeToFileTime(&localFt, &again));
  EXPECT_EQ(Ticks(again), Ticks(utcFt));
}

}  // namespace
