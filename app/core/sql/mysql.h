// The job database: sql::Server over the MySQL client library, the process-wide connection and
// its connect sequence with the schema check.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "core/sql/server.h"
#include "win32/cstring.h"
#include "win32/types.h"

struct CSqlSettings;
typedef struct st_mysql MYSQL;

#define IDS_SCHEMA_VERSION 102
#define IDD_SQL_CONNECT 803

namespace sql {

class MySql : public Server {
 public:
  class Error : public ServerError {
   public:
    using ServerError::ServerError;
  };

  class PreparedStmt;
  struct PreparedStmtImpl;

  MySql() = default;
  ~MySql() override;
  MySql(const MySql&) = delete;
  MySql& operator=(const MySql&) = delete;

  // One attempt; shows its own message on failure. port 0: the library's default.
  bool Connect(const CString& host, unsigned port, const CString& userName, const CString& password,
               const CString& databaseName);
  void Close();
  bool IsConnected() const { return m_mysql != nullptr; }
  const CString& GetDatabaseName() const { return m_databaseName; }
  // The server's identifier of the current connection; changes when the library reconnects.
  unsigned long ConnectionId() const;

  void BeginTransaction() override;
  void Commit() override;
  void Rollback() override;
  int TransactionDepth() const override;
  std::unique_ptr<Result> Execute(std::string_view statement) override;
  std::unique_ptr<sql::PreparedStmt> Prepare(std::string_view statement, int paramCount = -1) override;
  bool IsValidStatement(const sql::PreparedStmt* statement) const override;
  int64_t AffectedRows() override;
  int64_t LastInsertId() override;

  // "MySQL Error (%i): %s", with "; Cause: Statement \"...\" " when a statement is given.
  [[noreturn]] void ThrowError(std::string_view statement = {}) const;

 private:
  MYSQL* Handle() const;

  MYSQL* m_mysql = nullptr;
  CString m_databaseName;
  // Open begins, and the connection they were made on: a reconnect ends every transaction.
  int m_transactionDepth = 0;
  unsigned long m_transactionConnection = 0;
};

// A server entry that is not a host or a host:port.
class invalid_host_exception : public std::exception {
 public:
  explicit invalid_host_exception(std::string message) : m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }

 private:
  std::string m_message;
};

// Splits "host" or "host:port" at the last colon; port 0 when there is none. Throws
// invalid_host_exception for an empty host, a port that is not 1 to 65535, or anything after it.
void ParseServerEntry(const CString& entry, CString& host, unsigned& port);

// The server gave a transaction up for a deadlock, a lock wait timeout or a table that another
// client altered meanwhile: rolled back whole, it may simply be run again.
bool IsTransactionConflict(std::exception_ptr error);
// The pause before running a conflicted transaction again: longer with each attempt, and varied
// so that clients that collided do not collide again.
void WaitBeforeRetry(int attempt);

}  // namespace sql

// Client library start and end.
bool InitMySqlLibrary();
void ShutdownMySql();
// The one job-database server on the user-interface thread (made unconnected on first use); an
// always empty pointer on every other thread.
std::shared_ptr<sql::MySql>& GetServer();
// The thread that counts as the user-interface thread; by default the one that started the program.
void SetUserInterfaceThread();

// Connects the shared server when it is not connected, asking through the connection dialog
// until the user connects or cancels; false when cancelled or the schema does not fit.
bool ConnectMySql(HWND parent);
// The database the shared server connected to after its schema check.
const CString& GetConnectedDatabaseName();

// The program's schema version (string resource IDS_SCHEMA_VERSION).
int ProgramSchemaVersion();
// 0 fits, 1 database older than the program, 2 program older than the database, -1 unreadable.
int CheckSchemaVersion(sql::Server& server, int programVersion = ProgramSchemaVersion());

// The connection dialog. The handler edits the settings it is given and answers IDOK or
// IDCANCEL; only on IDOK do the edits reach the process-wide settings. Without a handler the
// dialog answers IDCANCEL.
using SqlConnectDialogHandler = std::function<int(HWND parent, CSqlSettings& settings)>;
SqlConnectDialogHandler SetSqlConnectDialogHandler(SqlConnectDialogHandler handler);
int RunSqlConnectDialog(HWND parent);
