/*
 * Runs SQL on one SQLite connection. Prepare compiles a text, the statement's Execute resets it,
 * binds the current values and takes the first step, and the result then walks the rows of that
 * same sqlite3_stmt. Executing a statement again therefore ends the rows of its earlier result.
 * The server's own Execute hands the statement over to the result, which finalizes it when
 * destroyed. Transactions nest through one depth counter that chooses between BEGIN and a
 * savepoint. SQLite errors while preparing, binding or stepping are shown in a message box and
 * then thrown.
 */
#include "core/sql/sqlite.h"

#include <sqlite3.h>

#include <cstdio>
#include <deque>
#include <limits>

#include "afx/dialoghook.h"
#include "core/myexception.h"
#include "win32/codepage.h"

namespace sql {

namespace {

// Code and text describe the connection's latest call, so this must come right after the failing
// one, before anything else touches `db`.
[[noreturn]] void RaiseConnectionError(sqlite3* db) {
  Sqlite::RaiseError(sqlite3_errcode(db), sqlite3_errmsg(db));
}

// Rows are read one step ahead: Start steps once, so an error shows in Execute and IsValid is
// known before Next. For a SELECT with two rows, the first Next only hands out the waiting row and
// the second one steps.
class SqliteResult : public Result {
 public:
  SqliteResult(sqlite3_stmt* stmt, sqlite3* db, std::unique_ptr<Sqlite::PreparedStmt> owned = nullptr)
      : m_stmt(stmt), m_db(db), m_owned(std::move(owned)) {}

  // The first step, taken when the result is made.
  void Start() { m_rowWaiting = Step(); }

  bool IsValid() const override { return m_rowWaiting; }
  int32_t AffectedRows() const override { return m_changes; }
  int ColumnCount() const override { return sqlite3_column_count(m_stmt); }
  bool Next() override {
    if (m_first) {
      m_first = false;
      return m_rowWaiting;
    }
    return Step();
  }
  bool GetValue(int column, Value* out) override {
    if (!out) THROW_MY_EXCEPTION(E_INVALIDARG);
    *out = Value();
    // The type is asked for before the cell is read, because a converting read may change what
    // SQLite reports.
    switch (sqlite3_column_type(m_stmt, column)) {
      case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_column_int64(m_stmt, column);
        // Values beyond 32 bits keep every bit in the 64-bit kind.
        if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
          *out = Value::FromI8(v);
        else
          *out = Value(int32_t(v));
        return true;
      }
      case SQLITE_FLOAT:
        *out = Value(sqlite3_column_double(m_stmt, column));
        return true;
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        // The length is taken after sqlite3_column_text, which may convert the cell and change its
        // byte count; with an explicit length, NUL characters inside the text survive.
        const int bytes = sqlite3_column_bytes(m_stmt, column);
        *out = Value::FromText(CodedText(std::string(text ? text : "", size_t(bytes)), CP_UTF8));
        return true;
      }
      case SQLITE_BLOB: {
        // SQLite's pointer lasts only until the next step, and is null for an empty blob;
        // QByteArray makes its own copy.
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        const int bytes = sqlite3_column_bytes(m_stmt, column);
        *out = Value::FromBytes(QByteArray(data, bytes));
        return true;
      }
      default:
        // SQL NULL succeeds too, with `out` left null.
        return true;
    }
  }

 private:
  bool Step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE || rc == SQLITE_OK) {
      m_changes = sqlite3_changes(m_db);
      return false;
    }
    RaiseConnectionError(m_db);
  }

  sqlite3_stmt* m_stmt;
  sqlite3* m_db;
  // Set only for results of the server's Execute. Otherwise it is null, and the prepared statement
  // must outlive this result.
  std::unique_ptr<Sqlite::PreparedStmt> m_owned;
  int32_t m_changes = 0;
  bool m_rowWaiting = false;
  bool m_first = true;
};

}  // namespace

class Sqlite::PreparedStmt : public BindingStmt {
 public:
  PreparedStmt(sqlite3_stmt* stmt, sqlite3* db, int paramCount)
      : m_stmt(stmt), m_db(db), m_paramCount(paramCount) {}
  ~PreparedStmt() override { sqlite3_finalize(m_stmt); }
  PreparedStmt(const PreparedStmt&) = delete;
  PreparedStmt& operator=(const PreparedStmt&) = delete;

  std::unique_ptr<Result> Execute() override { return Run(nullptr); }

