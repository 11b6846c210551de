/*
 * Runs SQL on a MySQL connection and hands rows back as Value cells. Plain statements go through
 * MySql::Execute to PlainResult, which parses text cells; prepared ones go through PreparedStmt,
 * which binds ParameterBuffers, and PreparedResult, which reads binary buffers. Both paths share
 * the retry after a conflict, and connection thread ids reveal when the library has reconnected.
 * The last part keeps the process-wide connection: InitMySqlLibrary must succeed before Connect,
 * GetServer serves the user-interface thread alone, and ConnectMySql asks for settings and checks
 * the schema version.
 */
#include "core/sql/mysql.h"

#include <mysql.h>
#include <mysqld_error.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "afx/dialoghook.h"
#include "core/myexception.h"
#include "core/sql/retry.h"
#include "core/sql/sqlsettings.h"
#include "core/utilities.h"
#include "win32/codepage.h"
#include "win32/resources.h"

namespace sql {

namespace {

// Columns with this character set number hold raw bytes; others of the text and blob types hold
// text.
constexpr unsigned kBinaryCharset = 63;

// Gives, for example, MySQL Error (1146): followed by the library's text, and the statement as
// cause when there is one. A null text counts as empty.
std::string ErrorText(unsigned code, const char* text, std::string_view statement) {
  char head[64];
  std::snprintf(head, sizeof head, "MySQL Error (%i): ", int(code));
  std::string message = head;
  message += text ? text : "";
  if (!statement.empty()) {
    message += "; Cause: Statement \"";
    message += statement;
    message += "\" ";
  }
  return message;
}

// Must run before any other call on the handle, because it reads the handle's last error.
[[noreturn]] void ThrowStatementError(MYSQL_STMT* stmt) {
  throw MySql::Error(int(mysql_stmt_errno(stmt)),
                     ErrorText(mysql_stmt_errno(stmt), mysql_stmt_error(stmt), {}));
}

// A statement prepared on a connection the library has since replaced keeps the number the old
// connection gave it, and the new connection may have given the same number to a statement of its
// own: resetting or closing the old one would then reset or close that one. Its number is
// forgotten (the server gives none out as 0), so that what it sends names no statement there.
void ForgetIfStale(MYSQL_STMT* stmt, unsigned long threadId) {
  // A statement without a connection has no thread id to compare and is left as it is.
  if (stmt->mysql && mysql_thread_id(stmt->mysql) != threadId) stmt->stmt_id = 0;
}

// Whether the next statement on the connection is a transaction of its own: the server runs it
// with autocommit and no transaction is open.
bool RunsAlone(MYSQL* mysql) {
  unsigned int status = 0;
  // When the status cannot be read the answer is false, which means that nothing is sent a second
  // time.
  if (mariadb_get_infov(mysql, MARIADB_CONNECTION_SERVER_STATUS, &status)) return false;
  return (status & SERVER_STATUS_AUTOCOMMIT) && !(status & SERVER_STATUS_IN_TRANS);
}

// A statement that ran alone and was given up for a deadlock left nothing behind and is sent
// again; inside a transaction the whole transaction is what runs again (RunTransaction). A lock
// wait that timed out is reported at once: the statement has already waited the server's while.
template <class Run>
auto RunAgainAfterConflict(MYSQL* mysql, Run run) {
  // Attempts count from 1, so run is called at most kTransactionAttempts times; the last failure
  // goes to the caller unchanged.
  for (int attempt = 1;; ++attempt) {
    // Asked before the statement runs: a deadlock rolls back the open transaction, so afterwards
    // the status would wrongly look as if the statement had been alone.
    const bool alone = RunsAlone(mysql);
    try {
      return run();
    } catch (const MySql::Error& e) {
      if (!alone || attempt >= kTransactionAttempts || e.GetCode() == ER_LOCK_WAIT_TIMEOUT ||
          !IsTransactionConflict(std::current_exception()))
        throw;
    }
    WaitBeforeRetry(attempt);
  }
}

std::u16string Widen(const std::string& utf8) { return win32::Utf8ToUtf16(utf8); }

// These types do not tell text from bytes; the column's character set does, in TextOrBytes.
bool IsTextOrBlob(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_JSON:
      return true;
    default:
      return false;
  }
}

bool IsUnsigned(const MYSQL_FIELD& field) { return (field.flags & UNSIGNED_FLAG) != 0; }

// Cells that hold text or bytes, by the column's character set.
Value TextOrBytes(const MYSQL_FIELD& field, const char* data, unsigned long length) {
  if (field.charsetnr == kBinaryCharset) return Value::FromBytes(QByteArray(data, int(length)));
  // The text arrives as UTF-8 because Connect sets the connection's character set to utf8mb4.
  return Value::FromText(CodedText(std::string(data, length), CP_UTF8));
}

// Successive runs of digits: the first run, then each run after the following non-digits.
std::vector<int> DigitRuns(std::string_view text) {
  // "2024-03-09 14:05:07" gives 2024, 3, 9, 14, 5, 7.
  std::vector<int> runs;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !(text[i] >= '0' && text[i] <= '9')) ++i;
    if (i >= text.size()) break;
    int v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
    runs.push_back(v);
  }
  // Callers index runs without checking: a bare date is padded with zeros to six entries, and a
  // seventh run, the fraction of a second, is cut off.
  runs.resize(6, 0);
  return runs;
}

