// The orders of a database job in memory: the cache's own rules, its reload on a miss, and the
// load that joins the order tables' rows into orders.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/sql/mysql.h"
#include "document/documentruntime.h"
#include "document/offers/ordercachessql.h"
#include "offersfixture.h"

namespace {

// Checks how orders get from the tables into the cache and how they are found there. The first
// test uses the cache alone, without a database; the others insert rows with raw SQL and ask
// through GetCachedOrder, which reloads when a key is missing. A load hook lets a test step in
// during a load, to make it fail or to add rows meanwhile. Further look-ups, by owning object and
// by order id, are checked against the same orders.
COrder CacheOrder(const char16_t* key, std::initializer_list<const char16_t*> items, int32_t source = 1) {
  COrder order;
  order.OrderKey = key;
  order.Source = source;
  for (const char16_t* item : items)
    order.m_items.Append(
        COrderItem(item, key, ORDER_OWNER_SUBJECT, u"nobody", u"", u"", u"", u"", u"", u"", 1));
  return order;
}

// Returns the message so that a test can see which look-up raised it. "no exception" stands for a
// call that went through, and exceptions of other types pass on to the test.
std::string InvalidArgumentText(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "no exception";
}

// Covers the rules of the cache by itself: what a repeated key does, how the item index is filled,
// and what erasing takes away.
TEST(OrderCacheTest, InsertKeepsTheOlderOrderAndTheItemIndexItsFirstEntry) {
  CTheDocumentSQL::COrderCache cache;
  COrder older = CacheOrder(u"B", {u"shared", u"b2"});
  older.Notes = u"older";
  cache.Insert(older);
  // This second order B has no items and no notes. Had it replaced the first, both the notes and
  // item b2 would be gone.
  COrder newer = CacheOrder(u"B", {});
  cache.Insert(newer);
  EXPECT_EQ(cache[u"B"].Notes, u"older");
  cache.Insert(CacheOrder(u"A", {u"a1", u"shared"}));
  // Order keys are compared with their case, so "b" is unknown although "B" is there.
  EXPECT_EQ(InvalidArgumentText([&] { cache[u"b"]; }),
            "Invalid argument for CTheDocumentSQL::COrderCache::operator[]()");
  // Built from the whole cache in key order: A comes first.
  EXPECT_EQ(cache.find_order_item(u"shared"), COrderItemRef(u"A", 1));
  EXPECT_EQ(cache.find_order_item(u"b2"), COrderItemRef(u"B", 1));
  // Once built, the index follows inserts.
  cache.Insert(CacheOrder(u"C", {u"c1"}));
  EXPECT_EQ(cache.find_order_item(u"c1"), COrderItemRef(u"C", 0));
  cache.Erase(u"B");
  // Erasing B removes the index entries for the keys of its items. "shared" is one of them, so it
  // is no longer found, even though its entry pointed to A and A is still cached.
  EXPECT_EQ(InvalidArgumentText([&] { cache.find_order_item(u"shared"); }),
            "Invalid argument for CTheDocumentSQL::COrderCache::find_order_item()");
  cache.Erase(u"A");
  // The message names operator[] because erasing an unknown order fails in the same look-up as
  // reading one.
  EXPECT_EQ(InvalidArgumentText([&] { cache.Erase(u"A"); }),
            "Invalid argument for CTheDocumentSQL::COrderCache::operator[]()");
  cache.Clear();
  EXPECT_TRUE(cache.Orders().empty());
  // Clearing empties the orders but leaves the index in its built state, so later inserts go on
  // being indexed.
  EXPECT_TRUE(cache.IsIndexBuilt());
}

class OrderCacheSqlTest : public ::testing::Test, protected OffersSqlJob {
 protected:
  bool Open(const velmora::test::MariaDbConnection& found) {
    tag = CStringToUtf8(MakeRandomCode());
    return SqlSubjectsJob::Open(found, "Orders");
  }
  // The hook is set through a free function and not on the job, so it is taken off here even when
  // a test ends early; otherwise it could reach into the loads of the next test.
  void TearDown() override {
    docoffers::SetOrderLoadHook(nullptr);
    Close();
  }
  CString Key(const std::string& name) const { return CStringFromUtf8(tag + name); }
  // The extra columns and values are appended to fixed lists, so both must start with a comma and
  // match in number. Values are raw SQL and need their own quotes. Returns the new row's id for
  // use in further statements.
  std::string AddOrder(const std::string& key, const std::string& columns = "",
                       const std::string& values = "") {
    Exec("INSERT INTO Orders (JobID,OrderKey" + columns + ") VALUES ({job},'{tag}" + key + "'" + values +
         ")");
    return LastId();
  }
  // Works like AddOrder, with Copies fixed at 1. The first argument is the order's id as returned
  // by AddOrder, not its key.
  std::string AddItem(const std::string& order, const std::string& key, const std::string& columns = "",
                      const std::string& values = "") {
    Exec("INSERT INTO OrderItems (OrderID,OrderItemKey,Copies" + columns + ") VALUES (" + order + ",'{tag}" +
         key + "',1" + values + ")");
    return LastId();
  }
  std::string AddSubject(const std::string& key) {
    Exec("INSERT INTO Subjects (JobID,SubjectKey) VALUES ({job},'{tag}" + key + "')");
    return LastId();
  }
};

// An unknown key is treated in two ways: straight after opening it raises, while on a loaded cache
// it costs one reload and then gives an empty order.
TEST_F(OrderCacheSqlTest, MissesRightAfterOpeningRaiseAndOnALoadedCacheReloadOnce) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  EXPECT_EQ(InvalidArgumentText([&] { backEnd->GetCachedOrder(Key("none")); }),
            "Invalid argument for CTheDocumentSQL::COrderCache::operator[]()");
  EXPECT_TRUE(backEnd->OrderCaches().orders.Orders().empty());

