/*
 * Keeps match records in a linked list, whose order is the stored order, with three indexes over
 * it: by identifier, by kind and object, and by image number. The indexes hold list iterators,
 * which stay valid while other entries come and go. After Clear, which reading a table begins
 * with, added entries go into the list alone, and the first call that needs an index builds all
 * three. From then on each change made through the table's methods updates list and indexes
 * together, old keys leaving before a record is altered. Writing walks the list and needs no
 * index.
 */
#include "document/matchtable.h"

#include <algorithm>

#include "core/archive.h"
#include "document/usualreader.h"

namespace {

// Decides whether an object identifier stands in the stream after the kind. Both readers and the
// writer ask here; if they differed, the fields behind it would be read from the wrong bytes. For
// kind 3 a filled ObjectID is not stored.
bool HasObject(int32_t kind) { return kind == MATCH_FOLDER || kind == MATCH_SUBJECT || kind == MATCH_FAMILY; }

void ReadMatchEntries(Archive& ar, LONG count, CMatchTable& table);
void ReadEntry(Archive& ar, CMatchTable& table);

}  // namespace

// ---- positions ----

CMatchRecord& CMatchTable::Position::GetNode() const {
  // The reference returned is the live record. Changing its ID, Kind, ObjectID or ImageNumber
  // directly leaves the index keys as they were, so such changes belong in Update or UpdateAt.
  if (!valid) throw LIST_ERROR(E_HANDLE);
  switch (kind) {
    case 0:
      return *sequence;
    case 1:
      return *byObject->second;
    case 2:
      return *byNumber->second;
  }
  throw LIST_ERROR(E_UNEXPECTED);
}

CString CMatchTable::Position::GetID() const {
  if (!valid) throw LIST_ERROR(E_HANDLE);
  if (kind < 0 || kind > 2) throw LIST_ERROR(E_UNEXPECTED);
  return GetNode().ID;
}

bool CMatchTable::Position::operator==(const Position& other) const {
  if (!valid || !other.valid) return valid == other.valid;
  return &GetNode() == &other.GetNode();
}

CMatchTable::Position CMatchTable::At(Place place) {
  Position p;
  p.sequence = place;
  p.valid = place != m_entries.end();
  return p;
}

CMatchTable::Position CMatchTable::GetHeadPosition() { return At(m_entries.begin()); }

// Not valid, yet it holds the list's end, so GetPrev from here reaches the last entry.
CMatchTable::Position CMatchTable::GetEndPosition() { return At(m_entries.end()); }

CMatchTable::Position CMatchTable::GetPosition(const CString& id) {
  Indexed();
  auto it = m_byId.find(CObjectID(id));
  return it == m_byId.end() ? GetEndPosition() : At(it->second);
}

// The position walks the number index, so GetNext goes on by rising number, not in list order.
// Number 0 is not indexed and is not found.
CMatchTable::Position CMatchTable::GetFirst(int32_t number) {
  Position p;
  p.kind = 2;
  Indexed();
  p.byNumber = m_byNumber.find(number);
  p.valid = p.byNumber != m_byNumber.end();
  return p;
}

CMatchTable::Position CMatchTable::FindByObject(int32_t kind, const CString& objectId) {
  Position p;
  p.kind = 1;
  Indexed();
  const ObjectKey key(kind, CObjectID(objectId));
  p.byObject = m_byObject.lower_bound(key);
  // The lower bound may be a later key. With objects 5 and 9 of one kind, a search for 7 lands on
  // 9; 7 sorts before 9, so the position is not valid.
  p.valid = p.byObject != m_byObject.end() && !ObjectKeyLess()(key, p.byObject->first);
  if (!p.valid) p.byObject = m_byObject.end();
  return p;
}

// Unlike GetFirst this gives a sequence position, so GetNext then follows list order. With numbers
// 3 and 8 indexed, 5 finds the entry of 8, and 9 gives the end position.
CMatchTable::Position CMatchTable::LowerBoundByNumber(int32_t number) {
  Indexed();
  auto it = m_byNumber.lower_bound(number);
  return it == m_byNumber.end() ? GetEndPosition() : At(it->second);
}