template <class T>
T ParseNumber(std::string_view text) {
  // Stays zero when the text holds no number or one out of range for T, since from_chars then
  // leaves it alone.
  T v{};
  const char* begin = text.data();
  while (begin < text.data() + text.size() && *begin == ' ') ++begin;
  // from_chars accepts neither leading spaces nor a plus sign, so both are stepped over first.
  if (begin < text.data() + text.size() && *begin == '+') ++begin;
  std::from_chars(begin, text.data() + text.size(), v);
  return v;
}

// A text cell of a plain result as a value of its column's kind.
Value FromTextCell(const MYSQL_FIELD& field, const char* data, unsigned long length) {
  const std::string_view text(data, length);
  switch (field.type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
      return Value(DecimalFromText(text));
    case MYSQL_TYPE_TINY:
      // Signed (-128 to 127) and unsigned (0 to 255) cells both fit in 16 bits, so the flag is not
      // consulted.
      return Value(int16_t(ParseNumber<int>(text)));
    case MYSQL_TYPE_SHORT:
      if (IsUnsigned(field)) return Value::FromUI2(uint16_t(ParseNumber<unsigned>(text)));
      return Value(int16_t(ParseNumber<int>(text)));
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
      // Unsigned MYSQL_TYPE_INT24 reaches 16777215 and years are small, so only MYSQL_TYPE_LONG
      // needs the unsigned 32-bit form.
      if (IsUnsigned(field) && field.type == MYSQL_TYPE_LONG)
        return Value::FromUI4(ParseNumber<uint32_t>(text));
      return Value(int32_t(ParseNumber<int32_t>(text)));
    case MYSQL_TYPE_LONGLONG:
      if (IsUnsigned(field)) return Value::FromUI8(ParseNumber<uint64_t>(text));
      return Value::FromI8(ParseNumber<int64_t>(text));
    case MYSQL_TYPE_FLOAT:
      return Value(ParseNumber<float>(text));
    case MYSQL_TYPE_DOUBLE:
      return Value(ParseNumber<double>(text));
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATETIME: {
      const auto r = DigitRuns(text);
      return Value(r[0], r[1], r[2], r[3], r[4], r[5]);
    }
    case MYSQL_TYPE_DATE: {
      const auto r = DigitRuns(text);
      return Value(r[0], r[1], r[2], 0, 0, 0);
    }
    case MYSQL_TYPE_TIME: {
      const auto r = DigitRuns(text);
      // A time alone carries a zero date, just as a date alone carries a zero time.
      return Value(0, 0, 0, r[0], r[1], r[2]);
    }
    default:
      if (IsTextOrBlob(field.type)) return TextOrBytes(field, data, length);
      return Value();
  }
}

// Must list the same types as FromTextCell. GetValue asks here first, so that a type without a
// conversion is answered with false instead of an empty value passed off as data.
bool IsConvertible(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_TIME:
      return true;
    default:
      return IsTextOrBlob(type);
  }
}

// ---- Plain results --------------------------------------------------------------------------------

class PlainResult : public Result {
 public:
  // Takes over result and frees it in the destructor. It is null for a statement that returns no
  // rows, and the column count then stays 0.
  PlainResult(MYSQL_RES* result, int32_t affected) : m_result(result), m_affected(affected) {
    if (m_result) {
      m_columns = int(mysql_num_fields(m_result));
      // The field array belongs to m_result and lives as long as it does.
      m_fields = mysql_fetch_fields(m_result);
    }
  }
  ~PlainResult() override {
    if (m_result) mysql_free_result(m_result);
  }

  bool IsValid() const override { return m_result != nullptr; }
  int32_t AffectedRows() const override { return m_affected; }
  int ColumnCount() const override { return m_columns; }
  bool Next() override {
    if (!m_result) return false;
    m_row = mysql_fetch_row(m_result);
    // The lengths belong to the current row and must be fetched again after each one. Cells may
    // contain zero bytes, so their ends cannot be found by searching for a null.
    m_lengths = m_row ? mysql_fetch_lengths(m_result) : nullptr;
    return m_row != nullptr;
  }
  // Answers false for an SQL NULL and when there is no current row, before the first Next or after
  // the last. A null out asks only whether the cell holds something; otherwise out is emptied
  // first, so no earlier value survives.
  bool GetValue(int column, Value* out) override {
    if (column < 0 || column >= m_columns) THROW_MY_EXCEPTION(E_INVALIDARG);
    if (out) *out = Value();
    if (!m_row || !m_row[column]) return false;
    if (!out) return true;
    if (!IsConvertible(m_fields[column].type)) return false;
    *out = FromTextCell(m_fields[column], m_row[column], m_lengths[column]);
    return true;
  }

 private:
  MYSQL_RES* m_result;
  int32_t m_affected;
  int m_columns = 0;
  MYSQL_FIELD* m_fields = nullptr;
  MYSQL_ROW m_row = nullptr;
  unsigned long* m_lengths = nullptr;
};

// ---- Parameters -----------------------------------------------------------------------------------

// Everything the client library reads while a statement executes, at fixed addresses.
struct ParameterBuffers {
  // The binds point into the deques below, whose elements keep their addresses as more are added.
  // This vector may move as it grows, so its own address is taken only once the list is complete.
  std::vector<MYSQL_BIND> binds;
  std::deque<Value> values;
  std::deque<std::string> blocks;
  std::deque<MYSQL_TIME> times;
  std::deque<unsigned long> lengths;

