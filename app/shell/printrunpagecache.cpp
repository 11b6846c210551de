/*
 * Keeps pages in a map and stamps them from a rising counter when they are added or used. The
 * stamps serve two ways of dropping pages: Add evicts the smallest one when the cache is full, and
 * Sweep removes those still zero since the last sweep.
 */
#include "shell/printrunpagecache.h"

#include <utility>

void PageCache::Add(const CString& key, std::shared_ptr<CBundrixPage> page) {
  if (const auto found = m_entries.find(key); found != m_entries.end()) {
    found->second.page = std::move(page);
    found->second.lastUse = NextUse();
    return;
  }
  // A limit of 0 acts like 1: an empty map skips the eviction, and the new page is stored anyway.
  if (m_limit != -1 && !m_entries.empty() && m_entries.size() >= size_t(m_limit < 0 ? 0 : m_limit)) {
    auto oldest = m_entries.begin();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    m_entries.erase(oldest);
  }
  m_entries[key] = Entry{std::move(page), NextUse()};
}

std::shared_ptr<CBundrixPage> PageCache::Use(const CString& key) {
  const auto found = m_entries.find(key);
  if (found == m_entries.end()) return nullptr;
  found->second.lastUse = NextUse();
  return found->second.page;
}

void PageCache::Sweep() {
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (it->second.lastUse == 0) {
      it = m_entries.erase(it);
    } else {
      it->second.lastUse = 0;
      ++it;
    }
  }
}

uint64_t PageCache::GetLastUse(const CString& key) const {
  const auto found = m_entries.find(key);
  return found == m_entries.end() ? 0 : found->second.lastUse;
}
