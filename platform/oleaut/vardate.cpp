// DATE: days since 1899-12-30 as a double. Before that day the whole part counts back while the
// fraction still counts forward, so -1.25 is 1899-12-29 06:00, not 1899-12-28 18:00.
#include "oleaut/vardate.h"

#include <cmath>
#include <ctime>
#include <string>
#include <vector>

#include "oleaut/varnumber.h"

using namespace oleaut;

namespace {

// Days from 1970-01-01 to a Gregorian date. The year is taken to start in March, which puts the
// leap day at its end, and time is cut into eras of 400 years with 146097 days each. For
// 1970-01-01 this gives era 4, year 369 and day 306, which adds up to 719468, and the result is 0.
long DaysFromCivil(long y, long m, long d) {
  y -= m <= 2;
  // The adjustment makes the division round down for negative years: year -1 belongs to era -1,
  // not 0.
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  // Days before the month, counted from March: March gives 0, April 155 / 5 = 31, May 308 / 5 =
  // 61. The integer division reproduces the pattern of 30 and 31 days.
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years and eras.
void CivilFromDays(long z, int* y, int* m, int* d) {
  z += 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  // Takes out the leap days counted so far, so that dividing by 365 gives the right year even on
  // the last day of a leap year.
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // mp is 0 for March and 11 for February. *m has to be set before *y, because January and
  // February belong to the next calendar year.
  long mp = (5 * doy + 2) / 153;
  *d = int(doy - (153 * mp + 2) / 5 + 1);
  *m = int(mp < 10 ? mp + 3 : mp - 9);
  *y = int(yoe + era * 400 + (*m <= 2));
}

// Comes to -25569. Subtracting it turns a 1970-based day into a DATE day, adding it does the
// opposite.
const long kEpoch = DaysFromCivil(1899, 12, 30);
const long kFirstDay = -657434;  // 0100-01-01
const long kLastDay = 2958465;   // 9999-12-31

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table; callers test the month first.
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

struct DateParts {
  long day = 0;  // days since 1899-12-30
  int year = 0, month = 0, dayOfMonth = 0, hour = 0, minute = 0, second = 0;
  int dayOfWeek = 0, dayOfYear = 0;
  long secondsOfDay = 0;
};

// Splits a DATE, rounding to the nearest second.
bool SplitDate(DATE date, DateParts* p) {
  // Written as a negated range so that NaN, for which every comparison is false, is refused as
  // well.
  if (!(date >= double(kFirstDay) && date < double(kLastDay + 1))) return false;
  double whole = std::trunc(date);
  long day = long(whole);
  // The fraction is taken without its sign, because it counts forward even before the epoch: -1.25
  // gives day -1 and 21600 seconds, 06:00.
  long seconds = std::lround(std::fabs(date - whole) * 86400.0);
  // Rounding can reach a full day: 1.999999 gives 86400 seconds and becomes day 2 at midnight.
  // That is also why the last day is tested again afterwards.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++day;
  }
  if (day > kLastDay) return false;
  p->day = day;
  p->secondsOfDay = seconds;
  CivilFromDays(day + kEpoch, &p->year, &p->month, &p->dayOfMonth);
  p->hour = int(seconds / 3600);
  p->minute = int(seconds / 60 % 60);
  p->second = int(seconds % 60);
  // The remainder is negative for days before the epoch, so 7 is added first. The 6 makes day 0 a
  // Saturday with Sunday as 0; day 1 gives 14 % 7 = 0.
  p->dayOfWeek = int(((day % 7) + 7 + 6) % 7);  // 1899-12-30 was a Saturday
  p->dayOfYear = int(day + kEpoch - DaysFromCivil(p->year, 1, 1) + 1);
  return true;
}

// The reverse of the split in SplitDate: for negative days the time is subtracted, so day -1 with
// 21600 seconds gives -1.25. seconds must lie in 0 to 86399.
DATE JoinDate(long day, long seconds) {
  double t = double(seconds) / 86400.0;
  return day >= 0 ? double(day) + t : double(day) - t;
}

// Rolls out-of-range fields into the next larger ones, as the Windows conversion does.
HRESULT DateFromFields(long y, long mo, long d, long h, long mi, long s, ULONG flags, DATE* out) {
  // Two-digit years: 0 to 29 mean 2000 to 2029, 30 to 99 mean 1930 to 1999.
  if (y < 100) y += y < 30 ? 2000 : 1900;
  // With this flag, fields out of range are an error instead of being rolled over. The month is
  // tested before DaysInMonth uses it.
  if (flags & VAR_VALIDDATE) {
    if (mo < 1 || mo > 12 || d < 1 || y > 9999 || d > DaysInMonth(int(y), int(mo)) || h > 23 || mi > 59 ||
        s > 59)
      return E_INVALIDARG;
  }
  long m0 = mo - 1;
  // Rounds down, so month 0 gives m0 = -1 and a carry of -1, which is December of the year before.
  // Month 14 gives a carry of 1 and February.
  long yearCarry = m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
  y += yearCarry;
  m0 -= yearCarry * 12;
  // Year 10000 still passes, because day 0 of its January is 9999-12-31. The check on day below
  // decides.
  if (y > 10000) return E_INVALIDARG;
  long seconds = h * 3600 + mi * 60 + s;
  // Surplus days are simply added to the first of the month, so 30 February 2023 becomes 2 March.
  // Hours beyond 23 carry over through the seconds: 25:00 adds a day and leaves 3600.
  long day = DaysFromCivil(y, m0 + 1, 1) + d - 1 - kEpoch + seconds / 86400;
  seconds %= 86400;
  if (flags & VAR_TIMEVALUEONLY) day = 0;
  if (flags & VAR_DATEVALUEONLY) seconds = 0;
  if (day < kFirstDay || day > kLastDay) return E_INVALIDARG;
  *out = JoinDate(day, seconds);
  return S_OK;
}

std::u16string Padded(int v, int width) {
  std::string s = std::to_string(v);
  if (int(s.size()) < width) s.insert(0, size_t(width) - s.size(), '0');
  return Widen(s);
}

// Supplies the year, in local time, for date texts that leave it out, so their result depends on
// the day they are read.
int CurrentYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

using Token = DateToken;

// Accepts the full name or any beginning of it with three letters or more, such as "sep" or
// "sept"; three letters are enough to tell the months apart. w must be lowercase, as TokenizeDate
// delivers it. 0 means no month.
int MonthFromWord(const std::u16string& w) {
  static const char* const kMonths[] = {"january",   "february", "march",    "april",
                                        "may",       "june",     "july",     "august",
                                        "september", "october",  "november", "december"};
  if (w.size() < 3) return 0;
  for (int m = 0; m < 12; ++m) {
    std::string name = kMonths[m];
    if (w.size() > name.size()) continue;
    bool match = true;
    for (size_t i = 0; i < w.size() && match; ++i) match = w[i] == char16_t(name[i]);
    if (match) return m + 1;
  }
  return 0;
}

bool IsWeekday(const std::u16string& w) {
  static const char* const kDays[] = {"sunday",   "monday", "tuesday", "wednesday",
                                      "thursday", "friday", "saturday"};
  if (w.size() < 3) return false;
  for (const char* day : kDays) {
    std::string name = day;
    if (w.size() > name.size()) continue;
    bool match = true;
    for (size_t i = 0; i < w.size() && match; ++i) match = w[i] == char16_t(name[i]);
    if (match) return true;
  }
  return false;
}

// The year range matches kFirstDay and kLastDay, so a day that passes needs no further range check
// in DateFromTokens.
bool ValidYmd(long y, long m, long d) {
  return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(int(y), int(m));
}

// Goes by the number of digits typed, not the value: "29" is 2029 and "30" is 1930, but "0029"
// stays 29 and is later refused by ValidYmd.
long FullYear(long y, int digits) {
  if (digits <= 2) return y + (y < 30 ? 2000 : 1900);
  return y;
}

// What the tokens of a date text say, before it is checked.
struct DateFields {
  bool haveTime = false;
  long hour = 0, minute = 0, second = 0;
  int ampm = 0;                // 1 AM, 2 PM
  int monthWord = 0;           // a month given by name
  std::vector<Token> numbers;  // those not part of the time
};

bool IsSeparator(const Token& t, const char16_t* text) {
  return t.kind == Token::Separator && t.text == text;
}

// The time: the first run of numbers joined by colons, seconds optionally followed by a fraction.
void FindClockTime(const std::vector<Token>& tokens, std::vector<bool>& used, DateFields& f) {
  for (size_t i = 0; i + 2 < tokens.size() && !f.haveTime; ++i) {
    if (tokens[i].kind != Token::Number || !IsSeparator(tokens[i + 1], u":") ||
        tokens[i + 2].kind != Token::Number)
      continue;
    f.haveTime = true;
    f.hour = tokens[i].value;
    f.minute = tokens[i + 2].value;
    // Marked tokens are skipped by ReadFields, so the clock numbers do not end up among the date
    // numbers.
    used[i] = used[i + 1] = used[i + 2] = true;
    size_t j = i + 3;
    if (j + 1 < tokens.size() && IsSeparator(tokens[j], u":") && tokens[j + 1].kind == Token::Number) {
      f.second = tokens[j + 1].value;
      used[j] = used[j + 1] = true;
      j += 2;
      if (j + 1 < tokens.size() && IsSeparator(tokens[j], u".") && tokens[j + 1].kind == Token::Number)
        used[j] = used[j + 1] = true;  // fractions of a second are dropped
    }
  }
}

// Sorts the tokens into the fields. False for a word that no date or time has.
bool ReadFields(const std::vector<Token>& tokens, DateFields& f) {
  std::vector<bool> used(tokens.size(), false);
  // Has to run before the loop, which would otherwise take the hour and minute for parts of the
  // date.
  FindClockTime(tokens, used, f);
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (used[i]) continue;
    const Token& t = tokens[i];
    // A weekday name and the "t" between an ISO date and its time are accepted and ignored; the
    // weekday is not compared with the date. A second month name makes the text invalid.
    if (t.kind == Token::Word) {
      if (t.text == u"am" || t.text == u"a") {
        f.ampm = 1;
      } else if (t.text == u"pm" || t.text == u"p") {
        f.ampm = 2;
      } else if (t.text == u"t" || IsWeekday(t.text)) {
      } else if (int m = MonthFromWord(t.text); m && !f.monthWord) {
        f.monthWord = m;
      } else {
        return false;
      }
      // "3 PM": an hour without minutes.
      if (f.ampm && !f.haveTime && i > 0 && !used[i - 1] && tokens[i - 1].kind == Token::Number) {
        f.haveTime = true;
        f.hour = tokens[i - 1].value;
        used[i - 1] = true;
        // The hour was stored as a date number one step earlier, so it is taken out again.
        if (!f.numbers.empty()) f.numbers.pop_back();
      }
    } else if (t.kind == Token::Number) {
      f.numbers.push_back(t);
    }
  }
  return true;
}

