// sql::MySql against the throw-away MariaDB server of scripts/test. Tables live in a database of
// this process's own, so parallel test processes never meet.
#include "core/sql/mysql.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/myexception.h"
#include "core/sql/retry.h"
#include "core/sql/sqlsettings.h"
#include "sqltestsupport.h"
#include "support/testsupport.h"

using sql::Value;

namespace {

CString Wide(const std::string& s) { return CString(s.c_str()); }

using sqltest::Cy;

// Gives each test two connections: admin stays in the database the server was found with, while db
// works in a scratch database that SetUp creates and TearDown drops. The connection behind
// GetServer is separate from both and is opened only through ConnectMySql.
class MySqlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitMySqlLibrary(); }

  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    conn = found;
    scratch = "velmora_sqltest_" + std::to_string(::getpid());
    // The order matters: the scratch database has to be created through admin before db can
    // connect to it.
    ASSERT_TRUE(Open(admin, conn.database));
    admin.Execute("CREATE DATABASE IF NOT EXISTS " + admin.QuoteIdentifier(Wide(scratch)));
    ASSERT_TRUE(Open(db, scratch));
  }

  void TearDown() override {
    // TearDown also runs when SetUp ended early, so admin may never have connected. The server
    // behind GetServer and the dialog handler outlive the fixture object, and the handler may
    // point into it, so both are reset here before the next test.
    if (admin.IsConnected()) admin.Execute("DROP DATABASE IF EXISTS " + admin.QuoteIdentifier(Wide(scratch)));
    GetServer()->Close();
    SetSqlConnectDialogHandler(nullptr);
  }

  bool Open(sql::MySql& server, const std::string& database) {
    return server.Connect(Wide(conn.host), conn.port, Wide(conn.user), Wide(conn.password), Wide(database));
  }

  std::string ServerEntry() const { return conn.host + ":" + std::to_string(conn.port); }

  // Makes the scratch database's Settings say the given versions.
  void SetSchema(int version, int compatibility) {
    db.Execute("CREATE TABLE IF NOT EXISTS Settings (KeyName VARCHAR(64) PRIMARY KEY, IntegerValue INT)");
    // REPLACE overwrites a row with the same primary key, so a test can call this repeatedly on
    // one table. The same prepared statement runs twice, with both parameters bound anew in
    // between.
    auto put = db.Prepare("REPLACE INTO Settings (KeyName, IntegerValue) VALUES (?, ?)", 2);
    put->Bind(0, Value("SchemaVersion"));
    put->Bind(1, Value(version));
    put->Execute();
    put->Bind(0, Value("SchemaCompatibility"));
    put->Bind(1, Value(compatibility));
    put->Execute();
  }

  // A dialog that enters the given settings and answers OK, then cancels.
  void AnswerDialogOnce(const std::string& server, const std::string& database, int* calls) {
    // The lambda copies the two strings but keeps the caller's pointer, so the counter has to live
    // as long as the handler is in use. The count picks the answer: at 0 the settings are filled
    // in and accepted, and at 1 or more the dialog is cancelled, which ends a connect sequence
    // that asks again.
    SetSqlConnectDialogHandler([=, this](HWND, CSqlSettings& s) {
      if ((*calls)++ > 0) return IDCANCEL;
      s.m_server = Wide(server);
      s.m_userName = Wide(conn.user);
      s.m_password = Wide(conn.password);
      s.m_databaseName = Wide(database);
      return IDOK;
    });
  }

  velmora::test::MariaDbConnection conn;
  std::string scratch;
  sql::MySql admin;
  sql::MySql db;
  sqltest::RecordingHook hook;
};

const char kTable[] =
    "CREATE TABLE kinds (id INT PRIMARY KEY, i8 TINYINT, u8 TINYINT UNSIGNED, i16 SMALLINT, u16 SMALLINT "
    "UNSIGNED, "
    "i32 INT, u32 INT UNSIGNED, f FLOAT, d DOUBLE, b BOOL, txt VARCHAR(100), dt DATETIME, dec_ "
    "DECIMAL(30,10), "
    "cy DECIMAL(19,4), bin LONGBLOB, big BIGINT, ubig BIGINT UNSIGNED) DEFAULT CHARSET=utf8mb4";
const char kInsert[] =
    "INSERT INTO kinds (id, i8, u8, i16, u16, i32, u32, f, d, b, txt, dt, dec_, cy, bin, big, ubig) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// ExpectRow appends the id. The columns follow the order of Row and are read as 0 to 15; in
// kInsert the id comes first as parameter 0, so i8 is parameter 1 there but column 0 here.
const char kSelect[] =
    "SELECT i8, u8, i16, u16, i32, u32, f, d, b, txt, dt, dec_, cy, bin, big, ubig FROM kinds WHERE id = ";

