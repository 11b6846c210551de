// The families of a job file, the family sets and the family members' attributes.
#pragma once

#include <list>
#include <map>
#include <vector>

#include "document/details.h"
#include "document/recordlist.h"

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

class CFamiliesList {
 public:
  using Sequence = std::list<CFamilyRecord>;
  using Place = Sequence::iterator;
  using NameIndex = std::multimap<CString, Place>;
  using LabelIndex = std::multimap<CString, Place, NoCaseLess>;

  // Kinds: 0 insertion order, 1 by name, 2 by label (case ignored).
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
    NameIndex::iterator byName{};
    LabelIndex::iterator byLabel{};
  };

  CFamilyRecord& Get(const CString& id);
  bool Exists(const CString& id) const;
  // Writes the derived global identifier into the caller's record when it had none.
  void Insert(CFamilyRecord& record);
  void Remove(const CString& id);
  void Clear();
  Position GetPosition(int32_t kind);
  Position GetNext(const Position& position);

  void SetKey(const CString& id, const CString& key);
  void SetLabel(const CString& id, const CString& label);
  CString FindByGID(const CStringA& gid) const;
  CString FindByKey(const CString& key) const;
  std::vector<CString> FindByLabel(const CString& label) const;

  int GetCount() const { return int(m_records.size()); }
  const Sequence& GetRecords() const { return m_records; }

  BYTE m_modified = 0;

 private:
  Sequence m_records;
  std::map<CObjectID, Place> m_byId;
  NameIndex m_byName;
  LabelIndex m_byLabel;
  std::map<CStringA, Place> m_byGID;
  std::map<CString, Place, NoCaseLess> m_byKey;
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
