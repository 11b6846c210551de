// The families of a job file, the family sets and the family members' attributes.
#pragma once

#include <map>
#include <vector>

#include "document/details.h"
#include "document/indexedlist.h"

struct CFamilyRecord {
  CObjectID ID;
  CStringA GID;  // derived from ID on insertion when empty; never stored
  CString Key;
  CString Label;
  CString Name;
  CString Tags;
  CDetailValues Details;
  CDetails OwnDetails;
  BYTE Flag = 0;
};

class CFamiliesList : public CIndexedList<CFamiliesList, CFamilyRecord> {
 public:
  // Position kind 1 walks by name; kind 2 by label, case ignored, leaving out families without one.
  static constexpr ListWalk<CFamilyRecord> walks[] = {
      {.field = &CFamilyRecord::Name, .ignoreCase = false, .withEmpty = true},
      {.field = &CFamilyRecord::Label, .ignoreCase = true, .withEmpty = false}};
  static const ListSites sites;

  using CIndexedList::SetKey;
  void SetLabel(const CString& id, const CString& label) { SetWalked<&CFamilyRecord::Label>(id, label); }
  void SetName(const CString& id, const CString& name) { SetWalked<&CFamilyRecord::Name>(id, name); }
  std::vector<CString> FindByLabel(const CString& label) const {
    return FindWalked<&CFamilyRecord::Label>(label);
  }
};

Archive& ReadFamiliesList(Archive& ar, CFamiliesList& list);
Archive& WriteFamiliesList(Archive& ar, const CFamiliesList& list);

struct CFamilySetRecord {
  CObjectID ID;
  CString Key;
  CString Name;
  CString Text;
  DWORD Number = 0;
};

class CFamilySets {
 public:
  // A shared empty record for an unknown identifier.
  const CFamilySetRecord& Get(const CString& id) const;
  void Add(const CFamilySetRecord& set);
  void Remove(const CString& id);
  CString FindByKey(const CString& key) const;
  std::vector<CString> GetIDs() const;
  void Clear();

  const std::map<CObjectID, CFamilySetRecord>& GetMap() const { return m_sets; }

 private:
  std::map<CObjectID, CFamilySetRecord> m_sets;
  // Built on demand from the map; discarded by every change.
  mutable std::map<CString, CObjectID> m_byKey;
};

Archive& ReadFamilySets(Archive& ar, CFamilySets& sets);
Archive& WriteFamilySets(Archive& ar, const CFamilySets& sets);

struct CFamilyMemberAtt {
  CString SortOrder;
  bool Responsibility = false;
};

class CFamilyMemberAtts {
 public:
  using Members = std::map<CObjectID, CFamilyMemberAtt>;

  // Creates an empty entry for a family or member not present.
  CFamilyMemberAtt& Get(const CString& family, const CString& subject);
  void Set(const CString& family, const CString& subject, const CString& sortOrder, bool responsibility);
  void RemoveFamily(const CString& family);
  void RemoveMember(const CString& subject);
  void Clear() { m_families.clear(); }

  const std::map<CObjectID, Members>& GetMap() const { return m_families; }

 private:
  std::map<CObjectID, Members> m_families;
};

Archive& ReadFamilyMemberAtts(Archive& ar, CFamilyMemberAtts& atts);
Archive& WriteFamilyMemberAtts(Archive& ar, const CFamilyMemberAtts& atts);
