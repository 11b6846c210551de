#include "document/itemslist.h"

#include "core/archive.h"

CItemsList::Position& CItemsList::Position::operator=(const Position& other) {
  valid = other.valid;
  if (!other.valid) return *this;
  kind = other.kind;
  if (kind == 0)
    sequence = other.sequence;
  else if (kind == 1)
    byLabel = other.byLabel;
  return *this;
}

CObjectID CItemsList::Position::GetID() const {
  if (!valid) throw LIST_ERROR(E_HANDLE);
  if (kind == 0) return sequence->ID;
  if (kind == 1) return byLabel->second->ID;
  throw LIST_ERROR(E_UNEXPECTED);
}

CItemsList::Position CItemsList::GetPosition(int32_t kind) {
  Position p;
  p.kind = kind;
  if (kind == 0) {
    p.sequence = m_records.begin();
    p.valid = p.sequence != m_records.end();
  } else if (kind == 1) {
    p.byLabel = m_byLabel.begin();
    p.valid = p.byLabel != m_byLabel.end();
  } else {
    throw LIST_ERROR(E_INVALIDARG);
  }
  return p;
}

CItemsList::Position CItemsList::GetNext(const Position& position) {
  Position p(position);
  if (p.kind == 0)
    p.valid = ++p.sequence != m_records.end();
  else if (p.kind == 1)
    p.valid = ++p.byLabel != m_byLabel.end();
  else
    throw LIST_ERROR(E_INVALIDARG);
  return p;
}

CItemsList::Place CItemsList::Find(const CString& id, int line) {
  auto it = m_byId.find(CObjectID(id));
  if (it == m_byId.end()) throw CMyException(E_INVALIDARG, "E_INVALIDARG", __FILE__, line);
  return it->second;
}

void CItemsList::Insert(CItemRecord& record) {
  const Place place = m_records.insert(m_records.end(), record);
  // Stored lists come back in identifier order; the hint then saves the search.
  m_byId.emplace_hint(m_byId.end(), record.ID, place);
  const CStringA& gid = GetDigestKey(record.ID, record.GID);
  if (!gid.IsEmpty()) m_byGID.emplace(gid, place);
  if (!record.Key.IsEmpty()) m_byKey.emplace(record.Key, place);
  if (!record.Label.IsEmpty()) m_byLabel.emplace(record.Label, place);
  if (record.RetouchPending) m_retouch.insert(record.ID);
  m_modified = 1;
}

CItemRecord& CItemsList::Get(const CString& id) { return *Find(id, __LINE__); }

bool CItemsList::Exists(const CString& id) const { return m_byId.count(CObjectID(id)) != 0; }

void CItemsList::Remove(const CString& id) {
  const Place place = Find(id, __LINE__);
  m_byId.erase(CObjectID(id));
  const CStringA gid = DerivedGID(place->ID, place->GID);
  if (!gid.IsEmpty()) EraseEntryOf(m_byGID, gid, place);
  // Another subject whose key differs only in case keeps its entry.
  if (!place->Key.IsEmpty()) EraseEntryOf(m_byKey, place->Key, place);
  if (!place->Label.IsEmpty()) EraseEntryOf(m_byLabel, place->Label, place);
  if (place->RetouchPending) m_retouch.erase(place->ID);
  m_records.erase(place);
  m_modified = 1;
}

void CItemsList::Clear() {
  m_byId.clear();
  m_byLabel.clear();
  m_byGID.clear();
  m_byKey.clear();
  m_retouch.clear();
  m_records.clear();
  m_modified = 0;
}

void CItemsList::SetFlag(const CString& id, bool value) {
  Find(id, __LINE__)->Flag = value;
  m_modified = 1;
}

void CItemsList::SetKey(const CString& id, const CString& key) {
  const Place place = Find(id, __LINE__);
  if (!place->Key.IsEmpty()) EraseEntryOf(m_byKey, place->Key, place);
  place->Key = key;
  if (!key.IsEmpty()) m_byKey.emplace(key, place);
  m_modified = 1;
}

void CItemsList::SetLabel(const CString& id, const CString& label) {
  const Place place = Find(id, __LINE__);
  if (!place->Label.IsEmpty()) EraseEntryOf(m_byLabel, place->Label, place);
  place->Label = label;
  if (!label.IsEmpty()) m_byLabel.emplace(label, place);
  m_modified = 1;
}

void CItemsList::SetRetouchPending(const CString& id, bool pending) {
  const Place place = Find(id, __LINE__);
  place->RetouchPending = pending;
  if (pending)
    m_retouch.insert(place->ID);
  else
    m_retouch.erase(place->ID);
  m_modified = 1;
}

void CItemsList::SetValue(const CString& id, const CString& field, const VARIANT& value) {
  const Place place = Find(id, __LINE__);
  if (value.vt == VT_EMPTY)
    place->Values.Remove(field);
  else
    place->Values.SetValue(field, value);
  m_modified = 1;
}

void CItemsList::SetValues(const CString& id, const CDetailValues& values) {
  Find(id, __LINE__)->Values = values;
  m_modified = 1;
}

CString CItemsList::FindByKey(const CString& key) const {
  auto it = m_byKey.find(key);
  return it == m_byKey.end() ? CString() : CString(it->second->ID);
}

CString CItemsList::FindByGID(const CStringA& gid) const {
  auto it = m_byGID.find(gid);
  return it == m_byGID.end() ? CString() : CString(it->second->ID);
}

std::vector<CString> CItemsList::FindByLabel(const CString& label) const {
  std::vector<CString> ids;
  auto [first, last] = m_byLabel.equal_range(label);
  for (; first != last; ++first) ids.push_back(first->second->ID);
  return ids;
}

std::vector<CString> CItemsList::GetRetouchPending() const { return {m_retouch.begin(), m_retouch.end()}; }

Archive& ReadItemsList(Archive& ar, CItemsList& list) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  list.Clear();
  LONG count = 0;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    const WORD word = ar.ReadSchema();
    const int major = HIBYTE(word);
    if (major < 1 || major > 3) throw Archive::BadSchema(__FILE__, __LINE__);
    CItemRecord item;
    item.RetouchPending = (word & 1) != 0;
    ReadObjectID(ar, item.ID);
    ar.ReadString(item.Label);
    ReadDetailValues(ar, item.Values);
    ReadDetails(ar, item.OwnDetails);
    if (major >= 2) {
      ar.ReadString(item.Key);
      DWORD flag = 0;
      ar.ReadDword(flag);
      item.Flag = (flag & 1) != 0;
    }
    if (major == 3) {
      CString discarded;
      ar.ReadString(discarded);
    }
    list.Insert(item);
  }
  return ar;
}

Archive& WriteItemsList(Archive& ar, const CItemsList& list) {
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(list.GetCount()));
  for (const CItemRecord& item : list.GetRecords()) {
    const bool v2 = !item.Key.IsEmpty() || item.Flag;
    ar.WriteSchema(WORD((v2 ? 0x0200 : 0x0100) | (item.RetouchPending ? 1 : 0)));
    WriteObjectID(ar, item.ID);
    ar.WriteString(item.Label);
    WriteDetailValues(ar, item.Values);
    WriteDetails(ar, item.OwnDetails);
    if (v2) {
      ar.WriteString(item.Key);
      ar.WriteDword(item.Flag ? 1 : 0);
    }
  }
  return ar;
}
