// The schema tool run as a user runs it, against a database of this process's own.
#include <gtest/gtest.h>
#include <mysql.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/testsupport.h"

namespace {

struct ToolRun {
  // The tool's exit code, or -1 when the pipe could not be opened or the shell did not exit
  // normally.
  int code;
  std::string out;  // stdout and stderr together
};

// Each test starts without its database: SetUp only picks a name, from the process id so that
// parallel runs don't collide, and the tool under test creates it. The fixture's own connection
// checks the results from outside the tool.
class DbadminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opt = velmora::test::TestMariaDb();
    if (!opt) {
      if (velmora::test::ServicesRequired()) FAIL() << "VELMORA_TEST_MYSQL is not set";
      GTEST_SKIP() << "no test MariaDB server (run through scripts/test)";
    }
    conn = *opt;
    database = "velmora_dbadmin_" + std::to_string(::getpid());
    mysql = mysql_init(nullptr);
    // No default database is chosen, because it doesn't exist yet; the queries therefore name it
    // in full.
    ASSERT_TRUE(mysql_real_connect(mysql, conn.host.c_str(), conn.user.c_str(), conn.password.c_str(),
                                   nullptr, conn.port, nullptr, 0))
        << mysql_error(mysql);
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when mysql is still null. IF EXISTS covers tests
    // that never made the database or dropped it themselves.
    if (mysql) {
      Query("DROP DATABASE IF EXISTS `" + database + "`");
      mysql_close(mysql);
    }
  }

  // The password travels in the environment only.
  ToolRun Dbadmin(const std::string& args, bool withPassword = true) {
    // This changes the test process's own environment, which popen's child inherits. It lasts
    // beyond the call, so the other branch has to remove what an earlier run set.
    if (withPassword)
      setenv("VELMORA_DB_PASSWORD", conn.password.c_str(), 1);
    else
      unsetenv("VELMORA_DB_PASSWORD");
    // The shell splits args at blanks, so one string can carry several options. With stdin at
    // /dev/null a prompt meets the end of input instead of waiting for a person.
    const std::string command = std::string(DBADMIN_PATH) + " " + args + " --host " + conn.host + " --port " +
                                std::to_string(conn.port) + " --user " + conn.user + " </dev/null 2>&1";
    ToolRun run{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
  }

  std::string Query(const std::string& sql) {
    // An error comes back as text rather than failing the test, so a comparison with expected rows
    // shows the server's message.
    if (mysql_query(mysql, sql.c_str())) return "error: " + std::string(mysql_error(mysql));
    std::string text;
    // Statements without a result set, such as INSERT, give no result here and answer an empty
    // string, as does a query that finds no rows.
    if (MYSQL_RES* r = mysql_store_result(mysql)) {
      while (MYSQL_ROW row = mysql_fetch_row(r)) {
        // Each value ends with a semicolon and each row with a line end: one row holding 5 and
        // NULL reads "5;NULL;\n".
        for (unsigned i = 0; i < mysql_num_fields(r); ++i)
          text += std::string(row[i] ? row[i] : "NULL") + ";";
        text += "\n";
      }
      mysql_free_result(r);
    }
    return text;
  }

  // Everything a run could change: tables and their rows, apart from when history was written.
  std::string Snapshot() {
    // The fixed order makes two snapshots comparable as plain strings. AppliedAt is among the
    // columns, so a history row written again with another time counts as a change.
    return Query("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + database +
                 "' ORDER BY 1") +
           Query("SELECT KeyName, IntegerValue FROM `" + database + "`.Settings ORDER BY 1") +
           Query("SELECT Step, Name, AppliedAt FROM `" + database + "`.SchemaHistory ORDER BY 1");
  }

  velmora::test::MariaDbConnection conn;
  std::string database;
  MYSQL* mysql = nullptr;
};

