// sql::Sqlite over files in a temporary folder.
#include "core/sql/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "core/myexception.h"
#include "core/sql/mysql.h"
#include "sqltestsupport.h"
#include "support/testsupport.h"

using sql::Value;

namespace {

// Every test gets a fresh fixture with its own folder and database file. The member order matters:
// destruction runs backwards, so the database closes first, then the previous dialog hook returns,
// and the folder object goes last.
class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = OpenSqliteFile(CString((dir / "cache.auxiliary").c_str()));
    ASSERT_TRUE(db);
  }

  // Collects the first column of each row. A statement without rows gives an empty list, so
  // callers that use at(0) get an exception instead of an invalid read.
  std::vector<Value> Column(const std::string& statement) {
    std::vector<Value> values;
    auto r = db->Execute(statement);
    while (r->Next()) {
      Value v;
      EXPECT_TRUE(r->GetValue(0, &v));
      values.push_back(v);
    }
    return values;
  }

  velmora::test::TempDir dir;
  sqltest::RecordingHook hook;
  std::unique_ptr<sql::Sqlite> db;
};

using sqltest::Cy;

TEST_F(SqliteTest, OpeningCreatesOnlyThroughTheCreatingEntry) {
  EXPECT_TRUE(db->IsEmbedded());
  // In this mode SQLite keeps the rollback journal in memory, so no -journal file appears beside
  // the database.
  EXPECT_EQ(sqltest::Narrow(Column("PRAGMA journal_mode").at(0).ToString().GetStdString()), "memory");
  EXPECT_FALSE(std::filesystem::exists(dir / "cache.auxiliary-journal"));
  const CString missing((dir / "missing.auxiliary").c_str());
  EXPECT_FALSE(OpenExistingSqliteFile(missing, false));
  EXPECT_FALSE(OpenExistingSqliteFile(missing, true));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.auxiliary"));
  // The creating connection is closed first, so the read-only one below opens a file that already
  // exists and that this test no longer holds open.
  db.reset();
  auto readOnly = OpenExistingSqliteFile(CString((dir / "cache.auxiliary").c_str()), true);
  ASSERT_TRUE(readOnly);
  EXPECT_THROW(readOnly->Execute("CREATE TABLE t (a)"), sql::Sqlite::Error);
  // One box in total: the refused write was shown, while the two failed opens above stayed silent.
  EXPECT_TRUE(hook.texts.size() == 1u);
  // The emptiness test guards the index, since a failed EXPECT does not leave the test.
  EXPECT_TRUE(hook.texts.empty() == false &&
              sqltest::Narrow(hook.texts[0]).starts_with("Sqlite Error (8): "));
}

TEST_F(SqliteTest, EveryKindRoundTripsByValue) {
  // Column v has no declared type, so SQLite does not convert what is bound to it and keeps the
  // storage class.
  db->Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v)");
  DECIMAL dec = sql::DecimalFromText("-1234.5678");
  struct Case {
    Value in;
    std::string stored;  // what a plain read gives back, as text
  } cases[] = {
      {Value::FromI1(-5), "-5"},
      {Value::FromUI1(250), "250"},
      {Value(int16_t(-300)), "-300"},
      {Value::FromUI2(65000), "65000"},
      {Value(-70000), "-70000"},
      {Value::FromUI4(7), "7"},
      {Value(2.5f), "2.5"},
      {Value(-0.125), "-0.125"},
      {Value::FromBool(true), "1"},
      {Value(u"Gr\u00fc\u00dfe \U0001F600"), "Gr\u00fc\u00dfe \U0001F600"},
      {Value(dec), "-1234.5678"},
      {Value::FromCurrency(Cy(-123450)), "-12.345"},
      {Value::FromI8(0x123456789LL), "4886718345"},
  };
  auto insert = db->Prepare("INSERT INTO t (id, v) VALUES (?, ?)", 2);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The loop index becomes the row id, so ORDER BY id returns the rows in table order and they
    // can be compared by position.
    insert->Bind(0, Value(int32_t(i)));
    insert->Bind(1, cases[i].in);
    insert->Execute();
  }
  const auto values = Column("SELECT v FROM t ORDER BY id");
  ASSERT_EQ(values.size(), std::size(cases));
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(cases[i].stored);
    // Text is the common form, because the kind is not kept: a true flag comes back as 1, and the
    // currency -123450, divided by 10000, as -12.345 without the trailing zero.
    EXPECT_EQ(values[i].ToQString(), QString::fromUtf8(cases[i].stored.c_str()));
  }
  // 64-bit integers keep all their bits in the 64-bit kind.
  EXPECT_EQ(values.back().GetType(), sql::TypeInt64);
  // This reads the last row, so the 64-bit case must stay last in the table. 0x123456789 needs 33
  // bits and would lose its top one in a 32-bit kind.
  EXPECT_EQ(values.back().ToInt64(), 0x123456789LL);
}