// Holds the 16 columns after the id in the C++ types they are bound from. One test binds the
// addresses of these members, so changing a member's type also changes which kind of parameter is
// sent.
struct Row {
  int8_t i8;
  uint8_t u8;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  float f;
  double d;
  bool b;
  sql::CodedText txt;
  sql::DateTime dt;
  DECIMAL dec;
  CY cy;
  QByteArray bin;
  int64_t big;
  uint64_t ubig;
};

// Many values sit at the end of their range, such as -128, 255, 65535 and 4294967295, and big is
// 2^40, beyond 32 bits. The text literal is split because the hex escape \x9f would otherwise take
// in the following e. It ends in a four-byte UTF-8 character, which needs the table's utf8mb4. The
// binary value contains a zero byte, so its length is given explicitly.
Row FirstRow() {
  return Row{-128,
             255,
             -32768,
             65535,
             -2147483647,
             4294967295u,
             1.25f,
             -1e200,
             true,
             sql::CodedText("Gr\xc3\xbc\xc3\x9f"
                            "e \xf0\x9f\x98\x80",
                            65001),
             {1999, 12, 31, 23, 59, 58},
             sql::DecimalFromText("-123456789012345.1234567891"),
             Cy(-123450),
             QByteArray("\x00\xff\x10", 3),
             int64_t(1) << 40,
             ~0ULL};
}

// Differs from FirstRow in every member, so a value left over from an earlier execution would show
// up. A CY counts ten-thousandths, which makes 99990000 the amount 9999. The text is a single-byte
// string with code 0 instead of 65001, so it takes another conversion than the first row's.
Row SecondRow() {
  return Row{7,
             8,
             9,
             10,
             11,
             12,
             -0.5f,
             0.1,
             false,
             sql::CodedText("caf\xe9", 0),
             {2024, 2, 29, 0, 0, 1},
             sql::DecimalFromText("0.0000000001"),
             Cy(99990000),
             QByteArray("x"),
             -(int64_t(1) << 35),
             5};
}

// Checks one stored row, read through a plain statement and through a prepared one.
void ExpectRow(sql::Server& server, int id, const Row& r) {
  const std::string select = kSelect + std::to_string(id);
  auto prepared = server.Prepare(select, 0);
  std::unique_ptr<sql::Result> results[2] = {server.Execute(select), prepared->Execute()};
  for (auto& result : results) {
    ASSERT_TRUE(result->IsValid());
    ASSERT_EQ(result->ColumnCount(), 16);
    ASSERT_TRUE(result->Next());
    Value v[16];
    for (int c = 0; c < 16; ++c) EXPECT_TRUE(result->GetValue(c, &v[c])) << c;
    EXPECT_EQ(v[0].ToInt(), r.i8);
    EXPECT_EQ(v[1].ToInt(), r.u8);
    EXPECT_EQ(v[2].ToInt(), r.i16);
    EXPECT_EQ(v[3].ToInt(), r.u16);
    EXPECT_EQ(v[4].ToInt(), r.i32);
    // 4294967295 does not fit a signed 32-bit integer, so this column is read through ToInt64.
    EXPECT_EQ(v[5].ToInt64(), int64_t(r.u32));
    EXPECT_EQ(v[6].GetType(), sql::TypeFloat);
    EXPECT_FLOAT_EQ(float(v[6].ToDouble()), r.f);
    EXPECT_EQ(v[7].GetType(), sql::TypeDouble);
    EXPECT_DOUBLE_EQ(v[7].ToDouble(), r.d);
    EXPECT_EQ(v[8] == true, r.b);
    EXPECT_EQ(v[9].GetType(), sql::TypeText);
    EXPECT_EQ(v[9].ToQString(), r.txt.ToQString());
    EXPECT_EQ(v[10].GetType(), sql::TypeDateTime);
    EXPECT_EQ(v[10].m_dateTime, r.dt);
    EXPECT_EQ(v[11].GetType(), sql::TypeDecimal);
    EXPECT_EQ(Value::InvariantDecimalText(v[11].m_decimal), Value::InvariantDecimalText(r.dec));
    // The amount was sent as currency but comes back from a DECIMAL(19,4) column as a decimal, so
    // the two are compared by their text.
    EXPECT_EQ(Value::InvariantDecimalText(v[12].m_decimal), Value::InvariantCurrencyText(r.cy));
    EXPECT_EQ(v[13].GetType(), sql::TypeBinary);
    EXPECT_EQ(v[13].m_bytes, r.bin);
    EXPECT_EQ(v[14].GetType(), sql::TypeInt64);
    EXPECT_EQ(v[14].ToInt64(), r.big);
    EXPECT_EQ(v[15].GetType(), sql::TypeUInt64);
    // The largest unsigned 64-bit value has no signed counterpart, so the stored scalar is
    // compared directly instead of through ToInt64.
    EXPECT_EQ(v[15].m_scalar.u64, r.ubig);
    EXPECT_FALSE(result->Next());
  }
}

