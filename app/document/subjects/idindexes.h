// The two-way caches of the job database's subject, family and folder links: each knows, for an
// id it holds, which keys hold it, so that forgetting an id touches only the entries that name it.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "core/objectid.h"

// A key id mapped to an ordered set of ids. A key that is present is loaded: its set is the whole
// answer, possibly empty.
class IdSetIndex {
 public:
  using Set = std::set<CObjectID>;

  // The key's set; null while the key is not loaded.
  const Set* Find(const CObjectID& key) const;
  bool IsLoaded(const CObjectID& key) const { return m_forward.count(key) != 0; }
  bool Contains(const CObjectID& key, const CObjectID& element) const;
  // Adds the element to the key's set, loading the key with it when it was not loaded.
  void Insert(const CObjectID& key, const CObjectID& element);
  void MarkLoaded(const CObjectID& key);
  void EraseOne(const CObjectID& key, const CObjectID& element);
  void EraseKey(const CObjectID& key);
  void EraseElement(const CObjectID& element);
  void Clear();

 private:
  std::map<CObjectID, Set> m_forward;
  std::map<CObjectID, Set> m_reverse;
};

// A key id mapped to one id (an empty id means none), with the keys listed under each value.
class IdValueIndex {
 public:
  // The key's value; null while the key is not loaded.
  const CObjectID* Find(const CObjectID& key) const;
  // A key stays listed under a value it held before; that only makes EraseByValue drop more.
  void Set(const CObjectID& key, const CObjectID& value);
  void EraseKey(const CObjectID& key);
  void EraseByValue(const CObjectID& value);
  void Clear();

 private:
  std::map<CObjectID, CObjectID> m_forward;
  std::map<CObjectID, std::set<CObjectID>> m_reverse;
};

// A key id mapped to texts by another id (a subject's relationship text per folder, or a folder's
// per subject). A key that is present is loaded.
class RelationIndex {
 public:
  using Map = std::map<CObjectID, CString>;

  // The key's map; null while the key is not loaded.
  const Map* Find(const CObjectID& key) const;
  bool IsLoaded(const CObjectID& key) const { return m_forward.count(key) != 0; }
  void Set(const CObjectID& key, const CObjectID& other, const CString& text);
  void MarkLoaded(const CObjectID& key);
  void ErasePair(const CObjectID& key, const CObjectID& other);
  void EraseKey(const CObjectID& key);
  void EraseOther(const CObjectID& other);
  // The key's other ids in id order; none for a key that is not loaded.
  std::vector<CObjectID> Others(const CObjectID& key) const;
  void Clear();

 private:
  std::map<CObjectID, Map> m_forward;
  std::map<CObjectID, std::set<CObjectID>> m_reverse;
};