  AddItem(AddOrder("o1"), "i1");
  int64_t before = Executions();
  EXPECT_EQ(backEnd->GetCachedOrder(Key("o1")).m_items.Count(), 1);  // marked: loads
  // One load is seven statements. The miss below costs seven again, so it reloads once and does
  // not try a second time.
  EXPECT_EQ(Executions() - before, 7);
  before = Executions();
  const COrder& missing = backEnd->GetCachedOrder(Key("none"));
  EXPECT_EQ(Executions() - before, 7);
  // The order for an unknown key is recognised by its empty key and its source of -1; it is
  // returned, not raised.
  EXPECT_TRUE(missing.OrderKey.IsEmpty());
  EXPECT_EQ(missing.Source, -1);
  EXPECT_EQ(missing.m_items.Count(), 0);

  // A processed order put into the loaded cache is found without a statement.
  backEnd->OrderCaches().orders.Insert(CacheOrder(Key("new"), {u"n1"}));
  before = Executions();
  EXPECT_EQ(backEnd->GetCachedOrder(Key("new")).m_items.Count(), 1);
  EXPECT_EQ(Executions() - before, 0);

  // A failing reload is the caller's to hear of, not an unknown order.
  docoffers::SetOrderLoadHook([](CTheDocumentSQL&) { throw sql::MySql::Error(2013, "Lost connection"); });
  // The hook's error must come out as a server error. Were it turned into an empty order or an
  // invalid argument, a lost connection would look like an unknown key.
  EXPECT_THROW(backEnd->GetCachedOrder(Key("none")), sql::ServerError);
  docoffers::SetOrderLoadHook(nullptr);
  // With the hook gone, the failed reload has left nothing behind that keeps a known order from
  // being answered.
  EXPECT_EQ(backEnd->GetCachedOrder(Key("o1")).m_items.Count(), 1);
}

