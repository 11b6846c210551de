// The entries of one print queue in the order they were added, indexed by page key and by the
// objects each entry concerns; copies share their data until one of them changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/archive.h"
#include "core/objectid.h"
#include "document/queues/queueentry.h"
#include "orders/objectidless.h"

class CQueueArchive;

class CQueueList {
 public:
  CQueueList() = default;

  // Indexed by its key (an entry whose key is present already is kept, but the key goes on
  // naming the first), its owner, and each of its objects under its object kind.
  void Add(const CQueueEntry& entry);
  // As Add of each entry in turn; into an empty list the entries are taken whole.
  void AddAll(std::list<CQueueEntry>&& entries);
  // For changing in place: the data is made this list's own first, so copies keep theirs. The
  // entry's key and objects are not to be changed through it (Update changes them).
  CQueueEntry& Find(const CObjectID& key);
  // For reading only; copies may go on sharing.
  const CQueueEntry& Find(const CObjectID& key) const;
  // The entry keeps its place and key; only the index items that differ are moved.
  void Update(const CObjectID& key, const CQueueEntry& entry);
  void Remove(const CObjectID& key);
  // Every entry indexed under the pair; none is no error.
  void RemoveObject(int32_t kind, const CObjectID& id);
  bool HasObject(int32_t kind, const CObjectID& id) const;
  // In the order the entries were added.
  std::vector<CObjectID> GetKeys() const;
  // In index order: as they were added, for one pair.
  std::vector<CObjectID> GetKeysOfObject(int32_t kind, const CObjectID& id) const;
  // Each indexed pair once, in index order.
  std::vector<CTypedObjectID> GetObjects() const;
  int32_t GetCount() const { return m_data ? int32_t(m_data->entries.size()) : 0; }
  // Every entry in list order, also one whose key an earlier entry already names.
  template <class F>
  void ForEachEntry(F&& f) const {
    if (m_data)
      for (const CQueueEntry& entry : m_data->entries) f(entry);
  }
  void Clear();

  // Kept for the job-file back end; construction, loading and Clear reset it.
  BYTE m_flag = 0;

  bool SharesDataWith(const CQueueList& other) const { return m_data && m_data == other.m_data; }

  friend void ReadQueueList(CQueueArchive& ar, CQueueList& list);

 private:
  using Entries = std::list<CQueueEntry>;
  using Place = Entries::iterator;
  using ObjectKey = std::pair<int32_t, CObjectID>;
  struct ObjectKeyLess {
    bool operator()(const ObjectKey& a, const ObjectKey& b) const {
      if (a.first != b.first) return a.first < b.first;
      return a.second < b.second;
    }
  };
  // Entries by their own keys, found by a key without a copy of it. Keys that CObjectIDLess holds
  // equal ("7" and "07") are one key here too.
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(const CObjectID& key) const;
    size_t operator()(Place place) const { return (*this)(place->PageKey); }
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(const CObjectID& a, const CObjectID& b) const;
    bool operator()(Place a, Place b) const { return (*this)(a->PageKey, b->PageKey); }
    bool operator()(const CObjectID& a, Place b) const { return (*this)(a, b->PageKey); }
    bool operator()(Place a, const CObjectID& b) const { return (*this)(a->PageKey, b); }
  };
  using KeyIndex = std::unordered_set<Place, KeyHash, KeyEqual>;
  using ObjectIndex = std::multimap<ObjectKey, Place, ObjectKeyLess>;
  struct DATA {
    Entries entries;
    KeyIndex keys;
    // Built on first use from the entries in list order, which is what adding them one by one
    // gives until an update moves an item; an update therefore builds it first.
    ObjectIndex objects;
    std::atomic<bool> objectsBuilt{false};
    std::mutex building;
    // The distinct pairs met while reading, each where it was first met; dropped at any change.
    struct MetPair {
      int32_t kind;
      const CString* id;
      uint32_t sequence;
    };
    std::vector<MetPair> met;
    bool metValid = false;
  };

  DATA& Own();
  // The object index, built first if it is not yet.
  static ObjectIndex& Objects(DATA& data);
  static void BuildObjects(DATA& data);
  Place FindPlace(const CObjectID& key, int line);
  // The pairs an entry is indexed under: its owner, then its objects.
  static std::vector<ObjectKey> IndexPairs(const CQueueEntry& entry);
  void Unindex(const ObjectKey& pair, Place place);
  void Erase(Place place);

  std::shared_ptr<DATA> m_data;
};

// The job file's queue archive: the reader puts its queue id into every entry, and its default
// owner kind into entries older than typed owners.
class CQueueArchive : public Archive {
 public:
  CQueueArchive(Archive& inner, const CObjectID& queueID, int32_t defaultOwnerKind)
      : m_inner(inner), QueueID(queueID), DefaultOwnerKind(defaultOwnerKind) {}
  // The archive read through, whose position is this one's.
  Archive& Inner() { return m_inner; }
  int Read(void* buffer, int count) override { return m_inner.Read(buffer, count); }
  int Write(const void* buffer, int count) override { return m_inner.Write(buffer, count); }
  int Seek(int offset, int origin) override { return m_inner.Seek(offset, origin); }
  unsigned SetSize(unsigned size) override { return m_inner.SetSize(size); }

 private:
  Archive& m_inner;

 public:
  CObjectID QueueID;
  int32_t DefaultOwnerKind;
};

// Empties the list first; on a failure it keeps the entries read before it.
void ReadQueueList(CQueueArchive& ar, CQueueList& list);
void ReadQueueEntry(CQueueArchive& ar, CQueueEntry& entry);
// The page's layout, item text, copies and flags, stored inside each entry.
void ReadPackCopies(Archive& ar, CQueueEntry& entry);

// Entries are written in the newest form (version 8), which has no place for the order context,
// the texts, the digital mode and sizes, or the page number (its position stands for it).
void WriteQueueEntry(Archive& ar, const CQueueEntry& entry);
void WriteQueueList(Archive& ar, const CQueueList& list);
void WritePackCopies(Archive& ar, const CQueueEntry& entry);