  // The result of the server's Execute owns its statement.
  static std::unique_ptr<Result> RunOwned(std::unique_ptr<PreparedStmt> self) {
    PreparedStmt* stmt = self.get();
    return stmt->Run(std::move(self));
  }

 private:
  // The reset has to come first, as SQLite refuses to bind to a statement still in the middle of
  // its rows. Clearing the bindings turns each parameter missing from m_bindings into NULL.
  std::unique_ptr<Result> Run(std::unique_ptr<PreparedStmt> owned) {
    if (sqlite3_reset(m_stmt) != SQLITE_OK) RaiseConnectionError(m_db);
    sqlite3_clear_bindings(m_stmt);
    // Blobs are bound as pointers into these arrays, so they may go only after the bindings are
    // cleared.
    m_keepAlive.clear();
    // Indexes count from 0 here and from 1 in SQLite; referenced variables are read at this
    // moment.
    for (const auto& [index, binding] : m_bindings) BindOne(index + 1, binding.Current());
    auto result = std::make_unique<SqliteResult>(m_stmt, m_db, std::move(owned));
    result->Start();
    return result;
  }

  void BindOne(int number, const Value& v) {
    int rc = SQLITE_OK;
    auto text = [&](const std::string& t) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which it must, since the callers
      // below pass temporaries.
      return sqlite3_bind_text(m_stmt, number, t.data(), int(t.size()), SQLITE_TRANSIENT);
    };
    switch (v.m_type) {
      case TypeNull:
        break;
      case TypeInt8:
        rc = sqlite3_bind_int64(m_stmt, number, v.m_scalar.i8);
        break;
      case TypeInt16:
        rc = sqlite3_bind_int64(m_stmt, number, v.m_scalar.i16);
        break;
      case TypeUInt8:
        rc = sqlite3_bind_int64(m_stmt, number, v.m_scalar.u8);
        break;
      case TypeUInt16:
        rc = sqlite3_bind_int64(m_stmt, number, v.m_scalar.u16);
        break;
      case TypeBool:
        rc = sqlite3_bind_int64(m_stmt, number, v.m_scalar.b ? 1 : 0);
        break;
      // Stored files hold unsigned 32-bit values by their bits as signed numbers; lookups
      // must keep matching them.
      case TypeInt32:
      case TypeUInt32:
        // 4294967295 is thus bound as -1.
        rc = sqlite3_bind_int64(m_stmt, number, v.m_scalar.i32);
        break;
      case TypeInt64:
        rc = sqlite3_bind_int64(m_stmt, number, v.m_scalar.i64);
        break;
      case TypeUInt64:
        // SQLite integers are signed 64-bit. 9223372036854775807 still goes in as a number,
        // 9223372036854775808 goes in as text.
        if (v.m_scalar.u64 > (uint64_t)std::numeric_limits<sqlite3_int64>::max())
          rc = text(std::to_string(v.m_scalar.u64));
        else
          rc = sqlite3_bind_int64(m_stmt, number, sqlite3_int64(v.m_scalar.u64));
        break;
      case TypeFloat:
        rc = sqlite3_bind_double(m_stmt, number, v.m_scalar.f32);
        break;
      case TypeDouble:
        rc = sqlite3_bind_double(m_stmt, number, v.m_scalar.f64);
        break;
      case TypeText:
        rc = text(v.m_text.ReEncode(CP_UTF8).text);
        break;
      case TypeDateTime:
        rc = text(Value::OleDateText(v.m_dateTime));
        break;
      case TypeDecimal:
        rc = text(Value::InvariantDecimalText(v.m_decimal));
        break;
      case TypeCurrency:
        rc = text(Value::InvariantCurrencyText(v.m_currency));
        break;
      case TypeBinary: {
        // SQLite does not copy blobs; the copy here shares the bytes and keeps them until the
        // next execution even if the caller changes its own array.
        const QByteArray& bytes = m_keepAlive.emplace_back(v.m_bytes);
        rc = sqlite3_bind_blob(m_stmt, number, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
        break;
      }
      default:
        THROW_MY_EXCEPTION(E_INVALIDARG);
    }
    if (rc != SQLITE_OK) RaiseConnectionError(m_db);
  }

  sqlite3_stmt* m_stmt;
  sqlite3* m_db;
  int m_paramCount;
  std::deque<QByteArray> m_keepAlive;
};