// The position must stand on an entry, as its valid flag is not checked here. An object position
// runs on past its group into the next key, so the caller has to compare kind and object to know
// where to stop.
CMatchTable::Position CMatchTable::GetNext(const Position& position) {
  Position p = position;
  switch (p.kind) {
    case 0:
      p.valid = ++p.sequence != m_entries.end();
      break;
    case 1:
      p.valid = ++p.byObject != m_byObject.end();
      break;
    case 2:
      p.valid = ++p.byNumber != m_byNumber.end();
      break;
    default:
      throw LIST_ERROR(E_UNEXPECTED);
  }
  return p;
}

CMatchTable::Position CMatchTable::GetPrev(const Position& position) {
  Position p = position;
  auto step = [&p](auto& it, auto begin) {
    // At the first entry the iterator stays put and only the flag is cleared.
    if (it == begin) {
      p.valid = false;
    } else {
      --it;
      p.valid = true;
    }
  };
  switch (p.kind) {
    case 0:
      step(p.sequence, m_entries.begin());
      break;
    case 1:
      step(p.byObject, m_byObject.begin());
      break;
    case 2:
      step(p.byNumber, m_byNumber.begin());
      break;
    default:
      throw LIST_ERROR(E_UNEXPECTED);
  }
  return p;
}

// ---- entries ----

void CMatchTable::Index(Place place) {
  m_modified = 1;
  // Before the indexes are built, the entry just waits in the list for BuildIndexes to pick it up.
  if (!m_indexed) return;
  // Stored tables come back in identifier and number order; the hint then saves the search.
  m_byId.emplace_hint(m_byId.end(), CObjectID(place->ID), place);
  if (!place->ObjectID.IsEmpty())
    m_byObject.emplace(ObjectKey(place->Kind, CObjectID(place->ObjectID)), place);
  if (place->ImageNumber != 0) m_byNumber.emplace_hint(m_byNumber.end(), place->ImageNumber, place);
}

void CMatchTable::Indexed() const {
  if (m_indexed) return;
  try {
    BuildIndexes();
  } catch (...) {
    // Left unbuilt, to be built whole on the next use.
    m_byId.clear();
    m_byObject.clear();
    m_byNumber.clear();
    throw;
  }
  // Set last, since Index enters new records one by one as soon as this is true.
  m_indexed = true;
}

void CMatchTable::BuildIndexes() const {
  auto& entries = const_cast<Sequence&>(m_entries);
  // The identifier order of ObjectKeyLess with each identifier's number worked out once.
  struct Keyed {
    int32_t kind;
    bool numeric;
    uint32_t value;
    Place place;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(entries.size());
  for (Place place = entries.begin(); place != entries.end(); ++place) {
    m_byId.emplace_hint(m_byId.end(), CObjectID(place->ID), place);
    // A map keeps the entry already there, so the first in the list wins a shared number; a
    // repeated identifier behaves likewise in the line above.
    if (place->ImageNumber != 0) m_byNumber.emplace_hint(m_byNumber.end(), place->ImageNumber, place);
    if (place->ObjectID.IsEmpty()) continue;
    Keyed k{place->Kind, false, 0, place};
    k.numeric = CObjectID(place->ObjectID).GetNumericValue(k.value);
    keyed.push_back(k);
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    // Numeric identifiers compare by value, so 9 goes before 10 although its text would sort after
    // it.
    if (a.numeric && b.numeric) return a.value < b.value;
    if (a.numeric != b.numeric) return a.numeric;
    return a.place->ObjectID.View() < b.place->ObjectID.View();
  });
  // Sorted and stable, each entry goes after its equals, where a search would have put it.
  for (const Keyed& k : keyed)
    m_byObject.emplace_hint(m_byObject.end(), ObjectKey(k.kind, CObjectID(k.place->ObjectID)), k.place);
}

void CMatchTable::Add(const CMatchRecord& record) { Index(m_entries.insert(m_entries.end(), record)); }

void CMatchTable::Add(CMatchRecord&& record) { Index(m_entries.insert(m_entries.end(), std::move(record))); }