TEST_F(MySqlTest, EveryKindRoundTripsByValue) {
  db.Execute(kTable);
  const Row r = FirstRow();
  auto insert = db.Prepare(kInsert, 17);
  const Value values[] = {Value(1),
                          Value::FromI1(r.i8),
                          Value::FromUI1(r.u8),
                          Value(r.i16),
                          Value::FromUI2(r.u16),
                          Value(r.i32),
                          Value::FromUI4(r.u32),
                          Value(r.f),
                          Value(r.d),
                          Value::FromBool(r.b),
                          Value::FromText(r.txt),
                          Value(r.dt),
                          Value(r.dec),
                          Value::FromCurrency(r.cy),
                          Value::FromBytes(r.bin),
                          Value::FromI8(r.big),
                          Value::FromUI8(r.ubig)};
  // Parameter 0 is the id and 1 to 16 are the row's columns, in the order kInsert names them.
  for (int i = 0; i < 17; ++i) insert->Bind(i, values[i]);
  EXPECT_EQ(insert->Execute()->AffectedRows(), 1);
  ExpectRow(db, 1, r);
}

TEST_F(MySqlTest, ByReferenceReadsTheVariablesAtEachExecution) {
  db.Execute(kTable);
  int32_t id = 1;
  Row r = FirstRow();
  auto insert = db.Prepare(kInsert, 17);
  insert->Bind(0, &id);
  insert->Bind(1, &r.i8);
  insert->Bind(2, &r.u8);
  insert->Bind(3, &r.i16);
  insert->Bind(4, &r.u16);
  insert->Bind(5, &r.i32);
  insert->Bind(6, &r.u32);
  insert->Bind(7, &r.f);
  insert->Bind(8, &r.d);
  insert->Bind(9, &r.b);
  insert->Bind(10, &r.txt);
  insert->Bind(11, &r.dt);
  insert->Bind(12, &r.dec);
  insert->Bind(13, &r.cy);
  insert->Bind(14, &r.bin);
  insert->Bind(15, &r.big);
  insert->Bind(16, &r.ubig);
  insert->Execute();
  id = 2;
  // Assigning to r replaces its contents in place, so the bound addresses still point at its
  // members. Nothing is bound again: the second execution has to pick up the new values, and the
  // first stored row must stay as it was. The variables have to outlive the last execution.
  r = SecondRow();
  insert->Execute();
  ExpectRow(db, 1, FirstRow());
  ExpectRow(db, 2, SecondRow());
}

TEST_F(MySqlTest, CurrencyAndDecimalReachTheServerAsInvariantText) {
  // Whatever the user's locale, the server sees '.' and every digit.
  const char* before = std::getenv("LC_ALL");
  // The text is copied because setenv may invalidate the pointer getenv returned. Afterwards the
  // pointer only tells whether the variable was set, which decides between restoring and unsetting
  // it.
  const std::string saved = before ? before : "";
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  auto echo = db.Prepare("SELECT CAST(? AS CHAR), CAST(? AS CHAR)", 2);
  // A CY counts ten-thousandths, so -1234567891 stands for -123456.7891. A text made with the
  // German decimal comma would come back from the server's echo unchanged and fail the comparison.
  echo->Bind(0, Value::FromCurrency(Cy(-1234567891)));
  echo->Bind(1, Value(sql::DecimalFromText("12345678901234567890.123456789")));
  auto r = echo->Execute();
  ASSERT_TRUE(r->Next());
  Value cy, dec;
  r->GetValue(0, &cy);
  r->GetValue(1, &dec);
  if (before)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
  EXPECT_EQ(cy.ToQString(), "-123456.7891");
  EXPECT_EQ(dec.ToQString(), "12345678901234567890.123456789");
}

