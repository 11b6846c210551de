// Links from many keys to at most one value each.
#pragma once

#include <map>
#include <vector>

#include "core/objectid.h"

class CObjectLinksOneMany {
 public:
  void SetLink(const CObjectID& key, const CObjectID& value);
  CObjectID GetLink(const CObjectID& key) const;
  // The keys linked to value, in value order, then insertion order.
  std::vector<CObjectID> GetMany(const CObjectID& value) const;
  // Every value that has a key, once each, in identifier order.
  std::vector<CObjectID> GetValues() const;
  void RemoveKey(const CObjectID& key);
  void RemoveValue(const CObjectID& value);
  void RemoveAll();
  bool HasKey(const CObjectID& key) const { return forward.count(key) != 0; }

  std::map<CObjectID, CObjectID> forward;
  std::multimap<CObjectID, CObjectID> backward;

 private:
  void EraseBackward(const CObjectID& value, const CObjectID& key);
};

Archive& ReadObjectLinksOneMany(Archive& ar, CObjectLinksOneMany& links);
Archive& WriteObjectLinksOneMany(Archive& ar, const CObjectLinksOneMany& links);