void CMatchTable::AddAll(std::vector<CMatchRecord>&& records) {
  for (CMatchRecord& record : records) Add(std::move(record));
}

void CMatchTable::InsertBefore(const Position& position, const CMatchRecord& record) {
  if (!position.valid || position.kind < 0 || position.kind > 2) throw LIST_ERROR(E_INVALIDARG);
  // Built before the insertion, because a later build would see the new entry in list order. If it
  // shares number 5 with the entry it precedes, the older entry keeps the number now, but would
  // lose it to the new one in a later build.
  Indexed();
  Index(m_entries.insert(PlaceOf(position), record));
}

CMatchRecord& CMatchTable::Lookup(const CString& id) {
  Indexed();
  auto it = m_byId.find(CObjectID(id));
  if (it == m_byId.end()) throw LIST_ERROR(E_INVALIDARG);
  return *it->second;
}

bool CMatchTable::Exists(const CString& id) const {
  Indexed();
  return m_byId.count(CObjectID(id)) != 0;
}

void CMatchTable::Replace(Place place, const CMatchRecord& record) {
  Indexed();
  // An unchanged object key is left alone: entering it again would move the entry behind its
  // equals, and FindByObject could then land on another one.
  const bool objectChanged = place->Kind != record.Kind || place->ObjectID != record.ObjectID;
  const bool numberChanged = place->ImageNumber != record.ImageNumber;
  // The old keys are worked out from the record itself, so they must be taken out before it is
  // overwritten.
  EraseEntryOf(m_byId, CObjectID(place->ID), place);
  if (objectChanged && !place->ObjectID.IsEmpty())
    EraseEntryOf(m_byObject, ObjectKey(place->Kind, CObjectID(place->ObjectID)), place);
  if (numberChanged && place->ImageNumber != 0) EraseEntryOf(m_byNumber, place->ImageNumber, place);
  *place = record;
  m_byId.emplace(CObjectID(place->ID), place);
  if (objectChanged && !place->ObjectID.IsEmpty())
    m_byObject.emplace(ObjectKey(place->Kind, CObjectID(place->ObjectID)), place);
  if (numberChanged && place->ImageNumber != 0) m_byNumber.emplace(place->ImageNumber, place);
  m_modified = 1;
}

void CMatchTable::Update(const CString& id, const CMatchRecord& record) {
  Indexed();
  auto it = m_byId.find(CObjectID(id));
  if (it == m_byId.end()) throw LIST_ERROR(E_INVALIDARG);
  Replace(it->second, record);
}

CMatchTable::Place CMatchTable::PlaceOf(const Position& position) const {
  // Throws E_HANDLE or E_UNEXPECTED before any iterator is followed.
  position.GetNode();  // an invalid position or an unknown kind throws
  switch (position.kind) {
    case 1:
      return position.byObject->second;
    case 2:
      return position.byNumber->second;
    default:
      return position.sequence;
  }
}

void CMatchTable::UpdateAt(const Position& position, const CMatchRecord& record) {
  if (!position.valid) throw LIST_ERROR(E_INVALIDARG);
  Replace(PlaceOf(position), record);
}

// The place is taken by value because Remove passes it out of an index node that this call
// deletes. The list node goes last, as its fields supply the keys.
void CMatchTable::Erase(Place place) {
  Indexed();
  EraseEntryOf(m_byId, CObjectID(place->ID), place);
  if (!place->ObjectID.IsEmpty())
    EraseEntryOf(m_byObject, ObjectKey(place->Kind, CObjectID(place->ObjectID)), place);
  if (place->ImageNumber != 0) EraseEntryOf(m_byNumber, place->ImageNumber, place);
  m_entries.erase(place);
  m_modified = 1;
}

void CMatchTable::Remove(const CString& id) {
  Indexed();
  auto it = m_byId.find(CObjectID(id));
  if (it == m_byId.end()) throw LIST_ERROR(E_INVALIDARG);
  Erase(it->second);
}

void CMatchTable::RemoveAt(const Position& position) {
  if (position.kind < 0 || position.kind > 2) throw LIST_ERROR(E_UNEXPECTED);
  Erase(PlaceOf(position));
}