TEST_F(MySqlTest, NullsAndMissingParameters) {
  db.Execute("CREATE TABLE p (id INT AUTO_INCREMENT PRIMARY KEY, a INT, b INT, c INT, d INT)");
  auto insert = db.Prepare("INSERT INTO p (a, b, c, d) VALUES (?, ?, ?, ?)", 4);
  // Parameters 1 and 3 get no value and must reach the server as NULL, so the first row reads 1,
  // NULL, 3, NULL.
  insert->Bind(0, Value(1));
  insert->Bind(2, Value(3));
  // A target is kept for the caller; it binds nothing and nothing writes to it.
  int32_t target = 7;
  insert->SetTarget(3, &target);
  insert->Execute();
  EXPECT_EQ(target, 7);
  // Without this, the 1 and 3 bound before would be sent again. The 9 bound next is marked as not
  // present, so the second row is NULL in all four columns.
  insert->ClearBindings();
  insert->Bind(1, Value(9), false);  // not present: NULL
  insert->Execute();
  auto prepared = db.Prepare("SELECT a, b, c, d FROM p ORDER BY id", 0);
  std::unique_ptr<sql::Result> results[] = {db.Execute("SELECT a, b, c, d FROM p ORDER BY id"),
                                            prepared->Execute()};
  for (auto& result : results) {
    ASSERT_TRUE(result->Next());
    // Starts as 42 so that reading a NULL column is seen to reset the value, not just to return
    // false.
    Value v(42);
    EXPECT_TRUE(result->GetValue(0));
    EXPECT_FALSE(result->GetValue(1));
    EXPECT_FALSE(result->GetValue(1, &v));
    EXPECT_TRUE(v.IsNull());
    EXPECT_TRUE(result->GetValue(2, &v));
    EXPECT_EQ(v.ToInt(), 3);
    EXPECT_FALSE(result->GetValue(3, &v));
    ASSERT_TRUE(result->Next());
    for (int c = 0; c < 4; ++c) EXPECT_FALSE(result->GetValue(c)) << c;
    // Valid columns are 0 to 3. An index outside them throws, which keeps it apart from a NULL
    // column, where GetValue returns false.
    EXPECT_THROW(result->GetValue(4, &v), CMyException);
    EXPECT_THROW(result->GetValue(-1, &v), CMyException);
  }
}

TEST_F(MySqlTest, ScalarsCountsAndIds) {
  db.Execute("CREATE TABLE s (id INT AUTO_INCREMENT PRIMARY KEY, a INT)");
  auto insert = db.Prepare("INSERT INTO s (a) VALUES (?)", 1);
  for (int a : {10, 20, 30}) {
    insert->Bind(0, Value(a));
    insert->Execute();
  }
  EXPECT_EQ(db.LastInsertId(), 3);
  // Only 20 and 30 are above 10, so two rows change and the column then holds 10, 21 and 31. The
  // prepared update below turns the 10 into 0.
  EXPECT_EQ(db.Execute("UPDATE s SET a = a + 1 WHERE a > 10")->AffectedRows(), 2);
  EXPECT_EQ(db.AffectedRows(), 2);
  auto update = db.Prepare("UPDATE s SET a = ? WHERE id = ?", 2);
  update->Bind(0, Value(0));
  update->Bind(1, Value(1));
  EXPECT_EQ(update->Execute()->AffectedRows(), 1);

  Value out;
  db.Execute("SELECT a FROM s ORDER BY id")->GetScalar(out);
  EXPECT_EQ(out.ToInt(), 0);
  // With the second argument true, a result of several rows gives null instead of its first value.
  // The query by id below returns a single row, so the same flag lets its 21 through.
  db.Execute("SELECT a FROM s ORDER BY id")->GetScalar(out, true);
  EXPECT_TRUE(out.IsNull());
  auto byId = db.Prepare("SELECT a FROM s WHERE id = 2");
  byId->Execute()->GetScalar(out, true);
  EXPECT_EQ(out.ToInt(), 21);
  db.Execute("SELECT a FROM s WHERE id = 99")->GetScalar(out);
  EXPECT_TRUE(out.IsNull());
  db.Execute("DELETE FROM s WHERE id = 99")->GetScalar(out);  // no result set
  EXPECT_TRUE(out.IsNull());
  // COUNT(*) is a 64-bit column: it comes back whole in the 64-bit kind.
  db.Execute("SELECT COUNT(*) FROM s")->GetScalar(out);
  EXPECT_EQ(out.GetType(), sql::TypeInt64);
  EXPECT_EQ(out.ToInt(), 3);
}

TEST_F(MySqlTest, LargeBigIntIsNotCut) {
  db.Execute("CREATE TABLE g (v BIGINT)");
  auto insert = db.Prepare("INSERT INTO g VALUES (?)", 1);
  // 0x80000005 is 2147483653, just above the largest signed 32-bit integer; cut to 32 bits it
  // would read as -2147483643. ToInt has to throw here, not return such a number.
  insert->Bind(0, Value::FromI8(0x80000005LL));
  insert->Execute();
  auto prepared = db.Prepare("SELECT v FROM g");
  std::unique_ptr<sql::Result> results[] = {db.Execute("SELECT v FROM g"), prepared->Execute()};
  for (auto& result : results) {
    Value v;
    result->GetScalar(v);
    EXPECT_EQ(v.ToInt64(), 0x80000005LL);
    EXPECT_THROW(v.ToInt(), CMyException);
  }
}

TEST_F(MySqlTest, QuoteIdentifierMakesAnyNameOneIdentifier) {
  // The name contains a backtick, which would end the quoted identifier early if it were not
  // escaped, as well as a space and a letter outside ASCII.
  const CString name(u"we`ird t\u00e4ble");
  db.Execute("CREATE TABLE " + db.QuoteIdentifier(name) + " (a INT)");
  Value v;
  // The scratch database is new for this test and holds this one table, so the single-row flag
  // also shows that no second table came into being.
  db.Execute("SHOW TABLES")->GetScalar(v, true);
  EXPECT_EQ(v.ToString(), name);
}