// Builds one order that touches all the joined tables and three small ones for special cases, then
// compares the loaded orders field by field. Many of the rows exist to be left out or to lose
// against another.
TEST_F(OrderCacheSqlTest, LoadJoinsItemsComponentsImagesTextsAndIdentification) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string subject = AddSubject("s1");
  Exec("INSERT INTO Customers (CustomerKey,JobID) VALUES ('{tag}c',{job})");
  const std::string customer = LastId();
  Exec("INSERT INTO Images (JobID,ImageKey,Type) VALUES ({job},'{tag}img',-2)");
  const std::string image = LastId();
  Exec("INSERT INTO Products (ProductKey,Code,Description) VALUES ('{tag}prod','PC','Print')");
  const std::string product = LastId();

  const std::string full = AddOrder(
      "full", ",Source,CustomerID,OrderDate,Language,Surcharge,TaxIncluded,Tax,Lastname,Email,Notes,Paid",
      ",2," + customer + ",'2024-03-01 12:00:00','de',1.5,2.25,3,'Lee','a@b.c','n',1");
  Exec("INSERT INTO OrderSurcharges (OrderID,Code,Amount) VALUES (" + full + ",'S1',1),(" + full +
       ",'S2',0.5)");
  Exec("INSERT INTO OrderTaxes (OrderID,Type,TaxRate,ExTaxAmount,TaxAmount) VALUES (" + full +
       ",'VAT',0.19,10,1.9)");
  const std::string plain =
      AddItem(full, "plain", ",SubjectID,Cost,PackageQualifier", "," + subject + ",9.5,'q'");
  Exec("INSERT INTO OrderComponents (OrderItemID,ProductID,Copies,DigitalDPI) VALUES (" + plain + "," +
       product + ",2,NULL)");
  const std::string component = LastId();
  // Two image rows for one component, the second without a sequence. Only the first is expected
  // back.
  Exec("INSERT INTO OrderComponentImages (OrderComponentID,Sequence,ImageID) VALUES (" + component + ",1," +
       image + "),(" + component + ",NULL," + image + ")");
  // Four text rows of which one survives: NOTE and note are the same name and the first value
  // wins, while a row without a name and one without a value are dropped.
  Exec("INSERT INTO OrderItemText (OrderItemID,Name,Value) VALUES (" + plain + ",'NOTE','first'),(" + plain +
       ",'note','second'),(" + plain + ",NULL,'x'),(" + plain + ",'empty',NULL)");
  Exec("INSERT INTO OrderItemIdentifyStatus (OrderItemID,Status) VALUES (" + plain + ",5)");
  // This item has contact, subject, family and folder rows together with a status, to see which of
  // them names its identification.
  const std::string all = AddItem(full, "all");
  Exec("INSERT INTO OrderItemIdentifyStatus (OrderItemID,Status) VALUES (" + all + ",3)");
  Exec("INSERT INTO OrderItemIdentifyContacts (OrderItemID,Name,Phone) VALUES (" + all + ",'Ann','1')");
  Exec("INSERT INTO OrderItemIdentifySubjects (OrderItemID,Lastname) VALUES (" + all + ",'S')");
  Exec("INSERT INTO OrderItemIdentifyFamilies (OrderItemID,Name) VALUES (" + all + ",'F')");
  Exec("INSERT INTO OrderItemIdentifyFolders (OrderItemID,Name) VALUES (" + all + ",'G')");
  // Subject and family only, and no status row.
  const std::string two = AddItem(full, "two");
  Exec("INSERT INTO OrderItemIdentifySubjects (OrderItemID,Lastname) VALUES (" + two + ",'S')");
  Exec("INSERT INTO OrderItemIdentifyFamilies (OrderItemID,Name) VALUES (" + two + ",'F')");
  AddOrder("empty", ",Source", ",1");
  // "paper" and "online" have the same item owner and differ only in their source, 0 against 1,
  // which decides whether the order takes its customer and owner from the item.
  AddItem(AddOrder("paper", ",Source", ",0"), "p1", ",SubjectID", "," + subject);
  AddItem(AddOrder("online", ",Source", ",1"), "n1", ",SubjectID", "," + subject);

  const COrder order = backEnd->GetCachedOrder(Key("full"));
  EXPECT_EQ(order.Source, 2);
  EXPECT_EQ(order.m_customer, CTypedObjectID(OBJECT_KIND_CUSTOMER, CObjectID(CStringFromUtf8(customer))));
  // The customer comes from the CustomerID column. The owner stays empty, although the first item
  // belongs to a subject.
  EXPECT_EQ(order.m_owner, CTypedObjectID());
  EXPECT_EQ(order.CustomerKey, Key("c"));
  // Counted in days from 30 December 1899, noon on 2024-03-01 is 45352.5, so the bound holds only
  // if a date was really read.
  EXPECT_GT(order.OrderDate, 45000.0);
  EXPECT_EQ(order.Language, u"de");
  EXPECT_EQ(order.Surcharge, 1.5);
  EXPECT_EQ(order.TaxIncluded, 2.25);
  EXPECT_EQ(order.Tax, 3);
  EXPECT_EQ(order.Lastname, u"Lee");
  EXPECT_EQ(order.Email, u"a@b.c");
  EXPECT_EQ(order.Paid, 1);
  ASSERT_EQ(order.m_surcharges.Count(), 2);
  EXPECT_EQ(order.m_surcharges[1], (COrderSurcharge{u"S2", 0.5}));
  ASSERT_EQ(order.m_taxes.Count(), 1);
  EXPECT_EQ(order.m_taxes[0], (COrderTax{u"VAT", 0.19, 10, 1.9}));
  ASSERT_EQ(order.m_items.Count(), 3);

  const COrderItem& item = order.m_items[0];
  EXPECT_EQ(item.OrderItemKey, Key("plain"));
  EXPECT_EQ(item.m_ownerKind, ORDER_OWNER_SUBJECT);
  EXPECT_EQ(item.m_ownerKey, Key("s1"));
  EXPECT_EQ(item.Cost, 9.5);
  EXPECT_EQ(item.PackageQualifier, u"q");
  EXPECT_EQ(item.Status, -1);  // a status row alone identifies nothing
  ASSERT_EQ(item.m_components.Count(), 1);
  EXPECT_EQ(item.m_components[0].Description, u"Print");
  EXPECT_EQ(item.m_components[0].Copies, 2);
  // The resolution is NULL in the table and is read as 0.
  EXPECT_EQ(item.m_components[0].DigitalDPI, 0);
  ASSERT_EQ(item.m_components[0].m_images.Count(), 1);
  EXPECT_EQ(item.m_components[0].m_images[0], COrderComponentImage(1, Key("img"), u""));
  ASSERT_EQ(item.m_texts.size(), 1u);
  EXPECT_EQ(item.m_texts.at(u"note"), u"first");

  const COrderItem& identified = order.m_items[1];
  EXPECT_EQ(identified.m_ownerKind, ORDER_OWNER_NONE);
  EXPECT_EQ(identified.Status, 3);
  EXPECT_EQ(identified.m_contact.Name, u"Ann");
  // The folder wins over the family and the subject. In the next item, which has no folder, the
  // family wins over the subject.
  EXPECT_EQ(identified.Identification().Kind(), OBJECT_KIND_FOLDER);
  EXPECT_EQ(order.m_items[2].Identification().Kind(), OBJECT_KIND_FAMILY);
  // Identifying rows without a status row give 0, whereas the first item, with a status row and
  // nothing identifying, gives -1.
  EXPECT_EQ(order.m_items[2].Status, 0);

  // An order without items is still loaded, so the join must not depend on an item being there.
  EXPECT_EQ(backEnd->GetCachedOrder(Key("empty")).m_items.Count(), 0);
  const CTypedObjectID subjectObject(OBJECT_KIND_SUBJECT, CObjectID(CStringFromUtf8(subject)));
  const COrder paper = backEnd->GetCachedOrder(Key("paper"));
  // With source 0 the subject of the item serves as both customer and owner; with source 1 both
  // stay empty.
  EXPECT_EQ(paper.m_customer, subjectObject);
  EXPECT_EQ(paper.m_owner, subjectObject);
  const COrder online = backEnd->GetCachedOrder(Key("online"));
  EXPECT_EQ(online.m_customer, CTypedObjectID());
  EXPECT_EQ(online.m_owner, CTypedObjectID());

  // The object index: the subject's two items, ticket-less and owner-less items left out.
  const CObjectOrderIndex& index = backEnd->GetObjectOrderIndex();
  ASSERT_EQ(index.size(), 1u);
  // The three entries are "plain" of the full order and the single items of "paper" and "online".
  // "all" and "two" have no subject and so add no key of their own.
  EXPECT_EQ(index.at(subjectObject).size(), 3u);
  EXPECT_EQ(backEnd->GetOrderIdCache().at(Key("full")), CStringFromUtf8(full));
}

