#include "document/queues/queuelist.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/myexception.h"
#include "document/detailsvalues.h"
#include "orders/archivecursor.h"

size_t CQueueList::KeyHash::operator()(const CObjectID& key) const {
  uint32_t value = 0;
  if (key.GetNumericValue(value)) return std::hash<uint32_t>()(value);
  return std::hash<std::u16string_view>()(key.View());
}

bool CQueueList::KeyEqual::operator()(const CObjectID& a, const CObjectID& b) const {
  uint32_t va = 0, vb = 0;
  const bool na = a.GetNumericValue(va);
  const bool nb = b.GetNumericValue(vb);
  if (na != nb) return false;
  return na ? va == vb : a.View() == b.View();
}

namespace {

// A pair of the object index with its identifier's number worked out once, in the order of
// ObjectKeyLess; the sequence keeps equal pairs in the order they were met.
struct QueueListKeyed {
  int32_t kind;
  bool numeric;
  uint32_t value;
  uint32_t sequence;
  const CString* id;
};

QueueListKeyed QueueListKey(int32_t kind, const CString& id, uint32_t sequence) {
  QueueListKeyed k{kind, false, 0, sequence, &id};
  k.numeric = IsNumericObjectID(id.GetString(), id.GetLength(), k.value);
  return k;
}

// Whether ObjectKeyLess holds the two pairs equal.
bool QueueListSamePair(const QueueListKeyed& a, const QueueListKeyed& b) {
  if (a.kind != b.kind || a.numeric != b.numeric) return false;
  return a.numeric ? a.value == b.value : a.id->View() == b.id->View();
}

void QueueListSortKeyed(std::vector<QueueListKeyed>& keyed) {
  std::sort(keyed.begin(), keyed.end(), [](const QueueListKeyed& a, const QueueListKeyed& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.numeric != b.numeric) return a.numeric;
    if (a.numeric) {
      if (a.value != b.value) return a.value < b.value;
    } else if (const int c = a.id->View().compare(b.id->View()); c != 0) {
      return c < 0;
    }
    return a.sequence < b.sequence;
  });
}

struct QueueListPairHash {
  size_t operator()(const std::pair<int32_t, std::u16string_view>& pair) const {
    return std::hash<std::u16string_view>()(pair.second) * 31 + size_t(uint32_t(pair.first));
  }
};

// Of the pairs of entries met in list order, the first of each text.
class QueueListMeeting {
 public:
  template <class F>
  void Meet(const CQueueEntry& entry, F&& first) {
    Pair(entry.Object.kind, entry.Object.id, first);
    for (const CString& id : entry.Objects.ids) Pair(entry.Objects.kind, id, first);
  }

 private:
  template <class F>
  void Pair(int32_t kind, const CString& id, F& first) {
    if (m_met.emplace(kind, id.View()).second) first(kind, id, m_sequence);
    ++m_sequence;
  }
  std::unordered_set<std::pair<int32_t, std::u16string_view>, QueueListPairHash> m_met;
  uint32_t m_sequence = 0;
};

}  // namespace

CQueueList::DATA& CQueueList::Own() {
  if (!m_data) {
    m_data = std::make_shared<DATA>();
  } else if (m_data.use_count() > 1) {
    auto copy = std::make_shared<DATA>();
    copy->entries = m_data->entries;
    std::unordered_map<const CQueueEntry*, Place> moved;
    moved.reserve(copy->entries.size());
    Place to = copy->entries.begin();
    for (const CQueueEntry& from : m_data->entries) moved.emplace(&from, to++);
    copy->keys.reserve(m_data->keys.size());
    for (const Place place : m_data->keys) copy->keys.insert(moved.at(&*place));
    // An index not built yet is built by the copy from the same entries in the same order.
    if (m_data->objectsBuilt.load(std::memory_order_acquire)) {
      // Hinting at the end keeps equal pairs in their order.
      for (const auto& [pair, place] : m_data->objects)
        copy->objects.emplace_hint(copy->objects.end(), pair, moved.at(&*place));
      copy->objectsBuilt.store(true, std::memory_order_relaxed);
    }
    m_data = std::move(copy);
  }
  return *m_data;
}

