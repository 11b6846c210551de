/*
 * Converts between numbers, flags, narrow and wide text and dates, and builds the tagged value
 * CVariant on those conversions. The GenConvert overloads return 0 or a TRELBY_E_ code, and wide
 * numeric text is reduced to narrow text so that both kinds share one set of parsers. Conversions
 * between binary dates and time values pass through the text form "dd.mm.yyyy hh:mm:ss" and so
 * take on its limits. CVariant keeps a type tag beside one value slot: its setters release the old
 * content first, and its getters go through _Convert, which picks the GenConvert overload from the
 * tag.
 */
#include "trelby/variant.h"

#include <locale.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>

#include "trelby/codepage.h"
#include "trelby/error.h"
#include "trelby/os.h"

namespace qel {

namespace {

// Numbers are read the same whatever locale the host process has set.
locale_t CLocale() {
  // Created on the first call and kept until the process ends; the language runs this
  // initialisation once even when threads race to it.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", nullptr);
  return loc;
}

// strtod over the whole text: nothing may follow the number, infinity is overflow.
bool ParseNumber(const char* text, double& d) {
  char* end = nullptr;
  d = strtod_l(text, &end, CLocale());
  // strtod skips leading white space but not trailing: " 12" parses, "12 " fails. Text without a
  // number leaves end at the start, so "abc" fails too, while an empty text passes as 0.
  if (*end != 0) return false;
  // NaN gets through here and is turned away by the range tests of the callers.
  return !std::isinf(d);
}

std::string WideDigits(const char16_t* text) {
  // Only ASCII can belong to a number; anything else stays behind and fails the parse.
  std::string s;
  // Cutting the unit to its low byte instead would turn U+0131 into '1'.
  for (const char16_t* p = text; *p; ++p) s.push_back(*p < 0x80 ? static_cast<char>(*p) : '\x7f');
  return s;
}

// The text is read as floating point, so "1e3" gives 1000 and "3.9" gives 3. The range test is
// negated as a whole so that NaN, which fails both comparisons, is refused. It has to precede the
// cast, which is undefined for values outside int. On failure dst keeps its value.
int ParseInt(const char* text, int& dst) {
  double d;
  if (!ParseNumber(text, d) || !(d >= -2147483648.0 && d <= 2147483647.0)) return TRELBY_E_CONVERT;
  dst = static_cast<int>(d);
  return 0;
}

// Same scheme as ParseInt: "-1" is refused rather than wrapped to 4294967295.
int ParseUInt(const char* text, unsigned int& dst) {
  double d;
  if (!ParseNumber(text, d) || !(d >= 0.0 && d <= 4294967295.0)) return TRELBY_E_CONVERT;
  dst = static_cast<unsigned int>(d);
  return 0;
}

// Only the exact texts "1" and "0" count; "true", "01" and " 1" fail and leave dst as it was.
int ParseBool(const char* text, bool& dst) {
  if (std::strcmp(text, "1") == 0) {
    dst = true;
    return 0;
  }
  if (std::strcmp(text, "0") == 0) {
    dst = false;
    return 0;
  }
  return TRELBY_E_CONVERT;
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
  // vsnprintf cuts whatever does not fit, so this suits numbers and short fixed texts, not caller
  // text of unknown length.
  char buf[64];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Copies char by char without a code page, which is right for ASCII only, such as the output of
// Format.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The copy comes from malloc because _Reset releases it with free. A null source becomes an empty
// text, so null returned means out of memory.
char* CopyText(const char* s) {
  if (!s) s = "";
  std::size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (p) std::memcpy(p, s, n);
  return p;
}

char16_t* CopyText(const char16_t* s) {
  static const char16_t empty[1] = {0};
  if (!s) s = empty;
  // Counted in units with the terminator, hence the multiplication below: "ab" is 3 units and 6
  // bytes.
  std::size_t n = detail::WideLength(s) + 1;
  char16_t* p = static_cast<char16_t*>(std::malloc(n * sizeof(char16_t)));
  if (p) std::memcpy(p, s, n * sizeof(char16_t));
  return p;
}

// ToString indexes this with m_type, so the order must follow CVariant::type_e.
const char* const kTypeNames[10] = {"VT_Empty",  "VT_Int8",   "VT_Int16",  "VT_Int32",   "VT_UInt8",
                                    "VT_UInt16", "VT_UInt32", "VT_String", "VT_WString", "VT_Bool"};

}  // namespace

// ---- GenConvert -------------------------------------------------------------------------------

int GenConvert(int src, int& dst) {
  dst = src;
  return 0;
}
int GenConvert(int src, unsigned int& dst) {
  // Negative values wrap: -1 becomes 4294967295. The conversion from unsigned int to int undoes
  // this.
  dst = static_cast<unsigned int>(src);
  return 0;
}
int GenConvert(int src, bool& dst) {
  dst = src != 0;
  return 0;
}
int GenConvert(int src, std::string& dst) {
  dst = Format("%i", src);
  return 0;
}
int GenConvert(int src, std::u16string& dst) {
  dst = Widen(Format("%i", src));
  return 0;
}
int GenConvert(unsigned int src, int& dst) {
  dst = static_cast<int>(src);
  return 0;
}
int GenConvert(unsigned int src, unsigned int& dst) {
  dst = src;
  return 0;
}
int GenConvert(unsigned int src, bool& dst) {
  dst = src != 0;
  return 0;
}
int GenConvert(unsigned int src, std::string& dst) {
  dst = Format("%u", src);
  return 0;
}
int GenConvert(unsigned int src, std::u16string& dst) {
  dst = Widen(Format("%u", src));
  return 0;
}
int GenConvert(bool src, int& dst) {
  dst = src ? 1 : 0;
  return 0;
}
int GenConvert(bool src, unsigned int& dst) {
  dst = src ? 1u : 0u;
  return 0;
}
int GenConvert(bool src, bool& dst) {
  dst = src;
  return 0;
}
int GenConvert(bool src, std::string& dst) {
  dst = src ? "1" : "0";
  return 0;
}
int GenConvert(bool src, std::u16string& dst) {
  dst = src ? u"1" : u"0";
  return 0;
}

int GenConvert(const char* src, int& dst) { return src ? ParseInt(src, dst) : TRELBY_E_NULLSOURCE; }
int GenConvert(const char* src, unsigned int& dst) { return src ? ParseUInt(src, dst) : TRELBY_E_NULLSOURCE; }
int GenConvert(const char* src, bool& dst) { return src ? ParseBool(src, dst) : TRELBY_E_NULLSOURCE; }
int GenConvert(const char* src, std::string& dst) {
  if (!src) return TRELBY_E_NULLSOURCE;
  dst = src;
  return 0;
}
int GenConvert(const char* src, std::u16string& dst) {
  if (!src) return TRELBY_E_NULLSOURCE;
  dst = detail::AnsiToWide(src, std::strlen(src));
  return 0;
}

int GenConvert(const char16_t* src, int& dst) {
  // The null test must come first, as WideDigits reads through the pointer.
  return src ? ParseInt(WideDigits(src).c_str(), dst) : TRELBY_E_NULLSOURCE;
}
int GenConvert(const char16_t* src, unsigned int& dst) {
  return src ? ParseUInt(WideDigits(src).c_str(), dst) : TRELBY_E_NULLSOURCE;
}
int GenConvert(const char16_t* src, bool& dst) {
  return src ? ParseBool(WideDigits(src).c_str(), dst) : TRELBY_E_NULLSOURCE;
}
int GenConvert(const char16_t* src, std::string& dst) {
  if (!src) return TRELBY_E_NULLSOURCE;
  // This is the one text-to-text conversion that can fail for something other than a null source.
  if (!detail::WideToAnsi(src, detail::WideLength(src), dst)) return TRELBY_E_CHARCONV;
  return 0;
}
int GenConvert(const char16_t* src, std::u16string& dst) {
  if (!src) return TRELBY_E_NULLSOURCE;
  dst = src;
  return 0;
}

// ---- date and time ----------------------------------------------------------------------------

int GenConvertDateTime_b2s(const unsigned char* src, std::string& dst) {
  if (!src) return TRELBY_E_NULLSOURCE;
  // src holds seven bytes: year with the low byte first, month, day, hour, minute, second. E8 07
  // gives 232 + 7 * 256 = 2024. The fields are printed without a range check.
  unsigned year = src[0] | (src[1] << 8);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02u.%02u.%04u %02u:%02u:%02u", unsigned(src[3]), unsigned(src[2]), year,
                unsigned(src[4]), unsigned(src[5]), unsigned(src[6]));
  dst = buf;
  return 0;
}

namespace {

// All six fields must be present, but single digits are accepted, as in "1.2.2024 3:04:05", and
// text after the seconds is ignored.
bool ScanDateTime(const std::string& text, int f[6]) {
  // day, month, year, hour, minute, second
  return std::sscanf(text.c_str(), "%2d.%2d.%4d %2d:%2d:%2d", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5]) == 6;
}

}  // namespace