// Turns a 12-hour time into 24 hours and checks the time's fields.
bool ResolveClock(DateFields& f) {
  if (f.ampm && !f.haveTime) return false;
  if (f.ampm) {
    // A 12-hour clock has no hour 0 and nothing above 12. 12 AM becomes 0, 12 PM stays 12 and 3 PM
    // becomes 15.
    if (f.hour < 1 || f.hour > 12) return false;
    if (f.ampm == 2 && f.hour < 12) f.hour += 12;
    if (f.ampm == 1 && f.hour == 12) f.hour = 0;
  }
  return f.hour <= 23 && f.minute <= 59 && f.second <= 59;
}

// The calendar day from a month name with its numbers, or from two or three numbers in the
// locale's order (another order where that gives no valid day).
bool ResolveDay(const DateFields& f, LocaleFormat::Order order, long& y, long& m, long& d) {
  const std::vector<Token>& numbers = f.numbers;
  if (f.monthWord) {
    m = f.monthWord;
    if (numbers.size() == 2) {
      // Three or more digits, or a value above 31, cannot be a day, so "2024 Jan 5" and "5 Jan
      // 2024" give the same date.
      bool firstIsYear = numbers[0].digits >= 3 || numbers[0].value > 31;
      const Token& dayToken = firstIsYear ? numbers[1] : numbers[0];
      const Token& yearToken = firstIsYear ? numbers[0] : numbers[1];
      d = dayToken.value;
      y = FullYear(yearToken.value, yearToken.digits);
    } else if (numbers.size() == 1) {
      // "Jan 2024" means the first of that month, while "Jan 5" is a day in the current year.
      if (numbers[0].digits >= 3 || numbers[0].value > 31) {
        y = FullYear(numbers[0].value, numbers[0].digits);
        d = 1;
      } else {
        d = numbers[0].value;
        y = CurrentYear();
      }
    } else {
      return false;
    }
    return ValidYmd(y, m, d);
  }
  if (numbers.size() == 3) {
    const Token &a = numbers[0], &b = numbers[1], &c = numbers[2];
    struct Try {
      const Token *y, *m, *d;
    };
    // Readings in order of preference; the first valid one wins. With month first, "1/2/2024" is 2
    // January, but "13/2/2024" has no month 13 and falls through to 13 February. A leading year
    // allows just one reading.
    std::vector<Try> tries;
    if (a.digits >= 3 || a.value > 31) {
      tries.push_back({&a, &b, &c});
    } else {
      if (order == LocaleFormat::DMY) tries.push_back({&c, &b, &a});
      if (order == LocaleFormat::YMD) tries.push_back({&a, &b, &c});
      tries.push_back({&c, &a, &b});  // month first
      tries.push_back({&c, &b, &a});  // day first
    }
    for (const Try& t : tries) {
      y = FullYear(t.y->value, t.y->digits);
      m = t.m->value;
      d = t.d->value;
      if (ValidYmd(y, m, d)) return true;
    }
    return false;
  }
  if (numbers.size() == 2) {
    const Token &a = numbers[0], &b = numbers[1];
    // One of the two is a year, so the other is the month: "3/2024" is 2024-03-01.
    if (a.digits >= 3 || a.value > 31 || b.digits >= 3 || b.value > 31) {
      bool firstIsYear = a.digits >= 3 || a.value > 31;
      y = FullYear(firstIsYear ? a.value : b.value, firstIsYear ? a.digits : b.digits);
      m = firstIsYear ? b.value : a.value;
      d = 1;
    } else {
      y = CurrentYear();
      bool dayFirst = order == LocaleFormat::DMY;
      m = dayFirst ? b.value : a.value;
      d = dayFirst ? a.value : b.value;
      // Month and day change places if the locale's order gives no valid day.
      if (!ValidYmd(y, m, d)) std::swap(m, d);
    }
    return ValidYmd(y, m, d);
  }
  return false;  // a lone number
}