  MYSQL_BIND& AddNull() {
    // The reference lasts only until the next bind is added.
    MYSQL_BIND& b = binds.emplace_back();
    std::memset(&b, 0, sizeof b);
    b.buffer_type = MYSQL_TYPE_NULL;
    return b;
  }
  // The bytes are kept in blocks, and their length in lengths, because the bind holds pointers to
  // both until the statement has executed.
  void AddBytes(enum_field_types type, std::string bytes) {
    const std::string& block = blocks.emplace_back(std::move(bytes));
    MYSQL_BIND& b = AddNull();
    b.buffer_type = type;
    b.buffer = const_cast<char*>(block.data());
    b.buffer_length = (unsigned long)block.size();
    b.length = &lengths.emplace_back(b.buffer_length);
  }
  void Add(const Value& source) {
    // The bind points into this copy, so the caller's value may change or go away meanwhile.
    const Value& v = values.emplace_back(source);
    void* scalar = const_cast<Value::Scalar*>(&v.m_scalar);
    // Numbers need no buffer length: their size follows from the type.
    auto number = [&](enum_field_types type, bool isUnsigned) {
      MYSQL_BIND& b = AddNull();
      b.buffer_type = type;
      b.buffer = scalar;
      b.is_unsigned = isUnsigned;
    };
    switch (v.m_type) {
      case TypeNull:
        AddNull();
        break;
      case TypeInt8:
      case TypeUInt8:
        number(MYSQL_TYPE_TINY, v.m_type == TypeUInt8);
        break;
      case TypeInt16:
      case TypeUInt16:
        number(MYSQL_TYPE_SHORT, v.m_type == TypeUInt16);
        break;
      case TypeInt32:
      case TypeUInt32:
        number(MYSQL_TYPE_LONG, v.m_type == TypeUInt32);
        break;
      case TypeInt64:
      case TypeUInt64:
        number(MYSQL_TYPE_LONGLONG, v.m_type == TypeUInt64);
        break;
      case TypeFloat:
        number(MYSQL_TYPE_FLOAT, false);
        break;
      case TypeDouble:
        number(MYSQL_TYPE_DOUBLE, false);
        break;
      case TypeBool: {
        // The server has no separate boolean type, so one byte holding 0 or 1 is sent.
        const std::string& block = blocks.emplace_back(1, char(v.m_scalar.b ? 1 : 0));
        MYSQL_BIND& b = AddNull();
        b.buffer_type = MYSQL_TYPE_TINY;
        b.buffer = const_cast<char*>(block.data());
        break;
      }
      case TypeText:
        // Converted whatever its own code page, because the connection speaks utf8mb4.
        AddBytes(MYSQL_TYPE_STRING, v.m_text.ReEncode(CP_UTF8).text);
        break;
      case TypeDateTime: {
        MYSQL_TIME& t = times.emplace_back();
        // Fields not set below, such as the fraction of a second and the sign, must be zero rather
        // than leftover memory.
        std::memset(&t, 0, sizeof t);
        t.year = unsigned(v.m_dateTime.year);
        t.month = unsigned(v.m_dateTime.month);
        t.day = unsigned(v.m_dateTime.day);
        t.hour = unsigned(v.m_dateTime.hour);
        t.minute = unsigned(v.m_dateTime.minute);
        t.second = unsigned(v.m_dateTime.second);
        t.time_type = MYSQL_TIMESTAMP_DATETIME;
        MYSQL_BIND& b = AddNull();
        b.buffer_type = MYSQL_TYPE_DATETIME;
        b.buffer = &t;
        b.buffer_length = sizeof t;
        break;
      }
      // Exact text with '.', never the user's locale: the server reads a ',' as the end of
      // the number.
      case TypeDecimal:
        AddBytes(MYSQL_TYPE_NEWDECIMAL, Value::InvariantDecimalText(v.m_decimal));
        break;
      case TypeCurrency:
        AddBytes(MYSQL_TYPE_NEWDECIMAL, Value::InvariantCurrencyText(v.m_currency));
        break;
      case TypeBinary: {
        MYSQL_BIND& b = AddNull();
        b.buffer_type = MYSQL_TYPE_BLOB;
        // Points into the copy held in values, not into the caller's bytes.
        b.buffer = const_cast<char*>(v.m_bytes.constData());
        b.buffer_length = (unsigned long)v.m_bytes.size();
        b.length = &lengths.emplace_back(b.buffer_length);
        break;
      }
      default:
        // A type without a mapping stops the call before anything is sent to the server.
        THROW_MY_EXCEPTION(E_INVALIDARG);
    }
  }
};

}  // namespace

// ---- Prepared statements --------------------------------------------------------------------------

struct MySql::PreparedStmtImpl {
  PreparedStmtImpl(MYSQL* connection, MYSQL_STMT* handle, int count, std::string_view statement)
      : mysql(connection),
        threadId(mysql_thread_id(connection)),
        stmt(handle),
        paramCount(count),
        text(statement) {}
  ~PreparedStmtImpl() {
    // Must come before the close, which sends the statement's number to the server.
    ForgetIfStale(stmt, threadId);
    mysql_stmt_close(stmt);
  }
  PreparedStmtImpl(const PreparedStmtImpl&) = delete;
  PreparedStmtImpl& operator=(const PreparedStmtImpl&) = delete;

  MYSQL* mysql;
  unsigned long threadId;
  MYSQL_STMT* stmt;
  int paramCount;
  std::string text;
};

