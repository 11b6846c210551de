// Pre-orders of a database job in memory and the prices of order sets, computed by the
// database from the job's offer and price list.
#include <gtest/gtest.h>

#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/offers/ordercachessql.h"
#include "offersfixture.h"

namespace {

class PreOrdersSqlTest : public ::testing::Test, protected OffersSqlJob {
 protected:
  bool Open(const velmora::test::MariaDbConnection& found) {
    tag = CStringToUtf8(MakeRandomCode());
    return SqlSubjectsJob::Open(found, "PreOrders");
  }
  void TearDown() override { Close(); }

  // An offer with package "A" at 10 and "B" at 2.5 in the job's price list (none).
  void PriceOffer() {
    Exec("INSERT INTO Offers (Code,OfferKey) VALUES ('{tag}','{tag}')");
    const std::string offer = LastId();
    Exec("UPDATE Jobs SET OfferID=" + offer + " WHERE JobID={job}");
    for (auto [code, price] : {std::pair{"A", "10"}, std::pair{"B", "2.5"}}) {
      Exec("INSERT INTO Packages (OfferID,PackageKey,Code) VALUES (" + offer + ",'{tag}" + code + "','" +
           code + "')");
      Exec("INSERT INTO PackagePrices (PackageID,Price) VALUES (" + LastId() + "," + price + ")");
    }
  }
  std::string AddRow(const std::string& table) {
    Exec("INSERT INTO " + table + " (JobID) VALUES ({job})");
    return LastId();
  }
  // A subject and a family with equal ids, which the caches must keep apart. The row with the
  // lower id is made again under the other's id: stepping the lower counter until the two meet
  // could take millions of rows once another test has written ids far ahead in one table.
  std::string AddSubjectAndFamilyOfOneId() {
    const std::string subject = AddRow("Subjects"), family = AddRow("Families");
    if (std::stoll(subject) == std::stoll(family)) return subject;
    if (std::stoll(subject) < std::stoll(family)) {
      Exec("INSERT INTO Subjects (SubjectID,JobID) VALUES (" + family + ",{job})");
      return family;
    }
    Exec("INSERT INTO Families (FamilyID,JobID) VALUES (" + subject + ",{job})");
    return subject;
  }
  std::string AddSet(const std::string& name) {
    Exec("INSERT INTO PreOrderSets (JobID,Name) VALUES ({job},'" + name + "')");
    return LastId();
  }
  // column: SubjectID, FamilyID or FolderID.
  std::string AddPreOrder(const std::string& column, const std::string& object, const std::string& set,
                          const std::string& customer,
                          std::initializer_list<std::pair<const char*, int>> items) {
    Exec("INSERT INTO PreOrders (" + column + ",PreOrderSetID,CustomerID) VALUES (" + object + "," + set +
         "," + customer + ")");
    const std::string id = LastId();
    int sequence = int(items.size());
    // Written last to first: the cache must order them by Sequence.
    for (auto it = std::rbegin(items); it != std::rend(items); ++it)
      Exec("INSERT INTO PreOrderItems (PreOrderID,Sequence,PackageCode,Options,Copies) VALUES (" + id + "," +
           std::to_string(--sequence) + ",'" + it->first + "','<portrait>x=1</portrait>'," +
           std::to_string(it->second) + ")");
    return id;
  }
  static CTypedObjectID Object(int32_t kind, const std::string& id) {
    return CTypedObjectID(kind, CObjectID(CStringFromUtf8(id)));
  }
};

TEST_F(PreOrdersSqlTest, CacheAndIndexKeepObjectsOfEachKindApart) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string set = AddSet("Spring");
  const std::string subject = AddSubjectAndFamilyOfOneId(), family = subject;
  const std::string folder = AddRow("Folders");
  const std::string first = AddPreOrder("SubjectID", subject, set, "NULL", {{"A", 1}, {"B", 2}});
  const std::string second = AddPreOrder("SubjectID", subject, set, "NULL", {{"B", 1}});
  AddPreOrder("FamilyID", family, set, "NULL", {{"A", 3}});
  AddPreOrder("FolderID", folder, "NULL", "NULL", {{"B", 4}});
  AddPreOrder("FolderID", folder, "NULL", "NULL", {});  // no items: not loaded

  // A subject of another job is not loaded.
  std::string otherJob;
  {
    Exec("INSERT INTO Jobs (JobKey,Name) VALUES (LEFT('{tag}',8),'other')");
    otherJob = LastId();
    Exec("INSERT INTO Subjects (JobID) VALUES (" + otherJob + ")");
    AddPreOrder("SubjectID", LastId(), "NULL", "NULL", {{"A", 1}});
  }

