// sql::RunTransaction over a server that only records the transaction calls, so conflicts can be
// raised at will without a second client.
#include "core/sql/retry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/myexception.h"
#include "core/sql/mysql.h"
#include "core/sql/sqlite.h"

namespace {

// These four numbers are the conflicts that earn another attempt. kDeadlock also appears where no
// retry may follow, as the code of a refused begin and of a SQLite error, so those tests show that
// the number alone does not decide.
constexpr int kDeadlock = 1213;
constexpr int kLockWaitTimeout = 1205;
constexpr int kTableDefinitionChanged = 1412;
constexpr int kAutoIncrementLockDeadlock = 1467;

// Each transaction call writes its name before it may throw, so a failed call still shows in the
// log. Work lambdas can push their own entries into the same log, which fixes their order against
// the server's calls. The statement members return null, false or zero because the work in these
// tests never uses them.
class RecordingServer : public sql::Server {
 public:
  void BeginTransaction() override {
    log.push_back("begin");
    if (failBegin) throw sql::MySql::Error(kDeadlock, "begin refused");
  }
  void Commit() override {
    log.push_back("commit");
    // The counter falls before the throw, so with commitConflicts = 1 the first commit fails and
    // the second goes through.
    if (commitConflicts > 0) {
      --commitConflicts;
      throw sql::MySql::Error(kDeadlock, "Deadlock found when trying to get lock");
    }
  }
  void Rollback() override {
    log.push_back("rollback");
    // 2013 is not one of the conflict codes above, so if this error took the place of a work's
    // deadlock, the retry would be lost.
    if (failRollback) throw sql::MySql::Error(2013, "Lost connection");
  }
  std::unique_ptr<sql::Result> Execute(std::string_view) override { return nullptr; }
  std::unique_ptr<sql::PreparedStmt> Prepare(std::string_view, int) override { return nullptr; }
  bool IsValidStatement(const sql::PreparedStmt*) const override { return false; }
  int64_t AffectedRows() override { return 0; }
  int64_t LastInsertId() override { return 0; }

  std::vector<std::string> log;
  bool failBegin = false;
  bool failRollback = false;
  int commitConflicts = 0;
};

using Log = std::vector<std::string>;

}  // namespace

TEST(RunTransaction, CommitsOnceWhenTheWorkSucceeds) {
  RecordingServer server;
  int runs = 0;
  bool tidied = false;
  sql::RunTransaction(
      server,
      [&] {
        ++runs;
        server.log.push_back("work");
      },
      [&](bool) { tidied = true; });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(server.log, (Log{"begin", "work", "commit"}));
  // The tidy-up belongs to failed attempts; a successful run must not call it.
  EXPECT_FALSE(tidied);
}

// Each attempt is a whole transaction of its own; the tidy-up after each failed one is told that
// another follows.
TEST(RunTransaction, ConflictsRunTheWholeTransactionAgain) {
  for (int code : {kDeadlock, kLockWaitTimeout, kTableDefinitionChanged, kAutoIncrementLockDeadlock}) {
    SCOPED_TRACE(code);
    RecordingServer server;
    int runs = 0;
    std::vector<bool> retrying;
    sql::RunTransaction(
        server,
        [&] {
          server.log.push_back("work");
          // Runs 1 and 2 throw and run 3 returns, which gives two rollbacks, one commit and two
          // tidy-ups.
          if (++runs < 3) throw sql::MySql::Error(code, "conflict");
        },
        [&](bool again) { retrying.push_back(again); });
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(server.log,
              (Log{"begin", "work", "rollback", "begin", "work", "rollback", "begin", "work", "commit"}));
    EXPECT_EQ(retrying, (std::vector<bool>{true, true}));
  }
}

// The work itself succeeds both times; the conflict comes from the commit. A rollback must still
// follow the failed commit before the next begin. The call also shows that the tidy-up argument
// may be left out.
TEST(RunTransaction, AConflictingCommitIsRolledBackAndRunAgain) {
  RecordingServer server;
  server.commitConflicts = 1;
  int runs = 0;
  sql::RunTransaction(server, [&] { ++runs; });
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(server.log, (Log{"begin", "commit", "rollback", "begin", "commit"}));
}

