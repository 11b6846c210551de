// The job file's table binding images to subjects, families, folders or a description.
#pragma once

#include <list>
#include <map>
#include <utility>
#include <vector>

#include "document/recordlist.h"

class Archive;

enum MatchKind { MATCH_NONE = 0, MATCH_FOLDER = 1, MATCH_SUBJECT = 2, MATCH_MISC = 3, MATCH_FAMILY = 4 };

struct CMatchRecord {
  static constexpr int32_t IsLocked = 0x0001;
  static constexpr int32_t IsPrimary = 0x8000;

  CString ID;
  CString ImageID;  // the job database's link; the job file links by number and never stores it
  int32_t ImageNumber = 0;
  int32_t Kind = MATCH_NONE;
  CString ObjectID;  // kinds 1, 2 and 4 only
  CString Miscellaneous;
  int32_t Flags = 0;
  CString ExtraText;

  bool HasImage() const { return !ImageID.IsEmpty() || ImageNumber != 0; }
};

class CMatchTable {
 public:
  using Sequence = std::list<CMatchRecord>;
  using Place = Sequence::iterator;
  using ObjectKey = std::pair<int32_t, CObjectID>;
  // By kind, then in identifier order (std::pair would compare the texts ordinally).
  struct ObjectKeyLess {
    bool operator()(const ObjectKey& a, const ObjectKey& b) const {
      return a.first != b.first ? a.first < b.first : a.second < b.second;
    }
  };
  using ObjectIndex = std::multimap<ObjectKey, Place, ObjectKeyLess>;
  using NumberIndex = std::map<int32_t, Place>;

  // Kinds: 0 the sequence, 1 the object index, 2 the number index.
  class Position {
   public:
    CString GetID() const;
    CMatchRecord& GetNode() const;
    // Equal when both are invalid or both stand on the same entry, whatever their kinds.
    bool operator==(const Position& other) const;

    bool valid = false;
    int32_t kind = 0;
    Place sequence{};
    ObjectIndex::iterator byObject{};
    NumberIndex::iterator byNumber{};
  };

  void Add(const CMatchRecord& record);
  void Add(CMatchRecord&& record);
  // As Add of each record in turn.
  void AddAll(std::vector<CMatchRecord>&& records);
  void InsertBefore(const Position& position, const CMatchRecord& record);
  CMatchRecord& Lookup(const CString& id);
  bool Exists(const CString& id) const;
  void Update(const CString& id, const CMatchRecord& record);
  void UpdateAt(const Position& position, const CMatchRecord& record);
  void Remove(const CString& id);
  void RemoveAt(const Position& position);
  // Also unlocks the table.
  void Clear();
  // Of entries sharing a number, the first in the sequence is indexed.
  void RebuildNumberIndex();

  Position GetHeadPosition();
  Position GetEndPosition();
  Position GetPosition(const CString& id);
  Position GetFirst(int32_t number);
  Position FindByObject(int32_t kind, const CString& objectId);
  Position LowerBoundByNumber(int32_t number);
  Position GetNext(const Position& position);
  Position GetPrev(const Position& position);

  int GetCount() const { return int(m_entries.size()); }
  const Sequence& GetEntries() const { return m_entries; }

  BYTE m_modified = 0;
  BYTE m_locked = 0;

 private:
  Position At(Place place);
  Place PlaceOf(const Position& position) const;
  void Index(Place place);
  // The three indexes, built on their first use after the table was emptied: a job read from its
  // file pays for them only when something looks there, and then by one sort each instead of a
  // search per entry.
  void Indexed() const;
  void BuildIndexes() const;
  void Replace(Place place, const CMatchRecord& record);
  void Erase(Place place);

  Sequence m_entries;
  // While false, only entries appended in sequence order came in since the table was emptied, so
  // entering them in that order gives the indexes that entering each on its Add would have.
  mutable bool m_indexed = true;
  mutable std::map<CObjectID, Place> m_byId;
  mutable ObjectIndex m_byObject;
  mutable NumberIndex m_byNumber;
};

Archive& ReadMatchTable(Archive& ar, CMatchTable& table);
Archive& WriteMatchTable(Archive& ar, const CMatchTable& table);
