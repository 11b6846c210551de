/*
 * Keeps loaded graphics by name up to a capacity and drops the least recently used one to make
 * room. Get and Set stamp an entry with a rising use number, which alone decides what is dropped.
 */
#include "pages/infosource/graphiclist.h"

#include <algorithm>

#include "win32/wintime.h"

namespace {

CString NameOf(LPCWSTR name) { return CString(name ? name : u""); }

}  // namespace

CGraphicList::CGraphicList(int capacity, TickSource ticks)
    : m_capacity(capacity), m_ticks(ticks ? ticks : &GetTickCount) {}

CGraphicList::~CGraphicList() { Clear(); }

bool CGraphicList::Contains(LPCWSTR name) const { return m_entries.count(NameOf(name)) != 0; }

// The reference lasts only while the entry stays in the list; a later Set of a new name may drop
// it.
const CGraphicValue& CGraphicList::Get(LPCWSTR name) {
  static const CGraphicValue empty;
  auto it = m_entries.find(NameOf(name));
  if (it == m_entries.end()) return empty;
  Touch(it->second);
  return it->second.value;
}

// A zero time may also belong to an entry stored without one; Contains tells the two apart.
const FILETIME& CGraphicList::GetTime(LPCWSTR name) const {
  static const FILETIME zero{};
  auto it = m_entries.find(NameOf(name));
  return it == m_entries.end() ? zero : it->second.fileTime;
}

void CGraphicList::Set(LPCWSTR name, const CGraphicValue& value, const FILETIME& fileTime) {
  const CString key = NameOf(name);
  auto it = m_entries.find(key);
  if (it == m_entries.end()) {
    // Only a new name can push another out. With capacity 2, setting A and B, getting A and then
    // setting C drops B, whose use number 2 is below A's 3. A capacity of 0 or less still holds
    // one entry.
    if (!m_entries.empty() && m_entries.size() >= size_t(std::max(m_capacity, 0))) {
      auto oldest = m_entries.begin();
      for (auto candidate = m_entries.begin(); candidate != m_entries.end(); ++candidate)
        if (candidate->second.lastUse < oldest->second.lastUse) oldest = candidate;
      m_entries.erase(oldest);
    }
    it = m_entries.emplace(key, CGraphicEntry{}).first;
  }
  it->second.value = value;
  it->second.fileTime = fileTime;
  Touch(it->second);
}

void CGraphicList::Set(LPCWSTR name, const CGraphicValue& value) { Set(name, value, FILETIME{}); }

void CGraphicList::Remove(LPCWSTR name) { m_entries.erase(NameOf(name)); }

void CGraphicList::Clear() { m_entries.clear(); }

void CGraphicList::Touch(CGraphicEntry& entry) {
  entry.lastUseTick = m_ticks();
  entry.lastUse = ++m_uses;
}
