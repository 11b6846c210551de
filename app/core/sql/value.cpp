/*
 * Holds one database cell or parameter as a kind and a payload, and converts it to and from text,
 * numbers, VARIANT and Qt strings. Constructors and the From functions set m_type together with
 * the matching payload; the conversions switch on m_type, and the number kinds share a union, so
 * the two must not drift apart. Format gives the narrow text that other conversions fall back on,
 * in the user's locale for decimals and currency. SQLite parameters use the invariant texts and
 * OleDateText instead. ValueRef::Read turns a caller's variable into such a value at the time of
 * the call.
 */
#include "core/sql/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "afx/oledatetime.h"
#include "com/comdef.h"
#include "core/myexception.h"
#include "core/stringutils.h"
#include "win32/codepage.h"

namespace sql {

namespace {

std::string Recode(const std::string& text, UINT from, UINT to) {
  return win32::Utf16ToMultiByte(win32::MultiByteToUtf16(text, from), to);
}

// An OLE conversion that ran out of memory is a failed allocation, not a bad value.
void CheckOle(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  // Other failures leave as a plain `long` holding the HRESULT, as in the VARIANT conversions, so
  // a handler for std::exception does not see them.
  if (FAILED(hr)) throw(long) hr;
}

// Takes over the BSTR and frees it; the length comes from SysStringLen and not from a search for
// the terminator. Null gives an empty string.
CString TakeBstr(BSTR text) {
  CString out(text ? text : u"", text ? (int)SysStringLen(text) : 0);
  SysFreeString(text);
  return out;
}

std::string U128ToText(unsigned __int128 v) {
  if (v == 0) return "0";
  std::string digits;
  while (v) {
    digits.insert(digits.begin(), char('0' + int(v % 10)));
    v /= 10;
  }
  return digits;
}

// Digits with a point placed `scale` digits from the right, trailing fraction zeros removed.
std::string PlacePoint(std::string digits, int scale, bool negative) {
  if (scale > 0) {
    // Zeros go in front until a digit stands before the point: "5" with scale 2 becomes "005",
    // then "0.05".
    if ((int)digits.size() <= scale) digits.insert(0, size_t(scale + 1 - digits.size()), '0');
    digits.insert(digits.size() - size_t(scale), 1, '.');
    while (digits.back() == '0') digits.pop_back();
    // "0.00" has shrunk to "0." here and ends as "0", which takes no minus sign below.
    if (digits.back() == '.') digits.pop_back();
  }
  if (negative && digits != "0") digits.insert(0, 1, '-');
  return digits;
}

// A value of one kind whose payload lives in one member (or one member of the scalar union).
template <class T>
Value WithMember(ValueType type, T Value::*member, const T& payload) {
  Value r;
  r.m_type = type;
  r.*member = payload;
  return r;
}

// The union member must be the one that the conversions read for `type`; a mismatch would
// reinterpret the bits.
template <class T>
Value WithScalar(ValueType type, T Value::Scalar::*member, T payload) {
  Value r;
  r.m_type = type;
  r.m_scalar.*member = payload;
  return r;
}

}  // namespace

// ---- CodedText ------------------------------------------------------------------------------------

CodedText CodedText::FromWide(const CString& wide) {
  return CodedText(win32::Utf16ToUtf8(wide.GetStdString()), CP_UTF8);
}

CodedText CodedText::ReEncode(UINT targetCodePage) const {
  // Equal code pages return the same bytes, so nothing is lost in a trip through UTF-16.
  if (targetCodePage == codePage) return *this;
  return CodedText(Recode(text, codePage, targetCodePage), targetCodePage);
}

CString CodedText::ToWide() const { return CString(win32::MultiByteToUtf16(text, codePage)); }

QString CodedText::ToQString() const {
  if (codePage == CP_UTF8) return QString::fromUtf8(text.data(), (int)text.size());
  const std::u16string wide = win32::MultiByteToUtf16(text, codePage);
  return QString::fromUtf16(wide.data(), (int)wide.size());
}

// ---- DateTime -------------------------------------------------------------------------------------

DateTime DateTime::FromOleDate(DATE date) {
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date, &st)) return DateTime{-1, -1, -1, -1, -1, -1};
  return DateTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

