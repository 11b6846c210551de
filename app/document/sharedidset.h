// A handle to a shared, reference-counted ordered set of identifiers; copies share the set
// until one of them changes it.
#pragma once

#include <atomic>
#include <set>

#include "core/objectid.h"

class CSharedIDSet {
 public:
  using Set = std::set<CObjectID>;

  CSharedIDSet();
  CSharedIDSet(const CSharedIDSet& other);
  CSharedIDSet& operator=(const CSharedIDSet& other);
  ~CSharedIDSet();

  // Detaches from other handles first; an equivalent identifier already present is kept.
  template <class It>
  void Add(It first, It last) {
    for (; first != last; ++first) {
      Detach();
      m_data->ids.insert(*first);
    }
  }
  void Add(const CObjectID& id) { Add(&id, &id + 1); }

  const Set& Get() const { return m_data->ids; }
  int RefCount() const { return m_data ? m_data->refs.load() : 0; }

 private:
  struct Data {
    std::atomic<int32_t> refs{1};
    Set ids;
  };
  void Detach();
  static void Release(Data* data);

  Data* m_data;
};
