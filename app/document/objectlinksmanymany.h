// A set of identifier pairs, looked up from either side.
#pragma once

#include <map>
#include <vector>

#include "core/objectid.h"

class CObjectLinksManyMany {
 public:
  void Add(const CObjectID& first, const CObjectID& second);
  // Enters the pair without looking whether it is held already: a pair added twice is held twice.
  void AddUnchecked(const CObjectID& first, const CObjectID& second);
  // New lists in entry order; "7" and "007" share a place in the order but are separate ids.
  std::vector<CObjectID> GetKeys(const CObjectID& second) const;
  std::vector<CObjectID> GetValues(const CObjectID& first) const;
  bool HasLink(const CObjectID& first, const CObjectID& second) const;
  // One copy of the pair.
  void RemoveLink(const CObjectID& first, const CObjectID& second);
  // Every pair with this first.
  void Remove(const CObjectID& first);
  // Every pair with this second.
  void RemoveValue(const CObjectID& second);
  void RemoveAll();

  std::multimap<CObjectID, CObjectID> bySecond;
  std::multimap<CObjectID, CObjectID> byFirst;
};

// Reading stores every pair it finds, also one that is already there.
Archive& ReadObjectLinksManyMany(Archive& ar, CObjectLinksManyMany& links);
Archive& WriteObjectLinksManyMany(Archive& ar, const CObjectLinksManyMany& links);
