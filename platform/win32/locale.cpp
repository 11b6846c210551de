/*
 * Answers Win32 locale queries and formats dates, times, numbers and currency amounts from the C
 * library's locale database. An LCID is resolved to POSIX locale names, for the user's own locale
 * through the environment variables; the numeric, monetary and time readers then fill a
 * LocaleData, which the queries look values up in and the formatters take pictures, separators and
 * orders from. strftime formats are turned into Windows pictures on the way in, and the formatters
 * parse pictures back into fields. LocaleData is rebuilt for every call, so the one state kept
 * between calls is the thread's locale.
 */
#include "win32/locale.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace {

// Pairs a POSIX locale name with its Windows identifier. The table is searched in both directions,
// by LcidOfName and by PosixNameOf.
struct KnownLocale {
  const char* posix;  // language_TERRITORY
  LCID lcid;
};

// The order matters: when a territory is not listed, LcidOfName takes the first entry with the
// same language. So "de_LU" ends at de_DE (0x0407) and "en_IN" at en_US (0x0409); a new territory
// belongs after its language's main one.
const KnownLocale kLocales[] = {
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
    {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07},
    {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"it_IT", 0x0410},
    {"it_CH", 0x0810}, {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"nl_NL", 0x0413}, {"nl_BE", 0x0813},
    {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"da_DK", 0x0406}, {"sv_SE", 0x041D}, {"nb_NO", 0x0414},
    {"fi_FI", 0x040B}, {"pl_PL", 0x0415}, {"cs_CZ", 0x0405}, {"hu_HU", 0x040E}, {"ru_RU", 0x0419},
    {"ja_JP", 0x0411}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"ko_KR", 0x0412}, {"tr_TR", 0x041F},
    {"el_GR", 0x0408},
};

// Follows the POSIX precedence: LC_ALL overrides the category's own variable, which overrides
// LANG. A variable set to an empty text counts as unset, and with none set the answer is "C".
std::string EnvLocale(const char* category) {
  for (const char* var : {"LC_ALL", category, "LANG"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "C";
}

// The prefix test catches forms such as "C.UTF-8". The readers leave LocaleData's defaults
// untouched for these names, and LcidOfName takes them as US English.
bool IsCLocale(const std::string& name) { return name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0; }

// "de_DE.UTF-8@euro" -> "de_DE"
std::string LanguageTerritory(const std::string& name) {
  // Without a '.' or '@' the search gives npos, and substr then returns the whole name.
  size_t end = name.find_first_of(".@");
  return name.substr(0, end);
}

// Tries the full language_TERRITORY first, ignoring case, then the language alone, and at last
// falls back to US English. The result is therefore an identifier from kLocales, for which
// PosixNameOf finds a name.
LCID LcidOfName(const std::string& name) {
  if (IsCLocale(name)) return 0x0409;
  std::string lt = LanguageTerritory(name);
  for (const auto& k : kLocales)
    if (strcasecmp(k.posix, lt.c_str()) == 0) return k.lcid;
  // A name without '_' gives npos here and is taken whole, so a plain "de" also finds de_DE. The
  // size test keeps three-letter languages from matching on their first two letters.
  std::string language = lt.substr(0, lt.find('_'));
  for (const auto& k : kLocales)
    if (strncasecmp(k.posix, language.c_str(), 2) == 0 && language.size() == 2) return k.lcid;
  return 0x0409;
}

// Compares the language part alone, so sort bits in the LCID make no difference. Null means the
// locale is not in the table, and callers have to check for it.
const char* PosixNameOf(LCID lcid) {
  for (const auto& k : kLocales)
    if (k.lcid == LANGIDFROMLCID(lcid)) return k.posix;
  return nullptr;
}

// Texts from the C library come in the locale's code set; anything but UTF-8 is taken as Latin-1.
std::u16string FromLocaleText(const char* text, locale_t loc) {
  // A missing text becomes an empty one, so the readers need no null checks of their own.
  if (!text) return u"";
  const char* codeset = nl_langinfo_l(CODESET, loc);
  if (codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0))
    return win32::Utf8ToUtf16(text);
  return win32::MultiByteToUtf16(text, 28591);
}

// Turns the C library's grouping, a string of byte-sized group lengths counted from the decimal
// point, into the Windows form. The bytes 3, 2 become "3;2;0": the end of the string means that
// the last size repeats, which Windows writes as a closing 0. CHAR_MAX instead means no further
// grouping, so the bytes 3, CHAR_MAX become "3". An empty string gives "0", which RuleOf reads as
// no grouping at all.
std::u16string Grouping(const char* g) {
  if (!g || !*g || *g == CHAR_MAX) return u"0";
  std::u16string r;
  for (; *g && *g != CHAR_MAX; ++g) {
    if (!r.empty()) r += u';';
    for (char c : std::to_string((int)*g)) r.push_back((char16_t)c);
  }
  if (!*g) r += u";0";  // the last size repeats
  return r;
}

// A strftime format as a Windows date or time picture.
std::u16string PictureOf(const char* format) {
  std::u16string out;
  // Letters gather here and go out between quotes, since a bare letter in a picture could be read
  // as a field. Other characters need no quotes and end the run.
  std::u16string literal;
  auto flush = [&] {
    if (literal.empty()) return;
    out += u'\'';
    out += literal;
    out += u'\'';
    literal.clear();
  };
  // For example "%d.%m.%Y" becomes "dd.MM.yyyy", and "%-d" becomes "d" because the '-' flag turns
  // padding off. The other flags are skipped without effect.
  for (const char* p = format; p && *p; ++p) {
    if (*p != '%') {
      char c = *p;
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        literal.push_back((char16_t)c);
      else {
        flush();
        out.push_back((char16_t)(unsigned char)c);
      }
      continue;
    }
    ++p;
    bool noPad = false;
    while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#' || *p == 'E' || *p == 'O') {
      if (*p == '-') noPad = true;
      ++p;
    }
    // A format that ends within a conversion stops here; otherwise the loop's own increment would
    // step past the terminating null.
    if (!*p) break;
    flush();
    switch (*p) {
      case 'd':
        out += noPad ? u"d" : u"dd";
        break;
      case 'e':
        out += u"d";
        break;
      case 'm':
        out += noPad ? u"M" : u"MM";
        break;
      case 'y':
        out += u"yy";
        break;
      case 'Y':
        out += u"yyyy";
        break;
      case 'b':
      case 'h':
        out += u"MMM";
        break;
      case 'B':
        out += u"MMMM";
        break;
      case 'a':
        out += u"ddd";
        break;
      case 'A':
        out += u"dddd";
        break;
      case 'H':
        out += noPad ? u"H" : u"HH";
        break;
      case 'k':
        out += u"H";
        break;
      case 'I':
        out += noPad ? u"h" : u"hh";
        break;
      case 'l':
        out += u"h";
        break;
      case 'M':
        out += u"mm";
        break;
      case 'S':
        out += u"ss";
        break;
      case 'p':
      case 'P':
        out += u"tt";
        break;
      case 'T':
        out += u"HH:mm:ss";
        break;
      case 'R':
        out += u"HH:mm";
        break;
      case 'r':
        out += u"hh:mm:ss tt";
        break;
      case 'D':
        out += u"MM/dd/yy";
        break;
      case 'F':
        out += u"yyyy-MM-dd";
        break;
      case 'n':
      case 't':
        out += u' ';
        break;
      case '%':
        out += u'%';
        break;
      // A conversion without a counterpart in the cases above leaves nothing in the picture.
      default:
        break;
    }
  }
  // Letters at the very end of the format are still waiting at this point.
  flush();
  return out;
}