namespace {

// Reads the rows of one execution through buffers bound once for all rows. It shares the handle
// with the statement, so it stays readable after the statement object is gone or has been prepared
// anew.
class PreparedResult : public Result {
 public:
  PreparedResult(std::shared_ptr<MySql::PreparedStmtImpl> impl, int32_t affected)
      : m_impl(std::move(impl)), m_stmt(m_impl->stmt), m_affected(affected) {
    m_meta.reset(mysql_stmt_result_metadata(m_stmt));
    // Without metadata the statement has no result set: the column count stays 0 and Next answers
    // false.
    if (!m_meta) return;
    m_columns = int(mysql_num_fields(m_meta.get()));
    m_fields = mysql_fetch_fields(m_meta.get());
    m_binds.resize(size_t(m_columns));
    m_lengths.resize(size_t(m_columns));
    m_nulls.resize(size_t(m_columns));
    m_errors.resize(size_t(m_columns));
    for (int i = 0; i < m_columns; ++i) {
      const MYSQL_FIELD& f = m_fields[i];
      MYSQL_BIND& b = m_binds[size_t(i)];
      std::memset(&b, 0, sizeof b);
      b.length = &m_lengths[size_t(i)];
      b.is_null = &m_nulls[size_t(i)];
      b.error = &m_errors[size_t(i)];
      b.is_unsigned = IsUnsigned(f);
      // The longest value found while the rows were stored, which ExecuteOnce asked the library to
      // measure. A column of empty or NULL cells still gets one byte.
      const unsigned long variable = f.max_length > 0 ? f.max_length : 1;
      switch (f.type) {
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
          // Decimals are fetched as text, which keeps every digit.
          Buffer(b, MYSQL_TYPE_STRING, variable);
          break;
        case MYSQL_TYPE_TINY:
          Buffer(b, MYSQL_TYPE_TINY, 1);
          break;
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_YEAR:
          Buffer(b, MYSQL_TYPE_SHORT, 2);
          break;
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_INT24:
          Buffer(b, MYSQL_TYPE_LONG, 4);
          break;
        case MYSQL_TYPE_LONGLONG:
          Buffer(b, MYSQL_TYPE_LONGLONG, 8);
          break;
        case MYSQL_TYPE_FLOAT:
          Buffer(b, MYSQL_TYPE_FLOAT, 4);
          break;
        case MYSQL_TYPE_DOUBLE:
          Buffer(b, MYSQL_TYPE_DOUBLE, 8);
          break;
        case MYSQL_TYPE_NULL:
          b.buffer_type = MYSQL_TYPE_NULL;
          break;
        case MYSQL_TYPE_TIMESTAMP:
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_TIME:
        case MYSQL_TYPE_DATETIME:
          Buffer(b, f.type, sizeof(MYSQL_TIME));
          break;
        default:
          // Throwing here skips this class's destructor; the handler in ExecuteOnce frees the rows
          // and resets the statement instead.
          if (!IsTextOrBlob(f.type)) THROW_MY_EXCEPTION(E_FAIL);
          Buffer(b, f.charsetnr == kBinaryCharset ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING, variable);
          break;
      }
    }
    if (mysql_stmt_bind_result(m_stmt, m_binds.data())) ThrowStatementError(m_stmt);
  }

  ~PreparedResult() override {
    m_meta.reset();
    mysql_stmt_free_result(m_stmt);
    // Rows are stored whole and no long data is sent, so a statement without a result set needs
    // no reset: that would be one more round trip to the server for every insert.
    if (m_columns > 0) {
      // As in PreparedStmtImpl, the number must be dropped before a call that would send it.
      ForgetIfStale(m_stmt, m_impl->threadId);
      mysql_stmt_reset(m_stmt);
    }
  }

  bool IsValid() const override { return true; }
  int32_t AffectedRows() const override { return m_affected; }
  int ColumnCount() const override { return m_columns; }
  // A row reported as truncated still counts as a row; GetValue then fetches the cut cell again.
  bool Next() override { return m_columns > 0 && mysql_stmt_fetch(m_stmt) != MYSQL_NO_DATA; }

  bool GetValue(int column, Value* out) override {
    if (column < 0 || column >= m_columns) THROW_MY_EXCEPTION(E_INVALIDARG);
    if (out) *out = Value();
    const size_t c = size_t(column);
    if (m_nulls[c]) return false;
    if (!out) return true;
    const MYSQL_FIELD& f = m_fields[column];
    const MYSQL_BIND& b = m_binds[c];
    const char* data = static_cast<const char*>(b.buffer);
    // Declared outside the block below because data may point into it until the value has been
    // built.
    std::string whole;
    // A 25-byte cell in a 10-byte buffer reports length 25, which shows that it was cut.
    if (b.buffer_length > 0 && m_lengths[c] > b.buffer_length) {
      // Longer than the stored maximum claimed: fetch the whole cell rather than a cut one.
      whole.resize(m_lengths[c]);
      // Works on a copy of the bind, so the column's own buffer stays bound for the following
      // rows.
      MYSQL_BIND again = b;
      unsigned long length = 0;
      again.buffer = whole.data();
      again.buffer_length = (unsigned long)whole.size();
      again.length = &length;
      if (mysql_stmt_fetch_column(m_stmt, &again, unsigned(column), 0)) ThrowStatementError(m_stmt);
      data = whole.data();
    }
    // Looked at only for the date and time types, whose buffers were made the size of a
    // MYSQL_TIME.
    const MYSQL_TIME* t = reinterpret_cast<const MYSQL_TIME*>(data);
    switch (f.type) {
      case MYSQL_TYPE_DECIMAL:
      case MYSQL_TYPE_NEWDECIMAL:
        *out = Value(DecimalFromText(std::string_view(data, m_lengths[c])));
        break;
      // The byte must be read with the column's own sign before widening: 0xC8 is 200 when
      // unsigned and -56 when signed.
      case MYSQL_TYPE_TINY:
        *out = Value(int16_t(b.is_unsigned ? int16_t(*(const uint8_t*)data) : int16_t(*(const int8_t*)data)));
        break;
      case MYSQL_TYPE_SHORT:
        if (b.is_unsigned)
          *out = Value::FromUI2(*(const uint16_t*)data);
        else
          *out = Value(*(const int16_t*)data);
        break;
      case MYSQL_TYPE_YEAR:
        *out = Value(*(const int16_t*)data);
        break;
      case MYSQL_TYPE_LONG:
      case MYSQL_TYPE_INT24:
        // The same choice as in FromTextCell, so plain and prepared statements give a column the
        // same value type.
        if (b.is_unsigned && f.type == MYSQL_TYPE_LONG)
          *out = Value::FromUI4(*(const uint32_t*)data);
        else
          *out = Value(*(const int32_t*)data);
        break;
      case MYSQL_TYPE_LONGLONG:
        if (b.is_unsigned)
          *out = Value::FromUI8(*(const uint64_t*)data);
        else
          *out = Value::FromI8(*(const int64_t*)data);
        break;
      case MYSQL_TYPE_FLOAT:
        *out = Value(*(const float*)data);
        break;
      case MYSQL_TYPE_DOUBLE:
        *out = Value(*(const double*)data);
        break;
      case MYSQL_TYPE_TIMESTAMP:
      case MYSQL_TYPE_DATETIME:
        *out = Value(int(t->year), int(t->month), int(t->day), int(t->hour), int(t->minute), int(t->second));
        break;
      case MYSQL_TYPE_DATE:
        *out = Value(int(t->year), int(t->month), int(t->day), 0, 0, 0);
        break;
      case MYSQL_TYPE_TIME:
        *out = Value(0, 0, 0, int(t->hour), int(t->minute), int(t->second));
        break;
      default:
        if (!IsTextOrBlob(f.type)) return false;
        *out = TextOrBytes(f, data, m_lengths[c]);
        break;
    }
    return true;
  }

