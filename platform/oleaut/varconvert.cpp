// The Var...From... conversions between numbers, currency, decimals, truth values and text.
#include <cfloat>
#include <cmath>

#include "oleaut/varnumber.h"

using namespace oleaut;

namespace {

// Inclusive limits for the integer targets, held in 128 bits so that values outside a 64-bit range
// can still be compared with them.
const I128 kI2Min = -32768, kI2Max = 32767;
const I128 kI4Min = -2147483648LL, kI4Max = 2147483647LL;
const I128 kU4Max = 4294967295ULL;
// The shift is done in I128, as 1 << 63 does not fit a signed 64-bit integer.
const I128 kI8Min = -(I128(1) << 63), kI8Max = (I128(1) << 63) - 1;

// Rejects null, a scale above 28 and any sign bit other than DECIMAL_NEG. The converters call it
// before they dereference the pointer.
bool VarValidDec(const DECIMAL* d) { return d && d->scale <= 28 && (d->sign & ~DECIMAL_NEG) == 0; }

// Missing text counts as a type mismatch, while a missing output pointer is E_INVALIDARG in the
// callers.
HRESULT ParseText(LPCOLESTR text, LCID lcid, ULONG flags, ParsedNumber* p) {
  if (!text) return DISP_E_TYPEMISMATCH;
  return ParseNumber(text, GetLocaleFormat(lcid, flags), p);
}

// Common path of the text-to-integer conversions: parse, make exact, check against lo and hi, then
// narrow. The limits must fit T, since the final cast checks nothing; *out is written only on
// success.
template <typename T>
HRESULT IntFromStr(LPCOLESTR text, LCID lcid, ULONG flags, I128 lo, I128 hi, T* out) {
  if (!out) return E_INVALIDARG;
  ParsedNumber p;
  HRESULT hr = ParseText(text, lcid, flags, &p);
  if (FAILED(hr)) return hr;
  Exact e;
  hr = ExactFromParsed(p, 0, &e);
  if (FAILED(hr)) return hr;
  I128 v;
  hr = IntFromExact(e, lo, hi, &v);
  if (FAILED(hr)) return hr;
  *out = T(v);
  return S_OK;
}

}  // namespace

HRESULT VarDecFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DECIMAL* pdecOut) {
  if (!pdecOut) return E_INVALIDARG;
  ParsedNumber p;
  HRESULT hr = ParseText(strIn, lcid, dwFlags, &p);
  if (FAILED(hr)) return hr;
  Exact e;
  // 28 is the largest scale a DECIMAL can have, the same limit VarValidDec applies.
  hr = ExactFromParsed(p, 28, &e);
  if (FAILED(hr)) return hr;
  return DecFromExact(e, pdecOut);
}

HRESULT VarBstrFromDec(const DECIMAL* pdecIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  if (!VarValidDec(pdecIn) || !pbstrOut) return E_INVALIDARG;
  return MakeBstr(TextFromExact(ExactFromDec(*pdecIn), GetLocaleFormat(lcid, dwFlags).decimal), pbstrOut);
}

HRESULT VarCyFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, CY* pcyOut) {
  if (!pcyOut) return E_INVALIDARG;
  ParsedNumber p;
  HRESULT hr = ParseText(strIn, lcid, dwFlags, &p);
  if (FAILED(hr)) return hr;
  Exact e;
  // CY counts ten-thousandths, hence 4 here.
  hr = ExactFromParsed(p, 4, &e);
  if (FAILED(hr)) return hr;
  return CyFromExact(e, pcyOut);
}

HRESULT VarBstrFromCy(CY cyIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  return MakeBstr(TextFromExact(ExactFromCy(cyIn), GetLocaleFormat(lcid, dwFlags).decimal), pbstrOut);
}

HRESULT VarR8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DOUBLE* pdblOut) {
  if (!pdblOut) return E_INVALIDARG;
  ParsedNumber p;
  HRESULT hr = ParseText(strIn, lcid, dwFlags, &p);
  if (FAILED(hr)) return hr;
  return DoubleFromParsed(p, pdblOut);
}

HRESULT VarR4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, FLOAT* pfltOut) {
  if (!pfltOut) return E_INVALIDARG;
  double d;
  HRESULT hr = VarR8FromStr(strIn, lcid, dwFlags, &d);
  if (FAILED(hr)) return hr;
  // A double such as 1e39 is finite but exceeds FLT_MAX, about 3.4e38, so it is refused before the
  // cast. There is no check at the small end: 1e-50 becomes 0.
  if (std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
  *pfltOut = FLOAT(d);
  return S_OK;
}

HRESULT VarI4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, LONG* plOut) {
  return IntFromStr(strIn, lcid, dwFlags, kI4Min, kI4Max, plOut);
}