bool DateTime::ToOleDate(DATE& date) const {
  // A plain cast would wrap month 65537 to 1. The impossible 0xFFFF makes SystemTimeToVariantTime
  // fail instead, and this also catches the -1 parts that FromOleDate gives for a date it cannot
  // convert.
  auto word = [](int32_t v) { return v < 0 || v > 0xFFFF ? WORD(0xFFFF) : WORD(v); };
  SYSTEMTIME st{};
  st.wYear = word(year);
  st.wMonth = word(month);
  st.wDay = word(day);
  st.wHour = word(hour);
  st.wMinute = word(minute);
  st.wSecond = word(second);
  return SystemTimeToVariantTime(&st, &date) != 0;
}

// ---- Value construction ---------------------------------------------------------------------------

Value::Value(int16_t v) : m_type(TypeInt16) { m_scalar.i16 = v; }
Value::Value(int32_t v) : m_type(TypeInt32) { m_scalar.i32 = v; }
Value::Value(float v) : m_type(TypeFloat) { m_scalar.f32 = v; }
Value::Value(double v) : m_type(TypeDouble) { m_scalar.f64 = v; }
Value::Value(int year, int month, int day, int hour, int minute, int second)
    : m_type(TypeDateTime), m_dateTime{year, month, day, hour, minute, second} {}
Value::Value(const DateTime& v) : m_type(TypeDateTime), m_dateTime(v) {}

Value::Value(const COleDateTime& v) : m_type(TypeDateTime) {
  // An invalid or null COleDateTime still gives a TypeDateTime value, with the default parts, not
  // a null value.
  if (v.GetStatus() == COleDateTime::valid) m_dateTime = DateTime::FromOleDate(v.m_dt);
}

Value::Value(const DECIMAL& v) : m_type(TypeDecimal), m_decimal(v) {}

Value::Value(ULONG decWord0, ULONG decWord1, ULONG decWord2, ULONG decWord3) : m_type(TypeDecimal) {
  static_assert(sizeof(DECIMAL) == 4 * sizeof(ULONG));
  const ULONG words[4] = {decWord0, decWord1, decWord2, decWord3};
  // The words follow DECIMAL's layout in memory: first reserved, scale and sign, then Hi32, then
  // the low and the high half of Lo64.
  std::memcpy(&m_decimal, words, sizeof words);
}

// Narrow text is only marked as CP_ACP, not converted, so UTF-8 bytes have to come in through
// FromText. An empty or null text stays a TypeText value here.
Value::Value(const CStringA& text) : m_type(TypeText), m_text(text.GetStdString(), CP_ACP) {}
Value::Value(const std::string& text) : m_type(TypeText), m_text(text, CP_ACP) {}
Value::Value(const char* text) : m_type(TypeText), m_text(text ? text : "", CP_ACP) {}
Value::Value(const char16_t* text)
    : m_type(TypeText), m_text(win32::Utf16ToUtf8(text ? text : u""), CP_UTF8) {}

// An empty CString gives a null value, unlike the pointer constructors: Value(u"") is an empty
// text, Value(CString()) is null.
Value::Value(const CString& text) {
  if (!text.IsEmpty()) {
    m_type = TypeText;
    m_text = CodedText::FromWide(text);
  }
}

Value::Value(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      break;
    case VT_I1:
      *this = FromI1(v.cVal);
      break;
    case VT_UI1:
      *this = FromUI1(v.bVal);
      break;
    case VT_I2:
      *this = Value(int16_t(v.iVal));
      break;
    case VT_UI2:
      *this = FromUI2(v.uiVal);
      break;
    case VT_I4:
      *this = Value(int32_t(v.lVal));
      break;
    case VT_UI4:
      *this = FromUI4(v.ulVal);
      break;
    case VT_I8:
      *this = FromI8(v.llVal);
      break;
    case VT_UI8:
      *this = FromUI8(v.ullVal);
      break;
    case VT_R4:
      *this = Value(v.fltVal);
      break;
    case VT_R8:
      *this = Value(v.dblVal);
      break;
    case VT_BOOL:
      *this = FromBool(v.boolVal != 0);
      break;
    case VT_BSTR:
      // A null BSTR counts as an empty string in COM, so it becomes an empty text and not null.
      m_type = TypeText;
      m_text = CodedText(win32::Utf16ToUtf8(std::u16string_view(v.bstrVal ? v.bstrVal : u"",
                                                                v.bstrVal ? SysStringLen(v.bstrVal) : 0)),
                         CP_UTF8);
      break;
    case VT_DATE:
      *this = Value(DateTime::FromOleDate(v.date));
      break;
    case VT_DECIMAL:
      *this = Value(v.decVal);
      break;
    case VT_CY:
      *this = FromCurrency(v.cyVal);
      break;
    default:
      // Arrays, by-reference variants and other kinds not listed end here, thrown as `long`.
      throw(long) E_INVALIDARG;
  }
}

