// Clocks, tick counts and the conversions between SYSTEMTIME, FILETIME and local time.
#pragma once

#include <ctime>

#include "win32/types.h"

// Milliseconds since an arbitrary start; the 32-bit count wraps after 49.7 days.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

void GetSystemTime(LPSYSTEMTIME time);
void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTimeAsFileTime(LPFILETIME time);

// FALSE with ERROR_INVALID_PARAMETER for a month, day or time of day out of range or a
// year outside 1601..30827.
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
// Shift by the current offset from UTC, not the one in force at that time, as Windows does.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);
// -1, 0 or 1.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

struct TIME_ZONE_INFORMATION {
  LONG Bias;  // UTC = local time + Bias, in minutes
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
};
typedef TIME_ZONE_INFORMATION* LPTIME_ZONE_INFORMATION;
#define TIME_ZONE_ID_INVALID ((DWORD)0xFFFFFFFF)
#define TIME_ZONE_ID_UNKNOWN 0
#define TIME_ZONE_ID_STANDARD 1
#define TIME_ZONE_ID_DAYLIGHT 2

// Bias and names of the process's time zone; the transition dates are left zero.
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION info);
// With a null zone, the process's zone with the rules in force at that time; a given zone
// applies its Bias and StandardBias.
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* universal,
                                     LPSYSTEMTIME local);
BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* local,
                                     LPSYSTEMTIME universal);

namespace win32 {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
inline constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ull;

inline ULONGLONG FileTimeToUInt64(const FILETIME& time) {
  return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}
inline FILETIME UInt64ToFileTime(ULONGLONG value) {
  return FILETIME{DWORD(value & 0xFFFFFFFFu), DWORD(value >> 32)};
}
// Times before 1601 give zero.
FILETIME TimespecToFileTime(const timespec& time);
timespec FileTimeToTimespec(const FILETIME& time);

}  // namespace win32
