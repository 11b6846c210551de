/*
 * Keeps group records in a linked list and indexes them three ways: identifier to list position,
 * key to identifier, and image-to-group links. Set and Remove change the list and the indexes
 * together, so code that edits a record through the non-const Get must leave its Key and Images
 * alone, or the lookups go stale. ReadGroupsList passes each record through Set, which rebuilds
 * the indexes, and WriteGroupsList writes in identifier order, not in list order.
 */
#include "document/groupslist.h"

#include <algorithm>

#include "core/archive.h"
#include "document/recordlist.h"

namespace {

bool HasImage(const CGroupRecord& record, const CObjectID& image) {
  return std::any_of(record.Images.begin(), record.Images.end(),
                     [&](const CGroupImage& entry) { return entry.ImageID == image; });
}

}  // namespace

CGroupRecord& CGroupsList::Get(const CString& id) {
  auto it = m_byId.find(CObjectID(id));
  if (it == m_byId.end()) throw LIST_ERROR(E_INVALIDARG);
  return it->second->Record;
}

const CGroupRecord& CGroupsList::Get(const CString& id) const {
  return const_cast<CGroupsList*>(this)->Get(id);
}

void CGroupsList::Set(const CString& id, const CGroupRecord& record) {
  const CObjectID group(id);
  auto it = m_byId.find(group);
  if (it == m_byId.end()) {
    // A std::list iterator stays valid while other entries come and go, so m_byId can hold it
    // until this entry is erased.
    auto place = m_groups.insert(m_groups.end(), Entry{group, record});
    m_byId.emplace(group, place);
    // An empty key is not indexed. emplace leaves an existing entry as it is, so of two groups
    // with the same key the first one entered stays the one found.
    if (!record.Key.IsEmpty()) m_byKey.emplace(record.Key, group);
    for (const CGroupImage& image : record.Images) m_imageLinks.Add(image.ImageID, group);
    return;
  }
  CGroupRecord& stored = it->second->Record;
  // Both loops need the old record, so they run before the assignment. With images A, B stored and
  // B, C given, A's link goes, C's is added and B's stays.
  for (const CGroupImage& image : stored.Images)
    if (!HasImage(record, image.ImageID)) m_imageLinks.RemoveLink(image.ImageID, group);
  for (const CGroupImage& image : record.Images)
    if (!HasImage(stored, image.ImageID)) m_imageLinks.Add(image.ImageID, group);
  const CString oldKey = stored.Key;
  stored = record;
  if (oldKey != record.Key) {
    if (!oldKey.IsEmpty()) EraseEntryOf(m_byKey, oldKey, group);
    if (!record.Key.IsEmpty()) m_byKey.emplace(record.Key, group);
  }
}

void CGroupsList::Remove(const CString& id) {
  auto it = m_byId.find(CObjectID(id));
  if (it == m_byId.end()) throw LIST_ERROR(E_INVALIDARG);
  const CObjectID group = it->second->ID;
  const CGroupRecord& record = it->second->Record;
  // The record lives inside the list entry, so its key is used before the entry is erased.
  if (!record.Key.IsEmpty()) EraseEntryOf(m_byKey, record.Key, group);
  m_imageLinks.RemoveSecond(group);
  m_groups.erase(it->second);
  m_byId.erase(it);
}

void CGroupsList::Clear() {
  m_byId.clear();
  m_byKey.clear();
  m_imageLinks.RemoveAll();
  m_groups.clear();
}

std::vector<CString> CGroupsList::GetAll() const {
  std::vector<CString> ids;
  for (const auto& entry : m_byId) ids.push_back(entry.first);
  return ids;
}

CString CGroupsList::FindByKey(const CString& key) const {
  auto it = m_byKey.find(key);
  return it == m_byKey.end() ? CString() : CString(it->second);
}

std::vector<CString> CGroupsList::GetImagesOfGroup(const CString& id) const {
  std::vector<CString> images;
  auto [first, last] = m_imageLinks.bySecond.equal_range(CObjectID(id));
  for (; first != last; ++first)
    if (first->first == id) images.push_back(first->second);
  return images;
}

std::vector<CString> CGroupsList::GetGroupsOfImage(const CString& image) const {
  std::vector<CString> groups;
  auto [first, last] = m_imageLinks.byFirst.equal_range(CObjectID(image));
  for (; first != last; ++first)
    if (first->first == image) groups.push_back(first->second);
  return groups;
}

Archive& ReadGroupsList(Archive& ar, CGroupsList& list) {
  // Checked before the clear, so a wrong major version leaves the present groups untouched.
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  list.Clear();
  LONG count = 0;
  ar.ReadDword(count);
  // A count of zero or less leaves the list empty; a repeated identifier replaces the record read
  // before it.
  for (LONG i = 0; i < count; ++i) {
    CObjectID id;
    ReadObjectID(ar, id);
    CGroupRecord record;
    ReadGroupRecord(ar, record);
    list.Set(id, record);
  }
  return ar;
}

Archive& WriteGroupsList(Archive& ar, const CGroupsList& list) {
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(list.GetCount()));
  for (const CString& id : list.GetAll()) {
    WriteObjectID(ar, CObjectID(id));
    WriteGroupRecord(ar, list.Get(id));
  }
  return ar;
}
