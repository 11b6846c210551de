// The record lists of a job file that keep their records in insertion order, find them by
// identifier, global identifier and key, and hand out positions that walk them in insertion order
// or in the order of a text field.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <list>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/recordlist.h"

// A text field that positions can walk a list by.
template <class Record>
struct ListWalk {
  CString Record::*field;
  bool ignoreCase;
  bool withEmpty;  // false leaves records whose field is empty out of the walk
};

// Orders a walk ordinally or, where it ignores case, as NoCaseLess does.
struct WalkLess {
  bool ignoreCase = false;
  bool operator()(const CString& a, const CString& b) const {
    return ignoreCase ? a.CompareNoCase(b) < 0 : a < b;
  }
};

// Identifiers equal as the identifier order has them: short decimal identifiers by their value,
// all others by their text. Either side may be a plain text, so a look-up copies nothing.
struct ObjectIDHash {
  using is_transparent = void;
  size_t operator()(const CString& id) const {
    uint32_t value = 0;
    if (IsNumericObjectID(id.GetString(), id.GetLength(), value)) return std::hash<uint32_t>()(value);
    return std::hash<std::u16string_view>()(id.View());
  }
};

struct ObjectIDEqual {
  using is_transparent = void;
  bool operator()(const CString& a, const CString& b) const {
    uint32_t va = 0, vb = 0;
    const bool na = IsNumericObjectID(a.GetString(), a.GetLength(), va);
    const bool nb = IsNumericObjectID(b.GetString(), b.GetLength(), vb);
    if (na || nb) return na && nb && va == vb;
    // Compared as bytes: a character-by-character compare costs several times as much.
    return a.GetLength() == b.GetLength() &&
           std::memcmp(a.GetString(), b.GetString(), size_t(a.GetLength()) * sizeof(char16_t)) == 0;
  }
};

// The places in a list's own source that the shared code reports the list's failures from.
struct ListSites {
  ListSite missing;   // an identifier not in the list
  ListSite position;  // reading a position that is not valid, or a kind the list has no walk for
};

// List derives from this and gives `static constexpr ListWalk<Record> walks[]` and
// `static const ListSites sites`. Position kind 0 walks in insertion order, kind n by walks[n - 1].
template <class List, class Record>
class CIndexedList {
 public:
  using Sequence = std::list<Record>;
  using Place = typename Sequence::iterator;
  using WalkIndex = std::multimap<CString, Place, WalkLess>;

  class Position {
   public:
    Position() = default;
    Position(const Position& other) = default;
    // Copies the kind and its place only from a valid position.
    Position& operator=(const Position& other);
    CObjectID GetID() const;

    bool valid = false;
    int32_t kind = 0;
    Place sequence{};
    typename WalkIndex::iterator walk{};
  };

  CIndexedList();

  Record& Get(const CString& id) { return *Find(id); }
  bool Exists(const CString& id) const { return m_byId.find(id) != m_byId.end(); }
  // Exists of each identifier.
  std::vector<char> ExistAll(const std::vector<CObjectID>& ids) const {
    return ExistEach(ids.size(), [&ids](size_t i) { return &ids[i]; });
  }
  // Exists of each of count identifiers, the i-th being *at(i); a null one exists not. The
  // identifiers are looked up some at a time, all their buckets' first records fetched before any
  // is compared: a table that has left the cache then costs one wait for many look-ups.
  template <class At>
  std::vector<char> ExistEach(size_t count, At at) const;
  // Writes the derived global identifier into the caller's record when it had none.
  void Insert(Record& record);
  // As Insert, taking the record over; for a reader, whose records nobody else holds.
  void Insert(Record&& record);
  void Remove(const CString& id) { Erase(Find(id)); }
  void Clear();
  Position GetPosition(int32_t kind);
  Position GetNext(const Position& position);

  CString FindByGID(const CStringA& gid) const;
  // Case ignored; of records whose keys differ only in case, the first inserted is found.
  CString FindByKey(const CString& key) const;

