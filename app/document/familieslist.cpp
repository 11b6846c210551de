#include "document/familieslist.h"

#include "core/archive.h"

// ---- positions ----

CFamiliesList::Position& CFamiliesList::Position::operator=(const Position& other) {
  valid = other.valid;
  if (!other.valid) return *this;
  kind = other.kind;
  switch (kind) {
    case 0:
      sequence = other.sequence;
      break;
    case 1:
      byName = other.byName;
      break;
    case 2:
      byLabel = other.byLabel;
      break;
  }
  return *this;
}

CObjectID CFamiliesList::Position::GetID() const {
  if (!valid) throw LIST_ERROR(E_HANDLE);
  switch (kind) {
    case 0:
      return sequence->ID;
    case 1:
      return byName->second->ID;
    case 2:
      return byLabel->second->ID;
  }
  throw LIST_ERROR(E_UNEXPECTED);
}

CFamiliesList::Position CFamiliesList::GetPosition(int32_t kind) {
  Position p;
  p.kind = kind;
  switch (kind) {
    case 0:
      p.sequence = m_records.begin();
      p.valid = p.sequence != m_records.end();
      break;
    case 1:
      p.byName = m_byName.begin();
      p.valid = p.byName != m_byName.end();
      break;
    case 2:
      p.byLabel = m_byLabel.begin();
      p.valid = p.byLabel != m_byLabel.end();
      break;
    default:
      throw LIST_ERROR(E_INVALIDARG);
  }
  return p;
}

CFamiliesList::Position CFamiliesList::GetNext(const Position& position) {
  Position p(position);
  switch (p.kind) {
    case 0:
      p.valid = ++p.sequence != m_records.end();
      break;
    case 1:
      p.valid = ++p.byName != m_byName.end();
      break;
    case 2:
      p.valid = ++p.byLabel != m_byLabel.end();
      break;
    default:
      throw LIST_ERROR(E_INVALIDARG);
  }
  return p;
}

// ---- records ----

CFamilyRecord& CFamiliesList::Get(const CString& id) {
  auto it = m_byId.find(CObjectID(id));
  if (it == m_byId.end()) throw LIST_ERROR(E_INVALIDARG);
  return *it->second;
}

bool CFamiliesList::Exists(const CString& id) const { return m_byId.count(CObjectID(id)) != 0; }

void CFamiliesList::Insert(CFamilyRecord& record) {
  const Place place = m_records.insert(m_records.end(), record);
  m_byId.emplace(record.ID, place);
  m_byName.emplace(record.Name, place);
  if (!record.Label.IsEmpty()) m_byLabel.emplace(record.Label, place);
  const CStringA& gid = GetDigestKey(record.ID, record.GID);
  if (!gid.IsEmpty()) m_byGID.emplace(gid, place);
  if (!record.Key.IsEmpty()) m_byKey.emplace(record.Key, place);
  m_modified = 1;
}

void CFamiliesList::Remove(const CString& id) {
  auto it = m_byId.find(CObjectID(id));
  if (it == m_byId.end()) throw LIST_ERROR(E_INVALIDARG);
  const Place place = it->second;
  m_byId.erase(it);
  EraseEntryOf(m_byName, place->Name, place);
  if (!place->Label.IsEmpty()) EraseEntryOf(m_byLabel, place->Label, place);
  const CStringA gid = DerivedGID(place->ID, place->GID);
  if (!gid.IsEmpty()) EraseEntryOf(m_byGID, gid, place);
  if (!place->Key.IsEmpty()) EraseEntryOf(m_byKey, place->Key, place);
  m_records.erase(place);
  m_modified = 1;
}

void CFamiliesList::Clear() {
  m_byId.clear();
  m_byName.clear();
  m_byLabel.clear();
  m_byGID.clear();
  m_byKey.clear();
  m_records.clear();
  m_modified = 1;
}

void CFamiliesList::SetKey(const CString& id, const CString& key) {
  auto it = m_byId.find(CObjectID(id));
  if (it == m_byId.end()) throw LIST_ERROR(E_INVALIDARG);
  const Place place = it->second;
  if (!place->Key.IsEmpty()) EraseEntryOf(m_byKey, place->Key, place);
  place->Key = key;
  if (!key.IsEmpty()) m_byKey.emplace(key, place);
  m_modified = 1;
}

void CFamiliesList::SetLabel(const CString& id, const CString& label) {
  auto it = m_byId.find(CObjectID(id));
  if (it == m_byId.end()) throw LIST_ERROR(E_INVALIDARG);
  const Place place = it->second;
  if (!place->Label.IsEmpty()) EraseEntryOf(m_byLabel, place->Label, place);
  place->Label = label;
  if (!label.IsEmpty()) m_byLabel.emplace(label, place);
  m_modified = 1;
}

CString CFamiliesList::FindByGID(const CStringA& gid) const {
  auto it = m_byGID.find(gid);
  return it == m_byGID.end() ? CString() : CString(it->second->ID);
}

CString CFamiliesList::FindByKey(const CString& key) const {
  auto it = m_byKey.find(key);
  return it == m_byKey.end() ? CString() : CString(it->second->ID);
}

std::vector<CString> CFamiliesList::FindByLabel(const CString& label) const {
  std::vector<CString> ids;
  auto [first, last] = m_byLabel.equal_range(label);
  for (; first != last; ++first) ids.push_back(first->second->ID);
  return ids;
}