void CMatchTable::Clear() {
  m_byId.clear();
  m_byObject.clear();
  m_byNumber.clear();
  m_entries.clear();
  // Lets the next Adds skip the indexes; a newly constructed table, by contrast, indexes from its
  // first Add.
  m_indexed = false;
  m_locked = 0;
  m_modified = 1;
}

// Brings in numbers that were changed directly through a record reference. The modified flag is
// not touched.
void CMatchTable::RebuildNumberIndex() {
  // Without this, the first lookup afterwards would run the build over a number index already
  // filled.
  Indexed();
  m_byNumber.clear();
  for (Place place = m_entries.begin(); place != m_entries.end(); ++place)
    if (place->ImageNumber != 0) m_byNumber.emplace(place->ImageNumber, place);
}

Archive& ReadMatchTable(Archive& ar, CMatchTable& table) {
  table.Clear();
  // Only the major version counts: 0x0105 would pass, 0x0200 throws. By then the table is already
  // empty and marked modified.
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  ar.ReadByte(table.m_locked);
  LONG count = 0;
  ar.ReadDword(count);
  // A stream that fails part-way leaves the entries before the fault in the table.
  ReadMatchEntries(ar, count, table);
  return ar;
}

namespace {
// The usual entry: every text 8-bit ASCII and short.
bool ReadUsualEntry(CUsualReader& in, CMatchRecord& match) {
  // Must take the fields in the same order as ReadEntry. False means the record may be half filled
  // and is to be dropped.
  if (!in.Version1() || !in.ObjectID(match.ID) || !in.Raw(match.ImageNumber) || !in.Version1() ||
      !in.Raw(match.Kind))
    return false;
  if (HasObject(match.Kind) && !in.ObjectID(match.ObjectID)) return false;
  return in.Text(match.Miscellaneous) && in.Raw(match.Flags) && in.Text(match.ExtraText);
}

void ReadMatchEntries(Archive& ar, LONG count, CMatchTable& table) {
  CUsualReader usual(ar);
  // A count of zero or less reads no entries.
  for (LONG i = 0; i < count; ++i) {
    if (usual.Active()) {
      const BYTE* mark = usual.Mark();
      CMatchRecord match;
      if (ReadUsualEntry(usual, match)) {
        table.Add(std::move(match));
        continue;
      }
      // The failed attempt may have used up part of the entry, so go back to its start and let
      // ReadEntry take it whole.
      usual.Rewind(mark);
      ReadEntry(ar, table);
      usual.Follow();
      continue;
    }
    ReadEntry(ar, table);
  }
  usual.Finish();
}

void ReadEntry(Archive& ar, CMatchTable& table) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  CMatchRecord match;
  CObjectID id;
  ReadObjectID(ar, id);
  match.ID = std::move(id);
  ar.ReadDword(match.ImageNumber);
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  ar.ReadDword(match.Kind);
  if (HasObject(match.Kind)) {
    CObjectID object;
    ReadObjectID(ar, object);
    match.ObjectID = std::move(object);
  }
  ar.ReadString(match.Miscellaneous);
  ar.ReadDword(match.Flags);
  ar.ReadString(match.ExtraText);
  // Added only once every field is read, so a failing stream leaves no partial record behind.
  table.Add(std::move(match));
}
}  // namespace

// The field order mirrors ReadEntry, including the second schema word before the kind; change
// both, and ReadUsualEntry, together.
Archive& WriteMatchTable(Archive& ar, const CMatchTable& table) {
  ar.WriteSchema(0x0100);
  ar.WriteByte(table.m_locked);
  ar.WriteDword(DWORD(table.GetCount()));
  for (const CMatchRecord& match : table.GetEntries()) {
    ar.WriteSchema(0x0100);
    WriteObjectID(ar, CObjectID(match.ID));
    ar.WriteLong(match.ImageNumber);
    ar.WriteSchema(0x0100);
    ar.WriteLong(match.Kind);
    if (HasObject(match.Kind)) WriteObjectID(ar, CObjectID(match.ObjectID));
    ar.WriteString(match.Miscellaneous);
    ar.WriteLong(match.Flags);
    ar.WriteString(match.ExtraText);
  }
  return ar;
}