TEST_F(MySqlTest, ErrorTextsAndNoMessageBoxes) {
  try {
    db.Execute("SELECT * FROM nowhere");
    FAIL();
  } catch (const sql::MySql::Error& e) {
    EXPECT_EQ(e.GetCode(), 1146);
    EXPECT_EQ(std::string(e.what()),
              "MySQL Error (1146): Table '" + scratch +
                  ".nowhere' doesn't exist; Cause: Statement \"SELECT * FROM nowhere\" ");
  }
  try {
    // The server parses the statement while preparing it, so the syntax error appears here, before
    // any execution.
    db.Prepare("SELEKT 1");
    FAIL();
  } catch (const sql::MySql::Error& e) {
    EXPECT_EQ(e.GetCode(), 1064);
    EXPECT_TRUE(std::string(e.what()).ends_with("; Cause: Statement \"SELEKT 1\" ")) << e.what();
  }
  db.Execute("CREATE TABLE u (id INT PRIMARY KEY)");
  auto insert = db.Prepare("INSERT INTO u VALUES (?)", 1);
  insert->Bind(0, Value(1));
  insert->Execute();
  try {
    // The 1 stays bound, so the second execution inserts it again and violates the primary key.
    // Unlike the two errors above, one raised by executing a prepared statement carries no cause
    // with the statement's text.
    insert->Execute();
    FAIL();
  } catch (const sql::MySql::Error& e) {
    EXPECT_EQ(e.GetCode(), 1062);
    EXPECT_STREQ(e.what(), "MySQL Error (1062): Duplicate entry '1' for key 'PRIMARY'");
  }
  EXPECT_TRUE(hook.texts.empty());
}

TEST_F(MySqlTest, TransactionsRollBack) {
  db.Execute("CREATE TABLE t (a INT) ENGINE=InnoDB");
  db.BeginTransaction();
  db.Execute("INSERT INTO t VALUES (1)");
  db.Rollback();
  db.BeginTransaction();
  db.Execute("INSERT INTO t VALUES (2)");
  db.Commit();
  Value v;
  // Had the rolled-back 1 survived, the table would hold two rows and the single-row flag would
  // give null instead of 2.
  db.Execute("SELECT a FROM t")->GetScalar(v, true);
  EXPECT_EQ(v.ToInt(), 2);
}

// A nested begin is a savepoint: its rollback keeps the outer work, and a conflict inside it is
// not run again on its own, since the server has rolled the outer transaction back as well.
TEST_F(MySqlTest, NestedTransactionsAreSavepoints) {
  db.Execute("CREATE TABLE t (a INT) ENGINE=InnoDB");
  db.BeginTransaction();
  db.Execute("INSERT INTO t VALUES (1)");
  // This begin sets a savepoint inside the open transaction. Its rollback removes only the 2. The
  // later inner commit brings the depth from 2 back to 1 and ends nothing on the server's side;
  // the outer commit then makes 1 and 3 permanent together.
  db.BeginTransaction();
  db.Execute("INSERT INTO t VALUES (2)");
  db.Rollback();
  db.BeginTransaction();
  db.Execute("INSERT INTO t VALUES (3)");
  db.Commit();
  EXPECT_EQ(db.TransactionDepth(), 1);
  db.Commit();
  EXPECT_EQ(db.TransactionDepth(), 0);
  Value v;
  db.Execute("SELECT GROUP_CONCAT(a ORDER BY a) FROM t")->GetScalar(v, true);
  EXPECT_EQ(v.ToStdString(), "1,3");

  int runs = 0;
  db.BeginTransaction();
  EXPECT_THROW(sql::RunTransaction(db,
                                   [&] {
                                     ++runs;
                                     // The deadlock error is thrown by hand, so no second
                                     // connection is needed. With a transaction already open,
                                     // RunTransaction has to let it out after one run, and the
                                     // outer level is still there for the Rollback below.
                                     throw sql::MySql::Error(1213, "Deadlock found");
                                   }),
               sql::MySql::Error);
  EXPECT_EQ(runs, 1);
  db.Rollback();
  EXPECT_EQ(db.TransactionDepth(), 0);
}

