// Links between identifiers, unique on both sides.
#pragma once

#include <map>

#include "core/objectid.h"

class CObjectLinksOneOne {
 public:
  // Removes no earlier link of either side; callers remove those first.
  void SetLink(const CObjectID& key, const CObjectID& value);
  CObjectID GetLink(const CObjectID& key) const;
  CObjectID GetKey(const CObjectID& value) const;
  void RemoveKey(const CObjectID& key);
  void RemoveValue(const CObjectID& value);
  bool HasKey(const CObjectID& key) const { return forward.count(key) != 0; }
  void RemoveAll();

  std::map<CObjectID, CObjectID> forward;
  std::map<CObjectID, CObjectID> backward;
};

Archive& ReadObjectLinksOneOne(Archive& ar, CObjectLinksOneOne& links);
// The same form as the one-to-many table.
Archive& WriteObjectLinksOneOne(Archive& ar, const CObjectLinksOneOne& links);
