// The auxiliary image cache of a database job: the job's pictures, kept out of the job database
// either in an SQLite file of the job's own or in the companion database beside the job database.
// Statements are written once, against the file's tables, and run on either form.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win32/cstring.h"

namespace sql {
class PreparedStmt;
class Server;
class Sqlite;
}  // namespace sql

class CAuxiliaryCache {
 public:
  virtual ~CAuxiliaryCache() = default;
  // True when the cache holds one job only; otherwise per-job rows carry a JobID.
  virtual bool IsEmbedded() const = 0;
  // Not cached: each statement is prepared anew (parameter count not stated).
  virtual std::unique_ptr<sql::PreparedStmt> Prepare(std::string_view statement) = 0;
};

class SqliteAuxiliary : public CAuxiliaryCache {
 public:
  explicit SqliteAuxiliary(std::shared_ptr<sql::Sqlite> server);
  bool IsEmbedded() const override { return true; }
  std::unique_ptr<sql::PreparedStmt> Prepare(std::string_view statement) override;
  sql::Sqlite& GetServer() const { return *m_server; }

 private:
  std::shared_ptr<sql::Sqlite> m_server;
};

class MysqlAuxiliary : public CAuxiliaryCache {
 public:
  // Shares the job database's connection; the companion is reached by qualified table names.
  MysqlAuxiliary(std::shared_ptr<sql::Server> server, const CString& companionDatabase);
  bool IsEmbedded() const override { return false; }
  std::unique_ptr<sql::PreparedStmt> Prepare(std::string_view statement) override;
  const CString& GetDatabaseName() const { return m_database; }

 private:
  std::shared_ptr<sql::Server> m_server;
  CString m_database;
};

// ".auxiliary"
CString AuxiliaryFileExtension();
// The job database's name with "_aux" appended.
CString CompanionDatabaseName(const CString& databaseName);

// The statements that make an empty cache file, in order.
const std::vector<std::string>& AuxiliaryCreationScript();

// A file statement for the companion database: the "Ext" key columns lose their prefix and the
// cache's tables are qualified with `quotedDatabase` (already quoted). Only identifier tokens are
// touched; literals, quoted names and longer words that merely contain a table's name are not.
std::string RewriteForCompanion(std::string_view statement, std::string_view quotedDatabase);

// Read-only, or read-write; a missing file is made from the creation script only when writable
// and allowed to. Nothing when the file cannot be opened or made.
std::unique_ptr<SqliteAuxiliary> OpenSqliteAuxiliary(const CString& path, bool writable, bool mayCreate);

// Makes a complete new cache file under a temporary name in the target's folder and hands it to
// `fill` while still under that name; only a file that was made and filled without failure is
// renamed over the target, so an existing cache survives every failure. False when the file
// cannot be made or renamed; an exception from `fill` or the script leaves after the temporary
// file is removed.
bool CreateSqliteAuxiliaryFile(const CString& path, const std::function<void(SqliteAuxiliary&)>& fill);
