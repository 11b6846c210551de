/*
 * Walks a list of keys and lets the nested source of the current entry answer lookups. MoveNext
 * steps onto the first entry and replaces the nested source at each step; before the first entry,
 * past the last and on a row break, lookups go to LookupOutside.
 */
#include "pages/infosource/repeatinginfosource.h"

CRepeatingInfoSource::CRepeatingInfoSource(std::vector<CObjectID> keys) : m_keys(std::move(keys)) {}

CRepeatingInfoSource::~CRepeatingInfoSource() = default;

bool CRepeatingInfoSource::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  if (!OnEntry() || IsRowBreak()) return LookupOutside(qualifier, name, flags, value, mode);
  // m_current is null for a missing record or after ReleaseCurrent; the lookup then fails.
  return m_current && m_current->LookupField(qualifier, name, flags, value, mode);
}

bool CRepeatingInfoSource::IsMultiple() { return true; }

void CRepeatingInfoSource::MoveFirst() {
  m_current.reset();
  m_cursor = -1;
}

bool CRepeatingInfoSource::MoveNext() {
  m_current.reset();
  const int count = int(m_keys.size());
  if (m_cursor >= count) return false;
  // Record, break, record gives rows 0, 1, 1, then 2 at the end. Later calls stop at the test
  // above, so the end counts once per walk.
  if (++m_cursor == count) {
    ++m_row;
    return false;
  }
  const CObjectID& key = m_keys[size_t(m_cursor)];
  if (IsBreakKey(key))
    ++m_row;
  else
    m_current = MakeRecordSource(key);
  return true;
}

bool CRepeatingInfoSource::IsRowBreak() { return OnEntry() && IsBreakKey(m_keys[size_t(m_cursor)]); }

CString CRepeatingInfoSource::GetRowCaption() { return GetCaptionOfRow(m_row); }

void CRepeatingInfoSource::ReleaseCurrent() { m_current.reset(); }

bool CRepeatingInfoSource::IsBreakKey(const CObjectID&) const { return false; }

CString CRepeatingInfoSource::GetCaptionOfRow(int) { return CString(); }

bool CRepeatingInfoSource::LookupOutside(LPCWSTR, LPCWSTR, int, VARIANT*, int) { return false; }