void CQueueList::BuildObjects(DATA& data) {
  std::vector<QueueListKeyed> keyed;
  std::vector<Place> places;
  for (Place place = data.entries.begin(); place != data.entries.end(); ++place) {
    keyed.push_back(QueueListKey(place->Object.kind, place->Object.id, uint32_t(keyed.size())));
    places.push_back(place);
    for (const CString& id : place->Objects.ids) {
      keyed.push_back(QueueListKey(place->Objects.kind, id, uint32_t(keyed.size())));
      places.push_back(place);
    }
  }
  QueueListSortKeyed(keyed);
  // Sorted and stable, each pair goes after its equals, where a search would have put it.
  ObjectIndex objects;
  for (const QueueListKeyed& k : keyed)
    objects.emplace_hint(objects.end(), ObjectKey(k.kind, CObjectID(*k.id)), places[k.sequence]);
  data.objects = std::move(objects);
}

CQueueList::ObjectIndex& CQueueList::Objects(DATA& data) {
  if (!data.objectsBuilt.load(std::memory_order_acquire)) {
    // Readers on several threads may ask at once.
    std::lock_guard<std::mutex> lock(data.building);
    if (!data.objectsBuilt.load(std::memory_order_relaxed)) {
      BuildObjects(data);
      data.objectsBuilt.store(true, std::memory_order_release);
    }
  }
  return data.objects;
}

std::vector<CQueueList::ObjectKey> CQueueList::IndexPairs(const CQueueEntry& entry) {
  std::vector<ObjectKey> pairs;
  pairs.reserve(entry.Objects.ids.size() + 1);
  pairs.emplace_back(entry.Object.kind, entry.Object.id);
  for (const CString& id : entry.Objects.ids) pairs.emplace_back(entry.Objects.kind, CObjectID(id));
  return pairs;
}

void CQueueList::Add(const CQueueEntry& entry) {
  DATA& data = Own();
  data.metValid = false;
  data.entries.push_back(entry);
  const Place place = std::prev(data.entries.end());
  KeyIndex::iterator keyItem = data.keys.end();
  // Without the object index, the new entry goes where building it would put it: last.
  const bool indexed = data.objectsBuilt.load(std::memory_order_acquire);
  try {
    const auto [at, inserted] = data.keys.insert(place);
    if (inserted) keyItem = at;
    if (indexed) {
      data.objects.emplace(ObjectKey(entry.Object.kind, entry.Object.id), place);
      for (const CString& id : entry.Objects.ids)
        data.objects.emplace(ObjectKey(entry.Objects.kind, CObjectID(id)), place);
    }
  } catch (...) {
    if (indexed)
      for (const ObjectKey& pair : IndexPairs(entry)) Unindex(pair, place);
    if (keyItem != data.keys.end()) data.keys.erase(keyItem);
    data.entries.erase(place);
    throw;
  }
}

void CQueueList::AddAll(std::list<CQueueEntry>&& entries) {
  if (entries.empty()) return;
  if (m_data && !m_data->entries.empty()) {
    for (const CQueueEntry& entry : entries) Add(entry);
    return;
  }
  // Built aside and put in place whole, so that a failure leaves the list as it was. The object
  // index waits for its first use.
  auto data = std::make_shared<DATA>();
  data->entries.splice(data->entries.end(), entries);
  data->keys.reserve(data->entries.size());
  for (Place place = data->entries.begin(); place != data->entries.end(); ++place) data->keys.insert(place);
  m_data = std::move(data);
}

CQueueList::Place CQueueList::FindPlace(const CObjectID& key, int line) {
  DATA& data = Own();
  // The entry may change through what this answers.
  data.metValid = false;
  const auto at = data.keys.find(key);
  if (at == data.keys.end()) throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, line);
  return *at;
}