HRESULT VarUI4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, ULONG* pulOut) {
  return IntFromStr(strIn, lcid, dwFlags, 0, kU4Max, pulOut);
}

HRESULT VarI2FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, SHORT* psOut) {
  return IntFromStr(strIn, lcid, dwFlags, kI2Min, kI2Max, psOut);
}

HRESULT VarI8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, LONG64* pi64Out) {
  return IntFromStr(strIn, lcid, dwFlags, kI8Min, kI8Max, pi64Out);
}

// Tries the truth words first, in any case and with or without the # marks, and only then reads
// the text as a number. The words are English whatever the locale.
HRESULT VarBoolFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, VARIANT_BOOL* pboolOut) {
  if (!pboolOut) return E_INVALIDARG;
  if (!strIn) return DISP_E_TYPEMISMATCH;
  if (EqualsNoCase(strIn, "True") || EqualsNoCase(strIn, "#TRUE#")) {
    *pboolOut = VARIANT_TRUE;
    return S_OK;
  }
  if (EqualsNoCase(strIn, "False") || EqualsNoCase(strIn, "#FALSE#")) {
    *pboolOut = VARIANT_FALSE;
    return S_OK;
  }
  ParsedNumber p;
  HRESULT hr = ParseText(strIn, lcid, dwFlags, &p);
  if (FAILED(hr)) return hr;
  *pboolOut = p.digits.empty() ? VARIANT_FALSE : VARIANT_TRUE;
  return S_OK;
}

HRESULT VarBstrFromR8(DOUBLE dblIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  // A double holds 15 decimal digits reliably; more would show binary noise, such as 0.1 ending in
  // stray digits.
  return MakeBstr(TextFromDouble(dblIn, 15, GetLocaleFormat(lcid, dwFlags).decimal), pbstrOut);
}

HRESULT VarBstrFromR4(FLOAT fltIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
  // The float is widened to double on the call, so the limit of 7 is needed to hide the digits
  // that 0.1f gains, 0.10000000149.
  return MakeBstr(TextFromDouble(fltIn, 7, GetLocaleFormat(lcid, dwFlags).decimal), pbstrOut);
}

// Locale and flags are ignored by the integer versions, since the text has no decimal separator.
HRESULT VarBstrFromI4(LONG lIn, LCID, ULONG, BSTR* pbstrOut) { return MakeBstr(TextFromInt(lIn), pbstrOut); }
HRESULT VarBstrFromUI4(ULONG ulIn, LCID, ULONG, BSTR* pbstrOut) {
  return MakeBstr(TextFromInt(ulIn), pbstrOut);
}
HRESULT VarBstrFromI8(LONG64 i64In, LCID, ULONG, BSTR* pbstrOut) {
  return MakeBstr(TextFromInt(i64In), pbstrOut);
}

HRESULT VarBstrFromBool(VARIANT_BOOL boolIn, LCID, ULONG, BSTR* pbstrOut) {
  // Any nonzero value is True, not just VARIANT_TRUE. VarBoolFromStr reads both words back.
  return MakeBstr(boolIn ? u"True" : u"False", pbstrOut);
}

HRESULT VarI4FromR8(DOUBLE dblIn, LONG* plOut) {
  if (!plOut) return E_INVALIDARG;
  I128 v;
  HRESULT hr = IntFromDouble(dblIn, kI4Min, kI4Max, &v);
  // Stored only on success, so the caller's variable keeps its value after an overflow. The
  // DECIMAL and CY versions below do the same.
  if (SUCCEEDED(hr)) *plOut = LONG(v);
  return hr;
}

HRESULT VarI4FromDec(const DECIMAL* pdecIn, LONG* plOut) {
  if (!VarValidDec(pdecIn) || !plOut) return E_INVALIDARG;
  I128 v;
  HRESULT hr = IntFromExact(ExactFromDec(*pdecIn), kI4Min, kI4Max, &v);
  if (SUCCEEDED(hr)) *plOut = LONG(v);
  return hr;
}

HRESULT VarI8FromDec(const DECIMAL* pdecIn, LONG64* pi64Out) {
  if (!VarValidDec(pdecIn) || !pi64Out) return E_INVALIDARG;
  I128 v;
  HRESULT hr = IntFromExact(ExactFromDec(*pdecIn), kI8Min, kI8Max, &v);
  if (SUCCEEDED(hr)) *pi64Out = LONG64(v);
  return hr;
}

