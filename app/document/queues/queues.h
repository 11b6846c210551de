// The catalogue of a job's print queues: id, description and pack set, in the order added.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/archive.h"
#include "core/objectid.h"
#include "orders/objectidless.h"
#include "win32/cstring.h"

struct CQueueRecord {
  CObjectID QueueID;
  CString Description;
  CObjectID PackSetID;
};

class CQueues {
 public:
  CQueues() = default;

  int32_t GetCount() const { return m_data ? int32_t(m_data->records.size()) : 0; }
  // Throws std::out_of_range outside 0 .. count-1.
  const CObjectID& GetAt(int32_t index) const;
  // Throws CMyException(E_INVALIDARG) for an unknown id.
  const CQueueRecord& Find(const CObjectID& id) const;
  // An id present already keeps naming its first record.
  void Add(const CQueueRecord& record);
  void Clear();

  // Kept for the catalogue's user; construction and loading reset it.
  BYTE m_flag = 0;

 private:
  struct DATA {
    std::vector<CQueueRecord> records;
    std::map<CObjectID, size_t, CObjectIDLess> index;
  };
  DATA& Own();
  std::shared_ptr<DATA> m_data;
};

// Empties the catalogue once its schema is known; keeps the records read before a failure.
void ReadQueues(Archive& ar, CQueues& queues);
void WriteQueues(Archive& ar, const CQueues& queues);