  int GetCount() const { return int(m_records.size()); }
  const Sequence& GetRecords() const { return m_records; }

  BYTE m_modified = 0;

 protected:
  Place Find(const CString& id, const ListSite& site = List::sites.missing);
  void Erase(Place place);
  void SetKey(const CString& id, const CString& key);
  // Moves the record to the place its new text takes in the field's walk.
  template <CString Record::*Field>
  void SetWalked(const CString& id, const CString& text);
  template <CString Record::*Field>
  std::vector<CString> FindWalked(const CString& text) const;

 private:
  static bool IsWalk(int32_t kind) { return kind >= 1 && size_t(kind) <= std::size(List::walks); }
  template <CString Record::*Field>
  static constexpr size_t WalkOf();
  void Enter(size_t walk, Place place);
  void Leave(size_t walk, Place place);
  Place Append(Place place);
  // The walks, global identifier and key indexes, built on their first use after the list was
  // emptied: a job read from its file pays for them only when something looks there.
  void Indexed() const;
  void BuildIndexes() const;

  Sequence m_records;
  std::unordered_map<CObjectID, Place, ObjectIDHash, ObjectIDEqual> m_byId;
  // While false, only records appended in sequence order came in since the list was emptied, so
  // entering them in that order gives the indexes that entering each on insertion would have.
  mutable bool m_indexed = true;
  mutable std::vector<WalkIndex> m_walks;  // one a walk, in the order of List::walks
  mutable std::map<CStringA, Place> m_byGID;
  mutable std::unordered_map<CString, Place, CStringNoCaseHash, CStringNoCaseEqual> m_byKey;
};

// ---- positions ----

template <class List, class Record>
typename CIndexedList<List, Record>::Position& CIndexedList<List, Record>::Position::operator=(
    const Position& other) {
  valid = other.valid;
  if (!other.valid) return *this;
  kind = other.kind;
  if (kind == 0)
    sequence = other.sequence;
  else if (IsWalk(kind))
    walk = other.walk;
  return *this;
}

template <class List, class Record>
CObjectID CIndexedList<List, Record>::Position::GetID() const {
  if (!valid) throw LIST_ERROR_AT(E_HANDLE, List::sites.position);
  if (kind == 0) return sequence->ID;
  if (IsWalk(kind)) return walk->second->ID;
  throw LIST_ERROR_AT(E_UNEXPECTED, List::sites.position);
}

template <class List, class Record>
typename CIndexedList<List, Record>::Position CIndexedList<List, Record>::GetPosition(int32_t kind) {
  Position p;
  p.kind = kind;
  if (kind == 0) {
    p.sequence = m_records.begin();
    p.valid = p.sequence != m_records.end();
  } else if (IsWalk(kind)) {
    Indexed();
    WalkIndex& index = m_walks[size_t(kind - 1)];
    p.walk = index.begin();
    p.valid = p.walk != index.end();
  } else {
    throw LIST_ERROR_AT(E_INVALIDARG, List::sites.position);
  }
  return p;
}

template <class List, class Record>
typename CIndexedList<List, Record>::Position CIndexedList<List, Record>::GetNext(const Position& position) {
  Position p(position);
  if (p.kind == 0)
    p.valid = ++p.sequence != m_records.end();
  else if (IsWalk(p.kind))
    p.valid = ++p.walk != m_walks[size_t(p.kind - 1)].end();
  else
    throw LIST_ERROR_AT(E_INVALIDARG, List::sites.position);
  return p;
}

// ---- records ----

template <class List, class Record>
CIndexedList<List, Record>::CIndexedList() {
  m_walks.reserve(std::size(List::walks));
  for (const ListWalk<Record>& walk : List::walks) m_walks.emplace_back(WalkLess{walk.ignoreCase});
}

template <class List, class Record>
typename CIndexedList<List, Record>::Place CIndexedList<List, Record>::Find(const CString& id,
                                                                            const ListSite& site) {
  auto it = m_byId.find(id);
  if (it == m_byId.end()) throw LIST_ERROR_AT(E_INVALIDARG, site);
  return it->second;
}