// 0 month-day-year, 1 day-month-year, 2 year-month-day (LOCALE_IDATE).
int DateOrder(const std::u16string& picture) {
  // A missing field is npos, the largest value, and so sorts behind the fields that are present.
  // "dd.MM.yyyy" has d at 0, M at 3 and y at 6 and gives 1; "M/d/yyyy" has M before d and gives 0.
  size_t d = picture.find(u'd'), m = picture.find(u'M'), y = picture.find(u'y');
  if (y < m && y < d) return 2;
  if (d < m) return 1;
  return 0;
}

// Maps the C library's three settings for negative amounts to the pattern number that
// GetCurrencyFormatW switches on. The last index is the sign position: 0 parentheses, 1 sign
// before everything, 2 after everything, 3 right before the symbol, 4 right after it. A symbol
// that follows the amount, set apart by a space, with position 1 reads table[0][1][1], which is 8:
// sign, number, space, symbol.
int NegativeCurrency(int precedes, int separated, int position) {
  static const int table[2][2][5] = {{{4, 5, 7, 6, 7}, {15, 8, 10, 13, 10}},  // symbol after
                                     {{0, 1, 3, 1, 2}, {14, 9, 11, 9, 12}}};  // symbol before
  // Anything outside the table's five columns is treated as a leading sign.
  if (position < 0 || position > 4) position = 1;
  return table[precedes ? 1 : 0][separated ? 1 : 0][position];
}

// Numeric locale items arrive as a single byte, not as digits. CHAR_MAX is the C library's mark
// for "not specified" and gives the fallback.
int CharItem(nl_item item, locale_t loc, int fallback) {
  const char* v = nl_langinfo_l(item, loc);
  if (!v || *v == CHAR_MAX) return fallback;
  return (int)*v;
}

// For a C locale, or one the system does not have installed, newlocale is not reached or fails,
// and the defaults in data stay. ReadMonetary and ReadTime behave the same way.
void ReadNumeric(win32::LocaleData& data, const std::string& name) {
  if (IsCLocale(name)) return;
  locale_t loc = newlocale(LC_NUMERIC_MASK, name.c_str(), (locale_t)0);
  if (!loc) return;
  std::u16string decimal = FromLocaleText(nl_langinfo_l(RADIXCHAR, loc), loc);
  // An empty decimal point would run whole and fraction together, so the default is kept in that
  // case. An empty thousands separator is a legitimate setting and is taken over.
  if (!decimal.empty()) data.decimal = decimal;
  data.thousand = FromLocaleText(nl_langinfo_l(THOUSEP, loc), loc);
  data.grouping = Grouping(nl_langinfo_l(GROUPING, loc));
  freelocale(loc);
}

void ReadMonetary(win32::LocaleData& data, const std::string& name) {
  if (IsCLocale(name)) return;
  // LC_CTYPE is loaded along with the category because FromLocaleText asks the locale for its code
  // set.
  locale_t loc = newlocale(LC_MONETARY_MASK | LC_CTYPE_MASK, name.c_str(), (locale_t)0);
  if (!loc) return;
  data.currency = FromLocaleText(nl_langinfo_l(CURRENCY_SYMBOL, loc), loc);
  // The international symbol carries a separator as its fourth character, as in "EUR ". Trailing
  // spaces are cut so that the bare code remains.
  std::u16string intl = FromLocaleText(nl_langinfo_l(INT_CURR_SYMBOL, loc), loc);
  while (!intl.empty() && intl.back() == u' ') intl.pop_back();
  data.intlSymbol = intl;
  data.monDecimal = FromLocaleText(nl_langinfo_l(MON_DECIMAL_POINT, loc), loc);
  data.monThousand = FromLocaleText(nl_langinfo_l(MON_THOUSANDS_SEP, loc), loc);
  data.monGrouping = Grouping(nl_langinfo_l(MON_GROUPING, loc));
  data.currencyDigits = CharItem(FRAC_DIGITS, loc, 2);
  int precedes = CharItem(P_CS_PRECEDES, loc, 1), separated = CharItem(P_SEP_BY_SPACE, loc, 0);
  // The codes are those GetCurrencyFormatW uses for positive amounts: 0 symbol then number, 1
  // number then symbol, 2 and 3 the same with a space between. A symbol that follows with a space
  // gives 3.
  data.currencyPositive = precedes ? (separated ? 2 : 0) : (separated ? 3 : 1);
  data.currencyNegative = NegativeCurrency(CharItem(N_CS_PRECEDES, loc, 1), CharItem(N_SEP_BY_SPACE, loc, 0),
                                           CharItem(N_SIGN_POSN, loc, 1));
  std::u16string negative = FromLocaleText(nl_langinfo_l(NEGATIVE_SIGN, loc), loc);
  // This sign also serves GetNumberFormatW, so the monetary category decides the minus of plain
  // numbers too. An empty sign would make negative amounts look positive, hence the "-".
  data.negativeSign = negative.empty() ? u"-" : negative;
  data.positiveSign = FromLocaleText(nl_langinfo_l(POSITIVE_SIGN, loc), loc);
  freelocale(loc);
}