// Turns "05.03.2024 10:20:30" into E8 07 03 05 0A 14 1E; dst needs room for seven bytes, which are
// zeroed on failure. Each field is checked alone, so 31.02. passes, and zero is accepted for day,
// month and year.
int GenConvertDateTime_s2b(const std::string& src, unsigned char* dst) {
  if (!dst) return TRELBY_E_NULLTARGET;
  int f[6] = {0, 0, 0, 0, 0, 0};
  // Taken as unsigned, a negative field is out of range.
  if (!ScanDateTime(src, f) || unsigned(f[2]) > 10000 || unsigned(f[1]) > 12 || unsigned(f[0]) > 31 ||
      unsigned(f[3]) > 23 || unsigned(f[4]) > 59 || unsigned(f[5]) > 59) {
    std::memset(dst, 0, 7);
    return TRELBY_E_CONVERT;
  }
  dst[0] = static_cast<unsigned char>(f[2] & 0xFF);
  dst[1] = static_cast<unsigned char>(f[2] >> 8);
  dst[2] = static_cast<unsigned char>(f[1]);
  dst[3] = static_cast<unsigned char>(f[0]);
  dst[4] = static_cast<unsigned char>(f[3]);
  dst[5] = static_cast<unsigned char>(f[4]);
  dst[6] = static_cast<unsigned char>(f[5]);
  return 0;
}