Value Value::FromStringA(const CStringA& text) { return text.IsEmpty() ? Value() : Value(text); }
Value Value::FromI1(int8_t v) { return WithScalar(TypeInt8, &Scalar::i8, v); }
Value Value::FromUI1(uint8_t v) { return WithScalar(TypeUInt8, &Scalar::u8, v); }
Value Value::FromUI2(uint16_t v) { return WithScalar(TypeUInt16, &Scalar::u16, v); }
Value Value::FromUI4(uint32_t v) { return WithScalar(TypeUInt32, &Scalar::u32, v); }
Value Value::FromBool(bool v) { return WithScalar(TypeBool, &Scalar::b, v); }
Value Value::FromCurrency(CY v) { return WithMember(TypeCurrency, &Value::m_currency, v); }
Value Value::FromBytes(const QByteArray& bytes) { return WithMember(TypeBinary, &Value::m_bytes, bytes); }
Value Value::FromI8(int64_t v) { return WithScalar(TypeInt64, &Scalar::i64, v); }
Value Value::FromUI8(uint64_t v) { return WithScalar(TypeUInt64, &Scalar::u64, v); }
Value Value::FromText(const CodedText& text) { return WithMember(TypeText, &Value::m_text, text); }

// ---- Conversions ----------------------------------------------------------------------------------

void Value::ToVariant(VARIANT& out) const {
  // VariantInit frees nothing, so `out` must not hold anything of its own yet. On return the
  // caller owns the contents and clears a BSTR with VariantClear.
  VariantInit(&out);
  switch (m_type) {
    case TypeNull:
      break;
    case TypeInt8:
      out.vt = VT_I1;
      out.cVal = (CHAR)m_scalar.i8;
      break;
    case TypeUInt8:
      out.vt = VT_UI1;
      out.bVal = m_scalar.u8;
      break;
    case TypeInt16:
      out.vt = VT_I2;
      out.iVal = m_scalar.i16;
      break;
    case TypeUInt16:
      out.vt = VT_UI2;
      out.uiVal = m_scalar.u16;
      break;
    case TypeInt32:
      out.vt = VT_I4;
      out.lVal = m_scalar.i32;
      break;
    case TypeUInt32:
      out.vt = VT_UI4;
      out.ulVal = m_scalar.u32;
      break;
    case TypeInt64:
      out.vt = VT_I8;
      out.llVal = m_scalar.i64;
      break;
    case TypeUInt64:
      out.vt = VT_UI8;
      out.ullVal = m_scalar.u64;
      break;
    case TypeFloat:
      out.vt = VT_R4;
      out.fltVal = m_scalar.f32;
      break;
    case TypeDouble:
      out.vt = VT_R8;
      out.dblVal = m_scalar.f64;
      break;
    case TypeBool:
      out.vt = VT_BOOL;
      out.boolVal = m_scalar.b ? 1 : 0;
      break;
    case TypeText: {
      const std::u16string wide = win32::MultiByteToUtf16(m_text.text, m_text.codePage);
      BSTR b = SysAllocStringLen(wide.data(), (UINT)wide.size());
      // Thrown while vt is still VT_EMPTY, so clearing `out` does not touch a missing string.
      if (!b) throw _com_error(E_OUTOFMEMORY);
      out.vt = VT_BSTR;
      out.bstrVal = b;
      break;
    }
    case TypeDateTime: {
      DATE d = 0;
      m_dateTime.ToOleDate(d);
      out.vt = VT_DATE;
      out.date = d;
      break;
    }
    case TypeDecimal:
      // A DECIMAL covers the whole VARIANT and its reserved word lies over vt, so vt is set after
      // the copy.
      out.decVal = m_decimal;
      out.vt = VT_DECIMAL;
      break;
    case TypeCurrency:
      out.vt = VT_CY;
      out.cyVal = m_currency;
      break;
    default:
      // TypeBinary has no VARIANT form here and is refused.
      throw(long) E_INVALIDARG;
  }
}

