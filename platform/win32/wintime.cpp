/*
 * Reads the system clocks and converts between FILETIME ticks, SYSTEMTIME fields and the C
 * library's time types. Conversions between FILETIME and SYSTEMTIME go through a day count from
 * 0000-03-01, while local time comes either from a fixed shift in ticks or from the C library's
 * zone rules. Test overrides are consulted first by GetTickCount, GetSystemTime and GetLocalTime;
 * the other clock readers go straight to the system.
 */
#include "win32/wintime.h"

#include <time.h>

#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/testhooks.h"

namespace {

constexpr LONGLONG kTicksPerSecond = 10000000;
constexpr LONGLONG kTicksPerDay = kTicksPerSecond * 86400;
// Days from 0000-03-01 (proleptic Gregorian) to 1601-01-01.
constexpr LONGLONG kDaysTo1601 = 584694;

bool IsLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, as it indexes the table; callers check it first.
  return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// Days since 0000-03-01 of a civil date.
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
  // Years start in March here, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  const LONGLONG era = y / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // Five months from March on total 153 days, which gives the day of the year without a table. For
  // 1601-01-01, y is 1600, the era 4 and doy 306, so the result is 4 * 146097 + 306 = 584694.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + LONGLONG(doe);
}

// Inverse of DaysFromCivil. The day count must not be negative, because the division truncates
// towards zero.
void CivilFromDays(LONGLONG z, int& year, unsigned& month, unsigned& day) {
  const LONGLONG era = z / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Takes out the leap days gathered so far, so that dividing by 365 cannot run into the next year
  // early.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  // Month 0 is March, so 10 and 11 are January and February and the next line moves them into the
  // following year. Day 584694 has doy 306 and mp 10, which gives 1601-01-01.
  month = mp < 10 ? mp + 3 : mp - 9;
  year = int(LONGLONG(yoe) + era * 400 + (month <= 2));
}

