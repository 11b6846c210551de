/*
 * Keeps links from keys to one value each in two containers that mirror each other: a map from key
 * to value and a multimap from value back to its keys. Setting or removing a link changes both
 * sides, taking the old backward entry out by its exact text before the forward one changes. Only
 * the forward side is written; reading rebuilds the backward side from the pairs.
 */
#include "document/objectlinksonemany.h"

#include "core/archive.h"
#include "document/identifierorder.h"
#include "document/usualreader.h"

// Lookups by order land on equivalent identifiers ("7" and "007"); the exact text decides.
void CObjectLinksOneMany::EraseBackward(const CObjectID& value, const CObjectID& key) {
  auto [first, last] = backward.equal_range(value);
  for (auto it = first; it != last; ++it) {
    if (it->first == value && it->second == key) {
      backward.erase(it);
      return;
    }
  }
}

void CObjectLinksOneMany::SetLink(const CObjectID& key, const CObjectID& value) {
  auto it = forward.find(key);
  if (it != forward.end()) {
    if (it->second == value) return;
    // Runs before the assignment below, since it->second is still the old value here; the stored
    // key text is passed, as key may be only equivalent to it.
    EraseBackward(it->second, it->first);
    it->second = value;
  } else {
    forward.emplace(key, value);
  }
  backward.emplace(value, key);
}

CObjectID CObjectLinksOneMany::GetLink(const CObjectID& key) const {
  auto it = forward.find(key);
  return it == forward.end() ? CObjectID() : it->second;
}

std::vector<CObjectID> CObjectLinksOneMany::GetMany(const CObjectID& value) const {
  std::vector<CObjectID> keys;
  auto [first, last] = backward.equal_range(value);
  for (auto it = first; it != last; ++it) keys.push_back(it->second);
  return keys;
}

std::vector<CObjectID> CObjectLinksOneMany::GetValues() const {
  std::vector<CObjectID> values;
  // upper_bound jumps past the entries equivalent to the current one: keys a and b under 7 and c
  // under 9 give 7, 9.
  for (auto it = backward.begin(); it != backward.end(); it = backward.upper_bound(it->first))
    values.push_back(it->first);
  return values;
}

void CObjectLinksOneMany::RemoveKey(const CObjectID& key) {
  auto it = forward.find(key);
  if (it == forward.end()) return;
  EraseBackward(it->second, it->first);
  forward.erase(it);
}

void CObjectLinksOneMany::RemoveValue(const CObjectID& value) {
  for (;;) {
    auto [first, last] = backward.equal_range(value);
    auto it = first;
    while (it != last && !(it->first == value)) ++it;
    if (it == last) return;
    // The forward entry goes first, because it->second lies in the backward node that the next
    // line destroys.
    forward.erase(it->second);
    backward.erase(it);
  }
}

void CObjectLinksOneMany::RemoveAll() {
  forward.clear();
  backward.clear();
}

Archive& ReadObjectLinksOneMany(Archive& ar, CObjectLinksOneMany& links) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  links.RemoveAll();
  LONG count;
  ar.ReadDword(count);
  // The backward entries, every one read also under a repeated key, go in together at the end,
  // also when the stream fails part-way.
  std::vector<std::pair<CObjectID, CObjectID>> backward;
  // A negative count reserves nothing and a huge one at most 65536 entries, so a damaged count
  // cannot claim memory up front.
  backward.reserve(size_t(std::clamp<LONG>(count, 0, 1 << 16)));
  try {
    CUsualReader usual(ar);
    for (LONG i = 0; i < count; ++i) {
      CObjectID key, value;
      ReadPair(ar, usual, key, value);
      // Stored in key order: the end hint saves the search; a repeated key still takes the later value.
      links.forward.insert_or_assign(links.forward.end(), key, value);
      backward.emplace_back(std::move(value), std::move(key));
    }
    usual.Finish();
  } catch (...) {
    EnterSorted(links.backward, backward);
    throw;
  }
  EnterSorted(links.backward, backward);
  return ar;
}

Archive& WriteObjectLinksOneMany(Archive& ar, const CObjectLinksOneMany& links) {
  ar.WriteSchema(0x0100).WriteDword(DWORD(links.forward.size()));
  for (const auto& [key, value] : links.forward) {
    WriteObjectID(ar, key);
    WriteObjectID(ar, value);
  }
  return ar;
}
