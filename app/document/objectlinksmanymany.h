// A set of identifier pairs, looked up from either side.
#pragma once

#include <map>

#include "core/objectid.h"

class CObjectLinksManyMany {
 public:
  void Add(const CObjectID& first, const CObjectID& second);
  bool Has(const CObjectID& first, const CObjectID& second) const;
  void RemoveLink(const CObjectID& first, const CObjectID& second);
  // Every pair with this first.
  void Remove(const CObjectID& first);
  // Every pair with this second.
  void RemoveSecond(const CObjectID& second);
  void RemoveAll();

  std::multimap<CObjectID, CObjectID> bySecond;
  std::multimap<CObjectID, CObjectID> byFirst;
};

// Reading stores every pair it finds, also one that is already there.
Archive& ReadObjectLinksManyMany(Archive& ar, CObjectLinksManyMany& links);
Archive& WriteObjectLinksManyMany(Archive& ar, const CObjectLinksManyMany& links);
