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

  CurrencyStatus GetStatus() const { return m_status; }
  void SetStatus(CurrencyStatus status) { m_status = status; }
  operator CY() const { return m_cur; }

  CY m_cur;
  CurrencyStatus m_status = valid;
};
