// dbadmin: creates, upgrades and drops a job database on a MySQL-compatible server.
//
//   dbadmin create|upgrade|drop|status --database NAME [--host HOST] [--port PORT]
//           [--socket PATH] [--user USER] [--yes]
//   dbadmin connection
//   dbadmin connect --database NAME --user USER [--host HOST] [--port PORT]
//   dbadmin designfolder --folder PATH
//
// "connection" prints the server the program connects to; "connect" stores a connection in the
// program's settings; "designfolder" enters a design folder in the program's options when they
// have none.
//
// The password is never taken from the command line, where other users could read it: it comes
// from the environment variable VELMORA_DB_PASSWORD or, when that is unset, is asked for on the
// terminal without echo.
#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "connection.h"
#include "dbcommandline.h"
#include "schemafiles.h"

namespace {

// Derives from the shared options so that TakeDbOption can fill this object directly. The yes flag
// matters only to drop, and check only to connection.
struct Options : DbConnectionOptions {
  std::string command;
  std::string socket;
  std::string folder;
  bool yes = false;
  bool check = false;
};

// Carries an error up to main, which prints the message and exits with 1. Throwing it unwinds
// through Connection, so an open session is closed on the way.
struct Failure {
  std::string message;
};

const char kUsage[] =
    "usage: dbadmin create|upgrade|drop|status --database NAME [--host HOST] [--port PORT]\n"
    "               [--socket PATH] [--user USER] [--yes]\n"
    "       dbadmin connection [--check]\n"
    "       dbadmin connect --database NAME --user USER [--host HOST] [--port PORT]\n"
    "       dbadmin designfolder --folder PATH\n"
    "The password is read from VELMORA_DB_PASSWORD, or asked for on the terminal.\n";

// Names of databases cannot be bound as statement parameters, so they go into the SQL text through
// here. A backtick inside the name is doubled so that it cannot end the quoting: a three-character
// name with one backtick comes out six characters long.
std::string QuoteIdentifier(const std::string& name) {
  std::string quoted = "`";
  for (char c : name) {
    if (c == '`') quoted += '`';
    quoted += c;
  }
  return quoted + "`";
}

// Returns nothing after printing the reason, and main then exits with 2. The command is checked
// after the loop, so options may stand before or after it.
std::optional<Options> ParseArguments(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the following argument and advances the loop index past it: with --socket at 0 and its
    // path at 1, the loop continues at 2. At the end of the list it returns nothing and leaves the
    // index alone.
    auto next = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    std::optional<std::string> v;
    // NotOne also comes back for a shared option whose value is missing. It matches no branch
    // below either, and so ends up reported as unexpected.
    const DbOption taken = TakeDbOption("dbadmin", a, next, o);
    if (taken == DbOption::Refused) return std::nullopt;
    if (taken == DbOption::Taken) continue;
    if (a == "--yes") {
      o.yes = true;
    } else if (a == "--check") {
      o.check = true;
    } else if (a == "--socket" && (v = next())) {
      o.socket = *v;
    } else if (a == "--folder" && (v = next())) {
      o.folder = *v;
    } else if (!a.starts_with("-") && o.command.empty()) {
      // The first bare word is the command; a second one falls through to the error.
      o.command = a;
    } else {
      std::cerr << "dbadmin: unexpected argument '" << a << "'\n" << kUsage;
      return std::nullopt;
    }
  }
  if (o.command != "create" && o.command != "upgrade" && o.command != "drop" && o.command != "status" &&
      o.command != "connection" && o.command != "connect" && o.command != "designfolder") {
    std::cerr << kUsage;
    return std::nullopt;
  }
  // Settled before the database check, because this command works on the program's settings and
  // needs no database name.
  if (o.command == "designfolder") {
    if (!o.folder.empty()) return o;
    std::cerr << "dbadmin: --folder is required\n" << kUsage;
    return std::nullopt;
  }
  if (o.database.empty() && o.command != "connection") {
    std::cerr << "dbadmin: --database is required\n" << kUsage;
    return std::nullopt;
  }
  return o;
}