HRESULT DateFromTokens(const std::vector<Token>& tokens, LocaleFormat::Order order, ULONG flags, DATE* out) {
  DateFields f;
  if (!ReadFields(tokens, f) || !ResolveClock(f)) return DISP_E_TYPEMISMATCH;
  // A lone number counts as a date here, which ResolveDay then refuses. Without any date part the
  // day stays 0, the form of a pure time.
  const bool haveDate = f.monthWord || !f.numbers.empty();
  if (!haveDate && !f.haveTime) return DISP_E_TYPEMISMATCH;
  long y = 0, m = 0, d = 0;
  if (haveDate && !ResolveDay(f, order, y, m, d)) return DISP_E_TYPEMISMATCH;

  long day = haveDate ? DaysFromCivil(y, m, d) - kEpoch : 0;
  long seconds = f.hour * 3600 + f.minute * 60 + f.second;
  if (flags & VAR_TIMEVALUEONLY) day = 0;
  if (flags & VAR_DATEVALUEONLY) seconds = 0;
  *out = JoinDate(day, seconds);
  return S_OK;
}

}  // namespace

INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime) {
  if (!lpSystemTime || !pvtime) return FALSE;
  const SYSTEMTIME& st = *lpSystemTime;
  // Only the upper limits are tested. Month 0, day 0 or 30 February pass and are rolled over by
  // DateFromFields, as no VAR_VALIDDATE is given.
  if (st.wMonth > 12 || st.wDay > 31 || st.wYear > 9999) return FALSE;
  // Milliseconds are ignored.
  return SUCCEEDED(DateFromFields(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, 0, pvtime));
}

INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime) {
  DateParts p;
  if (!lpSystemTime || !SplitDate(vtime, &p)) return FALSE;
  lpSystemTime->wYear = WORD(p.year);
  lpSystemTime->wMonth = WORD(p.month);
  lpSystemTime->wDayOfWeek = WORD(p.dayOfWeek);
  lpSystemTime->wDay = WORD(p.dayOfMonth);
  lpSystemTime->wHour = WORD(p.hour);
  lpSystemTime->wMinute = WORD(p.minute);
  lpSystemTime->wSecond = WORD(p.second);
  lpSystemTime->wMilliseconds = 0;
  return TRUE;
}

HRESULT VarDateFromUdate(UDATE* pudateIn, ULONG dwFlags, DATE* pdateOut) {
  if (!pudateIn || !pdateOut) return E_INVALIDARG;
  const SYSTEMTIME& st = pudateIn->st;
  return DateFromFields(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, dwFlags, pdateOut);
}

HRESULT VarUdateFromDate(DATE dateIn, ULONG, UDATE* pudateOut) {
  if (!pudateOut) return E_INVALIDARG;
  if (!VariantTimeToSystemTime(dateIn, &pudateOut->st)) return E_INVALIDARG;
  DateParts p;
  // The result needs no test, since the call above has already split the same date successfully.
  SplitDate(dateIn, &p);
  pudateOut->wDayOfYear = USHORT(p.dayOfYear);
  return S_OK;
}

