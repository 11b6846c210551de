// Proves that the throw-away MariaDB server of scripts/test is reachable through the client library.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>

#include "support/testsupport.h"

TEST(DbHarness, CreatesTableWritesAndReadsRow) {
  VELMORA_REQUIRE_MARIADB(conn);
  MYSQL* db = mysql_init(nullptr);
  ASSERT_NE(db, nullptr);
  MYSQL* ok = mysql_real_connect(db, conn.host.c_str(), conn.user.c_str(), conn.password.c_str(),
                                 conn.database.c_str(), conn.port,
                                 conn.socket.empty() ? nullptr : conn.socket.c_str(), 0);
  ASSERT_NE(ok, nullptr) << mysql_error(db);

  // An ASSERT inside the lambda leaves only the lambda, so a failed statement marks the test as
  // failed and the statements after it still run.
  auto exec = [&](const std::string& sql) {
    ASSERT_EQ(mysql_query(db, sql.c_str()), 0) << sql << ": " << mysql_error(db);
  };
  // A table left by an aborted run would make the CREATE below fail.
  exec("DROP TABLE IF EXISTS harness_probe");
  exec("CREATE TABLE harness_probe (id INT PRIMARY KEY, name VARCHAR(40))");
  exec("INSERT INTO harness_probe VALUES (7, 'seven')");
  ASSERT_EQ(mysql_query(db, "SELECT name FROM harness_probe WHERE id = 7"), 0) << mysql_error(db);
  // The whole result is copied to the client here; row[0] points into it, so the row has to be
  // read before mysql_free_result.
  MYSQL_RES* res = mysql_store_result(db);
  ASSERT_NE(res, nullptr);
  MYSQL_ROW row = mysql_fetch_row(res);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(std::string(row[0]), "seven");
  mysql_free_result(res);
  exec("DROP TABLE harness_probe");
  mysql_close(db);
}