// Owns one client session from construction to destruction. Run sends fixed text that may hold
// many statements, Rows sends a single prepared statement with bound values, and both report
// errors by throwing Failure. Copying is disabled because two owners would close the same handle
// twice.
class Connection {
 public:
  Connection(const Options& o, std::string& password) : m_mysql(mysql_init(nullptr)) {
    if (!m_mysql) throw Failure{"cannot create a client session"};
    // These options take effect during the connect, so they must be set before mysql_real_connect.
    // The init command gives the session a fixed SQL mode whatever the server's default is.
    mysql_options(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_options(m_mysql, MYSQL_INIT_COMMAND,
                  "set @@session.sql_mode='STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION'");
    // No database is selected here, since create has to connect before its database exists. An
    // empty socket path is passed as null to get the client library's default, and
    // CLIENT_MULTI_STATEMENTS is what lets Run send a whole schema file at once.
    const bool ok =
        mysql_real_connect(m_mysql, o.host.c_str(), o.user.c_str(), password.c_str(), nullptr, o.port,
                           o.socket.empty() ? nullptr : o.socket.c_str(), CLIENT_MULTI_STATEMENTS);
    // Overwrites the caller's string, which is passed by reference, before Fail can throw. The
    // password therefore serves for one connection only.
    std::fill(password.begin(), password.end(), '\0');
    if (!ok) Fail("cannot connect to the server");
  }
  ~Connection() { mysql_close(m_mysql); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Reads the error from the session handle, so call it right after the failing call, before
  // another one replaces the error.
  [[noreturn]] void Fail(const std::string& what) {
    throw Failure{what + ": MySQL Error (" + std::to_string(mysql_errno(m_mysql)) +
                  "): " + mysql_error(m_mysql)};
  }

  // Runs every statement of the text (a whole schema file) and discards their rows.
  void Run(const std::string& text, const std::string& what) {
    // This reports an error in the first statement only; errors in later ones surface from
    // mysql_next_result. Statements that ran before the failing one are not undone here.
    if (mysql_real_query(m_mysql, text.data(), (unsigned long)text.size())) Fail(what);
    for (;;) {
      // Each result has to be taken and freed before the next can be read, or the client reports
      // commands out of sync. A statement without rows gives null here. Below, 0 means another
      // result follows, -1 that none is left, and a positive value an error.
      if (MYSQL_RES* r = mysql_store_result(m_mysql)) mysql_free_result(r);
      const int more = mysql_next_result(m_mysql);
      if (more > 0) Fail(what);
      if (more < 0) break;
    }
  }

  // Runs one statement whose outside values are all bound parameters; every column comes back
  // as text.
  std::vector<std::vector<std::optional<std::string>>> Rows(const std::string& text,
                                                            const std::vector<std::string>& params = {}) {
    // The statement is closed exactly once: by Query when it succeeds, by the handler below when
    // it throws.
    MYSQL_STMT* stmt = mysql_stmt_init(m_mysql);
    if (!stmt) Fail(text);
    try {
      return Query(stmt, text, params);
    } catch (...) {
      mysql_stmt_close(stmt);
      throw;
    }
  }

 private:
  // Statement errors are kept on the statement handle, not the session, hence the separate method.
  // The message quotes the SQL with its question marks, so bound values do not appear in it.
  [[noreturn]] void FailStatement(MYSQL_STMT* stmt, const std::string& text) {
    throw Failure{text + ": MySQL Error (" + std::to_string(mysql_stmt_errno(stmt)) +
                  "): " + mysql_stmt_error(stmt)};
  }

  std::vector<std::vector<std::optional<std::string>>> Query(MYSQL_STMT* stmt, const std::string& text,
                                                             const std::vector<std::string>& params) {
    if (mysql_stmt_prepare(stmt, text.data(), (unsigned long)text.size())) FailStatement(stmt, text);
    // The bindings hold pointers into params and inLengths. Both vectors have their final size
    // before any address is taken, and they must stay unchanged until the statement has executed.
    std::vector<MYSQL_BIND> in(params.size());
    std::vector<unsigned long> inLengths(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
      std::memset(&in[i], 0, sizeof in[i]);
      inLengths[i] = (unsigned long)params[i].size();
      in[i].buffer_type = MYSQL_TYPE_STRING;
      in[i].buffer = const_cast<char*>(params[i].data());
      in[i].buffer_length = inLengths[i];
      in[i].length = &inLengths[i];
    }
    if (!in.empty() && mysql_stmt_bind_param(stmt, in.data())) FailStatement(stmt, text);
    if (mysql_stmt_execute(stmt)) FailStatement(stmt, text);
    const my_bool updateMaxLength = 1;
    // Must be set before the result is stored: it makes the library work out the longest value of
    // each column, from which the buffers below are sized.
    mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
    if (mysql_stmt_store_result(stmt)) FailStatement(stmt, text);
    std::vector<std::vector<std::optional<std::string>>> rows;
    // Null for a statement that yields no result set, such as an INSERT; the caller then gets an
    // empty list.
    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
    if (meta) {
      const unsigned columns = mysql_num_fields(meta);
      MYSQL_FIELD* fields = mysql_fetch_fields(meta);
      std::vector<MYSQL_BIND> out(columns);
      std::vector<std::string> buffers(columns);
      std::vector<unsigned long> lengths(columns);
      std::vector<my_bool> nulls(columns);
      for (unsigned i = 0; i < columns; ++i) {
        std::memset(&out[i], 0, sizeof out[i]);
        // Room for the longest value, but at least 64 bytes, plus one: a longest value of 10 bytes
        // gives 65, one of 200 gives 201. The buffers must not be resized afterwards, because the
        // bindings point into them.
        buffers[i].resize(std::max<unsigned long>(fields[i].max_length, 64) + 1);
        out[i].buffer_type = MYSQL_TYPE_STRING;
        out[i].buffer = buffers[i].data();
        out[i].buffer_length = (unsigned long)buffers[i].size();
        out[i].length = &lengths[i];
        out[i].is_null = &nulls[i];
      }
      // The field descriptions belong to the metadata, so it is freed only after their lengths
      // have been used.
      mysql_free_result(meta);
      if (mysql_stmt_bind_result(stmt, out.data())) FailStatement(stmt, text);
      while (mysql_stmt_fetch(stmt) == 0) {
        // Each fetch overwrites the same buffers, so the values are copied out before the next
        // one. The null flag is looked at first, and the reported length cuts off the unused rest
        // of the buffer.
        auto& row = rows.emplace_back();
        for (unsigned i = 0; i < columns; ++i)
          row.push_back(nulls[i] ? std::nullopt
                                 : std::optional<std::string>(buffers[i].substr(0, lengths[i])));
      }
    }
    mysql_stmt_close(stmt);
    return rows;
  }

  MYSQL* m_mysql;
};

// One schema file with its number parsed out. The text is not copied; it points to what
// SchemaFiles supplies.
struct Step {
  int number;
  std::string name;
  const char* text;
};

// Returns the steps in ascending order with no number twice. Upgrade depends on both: it applies
// them in this order and takes the last as the newest.
std::vector<Step> KnownSteps() {
  std::vector<Step> steps;
  for (const SchemaFile& f : SchemaFiles()) {
    const std::string name = f.name;
    // For 012_orders.sql the first non-digit is at position 3 and is the underscore, so the step
    // number is 12. A name without leading digits, or made of digits alone, is rejected.
    const size_t digits = name.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string::npos || name[digits] != '_')
      throw Failure{"schema file '" + name + "' is not named NNN_topic.sql"};
    steps.push_back({std::stoi(name.substr(0, digits)), name, f.text});
  }
  // Numbers are compared, not names, so 2 comes before 10 without zero padding. Sorting also puts
  // equal numbers side by side, which the duplicate check below needs.
  std::sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.number < b.number; });
  for (size_t i = 1; i < steps.size(); ++i)
    if (steps[i].number == steps[i - 1].number)
      throw Failure{"schema files '" + steps[i - 1].name + "' and '" + steps[i].name + "' share a number"};
  return steps;
}

