/*
 * Keeps COM pictures in an ordered map, with one reference held for each non-null entry. Lookups
 * and stores stamp an entry with the current tick, and Put uses the stamps to choose what to drop
 * when full.
 */
#include "document/maskimagecache.h"

#include <climits>

#include "win32/wintime.h"

CMaskImageCache::CMaskImageCache(int32_t capacity, TickSource tick)
    : m_capacity(capacity), m_tick(tick ? tick : &GetTickCount) {}

CMaskImageCache::~CMaskImageCache() { Clear(); }

bool CMaskImageCache::Contains(const CString& maskId, int32_t sizeKind) const {
  return m_entries.count(Key(maskId, sizeKind)) != 0;
}

// An entry stored with a null image also gives null, though Contains reports it as present.
IUnknown* CMaskImageCache::Get(const CString& maskId, int32_t sizeKind) {
  auto it = m_entries.find(Key(maskId, sizeKind));
  if (it == m_entries.end()) return nullptr;
  it->second.lastUse = m_tick();
  if (it->second.image) it->second.image->AddRef();
  return it->second.image;
}

void CMaskImageCache::Put(const CString& maskId, int32_t sizeKind, IUnknown* image) {
  const Key key(maskId, sizeKind);
  auto it = m_entries.find(key);
  if (it != m_entries.end()) {
    if (it->second.image != image) {
      if (image) image->AddRef();
      if (it->second.image) it->second.image->Release();
      it->second.image = image;
    }
    it->second.lastUse = m_tick();
  } else {
    const DWORD now = m_tick();
    // A capacity of zero or less means no limit. With capacity 2 and stamps 30 and 20, a third key
    // drops the entry stamped 20.
    if (m_capacity > 0 && int64_t(m_entries.size()) >= m_capacity) {
      // The least recently used entry goes even when none was used before this tick (all
      // stamped within it, or the tick count wrapped), so the cache never outgrows itself.
      auto oldest = m_entries.begin();
      for (auto e = std::next(oldest); e != m_entries.end(); ++e)
        if (e->second.lastUse < oldest->second.lastUse) oldest = e;
      if (oldest->second.image) oldest->second.image->Release();
      m_entries.erase(oldest);
    }
    if (image) image->AddRef();
    m_entries.emplace(key, Entry{image, now});
  }
  // The map took its own reference above, or already had one for the same image, so the caller's
  // is given up here in every case.
  if (image) image->Release();
}

void CMaskImageCache::RemoveName(const CString& maskId) {
  auto it = m_entries.find(Key(maskId, 0));
  if (it == m_entries.end()) return;
  if (it->second.image) it->second.image->Release();
  m_entries.erase(it);
}

void CMaskImageCache::RemoveMask(const CString& maskId) {
  // Keys sort by mask id first, so the smallest possible orientation finds the start of the mask's
  // unbroken run of entries.
  for (auto it = m_entries.lower_bound(Key(maskId, INT32_MIN));
       it != m_entries.end() && it->first.first == maskId;) {
    if (it->second.image) it->second.image->Release();
    it = m_entries.erase(it);
  }
}

void CMaskImageCache::Clear() {
  for (auto& [key, entry] : m_entries)
    if (entry.image) entry.image->Release();
  m_entries.clear();
}
