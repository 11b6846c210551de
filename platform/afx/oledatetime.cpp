/*
 * Converts between SYSTEMTIME and DATE through OLE Automation, recording a failed conversion as
 * invalid status.
 */
#include "afx/oledatetime.h"

COleDateTime::COleDateTime(const SYSTEMTIME& time) {
  SYSTEMTIME copy = time;
  m_status = SystemTimeToVariantTime(&copy, &m_dt) ? valid : invalid;
}

bool COleDateTime::GetAsSystemTime(SYSTEMTIME& time) const {
  return m_status == valid && VariantTimeToSystemTime(m_dt, &time);
}