// Two connections take two rows in opposite orders. The server gives up the one that has written
// less: a statement of its own is sent again and lands, one inside a transaction is not, since the
// server has rolled back the whole transaction.
TEST_F(MySqlTest, StatementGivenUpForADeadlockIsSentAgainOnlyWhenItRanAlone) {
  // The victim's statement walks the rows by k: row 2 first.
  db.Execute("CREATE TABLE d (id INT PRIMARY KEY, k INT, v INT, KEY (k)) ENGINE=InnoDB");
  // The 300 rows that the other connection writes here make its transaction the heavier one, so
  // the server picks the one on db as the victim.
  db.Execute("CREATE TABLE heavy (a INT) ENGINE=InnoDB");
  db.Execute("INSERT INTO d VALUES (1,2,0),(2,1,0)");
  std::string rows = "INSERT INTO heavy VALUES (0)";
  for (int i = 1; i < 300; ++i) rows += ",(" + std::to_string(i) + ")";
  sql::MySql other;
  ASSERT_TRUE(Open(other, scratch));
  // Reads through admin, which has no transaction open, so each call sees the sums committed so
  // far.
  auto total = [&] {
    Value v;
    admin.Execute("SELECT SUM(v) FROM " + admin.QuoteIdentifier(Wide(scratch)) + ".d")->GetScalar(v, true);
    return v.ToInt();
  };
  // The server's list of transactions is a snapshot, taken again only once it has not been read
  // for 100 ms: asked more often, it would go on showing the previous case's wait.
  auto waiting = admin.Prepare(
      "SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_state='LOCK WAIT' AND "
      "trx_mysql_thread_id=?",
      1);
  // Polls until the server lists db's connection as waiting for a lock, or no longer lists it, as
  // asked. It sleeps 150 ms before each of at most 40 looks, about six seconds in all, and then
  // returns without reporting a failure; the checks on code and total have to catch that.
  auto victimWaits = [&](bool wanted) {
    for (int i = 0; i < 40; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      waiting->Bind(0, Value::FromUI4(uint32_t(db.ConnectionId())));
      Value v;
      waiting->Execute()->GetScalar(v);
      if ((v.ToInt() > 0) == wanted) return;
    }
  };
  struct Case {
    const char* name;
    bool prepared;
    bool inTransaction;
  };
  for (const Case& c : {Case{"plain", false, false}, Case{"prepared", true, false},
                        Case{"inside a transaction", true, true}}) {
    SCOPED_TRACE(c.name);
    const int before = total();
    other.BeginTransaction();
    other.Execute(rows);
    other.Execute("UPDATE d SET v=v+1 WHERE id=1");
    // Lets the previous case's lock wait leave the snapshot. Otherwise the wait for true further
    // down could return at once, before the new victim holds row 2.
    victimWaits(false);
    const std::string statement = "UPDATE d FORCE INDEX (k) SET v=v+10 WHERE k IN (1,2)";
    int code = 0;
    // The statement blocks until the deadlock is resolved, so it needs a thread of its own. The
    // error is caught inside, since an exception leaving a thread function terminates the process,
    // and code is read only after the join.
    std::thread victim([&] {
      try {
        if (c.inTransaction) db.BeginTransaction();
        if (c.prepared)
          db.Prepare(statement, 0)->Execute();
        else
          db.Execute(statement);
        if (c.inTransaction) db.Commit();
      } catch (const sql::MySql::Error& e) {
        code = e.GetCode();
        if (c.inTransaction) db.Rollback();
      }
    });
    // Row 2 is the victim's once it waits for row 1.
    victimWaits(true);
    // Closes the cycle: this connection holds row 1 and asks for row 2, while the victim holds row
    // 2 and waits for row 1.
    other.Execute("UPDATE d SET v=v+1 WHERE id=2");
    other.Commit();
    victim.join();
    EXPECT_EQ(code, c.inTransaction ? 1213 : 0);
    // The other connection adds 1 to both rows, which makes 2. A victim's statement that is sent
    // again adds 10 to both as well, giving 22; inside a transaction it fails with 1213 and adds
    // nothing.
    EXPECT_EQ(total() - before, c.inTransaction ? 2 : 22);
  }
}

TEST_F(MySqlTest, ReconnectInvalidatesEarlierStatements) {
  auto stmt = db.Prepare("SELECT 1", 0);
  EXPECT_TRUE(db.IsValidStatement(stmt.get()));
  EXPECT_FALSE(admin.IsValidStatement(stmt.get()));
  const unsigned long before = db.ConnectionId();
  auto kill = admin.Prepare("KILL CONNECTION ?", 1);
  kill->Bind(0, Value::FromUI4(uint32_t(before)));
  kill->Execute();
  // The first statement after the drop may only find the connection gone; the library then
  // reconnects by itself.
  bool ran = false;
  for (int attempt = 0; attempt < 3 && !ran; ++attempt) {
    try {
      db.Execute("SELECT 1");
      ran = true;
    } catch (const sql::MySql::Error&) {
    }
  }
  ASSERT_TRUE(ran);
  // A different connection id proves that the library reconnected. The statement was prepared on
  // the old connection, so it no longer counts as valid, while one prepared now does.
  EXPECT_NE(db.ConnectionId(), before);
  EXPECT_FALSE(db.IsValidStatement(stmt.get()));
  auto again = db.Prepare("SELECT 1", 0);
  EXPECT_TRUE(db.IsValidStatement(again.get()));
  // The session settings came back with the connection.
  Value mode;
  db.Execute("SELECT @@session.sql_mode")->GetScalar(mode);
  EXPECT_EQ(mode.ToQString(), "STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION");
}