INT DosDateTimeToVariantTime(USHORT wDosDate, USHORT wDosTime, DOUBLE* pvtime) {
  if (!pvtime) return FALSE;
  // Packed as 5 bits of day, 4 of month and 7 of year since 1980: 0x5821 is 2024-01-01. The time
  // holds seconds in steps of two.
  long day = wDosDate & 0x1F, month = (wDosDate >> 5) & 0x0F, year = 1980 + (wDosDate >> 9);
  long second = (wDosTime & 0x1F) * 2, minute = (wDosTime >> 5) & 0x3F, hour = wDosTime >> 11;
  if (day < 1 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return FALSE;
  return SUCCEEDED(DateFromFields(year, month, day, hour, minute, second, 0, pvtime));
}

INT VariantTimeToDosDateTime(DOUBLE vtime, USHORT* pwDosDate, USHORT* pwDosTime) {
  DateParts p;
  // Seven bits of year reach from 1980 to 2107. Odd seconds lose one below, so 59 is stored as 29
  // and reads back as 58.
  if (!pwDosDate || !pwDosTime || !SplitDate(vtime, &p) || p.year < 1980 || p.year > 2107) return FALSE;
  *pwDosDate = USHORT(((p.year - 1980) << 9) | (p.month << 5) | p.dayOfMonth);
  *pwDosTime = USHORT((p.hour << 11) | (p.minute << 5) | (p.second / 2));
  return TRUE;
}

HRESULT VarBstrFromDate(DATE dateIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  if (!pbstrOut) return E_INVALIDARG;
  DateParts p;
  if (!SplitDate(dateIn, &p)) return E_INVALIDARG;
  LocaleFormat fmt = GetLocaleFormat(lcid, dwFlags);
  // Midnight is left out after a date and day 0 is left out before a time; if both are zero, the
  // time is shown, so the text is not empty. The flags override this choice.
  bool showDate = p.day != 0, showTime = p.secondsOfDay != 0 || p.day == 0;
  if (dwFlags & VAR_DATEVALUEONLY) {
    showDate = true;
    showTime = false;
  } else if (dwFlags & VAR_TIMEVALUEONLY) {
    showDate = false;
    showTime = true;
  }
  std::u16string text;
  if (showDate) {
    int width = fmt.padDayMonth ? 2 : 1;
    std::u16string d = Padded(p.dayOfMonth, width), m = Padded(p.month, width), y = Padded(p.year, 4);
    char16_t sep = fmt.dateSeparator;
    switch (fmt.order) {
      case LocaleFormat::MDY:
        text = m + sep + d + sep + y;
        break;
      case LocaleFormat::DMY:
        text = d + sep + m + sep + y;
        break;
      case LocaleFormat::YMD:
        text = y + sep + m + sep + d;
        break;
    }
  }
  if (showTime) {
    if (!text.empty()) text += u' ';
    if (fmt.clock12) {
      // Hours 0 and 12 are both written as 12, told apart by AM and PM.
      int h = p.hour % 12;
      text += Padded(h ? h : 12, 1) + u':' + Padded(p.minute, 2) + u':' + Padded(p.second, 2) +
              (p.hour < 12 ? u" AM" : u" PM");
    } else {
      text += Padded(p.hour, 2) + u':' + Padded(p.minute, 2) + u':' + Padded(p.second, 2);
    }
  }
  return MakeBstr(text, pbstrOut);
}

// Cuts the text into tokens with the locale's date separator, then lets DateFromTokens interpret
// them in the locale's order. Text that cannot be read is a type mismatch.
HRESULT VarDateFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DATE* pdateOut) {
  if (!pdateOut) return E_INVALIDARG;
  if (!strIn) return DISP_E_TYPEMISMATCH;
  LocaleFormat fmt = GetLocaleFormat(lcid, dwFlags);
  std::vector<Token> tokens;
  if (!TokenizeDate(strIn, fmt.dateSeparator, tokens)) return DISP_E_TYPEMISMATCH;
  return DateFromTokens(tokens, fmt.order, dwFlags, pdateOut);
}

