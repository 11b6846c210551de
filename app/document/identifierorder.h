// Reading identifier pairs, and building identifier-keyed multimaps from many pairs at once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/objectid.h"
#include "document/usualreader.h"

// Enters the pairs into an empty multimap ordered by CObjectID as entering each in turn with
// emplace would: sorted once, stably, so that equal keys keep the order the pairs came in, and each
// goes in at the end without a search. Each key's number is worked out once instead of in every
// comparison.
template <class Multimap>
void EnterSorted(Multimap& map, std::vector<std::pair<CObjectID, CObjectID>>& pairs) {
  struct Key {
    bool numeric;
    uint32_t value;
    std::u16string_view text;
    size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    Key k{false, 0, pairs[i].first.View(), i};
    k.numeric = pairs[i].first.GetNumericValue(k.value);
    keys.push_back(k);
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.numeric && b.numeric) return a.value < b.value;
    if (a.numeric != b.numeric) return a.numeric;
    return a.text < b.text;
  });
  for (const Key& k : keys)
    map.emplace_hint(map.end(), std::move(pairs[k.index].first), std::move(pairs[k.index].second));
  pairs.clear();
}

// Reads the next two identifiers, straight from the bytes where they take the usual form.
inline void ReadPair(Archive& ar, CUsualReader& usual, CObjectID& first, CObjectID& second) {
  if (usual.Active()) {
    const BYTE* mark = usual.Mark();
    if (usual.ObjectID(first) && usual.ObjectID(second)) return;
    usual.Rewind(mark);
  }
  ReadObjectID(ar, first);
  ReadObjectID(ar, second);
  if (usual.Active()) usual.Follow();
}