// With sqlite3_close_v2 a statement or result that outlives the server can still be finalized; the
// connection goes away with the last of them.
Sqlite::~Sqlite() { sqlite3_close_v2(m_db); }

void Sqlite::RaiseError(int code, const char* message, const char* cause) {
  char head[64];
  std::snprintf(head, sizeof head, "Sqlite Error (%i): ", code);
  std::string text = head;
  text += message ? message : "";
  if (cause) {
    text += "; Cause: ";
    text += cause;
  }
  AfxMessageBox(win32::Utf8ToUtf16(text), MB_OK);
  throw Error(code, text);
}

bool Sqlite::IsEmbedded(bool) const { return true; }
void Sqlite::BeginTransaction() {
  Execute(m_transactionDepth == 0 ? std::string("BEGIN")
                                  : "SAVEPOINT velmora_nested_" + std::to_string(m_transactionDepth));
  // Counted only after the statement succeeded. The first begin sends BEGIN, the second sets
  // savepoint 1, the third savepoint 2.
  ++m_transactionDepth;
}

void Sqlite::Commit() {
  const int depth = m_transactionDepth;
  // Lowered before the statement runs, so the depth falls even if COMMIT throws; a Rollback after
  // that, at depth 0, still sends ROLLBACK.
  m_transactionDepth = depth > 0 ? depth - 1 : 0;
  Execute(depth <= 1 ? std::string("COMMIT")
                     : "RELEASE SAVEPOINT velmora_nested_" + std::to_string(depth - 1));
}

void Sqlite::Rollback() {
  const int depth = m_transactionDepth;
  m_transactionDepth = depth > 0 ? depth - 1 : 0;
  if (depth <= 1) {
    Execute("ROLLBACK");
    return;
  }
  const std::string name = "velmora_nested_" + std::to_string(depth - 1);
  // Rolling back to a savepoint leaves it open, so it is released as well. At depth 3 this is
  // savepoint 2, and depth 2 remains.
  Execute("ROLLBACK TO SAVEPOINT " + name);
  Execute("RELEASE SAVEPOINT " + name);
}

std::unique_ptr<Result> Sqlite::Execute(std::string_view statement) {
  std::unique_ptr<sql::PreparedStmt> stmt = Prepare(statement, 0);
  return PreparedStmt::RunOwned(std::unique_ptr<PreparedStmt>(static_cast<PreparedStmt*>(stmt.release())));
}

std::unique_ptr<sql::PreparedStmt> Sqlite::Prepare(std::string_view statement, int paramCount) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(m_db, statement.data(), int(statement.size()), &stmt, nullptr) != SQLITE_OK)
    RaiseConnectionError(m_db);
  if (!stmt) {
    // Text without a statement (only blanks or comments) has nothing to run.
    Sqlite::RaiseError(SQLITE_MISUSE, "no statement");
  }
  try {
    return std::make_unique<PreparedStmt>(stmt, m_db, paramCount);
  } catch (...) {
    sqlite3_finalize(stmt);
    throw;
  }
}

bool Sqlite::IsValidStatement(const sql::PreparedStmt* statement) const {
  // Only the class is tested: nothing here reconnects, so a statement does not go stale. Null
  // gives false.
  return dynamic_cast<const PreparedStmt*>(statement) != nullptr;
}

int64_t Sqlite::AffectedRows() { return -1; }
int64_t Sqlite::LastInsertId() { return sqlite3_last_insert_rowid(m_db); }

}  // namespace sql

namespace {

std::unique_ptr<sql::Sqlite> Open(const CString& path, int flags) {
  const std::string utf8 = win32::Utf16ToUtf8(path.GetStdString());
  const int init = sqlite3_initialize();
  if (init != SQLITE_OK) sql::Sqlite::RaiseError(init, "sqlite3_initialize failed");
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(utf8.c_str(), &db, flags, vfs ? vfs->zName : nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA LEGACY_FILE_FORMAT=OFF", nullptr, nullptr, nullptr);
  // The rollback journal stays in memory: no journal file appears beside the cache.
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA JOURNAL_MODE=MEMORY", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails, and it has to be closed here.
    sqlite3_close_v2(db);
    return nullptr;
  }
  return std::make_unique<sql::Sqlite>(db);
}

}  // namespace

std::unique_ptr<sql::Sqlite> OpenSqliteFile(const CString& path) {
  return Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

std::unique_ptr<sql::Sqlite> OpenExistingSqliteFile(const CString& path, bool readOnly) {
  return Open(path, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
}
