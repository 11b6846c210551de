// The job database's global pack sets. The test's tables are made per connection (temporary,
// hiding the real ones), so tests running beside this one never see its rows.
#include <gtest/gtest.h>

#include "../offers/offersfixture.h"
#include "core/sql/server.h"
#include "document/thedocumentsql.h"
#include "orders/packs.h"

namespace {

class PacksSqlTest : public ::testing::Test, protected OffersSqlJob {
 protected:
  void TearDown() override { Close(); }
  void MakeTables() {
    Exec(
        "CREATE TEMPORARY TABLE PackSets (PackSetID INT NOT NULL, Sequence INT NOT NULL, Description "
        "VARCHAR(255) NULL, JobID INT NULL)");
    Exec(
        "CREATE TEMPORARY TABLE PackSetIncludes (PackSetID INT NOT NULL, Sequence INT NOT NULL, Layout "
        "VARCHAR(255) NULL, Description VARCHAR(255) NULL, KeyCode VARCHAR(64) NULL)");
  }
};

TEST_F(PacksSqlTest, SetsFollowConsecutiveRowsAndAFailureLoadsAgain) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn, "PackSets"));

  // A table the statement cannot read (here a temporary one that hides the real table) fails
  // it: no sets, and the next call tries again.
  Exec("CREATE TEMPORARY TABLE PackSets (Unrelated INT)");
  EXPECT_ANY_THROW(backEnd->GetPacks());
  EXPECT_TRUE(backEnd->GetDesigns().Packs() != nullptr);
  Exec("DROP TEMPORARY TABLE PackSets");

  MakeTables();
  Exec(
      "INSERT INTO PackSets VALUES (10,1,'Split',NULL),(20,1,'Between',NULL),(30,2,'Bare',NULL),"
      "(40,0,'Other job',{job})");
  Exec(
      "INSERT INTO PackSetIncludes VALUES (10,1,'L1','one','K1'),(20,2,'L2','two','K2'),"
      "(10,3,'L3','three','K3'),(40,1,'L4','four','K4')");
  CPacks& packs = backEnd->GetPacks();
  const std::vector<CPacks::CSet>& sets = packs.GetSets();
  ASSERT_EQ(sets.size(), 4u);
  const char16_t* ids[] = {u"10", u"20", u"10", u"30"};
  const size_t includes[] = {1, 1, 1, 0};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sets[i].id, CString(ids[i])) << i;
    EXPECT_EQ(sets[i].GetIncludes().size(), includes[i]) << i;
    EXPECT_FALSE(sets[i].flag);
  }
  EXPECT_EQ(sets[0].description, CString(u"Split"));
  EXPECT_EQ(sets[2].GetIncludes()[0].layout, CString(u"L3"));
  EXPECT_EQ(sets[2].GetIncludes()[0].description, CString(u"three"));
  EXPECT_EQ(sets[2].GetIncludes()[0].keyCode, CString(u"K3"));

  // Loaded once per design collection.
  Exec("DELETE FROM PackSets");
  EXPECT_EQ(backEnd->GetPacks().GetSets().size(), 4u);
  EXPECT_FALSE(backEnd->HasPack(u""));
  EXPECT_TRUE(backEnd->HasNamedEntry(u""));
}

}  // namespace
