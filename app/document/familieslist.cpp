/*
 * Stores three parts of a job file, each through a reader and writer pair: the families, the
 * family sets and the attributes of family members. Fields carry no tags, so their order is the
 * format and both halves of a pair must change together. A schema word's high byte selects the
 * layout, and a major the reader does not know throws BadSchema. The sets and attributes are
 * refilled through Add and Set, the same calls that edit them in memory.
 */
#include "document/familieslist.h"

#include "core/archive.h"
#include "document/indexedlistform.h"

// The shared list code reports this list's failures from these lines.
const ListSites CFamiliesList::sites = {LIST_SITE,   // no family has the identifier
                                        LIST_SITE};  // the position is not valid, or its kind is not walked

Archive& ReadFamiliesList(Archive& ar, CFamiliesList& list) {
  return ReadIndexedList(ar, list, LIST_SITE, [](Archive& ar, CFamilyRecord& family) {
    // Only the high byte counts: 0x0205 reads as major 2. Each major keeps the fields of the one
    // before and appends its own, hence the >= tests below.
    const int major = HIBYTE(ar.ReadSchema());
    if (major < 1 || major > 3) throw Archive::BadSchema(__FILE__, __LINE__);
    ReadRecordHead(ar, family.ID, family.Name, family.Details, family.OwnDetails);
    if (major >= 2) {
      ar.ReadString(family.Key);
      ar.ReadString(family.Tags);
    }
    if (major >= 3) {
      ar.ReadString(family.Label);
      ar.ReadByte(family.Flag);
    }
  });
}

Archive& WriteFamiliesList(Archive& ar, const CFamiliesList& list) {
  return WriteIndexedList(ar, list, [](Archive& ar, const CFamilyRecord& family) {
    // The record gets the lowest major that holds its filled fields, tested from the newest down.
    // A family with a Label but no Key or Tags becomes 3, stored as 0x0300, and its empty Key and
    // Tags are still written because the reader expects them there.
    int major = 1;
    if (!family.Label.IsEmpty() || family.Flag)
      major = 3;
    else if (!family.Key.IsEmpty() || !family.Tags.IsEmpty())
      major = 2;
    ar.WriteSchema(WORD(major << 8));
    WriteRecordHead(ar, family.ID, family.Name, family.Details, family.OwnDetails);
    if (major >= 2) {
      ar.WriteString(family.Key);
      ar.WriteString(family.Tags);
    }
    if (major >= 3) {
      ar.WriteString(family.Label);
      ar.WriteByte(family.Flag);
    }
  });
}

// ---- family sets ----

const CFamilySetRecord& CFamilySets::Get(const CString& id) const {
  static const CFamilySetRecord empty;
  auto it = m_sets.find(CObjectID(id));
  return it == m_sets.end() ? empty : it->second;
}

void CFamilySets::Add(const CFamilySetRecord& set) {
  // A set with the same ID is replaced. Its old key may still be in m_byKey, so the index is
  // dropped whole and rebuilt by the next FindByKey.
  m_sets[set.ID] = set;
  m_byKey.clear();
}

void CFamilySets::Remove(const CString& id) {
  m_sets.erase(CObjectID(id));
  m_byKey.clear();
}

CString CFamilySets::FindByKey(const CString& key) const {
  // emplace keeps the first entry for a key, so when two sets share one, the set whose identifier
  // sorts first is found. Sets with an empty key are indexed as well.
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
  // Emptied only after the header passes, so a bad header leaves the old sets in place. A failure
  // further on leaves the sets read up to then.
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
  // operator[] inserts what it does not find, so merely asking about a member adds an entry that
  // WriteFamilyMemberAtts will store.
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
  // The family's own entry stays even when its last member goes; it is then written with a member
  // count of 0.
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
      // Here the schema word follows the identifier, whereas a family set has it first.
      if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
      CString sortOrder;
      ar.ReadString(sortOrder);
      WORD responsibility = 0;
      ar.ReadWord(responsibility);
      // Families arise only through Set, so one stored with no members leaves no entry after
      // reading.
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