HRESULT VarI4FromCy(CY cyIn, LONG* plOut) {
  if (!plOut) return E_INVALIDARG;
  I128 v;
  HRESULT hr = IntFromExact(ExactFromCy(cyIn), kI4Min, kI4Max, &v);
  if (SUCCEEDED(hr)) *plOut = LONG(v);
  return hr;
}

HRESULT VarR8FromDec(const DECIMAL* pdecIn, DOUBLE* pdblOut) {
  if (!VarValidDec(pdecIn) || !pdblOut) return E_INVALIDARG;
  *pdblOut = DoubleFromExact(ExactFromDec(*pdecIn));
  return S_OK;
}

HRESULT VarR8FromCy(CY cyIn, DOUBLE* pdblOut) {
  if (!pdblOut) return E_INVALIDARG;
  *pdblOut = DoubleFromExact(ExactFromCy(cyIn));
  return S_OK;
}

HRESULT VarDecFromR8(DOUBLE dblIn, DECIMAL* pdecOut) {
  if (!pdecOut) return E_INVALIDARG;
  return DecFromDouble(dblIn, pdecOut);
}

// Goes through text instead of DecFromDouble. The text is written with a point and read with
// LOCALE_INVARIANT, so both halves agree on the separator and the user's locale has no influence.
HRESULT VarDecFromR4(FLOAT fltIn, DECIMAL* pdecOut) {
  if (!pdecOut) return E_INVALIDARG;
  // Seven digits, so 0.1f stays 0.1.
  return VarDecFromStr(TextFromDouble(fltIn, 7, u'.').c_str(), LOCALE_INVARIANT, 0, pdecOut);
}

HRESULT VarDecFromI4(LONG lIn, DECIMAL* pdecOut) {
  if (!pdecOut) return E_INVALIDARG;
  return DecFromExact(ExactFromInt(lIn), pdecOut);
}

HRESULT VarDecFromUI4(ULONG ulIn, DECIMAL* pdecOut) {
  if (!pdecOut) return E_INVALIDARG;
  return DecFromExact(ExactFromInt(ulIn), pdecOut);
}

HRESULT VarDecFromI8(LONG64 i64In, DECIMAL* pdecOut) {
  if (!pdecOut) return E_INVALIDARG;
  return DecFromExact(ExactFromInt(i64In), pdecOut);
}

// A DECIMAL has a 96-bit magnitude, so the full unsigned 64-bit range fits.
HRESULT VarDecFromUI8(ULONG64 ui64In, DECIMAL* pdecOut) {
  if (!pdecOut) return E_INVALIDARG;
  return DecFromExact(ExactFromInt(ui64In), pdecOut);
}

HRESULT VarDecFromCy(CY cyIn, DECIMAL* pdecOut) {
  if (!pdecOut) return E_INVALIDARG;
  return DecFromExact(ExactFromCy(cyIn), pdecOut);
}

HRESULT VarCyFromDec(const DECIMAL* pdecIn, CY* pcyOut) {
  if (!VarValidDec(pdecIn) || !pcyOut) return E_INVALIDARG;
  return CyFromExact(ExactFromDec(*pdecIn), pcyOut);
}

HRESULT VarCyFromR8(DOUBLE dblIn, CY* pcyOut) {
  if (!pcyOut) return E_INVALIDARG;
  return CyFromDouble(dblIn, pcyOut);
}

HRESULT VarCyFromI4(LONG lIn, CY* pcyOut) {
  if (!pcyOut) return E_INVALIDARG;
  // Cannot overflow: the largest magnitude, 2147483648, becomes 21474836480000, far inside 64
  // bits. The 64-bit version below has no such room and goes through CyFromExact.
  pcyOut->int64 = LONGLONG(lIn) * 10000;
  return S_OK;
}

HRESULT VarCyFromI8(LONG64 i64In, CY* pcyOut) {
  if (!pcyOut) return E_INVALIDARG;
  return CyFromExact(ExactFromInt(i64In), pcyOut);
}

// Both sides have the same scale, so comparing the raw integers is enough. The result is a VARCMP
// code carried in an HRESULT, not an error.
HRESULT VarCyCmp(CY cyLeft, CY cyRight) {
  if (cyLeft.int64 == cyRight.int64) return VARCMP_EQ;
  return cyLeft.int64 < cyRight.int64 ? VARCMP_LT : VARCMP_GT;
}
