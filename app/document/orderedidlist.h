// An ordered list of record identifiers with each identifier's position, so that membership and
// index are found without a scan. A list starts stale: its owner fills it on first use.
#pragma once

#include <map>
#include <vector>

#include "core/objectid.h"

class OrderedIdList {
 public:
  // Before `position` (0 to the size); an id already present leaves the list unchanged.
  void InsertAt(int position, const CObjectID& id);
  // At the end; an id already present leaves the list unchanged.
  void Append(const CObjectID& id);
  // Every recorded position at or after `from` moves up by one when inserted, else down by one.
  void ShiftPositions(int from, bool inserted);

  // -1 when the id is not in the list.
  int Find(const CObjectID& id) const;
  bool Contains(const CObjectID& id) const { return positions.count(id) != 0; }
  int GetCount() const { return int(ids.size()); }
  void Clear();

  std::vector<CObjectID> ids;
  std::map<CObjectID, int> positions;
  bool stale = true;
};