 private:
  void Buffer(MYSQL_BIND& b, enum_field_types type, unsigned long size) {
    // The list keeps existing blocks in place when another is added, and a block is never resized,
    // so the pointer in the bind stays good.
    std::vector<char>& block = m_blocks.emplace_back(size_t(size), '\0');
    b.buffer_type = type;
    b.buffer = block.data();
    b.buffer_length = size;
  }

  std::shared_ptr<MySql::PreparedStmtImpl> m_impl;
  MYSQL_STMT* m_stmt;
  int32_t m_affected;
  struct FreeResult {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
  };
  std::unique_ptr<MYSQL_RES, FreeResult> m_meta;
  int m_columns = 0;
  MYSQL_FIELD* m_fields = nullptr;
  std::vector<MYSQL_BIND> m_binds;
  std::vector<unsigned long> m_lengths;
  std::vector<my_bool> m_nulls;
  std::vector<my_bool> m_errors;
  // Separate blocks, so each buffer keeps its address while the library writes into it.
  std::list<std::vector<char>> m_blocks;
};

}  // namespace

// A prepared statement that survives a reconnect of the library. Execute runs it through
// ExecuteOnce and prepares it anew when the server no longer knows it, which is why the
// implementation keeps the statement's text.
class MySql::PreparedStmt : public BindingStmt {
 public:
  explicit PreparedStmt(std::shared_ptr<PreparedStmtImpl> impl) : m_impl(std::move(impl)) {}
  const PreparedStmtImpl& Impl() const { return *m_impl; }

  static std::shared_ptr<PreparedStmtImpl> PrepareOn(MYSQL* mysql, std::string_view statement,
                                                     int paramCount) {
    MYSQL_STMT* stmt = mysql_stmt_init(mysql);
    if (!stmt)
      throw Error(int(mysql_errno(mysql)), ErrorText(mysql_errno(mysql), mysql_error(mysql), statement));
    if (mysql_stmt_prepare(stmt, statement.data(), (unsigned long)statement.size())) {
      // Code and text are read before the close, which frees the handle that holds them.
      const unsigned code = mysql_stmt_errno(stmt);
      const std::string message = ErrorText(code, mysql_stmt_error(stmt), statement);
      mysql_stmt_close(stmt);
      throw Error(int(code), message);
    }
    try {
      return std::make_shared<PreparedStmtImpl>(mysql, stmt, paramCount, statement);
    } catch (...) {
      // Nothing owns the handle yet if creating the implementation fails, so it is closed by hand.
      mysql_stmt_close(stmt);
      throw;
    }
  }

  std::unique_ptr<Result> Execute() override {
    // Asked before the first attempt: a new connection starts outside any transaction, so asking
    // after a reconnect would hide that an open transaction was lost.
    const bool alone = RunsAlone(m_impl->mysql);
    try {
      return RunAgainAfterConflict(m_impl->mysql, [this] { return ExecuteOnce(); });
    } catch (const MySql::Error& e) {
      // The server went away and came back: the library reconnected and sent the statement to a
      // server that never saw it prepared, so it did not run. Outside a transaction it is
      // prepared on the new connection and sent again; a transaction ended with the old one.
      if (!alone || e.GetCode() != ER_UNKNOWN_STMT_HANDLER ||
          m_impl->threadId == mysql_thread_id(m_impl->mysql))
        throw;
    }
    // Results of the old statement keep its handle until they go.
    m_impl = PrepareOn(m_impl->mysql, m_impl->text, m_impl->paramCount);
    // Still guarded against conflicts, but a second loss of the connection goes to the caller.
    return RunAgainAfterConflict(m_impl->mysql, [this] { return ExecuteOnce(); });
  }