LONGLONG MonotonicNanoseconds() {
  // The monotonic clock does not jump when the wall clock is set, so intervals stay right.
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return LONGLONG(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

FILETIME Now() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return win32::TimespecToFileTime(ts);
}

void TmToSystemTime(const tm& t, WORD milliseconds, LPSYSTEMTIME out) {
  // A tm counts years from 1900 and months from 0, and has no milliseconds, which is why they are
  // passed separately.
  out->wYear = WORD(t.tm_year + 1900);
  out->wMonth = WORD(t.tm_mon + 1);
  out->wDayOfWeek = WORD(t.tm_wday);
  out->wDay = WORD(t.tm_mday);
  out->wHour = WORD(t.tm_hour);
  out->wMinute = WORD(t.tm_min);
  out->wSecond = WORD(t.tm_sec);
  out->wMilliseconds = milliseconds;
}

// Seconds east of UTC in force now.
LONGLONG CurrentOffsetSeconds() {
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  // Includes daylight saving time when it is in force.
  return local.tm_gmtoff;
}

BOOL Shift(const FILETIME* in, LPFILETIME out, LONGLONG seconds) {
  if (!in || !out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const LONGLONG value = LONGLONG(win32::FileTimeToUInt64(*in)) + seconds * kTicksPerSecond;
  // A time shifted to before 1601 would wrap to a huge unsigned count. The output is left
  // untouched on failure.
  if (value < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *out = win32::UInt64ToFileTime(ULONGLONG(value));
  return TRUE;
}

}  // namespace

namespace win32 {

FILETIME TimespecToFileTime(const timespec& time) {
  // Fractions below 100 ns are dropped. One second after the 1970 epoch gives 116444736010000000.
  const LONGLONG ticks =
      LONGLONG(time.tv_sec) * kTicksPerSecond + time.tv_nsec / 100 + LONGLONG(kUnixEpochAsFileTime);
  return UInt64ToFileTime(ticks < 0 ? 0 : ULONGLONG(ticks));
}

timespec FileTimeToTimespec(const FILETIME& time) {
  // Clearing the top bit keeps the value within signed range for the subtraction.
  const LONGLONG ticks =
      LONGLONG(FileTimeToUInt64(time) & 0x7FFFFFFFFFFFFFFFull) - LONGLONG(kUnixEpochAsFileTime);
  LONGLONG seconds = ticks / kTicksPerSecond;
  LONGLONG rest = ticks % kTicksPerSecond;
  // Division truncates towards zero, but tv_nsec must not be negative. Half a second before 1970
  // is -5000000 ticks: seconds 0 and rest -5000000 become -1 and 5000000, or 500000000 ns.
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  timespec ts;
  ts.tv_sec = time_t(seconds);
  ts.tv_nsec = long(rest * 100);
  return ts;
}

}  // namespace win32

DWORD GetTickCount() {
  // The override replaces only this 32-bit count; GetTickCount64 keeps reading the clock.
  if (DWORD (*ticks)() = win32::TickCountOverride()) return ticks();
  // Keeps the low 32 bits, so elapsed time must be taken by unsigned subtraction to stay right
  // across the wrap.
  return DWORD(GetTickCount64());
}

ULONGLONG GetTickCount64() { return ULONGLONG(MonotonicNanoseconds() / 1000000); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  count->QuadPart = MonotonicNanoseconds();
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  // Matches the nanoseconds that QueryPerformanceCounter returns; the two must change together.
  frequency->QuadPart = 1000000000;
  return TRUE;
}

void GetSystemTime(LPSYSTEMTIME time) {
  if (const auto fixed = win32::SystemTimeOverride()) {
    *time = *fixed;
    return;
  }
  const FILETIME now = Now();
  FileTimeToSystemTime(&now, time);
}

void GetLocalTime(LPSYSTEMTIME time) {
  if (const auto fixed = win32::LocalTimeOverride()) {
    *time = *fixed;
    return;
  }
  // One reading supplies both the seconds and the milliseconds, so they cannot come from either
  // side of a second's turn.
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local;
  localtime_r(&ts.tv_sec, &local);
  TmToSystemTime(local, WORD(ts.tv_nsec / 1000000), time);
}

void GetSystemTimeAsFileTime(LPFILETIME time) { *time = Now(); }

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime) {
  // The month is checked before DaysInMonth uses it as an index. wDayOfWeek is ignored. Ticks of
  // the year 30827 still fit in a signed 64-bit value.
  if (!st || !fileTime || st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
      st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59 || st->wMilliseconds > 999) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const LONGLONG days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) - kDaysTo1601;
  // A millisecond is 10000 ticks: 1601-01-02 00:00:00.001 gives 864000000000 + 10000.
  const LONGLONG ticks = days * kTicksPerDay +
                         (LONGLONG(st->wHour) * 3600 + st->wMinute * 60 + st->wSecond) * kTicksPerSecond +
                         LONGLONG(st->wMilliseconds) * 10000;
  *fileTime = win32::UInt64ToFileTime(ULONGLONG(ticks));
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME st) {
  // Refusing the top bit keeps the signed tick count non-negative, as CivilFromDays needs.
  if (!fileTime || !st || (fileTime->dwHighDateTime & 0x80000000u)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const LONGLONG ticks = LONGLONG(win32::FileTimeToUInt64(*fileTime));
  const LONGLONG days = ticks / kTicksPerDay;
  LONGLONG rest = ticks % kTicksPerDay;
  int year;
  unsigned month, day;
  CivilFromDays(days + kDaysTo1601, year, month, day);
  st->wYear = WORD(year);
  st->wMonth = WORD(month);
  st->wDay = WORD(day);
  // Sunday is 0, so day 0 gives 1 and day 6 gives 0.
  st->wDayOfWeek = WORD((days + 1) % 7);  // 1601-01-01 was a Monday
  st->wHour = WORD(rest / (3600 * kTicksPerSecond));
  rest %= 3600 * kTicksPerSecond;
  st->wMinute = WORD(rest / (60 * kTicksPerSecond));
  rest %= 60 * kTicksPerSecond;
  st->wSecond = WORD(rest / kTicksPerSecond);
  // Ticks below a millisecond are lost, so a round trip through SYSTEMTIME is not exact.
  st->wMilliseconds = WORD((rest % kTicksPerSecond) / 10000);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  return Shift(fileTime, localFileTime, CurrentOffsetSeconds());
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
  // Undoes FileTimeToLocalFileTime only while the offset stays the same between the two calls.
  return Shift(localFileTime, fileTime, -CurrentOffsetSeconds());
}

// Compares the joined 64-bit values, since their difference might not fit in a LONG. Both pointers
// must be valid.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  const ULONGLONG x = win32::FileTimeToUInt64(*a);
  const ULONGLONG y = win32::FileTimeToUInt64(*b);
  return x < y ? -1 : x > y ? 1 : 0;
}

DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  *info = TIME_ZONE_INFORMATION{};
  // Loads timezone, tzname and daylight, which are read below.
  tzset();
  // timezone is in seconds west of UTC, the same sign as Bias: one hour east is -3600 and gives
  // -60.
  info->Bias = LONG(timezone / 60);
  auto copyName = [](const char* name, WCHAR* out) {
    // Stops at 31 characters, so the last element keeps the zero from clearing the structure.
    for (int i = 0; name && name[i] && i < 31; ++i) out[i] = WCHAR((unsigned char)name[i]);
  };
  copyName(tzname[0], info->StandardName);
  copyName(tzname[1], info->DaylightName);
  // daylight tells whether the zone has daylight saving rules, not whether they apply now;
  // tm_isdst answers that below.
  if (!daylight) return TIME_ZONE_ID_UNKNOWN;
  info->DaylightBias = -60;
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  return local.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* universal,
                                     LPSYSTEMTIME local) {
  FILETIME ft;
  if (!local || !SystemTimeToFileTime(universal, &ft)) return FALSE;
  if (zone) {
    FILETIME shifted;
    // Local time is UTC minus the bias, hence the sign: a total bias of -60 minutes shifts by
    // +3600 seconds.
    return Shift(&ft, &shifted, -LONGLONG(zone->Bias + zone->StandardBias) * 60) &&
           FileTimeToSystemTime(&shifted, local);
  }
  const timespec ts = win32::FileTimeToTimespec(ft);
  tm t;
  if (!localtime_r(&ts.tv_sec, &t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The milliseconds are carried over from the input, as the conversion through tm works in whole
  // seconds.
  TmToSystemTime(t, universal->wMilliseconds, local);
  return TRUE;
}

BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* local,
                                     LPSYSTEMTIME universal) {
  FILETIME ft;
  // Without a zone, ft is not used further, but the conversion still rejects fields such as 31
  // February that mktime would quietly roll over into March.
  if (!universal || !SystemTimeToFileTime(local, &ft)) return FALSE;
  if (zone) {
    FILETIME shifted;
    return Shift(&ft, &shifted, LONGLONG(zone->Bias + zone->StandardBias) * 60) &&
           FileTimeToSystemTime(&shifted, universal);
  }
  tm t{};
  t.tm_year = local->wYear - 1900;
  t.tm_mon = local->wMonth - 1;
  t.tm_mday = local->wDay;
  t.tm_hour = local->wHour;
  t.tm_min = local->wMinute;
  t.tm_sec = local->wSecond;
  // A negative value leaves it to mktime to work out whether daylight saving applies at that local
  // time.
  t.tm_isdst = -1;
  const time_t seconds = mktime(&t);
  tm utc;
  if (!gmtime_r(&seconds, &utc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TmToSystemTime(utc, local->wMilliseconds, universal);
  return TRUE;
}
