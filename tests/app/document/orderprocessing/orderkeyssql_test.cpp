// Order keys and lists, an object's order items and what it ordered, read from the job database.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "document/documentruntime.h"
#include "orderprocessingfixture.h"
#include "registry/profile.h"

namespace {

// Adds two things to the order fixture: order keys are compared by their short names, without the
// job's tag, and the profile setting that some tests change is put back after each of them.
class OrderKeysSqlTest : public OrderProcSqlTest {
 protected:
  // Cuts the tag off by length, so the keys passed in must be at least as long as the tag; substr
  // throws on shorter ones. The set also merges duplicates, so a caller that cares about repeated
  // keys has to compare the size of the vector as well.
  std::set<std::string> Names(const std::vector<CString>& keys) const {
    std::set<std::string> names;
    for (const CString& key : keys) names.insert(CStringToUtf8(key).substr(tag.size()));
    return names;
  }
  void TearDown() override {
    // The filter is a profile setting and not a row of the job, so closing the job would leave it
    // at the last value tried and later tests would list fewer orders. Zero lists them all.
    WriteProfileInt(u"Settings", u"OrdersFilter", 0);
    OrderProcSqlTest::TearDown();
  }
};

TEST_F(OrderKeysSqlTest, FilterChoosesTheOrdersListed) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string subject = AddSubject("s");
  Exec("INSERT INTO PreOrderSets (JobID,Name) VALUES ({job},'set')");
  const std::string set = LastId();
  // One pre-order outside any set and one inside, so that o1 and o2 below differ in this as well
  // as in their source.
  const std::string loose = AddPreOrder(subject);
  const std::string inSet = AddPreOrder(subject, set);
  AddOrder("o0", 0);
  const std::string o1 = AddOrder("o1", 1);
  // Two items of one pre-order: the order is still listed once.
  AddItem(o1, "i1a", ",PreOrderID", "," + loose);
  AddItem(o1, "i1b", ",PreOrderID", "," + loose);
  AddItem(AddOrder("o2", 2), "i2", ",PreOrderID", "," + inSet);
  AddOrder("o3", 3);
  AddOrder("o4", 4);

  // Values with no filter of their own, here 7 and -1, list everything just as 0 does. o0 has
  // source 0 and no items, and appears under none of the filters 1 to 4.
  const std::set<std::string> all{"o0", "o1", "o2", "o3", "o4"};
  const struct {
    int filter;
    std::set<std::string> listed;
  } cases[] = {{0, all}, {7, all}, {-1, all}, {1, {"o1", "o2"}}, {2, {"o1"}}, {3, {"o1", "o2"}}, {4, {"o3"}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"OrdersFilter", c.filter));
    const std::vector<CString> keys = backEnd->GetOrderKeys();
    // Checked on the vector, because Names would hide o1 being listed twice for its two items.
    EXPECT_EQ(keys.size(), c.listed.size()) << "filter " << c.filter;
    EXPECT_EQ(Names(keys), c.listed) << "filter " << c.filter;
  }
  // The setting is still 4 from the last case, which lists just o3, so getting all five shows that
  // this call ignores the filter.
  EXPECT_EQ(Names(backEnd->GetAllOrderKeys()), all);
}

TEST_F(OrderKeysSqlTest, KeysIdsAndItemsOfStoredOrders) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string order = AddOrder("o", 1);
  const std::string item = AddItem(order, "i", ",Cost", ",4.5");
  EXPECT_EQ(CStringToUtf8(backEnd->GetOrderID(Key("o"))), order);
  EXPECT_EQ(CStringToUtf8(backEnd->GetOrderItemID(Key("i"))), item);
  EXPECT_EQ(backEnd->GetOrderJobID(Key("o")), backEnd->GetJobID());
  EXPECT_TRUE(backEnd->OrderExists(Key("o")));
  // An unknown key is answered with an empty id, job 0 or false, and not with an exception.
  EXPECT_TRUE(backEnd->GetOrderID(Key("none")).IsEmpty());
  EXPECT_EQ(backEnd->GetOrderJobID(Key("none")), 0);
  EXPECT_FALSE(backEnd->OrderExists(Key("none")));

  const COrderItem found = backEnd->FindOrderByItemKey(Key("i"));
  EXPECT_EQ(found.OrderKey, Key("o"));
  EXPECT_EQ(found.Cost, 4.5);
  // A miss yields a default-constructed item, so callers must compare against that or test its
  // key.
  EXPECT_EQ(backEnd->FindOrderByItemKey(Key("none")), COrderItem());
  EXPECT_EQ(backEnd->GetOrder(Key("o")).m_items.Count(), 1);
}

