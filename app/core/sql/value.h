// Typed values that carry every parameter and column value across the sql:: interface.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "oleaut/oleauto.h"
#include "win32/cstring.h"
#include "win32/types.h"

class COleDateTime;

namespace sql {

// Type codes of Value and ValueRef. Codes 15 and 16 are produced only for 64-bit columns, so a
// large value never comes back cut to 32 bits.
enum ValueType : int32_t {
  TypeNull = 0,
  TypeInt8 = 1,
  TypeUInt8 = 2,
  TypeInt16 = 3,
  TypeUInt16 = 4,
  TypeInt32 = 5,
  TypeUInt32 = 6,
  TypeFloat = 7,
  TypeDouble = 8,
  TypeBool = 9,
  TypeText = 10,
  TypeDateTime = 11,
  TypeDecimal = 12,
  TypeCurrency = 13,
  TypeBinary = 14,
  TypeInt64 = 15,
  TypeUInt64 = 16,
};

// Narrow text with the code page it is encoded in: CP_ACP (0) or CP_UTF8 (65001).
struct CodedText {
  std::string text;
  UINT codePage = 0;

  CodedText() = default;
  CodedText(std::string bytes, UINT page) : text(std::move(bytes)), codePage(page) {}
  static CodedText FromWide(const CString& wide);  // UTF-8

  CodedText ReEncode(UINT targetCodePage) const;
  CString ToWide() const;
  QString ToQString() const;
  bool operator==(const CodedText&) const = default;
};

// Six fields, no fractions and no time zone.
struct DateTime {
  int32_t year = 0;
  int32_t month = 0;
  int32_t day = 0;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  bool operator==(const DateTime&) const = default;

  // All -1 when the OLE date cannot be represented.
  static DateTime FromOleDate(DATE date);
  // False when the fields make no OLE date.
  bool ToOleDate(DATE& date) const;
};

class Value {
 public:
  Value() = default;
  Value(int16_t v);
  Value(int32_t v);
  Value(float v);
  Value(double v);
  Value(int year, int month, int day, int hour, int minute, int second);
  explicit Value(const DateTime& v);
  // Six zeros for a date flagged invalid, -1 in each field for one that cannot be converted.
  explicit Value(const COleDateTime& v);
  explicit Value(const DECIMAL& v);
  Value(ULONG decWord0, ULONG decWord1, ULONG decWord2, ULONG decWord3);
  Value(const CStringA& text);
  Value(const std::string& text);
  Value(const char* text);
  // UTF-8.
  Value(const char16_t* text);
  // Null when empty, else UTF-8.
  Value(const CString& text);
  // Throws E_INVALIDARG (as a long) for a variant type that has no value kind.
  explicit Value(const VARIANT& v);

  // Null when empty, else ANSI text.
  static Value FromStringA(const CStringA& text);
  static Value FromI1(int8_t v);
  static Value FromUI1(uint8_t v);
  static Value FromUI2(uint16_t v);
  static Value FromUI4(uint32_t v);
  static Value FromBool(bool v);
  static Value FromCurrency(CY v);
  static Value FromBytes(const QByteArray& bytes);
  static Value FromI8(int64_t v);
  static Value FromUI8(uint64_t v);
  static Value FromText(const CodedText& text);

  ValueType GetType() const { return m_type; }
  bool IsNull() const { return m_type == TypeNull; }
  void SetNull() { m_type = TypeNull; }

  // VT_EMPTY for null; throws E_INVALIDARG (as a long) for binary.
  void ToVariant(VARIANT& out) const;
  // Narrow text in the ANSI code page; decimals and currencies in the user's locale.
  CStringA Format() const;
  CString ToString() const;
  operator CString() const { return ToString(); }
  std::string ToStdString() const;
  QString ToQString() const;
  // 64-bit kinds that do not fit 32 bits throw DISP_E_OVERFLOW rather than come back cut.
  int32_t ToInt() const;
  int64_t ToInt64() const;
  double ToDouble() const;
  // False for null; otherwise whether the value is non-zero equals the flag.
  bool operator==(bool flag) const;

  // The exact value as text with '.' whatever the locale: how decimals and currencies are sent
  // to a server, so a database never receives a locale's separators.
  static std::string InvariantDecimalText(const DECIMAL& v);
  static std::string InvariantCurrencyText(CY v);
  // Full-precision OLE date number with '.', how SQLite stores a date-time.
  static std::string OleDateText(const DateTime& v);

  ValueType m_type = TypeNull;
  union Scalar {
    int8_t i8;
    uint8_t u8;
    int16_t i16;
    uint16_t u16;
    int32_t i32;
    uint32_t u32;
    float f32;
    double f64;
    bool b;
    int64_t i64;
    uint64_t u64;
  } m_scalar{};
  DECIMAL m_decimal{};
  CY m_currency{};
  DateTime m_dateTime;
  CodedText m_text;
  QByteArray m_bytes;
};

// Exact decimal from text with '.' (as servers send it). Text that no DECIMAL can hold throws the
// conversion's HRESULT as a long.
DECIMAL DecimalFromText(std::string_view text);

// A caller-owned variable bound by reference: read each time the statement executes.
class ValueRef {
 public:
  ValueRef() = default;
  ValueRef(int8_t* p) : m_type(TypeInt8) { m_ptr.i8 = p; }
  ValueRef(uint8_t* p) : m_type(TypeUInt8) { m_ptr.u8 = p; }
  ValueRef(int16_t* p) : m_type(TypeInt16) { m_ptr.i16 = p; }
  ValueRef(uint16_t* p) : m_type(TypeUInt16) { m_ptr.u16 = p; }
  ValueRef(int32_t* p) : m_type(TypeInt32) { m_ptr.i32 = p; }
  ValueRef(uint32_t* p) : m_type(TypeUInt32) { m_ptr.u32 = p; }
  ValueRef(float* p) : m_type(TypeFloat) { m_ptr.f32 = p; }
  ValueRef(double* p) : m_type(TypeDouble) { m_ptr.f64 = p; }
  ValueRef(bool* p) : m_type(TypeBool) { m_ptr.b = p; }
  ValueRef(CodedText* p) : m_type(TypeText) { m_ptr.text = p; }
  ValueRef(DateTime* p) : m_type(TypeDateTime) { m_ptr.dateTime = p; }
  ValueRef(DECIMAL* p) : m_type(TypeDecimal) { m_ptr.decimal = p; }
  ValueRef(CY* p) : m_type(TypeCurrency) { m_ptr.currency = p; }
  ValueRef(QByteArray* p) : m_type(TypeBinary) { m_ptr.bytes = p; }
  ValueRef(int64_t* p) : m_type(TypeInt64) { m_ptr.i64 = p; }
  ValueRef(uint64_t* p) : m_type(TypeUInt64) { m_ptr.u64 = p; }

  ValueType GetType() const { return m_type; }
  // The referenced variable's current content as a value.
  Value Read() const;

  ValueType m_type = TypeNull;
  union Pointer {
    void* any;
    int8_t* i8;
    uint8_t* u8;
    int16_t* i16;
    uint16_t* u16;
    int32_t* i32;
    uint32_t* u32;
    float* f32;
    double* f64;
    bool* b;
    CodedText* text;
    DateTime* dateTime;
    DECIMAL* decimal;
    CY* currency;
    QByteArray* bytes;
    int64_t* i64;
    uint64_t* u64;
  } m_ptr{nullptr};
};

}  // namespace sql