 private:
  std::unique_ptr<Result> ExecuteOnce() {
    MYSQL_STMT* stmt = m_impl->stmt;
    // Must outlive the execute call, because the library reads parameter data through the bound
    // pointers.
    ParameterBuffers params;
    // Indexes count from 0: bindings 0 and 3 become a value, two NULLs and a value. Filling gaps
    // this way relies on the bindings coming in ascending order of index.
    for (const auto& [index, binding] : m_bindings) {
      while ((int)params.binds.size() < index) params.AddNull();
      params.Add(binding.Current());
    }
    // Missing parameters are sent as NULL; the library would read past a short list.
    const int wanted = std::max(m_impl->paramCount, int(mysql_stmt_param_count(stmt)));
    while ((int)params.binds.size() < wanted) params.AddNull();
    if (!params.binds.empty() && mysql_stmt_bind_param(stmt, params.binds.data())) ThrowStatementError(stmt);
    try {
      if (mysql_stmt_execute(stmt)) ThrowStatementError(stmt);
      const int32_t affected = int32_t(mysql_stmt_affected_rows(stmt));
      // Set before the rows are stored, because the lengths are measured during storing and
      // PreparedResult sizes its buffers by them.
      const my_bool updateMaxLength = 1;
      mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
      if (mysql_stmt_store_result(stmt)) ThrowStatementError(stmt);
      return std::make_unique<PreparedResult>(m_impl, affected);
    } catch (...) {
      // Leaves the handle ready for another execution. The error is already in the exception, so
      // these calls cannot disturb it.
      ForgetIfStale(stmt, m_impl->threadId);
      mysql_stmt_free_result(stmt);
      mysql_stmt_reset(stmt);
      throw;
    }
  }

  std::shared_ptr<PreparedStmtImpl> m_impl;
};

// ---- Server ---------------------------------------------------------------------------------------

MySql::~MySql() { Close(); }

void MySql::Close() {
  if (m_mysql) mysql_close(m_mysql);
  // A second Close does nothing. The transaction count may stay above 0, but TransactionDepth
  // ignores it once the connection id differs.
  m_mysql = nullptr;
}

// Without a connection this throws the library's own number for a lost server, so callers meet the
// same error code in both cases.
MYSQL* MySql::Handle() const {
  if (!m_mysql) throw Error(2006, ErrorText(2006, "MySQL server has gone away", {}));
  return m_mysql;
}

unsigned long MySql::ConnectionId() const { return m_mysql ? mysql_thread_id(m_mysql) : 0; }

void MySql::ThrowError(std::string_view statement) const {
  // Reads the connection's last error, so no other call may come between the failure and this one.
  throw Error(int(mysql_errno(m_mysql)), ErrorText(mysql_errno(m_mysql), mysql_error(m_mysql), statement));
}

int MySql::TransactionDepth() const {
  // The count holds only for the connection that opened the transaction. A reconnect brings a new
  // id, the server has dropped the transaction, and the depth is 0 again.
  return m_transactionDepth > 0 && ConnectionId() == m_transactionConnection ? m_transactionDepth : 0;
}

// Only the outermost level is a real transaction. A second call, at depth 1, sets the savepoint
// velmora_nested_1, and a third sets velmora_nested_2.
void MySql::BeginTransaction() {
  const int depth = TransactionDepth();
  if (depth == 0) {
    Execute("START TRANSACTION");
    // Read after the statement, which may itself have made the library reconnect.
    m_transactionConnection = ConnectionId();
  } else {
    Execute("SAVEPOINT velmora_nested_" + std::to_string(depth));
  }
  // Raised only after the server accepted the statement, so a failed start adds no level.
  m_transactionDepth = depth + 1;
}

void MySql::Commit() {
  const int depth = TransactionDepth();
  // Lowered before anything is sent, so the level counts as ended even when the statement fails.
  m_transactionDepth = depth > 0 ? depth - 1 : 0;
  if (depth <= 1) {
    Execute("COMMIT");
    return;
  }
  try {
    // At depth 2 this releases velmora_nested_1, the savepoint set when the depth was 1. The
    // changes become lasting only with the outermost COMMIT.
    Execute("RELEASE SAVEPOINT velmora_nested_" + std::to_string(depth - 1));
  } catch (const Error& error) {
    // A statement that commits implicitly (a table change) has already ended the savepoint.
    if (error.GetCode() != 1305) throw;
  }
}

void MySql::Rollback() {
  const int depth = TransactionDepth();
  m_transactionDepth = depth > 0 ? depth - 1 : 0;
  if (depth <= 1) {
    Execute("ROLLBACK");
    return;
  }
  const std::string name = "velmora_nested_" + std::to_string(depth - 1);
  Execute("ROLLBACK TO SAVEPOINT " + name);
  // Rolling back to a savepoint undoes the changes but keeps the savepoint, so it is released as
  // well.
  Execute("RELEASE SAVEPOINT " + name);
}

std::unique_ptr<Result> MySql::Execute(std::string_view statement) {
  MYSQL* mysql = Handle();
  return RunAgainAfterConflict(mysql, [&]() -> std::unique_ptr<Result> {
    if (mysql_real_query(mysql, statement.data(), (unsigned long)statement.size())) ThrowError(statement);
    // Read before the rows are stored, since storing them replaces the count with the number of
    // rows.
    const int32_t affected = int32_t(mysql_affected_rows(mysql));
    // The whole result is brought over at once, which frees the connection for the next statement
    // while this one is still being read. Without a result set the pointer is null and the result
    // reports itself as not valid.
    return std::make_unique<PlainResult>(mysql_store_result(mysql), affected);
  });
}