CQueueEntry& CQueueList::Find(const CObjectID& key) { return *FindPlace(key, __LINE__); }

const CQueueEntry& CQueueList::Find(const CObjectID& key) const {
  if (m_data) {
    const auto at = m_data->keys.find(key);
    if (at != m_data->keys.end()) return **at;
  }
  throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, __LINE__);
}

void CQueueList::Unindex(const ObjectKey& pair, Place place) {
  auto [at, end] = m_data->objects.equal_range(pair);
  for (; at != end; ++at)
    if (at->second == place) {
      m_data->objects.erase(at);
      return;
    }
}

void CQueueList::Update(const CObjectID& key, const CQueueEntry& entry) {
  const Place place = FindPlace(key, __LINE__);
  ObjectIndex& objects = Objects(*m_data);
  // Compared as sorted lists, so that an owner that is also one of the objects, or an object
  // listed twice, keeps as many index items as it needs.
  std::vector<ObjectKey> before = IndexPairs(*place);
  std::vector<ObjectKey> after = IndexPairs(entry);
  const ObjectKeyLess less;
  std::sort(before.begin(), before.end(), less);
  std::sort(after.begin(), after.end(), less);
  auto b = before.begin();
  auto a = after.begin();
  while (b != before.end() || a != after.end()) {
    if (a == after.end() || (b != before.end() && less(*b, *a))) {
      Unindex(*b++, place);
    } else if (b == before.end() || less(*a, *b)) {
      objects.emplace(*a++, place);
    } else {
      ++a, ++b;
    }
  }
  // The key index stays as it was; so does the key the entry is found by, at every moment, as the
  // index reads it from the entry.
  CQueueEntry updated = entry;
  updated.PageKey = place->PageKey;
  *place = std::move(updated);
}

void CQueueList::Erase(Place place) {
  DATA& data = *m_data;
  data.metValid = false;
  if (data.objectsBuilt.load(std::memory_order_acquire))
    for (const ObjectKey& pair : IndexPairs(*place)) Unindex(pair, place);
  const auto keyItem = data.keys.find(place->PageKey);
  if (keyItem != data.keys.end() && *keyItem == place) data.keys.erase(keyItem);
  data.entries.erase(place);
}

void CQueueList::Remove(const CObjectID& key) { Erase(FindPlace(key, __LINE__)); }

void CQueueList::RemoveObject(int32_t kind, const CObjectID& id) {
  DATA& data = Own();
  ObjectIndex& objects = Objects(data);
  const ObjectKey pair(kind, id);
  for (;;) {
    const auto at = objects.find(pair);
    if (at == objects.end()) break;
    Erase(at->second);
  }
}

bool CQueueList::HasObject(int32_t kind, const CObjectID& id) const {
  if (!m_data) return false;
  const ObjectIndex& objects = Objects(*m_data);
  return objects.find(ObjectKey(kind, id)) != objects.end();
}

std::vector<CObjectID> CQueueList::GetKeys() const {
  std::vector<CObjectID> keys;
  if (!m_data) return keys;
  keys.reserve(m_data->entries.size());
  for (const CQueueEntry& entry : m_data->entries) keys.push_back(entry.PageKey);
  return keys;
}

std::vector<CObjectID> CQueueList::GetKeysOfObject(int32_t kind, const CObjectID& id) const {
  std::vector<CObjectID> keys;
  if (!m_data) return keys;
  auto [at, end] = Objects(*m_data).equal_range(ObjectKey(kind, id));
  for (; at != end; ++at) keys.push_back(at->second->PageKey);
  return keys;
}

