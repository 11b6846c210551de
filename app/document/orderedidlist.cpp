/*
 * Keeps a vector of ids and a map from id to index in step, so that look-ups read only the map
 * while walks in order use the vector.
 */
#include "document/orderedidlist.h"

#include <stdexcept>

void OrderedIdList::InsertAt(int position, const CObjectID& id) {
  if (positions.count(id)) return;
  if (position < 0 || position > GetCount()) throw std::out_of_range("OrderedIdList::InsertAt");
  ids.insert(ids.begin() + position, id);
  // Shifting comes before the new id is recorded, or the id would be moved as well: inserting at 1
  // into two ids takes the second from 1 to 2.
  ShiftPositions(position, true);
  positions[id] = position;
}

void OrderedIdList::Append(const CObjectID& id) {
  if (positions.count(id)) return;
  positions[id] = GetCount();
  ids.push_back(id);
}

void OrderedIdList::ShiftPositions(int from, bool inserted) {
  for (auto& [id, position] : positions)
    if (position >= from) position += inserted ? 1 : -1;
}

int OrderedIdList::Find(const CObjectID& id) const {
  auto it = positions.find(id);
  return it == positions.end() ? -1 : it->second;
}

void OrderedIdList::Clear() {
  ids.clear();
  positions.clear();
}
