// The class library's OLE date value: a DATE with a validity status.
#pragma once

#include "oleaut/oleauto.h"
#include "win32/types.h"

class COleDateTime {
 public:
  enum DateTimeStatus { error = -1, valid = 0, invalid = 1, null = 2 };

  COleDateTime() = default;
  COleDateTime(DATE date) : m_dt(date) {}
  // Invalid when the fields do not make a date.
  explicit COleDateTime(const SYSTEMTIME& time);

  DateTimeStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeStatus status) { m_status = status; }
  // False unless the value is valid.
  bool GetAsSystemTime(SYSTEMTIME& time) const;
  operator DATE() const { return m_dt; }

  DATE m_dt = 0;
  DateTimeStatus m_status = valid;
};
