// Pages that are expensive to make, kept by key while they are used: the preview keeps its
// composites across resets, the print output its last few pages.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "shell/bundrixsource.h"
#include "win32/cstring.h"

class PageCache {
 public:
  // limit -1: no limit.
  explicit PageCache(int limit = -1) : m_limit(limit) {}

  // Replaces the page of a present key; otherwise, when full, the least recently used entry
  // makes room first. Either way the entry counts as used now.
  void Add(const CString& key, std::shared_ptr<CBundrixPage> page);
  // The cached page, marked as used now; null when the key is absent.
  std::shared_ptr<CBundrixPage> Use(const CString& key);
  // Drops every entry unused since the previous sweep and marks the rest unused.
  void Sweep();
  void Clear() { m_entries.clear(); }

  int GetLimit() const { return m_limit; }
  size_t GetCount() const { return m_entries.size(); }
  bool Contains(const CString& key) const { return m_entries.count(key) != 0; }
  // 0: not used since the last sweep.
  uint64_t GetLastUse(const CString& key) const;

 private:
  struct Entry {
    std::shared_ptr<CBundrixPage> page;
    uint64_t lastUse = 0;
  };
  // A counter, not a clock: uses within one tick and a clock that wraps keep their order.
  uint64_t NextUse() { return ++m_uses; }

  int m_limit;
  uint64_t m_uses = 0;
  std::map<CString, Entry> m_entries;
};
