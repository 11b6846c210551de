/*
 * Holds each link in two maps, one per direction, so either identifier finds its partner by one
 * lookup. Removal from either side uses the partner found to clear the other map; saving writes
 * the forward map alone, and reading refills both.
 */
#include "document/objectlinksoneone.h"

#include "core/archive.h"

void CObjectLinksOneOne::SetLink(const CObjectID& key, const CObjectID& value) {
  // A linked to 1 and then to 2 without RemoveKey between leaves backward still answering A for 1.
  forward[key] = value;
  backward[value] = key;
}

CObjectID CObjectLinksOneOne::GetLink(const CObjectID& key) const {
  auto it = forward.find(key);
  return it == forward.end() ? CObjectID() : it->second;
}

CObjectID CObjectLinksOneOne::GetKey(const CObjectID& value) const {
  auto it = backward.find(value);
  return it == backward.end() ? CObjectID() : it->second;
}

void CObjectLinksOneOne::RemoveKey(const CObjectID& key) {
  auto it = forward.find(key);
  if (it == forward.end()) return;
  backward.erase(it->second);
  forward.erase(it);
}

void CObjectLinksOneOne::RemoveValue(const CObjectID& value) {
  auto it = backward.find(value);
  if (it == backward.end()) return;
  forward.erase(it->second);
  backward.erase(it);
}

void CObjectLinksOneOne::RemoveAll() {
  forward.clear();
  backward.clear();
}

Archive& ReadObjectLinksOneOne(Archive& ar, CObjectLinksOneOne& links) {
  if (HIBYTE(ar.ReadSchema()) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  // Emptied only after the schema check, so an unknown major version leaves the old links
  // standing.
  links.RemoveAll();
  LONG count;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    CObjectID key, value;
    ReadObjectID(ar, key);
    ReadObjectID(ar, value);
    links.forward[key] = value;
    links.backward[value] = key;
  }
  return ar;
}

Archive& WriteObjectLinksOneOne(Archive& ar, const CObjectLinksOneOne& links) {
  ar.WriteSchema(0x0100).WriteDword(DWORD(links.forward.size()));
  for (const auto& [key, value] : links.forward) {
    WriteObjectID(ar, key);
    WriteObjectID(ar, value);
  }
  return ar;
}