int GenConvertDateTime_t2s(long src, std::string& dst) {
  std::time_t t = static_cast<std::time_t>(src);
  std::tm tm{};
  // The result is local time in the time zone of the process. tm counts months from 0 and years
  // from 1900, which the output below adds back.
  if (!localtime_r(&t, &tm)) return TRELBY_E_LOCALTIME;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02i.%02i.%04i %02i:%02i:%02i", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  dst = buf;
  return 0;
}

int GenConvertDateTime_s2t(const std::string& src, long& dst) {
  int f[6] = {0, 0, 0, 0, 0, 0};
  if (src.empty() || !ScanDateTime(src, f)) {
    dst = 0;
    return TRELBY_E_CONVERT;
  }
  std::tm tm{};
  tm.tm_mday = f[0];
  // March 2024 becomes month 2 and year 124. A zero month is taken as January and a zero year as
  // 1900.
  tm.tm_mon = f[1] != 0 ? f[1] - 1 : 0;
  tm.tm_year = f[2] != 0 ? f[2] - 1900 : 0;
  tm.tm_hour = f[3];
  tm.tm_min = f[4];
  tm.tm_sec = f[5];
  // The text carries no daylight-saving mark: let the library decide for that date.
  tm.tm_isdst = -1;
  // There is no range check before this, unlike in GenConvertDateTime_s2b; mktime normalises
  // instead, so 31.02.2024 becomes 2 March.
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) {
    dst = 0;
    return TRELBY_E_CONVERT;
  }
  dst = static_cast<long>(t);
  return 0;
}

// The binary fields are read as local time, because the text goes through mktime. If the first
// step fails, dst is not touched.
int GenConvertDateTime_b2t(const unsigned char* src, long& dst) {
  std::string s;
  int rc = GenConvertDateTime_b2s(src, s);
  return rc != 0 ? rc : GenConvertDateTime_s2t(s, dst);
}

// Gives the local-time fields of src; a null dst is reported by the second step.
int GenConvertDateTime_t2b(long& src, unsigned char* dst) {
  std::string s;
  int rc = GenConvertDateTime_t2s(src, s);
  return rc != 0 ? rc : GenConvertDateTime_s2b(s, dst);
}

// ---- text helpers -----------------------------------------------------------------------------