TEST_F(SqliteTest, DateTimesAndBytesKeepFullPrecision) {
  db->Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v)");
  auto insert = db->Prepare("INSERT INTO t (v) VALUES (?)", 1);
  // A date is stored as a number, its OLE date, and must come back through a double equal to the
  // second.
  const sql::DateTime when{2024, 3, 5, 13, 45, 10};
  insert->Bind(0, Value(when));
  insert->Execute();
  // The length is given because the first byte is zero and would end a C string. The zero must
  // survive storage as well.
  QByteArray bytes("\x00\x01\xff", 3);
  insert->Bind(0, Value::FromBytes(bytes));
  insert->Execute();
  const auto values = Column("SELECT v FROM t ORDER BY id");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(sql::DateTime::FromOleDate(values[0].ToDouble()), when);
  EXPECT_EQ(values[1].GetType(), sql::TypeBinary);
  EXPECT_EQ(values[1].m_bytes, bytes);
}

TEST_F(SqliteTest, ByReferenceReadsTheVariablesAtEachExecution) {
  db->Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, i, d, b, txt, dt, dec, cy, bin, big)");
  int32_t i = 1;
  double d = 1.5;
  bool b = false;
  sql::CodedText text("one", 65001);
  sql::DateTime dt{2020, 1, 2, 3, 4, 5};
  DECIMAL dec = sql::DecimalFromText("1.25");
  CY cy = Cy(15000);
  QByteArray bin("a");
  int64_t big = 1;
  auto insert =
      db->Prepare("INSERT INTO t (i, d, b, txt, dt, dec, cy, bin, big) VALUES (?,?,?,?,?,?,?,?,?)", 9);
  // Binding an address defers the read to Execute, so the variables must outlive every execution.
  // Nothing is bound again before the second one. Assigning to text and bin may replace their
  // buffers, so the binding has to go through the object and not keep an old data pointer.
  insert->Bind(0, &i);
  insert->Bind(1, &d);
  insert->Bind(2, &b);
  insert->Bind(3, &text);
  insert->Bind(4, &dt);
  insert->Bind(5, &dec);
  insert->Bind(6, &cy);
  insert->Bind(7, &bin);
  insert->Bind(8, &big);
  insert->Execute();
  i = 2;
  d = -2.5;
  b = true;
  text = sql::CodedText("zw\xc3\xb6lf", 65001);
  dt = sql::DateTime{2030, 12, 31, 23, 59, 59};
  dec = sql::DecimalFromText("-99.5");
  cy = Cy(-5);
  bin = QByteArray("bb");
  big = int64_t(1) << 40;
  insert->Execute();

  auto r = db->Execute("SELECT i, d, b, txt, dt, dec, cy, bin, big FROM t WHERE id = 2");
  ASSERT_TRUE(r->Next());
  Value v[9];
  for (int c = 0; c < 9; ++c) r->GetValue(c, &v[c]);
  EXPECT_EQ(v[0].ToInt(), 2);
  EXPECT_DOUBLE_EQ(v[1].ToDouble(), -2.5);
  EXPECT_EQ(v[2].ToInt(), 1);
  EXPECT_EQ(v[3].ToQString(), QString::fromUtf8("zw\xc3\xb6lf"));
  EXPECT_EQ(sql::DateTime::FromOleDate(v[4].ToDouble()), dt);
  EXPECT_EQ(v[5].ToQString(), "-99.5");
  // Currencies are scaled by 10000, so Cy(-5) is -0.0005.
  EXPECT_EQ(v[6].ToQString(), "-0.0005");
  EXPECT_EQ(v[7].m_bytes, QByteArray("bb"));
  EXPECT_EQ(v[8].ToInt64(), int64_t(1) << 40);
  // The second execution added a row and left the first as it was.
  EXPECT_EQ(Column("SELECT i FROM t WHERE id = 1").at(0).ToInt(), 1);
}