CStringA Value::Format() const {
  char buffer[64];
  switch (m_type) {
    case TypeNull:
      return CStringA();
    case TypeInt8:
      std::snprintf(buffer, sizeof buffer, "%i", int(m_scalar.i8));
      break;
    case TypeInt16:
      std::snprintf(buffer, sizeof buffer, "%i", int(m_scalar.i16));
      break;
    case TypeInt32:
      std::snprintf(buffer, sizeof buffer, "%i", int(m_scalar.i32));
      break;
    case TypeUInt8:
      std::snprintf(buffer, sizeof buffer, "%u", unsigned(m_scalar.u8));
      break;
    case TypeUInt16:
      std::snprintf(buffer, sizeof buffer, "%u", unsigned(m_scalar.u16));
      break;
    case TypeUInt32:
      std::snprintf(buffer, sizeof buffer, "%u", unsigned(m_scalar.u32));
      break;
    case TypeInt64:
      std::snprintf(buffer, sizeof buffer, "%lld", (long long)m_scalar.i64);
      break;
    case TypeUInt64:
      std::snprintf(buffer, sizeof buffer, "%llu", (unsigned long long)m_scalar.u64);
      break;
    case TypeFloat:
      // %g keeps six significant digits: 1234567 becomes "1.23457e+06".
      std::snprintf(buffer, sizeof buffer, "%g", double(m_scalar.f32));
      break;
    case TypeDouble:
      std::snprintf(buffer, sizeof buffer, "%g", m_scalar.f64);
      break;
    case TypeBool:
      return CStringA(m_scalar.b ? "1" : "0");
    case TypeText:
      return CStringA(m_text.ReEncode(CP_ACP).text);
    case TypeDateTime:
      std::snprintf(buffer, sizeof buffer, "%04u.%02u.%02u.%02u:%02u:%02u", unsigned(m_dateTime.year),
                    unsigned(m_dateTime.month), unsigned(m_dateTime.day), unsigned(m_dateTime.hour),
                    unsigned(m_dateTime.minute), unsigned(m_dateTime.second));
      break;
    case TypeDecimal: {
      BSTR text = nullptr;
      // The user's locale may put a comma for the point, so this text is not fit for a statement;
      // InvariantDecimalText is.
      CheckOle(VarBstrFromDec(&m_decimal, LOCALE_USER_DEFAULT, 0, &text));
      return CStringA(win32::Utf16ToMultiByte(TakeBstr(text).GetStdString(), CP_ACP));
    }
    case TypeCurrency: {
      BSTR text = nullptr;
      CheckOle(VarBstrFromCy(m_currency, LOCALE_USER_DEFAULT, 0, &text));
      return CStringA(win32::Utf16ToMultiByte(TakeBstr(text).GetStdString(), CP_ACP));
    }
    case TypeBinary:
      return CStringA(std::string(m_bytes.constData(), size_t(m_bytes.size())));
    default:
      return CStringA();
  }
  return CStringA(buffer);
}

CString Value::ToString() const {
  // Text goes straight to UTF-16, as Format would pass it through CP_ACP and lose characters that
  // page lacks.
  if (m_type == TypeText) return m_text.ToWide();
  return CString(win32::MultiByteToUtf16(Format().GetStdString(), CP_ACP));
}

std::string Value::ToStdString() const {
  if (m_type == TypeBinary) return std::string(m_bytes.constData(), size_t(m_bytes.size()));
  return Format().GetStdString();
}

QString Value::ToQString() const {
  if (m_type == TypeText) return m_text.ToQString();
  const std::u16string wide = win32::MultiByteToUtf16(Format().GetStdString(), CP_ACP);
  return QString::fromUtf16(wide.data(), (int)wide.size());
}