TEST_F(DbadminTest, CreateTwiceChangesNothingTheSecondTime) {
  const ToolRun first = Dbadmin("create --database " + database);
  ASSERT_EQ(first.code, 0) << first.out;
  EXPECT_NE(first.out.find("Created database `" + database + "`."), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("Applied 001_settings.sql"), std::string::npos) << first.out;
  EXPECT_EQ(first.out.find(conn.password), std::string::npos);
  EXPECT_EQ(Query("SELECT IntegerValue FROM `" + database + "`.Settings WHERE KeyName='SchemaVersion'"),
            "2459917;\n");
  EXPECT_EQ(Query("SELECT IntegerValue FROM `" + database + "`.Settings WHERE KeyName='SchemaCompatibility'"),
            "2459917;\n");
  const std::string before = Snapshot();

  // On a database that is already up to date, both commands must succeed and leave the same
  // snapshot.
  for (const char* command : {"create", "upgrade"}) {
    const ToolRun again = Dbadmin(std::string(command) + " --database " + database);
    EXPECT_EQ(again.code, 0) << again.out;
    EXPECT_NE(again.out.find("nothing changed"), std::string::npos) << again.out;
    EXPECT_EQ(again.out.find("Applied"), std::string::npos) << again.out;
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(DbadminTest, RefusesToDowngradeOrToTouchForeignDatabases) {
  ASSERT_EQ(Dbadmin("create --database " + database).code, 0);
  // A step numbered 999 makes the history look newer than the tool's own. It goes in before the
  // snapshot, which then shows whether the refused upgrade altered anything.
  Query("INSERT INTO `" + database + "`.SchemaHistory VALUES (999, '999_future.sql', NOW())");
  const std::string before = Snapshot();
  const ToolRun newer = Dbadmin("upgrade --database " + database);
  EXPECT_NE(newer.code, 0);
  EXPECT_NE(newer.out.find("refusing to downgrade"), std::string::npos) << newer.out;
  EXPECT_EQ(Snapshot(), before);

  // The database is made afresh with a single table and no SchemaHistory, so nothing in it marks
  // it as the tool's.
  Query("DROP DATABASE `" + database + "`");
  Query("CREATE DATABASE `" + database + "`");
  Query("CREATE TABLE `" + database + "`.Jobs (id INT)");
  const ToolRun foreign = Dbadmin("upgrade --database " + database);
  EXPECT_NE(foreign.code, 0);
  EXPECT_NE(foreign.out.find("leaving it alone"), std::string::npos) << foreign.out;
}

TEST_F(DbadminTest, DropNeedsConfirmation) {
  ASSERT_EQ(Dbadmin("create --database " + database).code, 0);
  // Without --yes the drop must fail, and the database must still be listed afterwards.
  EXPECT_NE(Dbadmin("drop --database " + database).code, 0);
  EXPECT_NE(Query("SHOW DATABASES LIKE '" + database + "'"), "");
  const ToolRun dropped = Dbadmin("drop --yes --database " + database);
  EXPECT_EQ(dropped.code, 0) << dropped.out;
  EXPECT_NE(dropped.out.find("Dropped database"), std::string::npos);
  EXPECT_EQ(Query("SHOW DATABASES LIKE '" + database + "'"), "");
  // Upgrade doesn't create a missing database: it ends with 1, where the password test expects 2
  // for a wrong call.
  EXPECT_EQ(Dbadmin("upgrade --database " + database).code, 1);
}

TEST_F(DbadminTest, PasswordNeverFromTheCommandLine) {
  // The environment holds the right password too, so the refusal comes from the option itself.
  const ToolRun given = Dbadmin("create --database " + database + " --password=" + conn.password);
  EXPECT_EQ(given.code, 2);
  EXPECT_NE(given.out.find("not taken from the command line"), std::string::npos) << given.out;
  const ToolRun none = Dbadmin("create --database " + database, false);
  EXPECT_EQ(none.code, 2);
  EXPECT_NE(none.out.find("VELMORA_DB_PASSWORD"), std::string::npos) << none.out;
  // Neither refused call may have got as far as creating the database.
  EXPECT_EQ(Query("SHOW DATABASES LIKE '" + database + "'"), "");
}

}  // namespace