// Takes the plain name, not the quoted one, because it is compared as a bound value. The same goes
// for TableExists.
bool DatabaseExists(Connection& c, const std::string& name) {
  return !c.Rows("SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME=?", {name}).empty();
}

bool TableExists(Connection& c, const std::string& db, const std::string& table) {
  return !c.Rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=? AND TABLE_NAME=?",
                 {db, table})
              .empty();
}

// Builds text for messages only. A key without a row shows as missing, while a row whose value is
// null shows as NULL.
std::string SettingsSummary(Connection& c, const std::string& db) {
  if (!TableExists(c, db, "Settings")) return "no settings";
  std::map<std::string, std::string> values;
  for (const auto& row : c.Rows("SELECT KeyName, IntegerValue FROM " + QuoteIdentifier(db) +
                                ".Settings WHERE KeyName IN ('SchemaVersion','SchemaCompatibility')"))
    values[row[0].value_or("")] = row[1].value_or("NULL");
  auto get = [&](const char* key) { return values.count(key) ? values[key] : std::string("missing"); };
  return "SchemaVersion " + get("SchemaVersion") + ", SchemaCompatibility " + get("SchemaCompatibility");
}

// Steps already applied, from the tool's own record in the database.
std::vector<int> AppliedSteps(Connection& c, const std::string& db) {
  // The result is empty when the history table does not exist. Otherwise the ORDER BY makes the
  // last element the highest applied step, which callers rely on.
  std::vector<int> applied;
  if (!TableExists(c, db, "SchemaHistory")) return applied;
  for (const auto& row : c.Rows("SELECT Step FROM " + QuoteIdentifier(db) + ".SchemaHistory ORDER BY Step"))
    applied.push_back(std::stoi(row[0].value_or("0")));
  return applied;
}