Archive& ReadFamiliesList(Archive& ar, CFamiliesList& list) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  list.Clear();
  LONG count = 0;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    const int major = HIBYTE(ar.ReadSchema());
    if (major < 1 || major > 3) throw Archive::BadSchema(__FILE__, __LINE__);
    CFamilyRecord family;
    ReadObjectID(ar, family.ID);
    ar.ReadString(family.Name);
    ReadDetailValues(ar, family.Details);
    ReadDetails(ar, family.OwnDetails);
    if (major >= 2) {
      ar.ReadString(family.Key);
      ar.ReadString(family.Tags);
    }
    if (major >= 3) {
      ar.ReadString(family.Label);
      ar.ReadByte(family.Flag);
    }
    list.Insert(family);
  }
  return ar;
}

Archive& WriteFamiliesList(Archive& ar, const CFamiliesList& list) {
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(list.GetCount()));
  for (const CFamilyRecord& family : list.GetRecords()) {
    int major = 1;
    if (!family.Label.IsEmpty() || family.Flag)
      major = 3;
    else if (!family.Key.IsEmpty() || !family.Tags.IsEmpty())
      major = 2;
    ar.WriteSchema(WORD(major << 8));
    WriteObjectID(ar, family.ID);
    ar.WriteString(family.Name);
    WriteDetailValues(ar, family.Details);
    WriteDetails(ar, family.OwnDetails);
    if (major >= 2) {
      ar.WriteString(family.Key);
      ar.WriteString(family.Tags);
    }
    if (major >= 3) {
      ar.WriteString(family.Label);
      ar.WriteByte(family.Flag);
    }
  }
  return ar;
}

// ---- family sets ----

const CFamilySetRecord& CFamilySets::Get(const CString& id) const {
  static const CFamilySetRecord empty;
  auto it = m_sets.find(CObjectID(id));
  return it == m_sets.end() ? empty : it->second;
}

void CFamilySets::Add(const CFamilySetRecord& set) {
  m_sets[set.ID] = set;
  m_byKey.clear();
}

void CFamilySets::Remove(const CString& id) {
  m_sets.erase(CObjectID(id));
  m_byKey.clear();
}

CString CFamilySets::FindByKey(const CString& key) const {
  if (m_byKey.empty())
    for (const auto& [id, set] : m_sets) m_byKey.emplace(set.Key, id);
  auto it = m_byKey.find(key);
  return it == m_byKey.end() ? CString() : CString(it->second);
}

std::vector<CString> CFamilySets::GetIDs() const {
  std::vector<CString> ids;
  for (const auto& entry : m_sets) ids.push_back(entry.first);
  return ids;
}

void CFamilySets::Clear() {
  m_sets.clear();
  m_byKey.clear();
}

Archive& ReadFamilySets(Archive& ar, CFamilySets& sets) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  sets.Clear();
  LONG count = 0;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    CFamilySetRecord set;
    ReadObjectID(ar, set.ID);
    ar.ReadString(set.Name);
    ar.ReadString(set.Key);
    ar.ReadString(set.Text);
    ar.ReadDword(set.Number);
    sets.Add(set);
  }
  return ar;
}

Archive& WriteFamilySets(Archive& ar, const CFamilySets& sets) {
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(sets.GetMap().size()));
  for (const auto& [id, set] : sets.GetMap()) {
    ar.WriteSchema(0x0100);
    WriteObjectID(ar, set.ID);
    ar.WriteString(set.Name);
    ar.WriteString(set.Key);
    ar.WriteString(set.Text);
    ar.WriteDword(set.Number);
  }
  return ar;
}

// ---- members' attributes ----

CFamilyMemberAtt& CFamilyMemberAtts::Get(const CString& family, const CString& subject) {
  return m_families[CObjectID(family)][CObjectID(subject)];
}

void CFamilyMemberAtts::Set(const CString& family, const CString& subject, const CString& sortOrder,
                            bool responsibility) {
  CFamilyMemberAtt& att = Get(family, subject);
  att.SortOrder = sortOrder;
  att.Responsibility = responsibility;
}

void CFamilyMemberAtts::RemoveFamily(const CString& family) { m_families.erase(CObjectID(family)); }

void CFamilyMemberAtts::RemoveMember(const CString& subject) {
  for (auto& entry : m_families) entry.second.erase(CObjectID(subject));
}

Archive& ReadFamilyMemberAtts(Archive& ar, CFamilyMemberAtts& atts) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  atts.Clear();
  LONG families = 0;
  ar.ReadDword(families);
  for (LONG f = 0; f < families; ++f) {
    CObjectID family;
    ReadObjectID(ar, family);
    LONG members = 0;
    ar.ReadDword(members);
    for (LONG m = 0; m < members; ++m) {
      CObjectID subject;
      ReadObjectID(ar, subject);
      if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
      CString sortOrder;
      ar.ReadString(sortOrder);
      WORD responsibility = 0;
      ar.ReadWord(responsibility);
      atts.Set(family, subject, sortOrder, responsibility != 0);
    }
  }
  return ar;
}

Archive& WriteFamilyMemberAtts(Archive& ar, const CFamilyMemberAtts& atts) {
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(atts.GetMap().size()));
  for (const auto& [family, members] : atts.GetMap()) {
    WriteObjectID(ar, family);
    ar.WriteDword(DWORD(members.size()));
    for (const auto& [subject, att] : members) {
      WriteObjectID(ar, subject);
      ar.WriteSchema(0x0100);
      ar.WriteString(att.SortOrder);
      ar.WriteWord(att.Responsibility ? 1 : 0);
    }
  }
  return ar;
}