void ReadTime(win32::LocaleData& data, const std::string& name) {
  if (IsCLocale(name)) return;
  locale_t loc = newlocale(LC_TIME_MASK | LC_CTYPE_MASK, name.c_str(), (locale_t)0);
  if (!loc) return;
  // The month items are consecutive constants, so the index can be added to the first one.
  for (int i = 0; i < 12; ++i) {
    data.monthNames[i] = FromLocaleText(nl_langinfo_l((nl_item)(MON_1 + i), loc), loc);
    data.abbrevMonthNames[i] = FromLocaleText(nl_langinfo_l((nl_item)(ABMON_1 + i), loc), loc);
  }
  for (int i = 0; i < 7; ++i) {
    // DAY_1 is Sunday, LOCALE_SDAYNAME1 Monday.
    data.dayNames[i] = FromLocaleText(nl_langinfo_l((nl_item)(DAY_1 + (i + 1) % 7), loc), loc);
    data.abbrevDayNames[i] = FromLocaleText(nl_langinfo_l((nl_item)(ABDAY_1 + (i + 1) % 7), loc), loc);
  }
  data.am = FromLocaleText(nl_langinfo_l(AM_STR, loc), loc);
  data.pm = FromLocaleText(nl_langinfo_l(PM_STR, loc), loc);
  // US English keeps the pictures Windows uses (M/d/yyyy, h:mm:ss tt) rather than glibc's.
  if (strncasecmp(LanguageTerritory(name).c_str(), "en_US", 5) != 0) {
    // Windows pictures are derived from the locale's own strftime formats. The order computed from
    // this short date also chooses the long date below.
    data.shortDate = PictureOf(nl_langinfo_l(D_FMT, loc));
    data.timeFormat = PictureOf(nl_langinfo_l(T_FMT, loc));
    // The short time is the long one without its seconds: "HH:mm:ss" becomes "HH:mm" and "hh:mm:ss
    // tt" becomes "hh:mm tt". A picture that has no ":ss" is used unchanged.
    std::u16string shortTime = data.timeFormat;
    size_t seconds = shortTime.find(u":ss");
    if (seconds != std::u16string::npos) shortTime.erase(seconds, 3);
    data.shortTime = shortTime;
    // The long date is not read from the locale. One of three fixed pictures is chosen to match
    // the order of day, month and year in the short date.
    switch (DateOrder(data.shortDate)) {
      case 1:
        data.longDate = u"dddd, d MMMM yyyy";
        break;
      case 2:
        data.longDate = u"yyyy MMMM d, dddd";
        break;
      default:
        data.longDate = u"dddd, MMMM d, yyyy";
        break;
    }
  }
  freelocale(loc);
}

// Builds the data from up to three different locales, one per category, as the environment allows.
// The lcid decides the name, the measure and the list separator, whatever the categories say.
win32::LocaleData FromPosix(const std::string& numeric, const std::string& monetary, const std::string& time,
                            LCID lcid) {
  win32::LocaleData data;
  data.lcid = lcid;
  const char* posix = PosixNameOf(lcid);
  if (posix) {
    std::u16string name;
    // Windows writes the name with a hyphen: "de_DE" becomes "de-DE".
    for (const char* p = posix; *p; ++p) name.push_back(*p == '_' ? u'-' : (char16_t)*p);
    data.name = name;
  }
  // Everything but US English starts out metric (0) and with ';' between list items.
  if (lcid != 0x0409) {
    data.measure = 0;
    data.list = u";";
  }
  ReadNumeric(data, numeric);
  ReadMonetary(data, monetary);
  ReadTime(data, time);
  // Has to follow ReadNumeric, which settles the decimal point. The ';' is for locales whose
  // decimal separator is a comma; with a decimal point, as in British English, the list separator
  // goes back to ','.
  if (data.list == u";" && data.decimal == u".") data.list = u",";
  return data;
}

// Fixed values that depend neither on the environment nor on installed locales. Fields not set
// here keep the defaults of LocaleData.
win32::LocaleData Invariant() {
  win32::LocaleData data;
  data.lcid = LOCALE_INVARIANT;
  data.name = u"";
  data.currency = u"\u00A4";
  data.intlSymbol = u"XDR";
  data.shortDate = u"MM/dd/yyyy";
  data.longDate = u"dddd, dd MMMM yyyy";
  data.timeFormat = u"HH:mm:ss";
  data.shortTime = u"HH:mm";
  data.measure = 0;
  return data;
}

// Zero means that the thread has chosen no locale, and GetThreadLocale then answers with the
// user's default. GetLocaleData does not consult this value.
thread_local LCID t_threadLocale = 0;

std::u16string Number(int value) {
  std::u16string r;
  for (char c : std::to_string(value)) r.push_back((char16_t)c);
  return r;
}