std::string gcToString(bool v) { return v ? "1" : "0"; }
std::string gcToString(int v) { return Format("%i", v); }
std::string gcToString(unsigned int v) { return Format("%u", v); }
std::string gcToString(long v) { return Format("%li", v); }
std::string gcToString(unsigned long v) { return Format("%lu", v); }
std::string gcToString(const char16_t* v) {
  std::string s;
  // Null and unconvertible text both come back empty; a caller that must tell them apart needs
  // GenConvert.
  if (!v || GenConvert(v, s) != 0) return std::string();
  return s;
}
std::string gcToString(const char* v) { return v ? std::string(v) : std::string(); }
std::string gcToString(const std::string& v) { return v; }
std::string gcToString(const std::u16string& v) {
  std::string s;
  if (!detail::WideToAnsi(v.data(), v.size(), s)) return std::string();
  return s;
}
std::string gcToString(const void* v) {
  // Pads to at least eight digits; a larger address prints more.
  return Format("0x%08llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(v)));
}

std::u16string gcToWString(bool v) { return v ? u"1" : u"0"; }
std::u16string gcToWString(int v) { return Widen(gcToString(v)); }
std::u16string gcToWString(unsigned int v) { return Widen(gcToString(v)); }
std::u16string gcToWString(long v) { return Widen(gcToString(v)); }
std::u16string gcToWString(unsigned long v) { return Widen(gcToString(v)); }
std::u16string gcToWString(const char16_t* v) { return v ? std::u16string(v) : std::u16string(); }
std::u16string gcToWString(const char* v) {
  return v ? detail::AnsiToWide(v, std::strlen(v)) : std::u16string();
}
std::u16string gcToWString(const std::string& v) { return detail::AnsiToWide(v.data(), v.size()); }
std::u16string gcToWString(const std::u16string& v) { return v; }
std::u16string gcToWString(const void* v) { return Widen(gcToString(v)); }

// Picks the shortest of 2, 4 or 8 digits by signed range: 127 gives 0x7F, but 200 gives 0x00C8,
// where the unsigned overload gives 0xC8. -1 gives 0xFFFFFFFF.
std::string gcToHexString(int v) {
  // A negative value prints all 32 bits.
  if (v >= -128 && v <= 127) return Format("0x%02X", static_cast<unsigned>(v));
  if (v >= -32768 && v <= 32767) return Format("0x%04X", static_cast<unsigned>(v));
  return Format("0x%08X", static_cast<unsigned>(v));
}

std::string gcToHexString(unsigned int v) {
  if (v <= 255) return Format("0x%02X", v);
  if (v <= 65535) return Format("0x%04X", v);
  return Format("0x%08X", v);
}

// Changes v in place and returns the same object, so calls can be nested; the length stays the
// same.
std::string& gcToLower(std::string& v) {
  for (char& c : v) c = os_tolowerA(c);
  return v;
}
std::u16string& gcToLower(std::u16string& v) {
  for (char16_t& c : v) c = os_tolowerW(c);
  return v;
}
std::string& gcToUpper(std::string& v) {
  for (char& c : v) c = os_toupperA(c);
  return v;
}
std::u16string& gcToUpper(std::u16string& v) {
  for (char16_t& c : v) c = os_toupperW(c);
  return v;
}

// ---- CVariant ---------------------------------------------------------------------------------

CVariant::CVariant() : m_type(VT_Empty) { m_value.s = nullptr; }
// The default constructor has to run first: assignment calls _Reset, which reads the tag and may
// free the slot.
CVariant::CVariant(const CVariant& other) : CVariant() { *this = other; }
CVariant::CVariant(char v) : CVariant() { Set(v); }
CVariant::CVariant(signed char v) : CVariant() { Set(v); }
CVariant::CVariant(short v) : CVariant() { Set(v); }
CVariant::CVariant(int v) : CVariant() { Set(v); }
// Where long has 64 bits only the low 32 are kept: 4294967297 becomes 1.
CVariant::CVariant(long v) : CVariant() { Set(static_cast<int>(v)); }
CVariant::CVariant(unsigned char v) : CVariant() { Set(v); }
CVariant::CVariant(unsigned short v) : CVariant() { Set(v); }
CVariant::CVariant(unsigned int v) : CVariant() { Set(v); }
CVariant::CVariant(unsigned long v) : CVariant() { Set(static_cast<unsigned int>(v)); }
CVariant::CVariant(const char* v) : CVariant() { Set(v); }
CVariant::CVariant(const char16_t* v) : CVariant() { Set(v); }
CVariant::CVariant(bool v) : CVariant() { Set(v); }
CVariant::~CVariant() { _Reset(); }

// Only the two text types own memory. The wide copy is released through s as well, so s and w must
// share storage. Clearing pointer and tag makes a second call harmless.
void CVariant::_Reset() {
  if (m_type == VT_String || m_type == VT_WString) std::free(m_value.s);
  m_value.s = nullptr;
  m_type = VT_Empty;
}

CVariant::type_e CVariant::GetType() const { return m_type; }

// Small integers are kept widened (sign or zero extended) in the 32-bit slot.
void CVariant::Set(char v) { Set(static_cast<signed char>(v)); }
void CVariant::Set(signed char v) {
  // Must precede the store, since it frees the slot according to the old tag; this holds for all
  // the setters.
  _Reset();
  m_value.i = v;
  m_type = VT_Int8;
}
void CVariant::Set(short v) {
  _Reset();
  m_value.i = v;
  m_type = VT_Int16;
}
void CVariant::Set(int v) {
  _Reset();
  m_value.i = v;
  m_type = VT_Int32;
}
void CVariant::Set(unsigned char v) {
  _Reset();
  m_value.u = v;
  m_type = VT_UInt8;
}
void CVariant::Set(unsigned short v) {
  _Reset();
  m_value.u = v;
  m_type = VT_UInt16;
}
void CVariant::Set(unsigned int v) {
  _Reset();
  m_value.u = v;
  m_type = VT_UInt32;
}
void CVariant::Set(bool v) {
  _Reset();
  // Stored as exactly 1 or 0, so that equality can compare the slots directly.
  m_value.u = v ? 1 : 0;
  m_type = VT_Bool;
}

void CVariant::Set(const char* v) {
  // Copied before _Reset, so v may point into the text this variant holds now.
  char* copy = CopyText(v);
  _Reset();
  if (!copy) return;  // out of memory: the variant is left empty
  m_value.s = copy;
  m_type = VT_String;
}

void CVariant::Set(const char16_t* v) {
  char16_t* copy = CopyText(v);
  _Reset();
  if (!copy) return;
  m_value.w = copy;
  m_type = VT_WString;
}

// The tag selects the source overload and T the target: a VT_Int16 read as std::string calls
// GenConvert(int, std::string&). The small integer types need no cases of their own because their
// slot is already widened. An empty variant falls to the default and fails, whatever the target.
template <typename T>
int CVariant::_Convert(T& v) const {
  switch (m_type) {
    case VT_Int8:
    case VT_Int16:
    case VT_Int32:
      return GenConvert(static_cast<int>(m_value.i), v);
    case VT_UInt8:
    case VT_UInt16:
    case VT_UInt32:
      return GenConvert(static_cast<unsigned int>(m_value.u), v);
    case VT_Bool:
      return GenConvert(m_value.u != 0, v);
    case VT_String:
      return GenConvert(const_cast<const char*>(m_value.s), v);
    case VT_WString:
      return GenConvert(const_cast<const char16_t*>(m_value.w), v);
    default:
      return TRELBY_E_CONVERT;
  }
}

namespace {

// A narrower target takes the low bits of the 32-bit result, as callers of the kit expect.
template <typename T, typename X>
bool Narrow(int rc, X x, T& v) {
  // 300 read as signed char gives 44, and 70000 read as short gives 4464, both with success. A
  // failed conversion gives 0.
  v = rc == 0 ? static_cast<T>(x) : T(0);
  return rc == 0;
}

}  // namespace

bool CVariant::Get(char& v) const {
  signed char c;
  // c is set even when this fails, because Narrow writes 0.
  bool ok = Get(c);
  v = static_cast<char>(c);
  return ok;
}

bool CVariant::Get(signed char& v) const {
  int x = 0;
  // Going through int lets a VT_UInt8 of 200 succeed here as -56.
  int rc = _Convert(x);
  return Narrow(rc, x, v);
}

bool CVariant::Get(short& v) const {
  int x = 0;
  int rc = _Convert(x);
  return Narrow(rc, x, v);
}

bool CVariant::Get(int& v) const {
  int x = 0;
  int rc = _Convert(x);
  v = rc == 0 ? x : 0;
  return rc == 0;
}

bool CVariant::Get(unsigned char& v) const {
  unsigned int x = 0;
  // Going through unsigned int makes a VT_Int32 of -1 come out as 255, while the text "-1" fails
  // in ParseUInt.
  int rc = _Convert(x);
  return Narrow(rc, x, v);
}

bool CVariant::Get(unsigned short& v) const {
  unsigned int x = 0;
  int rc = _Convert(x);
  return Narrow(rc, x, v);
}

bool CVariant::Get(unsigned int& v) const {
  unsigned int x = 0;
  int rc = _Convert(x);
  v = rc == 0 ? x : 0;
  return rc == 0;
}

// Any nonzero number is true, but text must be "0" or "1". On failure v is left unchanged, unlike
// in the integer getters.
bool CVariant::Get(bool& v) const { return _Convert(v) == 0; }

bool CVariant::Get(std::string& v) const { return _Convert(v) == 0; }

bool CVariant::Get(std::u16string& v) const { return _Convert(v) == 0; }

// Converts in place, and a failed conversion leaves the variant as it was. Narrowing counts as
// success: a VT_Int32 of 300 becomes a VT_Int8 of 44. An empty variant can be changed to no other
// type.
bool CVariant::ChangeType(type_e type) {
  if (type == m_type) return true;
  // Reads the value as the target's C++ type and holds it as that.
  const auto as = [this](auto v) {
    // The value is read into the local v before Set releases the old content.
    if (!Get(v)) return false;
    // Strings go to Set as C strings; Set makes its own copy, so v may end with the lambda.
    if constexpr (requires { v.c_str(); })
      Set(v.c_str());
    else
      Set(v);
    return true;
  };
  switch (type) {
    case VT_Empty:
      _Reset();
      return true;
    case VT_Int8:
      return as(static_cast<signed char>(0));
    case VT_Int16:
      return as(static_cast<short>(0));
    case VT_Int32:
      return as(0);
    case VT_UInt8:
      return as(static_cast<unsigned char>(0));
    case VT_UInt16:
      return as(static_cast<unsigned short>(0));
    case VT_UInt32:
      return as(0u);
    case VT_String:
      return as(std::string());
    case VT_WString:
      return as(std::u16string());
    case VT_Bool:
      return as(false);
  }
  return false;
}

void CVariant::Swap(CVariant& other) {
  // Text changes owner without being copied. Slot and tag must be swapped together, because _Reset
  // decides by the tag whether to free.
  std::swap(m_value, other.m_value);
  std::swap(m_type, other.m_type);
}

CVariant& CVariant::operator=(const CVariant& other) {
  // Without this test, assigning a number to itself would reset the slot before reading it.
  if (this == &other) return *this;
  if (other.m_type == VT_String) {
    // Text is duplicated so that each variant frees its own copy; the other types just copy the
    // slot.
    Set(const_cast<const char*>(other.m_value.s));
  } else if (other.m_type == VT_WString) {
    Set(const_cast<const char16_t*>(other.m_value.w));
  } else {
    _Reset();
    m_value = other.m_value;
    m_type = other.m_type;
  }
  return *this;
}

// The tag is part of the value: a VT_Int8 of 5 and a VT_Int32 of 5 are unequal.
bool CVariant::operator==(const CVariant& other) const {
  if (m_type != other.m_type) return false;
  switch (m_type) {
    case VT_Empty:
      return true;
    case VT_String:
      return std::strcmp(m_value.s, other.m_value.s) == 0;
    case VT_WString:
      return std::u16string_view(m_value.w) == std::u16string_view(other.m_value.w);
    default:
      // Comparing the whole slot works because equal values of one type are widened the same way.
      return m_value.u == other.m_value.u;
  }
}

bool CVariant::operator!=(const CVariant& other) const { return !(*this == other); }

bool CVariant::operator<(const CVariant& other) const {
  if (m_type != other.m_type) return false;
  switch (m_type) {
    case VT_Int8:
    case VT_Int16:
    case VT_Int32:
      return m_value.i < other.m_value.i;
    case VT_UInt8:
    case VT_UInt16:
    case VT_UInt32:
    case VT_Bool:
      return m_value.u < other.m_value.u;
    // Texts order code unit by code unit, narrow ones as unsigned bytes.
    case VT_String:
      return std::strcmp(m_value.s, other.m_value.s) < 0;
    case VT_WString:
      return std::u16string_view(m_value.w) < std::u16string_view(other.m_value.w);
    default:
      return false;
  }
}

// Variants of different types are unordered: none of the ordering comparisons holds.
bool CVariant::operator>(const CVariant& other) const {
  // Built from < and ==, so a new type needs handling only there.
  return m_type == other.m_type && !(*this < other) && !(*this == other);
}
// Two empty variants are equal, so <= and >= hold for them. With different types both are false,
// so !(a < b) does not imply a >= b.
bool CVariant::operator<=(const CVariant& other) const { return *this < other || *this == other; }
bool CVariant::operator>=(const CVariant& other) const { return *this > other || *this == other; }

std::string CVariant::ToString() const {
  // Guards the index into kTypeNames.
  if (m_type < VT_Empty || m_type > VT_Bool) return std::string();
  std::string value;
  // The result is not needed: an empty variant fails here and value stays empty.
  Get(value);
  // value is appended outside Format, whose 64-byte buffer would cut a long text.
  return Format("varType=%i (%s), varValue=", static_cast<int>(m_type), kTypeNames[m_type]) + value;
}

}  // namespace qel
