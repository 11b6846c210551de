// The class library's OLE currency value: a CY with a validity status.
#pragma once

#include "oleaut/oleauto.h"
#include "win32/types.h"

class COleCurrency {
 public:
  enum CurrencyStatus { valid = 0, invalid = 1, null = 2 };

  COleCurrency() { m_cur.int64 = 0; }
  COleCurrency(CY value) : m_cur(value) {}
  // Whole units and ten-thousandths of a unit.
  COleCurrency(LONG units, LONG fractionalUnits) { m_cur.int64 = LONGLONG(units) * 10000 + fractionalUnits; }
  // VT_NULL and VT_EMPTY give a null value; a value that does not convert to a currency gives an
  // invalid one.
  explicit COleCurrency(const VARIANT& value);

  CurrencyStatus GetStatus() const { return m_status; }
  void SetStatus(CurrencyStatus status) { m_status = status; }
  operator CY() const { return m_cur; }

  // A null operand makes the result null, else an invalid one makes it invalid; a result out of
  // the 64-bit range is invalid.
  COleCurrency operator+(const COleCurrency& other) const;
  COleCurrency& operator+=(const COleCurrency& other) { return *this = *this + other; }
  COleCurrency operator*(LONG factor) const;
  COleCurrency& operator*=(LONG factor) { return *this = *this * factor; }

  // Equal in status and in amount; the ordering compares amounts only.
  bool operator==(const COleCurrency& other) const {
    return m_status == other.m_status && m_cur.int64 == other.m_cur.int64;
  }
  bool operator!=(const COleCurrency& other) const { return !(*this == other); }
  bool operator<(const COleCurrency& other) const { return m_cur.int64 < other.m_cur.int64; }
  bool operator>(const COleCurrency& other) const { return other < *this; }
  bool operator<=(const COleCurrency& other) const { return !(other < *this); }
  bool operator>=(const COleCurrency& other) const { return !(*this < other); }

  // The stored form: the signed 64-bit count of ten-thousandths, little-endian; the status is
  // not stored, a read value is valid.
  void WriteLittleEndian(BYTE bytes[8]) const;
  static COleCurrency ReadLittleEndian(const BYTE bytes[8]);

  CY m_cur;
  CurrencyStatus m_status = valid;
};