TEST_F(SqliteTest, NullsAndUnboundParameters) {
  db->Execute("CREATE TABLE t (a, b)");
  auto insert = db->Prepare("INSERT INTO t (a, b) VALUES (?, ?)", 2);
  // The false flag makes this parameter NULL even though a value is passed with it.
  insert->Bind(0, Value(5), false);
  // A target is kept for the caller; it binds nothing and nothing writes to it.
  int32_t target = 7;
  insert->SetTarget(1, &target);
  insert->Execute();
  EXPECT_EQ(target, 7);
  auto r = db->Execute("SELECT a, b FROM t");
  ASSERT_TRUE(r->Next());
  // Starting from 1 shows that the first read really overwrites the value with null.
  Value v(1);
  EXPECT_TRUE(r->GetValue(0, &v));
  EXPECT_TRUE(v.IsNull());
  EXPECT_TRUE(r->GetValue(1, &v));
  EXPECT_TRUE(v.IsNull());
  EXPECT_TRUE(r->GetValue(7, &v));  // outside the row: NULL from SQLite
  EXPECT_TRUE(v.IsNull());
}

TEST_F(SqliteTest, MisusedBindingsAreRefused) {
  db->Execute("CREATE TABLE t (a)");
  auto insert = db->Prepare("INSERT INTO t (a) VALUES (?)", 1);
  EXPECT_THROW(insert->Bind(-1, Value(1)), CMyException);
  int32_t x = 1;
  sql::ValueRef unknown(&x);
  // A negative index is refused by Bind itself, but an unknown type gets past it and fails only in
  // Execute. No row may have been written by then.
  unknown.m_type = sql::ValueType(99);
  insert->Bind(0, unknown);
  EXPECT_THROW(insert->Execute(), CMyException);
  EXPECT_TRUE(Column("SELECT a FROM t").empty());
}

TEST_F(SqliteTest, ScalarsCountsAndIds) {
  db->Execute("CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, a)");
  auto insert = db->Prepare("INSERT INTO t (a) VALUES (?)", 1);
  insert->Bind(0, Value(10));
  insert->Execute();
  insert->Bind(0, Value(20));
  auto r = insert->Execute();
  // An insert has no rows to read, so its result is not valid, yet it still carries the affected
  // count. The connection's own AffectedRows gives -1, so the count must be taken from the result.
  EXPECT_FALSE(r->IsValid());
  EXPECT_EQ(r->AffectedRows(), 1);
  EXPECT_EQ(db->LastInsertId(), 2);
  EXPECT_EQ(db->AffectedRows(), -1);
  // Both rows change, from 10 and 20 to 11 and 21, and the reads below rely on these values.
  EXPECT_EQ(db->Execute("UPDATE t SET a = a + 1")->AffectedRows(), 2);

  Value out;
  db->Execute("SELECT a FROM t ORDER BY a")->GetScalar(out);
  EXPECT_EQ(out.ToInt(), 11);
  // With the flag set, a scalar counts only if the row is the sole one: two rows give null, while
  // the single row 21 gives its value. Without the flag the first row is taken.
  db->Execute("SELECT a FROM t ORDER BY a")->GetScalar(out, true);
  EXPECT_TRUE(out.IsNull());
  db->Execute("SELECT a FROM t WHERE a = 21")->GetScalar(out, true);
  EXPECT_EQ(out.ToInt(), 21);
  // No row gives null, and out does not keep the 21 from the read before.
  db->Execute("SELECT a FROM t WHERE a = 0")->GetScalar(out);
  EXPECT_TRUE(out.IsNull());
}

TEST_F(SqliteTest, QuoteIdentifierMakesAnyNameOneIdentifier) {
  const CString name(u"we`ird t\u00e4ble");
  const std::string quoted = db->QuoteIdentifier(name);
  // The inner backtick is doubled and the name becomes UTF-8. The expected literal is split
  // because the b after \xa4 is a hex digit and would be read as part of the escape.
  EXPECT_EQ(quoted,
            "`we``ird t\xc3\xa4"
            "ble`");
  db->Execute("CREATE TABLE " + quoted + " (a)");
  EXPECT_EQ(Column("SELECT name FROM sqlite_master WHERE type='table'").at(0).ToString(), name);
  // The explicit length keeps the zero character inside the name; such a name is refused, not cut
  // to "a".
  EXPECT_THROW(db->QuoteIdentifier(CString(u"a\0b", 3)), CMyException);
}

