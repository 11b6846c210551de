#include "document/folderslist.h"

#include "core/archive.h"

CFoldersList::Position& CFoldersList::Position::operator=(const Position& other) {
  valid = other.valid;
  if (!other.valid) return *this;
  kind = other.kind;
  if (kind == 0)
    sequence = other.sequence;
  else if (kind == 1)
    byName = other.byName;
  return *this;
}

CObjectID CFoldersList::Position::GetID() const {
  if (!valid) throw LIST_ERROR(E_HANDLE);
  if (kind == 0) return sequence->ID;
  if (kind == 1) return byName->second->ID;
  throw LIST_ERROR(E_UNEXPECTED);
}

CFoldersList::Position CFoldersList::GetPosition(int32_t kind) {
  Position p;
  p.kind = kind;
  if (kind == 0) {
    p.sequence = m_records.begin();
    p.valid = p.sequence != m_records.end();
  } else if (kind == 1) {
    p.byName = m_byName.begin();
    p.valid = p.byName != m_byName.end();
  } else {
    throw LIST_ERROR(E_INVALIDARG);
  }
  return p;
}

CFoldersList::Position CFoldersList::GetNext(const Position& position) {
  Position p(position);
  if (p.kind == 0)
    p.valid = ++p.sequence != m_records.end();
  else if (p.kind == 1)
    p.valid = ++p.byName != m_byName.end();
  else
    throw LIST_ERROR(E_INVALIDARG);
  return p;
}

CFolderRecord& CFoldersList::Get(const CString& id) {
  auto it = m_byId.find(CObjectID(id));
  if (it == m_byId.end()) throw LIST_ERROR(E_INVALIDARG);
  return *it->second;
}

bool CFoldersList::Exists(const CString& id) const { return m_byId.count(CObjectID(id)) != 0; }

void CFoldersList::Insert(CFolderRecord& record) {
  const Place place = m_records.insert(m_records.end(), record);
  m_byId.emplace(record.ID, place);
  m_byName.emplace(record.Name, place);
  const CStringA& gid = GetDigestKey(record.ID, record.GID);
  if (!gid.IsEmpty()) m_byGID.emplace(gid, place);
  if (!record.Key.IsEmpty()) m_byKey.emplace(record.Key, place);
  m_modified = 1;
}

void CFoldersList::Remove(const CString& id) {
  auto it = m_byId.find(CObjectID(id));
  if (it == m_byId.end()) throw LIST_ERROR(E_INVALIDARG);
  const Place place = it->second;
  m_byId.erase(it);
  EraseEntryOf(m_byName, place->Name, place);
  const CStringA gid = DerivedGID(place->ID, place->GID);
  if (!gid.IsEmpty()) EraseEntryOf(m_byGID, gid, place);
  if (!place->Key.IsEmpty()) EraseEntryOf(m_byKey, place->Key, place);
  m_records.erase(place);
  m_modified = 1;
}

void CFoldersList::Clear() {
  m_byId.clear();
  m_byName.clear();
  m_byGID.clear();
  m_byKey.clear();
  m_records.clear();
  m_modified = 1;
}

CString CFoldersList::FindByGID(const CStringA& gid) const {
  auto it = m_byGID.find(gid);
  return it == m_byGID.end() ? CString() : CString(it->second->ID);
}

CString CFoldersList::FindByKey(const CString& key) const {
  auto it = m_byKey.find(key);
  return it == m_byKey.end() ? CString() : CString(it->second->ID);
}

Archive& ReadFoldersList(Archive& ar, CFoldersList& list) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  list.Clear();
  LONG count = 0;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    const int major = HIBYTE(ar.ReadSchema());
    if (major != 1 && major != 2) throw Archive::BadSchema(__FILE__, __LINE__);
    CFolderRecord folder;
    ReadObjectID(ar, folder.ID);
    ar.ReadString(folder.Name);
    ReadDetailValues(ar, folder.Details);
    ReadDetails(ar, folder.OwnDetails);
    if (major == 2) {
      ar.ReadString(folder.Key);
      ar.ReadString(folder.Tags);
    }
    list.Insert(folder);
  }
  return ar;
}

Archive& WriteFoldersList(Archive& ar, const CFoldersList& list) {
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(list.GetCount()));
  for (const CFolderRecord& folder : list.GetRecords()) {
    const bool v2 = !folder.Key.IsEmpty() || !folder.Tags.IsEmpty();
    ar.WriteSchema(v2 ? 0x0200 : 0x0100);
    WriteObjectID(ar, folder.ID);
    ar.WriteString(folder.Name);
    WriteDetailValues(ar, folder.Details);
    WriteDetails(ar, folder.OwnDetails);
    if (v2) {
      ar.WriteString(folder.Key);
      ar.WriteString(folder.Tags);
    }
  }
  return ar;
}
