// Exact decimal values, number text and the locale settings behind every conversion.
#include "oleaut/varnumber.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "win32/locale.h"

namespace oleaut {

namespace {

// n must not exceed 38: 10^38 still fits in 128 bits, while 10^39 would wrap. Callers check this
// or keep their scales below it.
U128 Pow10(int n) {
  U128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// The largest magnitude a DECIMAL can hold, with 32 bits in Hi32 and 64 in Lo64.
const U128 kMax96 = (U128(1) << 96) - 1;
const U128 kMaxU128 = ~U128(0);

// Includes the no-break space, which is also the French group separator. ParseNumber skips blanks
// only around the number; between digits the character has to match fmt.thousands.
bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x00A0; }

// Peels digits off the low end and puts each in front of the last. Zero needs its own case, as the
// loop would return no digits for it.
std::string DigitsOf(U128 v) {
  if (v == 0) return "0";
  std::string s;
  while (v) {
    s.insert(s.begin(), char('0' + int(v % 10)));
    v /= 10;
  }
  return s;
}

// The user's settings come from the environment; named locales use the table below, which does not
// depend on what the system has installed.
LocaleFormat UserFormat() {
  LocaleFormat f;
  win32::LocaleData data = win32::GetLocaleData(LOCALE_USER_DEFAULT);
  // A setting that is not exactly one character is not used: the decimal point then keeps its
  // default, while grouping and currency are switched off with 0.
  if (data.decimal.size() == 1) f.decimal = data.decimal[0];
  f.thousands = data.thousand.size() == 1 ? data.thousand[0] : 0;
  // One character cannot serve both purposes, so the decimal point wins.
  if (f.thousands == f.decimal) f.thousands = 0;
  f.currency = data.currency.size() == 1 ? data.currency[0] : 0;
  const std::u16string& date = data.shortDate;
  size_t d = date.find(u'd'), m = date.find(u'M'), y = date.find(u'y');
  if (d != std::u16string::npos && m != std::u16string::npos && y != std::u16string::npos) {
    // The order follows from where each letter first appears: "yyyy-MM-dd" gives YMD, "dd.MM.yyyy"
    // gives DMY and "M/d/yyyy" gives MDY. If a letter is missing, the default order stays.
    f.order = (y < m && y < d) ? LocaleFormat::YMD : (d < m ? LocaleFormat::DMY : LocaleFormat::MDY);
    f.padDayMonth = date.find(u"dd") != std::u16string::npos || date.find(u"MM") != std::u16string::npos;
    for (char16_t c : date)
      if (c != u'd' && c != u'M' && c != u'y' && c != u' ' && c != u'\'') {
        f.dateSeparator = c;
        break;
      }
  }
  // In a time pattern a lower-case h stands for the 12-hour clock and an upper-case H for the
  // 24-hour one.
  f.clock12 = data.timeFormat.find(u'h') != std::u16string::npos;
  return f;
}

}  // namespace

LocaleFormat GetLocaleFormat(LCID lcid, ULONG) {
  LocaleFormat f;
  // The low 16 bits are the language identifier; the sort order above them has no influence here.
  LCID id = lcid & 0xFFFF;
  if (id == LOCALE_USER_DEFAULT || id == LOCALE_SYSTEM_DEFAULT || id == LOCALE_NEUTRAL) return UserFormat();
  if (id == LOCALE_INVARIANT) {
    f.padDayMonth = true;
    f.clock12 = false;
    return f;
  }
  // The settings the day-first locales share. A case that differs, such as Dutch, must change them
  // after the call.
  auto european = [&f](char16_t decimal, char16_t thousands, char16_t dateSeparator) {
    f.decimal = decimal;
    f.thousands = thousands;
    f.order = LocaleFormat::DMY;
    f.dateSeparator = dateSeparator;
    f.padDayMonth = true;
    f.clock12 = false;
  };
  // The low ten bits are the primary language, so regional variants share a case: 0x0407 and
  // 0x0807 both arrive as 0x07.
  switch (id & 0x3FF) {
    case 0x09:  // English
      // 0x0409 keeps the defaults of LocaleFormat; every other English variant writes the day
      // first.
      if (id != 0x0409) european(u'.', u',', u'/');
      break;
    case 0x07:  // German
      european(u',', u'.', u'.');
      f.currency = 0x20AC;
      break;
    case 0x0C:  // French
      european(u',', 0x00A0, u'/');
      f.currency = 0x20AC;
      break;
    case 0x10:  // Italian
    case 0x0A:  // Spanish
      european(u',', u'.', u'/');
      f.currency = 0x20AC;
      break;
    case 0x13:  // Dutch
      european(u',', u'.', u'-');
      f.padDayMonth = false;
      f.currency = 0x20AC;
      break;
    case 0x11:  // Japanese
      f.order = LocaleFormat::YMD;
      f.padDayMonth = true;
      f.clock12 = false;
      f.currency = 0x00A5;
      break;
    default:
      break;
  }
  return f;
}

Exact ExactFromInt(I128 v) {
  Exact e;
  e.neg = v < 0;
  // Adds one before negating, because the lowest I128 has no positive counterpart. For -5 this is
  // 4 + 1.
  e.mag = e.neg ? U128(-(v + 1)) + 1 : U128(v);
  return e;
}

Exact ExactFromDec(const DECIMAL& d) {
  Exact e;
  e.neg = (d.sign & DECIMAL_NEG) != 0;
  e.mag = (U128(d.Hi32) << 64) | d.Lo64;
  e.scale = d.scale;
  return e;
}

// CY counts ten-thousandths: 12.5 is stored as 125000, which becomes magnitude 125000 at scale 4.
Exact ExactFromCy(const CY& cy) {
  Exact e = ExactFromInt(cy.int64);
  e.scale = 4;
  return e;
}

bool IsZero(const Exact& e) { return e.mag == 0; }

// Changes the scale while keeping the value, which is mag divided by 10^scale. Raising the scale
// is exact, but returns false and leaves e alone if the magnitude would not fit. Lowering it
// always succeeds and rounds ties to even.
bool Rescale(Exact& e, int scale) {
  if (scale >= e.scale) {
    int up = scale - e.scale;
    if (e.mag != 0) {
      // Dividing the limit tests for overflow without causing it. The test on up comes first
      // because Pow10 is only good to 38.
      if (up > 38 || e.mag > kMaxU128 / Pow10(up)) return false;
      e.mag *= Pow10(up);
    }
    e.scale = scale;
    return true;
  }
  int down = e.scale - scale;
  U128 q = 0;
  if (down <= 38) {
    U128 p = Pow10(down);
    q = e.mag / p;
    U128 r = e.mag % p, half = p / 2;
    // Going from scale 1 to 0, magnitude 25 leaves q = 2 and r = 5, exactly half, and stays at 2;
    // magnitude 35 goes up to 4.
    if (r > half || (r == half && (q & 1))) ++q;
  }
  // Beyond 38 digits the dropped part is below half a unit.
  e.mag = q;
  e.scale = scale;
  return true;
}

// A DECIMAL takes scales from 0 to 28 and 96 bits of magnitude, so the value is brought within the
// scale first and then shortened until it fits.
HRESULT DecFromExact(Exact e, DECIMAL* out) {
  if (e.scale < 0 && !Rescale(e, 0)) return DISP_E_OVERFLOW;
  if (e.scale > 28) Rescale(e, 28);
  if (e.mag > kMax96) {
    // Drop as few fraction digits as needed, rounding once from the original value.
    Exact fitted;
    bool found = false;
    for (int k = 1; k <= e.scale; ++k) {
      // Each try starts again from e, since rounding an already rounded value could tip a near tie
      // the wrong way.
      fitted = e;
      Rescale(fitted, e.scale - k);
      if (fitted.mag <= kMax96) {
        found = true;
        break;
      }
    }
    // Even without any fraction digits the whole part needs more than 96 bits.
    if (!found) return DISP_E_OVERFLOW;
    e = fitted;
  }
  out->wReserved = 0;
  out->scale = BYTE(e.scale);
  // Zero never carries a sign, even when a small negative value was rounded to it.
  out->sign = (e.neg && e.mag != 0) ? DECIMAL_NEG : 0;
  out->Hi32 = ULONG(e.mag >> 64);
  out->Lo64 = ULONGLONG(e.mag);
  return S_OK;
}

HRESULT CyFromExact(Exact e, CY* out) {
  if (!Rescale(e, 4)) return DISP_E_OVERFLOW;
  const U128 limit = U128(1) << 63;
  // The negative side reaches one step further: a magnitude of 2^63 is the lowest 64-bit integer
  // but one too many as a positive.
  if (e.neg ? e.mag > limit : e.mag >= limit) return DISP_E_OVERFLOW;
  out->int64 = e.neg ? LONGLONG(-I128(e.mag)) : LONGLONG(e.mag);
  return S_OK;
}

HRESULT IntFromExact(Exact e, I128 lo, I128 hi, I128* out) {
  Rescale(e, 0);
  // Keeps the cast to a signed 128-bit value from overflowing. The limit lies far above the 64-bit
  // ranges that callers pass.
  if (e.mag > (U128(1) << 100)) return DISP_E_OVERFLOW;
  I128 v = e.neg ? -I128(e.mag) : I128(e.mag);
  if (v < lo || v > hi) return DISP_E_OVERFLOW;
  *out = v;
  return S_OK;
}

// Goes through decimal text so that the magnitude and the power of ten are converted in one step:
// 125 at scale 2 becomes "125e-2". With no decimal point in the text, the C locale cannot affect
// strtod.
double DoubleFromExact(const Exact& e) {
  std::string s = (e.neg ? "-" : "") + DigitsOf(e.mag) + "e-" + std::to_string(e.scale);
  return std::strtod(s.c_str(), nullptr);
}

std::u16string TextFromExact(Exact e, char16_t decimal) {
  std::string digits = DigitsOf(e.mag);
  std::u16string text;
  if (e.neg && e.mag != 0) text += u'-';
  if (e.scale <= 0) {
    text += Widen(digits);
    if (e.mag != 0) text.append(size_t(-e.scale), u'0');
    return text;
  }
  size_t scale = size_t(e.scale);
  // Pads so that at least one digit stands before the point. Magnitude 5 at scale 3 becomes
  // "0005", split into "0" and "005", and prints as 0.005.
  if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
  std::string whole = digits.substr(0, digits.size() - scale);
  std::string fraction = digits.substr(digits.size() - scale);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  text += Widen(whole);
  if (!fraction.empty()) {
    text += decimal;
    text += Widen(fraction);
  }
  return text;
}

// Compares by value, not by form: 1.5 equals 1.50, and zeros are equal whatever their sign or
// scale.
int CompareExact(Exact a, Exact b) {
  bool za = a.mag == 0, zb = b.mag == 0;
  if (za && zb) return 0;
  int signA = za ? 0 : (a.neg ? -1 : 1), signB = zb ? 0 : (b.neg ? -1 : 1);
  if (signA != signB) return signA < signB ? -1 : 1;
  // Same sign: compare magnitudes by whole part, then by the fraction at a common scale.
  U128 pa = Pow10(a.scale), pb = Pow10(b.scale);
  // Bringing the full magnitudes to one scale could overflow, so only the fractions are scaled.
  // For 1.5 and 1.25 the whole parts match, and the fractions compare as 50 and 25.
  U128 wa = a.mag / pa, wb = b.mag / pb;
  int mag = 0;
  if (wa != wb) {
    mag = wa < wb ? -1 : 1;
  } else {
    int s = a.scale > b.scale ? a.scale : b.scale;
    U128 fa = (a.mag % pa) * Pow10(s - a.scale), fb = (b.mag % pb) * Pow10(s - b.scale);
    mag = fa == fb ? 0 : (fa < fb ? -1 : 1);
  }
  // Of two negative numbers, the one with the larger magnitude is the smaller.
  return signA < 0 ? -mag : mag;
}

HRESULT IntFromDouble(double r, I128 lo, I128 hi, I128* out) {
  // Rejects NaN, infinities and anything the cast to I128 below could not hold; 1e30 is well
  // inside its range.
  if (!std::isfinite(r) || std::fabs(r) >= 1e30) return DISP_E_OVERFLOW;
  // The default rounding mode rounds ties to even.
  double n = std::nearbyint(r);
  I128 v = I128(n);
  if (v < lo || v > hi) return DISP_E_OVERFLOW;
  *out = v;
  return S_OK;
}

HRESULT CyFromDouble(double r, CY* out) {
  I128 v;
  const I128 lo = -(I128(1) << 63), hi = (I128(1) << 63) - 1;
  // If the product overflows to infinity, IntFromDouble reports it as an overflow.
  HRESULT hr = IntFromDouble(r * 10000.0, lo, hi, &v);
  if (FAILED(hr)) return hr;
  out->int64 = LONGLONG(v);
  return S_OK;
}

HRESULT DecFromDouble(double r, DECIMAL* out) {
  if (!std::isfinite(r)) return DISP_E_OVERFLOW;
  // A double carries 15 reliable significant digits; more would turn 0.1 into 0.1000000000000000055.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", r);
  ParsedNumber p;
  // The text comes from snprintf, not from a user, so it is read with the default separators and
  // no currency sign.
  LocaleFormat plain;
  plain.currency = 0;
  HRESULT hr = ParseNumber(Widen(buf).c_str(), plain, &p);
  if (FAILED(hr)) return hr;
  Exact e;
  hr = ExactFromParsed(p, 28, &e);
  if (FAILED(hr)) return hr;
  return DecFromExact(e, out);
}

// Accepts blanks, one sign before or after the number, a currency sign on either side, parentheses
// for a negative, group separators, an exponent, and &H or &O integers. The value is digits times
// 10^exponent. Work is done in p, so *out changes only on success.
HRESULT ParseNumber(LPCOLESTR text, const LocaleFormat& fmt, ParsedNumber* out) {
  if (!text) return DISP_E_TYPEMISMATCH;
  ParsedNumber p;
  size_t i = 0;
  auto skipSpace = [&] {
    while (IsSpace(text[i])) ++i;
  };
  skipSpace();
  bool paren = false, signSeen = false;
  if (text[i] == u'(') {
    paren = true;
    ++i;
    skipSpace();
  }
  auto takeSign = [&] {
    // A second sign, or any sign inside parentheses, is left unread and makes the parse fail at a
    // later check.
    if (!signSeen && !paren && (text[i] == u'+' || text[i] == u'-')) {
      signSeen = true;
      p.neg = text[i] == u'-';
      ++i;
      skipSpace();
    }
  };
  takeSign();
  if (fmt.currency && text[i] == fmt.currency) {
    ++i;
    skipSpace();
    takeSign();
  }

  if (text[i] == u'&' &&
      (text[i + 1] == u'H' || text[i + 1] == u'h' || text[i + 1] == u'O' || text[i + 1] == u'o')) {
    unsigned base = (text[i + 1] == u'H' || text[i + 1] == u'h') ? 16 : 8;
    i += 2;
    U128 v = 0;
    size_t start = i;
    for (;; ++i) {
      char16_t c = text[i];
      unsigned d;
      if (c >= u'0' && c <= u'9')
        d = c - u'0';
      else if (base == 16 && c >= u'a' && c <= u'f')
        d = c - u'a' + 10;
      else if (base == 16 && c >= u'A' && c <= u'F')
        d = c - u'A' + 10;
      else
        break;
      if (d >= base) return DISP_E_TYPEMISMATCH;
      // Checked before the multiplication, so that v * 16 cannot wrap; the same limit is used for
      // octal.
      if (v > (kMaxU128 >> 4)) return DISP_E_OVERFLOW;
      v = v * base + d;
    }
    if (i == start) return DISP_E_TYPEMISMATCH;
    skipSpace();
    // Hexadecimal and octal numbers take no parentheses, trailing sign or trailing currency.
    if (paren || text[i]) return DISP_E_TYPEMISMATCH;
    p.digits = v ? DigitsOf(v) : "";
    *out = p;
    return S_OK;
  }

  bool anyDigit = false, point = false;
  long exponent = 0;
  for (;; ++i) {
    char16_t c = text[i];
    if (c >= u'0' && c <= u'9') {
      anyDigit = true;
      // Leading zeros are not stored, but those after the point still lower the exponent: "0.05"
      // gives digits "5" and exponent -2.
      if (!(p.digits.empty() && c == u'0')) p.digits += char(c);
      if (point) --exponent;
    } else if (!point && c == fmt.decimal) {
      point = true;
    } else if (!point && anyDigit && fmt.thousands && c == fmt.thousands) {
      // Group separators are accepted anywhere in the whole part.
    } else {
      break;
    }
  }
  if (!anyDigit) return DISP_E_TYPEMISMATCH;
  if (text[i] == u'e' || text[i] == u'E' || text[i] == u'd' || text[i] == u'D') {
    size_t j = i + 1;
    bool expNeg = false;
    if (text[j] == u'+' || text[j] == u'-') expNeg = text[j++] == u'-';
    if (text[j] < u'0' || text[j] > u'9') return DISP_E_TYPEMISMATCH;
    long ev = 0;
    // ev stops growing once it reaches 100000, so a very long exponent cannot overflow, yet all
    // its digits are still consumed.
    for (; text[j] >= u'0' && text[j] <= u'9'; ++j)
      if (ev < 100000) ev = ev * 10 + (text[j] - u'0');
    exponent += expNeg ? -ev : ev;
    i = j;
  }
  skipSpace();
  takeSign();
  if (fmt.currency && text[i] == fmt.currency) {
    ++i;
    skipSpace();
  }
  // "(12)" means -12. An opening parenthesis without its partner is an error.
  if (paren) {
    if (text[i] != u')') return DISP_E_TYPEMISMATCH;
    p.neg = true;
    ++i;
    skipSpace();
  }
  if (text[i]) return DISP_E_TYPEMISMATCH;
  // Moves trailing zeros into the exponent, so "1200" becomes "12" with exponent 2, and "2.50"
  // becomes "25" with exponent -1.
  while (!p.digits.empty() && p.digits.back() == '0') {
    p.digits.pop_back();
    ++exponent;
  }
  // Zero has a single form: no digits, no sign, exponent 0. The conversions below test for the
  // empty digits.
  if (p.digits.empty()) {
    p.neg = false;
    exponent = 0;
  }
  p.exponent = exponent;
  *out = p;
  return S_OK;
}

// Turns parsed digits into an Exact with at most maxScale fraction digits, rounding ties to even.
// Anything over 38 digits is an overflow, because more might not fit in 128 bits.
HRESULT ExactFromParsed(const ParsedNumber& p, int maxScale, Exact* out) {
  Exact e;
  e.neg = p.neg;
  if (p.digits.empty()) {
    *out = e;
    return S_OK;
  }
  std::string keep = p.digits;
  long exponent = p.exponent;
  if (exponent >= 0) {
    if (long(keep.size()) + exponent > 38) return DISP_E_OVERFLOW;
    keep.append(size_t(exponent), '0');
    exponent = 0;
  } else if (-exponent > maxScale) {
    // The number of digits beyond maxScale. For 12.345 with maxScale 2, one is dropped: keep is
    // "1234", first is 5 and sticky is false, so the tie stays at the even 12.34.
    long drop = -exponent - maxScale;
    int first = 0;
    bool sticky = false;
    if (drop <= long(keep.size())) {
      std::string dropped = keep.substr(keep.size() - size_t(drop));
      keep.resize(keep.size() - size_t(drop));
      first = dropped[0] - '0';
      // Any nonzero digit after the first dropped one puts the rest above half, so a leading 5 is
      // then no tie.
      sticky = dropped.find_first_not_of('0', 1) != std::string::npos;
    } else {
      // More places are dropped than there are digits, so the first dropped place is a zero and
      // the value rounds to 0, as 0.09 does with maxScale 0.
      keep.clear();
    }
    if (keep.size() > 38) return DISP_E_OVERFLOW;
    U128 q = 0;
    for (char c : keep) q = q * 10 + unsigned(c - '0');
    if (first > 5 || (first == 5 && (sticky || (q & 1)))) ++q;
    e.mag = q;
    e.scale = maxScale;
    *out = e;
    return S_OK;
  }
  if (keep.size() > 38) return DISP_E_OVERFLOW;
  for (char c : keep) e.mag = e.mag * 10 + unsigned(c - '0');
  e.scale = int(-exponent);
  *out = e;
  return S_OK;
}

HRESULT DoubleFromParsed(const ParsedNumber& p, double* out) {
  if (p.digits.empty()) {
    *out = 0.0;
    return S_OK;
  }
  std::string s = (p.neg ? "-" : "") + p.digits + "e" + std::to_string(p.exponent);
  double v = std::strtod(s.c_str(), nullptr);
  // strtod returns an infinity when the number is too large. Numbers too small for a double come
  // back as zero or nearly so and are accepted.
  if (!std::isfinite(v)) return DISP_E_OVERFLOW;
  *out = v;
  return S_OK;
}

std::u16string TextFromDouble(double r, int digits, char16_t decimal) {
  // Also catches negative zero, which snprintf would print with a minus sign.
  if (r == 0) return u"0";
  char buf[64];
  // %G drops trailing zeros and changes to exponent form when the exponent reaches digits: with 15
  // digits, 1e15 prints as "1E+15".
  std::snprintf(buf, sizeof buf, "%.*G", digits, r);
  std::u16string text = Widen(buf);
  for (char16_t& c : text)
    if (c == u'.') c = decimal;
  return text;
}

std::u16string TextFromInt(I128 v) {
  Exact e = ExactFromInt(v);
  // The scale is 0, so the decimal character passed here never appears.
  return TextFromExact(e, u'.');
}

// Widens byte by byte without decoding, so it is right for ASCII text only.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The caller owns the new BSTR and frees it with SysFreeString. *out is left untouched on failure.
HRESULT MakeBstr(const std::u16string& text, BSTR* out) {
  if (!out) return E_INVALIDARG;
  BSTR b = SysAllocStringLen(text.data(), UINT(text.size()));
  if (!b) return E_OUTOFMEMORY;
  *out = b;
  return S_OK;
}

// Folds only the letters A to Z. If a is the shorter string, its terminating null differs from the
// next character of ascii and ends the loop, so nothing past it is read.
bool EqualsNoCase(LPCOLESTR a, const char* ascii) {
  size_t i = 0;
  for (; ascii[i]; ++i) {
    char16_t c = a[i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    char d = ascii[i];
    if (d >= 'A' && d <= 'Z') d = char(d - 'A' + 'a');
    if (c != char16_t(d)) return false;
  }
  return a[i] == 0;
}

}  // namespace oleaut
