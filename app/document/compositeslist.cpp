/*
 * Keeps composite records in a map by id, with a key index and four link tables derived from them.
 * Set and Remove change single records and update the derived tables in step, while Clear empties
 * everything together. Lookups that need a record go through Find, which throws for an unknown id;
 * key and link queries answer empty instead. The archive form holds just ids and records, so
 * reading rebuilds the indexes by passing each record through Set.
 */
#include "document/compositeslist.h"

#include "core/archive.h"
#include "core/myexception.h"

namespace {

// Set and Remove loop over these so that the four lists are treated alike; a list added here also
// needs its own case in Links, whose last return takes whatever was not matched.
constexpr std::vector<CObjectID> CItemsSet::*kLists[] = {
    &CItemsSet::IncludedFolders, &CItemsSet::ExcludedFolders, &CItemsSet::IncludedSubjects,
    &CItemsSet::ExcludedSubjects};

bool Contains(const std::vector<CObjectID>& ids, const CObjectID& id) {
  for (const auto& other : ids)
    if (other == id) return true;
  return false;
}

}  // namespace

CObjectLinksManyMany& CCompositesList::Links(Lists list) {
  if (list == &CItemsSet::IncludedFolders) return m_includedFolders;
  if (list == &CItemsSet::ExcludedFolders) return m_excludedFolders;
  if (list == &CItemsSet::IncludedSubjects) return m_includedSubjects;
  return m_excludedSubjects;
}

// The caller passes its own line so that the exception tells which lookup failed.
const CCompositeHolder& CCompositesList::Find(const CString& id, int line) const {
  auto it = m_composites.find(CObjectID(id));
  if (it == m_composites.end()) throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, line);
  return it->second;
}

const CCompositeHolder& CCompositesList::Get(const CString& id) const { return Find(id, __LINE__); }

bool CCompositesList::Has(const CString& id) const { return m_composites.count(CObjectID(id)) != 0; }

const CSharedIDSet& CCompositesList::GetEntry(const CString& id) const {
  return Find(id, __LINE__).Items.SubjectsWithoutCopies;
}

void CCompositesList::IndexKey(const CString& key, const CObjectID& id) {
  // emplace leaves an existing entry alone, so of two composites sharing a key the first one
  // indexed stays the answer of FindByKey.
  if (!key.IsEmpty()) m_keys.emplace(key.GetStdString(), id);
}

void CCompositesList::UnindexKey(const CString& key, const CObjectID& id) {
  if (key.IsEmpty()) return;
  auto it = m_keys.find(key.GetStdString());
  if (it == m_keys.end() || it->second != id) return;
  m_keys.erase(it);
  // The heir is the first other holder in id order: if A, B and C share a key and A loses it, B is
  // found next.
  for (const auto& [other, composite] : m_composites)
    if (other != id && composite.Key == key) {
      m_keys.emplace(key.GetStdString(), other);
      break;
    }
}

void CCompositesList::Set(const CString& id, const CCompositeHolder& composite) {
  const CObjectID key(id);
  auto it = m_composites.find(key);
  if (it == m_composites.end()) {
    m_composites.emplace(key, composite);
    IndexKey(composite.Key, key);
    for (Lists list : kLists)
      for (const auto& object : composite.Items.*list) Links(list).Add(key, object);
    return;
  }
  CCompositeHolder& stored = it->second;
  for (Lists list : kLists) {
    // Only differences reach the link tables: with A, B stored and B, C given, A is unlinked, C is
    // linked and B is left alone. Both loops need the old lists, so they run before the record is
    // overwritten.
    for (const auto& object : stored.Items.*list)
      if (!Contains(composite.Items.*list, object)) Links(list).RemoveLink(key, object);
    for (const auto& object : composite.Items.*list)
      if (!Contains(stored.Items.*list, object)) Links(list).Add(key, object);
  }
  // Copied because the assignment below overwrites the stored key that UnindexKey still has to
  // look up.
  const CString oldKey = stored.Key;
  stored = composite;
  if (oldKey != composite.Key) {
    UnindexKey(oldKey, key);
    IndexKey(composite.Key, key);
  }
}

void CCompositesList::Remove(const CString& id) {
  const CCompositeHolder& stored = Find(id, __LINE__);
  const CObjectID key(id);
  // stored refers into the map, so its key is copied and its links are dropped before the erase
  // destroys it.
  const CString oldKey = stored.Key;
  for (Lists list : kLists)
    for (const auto& object : stored.Items.*list) Links(list).RemoveLink(key, object);
  m_composites.erase(key);
  UnindexKey(oldKey, key);
}

void CCompositesList::Clear() {
  m_composites.clear();
  m_keys.clear();
  m_includedFolders.RemoveAll();
  m_excludedFolders.RemoveAll();
  m_includedSubjects.RemoveAll();
  m_excludedSubjects.RemoveAll();
}

std::vector<CObjectID> CCompositesList::GetIds() const {
  std::vector<CObjectID> ids;
  for (const auto& entry : m_composites) ids.push_back(entry.first);
  return ids;
}

CString CCompositesList::FindByKey(const CString& key) const {
  auto it = m_keys.find(key.GetStdString());
  return it == m_keys.end() ? CString() : CString(it->second);
}

std::vector<CObjectID> CCompositesList::Linked(const CObjectLinksManyMany& links, const CString& id) const {
  std::vector<CObjectID> ids;
  auto [first, last] = links.byFirst.equal_range(CObjectID(id));
  for (auto it = first; it != last; ++it)
    if (it->first == id) ids.push_back(it->second);
  return ids;
}

std::vector<CObjectID> CCompositesList::GetFolders(const CString& id, bool included) const {
  return Linked(included ? m_includedFolders : m_excludedFolders, id);
}

std::vector<CObjectID> CCompositesList::GetSubjects(const CString& id, bool included) const {
  return Linked(included ? m_includedSubjects : m_excludedSubjects, id);
}

Archive& ReadCompositesList(Archive& ar, CCompositesList& list) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  // Cleared after the schema check, so a refused schema leaves the list as it was; a failure
  // further on leaves the records read so far.
  list.Clear();
  LONG count = 0;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    CObjectID id;
    ReadObjectID(ar, id);
    CCompositeHolder composite;
    ReadComposite(ar, composite, id);
    // A repeated id replaces the earlier record, links included.
    list.Set(id, composite);
  }
  return ar;
}

Archive& WriteCompositesList(Archive& ar, const CCompositesList& list) {
  ar.WriteSchema(0x0100);
  // Ids come in map order, so the output does not depend on the order of insertion, and on reading
  // a shared key goes to its lowest id.
  const std::vector<CObjectID> ids = list.GetIds();
  ar.WriteLong(LONG(ids.size()));
  for (const auto& id : ids) {
    WriteObjectID(ar, id);
    WriteComposite(ar, list.Get(id));
  }
  return ar;
}