namespace oleaut {

bool TokenizeDate(const char16_t* text, char16_t dateSeparator, std::vector<DateToken>& tokens) {
  auto isLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  // The loop header does not advance i; each branch must do so itself, or the loop would not end.
  for (size_t i = 0; text[i];) {
    char16_t c = text[i];
    if (c >= u'0' && c <= u'9') {
      DateToken t(DateToken::Number);
      for (; text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // The value stops growing after nine digits, which keeps it within 32 bits, while digits
        // goes on counting.
        if (t.digits < 9) t.value = t.value * 10 + (text[i] - u'0');
        ++t.digits;
      }
      tokens.push_back(t);
    } else if (isLetter(c)) {
      DateToken t(DateToken::Word);
      for (; isLetter(text[i]); ++i) {
        char16_t l = text[i];
        // Lowercased because the word tests compare with lowercase names only.
        t.text += (l >= u'A' && l <= u'Z') ? char16_t(l - u'A' + u'a') : l;
      }
      tokens.push_back(t);
    } else if (c == u' ' || c == u'\t' || c == 0x00A0) {
      ++i;
    } else if (c == u':' || c == u'/' || c == u'-' || c == u'.' || c == u',' || c == dateSeparator) {
      DateToken t(DateToken::Separator);
      t.text = c;
      tokens.push_back(t);
      ++i;
    } else {
      // Any other character makes the whole text unreadable rather than being skipped.
      return false;
    }
  }
  return true;
}

}  // namespace oleaut