  EXPECT_EQ(backEnd->GetOrderSetNames().at(CObjectID(CStringFromUtf8(set))), u"Spring");
  const CPreOrderCache& cache = backEnd->GetPreOrderCache();
  ASSERT_EQ(cache.size(), 2u);  // the set and no set
  const CPreOrderObjectMap& objects = cache.at(CObjectID(CStringFromUtf8(set))).at(CObjectID());
  ASSERT_EQ(objects.size(), 2u);
  const CPreOrderIdMap& subjectPreOrders = *objects.at(Object(OBJECT_KIND_SUBJECT, subject));
  ASSERT_EQ(subjectPreOrders.size(), 2u);
  const CPreOrderItems& items = subjectPreOrders.at(CObjectID(CStringFromUtf8(first)));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].m_packageCode, u"A");
  EXPECT_EQ(items[1].m_packageCode, u"B");
  EXPECT_EQ(items[1].m_copies, 2);
  EXPECT_EQ(subjectPreOrders.at(CObjectID(CStringFromUtf8(second))).size(), 1u);
  const CPreOrderObjectMap& unset = cache.at(CObjectID()).at(CObjectID());
  ASSERT_EQ(unset.size(), 1u);
  EXPECT_EQ(unset.at(Object(OBJECT_KIND_FOLDER, folder))->size(), 1u);

  const CPreOrderIndex& index = backEnd->GetPreOrderIndex();
  EXPECT_EQ(index.size(), 3u);
  const auto setKey = std::make_pair(CObjectID(CStringFromUtf8(set)), CObjectID());
  EXPECT_EQ(index.at(Object(OBJECT_KIND_SUBJECT, subject)).at(setKey)->size(), 2u);
  EXPECT_EQ(index.at(Object(OBJECT_KIND_FAMILY, family)).at(setKey)->size(), 1u);
  // Shared with the cache, not copied.
  EXPECT_EQ(index.at(Object(OBJECT_KIND_SUBJECT, subject)).at(setKey).get(),
            objects.at(Object(OBJECT_KIND_SUBJECT, subject)).get());
  Exec("DELETE FROM Jobs WHERE JobID=" + otherJob);
}

TEST_F(PreOrdersSqlTest, SetPricesAreKeyedByKindAndRefilledWhole) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  PriceOffer();
  const std::string set = AddSet("Spring");
  const std::string subject = AddSubjectAndFamilyOfOneId(), family = subject;
  const std::string folder = AddRow("Folders");
  AddPreOrder("SubjectID", subject, set, "NULL", {{"A", 1}, {"B", 2}});   // 10 + 5
  AddPreOrder("FamilyID", family, set, "NULL", {{"A", 3}});               // 30
  AddPreOrder("FolderID", folder, "NULL", "NULL", {{"B", 4}, {"Z", 1}});  // 10, the unknown code adds nothing
  const std::string lonely = AddRow("Subjects");
  AddPreOrder("SubjectID", lonely, set, "NULL", {{"Z", 1}});  // no price at all

  const CObjectID setId(CStringFromUtf8(set));
  int64_t before = Executions();
  const CSetPrices& prices = backEnd->GetSetPrices(setId);
  EXPECT_EQ(Executions() - before, 1);
  EXPECT_EQ(prices.prices.at(Object(OBJECT_KIND_SUBJECT, subject)), COleCurrency(15, 0));
  EXPECT_EQ(prices.prices.at(Object(OBJECT_KIND_FAMILY, family)), COleCurrency(30, 0));
  EXPECT_EQ(prices.prices.at(Object(OBJECT_KIND_SUBJECT, lonely)), COleCurrency());
  EXPECT_EQ(backEnd->GetSetPrices(CObjectID()).prices.at(Object(OBJECT_KIND_FOLDER, folder)),
            COleCurrency(10, 0));
  EXPECT_EQ(backEnd->GetSubjectSetPrice(CStringFromUtf8(subject), CStringFromUtf8(set)), COleCurrency(15, 0));
  EXPECT_EQ(backEnd->GetSubjectSetPrice(CStringFromUtf8(lonely), CStringFromUtf8(set)), COleCurrency());
  EXPECT_EQ(backEnd->GetSubjectSetPrice(CStringFromUtf8(subject), u""), COleCurrency());

  // A set without pre-orders is asked once.
  const std::string empty = AddSet("Empty");
  before = Executions();
  EXPECT_TRUE(backEnd->GetSetPrices(CObjectID(CStringFromUtf8(empty))).prices.empty());
  EXPECT_TRUE(backEnd->GetSetPrices(CObjectID(CStringFromUtf8(empty))).prices.empty());
  EXPECT_EQ(Executions() - before, 1);

  // The subject's pre-orders leave the set: a stale entry is refilled without it.
  Exec("UPDATE PreOrders SET PreOrderSetID=NULL WHERE SubjectID=" + subject);
  backEnd->GetSetPrices(setId).stale = true;
  EXPECT_EQ(backEnd->GetSetPrices(setId).prices.count(Object(OBJECT_KIND_SUBJECT, subject)), 0u);
  EXPECT_EQ(backEnd->GetSetPrices(setId).prices.count(Object(OBJECT_KIND_FAMILY, family)), 1u);
}

}  // namespace
