/*
 * Keeps queue records in a vector for their order and a map from id to position for lookup, both
 * in one block that copies of the catalogue share until one of them adds a record. Adding first
 * makes the block private, while clearing merely lets go of it. Reading rebuilds the catalogue
 * record by record, and writing walks it by index.
 */
#include "document/queues/queues.h"

#include <stdexcept>

#include "core/myexception.h"

// The copied index stays valid because it holds positions, not pointers into the records.
CQueues::DATA& CQueues::Own() {
  if (!m_data)
    m_data = std::make_shared<DATA>();
  else if (m_data.use_count() > 1)
    m_data = std::make_shared<DATA>(*m_data);
  return *m_data;
}

const CObjectID& CQueues::GetAt(int32_t index) const {
  if (index < 0 || index >= GetCount()) throw std::out_of_range("invalid vector<T> subscript");
  return m_data->records[size_t(index)].QueueID;
}

const CQueueRecord& CQueues::Find(const CObjectID& id) const {
  if (m_data) {
    const auto at = m_data->index.find(id);
    if (at != m_data->index.end()) return m_data->records[at->second];
  }
  throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
}

void CQueues::Add(const CQueueRecord& record) {
  DATA& data = Own();
  data.records.push_back(record);
  try {
    data.index.emplace(record.QueueID, data.records.size() - 1);
  } catch (...) {
    // Without this a failed index insert would leave a record that GetAt returns but Find cannot
    // reach.
    data.records.pop_back();
    throw;
  }
}

void CQueues::Clear() {
  m_flag = 0;
  m_data.reset();
}

void ReadQueues(Archive& ar, CQueues& queues) {
  // Only the high byte has to be 1, as in the 0x0100 that WriteQueues writes; the low byte may
  // differ.
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  queues.Clear();
  LONG count;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    CQueueRecord record;
    ReadObjectID(ar, record.QueueID);
    ar.ReadString(record.Description);
    ReadObjectID(ar, record.PackSetID);
    queues.Add(record);
  }
}

void WriteQueues(Archive& ar, const CQueues& queues) {
  ar.WriteSchema(0x0100).WriteLong(queues.GetCount());
  for (int32_t i = 0; i < queues.GetCount(); ++i) {
    const CQueueRecord& record = queues.Find(queues.GetAt(i));
    ar.WriteSchema(0x0100);
    WriteObjectID(ar, record.QueueID);
    ar.WriteString(record.Description);
    WriteObjectID(ar, record.PackSetID);
  }
}
