// Shared machinery of the conversions: exact decimal values, number text in either direction and the
// few locale settings they depend on. Not part of the public interface.
#pragma once

#include <string>

#include "oleaut/oleauto.h"

namespace oleaut {

typedef unsigned __int128 U128;
typedef __int128 I128;

// Locale settings the conversions need; LCIDs we do not know fall back to English (United States).
struct LocaleFormat {
  char16_t decimal = u'.';
  char16_t thousands = u',';
  char16_t currency = u'$';
  enum Order { MDY, DMY, YMD } order = MDY;
  char16_t dateSeparator = u'/';
  bool padDayMonth = false;  // "MM/dd" rather than "M/d"
  bool clock12 = true;       // "h:mm:ss tt" rather than "HH:mm:ss"
};
LocaleFormat GetLocaleFormat(LCID lcid, ULONG flags);

// sign * mag / 10^scale. Holds every CY, DECIMAL and 64-bit integer exactly.
struct Exact {
  bool neg = false;
  U128 mag = 0;
  int scale = 0;
};

Exact ExactFromInt(I128 v);
Exact ExactFromDec(const DECIMAL& d);
Exact ExactFromCy(const CY& cy);
bool IsZero(const Exact& e);
// Rounds half to even (or pads with zeros) to the given scale; false when the result outgrows 128 bits.
bool Rescale(Exact& e, int scale);
// Fits into a DECIMAL, dropping fraction digits (half to even) when the mantissa is too long.
HRESULT DecFromExact(Exact e, DECIMAL* out);
HRESULT CyFromExact(Exact e, CY* out);
// Rounds to an integer; DISP_E_OVERFLOW outside [lo, hi].
HRESULT IntFromExact(Exact e, I128 lo, I128 hi, I128* out);
double DoubleFromExact(const Exact& e);
// Plain digits with the given decimal separator; trailing fraction zeros dropped.
std::u16string TextFromExact(Exact e, char16_t decimal);
int CompareExact(Exact a, Exact b);

// Rounds a double half to even; DISP_E_OVERFLOW when outside [lo, hi] or not a number.
HRESULT IntFromDouble(double r, I128 lo, I128 hi, I128* out);
HRESULT CyFromDouble(double r, CY* out);
HRESULT DecFromDouble(double r, DECIMAL* out);

// Number text as the Var...FromStr functions accept it.
struct ParsedNumber {
  bool neg = false;
  std::string digits;  // without leading zeros; empty for zero
  long exponent = 0;   // value = digits * 10^exponent
};
HRESULT ParseNumber(LPCOLESTR text, const LocaleFormat& fmt, ParsedNumber* out);
// Rounds to at most maxScale fraction digits; DISP_E_OVERFLOW when the value outgrows 128 bits.
HRESULT ExactFromParsed(const ParsedNumber& p, int maxScale, Exact* out);
HRESULT DoubleFromParsed(const ParsedNumber& p, double* out);

std::u16string TextFromDouble(double r, int digits, char16_t decimal);
std::u16string TextFromInt(I128 v);
std::u16string Widen(const std::string& ascii);
HRESULT MakeBstr(const std::u16string& text, BSTR* out);
bool EqualsNoCase(LPCOLESTR a, const char* ascii);

}  // namespace oleaut