std::vector<CTypedObjectID> CQueueList::GetObjects() const {
  std::vector<CTypedObjectID> objects;
  if (!m_data) return objects;
  if (m_data->objectsBuilt.load(std::memory_order_acquire)) {
    const ObjectIndex& index = m_data->objects;
    for (auto at = index.begin(); at != index.end(); at = index.upper_bound(at->first))
      objects.emplace_back(at->first.first, at->first.second);
    return objects;
  }
  // What the index built from the entries would list: of each set of equal pairs, the one met
  // first. Repeats of one text are dropped before sorting what is left.
  std::vector<QueueListKeyed> keyed;
  if (m_data->metValid) {
    keyed.reserve(m_data->met.size());
    for (const DATA::MetPair& pair : m_data->met)
      keyed.push_back(QueueListKey(pair.kind, *pair.id, pair.sequence));
  } else {
    QueueListMeeting meeting;
    for (const CQueueEntry& entry : m_data->entries)
      meeting.Meet(entry, [&keyed](int32_t kind, const CString& id, uint32_t sequence) {
        keyed.push_back(QueueListKey(kind, id, sequence));
      });
  }
  QueueListSortKeyed(keyed);
  for (size_t i = 0; i < keyed.size(); ++i)
    if (i == 0 || !QueueListSamePair(keyed[i - 1], keyed[i]))
      objects.emplace_back(keyed[i].kind, *keyed[i].id);
  return objects;
}

void CQueueList::Clear() {
  m_flag = 0;
  m_data.reset();
}

namespace {

// Layout, item, the detail values kept with them but no longer used, copies and flags. Detail
// values other than none, and anything unusual, are read by the archive's own readers.
void QueueListReadPackCopies(CArchiveCursor& ar, CQueueEntry& entry) {
  const WORD schema = ar.ReadSchema();
  if (HIBYTE(schema) != 1) {
    ar.ReadThrough([&](Archive& archive) {
      archive.Seek(-2, 1);
      ReadPackCopies(archive, entry);
    });
    return;
  }
  CObjectID layout, item;
  ar.ReadObjectID(layout);
  ar.ReadObjectID(item);
  entry.Layout = std::move(layout);
  entry.Item = std::move(item);
  if (!ar.SkipEmptyDetailValues())
    ar.ReadThrough([](Archive& archive) {
      CDetailValues values;
      ReadDetailValues(archive, values);
    });
  entry.Copies = ar.ReadLong();
  entry.Flags = ar.ReadLong();
}

void QueueListReadEntry(CArchiveCursor& ar, const CQueueArchive& context, CQueueEntry& entry) {
  const int version = HIBYTE(ar.ReadSchema());
  if (version < 1 || version > 8) throw Archive::BadSchema(__FILE__, __LINE__);
  ar.ReadObjectID(entry.PageKey);
  const int32_t kind = ar.ReadLong();
  // Older versions stored 0 and 1 where newer ones store -1.
  entry.PageKind = version >= 6 || (kind != 0 && kind != 1) ? kind : -1;
  if (version >= 6) {
    ar.ReadTypedObjectID(entry.Object);
  } else {
    ar.ReadObjectID(entry.Object.id);
    entry.Object.kind = context.DefaultOwnerKind;
  }
  if (version >= 2) ar.ReadString(entry.Pose);
  if (version >= 6) {
    ar.ReadTypedObjectID(entry.Owner);
  } else if (version >= 3) {
    const CString customer = ar.ReadText();
    entry.Owner = customer.IsEmpty() ? CTypedObjectID() : CTypedObjectID(3, customer);
  }
  if (version >= 4) {
    entry.Objects.kind = version >= 6 ? ar.ReadLong() : int32_t(OBJECT_KIND_IMAGE);
    const int32_t count = ar.ReadLong();
    entry.Objects.ids.clear();
    // An id takes at least its schema word and a count.
    entry.Objects.ids.reserve(ar.ReservableCount(count, 3));
    for (int32_t i = 0; i < count; ++i) {
      CObjectID id;
      ar.ReadObjectID(id);
      entry.Objects.ids.push_back(std::move(id));
    }
  }
  if (kind == 3) throw Archive::Exception("BadClass", __FILE__, __LINE__);
  QueueListReadPackCopies(ar, entry);
  if (version >= 7) {
    CObjectID id;
    ar.ReadObjectID(id);
    entry.CompositePageID = std::move(id);
    ar.ReadObjectID(id);
    entry.GroupPageID = std::move(id);
    ar.ReadTypedObjectID(entry.Featured);
    entry.Digital.DPI = ar.ReadLong();
    ar.ReadString(entry.Digital.Email);
  } else {
    entry.CompositePageID.Empty();
    entry.GroupPageID.Empty();
    entry.Featured = CTypedObjectID();
    entry.Digital = CDigitalPart();
  }
  if (version >= 8)
    ar.ReadString(entry.View);
  else
    entry.View.Empty();
}

}  // namespace