// A statement prepared before the server dropped the connection runs, once, the next time it is
// executed: the library reconnects, and the statement is prepared again on the new connection.
TEST_F(MySqlTest, StatementPreparedBeforeADropRunsOnceAfterIt) {
  db.Execute("CREATE TABLE dropped (id INT AUTO_INCREMENT PRIMARY KEY)");
  auto insert = db.Prepare("INSERT INTO dropped () VALUES ()", 0);
  insert->Execute();
  const unsigned long before = db.ConnectionId();
  auto kill = admin.Prepare("KILL CONNECTION ?", 1);
  kill->Bind(0, Value::FromUI4(uint32_t(before)));
  kill->Execute();
  // A kill returns before the connection is gone; a statement sent meanwhile may still reach it.
  auto gone = admin.Prepare("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?", 1);
  gone->Bind(0, Value::FromUI4(uint32_t(before)));
  // Looks at most 500 times with 10 ms between, about five seconds, until the killed connection is
  // off the server's process list.
  for (int tries = 0; tries < 500; ++tries) {
    Value left;
    gone->Execute()->GetScalar(left);
    if (left.ToInt() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  insert->Execute();
  EXPECT_NE(db.ConnectionId(), before);
  EXPECT_TRUE(db.IsValidStatement(insert.get()));
  Value rows;
  db.Execute("SELECT COUNT(*) FROM dropped")->GetScalar(rows);
  // One row dates from before the drop and one from after it. A lost execution would leave 1 row
  // and a repeated one would make 3.
  EXPECT_EQ(rows.ToInt(), 2);
}

// Uses admin because its database already has its schema; the scratch database starts without a
// Settings table.
TEST_F(MySqlTest, SchemaCheckOfTheDatabaseDbadminMade) { EXPECT_EQ(CheckSchemaVersion(admin), 0); }

TEST_F(MySqlTest, SchemaCheckOutcomes) {
  const int program = ProgramSchemaVersion();
  db.Execute("CREATE TABLE Settings (KeyName VARCHAR(64) PRIMARY KEY, IntegerValue INT)");
  EXPECT_EQ(CheckSchemaVersion(db), 1);  // no rows: version 0
  SetSchema(program, program);
  EXPECT_EQ(CheckSchemaVersion(db), 0);
  // One version behind the program gives 1. One ahead, with the compatibility value ahead as well,
  // gives 2. Without the table the versions cannot be read, which gives -1.
  SetSchema(program - 1, 0);
  EXPECT_EQ(CheckSchemaVersion(db), 1);
  SetSchema(program + 1, program + 1);
  EXPECT_EQ(CheckSchemaVersion(db), 2);
  db.Execute("DROP TABLE Settings");
  EXPECT_EQ(CheckSchemaVersion(db), -1);
}

TEST_F(MySqlTest, ConnectSequenceSchemaMessages) {
  const int program = ProgramSchemaVersion();
  struct Case {
    int version, compatibility;
    const char16_t* message;  // null: connects
  } cases[] = {
      {program - 1, 0,
       u"This application is newer than the database and is not compatible. You need to run a more recent "
       u"version of Velmora Administrator to update the database."},
      {program + 1, program + 1,
       u"This application is older than the database and is not compatible. You need to run a more recent "
       u"version."},
      {program, program, nullptr},
  };
  // The case that connects comes last: once connected, ConnectMySql returns true without showing
  // the dialog, so a case after it would never reach its message. The Close after the loop is
  // needed for the same reason.
  for (const Case& c : cases) {
    SetSchema(c.version, c.compatibility);
    hook.texts.clear();
    int calls = 0;
    AnswerDialogOnce(ServerEntry(), scratch, &calls);
    const bool connected = ConnectMySql(nullptr);
    // A schema mismatch ends the sequence after its message. If the dialog were shown again, the
    // handler would cancel it and the count would be 2.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(connected, c.message == nullptr);
    EXPECT_EQ(GetServer()->IsConnected(), connected);
    if (c.message) {
      ASSERT_EQ(hook.texts.size(), 1u);
      EXPECT_EQ(hook.texts[0], c.message);
    } else {
      EXPECT_TRUE(hook.texts.empty());
      EXPECT_EQ(GetConnectedDatabaseName(), Wide(scratch));
      EXPECT_TRUE(ConnectMySql(nullptr));  // already connected: no dialog
      EXPECT_EQ(calls, 1);
    }
  }
  // Without a Settings table the database cannot be read.
  GetServer()->Close();
  db.Execute("DROP TABLE Settings");
  int calls = 0;
  AnswerDialogOnce(ServerEntry(), scratch, &calls);
  hook.texts.clear();
  EXPECT_FALSE(ConnectMySql(nullptr));
  ASSERT_EQ(hook.texts.size(), 1u);
  EXPECT_EQ(hook.texts[0], u"Can't get information from the database.");
}

TEST_F(MySqlTest, ConnectFailuresShowTheDialogAgain) {
  // The three cases fail at different points: the server entry cannot be parsed, the database does
  // not exist, and the password is refused.
  struct Case {
    std::string server, database, password;
    std::string message;  // start of the message shown
  } cases[] = {
      {conn.host + ":0", scratch, conn.password, "'" + conn.host + ":0' is not a valid host:port name"},
      {ServerEntry(), "velmora_no_such_db", conn.password, "Database does not exist."},
      {ServerEntry(), scratch, "wrong-secret-123", "Failed to connect to database: Error: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server + " " + c.database);
    hook.texts.clear();
    int calls = 0;
    SetSqlConnectDialogHandler([&](HWND, CSqlSettings& s) {
      if (calls++ > 0) return IDCANCEL;
      s.m_server = Wide(c.server);
      s.m_userName = Wide(conn.user);
      s.m_password = Wide(c.password);
      s.m_databaseName = Wide(c.database);
      return IDOK;
    });
    EXPECT_FALSE(ConnectMySql(nullptr));
    // The first showing supplies the failing settings and the second is cancelled, so exactly one
    // message appears between them.
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(hook.texts.size(), 1u);
    const std::string shown = sqltest::Narrow(hook.texts[0]);
    EXPECT_TRUE(shown.starts_with(c.message)) << shown;
    // The password that was entered must not turn up in the text shown to the user.
    EXPECT_EQ(shown.find(c.password), std::string::npos);
    // The settings keep what was entered, for the next showing.
    EXPECT_EQ(GetSqlSettings().m_server, Wide(c.server));
  }
}

TEST_F(MySqlTest, OtherThreadsHaveNoServer) {
  ASSERT_TRUE(GetServer());
  bool empty = false;
  // The server belongs to the calling thread, so a new thread finds none even though this one has
  // it. The join comes before empty is read.
  std::thread([&] { empty = !GetServer(); }).join();
  EXPECT_TRUE(empty);
  EXPECT_EQ(GetServer().get(), GetServer().get());
}

// The last colon separates the port, so ::1:3306 gives host ::1 and port 3306. Without a colon the
// port is 0, yet a written 0 is refused, as are an empty host or port, trailing letters and
// numbers above 65535. Leading zeros do not count.
TEST(SqlServerEntry, HostAndPort) {
  struct Case {
    const char16_t* entry;
    const char16_t* host;  // null: refused
    unsigned port;
  } cases[] = {
      {u"db.lab", u"db.lab", 0},   {u"db.lab:3307", u"db.lab", 3307},
      {u"::1:3306", u"::1", 3306}, {u"db:65535", u"db", 65535},
      {u":3306", nullptr, 0},      {u"db:", nullptr, 0},
      {u"db:0", nullptr, 0},       {u"db:65536", nullptr, 0},
      {u"db:33x", nullptr, 0},     {u"db:99999999999", nullptr, 0},
      {u"db:003307", u"db", 3307},
  };
  for (const Case& c : cases) {
    CString host;
    // Starts at 1 so that an entry without a port is seen to set 0, not to leave the variable
    // untouched.
    unsigned port = 1;
    if (c.host) {
      sql::ParseServerEntry(c.entry, host, port);
      EXPECT_EQ(host, CString(c.host));
      EXPECT_EQ(port, c.port);
    } else {
      try {
        sql::ParseServerEntry(c.entry, host, port);
        ADD_FAILURE() << sqltest::Narrow(c.entry);
      } catch (const sql::invalid_host_exception& e) {
        EXPECT_EQ(std::string(e.what()), "'" + sqltest::Narrow(c.entry) + "' is not a valid host:port name");
      }
    }
  }
}

TEST(SqlConnectDialog, CancelLeavesTheSettingsAlone) {
  GetSqlSettings().m_server = u"before";
  // The handler edits the settings before it cancels, and that edit must not reach the shared
  // settings. With no handler installed, the dialog also answers as cancelled.
  SetSqlConnectDialogHandler([](HWND, CSqlSettings& s) {
    s.m_server = u"edited";
    return IDCANCEL;
  });
  EXPECT_EQ(RunSqlConnectDialog(nullptr), IDCANCEL);
  EXPECT_EQ(GetSqlSettings().m_server, CString(u"before"));
  SetSqlConnectDialogHandler(nullptr);
  EXPECT_EQ(RunSqlConnectDialog(nullptr), IDCANCEL);
}

}  // namespace
