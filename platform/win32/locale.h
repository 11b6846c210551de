// The user's locale: number, currency and date settings taken from the environment
// (LC_ALL, then LC_NUMERIC / LC_MONETARY / LC_TIME, then LANG). "C" and "POSIX" read as en-US.
#pragma once

#include <string>

#include "win32/types.h"

typedef DWORD LCTYPE;

#define LANG_NEUTRAL 0x00
#define LANG_INVARIANT 0x7f
#define LANG_ENGLISH 0x09
#define LANG_GERMAN 0x07
#define LANG_FRENCH 0x0c
#define SUBLANG_NEUTRAL 0x00
#define SUBLANG_DEFAULT 0x01
#define SUBLANG_SYS_DEFAULT 0x02
#define SUBLANG_ENGLISH_US 0x01
#define SUBLANG_ENGLISH_UK 0x02
#define SORT_DEFAULT 0x0
#define MAKELANGID(p, s) ((WORD)((((WORD)(s)) << 10) | (WORD)(p)))
#define PRIMARYLANGID(lgid) ((WORD)(lgid)&0x3ff)
#define SUBLANGID(lgid) ((WORD)(lgid) >> 10)
#define MAKELCID(lgid, srtid) ((DWORD)((((DWORD)((WORD)(srtid))) << 16) | ((DWORD)((WORD)(lgid)))))
#define LANGIDFROMLCID(lcid) ((WORD)(lcid))
#define SORTIDFROMLCID(lcid) ((WORD)((((DWORD)(lcid)) >> 16) & 0xf))

#define LOCALE_NEUTRAL 0x0000
#define LOCALE_INVARIANT 0x007F
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SYSTEM_DEFAULT 0x0800

#define LOCALE_NOUSEROVERRIDE 0x80000000
#define LOCALE_USE_CP_ACP 0x40000000
#define LOCALE_RETURN_NUMBER 0x20000000

#define LOCALE_ILANGUAGE 0x00000001
#define LOCALE_SLANGUAGE 0x00000002
#define LOCALE_SENGLANGUAGE 0x00001001
#define LOCALE_SABBREVLANGNAME 0x00000003
#define LOCALE_ICOUNTRY 0x00000005
#define LOCALE_SCOUNTRY 0x00000006
#define LOCALE_SENGCOUNTRY 0x00001002
#define LOCALE_IDEFAULTCODEPAGE 0x0000000B
#define LOCALE_IDEFAULTANSICODEPAGE 0x00001004
#define LOCALE_SLIST 0x0000000C
#define LOCALE_IMEASURE 0x0000000D
#define LOCALE_SDECIMAL 0x0000000E
#define LOCALE_STHOUSAND 0x0000000F
#define LOCALE_SGROUPING 0x00000010
#define LOCALE_IDIGITS 0x00000011
#define LOCALE_ILZERO 0x00000012
#define LOCALE_INEGNUMBER 0x00001010
#define LOCALE_SCURRENCY 0x00000014
#define LOCALE_SINTLSYMBOL 0x00000015
#define LOCALE_SMONDECIMALSEP 0x00000016
#define LOCALE_SMONTHOUSANDSEP 0x00000017
#define LOCALE_SMONGROUPING 0x00000018
#define LOCALE_ICURRDIGITS 0x00000019
#define LOCALE_IINTLCURRDIGITS 0x0000001A
#define LOCALE_ICURRENCY 0x0000001B
#define LOCALE_INEGCURR 0x0000001C
#define LOCALE_SDATE 0x0000001D
#define LOCALE_STIME 0x0000001E
#define LOCALE_SSHORTDATE 0x0000001F
#define LOCALE_SLONGDATE 0x00000020
#define LOCALE_STIMEFORMAT 0x00001003
#define LOCALE_SSHORTTIME 0x00000079
#define LOCALE_IDATE 0x00000021
#define LOCALE_ILDATE 0x00000022
#define LOCALE_ITIME 0x00000023
#define LOCALE_S1159 0x00000028
#define LOCALE_S2359 0x00000029
#define LOCALE_SDAYNAME1 0x0000002A
#define LOCALE_SABBREVDAYNAME1 0x00000031
#define LOCALE_SMONTHNAME1 0x00000038
#define LOCALE_SABBREVMONTHNAME1 0x00000044
#define LOCALE_SPOSITIVESIGN 0x00000050
#define LOCALE_SNEGATIVESIGN 0x00000051
#define LOCALE_SISO639LANGNAME 0x00000059
#define LOCALE_SISO3166CTRYNAME 0x0000005A
#define LOCALE_SNAME 0x0000005C
#define LOCALE_IFIRSTDAYOFWEEK 0x0000100C

