/*
 * Shares one counted set between copied handles and gives a handle its own copy before it writes,
 * if others still share it.
 */
#include "document/sharedidset.h"

CSharedIDSet::CSharedIDSet() : m_data(new Data) {}

CSharedIDSet::CSharedIDSet(const CSharedIDSet& other) : m_data(other.m_data) {
  if (m_data) m_data->refs.fetch_add(1);
}

CSharedIDSet& CSharedIDSet::operator=(const CSharedIDSet& other) {
  if (m_data == other.m_data) return *this;
  if (other.m_data) other.m_data->refs.fetch_add(1);
  Data* old = m_data;
  m_data = other.m_data;
  Release(old);
  return *this;
}

CSharedIDSet::~CSharedIDSet() { Release(m_data); }

void CSharedIDSet::Release(Data* data) {
  // fetch_sub returns the count before the decrease, so 1 marks the last handle.
  if (data && data->refs.fetch_sub(1) == 1) delete data;
}

void CSharedIDSet::Detach() {
  if (m_data->refs.load() == 1) return;
  Data* copy = new Data;
  copy->ids = m_data->ids;
  Data* old = m_data;
  m_data = copy;
  Release(old);
}
