// The folders of a job file.
#pragma once

#include <list>
#include <map>

#include "document/details.h"
#include "document/recordlist.h"

struct CFolderRecord {
  CObjectID ID;
  CStringA GID;  // derived from ID on insertion when empty; never stored
  CString Key;
  CString Name;
  CString Tags;
  CDetailValues Details;
  CDetails OwnDetails;
  int32_t ExcludeOnline = 0;  // kept in memory only: the folders stream has no field for it
};

class CFoldersList {
 public:
  using Sequence = std::list<CFolderRecord>;
  using Place = Sequence::iterator;
  using NameIndex = std::multimap<CString, Place>;

  // Kinds: 0 insertion order, 1 by name.
  class Position {
   public:
    Position() = default;
    Position(const Position& other) = default;
    Position& operator=(const Position& other);
    CObjectID GetID() const;

    bool valid = false;
    int32_t kind = 0;
    Place sequence{};
    NameIndex::iterator byName{};
  };

  CFolderRecord& Get(const CString& id);
  bool Exists(const CString& id) const;
  void Insert(CFolderRecord& record);
  void Remove(const CString& id);
  void Clear();
  Position GetPosition(int32_t kind);
  Position GetNext(const Position& position);

  CString FindByGID(const CStringA& gid) const;
  CString FindByKey(const CString& key) const;

  int GetCount() const { return int(m_records.size()); }
  const Sequence& GetRecords() const { return m_records; }

  BYTE m_modified = 0;

 private:
  Sequence m_records;
  std::map<CObjectID, Place> m_byId;
  NameIndex m_byName;
  std::map<CStringA, Place> m_byGID;
  std::map<CString, Place, NoCaseLess> m_byKey;
};

Archive& ReadFoldersList(Archive& ar, CFoldersList& list);
Archive& WriteFoldersList(Archive& ar, const CFoldersList& list);