std::unique_ptr<sql::PreparedStmt> MySql::Prepare(std::string_view statement, int paramCount) {
  return std::make_unique<PreparedStmt>(PreparedStmt::PrepareOn(Handle(), statement, paramCount));
}

// False for a null pointer, for another kind of statement or connection, and after a reconnect,
// when the handle is the same but the thread id has changed.
bool MySql::IsValidStatement(const sql::PreparedStmt* statement) const {
  const auto* mine = dynamic_cast<const PreparedStmt*>(statement);
  return mine && m_mysql && mine->Impl().mysql == m_mysql &&
         mine->Impl().threadId == mysql_thread_id(m_mysql);
}

int64_t MySql::AffectedRows() { return int64_t(mysql_affected_rows(Handle())); }
int64_t MySql::LastInsertId() { return int64_t(mysql_insert_id(Handle())); }

// Rethrows the error to learn its type, so error must not be null. Anything but a MySql::Error is
// no conflict.
bool IsTransactionConflict(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const MySql::Error& e) {
    // A table another client altered after this transaction began is refused with "please retry
    // transaction" too: a field defined at one station must not fail an edit at another.
    // A deadlock met while taking the table's auto-increment lock comes back as "Failed to read
    // auto-increment value" rather than as a deadlock.
    return e.GetCode() == ER_LOCK_DEADLOCK || e.GetCode() == ER_LOCK_WAIT_TIMEOUT ||
           e.GetCode() == ER_TABLE_DEF_CHANGED || e.GetCode() == ER_AUTOINC_READ_FAILED;
  } catch (...) {
    return false;
  }
}

void WaitBeforeRetry(int attempt) {
  // The third attempt waits 30 ms plus a random part, which keeps two clients that collided from
  // meeting again in step.
  std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt + GetRandomNumber(40)));
}

}  // namespace sql

// ---- Process-wide connection ----------------------------------------------------------------------

namespace {

bool g_libraryStarted = false;
// Starts as the thread that initialises the program's statics; InitMySqlLibrary and
// SetUserInterfaceThread set it to the thread that calls them.
std::thread::id g_uiThread = std::this_thread::get_id();
// Filled only after both the connection and the schema check have succeeded.
CString g_connectedDatabase;
SqlConnectDialogHandler g_dialogHandler;

}  // namespace

bool sql::MySql::Connect(const CString& host, unsigned port, const CString& userName, const CString& password,
                         const CString& databaseName) {
  // The old connection goes first, so after a failed attempt there is none.
  Close();
  MYSQL* mysql = g_libraryStarted ? mysql_init(nullptr) : nullptr;
  if (!mysql) {
    AfxMessageBox(u"Unable to create a MySQL Session", MB_OK);
    return false;
  }
  // Lets the library reconnect by itself, which is why statements and transactions compare thread
  // ids.
  const my_bool reconnect = 1;
  mysql_options(mysql, MYSQL_OPT_RECONNECT, &reconnect);
  // utf8mb4, so characters outside the basic plane are stored rather than refused.
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // Initial commands run again on a reconnect, so a replaced connection gets the same session
  // settings.
  mysql_options(mysql, MYSQL_INIT_COMMAND, "set @@session.wait_timeout=2147483");
  mysql_options(mysql, MYSQL_INIT_COMMAND,
                "set @@session.sql_mode='STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION'");
  const std::string h = win32::Utf16ToUtf8(host.GetStdString());
  const std::string u = win32::Utf16ToUtf8(userName.GetStdString());
  std::string p = win32::Utf16ToUtf8(password.GetStdString());
  const std::string d = win32::Utf16ToUtf8(databaseName.GetStdString());
  // An empty database name is passed as null, which connects without choosing a database.
  MYSQL* connected =
      mysql_real_connect(mysql, h.c_str(), u.c_str(), p.c_str(), d.empty() ? nullptr : d.c_str(), port,
                         nullptr, CLIENT_INTERACTIVE | CLIENT_REMEMBER_OPTIONS);
  std::fill(p.begin(), p.end(), '\0');
  if (connected) {
    // The object takes over the handle only now; on failure it is closed below.
    m_mysql = mysql;
    m_databaseName = databaseName;
    return true;
  }
  std::string message;
  if (mysql_errno(mysql) == 1049) {
    message = "Database does not exist.";
  } else {
    message = "Failed to connect to database: Error: ";
    message += mysql_error(mysql);
    message += "\n";
  }
  // Closed only after the message is built, because the error text lives in the handle.
  mysql_close(mysql);
  AfxMessageBox(sql::Widen(message), MB_OK);
  return false;
}

// "dbhost:3307" gives dbhost and 3307. Without a colon the whole entry is the host and port 0
// leaves the choice to the library. The outputs are not touched when the entry is refused.
void sql::ParseServerEntry(const CString& entry, CString& host, unsigned& port) {
  const std::u16string& text = entry.GetStdString();
  const size_t colon = text.rfind(u':');
  if (colon == std::u16string::npos) {
    host = entry;
    port = 0;
    return;
  }
  const std::u16string digits = text.substr(colon + 1);
  unsigned long value = 0;
  // A colon at the start leaves no host, and one at the end leaves no port.
  bool ok = colon != 0 && !digits.empty();
  for (char16_t c : digits) {
    if (c < u'0' || c > u'9') {
      ok = false;
    } else if (value <= 65535) {
      // Beyond the largest port the value only has to stay too large; leading zeros add nothing.
      value = value * 10 + unsigned(c - u'0');
    }
  }
  if (!ok || value == 0 || value > 65535)
    throw invalid_host_exception("'" + win32::Utf16ToUtf8(text) + "' is not a valid host:port name");
  host = CString(text.substr(0, colon));
  port = unsigned(value);
}

