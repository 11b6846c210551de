/*
 * Keeps in-memory indexes from a key id to a set of ids, to a single id, or to other ids with a
 * text per pair. Forward maps answer lookups; reverse maps lead from the far id back to its keys,
 * so erasing by that id needs no scan of the forward map. For sets and relations, a key present
 * with nothing under it differs from an absent one: Find returns an empty container or nullptr.
 * MarkLoaded creates the empty state, single erasures keep it, and EraseKey or Clear ends it.
 * Pointers from Find refer into the forward map and must not outlive their entry.
 */
#include "document/subjects/idindexes.h"

// ----- IdSetIndex ------------------------------------------------------------------------------

const IdSetIndex::Set* IdSetIndex::Find(const CObjectID& key) const {
  auto it = m_forward.find(key);
  return it == m_forward.end() ? nullptr : &it->second;
}

bool IdSetIndex::Contains(const CObjectID& key, const CObjectID& element) const {
  const Set* set = Find(key);
  return set && set->count(element) != 0;
}

// Also creates the forward entry if needed, so from then on Find reports the key as present, even
// if only this one element was added.
void IdSetIndex::Insert(const CObjectID& key, const CObjectID& element) {
  m_forward[key].insert(element);
  m_reverse[element].insert(key);
}

// try_emplace leaves an existing set untouched, so marking a filled key again loses nothing.
void IdSetIndex::MarkLoaded(const CObjectID& key) { m_forward.try_emplace(key); }

// Forward sets may become empty and stay, still saying that the key is loaded. Reverse sets carry
// no such meaning and are removed once empty.
void IdSetIndex::EraseOne(const CObjectID& key, const CObjectID& element) {
  if (auto it = m_forward.find(key); it != m_forward.end()) it->second.erase(element);
  if (auto it = m_reverse.find(element); it != m_reverse.end()) {
    it->second.erase(key);
    if (it->second.empty()) m_reverse.erase(it);
  }
}

void IdSetIndex::EraseKey(const CObjectID& key) {
  auto it = m_forward.find(key);
  if (it == m_forward.end()) return;
  // The reverse links are undone first, because the list of elements to visit lives in the forward
  // entry erased at the end.
  for (const CObjectID& element : it->second) {
    auto back = m_reverse.find(element);
    if (back == m_reverse.end()) continue;
    back->second.erase(key);
    if (back->second.empty()) m_reverse.erase(back);
  }
  m_forward.erase(it);
}

// Takes the element out of every set that holds it; the keys stay present, possibly with an empty
// set.
void IdSetIndex::EraseElement(const CObjectID& element) {
  auto it = m_reverse.find(element);
  if (it == m_reverse.end()) return;
  for (const CObjectID& key : it->second)
    if (auto set = m_forward.find(key); set != m_forward.end()) set->second.erase(element);
  m_reverse.erase(it);
}

void IdSetIndex::Clear() {
  m_forward.clear();
  m_reverse.clear();
}

// ----- IdValueIndex ----------------------------------------------------------------------------

const CObjectID* IdValueIndex::Find(const CObjectID& key) const {
  auto it = m_forward.find(key);
  return it == m_forward.end() ? nullptr : &it->second;
}

void IdValueIndex::Set(const CObjectID& key, const CObjectID& value) {
  m_forward[key] = value;
  m_reverse[value].insert(key);
}

void IdValueIndex::EraseKey(const CObjectID& key) {
  auto it = m_forward.find(key);
  if (it == m_forward.end()) return;
  if (auto back = m_reverse.find(it->second); back != m_reverse.end()) {
    back->second.erase(key);
    if (back->second.empty()) m_reverse.erase(back);
  }
  m_forward.erase(it);
}

// A key has just one value here, so its whole forward entry goes and Find returns nullptr for it
// afterwards.
void IdValueIndex::EraseByValue(const CObjectID& value) {
  auto it = m_reverse.find(value);
  if (it == m_reverse.end()) return;
  for (const CObjectID& key : it->second) m_forward.erase(key);
  m_reverse.erase(it);
}

void IdValueIndex::Clear() {
  m_forward.clear();
  m_reverse.clear();
}

// ----- RelationIndex ---------------------------------------------------------------------------

const RelationIndex::Map* RelationIndex::Find(const CObjectID& key) const {
  auto it = m_forward.find(key);
  return it == m_forward.end() ? nullptr : &it->second;
}

// Setting an existing pair again replaces its text. The text is held only in the forward map; the
// reverse map records just which keys refer to the other id.
void RelationIndex::Set(const CObjectID& key, const CObjectID& other, const CString& text) {
  m_forward[key][other] = text;
  m_reverse[other].insert(key);
}

void RelationIndex::MarkLoaded(const CObjectID& key) { m_forward.try_emplace(key); }

void RelationIndex::ErasePair(const CObjectID& key, const CObjectID& other) {
  if (auto it = m_forward.find(key); it != m_forward.end()) it->second.erase(other);
  if (auto it = m_reverse.find(other); it != m_reverse.end()) {
    it->second.erase(key);
    if (it->second.empty()) m_reverse.erase(it);
  }
}

void RelationIndex::EraseKey(const CObjectID& key) {
  auto it = m_forward.find(key);
  if (it == m_forward.end()) return;
  for (const auto& [other, text] : it->second) {
    auto back = m_reverse.find(other);
    if (back == m_reverse.end()) continue;
    back->second.erase(key);
    if (back->second.empty()) m_reverse.erase(back);
  }
  m_forward.erase(it);
}

// Removes the id from the relations of each key that refers to it, texts included, without
// dropping the keys themselves.
void RelationIndex::EraseOther(const CObjectID& other) {
  auto it = m_reverse.find(other);
  if (it == m_reverse.end()) return;
  for (const CObjectID& key : it->second)
    if (auto map = m_forward.find(key); map != m_forward.end()) map->second.erase(other);
  m_reverse.erase(it);
}

// Returns a copy that stays valid through later changes. Absent and empty keys both give an empty
// list; use Find to tell them apart.
std::vector<CObjectID> RelationIndex::Others(const CObjectID& key) const {
  std::vector<CObjectID> ids;
  if (const Map* map = Find(key))
    for (const auto& [other, text] : *map) ids.push_back(other);
  return ids;
}

void RelationIndex::Clear() {
  m_forward.clear();
  m_reverse.clear();
}