// The value of an LCTYPE; false when the type is not known.
bool Lookup(const win32::LocaleData& d, LCTYPE type, std::u16string& text, int& number, bool& isNumber) {
  // The caller relies on this flag to refuse LOCALE_RETURN_NUMBER for text values. The num helper
  // sets it and also writes the digits to text, so a numeric type can be delivered either way.
  isNumber = false;
  auto num = [&](int v) {
    number = v;
    isNumber = true;
    text = Number(v);
    return true;
  };
  // Names are addressed by offset from the first constant of their group. Day 0 is Monday here,
  // the order in which ReadTime stores them.
  if (type >= LOCALE_SDAYNAME1 && type < LOCALE_SDAYNAME1 + 7)
    return text = d.dayNames[type - LOCALE_SDAYNAME1], true;
  if (type >= LOCALE_SABBREVDAYNAME1 && type < LOCALE_SABBREVDAYNAME1 + 7)
    return text = d.abbrevDayNames[type - LOCALE_SABBREVDAYNAME1], true;
  if (type >= LOCALE_SMONTHNAME1 && type < LOCALE_SMONTHNAME1 + 12)
    return text = d.monthNames[type - LOCALE_SMONTHNAME1], true;
  if (type >= LOCALE_SABBREVMONTHNAME1 && type < LOCALE_SABBREVMONTHNAME1 + 12)
    return text = d.abbrevMonthNames[type - LOCALE_SABBREVMONTHNAME1], true;
  switch (type) {
    // The identifier is given as four hexadecimal digits with leading zeros, so 0x0409 becomes
    // "0409". The eight-byte buffer has room for them because a LANGID is 16 bits wide.
    case LOCALE_ILANGUAGE: {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%04x", (unsigned)LANGIDFROMLCID(d.lcid));
      text.assign(buf, buf + 4);
      number = LANGIDFROMLCID(d.lcid);
      return true;
    }
    case LOCALE_SNAME:
      return text = d.name, true;
    case LOCALE_SISO639LANGNAME:
      return text = d.name.substr(0, d.name.find(u'-')), true;
    // The territory is the part after the hyphen, "DE" in "de-DE". A name without a hyphen has
    // none and gives an empty text.
    case LOCALE_SISO3166CTRYNAME: {
      size_t dash = d.name.find(u'-');
      text = dash == std::u16string::npos ? u"" : d.name.substr(dash + 1);
      return true;
    }
    case LOCALE_IDEFAULTANSICODEPAGE:
      return num(1252);
    case LOCALE_IDEFAULTCODEPAGE:
      return num(437);
    case LOCALE_SLIST:
      return text = d.list, true;
    case LOCALE_IMEASURE:
      return num(d.measure);
    case LOCALE_SDECIMAL:
      return text = d.decimal, true;
    case LOCALE_STHOUSAND:
      return text = d.thousand, true;
    case LOCALE_SGROUPING:
      return text = d.grouping, true;
    case LOCALE_IDIGITS:
      return num(d.digits);
    case LOCALE_ILZERO:
      return num(d.leadingZero);
    case LOCALE_INEGNUMBER:
      return num(d.negNumber);
    case LOCALE_SCURRENCY:
      return text = d.currency, true;
    case LOCALE_SINTLSYMBOL:
      return text = d.intlSymbol, true;
    case LOCALE_SMONDECIMALSEP:
      return text = d.monDecimal, true;
    case LOCALE_SMONTHOUSANDSEP:
      return text = d.monThousand, true;
    case LOCALE_SMONGROUPING:
      return text = d.monGrouping, true;
    case LOCALE_ICURRDIGITS:
    case LOCALE_IINTLCURRDIGITS:
      return num(d.currencyDigits);
    case LOCALE_ICURRENCY:
      return num(d.currencyPositive);
    case LOCALE_INEGCURR:
      return num(d.currencyNegative);
    // The separator is the first character of the short date that is neither a field letter nor a
    // quote: '.' for "dd.MM.yyyy". A picture made of nothing else gives "/".
    case LOCALE_SDATE: {
      text = u"/";
      for (char16_t c : d.shortDate)
        if (c != u'd' && c != u'M' && c != u'y' && c != u'\'') return text = std::u16string(1, c), true;
      return true;
    }
    case LOCALE_STIME:
      return text = u":", true;
    case LOCALE_SSHORTDATE:
      return text = d.shortDate, true;
    case LOCALE_SLONGDATE:
      return text = d.longDate, true;
    case LOCALE_STIMEFORMAT:
      return text = d.timeFormat, true;
    case LOCALE_SSHORTTIME:
      return text = d.shortTime, true;
    case LOCALE_IDATE:
      return num(DateOrder(d.shortDate));
    case LOCALE_ILDATE:
      return num(DateOrder(d.longDate));
    // A capital H in the time picture stands for the 24-hour clock and gives 1.
    case LOCALE_ITIME:
      return num(d.timeFormat.find(u'H') != std::u16string::npos ? 1 : 0);
    case LOCALE_S1159:
      return text = d.am, true;
    case LOCALE_S2359:
      return text = d.pm, true;
    case LOCALE_SPOSITIVESIGN:
      return text = d.positiveSign, true;
    case LOCALE_SNEGATIVESIGN:
      return text = d.negativeSign, true;
    // Days count from Monday as 0, so 6 is Sunday.
    case LOCALE_IFIRSTDAYOFWEEK:
      return num(d.lcid == 0x0409 ? 6 : 0);
    default:
      return false;
  }
}

}  // namespace