// Call this on the user-interface thread, which it records, and before the first Connect, which
// refuses to work until the library has started.
bool InitMySqlLibrary() {
  static char empty[] = "";
  static char packet[] = "--max_allowed_packet=32M";
  // The count of 2 passed below leaves out the closing null. The first entry stands for the
  // program name, so the option has to come second.
  static char* args[] = {empty, packet, nullptr};
  static char server[] = "server";
  static char* groups[] = {server, nullptr};
  g_uiThread = std::this_thread::get_id();
  g_libraryStarted = mysql_library_init(2, args, groups) == 0;
  return g_libraryStarted;
}

void ShutdownMySql() {
  // The connection must be closed before the library ends. On another thread GetServer answers an
  // empty pointer, so the connection is not reached from there.
  if (std::this_thread::get_id() == g_uiThread && GetServer()) GetServer()->Close();
  if (g_libraryStarted) mysql_library_end();
  g_libraryStarted = false;
}

void SetUserInterfaceThread() { g_uiThread = std::this_thread::get_id(); }

// The user-interface thread gets the one shared object, created on first use and not yet
// connected. Other threads get an empty pointer, so callers must test the result.
std::shared_ptr<sql::MySql>& GetServer() {
  static std::shared_ptr<sql::MySql> server;
  thread_local std::shared_ptr<sql::MySql> none;
  if (std::this_thread::get_id() != g_uiThread) {
    // Cleared on each call, because the caller receives a reference and could have stored
    // something in it.
    none.reset();
    return none;
  }
  if (!server) server = std::make_shared<sql::MySql>();
  return server;
}

const CString& GetConnectedDatabaseName() { return g_connectedDatabase; }

SqlConnectDialogHandler SetSqlConnectDialogHandler(SqlConnectDialogHandler handler) {
  // After the swap the parameter holds the previous handler, which is returned so that the caller
  // can put it back.
  std::swap(g_dialogHandler, handler);
  return handler;
}

int RunSqlConnectDialog(HWND parent) {
  if (!g_dialogHandler) return IDCANCEL;
  // The dialog edits a copy, so cancelling leaves the program's settings as they were.
  CSqlSettings edited = GetSqlSettings();
  const int answer = g_dialogHandler(parent, edited);
  if (answer == IDOK) GetSqlSettings() = edited;
  return answer;
}

// Shows the dialog until a connection succeeds or the user cancels. A malformed server entry or a
// failed connection brings the dialog back, but a schema that does not fit closes the connection
// and gives up.
bool ConnectMySql(HWND parent) {
  std::shared_ptr<sql::MySql>& server = GetServer();
  if (!server) return false;
  if (server->IsConnected()) return true;
  for (;;) {
    if (RunSqlConnectDialog(parent) != IDOK) return false;
    const CSqlSettings& settings = GetSqlSettings();
    CString host;
    unsigned port = 0;
    try {
      sql::ParseServerEntry(settings.m_server, host, port);
    } catch (const sql::invalid_host_exception& e) {
      AfxMessageBox(sql::Widen(e.what()), MB_OK | MB_ICONWARNING);
      continue;
    }
    if (!server->Connect(host, port, settings.m_userName, settings.m_password, settings.m_databaseName))
      continue;
    const int fit = CheckSchemaVersion(*server);
    if (fit != 0) {
      server->Close();
      const char16_t* message =
          fit == 1
              ? u"This application is newer than the database and is not compatible. You need to run a more "
                u"recent version of Velmora Administrator to update the database."
          : fit == 2
              ? u"This application is older than the database and is not compatible. You need to run a more "
                u"recent version."
              : u"Can't get information from the database.";
      AfxMessageBox(message, MB_OK);
      return false;
    }
    g_connectedDatabase = settings.m_databaseName;
    return true;
  }
}

int ProgramSchemaVersion() {
  CString text;
  if (!text.LoadString(IDS_SCHEMA_VERSION)) {
    // When no text for the version is found, a built-in one is registered, once because the object
    // is static, and loaded again.
    static ResourceTableRegistrar strings({{IDS_SCHEMA_VERSION, u"2459917"}});
    text.LoadString(IDS_SCHEMA_VERSION);
  }
  return _wtoi(text.GetString());
}

// Answers 0 when program and database fit, 1 when the database is too old, 2 when the program is,
// and -1 when the settings cannot be read. With program version 10, schema 9 gives 1, schema 12
// with compatibility 8 gives 0, and schema 12 with compatibility 11 gives 2.
int CheckSchemaVersion(sql::Server& server, int programVersion) {
  try {
    int32_t schemaVersion = 0;
    int32_t compatibility = 0;
    auto result = server.Execute(
        "SELECT 1,IntegerValue FROM Settings WHERE KeyName='SchemaVersion'UNION SELECT 2,IntegerValue FROM "
        "Settings WHERE KeyName='SchemaCompatibility'");
    while (result->Next()) {
      sql::Value which, value;
      result->GetValue(0, &which);
      result->GetValue(1, &value);
      // The first column tells which setting the row holds, so the order of the rows does not
      // matter. A setting without a row stays 0.
      if (which.ToInt() == 1) schemaVersion = value.ToInt();
      if (which.ToInt() == 2) compatibility = value.ToInt();
    }
    if (schemaVersion < programVersion) return 1;
    if (programVersion < compatibility) return 2;
    return 0;
  } catch (...) {
    return -1;
  }
}