// Brings an existing database to the newest step, and returns 3 without changing it when it is not
// one this tool may touch. Running it again applies nothing.
int Upgrade(Connection& c, const Options& o) {
  const std::vector<Step> steps = KnownSteps();
  const std::string db = QuoteIdentifier(o.database);
  const std::vector<int> applied = AppliedSteps(c, o.database);
  const int newest = steps.empty() ? 0 : steps.back().number;
  // With step 12 applied and 10 the newest known here, the database was made by a later tool.
  if (!applied.empty() && applied.back() > newest) {
    std::cerr << "dbadmin: database " << db << " is at schema step " << applied.back()
              << ", newer than this tool's newest step " << newest << "; refusing to downgrade it\n";
    return 3;
  }
  // Tells a new, empty database from one that belongs to something else. An existing but empty
  // history table passes, since an earlier run may have stopped before recording its first step.
  if (applied.empty() && !TableExists(c, o.database, "SchemaHistory") &&
      !c.Rows("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=? LIMIT 1", {o.database})
           .empty()) {
    std::cerr << "dbadmin: database " << db
              << " holds tables but no schema history of this tool; leaving it alone\n";
    return 3;
  }
  // Created before any step runs, so that tables left by a failed first step are not mistaken for
  // a foreign database next time.
  c.Run("CREATE TABLE IF NOT EXISTS " + db +
            ".SchemaHistory (Step INT NOT NULL PRIMARY KEY, Name VARCHAR(255) NOT NULL, AppliedAt DATETIME "
            "NOT NULL) "
            "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
        "cannot record the schema history");
  // The session was opened without a database, so unqualified names in the schema text need this
  // one selected.
  c.Run("USE " + db, "cannot use the database");
  int done = 0;
  for (const Step& s : steps) {
    // Looks up each number instead of comparing with the highest: with 1 and 3 applied and 1 to 4
    // known, steps 2 and 4 run.
    if (std::find(applied.begin(), applied.end(), s.number) != applied.end()) continue;
    c.Run(s.text, "step " + s.name + " failed");
    // Recorded only after the whole file has run, so a failed step is tried again by the next
    // upgrade.
    c.Rows("INSERT INTO " + db + ".SchemaHistory (Step, Name, AppliedAt) VALUES (?,?,NOW())",
           {std::to_string(s.number), s.name});
    std::cout << "Applied " << s.name << " to " << db << ".\n";
    ++done;
  }
  if (done == 0)
    std::cout << "Database " << db << " is up to date (schema step " << newest << "; "
              << SettingsSummary(c, o.database) << "); nothing changed.\n";
  else
    std::cout << "Database " << db << " upgraded to schema step " << newest << " ("
              << SettingsSummary(c, o.database) << ").\n";
  return 0;
}

