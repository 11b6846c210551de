/*
 * Checks the two ways cached pictures are reached: statements rewritten to address a companion
 * database, and a SQLite file opened by path. The rewrite tests compare strings and need no
 * database. The file tests work in a temporary directory, where one creates a cache, fills it and
 * opens it again by path, so that what it reads comes from the disk. The last test replaces an
 * existing file, first with a callback that throws and then with no callback.
 */
#include "document/auxiliarycache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "core/sql/sqlite.h"
#include "support/testsupport.h"

namespace {
CString PathText(const std::filesystem::path& p) { return CStringFromUtf8(p.string()); }

// Gives tables and indexes as sorted "type name" strings, so a whole schema compares as one
// vector. Names beginning with sqlite_ belong to SQLite itself and are left out.
std::vector<std::string> SchemaObjects(sql::Server& server) {
  std::vector<std::string> names;
  auto statement = server.Prepare(
      "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY 1");
  auto result = statement->Execute();
  sql::Value v;
  while (result->Next()) {
    result->GetValue(0, &v);
    names.push_back(v.ToStdString());
  }
  return names;
}
}  // namespace

TEST(CompanionRewrite, TokensAndQuoting) {
  const std::string q = "`jobs2026_aux`";
  // Only the table and the key column change: Images gains the qualifier and ExtImageID loses its
  // "Ext", while the column Image stays as it is.
  EXPECT_EQ(RewriteForCompanion(
                "SELECT Image FROM Images WHERE ExtImageID=? AND Size<=? ORDER BY Size DESC LIMIT 1", q),
            "SELECT Image FROM `jobs2026_aux`.Images WHERE ImageID=? AND Size<=? ORDER BY Size DESC LIMIT 1");
  EXPECT_EQ(RewriteForCompanion("DELETE FROM ImageSizes WHERE Type=? AND JobID=?", q),
            "DELETE FROM `jobs2026_aux`.ImageSizes WHERE Type=? AND JobID=?");
  EXPECT_EQ(RewriteForCompanion("SELECT Bitmap,Vector,Mask FROM Graphics WHERE ExtGraphicID=?", q),
            "SELECT Bitmap,Vector,Mask FROM `jobs2026_aux`.Graphics WHERE GraphicID=?");
  // Literals, quoted names, already qualified tables and words that only contain a table's name
  // or "Ext" stay as they are.
  EXPECT_EQ(RewriteForCompanion("SELECT 'Images Ext' AS `Masks`, Extra, MyImages FROM x.Images", q),
            "SELECT 'Images Ext' AS `Masks`, Extra, MyImages FROM x.Images");
}

TEST(CompanionRewrite, DatabaseNamesThatLookLikeTablesOrQuotes) {
  // The first two names contain a table name and the "Ext" prefix, so a rewrite that scanned its
  // own inserted qualifier would damage them. The third contains a backtick, which has to survive
  // quoting.
  const std::string names[] = {"Images_aux", "Ext_aux", "we`ird_aux"};
  for (const std::string& name : names) {
    // QuoteIdentifier is inherited from sql::Server, so the test needs an object of that type but
    // no connection; the overrides do nothing.
    struct Q : sql::Server {
      void BeginTransaction() override {}
      void Commit() override {}
      void Rollback() override {}
      std::unique_ptr<sql::Result> Execute(std::string_view) override { return nullptr; }
      std::unique_ptr<sql::PreparedStmt> Prepare(std::string_view, int) override { return nullptr; }
      bool IsValidStatement(const sql::PreparedStmt*) const override { return true; }
      int64_t AffectedRows() override { return 0; }
      int64_t LastInsertId() override { return 0; }
    } quoter;
    const std::string quoted = quoter.QuoteIdentifier(CStringFromUtf8(name));
    const std::string out = RewriteForCompanion("SELECT Image FROM Images WHERE ExtImageID=?", quoted);
    EXPECT_EQ(out, "SELECT Image FROM " + quoted + ".Images WHERE ImageID=?") << name;
  }
  EXPECT_EQ(CompanionDatabaseName(u"jobs2026"), CString(u"jobs2026_aux"));
  EXPECT_EQ(AuxiliaryFileExtension(), CString(u".auxiliary"));
}

TEST(AuxiliaryFile, CreatedFromTheScriptAndReopened) {
  velmora::test::TempDir dir;
  const CString path = PathText(dir / "job.auxiliary");
  // While the file is missing, either flag set to false is enough to get null, and neither call
  // may leave a file behind.
  EXPECT_EQ(OpenSqliteAuxiliary(path, false, false), nullptr);
  EXPECT_EQ(OpenSqliteAuxiliary(path, true, false), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "job.auxiliary"));
  {
    // The inner scope ends the writing connection before the file is opened again below.
    auto cache = OpenSqliteAuxiliary(path, true, true);
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(cache->IsEmbedded());
    EXPECT_EQ(SchemaObjects(cache->GetServer()),
              (std::vector<std::string>{"index ImageSizes_TypeSize", "index Images_ExtImageID_Size",
                                        "index Images_Size", "table Backgrounds", "table Graphics",
                                        "table ImageSizes", "table Images", "table Masks"}));
    auto insert =
        cache->Prepare("INSERT INTO Images (ExtImageID,Filename,Size,Quality,Image) VALUES (?,?,?,?,?)");
    insert->Bind(0, sql::Value(int32_t(7)));
    insert->Bind(1, sql::Value(u"a.jpg"));
    insert->Bind(2, sql::Value(int32_t(640)));
    insert->Bind(3, sql::Value(int32_t(90)));
    insert->Bind(4, sql::Value::FromBytes(QByteArray("pixels")));
    insert->Execute();
  }
  auto reader = OpenSqliteAuxiliary(path, false, false);
  ASSERT_NE(reader, nullptr);
  auto select =
      reader->Prepare("SELECT Image FROM Images WHERE ExtImageID=? AND Size<=? ORDER BY Size DESC LIMIT 1");
  select->Bind(0, sql::Value(int32_t(7)));
  select->Bind(1, sql::Value(int32_t(1000)));
  sql::Value image;
  select->Execute()->GetScalar(image);
  // The stored row has Size 640, which satisfies Size<=1000, so its bytes come back.
  EXPECT_EQ(image.m_bytes, QByteArray("pixels"));
  // Subtracting a default-constructed end iterator counts the directory entries; 1 means the cache
  // file alone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "no temporary file left";
}

TEST(AuxiliaryFile, AFailedReplacementKeepsTheExistingFile) {
  velmora::test::TempDir dir;
  const auto target = dir / "job.auxiliary";
  velmora::test::WriteFileBytes(target, "old cache");
  // The callback fails while the new cache is being filled. The exception must reach the caller,
  // with the old bytes still in place.
  EXPECT_THROW(
      CreateSqliteAuxiliaryFile(PathText(target), [](SqliteAuxiliary&) { throw std::runtime_error("x"); }),
      std::runtime_error);
  EXPECT_EQ(velmora::test::ReadFileBytes(target), "old cache");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // A null callback is allowed: the result is an unfilled cache that replaces the old bytes and
  // can be opened.
  EXPECT_TRUE(CreateSqliteAuxiliaryFile(PathText(target), nullptr));
  EXPECT_NE(velmora::test::ReadFileBytes(target), "old cache");
  EXPECT_NE(OpenSqliteAuxiliary(PathText(target), false, false), nullptr);
}