TEST_F(SqliteTest, ErrorsAreShownThenRaised) {
  try {
    db->Execute("SELECT * FROM nowhere");
    FAIL() << "no error";
  } catch (const sql::Sqlite::Error& e) {
    EXPECT_EQ(e.GetCode(), SQLITE_ERROR);
    // The exception and the recorded box carry the same text, with the SQLite code in brackets.
    EXPECT_STREQ(e.what(), "Sqlite Error (1): no such table: nowhere");
  }
  ASSERT_EQ(hook.texts.size(), 1u);
  EXPECT_EQ(sqltest::Narrow(hook.texts[0]), "Sqlite Error (1): no such table: nowhere");
  EXPECT_EQ(hook.types[0] & MB_TYPEMASK, MB_OK);
}

TEST_F(SqliteTest, OnlyTheFirstStatementOfAScriptRuns) {
  // The second statement is dropped without an error, so a script has to be run one statement at a
  // time.
  db->Execute("CREATE TABLE a (x); CREATE TABLE b (x)");
  EXPECT_EQ(Column("SELECT count(*) FROM sqlite_master WHERE type='table'").at(0).ToInt(), 1);
}

TEST_F(SqliteTest, TransactionsRollBack) {
  db->Execute("CREATE TABLE t (a)");
  db->BeginTransaction();
  db->Execute("INSERT INTO t VALUES (1)");
  db->Rollback();
  db->BeginTransaction();
  db->Execute("INSERT INTO t VALUES (2)");
  db->Commit();
  EXPECT_EQ(Column("SELECT a FROM t").size(), 1u);
}

// A nested begin is a savepoint: its rollback keeps the outer work, the outer rollback drops all.
TEST_F(SqliteTest, NestedTransactionsAreSavepoints) {
  db->Execute("CREATE TABLE t (a)");
  db->BeginTransaction();
  db->Execute("INSERT INTO t VALUES (1)");
  db->BeginTransaction();
  db->Execute("INSERT INTO t VALUES (2)");
  db->Rollback();
  db->BeginTransaction();
  db->Execute("INSERT INTO t VALUES (3)");
  db->Commit();
  // The depth goes 1, 2, back to 1 with the rollback, 2, and 1 again with the inner commit. Only
  // the commit after this line makes rows 1 and 3 permanent.
  EXPECT_EQ(db->TransactionDepth(), 1);
  db->Commit();
  const std::vector<Value> kept = Column("SELECT a FROM t ORDER BY a");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].ToInt(), 1);
  EXPECT_EQ(kept[1].ToInt(), 3);

  db->BeginTransaction();
  db->Execute("INSERT INTO t VALUES (4)");
  db->BeginTransaction();
  db->Execute("INSERT INTO t VALUES (5)");
  db->Commit();
  // Row 5 was committed in the inner level only, so the outer rollback takes it away together with
  // row 4.
  db->Rollback();
  EXPECT_EQ(db->TransactionDepth(), 0);
  EXPECT_EQ(Column("SELECT a FROM t").size(), 2u);
}

// The schema check reads any server; SQLite makes its three outcomes cheap to set up.
TEST_F(SqliteTest, SchemaCheckOutcomes) {
  const int program = ProgramSchemaVersion();
  // The version is pinned as a number, so this line must change whenever the program's schema
  // version does.
  EXPECT_EQ(program, 2459917);
  EXPECT_EQ(CheckSchemaVersion(*db), -1);  // no Settings table
  db->Execute("CREATE TABLE Settings (KeyName VARCHAR(64) PRIMARY KEY, IntegerValue INT)");
  EXPECT_EQ(CheckSchemaVersion(*db), 1);  // neither row: version 0
  // KeyName is the primary key, so OR REPLACE lets each case overwrite the two rows of the case
  // before.
  auto set = db->Prepare("INSERT OR REPLACE INTO Settings (KeyName, IntegerValue) VALUES (?, ?)", 2);
  auto put = [&](const char* key, int value) {
    set->Bind(0, Value(key));
    set->Bind(1, Value(value));
    set->Execute();
  };
  // 0 means usable, 1 a database older than the program, 2 one too new for it. A newer version is
  // still accepted while its compatibility does not exceed the program's: program + 5 with program
  // - 5 gives 0.
  struct Case {
    int version, compatibility, expected;
  } cases[] = {
      {program, program, 0},
      {program + 5, program - 5, 0},
      {program - 1, program - 1, 1},
      {program + 1, program + 1, 2},
  };
  for (const Case& c : cases) {
    put("SchemaVersion", c.version);
    put("SchemaCompatibility", c.compatibility);
    EXPECT_EQ(CheckSchemaVersion(*db), c.expected) << c.version << " " << c.compatibility;
  }
}

}  // namespace
