/*
 * Turns dates, times and currency amounts into text of the user's locale and reads typed dates and
 * amounts back. The short-date picture is fetched once and serves twice: it formats dates, and the
 * order of its fields tells how typed dates are split. Formatting goes through one helper that
 * asks for the size and then for the text. A parsed date goes through SetDateFromSystemTime, whose
 * round trip turns down fields that make no real date.
 */
#include "core/dateutils.h"

#include <ctime>
#include <vector>

#include "afx/afxexception.h"
#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/locale.h"
#include "win32/wintime.h"

namespace {

// Codes the first three runs of d, m and y letters as the digits 1, 2 and 3: "M/d/yyyy" gives 2,
// then 21, then 213. Repeats inside a run count once. An order other than 123 or 213, or too few
// fields, comes out as year first.
int DateOrderOf(const CString& picture) {
  int code = 0, fields = 0;
  char16_t previous = 0;
  for (char16_t c : picture.GetStdString()) {
    const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    if (lower != u'd' && lower != u'm' && lower != u'y') {
      previous = 0;
      continue;
    }
    if (lower == previous) continue;
    previous = lower;
    if (fields < 3) {
      code = code * 10 + (lower == u'd' ? 1 : lower == u'm' ? 2 : 3);
      ++fields;
    }
  }
  return (code == DATE_ORDER_DMY || code == DATE_ORDER_MDY) ? code : DATE_ORDER_YMD;
}

}  // namespace

CString GetLocaleString(DWORD infoType, const char* defaultText) {
  const int needed = GetLocaleInfoW(LOCALE_USER_DEFAULT, infoType | LOCALE_USE_CP_ACP, nullptr, 0);
  if (needed > 0) {
    std::vector<char16_t> buffer(size_t(needed) + 1);
    const int n = GetLocaleInfoW(LOCALE_USER_DEFAULT, infoType | LOCALE_USE_CP_ACP, buffer.data(), needed);
    if (n > 0) return CString(buffer.data());
  }
  return defaultText ? CString(win32::MultiByteToUtf16(defaultText, CP_ACP)) : CString();
}

namespace {
const CString& ShortDatePicture() {
  static const CString picture = GetLocaleString(LOCALE_SSHORTDATE);
  return picture;
}

const CString& TimePicture() {
  static const CString picture = GetLocaleString(LOCALE_STIMEFORMAT);
  return picture;
}

// Sizes first, then formats; the buffer grows while the system says it is too small.
template <class Format>
CString FormatThrough(Format format) {
  int size = format(nullptr, 0);
  while (size > 0) {
    std::vector<char16_t> buffer(size_t(size) + 1);
    const int n = format(buffer.data(), size);
    if (n > 0) return CString(buffer.data());
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    size *= 2;
  }
  return CString();
}
}  // namespace

int GetDateOrder() {
  static const int order = DateOrderOf(ShortDatePicture());
  return order;
}

CString FormatDate(const SYSTEMTIME& time, const CString& picture) {
  return FormatThrough([&](char16_t* buffer, int size) {
    return GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, picture.GetString(), buffer, size);
  });
}

CString FormatShortDate(const COleDateTime& date) {
  SYSTEMTIME time{};
  if (!date.GetAsSystemTime(time)) return CString();
  return FormatDate(time, ShortDatePicture());
}

CString FormatDateNumeric(const COleDateTime& date) {
  SYSTEMTIME time{};
  if (!date.GetAsSystemTime(time)) return CString();
  CString picture = ShortDatePicture();
  // The longer form goes first: replacing MMM inside "MMMM" would leave "MMM", still a month name.
  // The change is made to a copy, so the kept picture stays as it was.
  if (picture.Replace(u"MMMM", u"MM") == 0) picture.Replace(u"MMM", u"MM");
  return FormatDate(time, picture);
}

CString FormatTime(const COleDateTime& date) {
  SYSTEMTIME time{};
  if (!date.GetAsSystemTime(time)) return CString();
  return FormatThrough([&](char16_t* buffer, int size) {
    return GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, TimePicture().GetString(), buffer, size);
  });
}

// The amount counts ten-thousandths, so 120500 splits into 12 and 500, padded to "12.0500". The
// sign is written apart because -5000 divided by 10000 is 0 and would lose it.
CString CurrencyNumberText(const CY& amount) {
  const bool negative = amount.int64 < 0;
  // Negating in unsigned arithmetic also gives the right magnitude for the smallest int64, which
  // has no positive counterpart in the signed type.
  const uint64_t magnitude = negative ? 0 - uint64_t(amount.int64) : uint64_t(amount.int64);
  CString text;
  text.Format(u"%s%I64u", negative ? u"-" : u"", magnitude / 10000);
  if (magnitude % 10000) text.AppendFormat(u".%04u", unsigned(magnitude % 10000));
  return text;
}

