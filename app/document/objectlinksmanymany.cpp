#include "document/objectlinksmanymany.h"

#include <vector>

#include "core/archive.h"
#include "document/identifierorder.h"
#include "document/usualreader.h"

namespace {
// Lookups by order land on equivalent identifiers ("7" and "007"); the exact text decides.
template <class Map>
auto FindExact(Map& map, const CObjectID& key, const CObjectID& value) -> decltype(map.begin()) {
  auto [first, last] = map.equal_range(key);
  for (auto it = first; it != last; ++it)
    if (it->first == key && it->second == value) return it;
  return map.end();
}

// Every entry of key's group whose key text is exactly key, not only the first run of them.
template <class Map>
std::vector<CObjectID> MappedOf(const Map& map, const CObjectID& key) {
  std::vector<CObjectID> mapped;
  auto [first, last] = map.equal_range(key);
  for (auto it = first; it != last; ++it)
    if (it->first == key) mapped.push_back(it->second);
  return mapped;
}
}  // namespace

void CObjectLinksManyMany::Add(const CObjectID& first, const CObjectID& second) {
  if (!HasLink(first, second)) AddUnchecked(first, second);
}

void CObjectLinksManyMany::AddUnchecked(const CObjectID& first, const CObjectID& second) {
  bySecond.emplace(second, first);
  byFirst.emplace(first, second);
}

std::vector<CObjectID> CObjectLinksManyMany::GetKeys(const CObjectID& second) const {
  return MappedOf(bySecond, second);
}

std::vector<CObjectID> CObjectLinksManyMany::GetValues(const CObjectID& first) const {
  return MappedOf(byFirst, first);
}

bool CObjectLinksManyMany::HasLink(const CObjectID& first, const CObjectID& second) const {
  return FindExact(byFirst, first, second) != byFirst.end();
}

void CObjectLinksManyMany::RemoveLink(const CObjectID& first, const CObjectID& second) {
  auto a = FindExact(byFirst, first, second);
  if (a != byFirst.end()) byFirst.erase(a);
  auto b = FindExact(bySecond, second, first);
  if (b != bySecond.end()) bySecond.erase(b);
}

void CObjectLinksManyMany::Remove(const CObjectID& first) {
  for (const auto& second : GetValues(first)) RemoveLink(first, second);
}

void CObjectLinksManyMany::RemoveValue(const CObjectID& second) {
  for (const auto& first : GetKeys(second)) RemoveLink(first, second);
}

void CObjectLinksManyMany::RemoveAll() {
  bySecond.clear();
  byFirst.clear();
}

Archive& ReadObjectLinksManyMany(Archive& ar, CObjectLinksManyMany& links) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  links.RemoveAll();
  LONG count;
  ar.ReadDword(count);
  // The pairs by their second identifier go in together at the end, also when the stream fails
  // part-way.
  std::vector<std::pair<CObjectID, CObjectID>> bySecond;
  bySecond.reserve(size_t(std::clamp<LONG>(count, 0, 1 << 16)));
  try {
    CUsualReader usual(ar);
    for (LONG i = 0; i < count; ++i) {
      CObjectID first, second;
      ReadPair(ar, usual, first, second);
      // Stored in first-identifier order: the end hint saves the search and keeps equal keys in order.
      links.byFirst.emplace_hint(links.byFirst.end(), first, second);
      bySecond.emplace_back(std::move(second), std::move(first));
    }
    usual.Finish();
  } catch (...) {
    EnterSorted(links.bySecond, bySecond);
    throw;
  }
  EnterSorted(links.bySecond, bySecond);
  return ar;
}

Archive& WriteObjectLinksManyMany(Archive& ar, const CObjectLinksManyMany& links) {
  ar.WriteSchema(0x0100).WriteDword(DWORD(links.byFirst.size()));
  for (const auto& [first, second] : links.byFirst) {
    WriteObjectID(ar, first);
    WriteObjectID(ar, second);
  }
  return ar;
}