// Carries out the four commands that work on the server and returns the exit status. Create and
// upgrade differ only in whether the database may be missing; both finish in Upgrade.
int Run(const Options& o, std::string& password) {
  Connection c(o, password);
  const std::string db = QuoteIdentifier(o.database);
  // One administrator at a time per database.
  const auto lock = c.Rows("SELECT GET_LOCK(?, 60)", {"velmora.dbadmin." + o.database});
  if (lock.empty() || lock[0][0].value_or("0") != "1") throw Failure{"another dbadmin is working on " + db};
  const bool exists = DatabaseExists(c, o.database);
  if (o.command == "drop") {
    if (!exists) {
      std::cout << "Database " << db << " does not exist; nothing dropped.\n";
      return 0;
    }
    // Exit status 2 means that the confirmation was missing and nothing was dropped.
    if (!o.yes) {
      std::cerr << "dbadmin: dropping " << db << " deletes every job in it; repeat with --yes to do so\n";
      return 2;
    }
    c.Run("DROP DATABASE " + db, "cannot drop " + db);
    std::cout << "Dropped database " << db << ".\n";
    return 0;
  }
  if (o.command == "status") {
    if (!exists) {
      std::cout << "Database " << db << " does not exist.\n";
      return 1;
    }
    const auto applied = AppliedSteps(c, o.database);
    // An empty history is shown as step 0.
    std::cout << "Database " << db << ": schema step " << (applied.empty() ? 0 : applied.back()) << " ("
              << SettingsSummary(c, o.database) << ").\n";
    return 0;
  }
  if (!exists) {
    if (o.command == "upgrade") {
      std::cerr << "dbadmin: database " << db << " does not exist; use create\n";
      return 1;
    }
    c.Run("CREATE DATABASE " + db + " DEFAULT CHARACTER SET utf8mb4", "cannot create " + db);
    std::cout << "Created database " << db << ".\n";
  } else if (o.command == "create") {
    std::cout << "Database " << db << " already exists.\n";
  }
  return Upgrade(c, o);
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseArguments(argc, argv);
  if (!options) return 2;
  // The commands on the program's settings are dispatched before any password is asked for.
  if (options->command == "connection") return options->check ? CheckConnection() : ShowConnection();
  if (options->command == "designfolder") return StoreDesignFolder(options->folder);
  if (options->command == "connect") {
    if (options->user.empty()) {
      std::cerr << "dbadmin: --user is required\n" << kUsage;
      return 2;
    }
    return StoreConnection(options->host, options->port, options->user, options->database);
  }
  std::optional<std::string> password = ReadDbPassword("dbadmin");
  if (!password) return 2;
  if (mysql_library_init(0, nullptr, nullptr)) {
    std::cerr << "dbadmin: cannot start the client library\n";
    return 1;
  }
  // Stays 1 when Run throws a Failure.
  int rc = 1;
  try {
    rc = Run(*options, *password);
  } catch (const Failure& f) {
    std::cerr << "dbadmin: " << f.message << "\n";
  }
  // Comes after Run has returned or thrown, when its Connection is already closed.
  mysql_library_end();
  return rc;
}
