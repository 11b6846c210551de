// Loaded and turned mask pictures by (mask id, orientation), so the engine loads and turns a
// mask once while it stays among the most recently used. Orientations 1, 2 and 3 hold the
// picture turned by a quarter, a half and three quarters of a turn; 0 holds it as loaded.
#pragma once

#include <map>
#include <utility>

#include "oleaut/unknown.h"
#include "win32/cstring.h"

class CMaskImageCache {
 public:
  using TickSource = DWORD (*)();

  explicit CMaskImageCache(int32_t capacity, TickSource tick = nullptr);
  ~CMaskImageCache();
  CMaskImageCache(const CMaskImageCache&) = delete;
  CMaskImageCache& operator=(const CMaskImageCache&) = delete;

  bool Contains(const CString& maskId, int32_t sizeKind) const;
  bool ContainsName(const CString& maskId) const { return Contains(maskId, 0); }
  // The entry's image with a new reference, stamped as used; null when there is no entry.
  IUnknown* Get(const CString& maskId, int32_t sizeKind);
  // Takes over the caller's reference to image. A full cache first drops its least recently
  // used entry (the first in key order among equal ticks).
  void Put(const CString& maskId, int32_t sizeKind, IUnknown* image);
  // Drops the entry of orientation 0 only.
  void RemoveName(const CString& maskId);
  // Drops every orientation of the mask.
  void RemoveMask(const CString& maskId);
  void Clear();

  size_t GetCount() const { return m_entries.size(); }

 private:
  struct Entry {
    IUnknown* image = nullptr;
    DWORD lastUse = 0;
  };
  using Key = std::pair<CString, int32_t>;

  int32_t m_capacity;
  std::map<Key, Entry> m_entries;  // mask id compared case-sensitively, then size kind
  TickSource m_tick;
};