void ReadQueueEntry(CQueueArchive& ar, CQueueEntry& entry) {
  CArchiveCursor in(ar.Inner());
  QueueListReadEntry(in, ar, entry);
}

void ReadQueueList(CQueueArchive& ar, CQueueList& list) {
  list.Clear();
  CArchiveCursor in(ar.Inner());
  if (HIBYTE(in.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  const int32_t count = in.ReadLong();
  // Each entry is indexed by its key as soon as it is read, while it is at hand; the object index
  // waits for its first use. An entry takes at least 40 bytes.
  auto data = std::make_shared<CQueueList::DATA>();
  data->keys.reserve(in.ReservableCount(count, 40));
  const auto keep = [&list, &data] {
    if (!data->entries.empty()) list.m_data = std::move(data);
  };
  QueueListMeeting meeting;
  const auto met = [&data](int32_t kind, const CString& id, uint32_t sequence) {
    data->met.push_back(CQueueList::DATA::MetPair{kind, &id, sequence});
  };
  data->metValid = true;
  size_t complete = 0;
  try {
    for (int32_t i = 0; i < count; ++i) {
      CQueueEntry& entry = data->entries.emplace_back();
      QueueListReadEntry(in, ar, entry);
      entry.QueueKey = ar.QueueID;
      entry.PageNumber = i + 1;
      // An entry whose key is present already is kept, but the key goes on naming the first.
      data->keys.insert(std::prev(data->entries.end()));
      meeting.Meet(entry, met);
      ++complete;
    }
  } catch (...) {
    // A stream that fails part-way leaves the entries before the fault in the list.
    if (data->entries.size() > complete) {
      const auto last = std::prev(data->entries.end());
      const auto keyItem = data->keys.find(last->PageKey);
      if (keyItem != data->keys.end() && *keyItem == last) data->keys.erase(keyItem);
      data->entries.pop_back();
      data->metValid = false;
    }
    keep();
    throw;
  }
  keep();
}

void WriteQueueEntry(Archive& ar, const CQueueEntry& entry) {
  ar.WriteSchema(0x0800);
  WriteObjectID(ar, entry.PageKey);
  ar.WriteLong(entry.PageKind);
  WriteTypedObjectID(ar, entry.Object);
  ar.WriteString(entry.Pose);
  WriteTypedObjectID(ar, entry.Owner);
  ar.WriteLong(entry.Objects.kind).WriteLong(LONG(entry.Objects.ids.size()));
  for (const CString& id : entry.Objects.ids) WriteObjectID(ar, CObjectID(id));
  WritePackCopies(ar, entry);
  WriteObjectID(ar, CObjectID(entry.CompositePageID));
  WriteObjectID(ar, CObjectID(entry.GroupPageID));
  WriteTypedObjectID(ar, entry.Featured);
  ar.WriteLong(entry.Digital.DPI).WriteString(entry.Digital.Email);
  ar.WriteString(entry.View);
}

void WriteQueueList(Archive& ar, const CQueueList& list) {
  ar.WriteSchema(0x0100).WriteLong(list.GetCount());
  list.ForEachEntry([&ar](const CQueueEntry& entry) { WriteQueueEntry(ar, entry); });
}