CString FormatCurrency(const COleCurrency& amount) {
  if (amount.GetStatus() != COleCurrency::valid) return CString();
  const CString number = CurrencyNumberText(amount.m_cur);
  return FormatThrough([&](char16_t* buffer, int size) {
    return GetCurrencyFormatW(LOCALE_USER_DEFAULT, 0, number.GetString(), nullptr, buffer, size);
  });
}

COleCurrency ParseCurrency(const CString& text) {
  COleCurrency amount;
  if (text.IsEmpty()) {
    amount.SetStatus(COleCurrency::null);
    return amount;
  }
  CY value{};
  if (FAILED(VarCyFromStr(text.GetString(), LOCALE_USER_DEFAULT, 0, &value))) {
    amount.SetStatus(COleCurrency::invalid);
    return amount;
  }
  amount.m_cur = value;
  return amount;
}

COleDateTime ParseDate(const CString& text) { return ParseDate(text, GetDateOrder()); }

COleDateTime ParseDate(const CString& text, int dateOrder) {
  // Which group holds day, month and year, and the widths of the three groups.
  int dayGroup, monthGroup, yearGroup, widths[3];
  if (dateOrder == DATE_ORDER_DMY) {
    dayGroup = 0, monthGroup = 1, yearGroup = 2;
    widths[0] = 2, widths[1] = 2, widths[2] = 4;
  } else if (dateOrder == DATE_ORDER_MDY) {
    monthGroup = 0, dayGroup = 1, yearGroup = 2;
    widths[0] = 2, widths[1] = 2, widths[2] = 4;
  } else {
    yearGroup = 0, monthGroup = 1, dayGroup = 2;
    // Eight characters leave room for a four-digit year: "20240131" splits into 2024, 01, 31 and
    // "240131" into 24, 01, 31. "24-01-31" has eight too, but its separators end the groups early.
    if (text.GetLength() >= 8)
      widths[0] = 4, widths[1] = 2, widths[2] = 2;
    else
      widths[0] = 2, widths[1] = 2, widths[2] = 2;
  }

  CString groups[3];
  int current = 0;
  for (char16_t c : text.GetStdString()) {
    if (c >= u'0' && c <= u'9') {
      // A digit that finds its group full opens the next one, so "31122024" in day-first order
      // needs no separators; digits past the third group are dropped.
      if (groups[current].GetLength() >= widths[current] && ++current >= 3) break;
      groups[current] += c;
    } else if (++current >= 3) {
      // Any other character ends the group, so two in a row leave one empty.
      break;
    }
  }

  int values[3] = {};
  for (int i = 0; i < 3; ++i)
    for (char16_t c : groups[i].GetStdString()) values[i] = values[i] * 10 + (c - u'0');

  int year = values[yearGroup];
  // A year typed with more than two digits is kept: "0024" stays 24. If the current year ends in
  // 25 the limit is 35, so 34 becomes 2034 and 35 becomes 1935. Without a local time the limit is
  // 9.
  if (year < 100 && groups[yearGroup].GetLength() <= 2) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    const int century = localtime_r(&now, &local) ? (local.tm_year + 1900) % 100 : -1;
    year += year < century + 10 ? 2000 : 1900;
  }

  SYSTEMTIME time{};
  time.wYear = WORD(year);
  time.wMonth = WORD(values[monthGroup]);
  time.wDay = WORD(values[dayGroup]);
  COleDateTime date;
  if (!SetDateFromSystemTime(&date, time)) date.SetStatus(COleDateTime::invalid);
  return date;
}

// False comes with two different states: a failed conversion leaves the date zeroed and invalid,
// but a field that changes on the way back, as if 31 April became 1 May, leaves the converted
// value with a valid status. Callers must check the result, as ParseDate does. Weekday and
// milliseconds are not compared.
bool SetDateFromSystemTime(COleDateTime* date, const SYSTEMTIME& time) {
  if (!date) AfxThrowOleException(E_FAIL);
  SYSTEMTIME in = time;
  DATE value = 0;
  if (!SystemTimeToVariantTime(&in, &value)) {
    date->m_dt = 0;
    date->SetStatus(COleDateTime::invalid);
    return false;
  }
  date->m_dt = value;
  date->SetStatus(COleDateTime::valid);
  SYSTEMTIME back{};
  if (!VariantTimeToSystemTime(value, &back)) return false;
  return back.wYear == time.wYear && back.wMonth == time.wMonth && back.wDay == time.wDay &&
         back.wHour == time.wHour && back.wMinute == time.wMinute && back.wSecond == time.wSecond;
}