// Only the top row is deleted here, by a plain statement, so it is the database itself that has to
// clear the dependent tables.
TEST_F(OrderCacheSqlTest, DeletingAnOrderOrASetTakesWhatBelongsToIt) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string order = AddOrder("gone");
  const std::string item = AddItem(order, "gone");
  Exec("INSERT INTO OrderComponents (OrderItemID) VALUES (" + item + ")");
  const std::string component = LastId();
  Exec("INSERT INTO OrderComponentImages (OrderComponentID,Sequence) VALUES (" + component + ",0)");
  const char* itemTables[] = {"OrderItemText",
                              "OrderItemIdentifyStatus",
                              "OrderItemIdentifyContacts",
                              "OrderItemIdentifySubjects",
                              "OrderItemIdentifyFamilies",
                              "OrderItemIdentifyFolders"};
  // The item id is the only column given, so the other columns of these six tables must accept
  // being left out.
  for (const char* table : itemTables)
    Exec(std::string("INSERT INTO ") + table + " (OrderItemID) VALUES (" + item + ")");
  // Each entry carries its own column list of an order id and one text column, which lets the same
  // VALUES part serve all four tables.
  const char* orderTables[] = {"OrderSurcharges (OrderID,Code)", "OrderTaxes (OrderID,Type)",
                               "OrderReadNotes (OrderID,ReadBy)", "Retouches (OrderID,LockedBy)"};
  for (const char* table : orderTables)
    Exec(std::string("INSERT INTO ") + table + " VALUES (" + order + ",'x')");
  // No status was given for the retouch row, so the 0 is the column's default.
  EXPECT_EQ(Scalar("SELECT Status FROM Retouches WHERE OrderID=" + order), "0");
  Exec("DELETE FROM Orders WHERE OrderID=" + order);
  // Looked up by the component's id, which was kept from the insert: the component row that would
  // lead from the item to its images is gone by now.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM OrderComponentImages WHERE OrderComponentID=" + component), "0");
  for (const char* table : {"OrderItems", "OrderComponents", "OrderItemText", "OrderItemIdentifyStatus",
                            "OrderItemIdentifyContacts", "OrderItemIdentifySubjects",
                            "OrderItemIdentifyFamilies", "OrderItemIdentifyFolders"})
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM ") + table +
                     (std::string(table) == "OrderItems" ? " WHERE OrderID=" + order
                                                         : " WHERE OrderItemID=" + item)),
              "0")
        << table;
  for (const char* table : {"OrderSurcharges", "OrderTaxes", "OrderReadNotes", "Retouches"})
    EXPECT_EQ(Scalar(std::string("SELECT COUNT(*) FROM ") + table + " WHERE OrderID=" + order), "0") << table;

  // The same check for pre-orders, over two levels: deleting the set must take the pre-order, and
  // with it the item.
  Exec("INSERT INTO PreOrderSets (JobID,Name) VALUES ({job},'s')");
  const std::string set = LastId();
  Exec("INSERT INTO PreOrders (PreOrderSetID) VALUES (" + set + ")");
  const std::string preOrder = LastId();
  Exec("INSERT INTO PreOrderItems (PreOrderID,Sequence) VALUES (" + preOrder + ",0)");
  Exec("DELETE FROM PreOrderSets WHERE PreOrderSetID=" + set);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PreOrders WHERE PreOrderID=" + preOrder), "0");
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PreOrderItems WHERE PreOrderID=" + preOrder), "0");
}