template <class List, class Record>
template <class At>
std::vector<char> CIndexedList<List, Record>::ExistEach(size_t count, At at) const {
  std::vector<char> found(count);
  constexpr size_t kRound = 256;
  std::vector<std::pair<const CObjectID*, size_t>> round(std::min(count, kRound));
  const ObjectIDEqual equal;
  for (size_t start = 0; start < count; start += kRound) {
    const size_t n = std::min(kRound, count - start);
    for (size_t k = 0; k < n; ++k) {
      const CObjectID* id = at(start + k);
      round[k] = {id, id ? m_byId.bucket(*id) : 0};
    }
    // Nothing waits on these reads, so they overlap.
    for (size_t k = 0; k < n; ++k) {
      if (!round[k].first) continue;
      auto record = m_byId.begin(round[k].second);
      if (record == m_byId.end(round[k].second)) continue;
      __builtin_prefetch(record->first.GetString());
      if (++record != m_byId.end(round[k].second)) __builtin_prefetch(record->first.GetString());
    }
    for (size_t k = 0; k < n; ++k) {
      const auto [id, bucket] = round[k];
      if (!id) continue;
      for (auto it = m_byId.begin(bucket); it != m_byId.end(bucket); ++it)
        if (equal(it->first, *id)) {
          found[start + k] = 1;
          break;
        }
    }
  }
  return found;
}

template <class List, class Record>
void CIndexedList<List, Record>::Insert(Record& record) {
  Append(m_records.insert(m_records.end(), record));
  // The stored copy keeps the global identifier it had; the caller's record gets the derived one.
  GetDigestKey(record.ID, record.GID);
}

template <class List, class Record>
void CIndexedList<List, Record>::Insert(Record&& record) {
  Append(m_records.insert(m_records.end(), std::move(record)));
}

template <class List, class Record>
typename CIndexedList<List, Record>::Place CIndexedList<List, Record>::Append(Place place) {
  m_byId.emplace(place->ID, place);
  if (m_indexed) {
    for (size_t walk = 0; walk < m_walks.size(); ++walk) Enter(walk, place);
    const CStringA gid = DerivedGID(place->ID, place->GID);
    if (!gid.IsEmpty()) m_byGID.emplace(gid, place);
    if (!place->Key.IsEmpty()) m_byKey.emplace(place->Key, place);
  }
  m_modified = 1;
  return place;
}

template <class List, class Record>
void CIndexedList<List, Record>::Indexed() const {
  if (m_indexed) return;
  try {
    BuildIndexes();
  } catch (...) {
    // Left unbuilt, to be built whole on the next use.
    for (WalkIndex& index : m_walks) index.clear();
    m_byGID.clear();
    m_byKey.clear();
    throw;
  }
  m_indexed = true;
}

template <class List, class Record>
void CIndexedList<List, Record>::BuildIndexes() const {
  auto& records = const_cast<Sequence&>(m_records);
  // Sorted once and entered in order, each entry goes in without a search; stable sorts keep
  // records of equal texts in sequence order, where entering them one by one puts them.
  for (size_t walk = 0; walk < m_walks.size(); ++walk) {
    const ListWalk<Record>& by = List::walks[walk];
    std::vector<Place> places;
    places.reserve(records.size());
    for (Place place = records.begin(); place != records.end(); ++place)
      if (by.withEmpty || !((*place).*by.field).IsEmpty()) places.push_back(place);
    const WalkLess less{by.ignoreCase};
    std::stable_sort(places.begin(), places.end(),
                     [&](Place a, Place b) { return less((*a).*by.field, (*b).*by.field); });
    for (Place place : places) m_walks[walk].emplace_hint(m_walks[walk].end(), (*place).*by.field, place);
  }
  {
    std::vector<std::pair<CStringA, Place>> gids;
    gids.reserve(records.size());
    for (Place place = records.begin(); place != records.end(); ++place) {
      CStringA gid = DerivedGID(place->ID, place->GID);
      if (!gid.IsEmpty()) gids.emplace_back(std::move(gid), place);
    }
    std::stable_sort(gids.begin(), gids.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [gid, place] : gids)
      if (m_byGID.empty() || m_byGID.rbegin()->first < gid)
        m_byGID.emplace_hint(m_byGID.end(), std::move(gid), place);
  }
  m_byKey.reserve(records.size());
  for (Place place = records.begin(); place != records.end(); ++place)
    if (!place->Key.IsEmpty()) m_byKey.emplace(place->Key, place);
}