// 64-bit integers outside the 32-bit range throw, while decimals out of range give 0 and currency
// gives the smallest int32_t.
int32_t Value::ToInt() const {
  switch (m_type) {
    case TypeInt8:
      return m_scalar.i8;
    case TypeUInt8:
      return m_scalar.u8;
    case TypeInt16:
      return m_scalar.i16;
    case TypeUInt16:
      return m_scalar.u16;
    case TypeInt32:
      return m_scalar.i32;
    case TypeUInt32:
      return (int32_t)m_scalar.u32;
    case TypeInt64:
      if (m_scalar.i64 < std::numeric_limits<int32_t>::min() ||
          m_scalar.i64 > std::numeric_limits<int32_t>::max())
        THROW_MY_EXCEPTION(DISP_E_OVERFLOW);
      return (int32_t)m_scalar.i64;
    case TypeUInt64:
      if (m_scalar.u64 > (uint64_t)std::numeric_limits<int32_t>::max()) THROW_MY_EXCEPTION(DISP_E_OVERFLOW);
      return (int32_t)m_scalar.u64;
    case TypeBool:
      return m_scalar.b ? 1 : 0;
    case TypeFloat:
      return (int32_t)m_scalar.f32;
    case TypeDouble:
      return (int32_t)m_scalar.f64;
    case TypeDecimal: {
      LONG v = 0;
      return SUCCEEDED(VarI4FromDec(&m_decimal, &v)) ? v : 0;
    }
    case TypeCurrency: {
      LONG v = 0;
      return SUCCEEDED(VarI4FromCy(m_currency, &v)) ? v : (int32_t)0x80000000;
    }
    default:
      // atol reads leading digits only: "12 px" gives 12, a date gives its year, and null or text
      // without a number gives 0.
      return (int32_t)std::atol(Format().GetString());
  }
}

int64_t Value::ToInt64() const {
  switch (m_type) {
    case TypeInt64:
      return m_scalar.i64;
    case TypeUInt64:
      if (m_scalar.u64 > (uint64_t)std::numeric_limits<int64_t>::max()) THROW_MY_EXCEPTION(DISP_E_OVERFLOW);
      return (int64_t)m_scalar.u64;
    case TypeUInt32:
      return m_scalar.u32;
    case TypeFloat:
      return (int64_t)m_scalar.f32;
    case TypeDouble:
      return (int64_t)m_scalar.f64;
    case TypeDecimal: {
      LONG64 v = 0;
      return SUCCEEDED(VarI8FromDec(&m_decimal, &v)) ? v : 0;
    }
    case TypeCurrency:
      // CY counts ten-thousandths; the division cuts toward zero, so 19999 (1.9999) gives 1.
      return m_currency.int64 / 10000;
    case TypeNull:
    case TypeText:
    case TypeDateTime:
    case TypeBinary:
      // These kinds avoid the default branch, as ToInt would squeeze a long number in a text into
      // 32 bits.
      return std::atoll(Format().GetString());
    default:
      return ToInt();
  }
}

double Value::ToDouble() const {
  switch (m_type) {
    case TypeNull:
      return 0;
    case TypeInt8:
    case TypeUInt8:
    case TypeInt16:
    case TypeUInt16:
    case TypeInt32:
    case TypeBool:
      return ToInt();
    case TypeUInt32:
      return m_scalar.u32;
    case TypeInt64:
      // Beyond 2^53 a double cannot hold each integer: 9007199254740993 becomes 9007199254740992.
      return (double)m_scalar.i64;
    case TypeUInt64:
      return (double)m_scalar.u64;
    case TypeFloat:
      return m_scalar.f32;
    case TypeDouble:
      return m_scalar.f64;
    case TypeDecimal: {
      double v = 0;
      // A failed conversion shows as NaN, while ToInt and ToInt64 answer 0 for decimals.
      return SUCCEEDED(VarR8FromDec(&m_decimal, &v)) ? v : std::numeric_limits<double>::quiet_NaN();
    }
    case TypeCurrency: {
      double v = 0;
      return SUCCEEDED(VarR8FromCy(m_currency, &v)) ? v : std::numeric_limits<double>::quiet_NaN();
    }
    default:
      return ParseDouble(ToString());
  }
}

bool Value::operator==(bool flag) const {
  // Null equals neither true nor false.
  if (m_type == TypeNull) return false;
  // 64-bit values are tested by their bits, since ToInt throws for 4294967296. The others go
  // through ToInt, so 0.5 counts as false.
  const bool nonZero = (m_type == TypeInt64 || m_type == TypeUInt64) ? m_scalar.u64 != 0 : ToInt() != 0;
  return nonZero == flag;
}

std::string Value::InvariantDecimalText(const DECIMAL& v) {
  // Hi32 and Lo64 form one 96-bit whole number; v.scale says how many of its digits are decimals.
  // 12300 with scale 3 gives "12.3".
  const unsigned __int128 mantissa = ((unsigned __int128)v.Hi32 << 64) | v.Lo64;
  return PlacePoint(U128ToText(mantissa), v.scale, (v.sign & DECIMAL_NEG) != 0);
}

