// The auxiliary image cache's server: sql::Server over an SQLite file.
#pragma once

#include <memory>
#include <string>

#include "core/sql/server.h"
#include "win32/cstring.h"

struct sqlite3;

namespace sql {

class Sqlite : public Server {
 public:
  // Its message is shown to the user before it is raised.
  class Error : public ServerError {
   public:
    using ServerError::ServerError;
  };

  class PreparedStmt;

  explicit Sqlite(sqlite3* db) : m_db(db) {}
  ~Sqlite() override;
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;

  bool IsEmbedded(bool ignored = false) const override;
  void BeginTransaction() override;
  void Commit() override;
  void Rollback() override;
  int TransactionDepth() const override { return m_transactionDepth; }
  // Runs the first statement of the text only; a script must be split by the caller.
  std::unique_ptr<Result> Execute(std::string_view statement) override;
  std::unique_ptr<sql::PreparedStmt> Prepare(std::string_view statement, int paramCount = -1) override;
  bool IsValidStatement(const sql::PreparedStmt* statement) const override;
  // Not known: -1.
  int64_t AffectedRows() override;
  int64_t LastInsertId() override;

  // Shows "Sqlite Error (%i): %s" (with "; Cause: " and the cause when given), then throws it.
  [[noreturn]] static void RaiseError(int code, const char* message, const char* cause = nullptr);

 private:
  sqlite3* m_db;
  int m_transactionDepth = 0;
};

}  // namespace sql

// Opens the file for reading and writing, creating it when missing; nothing when that fails.
std::unique_ptr<sql::Sqlite> OpenSqliteFile(const CString& path);
// Opens an existing file only; nothing when it is missing or cannot be opened.
std::unique_ptr<sql::Sqlite> OpenExistingSqliteFile(const CString& path, bool readOnly);
