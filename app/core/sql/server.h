// The one door to a database: a server, its prepared statements and their results. Statement
// texts are narrow UTF-8 with '?' placeholders bound by 0-based index. They are built only from
// program constants and QuoteIdentifier; every outside value travels as a bound parameter.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/sql/value.h"

namespace sql {

// What a server raises: its own error code and the message shown for it. Each server has its
// own kind, so callers can tell which database failed.
class ServerError : public std::exception {
 public:
  ServerError(int code, std::string message) : m_code(code), m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }
  int GetCode() const { return m_code; }

 private:
  int m_code;
  std::string m_message;
};

class Result {
 public:
  virtual ~Result() = default;
  // MySQL plain result: there is a result set; MySQL prepared result: always; SQLite: the first
  // step produced a row.
  virtual bool IsValid() const = 0;
  virtual int32_t AffectedRows() const = 0;
  virtual int ColumnCount() const = 0;
  // A result starts before its first row.
  virtual bool Next() = 0;
  // Without an output value: whether the cell is non-null (MySQL only). With one: the converted
  // cell and true; false (output null) for SQL NULL on MySQL and for types not converted.
  virtual bool GetValue(int column, Value* out = nullptr) = 0;

  // Column 0 of the first row; null when there is none, or when `unique` is set and a second
  // row exists.
  void GetScalar(Value& out, bool unique = false);
  // The cell of the current row as text or as a number: empty or 0 for NULL and for cells that
  // are not converted.
  CString GetText(int column);
  int32_t GetInt(int column);
};

class PreparedStmt {
 public:
  virtual ~PreparedStmt() = default;
  // The variable is read when the statement executes, so one binding serves many executions.
  virtual void Bind(int index, const ValueRef& ref, bool present = true) = 0;
  virtual void Bind(int index, const Value& value, bool present = true) = 0;
  virtual void ClearBindings() = 0;
  // Kept for the caller; nothing here reads it.
  virtual void SetTarget(int index, void* target) = 0;
  virtual std::unique_ptr<Result> Execute() = 0;
};

class Server {
 public:
  virtual ~Server() = default;
  virtual bool IsEmbedded(bool ignored = false) const;
  // A begin inside an open transaction sets a savepoint; its commit releases it and its rollback
  // returns to it, so a nested unit of work never ends the transaction around it.
  virtual void BeginTransaction() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  // How many begins are open: 0 outside a transaction.
  virtual int TransactionDepth() const { return 0; }
  virtual std::unique_ptr<Result> Execute(std::string_view statement) = 0;
  // paramCount: the number of '?' the statement has, or -1 when not stated.
  virtual std::unique_ptr<PreparedStmt> Prepare(std::string_view statement, int paramCount = -1) = 0;
  virtual bool IsValidStatement(const PreparedStmt* statement) const = 0;
  virtual int64_t AffectedRows() = 0;
  virtual int64_t LastInsertId() = 0;
  // `name` in backticks, inner backticks doubled, as UTF-8 like the rest of a statement.
  // A name holding a NUL character is refused with E_INVALIDARG.
  virtual std::string QuoteIdentifier(const CString& name) const;
};

// The bindings map and target map that both servers' statements keep.
class BindingStmt : public PreparedStmt {
 public:
  struct Binding {
    enum Kind { ByValue = 1, ByReference = 2 };
    Kind kind = ByValue;
    Value value;
    ValueRef ref;
    // What the parameter holds now: the value, or the referenced variable read afresh.
    Value Current() const { return kind == ByReference ? ref.Read() : value; }
  };

  void Bind(int index, const ValueRef& ref, bool present = true) override;
  void Bind(int index, const Value& value, bool present = true) override;
  void ClearBindings() override { m_bindings.clear(); }
  void SetTarget(int index, void* target) override { m_targets[index] = target; }

 protected:
  std::map<int, Binding> m_bindings;
  std::map<int, void*> m_targets;
};

}  // namespace sql