std::string Value::InvariantCurrencyText(CY v) {
  const bool negative = v.int64 < 0;
  // Negated in 128 bits, because the smallest int64_t has no positive counterpart in 64. -15000
  // gives 15000 and then "-1.5".
  const unsigned __int128 magnitude =
      negative ? (unsigned __int128)(-(__int128)v.int64) : (unsigned __int128)v.int64;
  return PlacePoint(U128ToText(magnitude), 4, negative);
}

std::string Value::OleDateText(const DateTime& v) {
  DATE d = 0;
  v.ToOleDate(d);
  char buffer[64];
  // Seventeen significant digits bring back the same double, and to_chars ignores the locale. Noon
  // on 1 January 2000 gives "36526.5". No NUL is written, so the end comes from result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 17);
  return std::string(buffer, result.ptr);
}

// Reads plain decimal text exactly and leaves the rest to OLE. "-1.50" ends with mantissa 150,
// scale 2 and the sign set; the trailing zero is kept through the scale.
DECIMAL DecimalFromText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  unsigned __int128 mantissa = 0;
  int scale = 0;
  bool point = false;
  bool digits = false;
  bool exact = true;
  const unsigned __int128 limit = (unsigned __int128)1 << 96;
  for (; i < text.size() && exact; ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      // This cannot overflow: the mantissa is below 2^96 on entry, and ten times that fits in 128
      // bits.
      mantissa = mantissa * 10 + unsigned(c - '0');
      if (point) ++scale;
      // DECIMAL holds 96 bits of mantissa and at most 28 decimals; past either limit the loop
      // stops.
      exact = mantissa < limit && scale <= 28;
    } else {
      // An exponent, a second point or a trailing blank also ends the exact path.
      exact = false;
    }
  }
  DECIMAL d{};
  // An empty text or a lone sign has no digits and goes on to the OLE conversion.
  if (exact && digits) {
    d.Lo64 = (ULONGLONG)mantissa;
    d.Hi32 = (ULONG)(mantissa >> 64);
    d.scale = BYTE(scale);
    // "-0" gets no sign, so no negative zero arises.
    d.sign = negative && mantissa != 0 ? DECIMAL_NEG : 0;
    return d;
  }
  // More digits than 96 bits hold: the OLE conversion rounds, as it would for any caller.
  const std::u16string wide(text.begin(), text.end());
  HRESULT hr = VarDecFromStr(wide.c_str(), LOCALE_INVARIANT, 0, &d);
  if (FAILED(hr)) {
    // What VarDecFromStr refuses is read as a double, with a double's precision; an error leaves
    // only if VarDecFromR8 fails too.
    hr = VarDecFromR8(ParseDoubleA(CStringA(std::string(text))), &d);
    CheckOle(hr);
  }
  return d;
}

// ---- ValueRef -------------------------------------------------------------------------------------

Value ValueRef::Read() const {
  // A null reference needs no pointer, so it is answered before the pointer test.
  if (m_type == TypeNull) return Value();
  if (!m_ptr.any) THROW_MY_EXCEPTION(E_INVALIDARG);
  // m_type picks the pointer to follow. The variable is copied now, so it must still exist at each
  // execution that reads it.
  switch (m_type) {
    case TypeInt8:
      return Value::FromI1(*m_ptr.i8);
    case TypeUInt8:
      return Value::FromUI1(*m_ptr.u8);
    case TypeInt16:
      return Value(*m_ptr.i16);
    case TypeUInt16:
      return Value::FromUI2(*m_ptr.u16);
    case TypeInt32:
      return Value(*m_ptr.i32);
    case TypeUInt32:
      return Value::FromUI4(*m_ptr.u32);
    case TypeFloat:
      return Value(*m_ptr.f32);
    case TypeDouble:
      return Value(*m_ptr.f64);
    case TypeBool:
      return Value::FromBool(*m_ptr.b);
    case TypeText:
      return Value::FromText(*m_ptr.text);
    case TypeDateTime:
      return Value(*m_ptr.dateTime);
    case TypeDecimal:
      return Value(*m_ptr.decimal);
    case TypeCurrency:
      return Value::FromCurrency(*m_ptr.currency);
    case TypeBinary:
      return Value::FromBytes(*m_ptr.bytes);
    case TypeInt64:
      return Value::FromI8(*m_ptr.i64);
    case TypeUInt64:
      return Value::FromUI8(*m_ptr.u64);
    default:
      THROW_MY_EXCEPTION(E_INVALIDARG);
  }
}

}  // namespace sql