namespace win32 {

// A request for the user's locale, by a default constant or by its own identifier, follows the
// environment category by category: numbers may be German while dates are British. Another locale
// in the table is read as a whole under its UTF-8 name. One that is not in the table becomes "C"
// with the US identifier, for which the readers change nothing.
LocaleData GetLocaleData(LCID locale) {
  LCID user = GetUserDefaultLCID();
  if (locale == LOCALE_INVARIANT) return Invariant();
  if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_NEUTRAL ||
      LANGIDFROMLCID(locale) == LANGIDFROMLCID(user))
    return FromPosix(EnvLocale("LC_NUMERIC"), EnvLocale("LC_MONETARY"), EnvLocale("LC_TIME"), user);
  const char* posix = PosixNameOf(locale);
  std::string name = posix ? std::string(posix) + ".UTF-8" : std::string("C");
  return FromPosix(name, name, name, posix ? LANGIDFROMLCID(locale) : 0x0409);
}

}  // namespace win32

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size) {
  // The modifier flags share the type's value and have to be removed before Lookup compares it. Of
  // the three, LOCALE_RETURN_NUMBER alone changes the result.
  const DWORD flags = type & (LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
  type &= ~flags;
  if (size < 0 || (size > 0 && !data)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The lookup runs before the size is considered, so an unknown type fails even when the caller
  // merely asks for the length.
  std::u16string text;
  int number = 0;
  bool isNumber = false;
  if (!Lookup(win32::GetLocaleData(locale), type, text, number, isNumber) ||
      ((flags & LOCALE_RETURN_NUMBER) && !isNumber)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (flags & LOCALE_RETURN_NUMBER) {
    // Sizes count WCHARs, not bytes: a DWORD takes two of them.
    const int needed = sizeof(DWORD) / sizeof(WCHAR);
    if (size == 0) return needed;
    if (size < needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    DWORD value = (DWORD)number;
    // Copied bytewise, since a buffer of WCHARs need not be aligned for a DWORD.
    std::memcpy(data, &value, sizeof value);
    return needed;
  }
  // The length includes the terminating null, both in the answer to size 0 and after a copy. A
  // buffer that is too small is left untouched.
  int needed = (int)text.size() + 1;
  if (size == 0) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(text.begin(), text.end(), data);
  data[text.size()] = 0;
  return needed;
}

// Works through the wide version and converts the result; here sizes count bytes. The wide call
// does the lookup even for size 0, so a bad type is reported in that case as well. Texts have to
// fit in 128 WCHARs with their null, otherwise the wide call fails.
int GetLocaleInfoA(LCID locale, LCTYPE type, LPSTR data, int size) {
  WCHAR wide[128];
  if (type & LOCALE_RETURN_NUMBER) {
    // Two WCHARs hold exactly the DWORD, which is then handed on as raw bytes without any
    // conversion of characters.
    int n = GetLocaleInfoW(locale, type, wide, 2);
    if (!n) return 0;
    if (size == 0) return (int)sizeof(DWORD);
    if (size < (int)sizeof(DWORD) || !data) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(data, wide, sizeof(DWORD));
    return (int)sizeof(DWORD);
  }
  if (!GetLocaleInfoW(locale, type, wide, 128)) return 0;
  std::string narrow = win32::Utf16ToMultiByte(wide, CP_ACP);
  // Measured after the conversion, because the ANSI text can differ in length from the wide one.
  int needed = (int)narrow.size() + 1;
  if (size == 0) return needed;
  if (!data || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(data, narrow.c_str(), (size_t)needed);
  return needed;
}

// The user's locale follows LC_NUMERIC, the system's LC_CTYPE and the interface language
// LC_MESSAGES, so the three can differ within one process. The environment is read on each call.
LCID GetUserDefaultLCID() { return LcidOfName(EnvLocale("LC_NUMERIC")); }
LCID GetSystemDefaultLCID() { return LcidOfName(EnvLocale("LC_CTYPE")); }
LANGID GetUserDefaultLangID() { return LANGIDFROMLCID(GetUserDefaultLCID()); }
LANGID GetSystemDefaultLangID() { return LANGIDFROMLCID(GetSystemDefaultLCID()); }
LANGID GetUserDefaultUILanguage() { return LANGIDFROMLCID(LcidOfName(EnvLocale("LC_MESSAGES"))); }

LCID GetThreadLocale() { return t_threadLocale ? t_threadLocale : GetUserDefaultLCID(); }

BOOL SetThreadLocale(LCID locale) {
  // The default is resolved now, so the thread keeps a concrete identifier even if the environment
  // changes later. Passing 0 takes the thread back to following the user's default.
  if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT) locale = GetUserDefaultLCID();
  t_threadLocale = locale;
  return TRUE;
}

// A locale counts as valid when kLocales has its language identifier, whether or not the system
// has that locale installed. The flags are ignored.
BOOL IsValidLocale(LCID locale, DWORD) {
  if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_INVARIANT)
    return TRUE;
  return PosixNameOf(locale) ? TRUE : FALSE;
}

namespace {

// Gives the current local time, standing in when a formatter is passed no date or time. struct tm
// counts years from 1900 and months from 0, while SYSTEMTIME holds the real year and counts months
// from 1; 123456789 nanoseconds become 123 milliseconds.
SYSTEMTIME LocalNow() {
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  SYSTEMTIME st{};
  st.wYear = (WORD)(tm.tm_year + 1900);
  st.wMonth = (WORD)(tm.tm_mon + 1);
  st.wDayOfWeek = (WORD)tm.tm_wday;
  st.wDay = (WORD)tm.tm_mday;
  st.wHour = (WORD)tm.tm_hour;
  st.wMinute = (WORD)tm.tm_min;
  st.wSecond = (WORD)tm.tm_sec;
  st.wMilliseconds = (WORD)(ts.tv_nsec / 1000000);
  return st;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool ValidDate(const SYSTEMTIME& d) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The years are the range SYSTEMTIME allows. The month has to be checked before it indexes the
  // day table in the next statement.
  if (d.wYear < 1601 || d.wYear > 30827 || d.wMonth < 1 || d.wMonth > 12 || d.wDay < 1) return false;
  return d.wDay <= days[d.wMonth - 1] + ((d.wMonth == 2 && IsLeap(d.wYear)) ? 1 : 0);
}

bool ValidTime(const SYSTEMTIME& t) {
  return t.wHour < 24 && t.wMinute < 60 && t.wSecond < 60 && t.wMilliseconds < 1000;
}

// 0 = Sunday, computed rather than trusted from wDayOfWeek, as Windows does.
int DayOfWeek(int y, int m, int d) {
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as months of the year before, so that a leap day falls at the end
  // of the counted year. For 29 February 2024, y becomes 2023 and the sum 2023 + 505 - 20 + 5 + 3
  // + 29 = 2545 leaves 4, a Thursday.
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

// Fills up with zeros on the left and never shortens: 7 at width 2 is "07", 12 at width 1 stays
// "12".
std::u16string Padded(int value, int width) {
  std::u16string r = Number(value);
  while ((int)r.size() < width) r.insert(r.begin(), u'0');
  return r;
}

// One element of a picture: a run of one field letter, or literal text.
struct PictureItem {
  char16_t letter;  // 0 for literal text
  int count;
  std::u16string text;
};

// Splits a picture into fields and literal text; the caller says which letters are fields, and any
// other letter stands for itself. Neighbouring literals, quoted or not, merge into one item: "d
// 'de' MMMM" gives d, " de " and MMMM. GetTimeFormatW depends on this when it clears the separator
// next to a dropped field.
std::vector<PictureItem> ParsePicture(const char16_t* p, const char16_t* letters) {
  std::vector<PictureItem> items;
  auto literal = [&](char16_t c) {
    if (items.empty() || items.back().letter) items.push_back({0, 0, u""});
    items.back().text.push_back(c);
  };
  while (*p) {
    char16_t c = *p;
    if (c == u'\'') {
      ++p;
      // Inside quotes a doubled quote stands for one quote character. A quote that is never closed
      // makes the rest of the picture literal.
      while (*p) {
        if (*p == u'\'') {
          if (p[1] == u'\'') {
            literal(u'\'');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        literal(*p++);
      }
      continue;
    }
    if (std::u16string_view(letters).find(c) != std::u16string_view::npos) {
      int n = 0;
      while (p[n] == c) ++n;
      items.push_back({c, n, u""});
      p += n;
      continue;
    }
    literal(c);
    ++p;
  }
  return items;
}

// The common end of the four formatters. It keeps the Win32 contract: size 0 asks for the length,
// the length includes the null, and a failure returns 0 with the last error set and nothing
// written.
int Deliver(const std::u16string& text, LPWSTR buffer, int size) {
  int needed = (int)text.size() + 1;
  if (size < 0 || (size > 0 && !buffer)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (size == 0) return needed;
  if (size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return needed;
}

// Group sizes counted leftwards from the decimal point. With repeat set the last size applies to
// all remaining digits; without it they stay together as one block. No sizes means no grouping.
struct GroupingRule {
  std::vector<int> sizes;
  bool repeat = true;
};

GroupingRule RuleOf(const std::u16string& text) {
  GroupingRule rule;
  rule.repeat = false;
  int value = 0;
  bool any = false;
  // Runs one step past the end so that the last number is closed like those before a ';'. "3;2;0"
  // gives the sizes 3 and 2 with repeat, "3" gives the size 3 without it.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == u';') {
      if (any) {
        if (value == 0)
          rule.repeat = true;
        else
          rule.sizes.push_back(value);
      }
      value = 0;
      any = false;
    } else if (text[i] >= u'0' && text[i] <= u'9') {
      value = value * 10 + (text[i] - u'0');
      any = true;
    }
  }
  // "0" alone has no size to repeat, so it means no grouping.
  if (rule.sizes.empty()) rule.repeat = false;
  return rule;
}

// NUMBERFMT's Grouping: 3 -> "3;0", 32 -> "3;2;0", 30 -> "3".
GroupingRule RuleOf(UINT grouping) {
  GroupingRule rule;
  if (grouping == 0) {
    rule.repeat = false;
    return rule;
  }
  // Each decimal digit is one group size, the first being the group next to the decimal point. A
  // closing 0 is not a size but switches the repeat off, the reverse of its meaning in the text
  // form.
  std::string digits = std::to_string(grouping);
  rule.repeat = digits.back() != '0';
  for (char c : digits)
    if (c != '0') rule.sizes.push_back(c - '0');
  return rule;
}

std::u16string Group(const std::u16string& digits, const GroupingRule& rule,
                     const std::u16string& separator) {
  if (rule.sizes.empty()) return digits;
  std::u16string out;
  size_t end = digits.size();
  size_t index = 0;
  std::vector<std::u16string> parts;
  // Cuts groups off the right end. "1234567" with sizes 3 and 2 repeating gives "567", "34", "12"
  // and so "12,34,567"; with a single 3 that does not repeat it gives "1234,567". Both RuleOf
  // functions leave zeros out of the sizes, as a size of 0 would never move end.
  while (end > 0) {
    int size;
    if (index < rule.sizes.size())
      size = rule.sizes[index];
    else if (rule.repeat)
      size = rule.sizes.back();
    else
      size = (int)end;
    ++index;
    size_t start = end > (size_t)size ? end - (size_t)size : 0;
    parts.push_back(digits.substr(start, end - start));
    end = start;
  }
  // The parts were collected from right to left, so they are joined from the last one back.
  for (size_t i = parts.size(); i-- > 0;) {
    out += parts[i];
    if (i) out += separator;
  }
  return out;
}

// Parses "-123.45" and rounds it to `digits` decimals; false when the text is not a number.
bool FormatDigits(LPCWSTR value, UINT digits, bool leadingZero, const GroupingRule& rule,
                  const std::u16string& thousand, const std::u16string& decimal, std::u16string& out,
                  bool& negative) {
  // A null value counts as bad input, which both callers report as ERROR_INVALID_PARAMETER.
  if (!value) return false;
  const char16_t* p = value;
  negative = false;
  if (*p == u'-') {
    negative = true;
    ++p;
  }
  // The digits stay text throughout, so long values lose no precision. The input uses '.' whatever
  // the locale; decimal affects the output alone.
  std::u16string whole, fraction;
  while (*p >= u'0' && *p <= u'9') whole.push_back(*p++);
  if (*p == u'.') {
    ++p;
    while (*p >= u'0' && *p <= u'9') fraction.push_back(*p++);
  }
  // Anything left after the number, or no digit at all, is refused. One side may be missing: ".5"
  // and "5." are both numbers.
  if (*p || (whole.empty() && fraction.empty())) return false;
  // Rounds half away from zero, judging by the first dropped digit. With two decimals "9.995"
  // keeps "99" and rounds up: "999" carries through to "000", gets a 1 in front, and "1000" splits
  // into "10" and "00".
  if (fraction.size() > digits) {
    bool up = fraction[digits] >= u'5';
    fraction.resize(digits);
    if (up) {
      std::u16string all = whole + fraction;
      int i = (int)all.size() - 1;
      for (; i >= 0; --i) {
        if (all[(size_t)i] == u'9') {
          all[(size_t)i] = u'0';
        } else {
          ++all[(size_t)i];
          break;
        }
      }
      // The carry ran out of digits, or there were none to begin with, as for ".5" at zero
      // decimals.
      if (i < 0) all.insert(all.begin(), u'1');
      whole = all.substr(0, all.size() - digits);
      fraction = all.substr(all.size() - digits);
    }
  }
  fraction.resize(digits, u'0');
  // Leading zeros go before grouping, which would otherwise put separators between them.
  size_t firstNonZero = whole.find_first_not_of(u'0');
  whole = firstNonZero == std::u16string::npos ? u"" : whole.substr(firstNonZero);
  // A value that rounds to nothing loses its sign: "-0.004" with two decimals is "0.00", not
  // "-0.00".
  if (whole.find_first_not_of(u'0') == std::u16string::npos &&
      fraction.find_first_not_of(u'0') == std::u16string::npos)
    negative = false;
  // Without the leading zero "0.5" is written ".5". With no decimals the zero is needed in any
  // case, or the result would be empty.
  if (whole.empty() && (leadingZero || digits == 0)) whole = u"0";
  out = Group(whole, rule, thousand);
  if (digits > 0) out += decimal + fraction;
  return true;
}

}  // namespace

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR buffer,
                   int size) {
  SYSTEMTIME d = date ? *date : LocalNow();
  if (!ValidDate(d)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  win32::LocaleData data = win32::GetLocaleData(locale);
  // A picture from the caller takes precedence, and the flags then have no influence on the
  // choice.
  std::u16string picture = format                    ? std::u16string(format)
                           : (flags & DATE_LONGDATE) ? data.longDate
                                                     : data.shortDate;
  // The wDayOfWeek in the caller's structure is ignored, so a stale value there does no harm.
  int weekday = DayOfWeek(d.wYear, d.wMonth, d.wDay);
  std::u16string out;
  for (const auto& item : ParsePicture(picture.c_str(), u"dMyg")) {
    switch (item.letter) {
      case 0:
        out += item.text;
        break;
      case u'd':
        // One or two letters give the number, three the short name, four or more the full name.
        // The weekday counts from Sunday while the names start at Monday, so (weekday + 6) % 7
        // turns Sunday's 0 into 6.
        if (item.count <= 2)
          out += Padded(d.wDay, item.count);
        else if (item.count == 3)
          out += data.abbrevDayNames[(weekday + 6) % 7];
        else
          out += data.dayNames[(weekday + 6) % 7];
        break;
      case u'M':
        if (item.count <= 2)
          out += Padded(d.wMonth, item.count);
        else if (item.count == 3)
          out += data.abbrevMonthNames[d.wMonth - 1];
        else
          out += data.monthNames[d.wMonth - 1];
        break;
      case u'y':
        // For 2005 one letter gives "5", two give "05", and three or more give the full year.
        if (item.count == 1)
          out += Number(d.wYear % 100);
        else if (item.count == 2)
          out += Padded(d.wYear % 100, 2);
        else
          out += Number(d.wYear);
        break;
      case u'g':
        out += u"A.D.";
        break;
    }
  }
  return Deliver(out, buffer, size);
}

int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR buffer,
                   int size) {
  SYSTEMTIME t = time ? *time : LocalNow();
  // Just the time fields are checked; the date part of the structure may hold anything.
  if (!ValidTime(t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  win32::LocaleData data = win32::GetLocaleData(locale);
  std::u16string picture = format ? std::u16string(format) : data.timeFormat;
  std::vector<PictureItem> items = ParsePicture(picture.c_str(), u"hHmst");
  // A dropped field takes the separator before it along (or after it, when it comes first).
  auto dropped = [&](const PictureItem& item) {
    if (item.letter == u'm') return (flags & TIME_NOMINUTESORSECONDS) != 0;
    if (item.letter == u's') return (flags & (TIME_NOMINUTESORSECONDS | TIME_NOSECONDS)) != 0;
    if (item.letter == u't') return (flags & (TIME_NOTIMEMARKER | TIME_FORCE24HOURFORMAT)) != 0;
    return false;
  };
  // "h:mm:ss tt" with TIME_NOSECONDS loses "ss" and the ':' before it and becomes "h:mm tt". The
  // dropped item stays in the list as an empty literal, which keeps the indexes of the others
  // valid.
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].letter || !dropped(items[i])) continue;
    if (i > 0 && !items[i - 1].letter)
      items[i - 1].text.clear();
    else if (i + 1 < items.size() && !items[i + 1].letter)
      items[i + 1].text.clear();
    items[i].letter = 0;
    items[i].text.clear();
  }
  const std::u16string& marker = t.wHour < 12 ? data.am : data.pm;
  std::u16string out;
  for (const auto& item : items) {
    // On the 12-hour clock hours 0 and 12 are both written 12, and 13 is 1.
    int twelve = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
    switch (item.letter) {
      case 0:
        out += item.text;
        break;
      case u'h':
        // TIME_FORCE24HOURFORMAT makes even a small h show the 24-hour value. Runs longer than two
        // letters count as two.
        out += Padded((flags & TIME_FORCE24HOURFORMAT) ? t.wHour : twelve, std::min(item.count, 2));
        break;
      case u'H':
        out += Padded(t.wHour, std::min(item.count, 2));
        break;
      case u'm':
        out += Padded(t.wMinute, std::min(item.count, 2));
        break;
      case u's':
        out += Padded(t.wSecond, std::min(item.count, 2));
        break;
      case u't':
        // A single t gives the first character of the marker, "A" for "AM".
        out += item.count == 1 ? marker.substr(0, 1) : marker;
        break;
    }
  }
  return Deliver(out, buffer, size);
}

int GetNumberFormatW(LCID locale, DWORD flags, LPCWSTR value, const NUMBERFMTW* format, LPWSTR buffer,
                     int size) {
  (void)flags;
  win32::LocaleData data = win32::GetLocaleData(locale);
  // A caller's format replaces the locale's settings as a whole, except that null separators in it
  // still fall back to those of the locale.
  UINT digits = format ? format->NumDigits : (UINT)data.digits;
  bool leadingZero = format ? format->LeadingZero != 0 : data.leadingZero != 0;
  GroupingRule rule = format ? RuleOf(format->Grouping) : RuleOf(data.grouping);
  std::u16string thousand = format && format->lpThousandSep ? format->lpThousandSep : data.thousand;
  std::u16string decimal = format && format->lpDecimalSep ? format->lpDecimalSep : data.decimal;
  UINT order = format ? format->NegativeOrder : (UINT)data.negNumber;
  std::u16string number;
  bool negative;
  // The order is checked first because the switch below has no default; a larger value would print
  // a negative number without any sign.
  if (order > 4 || !FormatDigits(value, digits, leadingZero, rule, thousand, decimal, number, negative)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (negative) {
    // The sign comes from the locale even with a caller's format, which has no field for it. Order
    // 0 uses parentheses instead.
    const std::u16string& sign = data.negativeSign;
    switch (order) {
      case 0:
        number = u"(" + number + u")";
        break;
      case 1:
        number = sign + number;
        break;
      case 2:
        number = sign + u" " + number;
        break;
      case 3:
        number = number + sign;
        break;
      case 4:
        number = number + u" " + sign;
        break;
    }
  }
  return Deliver(number, buffer, size);
}

int GetCurrencyFormatW(LCID locale, DWORD flags, LPCWSTR value, const CURRENCYFMTW* format, LPWSTR buffer,
                       int size) {
  (void)flags;
  win32::LocaleData data = win32::GetLocaleData(locale);
  // Works as GetNumberFormatW does, but with the monetary digits, grouping and separators, and a
  // null symbol in the format also falls back to the locale's.
  UINT digits = format ? format->NumDigits : (UINT)data.currencyDigits;
  bool leadingZero = format ? format->LeadingZero != 0 : data.leadingZero != 0;
  GroupingRule rule = format ? RuleOf(format->Grouping) : RuleOf(data.monGrouping);
  std::u16string thousand = format && format->lpThousandSep ? format->lpThousandSep : data.monThousand;
  std::u16string decimal = format && format->lpDecimalSep ? format->lpDecimalSep : data.monDecimal;
  std::u16string symbol = format && format->lpCurrencySymbol ? format->lpCurrencySymbol : data.currency;
  UINT negativeOrder = format ? format->NegativeOrder : (UINT)data.currencyNegative;
  UINT positiveOrder = format ? format->PositiveOrder : (UINT)data.currencyPositive;
  std::u16string n;
  bool negative;
  // The limits match the last cases of the two switches below. Beyond them no case would apply and
  // the result would be empty.
  if (negativeOrder > 15 || positiveOrder > 3 ||
      !FormatDigits(value, digits, leadingZero, rule, thousand, decimal, n, negative)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string& s = symbol;
  const std::u16string m = data.negativeSign;
  std::u16string out;
  // FormatDigits has already cleared the sign of amounts that round to zero, so these take the
  // positive pattern.
  if (!negative) {
    switch (positiveOrder) {
      case 0:
        out = s + n;
        break;
      case 1:
        out = n + s;
        break;
      case 2:
        out = s + u" " + n;
        break;
      case 3:
        out = n + u" " + s;
        break;
    }
  } else {
    // The numbers are those NegativeCurrency produces from the locale. Patterns 0 to 7 put number
    // and symbol together, 8 to 15 set them apart with a space; 0, 4, 14 and 15 use parentheses in
    // place of the sign.
    switch (negativeOrder) {
      case 0:
        out = u"(" + s + n + u")";
        break;
      case 1:
        out = m + s + n;
        break;
      case 2:
        out = s + m + n;
        break;
      case 3:
        out = s + n + m;
        break;
      case 4:
        out = u"(" + n + s + u")";
        break;
      case 5:
        out = m + n + s;
        break;
      case 6:
        out = n + m + s;
        break;
      case 7:
        out = n + s + m;
        break;
      case 8:
        out = m + n + u" " + s;
        break;
      case 9:
        out = m + s + u" " + n;
        break;
      case 10:
        out = n + u" " + s + m;
        break;
      case 11:
        out = s + u" " + n + m;
        break;
      case 12:
        out = s + u" " + m + n;
        break;
      case 13:
        out = n + m + u" " + s;
        break;
      case 14:
        out = u"(" + s + u" " + n + u")";
        break;
      case 15:
        out = u"(" + n + u" " + s + u")";
        break;
    }
  }
  return Deliver(out, buffer, size);
}
