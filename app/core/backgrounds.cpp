/*
 * Keeps background entries in a map sorted by key, and reads and writes them as a schema word, a
 * count and the entries. Iteration pairs a map iterator with a validity flag: callers step from
 * GetFirst through GetNext until IsValid is false. Removing an entry invalidates a position that
 * stands on it.
 */
#include "core/backgrounds.h"

#include "core/archive.h"
#include "core/myexception.h"

CBackgroundEntry CBackgrounds::Iterator::Get() const {
  if (!m_valid) THROW_MY_EXCEPTION(E_HANDLE);
  return CBackgroundEntry{m_at->first, m_at->second.name, m_at->second.text, m_at->second.number};
}

CBackgroundValue& CBackgrounds::Lookup(const CObjectID& key) {
  // Uses find because operator[] would insert an empty entry for a missing key.
  auto it = m_entries.find(key);
  if (it == m_entries.end()) THROW_MY_EXCEPTION(E_INVALIDARG);
  return it->second;
}

void CBackgrounds::Set(const CObjectID& key, const CBackgroundValue& value) {
  m_entries[key] = value;
  modified = true;
}

void CBackgrounds::Remove(const CObjectID& key) {
  auto it = m_entries.find(key);
  if (it == m_entries.end()) THROW_MY_EXCEPTION(E_INVALIDARG);
  m_entries.erase(it);
  modified = true;
}

void CBackgrounds::RemoveAll() {
  m_entries.clear();
  modified = true;
}

CBackgrounds::Iterator CBackgrounds::GetFirst() const {
  return Iterator(!m_entries.empty(), m_entries.begin());
}

CBackgrounds::Iterator CBackgrounds::GetNext(const Iterator& position) const {
  if (!position.m_valid) return GetEnd();
  auto next = std::next(position.m_at);
  return Iterator(next != m_entries.end(), next);
}

namespace {

// The two throws differ only in their line number, which tells a bad list word from a bad entry
// word in the message.
[[noreturn]] void BadBackgroundsSchema(bool entry) {
  if (entry) throw Archive::BadSchema(__FILE__, __LINE__);
  throw Archive::BadSchema(__FILE__, __LINE__);
}

}  // namespace

Archive& ReadBackgrounds(Archive& ar, CBackgrounds& list) {
  return ReadBackgrounds(ar, list, BadBackgroundsSchema);
}

Archive& ReadBackgrounds(Archive& ar, CBackgrounds& list, void (*badSchema)(bool entry)) {
  // badSchema must throw: if it returned, reading would go on past the rejected word.
  if (HIBYTE(ar.ReadSchema()) != 1) badSchema(false);
  list.m_entries.clear();
  LONG count;
  ar.ReadDword(count);
  for (LONG i = 0; i < count; ++i) {
    CObjectID key;
    ReadObjectID(ar, key);
    if (HIBYTE(ar.ReadSchema()) != 1) badSchema(true);
    CBackgroundValue value;
    DWORD reserved;
    ar.ReadString(value.name);
    ar.ReadString(value.text);
    ar.ReadDword(value.number).ReadDword(reserved);
    // A repeated key overwrites the earlier entry, so the list can end up shorter than the stored
    // count.
    list.m_entries[key] = value;
    list.modified = true;
  }
  return ar;
}

Archive& WriteBackgrounds(Archive& ar, const CBackgrounds& list) {
  ar.WriteSchema(0x0100).WriteDword(DWORD(list.m_entries.size()));
  for (const auto& [key, value] : list.m_entries) {
    WriteObjectID(ar, key);
    ar.WriteSchema(0x0100)
        .WriteString(value.name)
        .WriteString(value.text)
        .WriteLong(value.number)
        .WriteDword(0);
  }
  return ar;
}