TEST_F(OrderKeysSqlTest, ObjectOrderItemsFollowSourceGroupsAndKinds) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string subject = AddSubject("s");
  const std::string other = AddSubject("t");
  // The number in each name is the order's source, so the names returned below show directly which
  // sources passed.
  for (int source : {0, 1, 2, 3, 4})
    AddItem(AddOrder("o" + std::to_string(source), source), "i" + std::to_string(source), ",SubjectID",
            "," + subject);
  // Source 1 as well, but for another subject: ix would turn up in the first two results if the
  // object were not part of the condition.
  AddItem(AddOrder("ox", 1), "ix", ",SubjectID", "," + other);

  const CTypedObjectID object(OBJECT_KIND_SUBJECT, CObjectID(CStringFromUtf8(subject)));
  auto itemNames = [&](const std::vector<int32_t>& groups, const std::vector<int32_t>& kinds) {
    std::set<std::string> names;
    // The order key comes both beside the item and inside it, and the two must agree.
    for (const auto& [item, orderKey] : backEnd->GetObjectOrderItems(object, groups, kinds)) {
      EXPECT_EQ(item.OrderKey, orderKey);
      names.insert(CStringToUtf8(item.OrderItemKey).substr(tag.size()));
    }
    return names;
  };
  // An empty list sets no restriction. Groups 0 and 1 cover sources 0 to 2, kind 2 covers sources
  // 2 and 4, and with both lists given an item must satisfy both.
  EXPECT_EQ(itemNames({}, {}), (std::set<std::string>{"i0", "i1", "i2", "i3", "i4"}));
  EXPECT_EQ(itemNames({0, 1}, {}), (std::set<std::string>{"i0", "i1", "i2"}));
  EXPECT_EQ(itemNames({}, {2}), (std::set<std::string>{"i2", "i4"}));
  EXPECT_EQ(itemNames({2}, {1}), (std::set<std::string>{"i3"}));
  // The number is the subject's but the kind is family, so nothing may match.
  EXPECT_TRUE(backEnd
                  ->GetObjectOrderItems(
                      CTypedObjectID(OBJECT_KIND_FAMILY, CObjectID(CStringFromUtf8(subject))), {}, {})
                  .empty());
}

