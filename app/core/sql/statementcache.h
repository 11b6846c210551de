// Prepared statements of the job-database back end, kept by their text so the many small fixed
// statements of the topics are prepared once per connection.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace sql {
class PreparedStmt;
class Server;
}  // namespace sql

class CStatementCache {
 public:
  static constexpr size_t kLimit = 64;
  using Clock = std::function<uint32_t()>;

  // The clock defaults to the system tick count.
  explicit CStatementCache(std::shared_ptr<sql::Server> server, Clock clock = {});

  // `text` may carry "?:N", which stands for N comma-separated placeholders. The statement is
  // shared with every other caller of the same text: bind, execute and read it at once.
  std::shared_ptr<sql::PreparedStmt> Prepare(const std::string& text, int paramCount = -1);

  const std::shared_ptr<sql::Server>& GetServer() const { return m_server; }
  size_t GetCount() const { return m_entries.size(); }
  bool Contains(const std::string& text) const { return m_entries.count(text) != 0; }

  // "?:3" -> "?,?,?"; "?:0" and a "?:" without digits vanish.
  static std::string ExpandPlaceholders(std::string_view text);

 private:
  struct Entry {
    std::shared_ptr<sql::PreparedStmt> statement;
    uint32_t lastUse = 0;
  };
  void PurgeStale();
  void EvictOne(uint32_t now);

  std::shared_ptr<sql::Server> m_server;
  Clock m_clock;
  std::map<std::string, Entry> m_entries;
};