// Answers the characters written including the terminator (the size needed when size is 0),
// or 0 with ERROR_INSUFFICIENT_BUFFER / ERROR_INVALID_FLAGS. With LOCALE_RETURN_NUMBER a number
// is written as a DWORD into the buffer (size counted in WCHARs, so at least 2).
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size);
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size);
inline int GetLocaleInfo(LCID locale, LCTYPE type, LPWSTR data, int size) {
  return GetLocaleInfoW(locale, type, data, size);
}
LCID GetUserDefaultLCID();
LCID GetSystemDefaultLCID();
LANGID GetUserDefaultLangID();
LANGID GetSystemDefaultLangID();
LANGID GetUserDefaultUILanguage();
// The thread locale starts as the user default; SetThreadLocale changes it for this thread only.
LCID GetThreadLocale();
BOOL SetThreadLocale(LCID locale);
BOOL IsValidLocale(LCID locale, DWORD flags);
#define LCID_INSTALLED 0x00000001
#define LCID_SUPPORTED 0x00000002

#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002
#define TIME_NOMINUTESORSECONDS 0x00000001
#define TIME_NOSECONDS 0x00000002
#define TIME_NOTIMEMARKER 0x00000004
#define TIME_FORCE24HOURFORMAT 0x00000008

// Pictures as Windows reads them: d dd ddd dddd, M MM MMM MMMM, y yy yyyy, gg, h hh H HH, m mm,
// s ss, t tt, and 'quoted' literal text. A null date or time is the current local time; a null
// picture is the locale's (DATE_LONGDATE picks the long date). Sizes as GetLocaleInfoW;
// an impossible date or time gives ERROR_INVALID_PARAMETER.
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR buffer, int size);
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR buffer, int size);
inline int GetDateFormat(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR buffer,
                         int size) {
  return GetDateFormatW(locale, flags, date, format, buffer, size);
}
inline int GetTimeFormat(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR buffer,
                         int size) {
  return GetTimeFormatW(locale, flags, time, format, buffer, size);
}

struct NUMBERFMTW {
  UINT NumDigits;
  UINT LeadingZero;
  UINT Grouping;  // 3 = "3;0" (threes), 32 = "3;2;0", 0 = none
  LPWSTR lpDecimalSep;
  LPWSTR lpThousandSep;
  UINT NegativeOrder;  // 0 (1.1), 1 -1.1, 2 - 1.1, 3 1.1-, 4 1.1 -
};
struct CURRENCYFMTW {
  UINT NumDigits;
  UINT LeadingZero;
  UINT Grouping;
  LPWSTR lpDecimalSep;
  LPWSTR lpThousandSep;
  UINT NegativeOrder;  // as LOCALE_INEGCURR, 0..15
  UINT PositiveOrder;  // as LOCALE_ICURRENCY, 0..3
  LPWSTR lpCurrencySymbol;
};
typedef NUMBERFMTW NUMBERFMT;
typedef CURRENCYFMTW CURRENCYFMT;

// value: plain decimal text ("-1234.5"); rounded half away from zero to the digits asked for.
int GetNumberFormatW(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR buffer,
                     int size);
int GetCurrencyFormatW(LCID locale, DWORD flags, LPCWSTR value, const CURRENCYFMTW* format, LPWSTR buffer,
                       int size);
inline int GetNumberFormat(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR buffer,
                           int size) {
  return GetNumberFormatW(locale, flags, value, format, buffer, size);
}
inline int GetCurrencyFormat(LCID locale, DWORD flags, LPCWSTR value, const CURRENCYFMTW* format,
                             LPWSTR buffer, int size) {
  return GetCurrencyFormatW(locale, flags, value, format, buffer, size);
}

namespace win32 {

// The settings of one locale, in Windows' terms (pictures such as "M/d/yyyy").
struct LocaleData {
  LCID lcid = 0x0409;
  std::u16string name = u"en-US";
  std::u16string decimal = u".";
  std::u16string thousand = u",";
  std::u16string grouping = u"3;0";
  std::u16string currency = u"$";
  std::u16string intlSymbol = u"USD";
  std::u16string monDecimal = u".";
  std::u16string monThousand = u",";
  std::u16string monGrouping = u"3;0";
  std::u16string negativeSign = u"-";
  std::u16string positiveSign;
  std::u16string list = u",";
  std::u16string shortDate = u"M/d/yyyy";
  std::u16string longDate = u"dddd, MMMM d, yyyy";
  std::u16string timeFormat = u"h:mm:ss tt";
  std::u16string shortTime = u"h:mm tt";
  std::u16string am = u"AM";
  std::u16string pm = u"PM";
  int digits = 2;
  int leadingZero = 1;
  int negNumber = 1;
  int currencyDigits = 2;
  int currencyPositive = 0;  // LOCALE_ICURRENCY: 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  int currencyNegative = 0;  // LOCALE_INEGCURR
  int measure = 1;
  std::u16string monthNames[12] = {u"January",   u"February", u"March",    u"April",
                                   u"May",       u"June",     u"July",     u"August",
                                   u"September", u"October",  u"November", u"December"};
  std::u16string abbrevMonthNames[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                         u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  // Monday first, as LOCALE_SDAYNAME1 is Monday.
  std::u16string dayNames[7] = {u"Monday", u"Tuesday",  u"Wednesday", u"Thursday",
                                u"Friday", u"Saturday", u"Sunday"};
  std::u16string abbrevDayNames[7] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
};

// The settings of a locale id; the user and system defaults (and the thread locale when it is
// the user's) are read from the environment on each call, so a changed environment shows.
LocaleData GetLocaleData(LCID locale);

}  // namespace win32