TEST_F(OrderKeysSqlTest, OrderedProductsAndComponentsCountPerObjectKindAndFollowProcessing) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string subject = AddSubject("s");
  // A family with the subject's id.
  Exec("INSERT INTO Families (FamilyID,JobID,FamilyKey) VALUES (" + subject + ",{job},'{tag}f')");
  // Type 2 is what the queries below ask for; Std and v1 are the values an item falls back to when
  // its options name no subtype or version.
  const std::string product = AddProduct("p", 2, "Std", "v1", "T1");
  const std::string order = AddOrder("o", 1);
  const std::string options = ",SubjectID,PackageOptions";
  // Item a overrides just the subtype and keeps version v1, item b overrides both, and item c has
  // no options. Their 2, 3 and 4 copies make 9 for the subject, while the 7 of item d belong to
  // the family.
  AddComponent(AddItem(order, "a", options, "," + subject + ",'<composite>subtype=Big</composite>'"), product,
               2);
  AddComponent(
      AddItem(order, "b", options, "," + subject + ",'<composite>subtype=BIG,version=x</composite>'"),
      product, 3);
  AddComponent(AddItem(order, "c", ",SubjectID", "," + subject), product, 4);
  AddComponent(AddItem(order, "d", ",FamilyID", "," + subject), product, 7);
  // A paper order without pre-orders does not count.
  AddComponent(AddItem(AddOrder("paper", 0), "e", ",SubjectID", "," + subject), product, 100);

  const CObjectID id(CStringFromUtf8(subject));
  const CTypedObjectID subjectObject(OBJECT_KIND_SUBJECT, id), familyObject(OBJECT_KIND_FAMILY, id);
  EXPECT_EQ(backEnd->GetOrderItemProducts(subjectObject, 2), (CTally{{u"T1", 9}}));
  EXPECT_EQ(backEnd->GetOrderItemProducts(familyObject, 2), (CTally{{u"T1", 7}}));
  EXPECT_TRUE(backEnd->GetOrderItemProducts(subjectObject, 3).empty());

  const COrderedComponents components = backEnd->GetOrderItemComponents(subjectObject, 2);
  // Two subtypes, not three: Big and BIG fall together. The lookups below use other cases on
  // purpose, as both the subtype and the version are found without regard to case.
  ASSERT_EQ(components.size(), 2u);
  EXPECT_EQ(components.at(u"big").at(u"V1"), 2);
  EXPECT_EQ(components.at(u"big").at(u"x"), 3);
  EXPECT_EQ(components.at(u"std").at(u"v1"), 4);
  EXPECT_EQ(backEnd->GetOrderItemComponents(familyObject, 2), (COrderedComponents{{u"Std", {{u"v1", 7}}}}));

  COrder more = MakeOrder("more");
  // Five more copies of the product without composite options: the template goes from 9 to 14 and
  // Std v1 from 4 to 9. The tallies were read before, so an answer kept from then would be wrong
  // here, and again after the removal.
  more.m_items.Append(MakeItem("m", "s", "p", 5));
  backEnd->ProcessOrders(more);
  EXPECT_EQ(backEnd->GetOrderItemProducts(subjectObject, 2), (CTally{{u"T1", 14}}));
  EXPECT_EQ(backEnd->GetOrderItemComponents(subjectObject, 2).at(u"Std").at(u"v1"), 9);
  backEnd->RemoveOrders(Key("more"));
  EXPECT_EQ(backEnd->GetOrderItemProducts(subjectObject, 2), (CTally{{u"T1", 9}}));

  const COleCurrency price = backEnd->GetOrderItemPrice(subjectObject, u"");
  // The items were stored without a cost; the price must still be a valid zero and not a null
  // currency.
  EXPECT_EQ(price.GetStatus(), COleCurrency::valid);
  EXPECT_EQ(price, COleCurrency(0, 0));
}

}  // namespace

namespace {

TEST_F(OrderKeysSqlTest, OrderedPackagesSummedByCodeAndOptions) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string subject = AddSubject("s");
  std::map<std::string, std::string> packages;
  // B is stored before A, yet the texts below begin with A, so the order comes from the code and
  // not from the ids.
  for (const char* code : {"B", "A"}) {
    Exec(std::string("INSERT INTO Packages (PackageKey,Code) VALUES ('{tag}") + code + "','" + code + "')");
    packages[code] = LastId();
  }
  const std::string order = AddOrder("o", 1);
  const std::string columns = ",SubjectID,PackageID,PackageOptions";
  AddItem(order, "b", columns, "," + subject + "," + packages["B"] + ",'<portrait>8x10</portrait>'");
  // Options of NULL and of an empty string count as the same, so a1 and a2 merge into one entry of
  // 1 + 1 copies.
  AddItem(order, "a1", columns, "," + subject + "," + packages["A"] + ",NULL");
  AddItem(order, "a2", columns, "," + subject + "," + packages["A"] + ",''");
  // Front-end orders (source group 2) are not the object's ordered packages.
  AddItem(AddOrder("f", 3), "c", columns, "," + subject + "," + packages["A"] + ",NULL");

  Exec(
      "UPDATE OrderItems SET Copies=IF(OrderItemKey='{tag}b',3,5) WHERE OrderItemKey IN ('{tag}b','{tag}c')");

  // The options appear without their markup, and the entry for A has no brackets because it has
  // none.
  EXPECT_EQ(backEnd->GetOrderText(Key("o")), u"[A] x 2 / [B] (8x10) x 3");
  const CTypedObjectID object(OBJECT_KIND_SUBJECT, CObjectID(CStringFromUtf8(subject)));
  EXPECT_EQ(backEnd->GetObjectOrdersText(object, u"*"), u"[A] x 2 / [B] (8x10) x 3");
  // The text of a single order has no limit on the source, so the 5 copies left out of the
  // object's text appear here.
  EXPECT_EQ(backEnd->GetOrderText(Key("f")), u"[A] x 5");
  // None of the orders belongs to a set.
  EXPECT_EQ(backEnd->GetObjectOrdersText(object, u"12345"), u"");
}

}  // namespace
