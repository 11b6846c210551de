/*
 * Hands out prepared statements by their unexpanded text. Prepare first looks the text up and
 * returns a hit the server still accepts, renewing its last use. A stale hit makes PurgeStale drop
 * the invalid entries. Then, as for an unknown text, the placeholders are expanded, the server
 * prepares the result, and EvictOne makes room below kLimit before the new entry goes in.
 */
#include "core/sql/statementcache.h"

#include "core/sql/server.h"
#include "win32/wintime.h"

CStatementCache::CStatementCache(std::shared_ptr<sql::Server> server, Clock clock)
    : m_server(std::move(server)), m_clock(std::move(clock)) {
  if (!m_clock) m_clock = [] { return uint32_t(GetTickCount()); };
}

std::string CStatementCache::ExpandPlaceholders(std::string_view text) {
  std::string out(text);
  for (;;) {
    const size_t at = out.find("?:");
    if (at == std::string::npos) break;
    size_t end = at + 2;
    unsigned long long count = 0;
    while (end < out.size() && out[end] >= '0' && out[end] <= '9') {
      // A count beyond any real statement is cut rather than overflowing.
      if (count < 100000) count = count * 10 + unsigned(out[end] - '0');
      ++end;
    }
    std::string marks;
    if (count > 0) {
      marks = "?";
      for (unsigned long long i = 1; i < count; ++i) marks += ",?";
    }
    out.replace(at, end - at, marks);
  }
  return out;
}

void CStatementCache::PurgeStale() {
  for (auto it = m_entries.begin(); it != m_entries.end();) {
    if (!m_server->IsValidStatement(it->second.statement.get()))
      it = m_entries.erase(it);
    else
      ++it;
  }
}

void CStatementCache::EvictOne(uint32_t now) {
  auto victim = m_entries.end();
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    // Entries used at this very tick or later are passed over; with uses at 5, 9 and 12 and now
    // 12, the one at 5 goes.
    if (it->second.lastUse >= now) continue;
    if (victim == m_entries.end() || it->second.lastUse < victim->second.lastUse) victim = it;
  }
  // The tick count wrapped: every entry looks newer than now.
  if (victim == m_entries.end()) victim = m_entries.begin();
  // Callers that still hold the statement keep it alive through their shared pointer.
  if (victim != m_entries.end()) m_entries.erase(victim);
}

std::shared_ptr<sql::PreparedStmt> CStatementCache::Prepare(const std::string& text, int paramCount) {
  auto found = m_entries.find(text);
  if (found != m_entries.end()) {
    if (m_server->IsValidStatement(found->second.statement.get())) {
      found->second.lastUse = m_clock();
      return found->second.statement;
    }
    // One reconnection makes every cached statement stale at once.
    PurgeStale();
  }
  const std::string expanded = ExpandPlaceholders(text);
  const uint32_t now = m_clock();
  // Preparing comes before evicting, so a text the server refuses costs no cached statement.
  std::shared_ptr<sql::PreparedStmt> statement(m_server->Prepare(expanded, paramCount));
  while (m_entries.size() >= kLimit) EvictOne(now);
  m_entries[text] = Entry{statement, now};
  return statement;
}
