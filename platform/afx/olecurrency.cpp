/*
 * Implements currency arithmetic on a signed 64-bit count of ten-thousandths, with a status beside
 * it. Each operator settles the operands' statuses first, then does the integer sum or product,
 * and turns overflow into an invalid result. Conversion from a variant goes through OLE
 * Automation, and the byte form carries the amount alone.
 */
#include "afx/olecurrency.h"

namespace {

// The amount stays zero, so two such results of the same status compare equal.
COleCurrency WithStatus(COleCurrency::CurrencyStatus status) {
  COleCurrency result;
  result.SetStatus(status);
  return result;
}

// Null wins over invalid, as the class library's arithmetic has it.
bool CombinedStatus(const COleCurrency& a, const COleCurrency& b, COleCurrency::CurrencyStatus& status) {
  if (a.GetStatus() == COleCurrency::null || b.GetStatus() == COleCurrency::null) {
    status = COleCurrency::null;
    return true;
  }
  if (a.GetStatus() == COleCurrency::invalid || b.GetStatus() == COleCurrency::invalid) {
    status = COleCurrency::invalid;
    return true;
  }
  // status is left unset here; callers read it only after true.
  return false;
}

}  // namespace

COleCurrency::COleCurrency(const VARIANT& value) {
  m_cur.int64 = 0;
  const VARTYPE vt = V_VT(&value) & ~VT_BYREF;
  if (vt == VT_NULL || vt == VT_EMPTY) {
    m_status = null;
    return;
  }
  VARIANT converted;
  VariantInit(&converted);
  // Converts into a separate variant, so the caller's value is untouched.
  if (SUCCEEDED(VariantChangeType(&converted, &value, 0, VT_CY))) {
    m_cur = V_CY(&converted);
  } else {
    m_status = invalid;
  }
  VariantClear(&converted);
}

COleCurrency COleCurrency::operator+(const COleCurrency& other) const {
  CurrencyStatus status;
  if (CombinedStatus(*this, other, status)) return WithStatus(status);
  LONGLONG sum;
  if (__builtin_add_overflow(m_cur.int64, other.m_cur.int64, &sum)) return WithStatus(invalid);
  CY cy;
  cy.int64 = sum;
  return COleCurrency(cy);
}

COleCurrency COleCurrency::operator*(LONG factor) const {
  if (m_status != valid) return WithStatus(m_status);
  LONGLONG product;
  // An integer factor needs no rescaling: 1.5 is 15000, times 3 gives 45000, which is 4.5.
  if (__builtin_mul_overflow(m_cur.int64, LONGLONG(factor), &product)) return WithStatus(invalid);
  CY cy;
  cy.int64 = product;
  return COleCurrency(cy);
}

void COleCurrency::WriteLittleEndian(BYTE bytes[8]) const {
  const ULONGLONG v = ULONGLONG(m_cur.int64);
  for (int i = 0; i < 8; ++i) bytes[i] = BYTE(v >> (8 * i));
}

COleCurrency COleCurrency::ReadLittleEndian(const BYTE bytes[8]) {
  ULONGLONG v = 0;
  // Widened before the shift, since a promoted BYTE has too few bits for shifts of 32 and more.
  for (int i = 0; i < 8; ++i) v |= ULONGLONG(bytes[i]) << (8 * i);
  CY cy;
  cy.int64 = LONGLONG(v);
  return COleCurrency(cy);
}