TEST(RunTransaction, GivesUpAfterTheTenthAttemptAndRethrowsItsError) {
  RecordingServer server;
  int runs = 0;
  std::vector<bool> retrying;
  try {
    sql::RunTransaction(
        server,
        [&] {
          ++runs;
          // The run number goes into the text so that the caught error can be recognised as the
          // last one rather than the first.
          throw sql::MySql::Error(kLockWaitTimeout, "attempt " + std::to_string(runs));
        },
        [&](bool again) { retrying.push_back(again); });
    ADD_FAILURE() << "no exception";
  } catch (const sql::MySql::Error& e) {
    EXPECT_EQ(e.GetCode(), kLockWaitTimeout);
    EXPECT_STREQ(e.what(), "attempt 10");
  }
  EXPECT_EQ(runs, 10);
  // This has to be an ASSERT, because back() on an empty vector is undefined. Ten attempts leave
  // nine that are followed by another, hence nine times true and a final false.
  ASSERT_EQ(retrying.size(), 10u);
  EXPECT_EQ(std::count(retrying.begin(), retrying.end(), true), 9);
  EXPECT_FALSE(retrying.back());
  ASSERT_EQ(server.log.size(), 20u);
  // Ten attempts write two entries each: begin at the even positions, rollback at the odd ones,
  // and no commit.
  for (size_t i = 0; i < server.log.size(); ++i) EXPECT_EQ(server.log[i], i % 2 ? "rollback" : "begin");
}

// Only the job database's own conflict codes mean "run it again": the same number from SQLite, other
// server errors and errors of the program itself end the transaction at once.
TEST(RunTransaction, OtherErrorsAreRolledBackAndRethrownWithoutRetry) {
  struct Case {
    const char* name;
    std::function<void()> raise;
  };
  const Case cases[] = {
      {"duplicate key", [] { throw sql::MySql::Error(1062, "Duplicate entry"); }},
      {"SQLite busy", [] { throw sql::Sqlite::Error(kDeadlock, "database is locked"); }},
      {"program error", [] { throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__); }},
      {"standard exception", [] { throw std::runtime_error("bad"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingServer server;
    int runs = 0;
    std::vector<bool> retrying;
    // The cases throw different types, so only the fact of a throw is checked here, not that the
    // type is kept.
    EXPECT_ANY_THROW(sql::RunTransaction(
        server,
        [&] {
          ++runs;
          c.raise();
        },
        [&](bool again) { retrying.push_back(again); }));
    EXPECT_EQ(runs, 1);
    // The tidy-up also runs after an error that ends the transaction, once, and is told that no
    // attempt follows.
    EXPECT_EQ(retrying, (std::vector<bool>{false}));
    EXPECT_EQ(server.log, (Log{"begin", "rollback"}));
  }
}

TEST(RunTransaction, AFailingRollbackLeavesTheWorksErrorAndTheRetry) {
  RecordingServer server;
  server.failRollback = true;
  int runs = 0;
  // A failing rollback must neither stop the retry of a conflict, as in this half, nor hide the
  // error that caused it, as in the half below.
  sql::RunTransaction(server, [&] {
    if (++runs == 1) throw sql::MySql::Error(kDeadlock, "conflict");
  });
  EXPECT_EQ(runs, 2);

  RecordingServer broken;
  broken.failRollback = true;
  try {
    sql::RunTransaction(broken, [] { throw std::runtime_error("the work's own"); });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    // The text tells the work's error from the rollback's "Lost connection".
    EXPECT_STREQ(e.what(), "the work's own");
  }
}

// No transaction was opened, so there is nothing to roll back and nothing to run again.
TEST(RunTransaction, ABeginThatFailsEscapesAtOnce) {
  RecordingServer server;
  // The refused begin carries the deadlock code, yet it is not retried: the log holds a single
  // begin.
  server.failBegin = true;
  bool worked = false, tidied = false;
  EXPECT_THROW(sql::RunTransaction(
                   server, [&] { worked = true; }, [&](bool) { tidied = true; }),
               sql::MySql::Error);
  EXPECT_FALSE(worked);
  EXPECT_FALSE(tidied);
  EXPECT_EQ(server.log, (Log{"begin"}));
}
