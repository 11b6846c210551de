// The subjects of a job file.
#pragma once

#include <list>
#include <map>
#include <set>
#include <vector>

#include "document/details.h"
#include "document/recordlist.h"

struct CItemRecord {
  CObjectID ID;
  CStringA GID;  // derived from ID on insertion when empty; never stored
  bool Flag = false;
  CString Key;
  CString Label;
  CDetailValues Values;
  CDetails OwnDetails;
  bool RetouchPending = false;
};

class CItemsList {
 public:
  using Sequence = std::list<CItemRecord>;
  using Place = Sequence::iterator;
  using LabelIndex = std::multimap<CString, Place, NoCaseLess>;

  // Kinds: 0 insertion order, 1 by label (case ignored).
  class Position {
   public:
    Position() = default;
    Position(const Position& other) = default;
    Position& operator=(const Position& other);
    CObjectID GetID() const;

    bool valid = false;
    int32_t kind = 0;
    Place sequence{};
    LabelIndex::iterator byLabel{};
  };

  void Insert(CItemRecord& record);
  CItemRecord& Get(const CString& id);
  bool Exists(const CString& id) const;
  void Remove(const CString& id);
  // Unlike every other change, leaves the list unmodified.
  void Clear();
  void SetFlag(const CString& id, bool value);
  void SetKey(const CString& id, const CString& key);
  void SetLabel(const CString& id, const CString& label);
  void SetRetouchPending(const CString& id, bool pending);
  // An empty value removes the field's value.
  void SetValue(const CString& id, const CString& field, const VARIANT& value);
  void SetValues(const CString& id, const CDetailValues& values);

  CString FindByKey(const CString& key) const;
  CString FindByGID(const CStringA& gid) const;
  std::vector<CString> FindByLabel(const CString& label) const;
  std::vector<CString> GetRetouchPending() const;

  Position GetPosition(int32_t kind);
  Position GetNext(const Position& position);

  int GetCount() const { return int(m_records.size()); }
  const Sequence& GetRecords() const { return m_records; }

  BYTE m_modified = 0;

 private:
  // A missing id throws at the caller's line.
  Place Find(const CString& id, int line);

  Sequence m_records;
  std::map<CObjectID, Place> m_byId;
  LabelIndex m_byLabel;
  std::map<CStringA, Place> m_byGID;
  std::map<CString, Place, NoCaseLess> m_byKey;
  std::set<CObjectID> m_retouch;
};

Archive& ReadItemsList(Archive& ar, CItemsList& list);
Archive& WriteItemsList(Archive& ar, const CItemsList& list);