// Each index loses only the entry of this record: others under an equal text or key keep theirs.
template <class List, class Record>
void CIndexedList<List, Record>::Erase(Place place) {
  Indexed();
  m_byId.erase(place->ID);
  for (size_t walk = 0; walk < m_walks.size(); ++walk) Leave(walk, place);
  const CStringA gid = DerivedGID(place->ID, place->GID);
  if (!gid.IsEmpty()) EraseEntryOf(m_byGID, gid, place);
  if (!place->Key.IsEmpty()) EraseEntryOf(m_byKey, place->Key, place);
  m_records.erase(place);
  m_modified = 1;
}

template <class List, class Record>
void CIndexedList<List, Record>::Clear() {
  m_byId.clear();
  for (WalkIndex& index : m_walks) index.clear();
  m_byGID.clear();
  m_byKey.clear();
  m_records.clear();
  m_indexed = false;
  m_modified = 1;
}

template <class List, class Record>
void CIndexedList<List, Record>::SetKey(const CString& id, const CString& key) {
  const Place place = Find(id);
  Indexed();
  if (!place->Key.IsEmpty()) EraseEntryOf(m_byKey, place->Key, place);
  place->Key = key;
  if (!key.IsEmpty()) m_byKey.emplace(key, place);
  m_modified = 1;
}

template <class List, class Record>
template <CString Record::*Field>
void CIndexedList<List, Record>::SetWalked(const CString& id, const CString& text) {
  constexpr size_t walk = WalkOf<Field>();
  const Place place = Find(id);
  Indexed();
  Leave(walk, place);
  (*place).*Field = text;
  Enter(walk, place);
  m_modified = 1;
}

template <class List, class Record>
template <CString Record::*Field>
std::vector<CString> CIndexedList<List, Record>::FindWalked(const CString& text) const {
  Indexed();
  std::vector<CString> ids;
  auto [first, last] = m_walks[WalkOf<Field>()].equal_range(text);
  for (; first != last; ++first) ids.push_back(first->second->ID);
  return ids;
}

template <class List, class Record>
CString CIndexedList<List, Record>::FindByGID(const CStringA& gid) const {
  Indexed();
  auto it = m_byGID.find(gid);
  return it == m_byGID.end() ? CString() : CString(it->second->ID);
}

template <class List, class Record>
CString CIndexedList<List, Record>::FindByKey(const CString& key) const {
  Indexed();
  auto it = m_byKey.find(key);
  return it == m_byKey.end() ? CString() : CString(it->second->ID);
}

// ---- walks ----

template <class List, class Record>
template <CString Record::*Field>
constexpr size_t CIndexedList<List, Record>::WalkOf() {
  constexpr size_t walk = [] {
    size_t at = 0;
    while (at < std::size(List::walks) && List::walks[at].field != Field) ++at;
    return at;
  }();
  static_assert(walk < std::size(List::walks), "the list has no walk by this field");
  return walk;
}

template <class List, class Record>
void CIndexedList<List, Record>::Enter(size_t walk, Place place) {
  const ListWalk<Record>& by = List::walks[walk];
  const CString& text = (*place).*by.field;
  if (by.withEmpty || !text.IsEmpty()) m_walks[walk].emplace(text, place);
}

template <class List, class Record>
void CIndexedList<List, Record>::Leave(size_t walk, Place place) {
  const ListWalk<Record>& by = List::walks[walk];
  const CString& text = (*place).*by.field;
  if (by.withEmpty || !text.IsEmpty()) EraseEntryOf(m_walks[walk], text, place);
}