// Rows that appear in the middle of a load must not end up half loaded. The new order stays out of
// that load altogether and comes whole with the next one.
TEST_F(OrderCacheSqlTest, OrdersAddedWhileLoadingWaitForTheNextLoad) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  AddItem(AddOrder("early"), "e1");
  docoffers::SetOrderLoadHook([this](CTheDocumentSQL&) {
    // The hook takes itself off first; otherwise the reload for "late" below would run it again
    // and insert the same order a second time.
    docoffers::SetOrderLoadHook(nullptr);
    const std::string late = AddOrder("late");
    AddItem(late, "l1");
    // This text belongs to an item whose order is not part of the running load, so the load has to
    // pass over it without failing.
    Exec("INSERT INTO OrderItemText (OrderItemID,Name,Value) VALUES (" + LastId() + ",'n','v')");
  });
  EXPECT_EQ(backEnd->GetCachedOrder(Key("early")).m_items.Count(), 1);
  EXPECT_EQ(backEnd->OrderCaches().orders.Orders().size(), 1u);
  // "late" is missing from the cache, so asking for it reloads, and this time its item and text
  // come along.
  const COrder late = backEnd->GetCachedOrder(Key("late"));
  ASSERT_EQ(late.m_items.Count(), 1);
  EXPECT_EQ(late.m_items[0].m_texts.at(u"n"), u"v");
}

// Items whose owner key matches no subject of the job are gathered under their owner kind with an
// empty id, so they remain in the index.
TEST_F(OrderCacheSqlTest, ObjectIndexUsesTheKindWhenTheKeyFindsNoSubject) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  EXPECT_TRUE(backEnd->GetObjectOrderIndex().empty());
  EXPECT_ANY_THROW(backEnd->GetCachedOrder(Key("none")));  // loads the cache
  // CacheOrder gives its items the owner key "nobody", and this job has no subjects at all, so the
  // look-up by key must fail.
  backEnd->OrderCaches().orders.Insert(CacheOrder(Key("o"), {u"a", u"b"}));
  // The index is told only the key, so the order has to be in the cache before this call.
  backEnd->AddOrderToObjectIndex(Key("o"));
  const CTypedObjectID nobody(OBJECT_KIND_SUBJECT, CObjectID());
  ASSERT_EQ(backEnd->GetObjectOrderIndex().count(nobody), 1u);
  EXPECT_EQ(backEnd->GetObjectOrderIndex().at(nobody).size(), 2u);
  backEnd->RemoveOrderFromObjectIndex(Key("o"));
  // Removing the order empties the list but keeps its entry; at() would throw if the entry had
  // gone as well.
  EXPECT_TRUE(backEnd->GetObjectOrderIndex().at(nobody).empty());
}

}  // namespace
