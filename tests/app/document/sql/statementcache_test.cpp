/*
 * Tests CStatementCache against a fake server and a clock set by hand. The fake counts and records
 * each accepted statement, so a test can tell a cached answer from a new preparation. Raising its
 * generation makes earlier statements invalid, and moving the clock decides which entry is the
 * oldest once the cache holds 64.
 */
#include "core/sql/statementcache.h"

#include <gtest/gtest.h>

#include "core/sql/server.h"

namespace {

// Counts what reaches the server; a "reconnect" makes every earlier statement unusable.
class FakeServer : public sql::Server {
 public:
  struct Stmt : sql::BindingStmt {
    explicit Stmt(int generation, std::string text) : generation(generation), text(std::move(text)) {}
    std::unique_ptr<sql::Result> Execute() override { return nullptr; }
    int generation;
    std::string text;
  };
  void BeginTransaction() override {}
  void Commit() override {}
  void Rollback() override {}
  std::unique_ptr<sql::Result> Execute(std::string_view) override { return nullptr; }
  std::unique_ptr<sql::PreparedStmt> Prepare(std::string_view statement, int) override {
    // The throw comes before the counter and the record, so rejected text leaves no trace in
    // either.
    if (statement.find("bad") != std::string_view::npos) throw std::runtime_error("rejected");
    ++prepares;
    prepared.emplace_back(statement);
    return std::make_unique<Stmt>(generation, std::string(statement));
  }
  // A statement carries the generation it was prepared in and is valid only while the server still
  // has that number.
  bool IsValidStatement(const sql::PreparedStmt* s) const override {
    return static_cast<const Stmt*>(s)->generation == generation;
  }
  int64_t AffectedRows() override { return 0; }
  int64_t LastInsertId() override { return 0; }

  int generation = 0;
  int prepares = 0;
  std::vector<std::string> prepared;
};

struct CacheFixture : ::testing::Test {
  std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
  uint32_t now = 1000;
  // The lambda reads now at each call, so a test moves time by assigning to it.
  CStatementCache cache{server, [this] { return now; }};
};

TEST(StatementCacheExpand, PlaceholderCounts) {
  // ?:N becomes N question marks joined by commas, and a count that is 0 or absent leaves nothing.
  // Adjacent groups get no comma between them: ?:2?:3 gives ?,? followed directly by ?,?,?.
  const std::pair<const char*, const char*> cases[] = {
      {"IN (?:0)", "IN ()"},          {"a ?: b", "a  b"},
      {"?:2?:3", "?,??,?,?"},         {"VALUES(?:11)", "VALUES(?,?,?,?,?,?,?,?,?,?,?)"},
      {"x=? AND y=?", "x=? AND y=?"}, {"?:1", "?"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(CStatementCache::ExpandPlaceholders(in), out) << in;
}

TEST_F(CacheFixture, SameTextSharesOneStatementAndTheServerSeesTheExpansion) {
  auto a = cache.Prepare("SELECT ?:2", 2);
  auto b = cache.Prepare("SELECT ?:2", 2);
  EXPECT_EQ(a, b);
  EXPECT_EQ(server->prepares, 1);
  EXPECT_EQ(server->prepared.back(), "SELECT ?,?");
  // The entry is found under the text as the caller wrote it, not under its expansion.
  EXPECT_TRUE(cache.Contains("SELECT ?:2"));
}

TEST_F(CacheFixture, ReconnectionPurgesEveryStaleEntryOnFirstUse) {
  cache.Prepare("A");
  cache.Prepare("B");
  cache.Prepare("C");
  server->generation++;
  auto again = cache.Prepare("A");
  // Three first preparations and one repeat make 4. B and C are dropped as well, although only A
  // was asked for, which leaves a count of 1.
  EXPECT_EQ(server->prepares, 4);
  EXPECT_TRUE(server->IsValidStatement(again.get()));
  EXPECT_EQ(cache.GetCount(), 1u);
  EXPECT_FALSE(cache.Contains("B"));
}

TEST_F(CacheFixture, SixtyFifthStatementEvictsTheLeastRecentlyUsed) {
  for (int i = 0; i < 64; ++i) {
    // The stamps run from 1000 for S0 to 1063 for S63. Refreshing S0 at 2000 leaves S1, at 1001,
    // as the entry to evict.
    now = 1000 + uint32_t(i);
    cache.Prepare("S" + std::to_string(i));
  }
  now = 2000;
  cache.Prepare("S0");  // refreshed: S1 is now the oldest
  now = 2001;
  cache.Prepare("S64");
  EXPECT_EQ(cache.GetCount(), 64u);
  EXPECT_TRUE(cache.Contains("S0"));
  EXPECT_FALSE(cache.Contains("S1"));
  EXPECT_TRUE(cache.Contains("S64"));
}

TEST_F(CacheFixture, AfterTheTickCountWrapsTheFirstEntryInKeyOrderGoes) {
  now = 0xFFFFFF00u;
  // Starting at 100 keeps every number at three digits, so text order equals insertion order and
  // T100 sorts first.
  for (int i = 0; i < 64; ++i) cache.Prepare("T" + std::to_string(100 + i));
  now = 5;  // every entry now looks newer than the clock
  cache.Prepare("Z");
  EXPECT_FALSE(cache.Contains("T100"));
  EXPECT_TRUE(cache.Contains("T101"));
  EXPECT_EQ(cache.GetCount(), 64u);
}

TEST_F(CacheFixture, RejectedTextLeavesNoEntryAndEvictsNothing) {
  for (int i = 0; i < 64; ++i) cache.Prepare("S" + std::to_string(i));
  // The cache is full here, so evicting before the server accepted the text would leave 63
  // entries.
  EXPECT_THROW(cache.Prepare("bad statement"), std::runtime_error);
  EXPECT_EQ(cache.GetCount(), 64u);
  EXPECT_FALSE(cache.Contains("bad statement"));
}

}  // namespace
