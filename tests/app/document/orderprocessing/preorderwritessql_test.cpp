// Order sets and an object's pre-orders written in the job database, with the caches and
// listeners kept in step.
#include <gtest/gtest.h>

#include <tuple>

#include "com/comdef.h"
#include "document/detailstext.h"
#include "document/documentruntime.h"
#include "document/offers/ordercachessql.h"
#include "orderprocessingfixture.h"

namespace {

// The tests put subjects, products and pre-orders straight into the tables, call the back end, and
// compare three things: the rows, the back end's own answers and the log of events. Ids are kept
// as std::string because they are pasted into SQL, and converted to CString for the calls. The log
// is cleared before a step whose events are compared.
class PreOrderWritesSqlTest : public OrderProcSqlTest {
 protected:
  // Writes items with the sequences 0 to count - 1, the codes P0, P1 and so on, and one copy each.
  // It returns the id it was given so that it can wrap AddPreOrder. The rows bypass the back end,
  // so no event is sent and a cache that is already loaded does not learn of them.
  std::string AddItems(const std::string& preOrder, int count) {
    for (int i = 0; i < count; ++i)
      Exec("INSERT INTO PreOrderItems (PreOrderID,Sequence,PackageCode,Copies) VALUES (" + preOrder + "," +
           std::to_string(i) + ",'P" + std::to_string(i) + "',1)");
    return preOrder;
  }
  // Reads the table itself, not the cache, as for example "P0x1,P1x1". GROUP_CONCAT over no rows
  // is NULL, which IFNULL turns into an empty text.
  std::string Codes(const std::string& preOrder) {
    return Scalar(
        "SELECT IFNULL(GROUP_CONCAT(CONCAT(PackageCode,'x',Copies) ORDER BY Sequence),'') FROM "
        "PreOrderItems WHERE PreOrderID=" +
        preOrder);
  }
  static CTypedObjectID Subject(const std::string& id) {
    return CTypedObjectID(OBJECT_KIND_SUBJECT, CObjectID(CStringFromUtf8(id)));
  }
};

TEST_F(PreOrderWritesSqlTest, OrderSetsAreAddedNamedRenamedAndRemoved) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  EXPECT_TRUE(backEnd->GetOrderSets().empty());
  const CString unnamed = backEnd->AddOrderSet(u"");
  const std::string id = CStringToUtf8(unnamed);
  EXPECT_EQ(events.log, "addset " + id + ";");
  // An empty name is stored as an empty text and not as NULL.
  EXPECT_EQ(Scalar("SELECT Name IS NULL FROM PreOrderSets WHERE PreOrderSetID=" + id), "0");
  EXPECT_EQ(backEnd->GetOrderSets(), CIdList{CObjectID(unnamed)});

  // An unknown id answers empty and does not become a set.
  EXPECT_TRUE(backEnd->GetOrderSetName(u"999999999").IsEmpty());
  // Asking for a name must not insert the unknown id into the cached names, or it would turn up
  // here as a second set.
  EXPECT_EQ(backEnd->GetOrderSets(), CIdList{CObjectID(unnamed)});

  events.log.clear();
  backEnd->RenameOrderSet(unnamed, u"Spring");
  EXPECT_EQ(events.log, "renameset " + id + ";");
  EXPECT_EQ(backEnd->GetOrderSetName(unnamed), u"Spring");
  EXPECT_EQ(Scalar("SELECT Name FROM PreOrderSets WHERE PreOrderSetID=" + id), "Spring");

  // The set's processed pre-orders take their orders with them.
  const std::string subject = AddSubject("s");
  AddProduct("p", 1);
  const std::string preOrder = AddPreOrder(subject, id);
  COrder order = MakeOrder("o");
  COrderItem item = MakeItem("i", "s", "p", 1);
  // The link from the order item to the pre-order is what lets the removal of the set find this
  // order.
  item.PreOrderID = CObjectID(CStringFromUtf8(preOrder));
  order.m_items.Append(item);
  backEnd->ProcessOrders(order);

  events.log.clear();
  // An empty id stands for the pre-orders outside a set, not for all sets: the set and its order
  // stay, yet listeners are still told.
  backEnd->RemoveOrderSet(u"");
  EXPECT_EQ(Count("PreOrderSets WHERE JobID={job}"), 1);
  EXPECT_EQ(Count("Orders WHERE OrderKey='{tag}o'"), 1);
  EXPECT_EQ(events.log, "removeset ;");

  events.log.clear();
  backEnd->RemoveOrderSet(unnamed);
  // The begin and end belong to the removal of the orders, and the set's own event follows when
  // they are through.
  EXPECT_EQ(events.log, "begin;end;removeset " + id + ";");
  EXPECT_EQ(Count("PreOrderSets WHERE JobID={job}"), 0);
  EXPECT_EQ(Count("Orders WHERE OrderKey='{tag}o'"), 0);
  EXPECT_TRUE(backEnd->GetOrderSets().empty());
}

TEST_F(PreOrderWritesSqlTest, MovingBetweenSetsAndReadingObjectsAndPresence) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string subject = AddSubject("s");
  AddItems(AddPreOrder(subject), 1);
  AddItems(AddPreOrder(subject), 2);
  // Without items it does not count as a pre-order of the object.
  const std::string other = AddSubject("t");
  AddPreOrder(other);
  const CString set = backEnd->AddOrderSet(u"Set");
  const std::string setId = CStringToUtf8(set);

  // Both subjects are counted here, also the one whose pre-order has no items. HasPreOrders asks
  // for items as well, so it answers false for that one below.
  EXPECT_EQ(backEnd->GetPreOrderObjects(u"").size(), 2u);
  EXPECT_TRUE(backEnd->HasPreOrders(Subject(subject), u""));
  EXPECT_TRUE(backEnd->HasPreOrders(Subject(subject), u"*"));
  EXPECT_FALSE(backEnd->HasPreOrders(Subject(subject), set));
  EXPECT_FALSE(backEnd->HasPreOrders(Subject(other), u"*"));

  events.log.clear();
  // The target set comes first and the source second, in the call as in the event. An empty source
  // takes the pre-orders outside a set.
  backEnd->MoveToOrderSet(set, u"");
  EXPECT_EQ(events.log, "moveset " + setId + " ;");
  // Three rows have moved: two of the first subject and the empty pre-order of the other, which
  // moves too although it has no items.
  EXPECT_EQ(Count("PreOrders WHERE SubjectID IN (" + subject + "," + other + ") AND PreOrderSetID=" + setId),
            3);
  EXPECT_EQ(backEnd->GetPreOrderObjects(set),
            (std::vector<CTypedObjectID>{Subject(subject), Subject(other)}));
  EXPECT_TRUE(backEnd->GetPreOrderObjects(u"").empty());
  EXPECT_FALSE(backEnd->HasPreOrders(Subject(subject), u""));
  EXPECT_TRUE(backEnd->HasPreOrders(Subject(subject), set));
  EXPECT_TRUE(backEnd->HasPreOrders(Subject(subject), u"*"));

  backEnd->MoveToOrderSet(u"", set);
  // An empty target is written as NULL in the set column, the same state as a pre-order that was
  // not in a set to begin with.
  EXPECT_EQ(Count("PreOrders WHERE SubjectID=" + subject + " AND PreOrderSetID IS NULL"), 2);
  EXPECT_TRUE(backEnd->HasPreOrders(Subject(subject), u""));
}

TEST_F(PreOrderWritesSqlTest, RemovingAnObjectsPreOrdersKeepsOtherObjectsPreOrders) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string a = AddSubject("a"), b = AddSubject("b");
  AddProduct("p", 1);
  const std::string preA = AddItems(AddPreOrder(a), 1), preB = AddItems(AddPreOrder(b), 1);
  // One order holds items of both subjects, each from its own pre-order, so removing the
  // pre-orders of one touches an order the other shares.
  COrder order = MakeOrder("o");
  COrderItem itemA = MakeItem("ia", "a", "p", 1), itemB = MakeItem("ib", "b", "p", 1);
  itemA.PreOrderID = CObjectID(CStringFromUtf8(preA));
  itemB.PreOrderID = CObjectID(CStringFromUtf8(preB));
  order.m_items.Append(itemA);
  order.m_items.Append(itemB);
  backEnd->ProcessOrders(order);
  // Asked before the removal so that the pre-orders have been read once; the answers afterwards
  // then show that the removal also reached what the back end remembers.
  ASSERT_TRUE(backEnd->HasPreOrders(Subject(a), u""));

  events.log.clear();
  backEnd->RemoveObjectPreOrders(Subject(a), u"");
  EXPECT_EQ(events.log, "begin;end;objectorder 2 " + a + " ;");
  // The shared order goes as a whole. The pre-order of a is deleted, while that of b stays and
  // drops back to unprocessed, so it can be ordered again.
  EXPECT_EQ(Count("Orders WHERE OrderKey='{tag}o'"), 0);
  EXPECT_EQ(Count("PreOrders WHERE PreOrderID=" + preA), 0);
  EXPECT_EQ(Scalar("SELECT Processed FROM PreOrders WHERE PreOrderID=" + preB), "0");
  EXPECT_FALSE(backEnd->HasPreOrders(Subject(a), u"*"));
  EXPECT_TRUE(backEnd->HasPreOrders(Subject(b), u""));

  // Nothing to remove still tells the listeners.
  events.log.clear();
  backEnd->RemoveObjectPreOrders(Subject(a), u"");
  // There is no begin and end this time because no order had to be removed.
  EXPECT_EQ(events.log, "objectorder 2 " + a + " ;");
}

TEST_F(PreOrderWritesSqlTest, RewritingItemsTouchesOnlyThatPreOrder) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string subject = AddSubject("s");
  const std::string first = AddItems(AddPreOrder(subject), 3), second = AddItems(AddPreOrder(subject), 2);
  // Fills the cache with both pre-orders before the rewrite; the index read further down must then
  // show the change.
  ASSERT_TRUE(backEnd->HasPreOrders(Subject(subject), u""));

  events.log.clear();
  // Three stored items shrink to one, so the row of sequence 0 must hold the new item and those of
  // sequences 1 and 2 must be gone.
  backEnd->SetPreOrderItems(CStringFromUtf8(first), {CPreOrderItem(u"", u"N", u"", 4)});
  EXPECT_EQ(Codes(first), "Nx4");
  EXPECT_EQ(Codes(second), "P0x1,P1x1");
  EXPECT_EQ(events.log, "objectorder 2 " + subject + " ;");
  const auto& index = backEnd->GetPreOrderIndex().at(Subject(subject));
  // Both pre-orders have the same set and customer and therefore sit in one group, which makes the
  // first group the right one for both lookups.
  const auto& preOrders = *index.begin()->second;
  EXPECT_EQ(preOrders.at(CObjectID(CStringFromUtf8(first))).size(), 1u);
  EXPECT_EQ(preOrders.at(CObjectID(CStringFromUtf8(second))).size(), 2u);

  // More items than stored insert the extra sequences.
  backEnd->SetPreOrderItems(
      CStringFromUtf8(second),
      {CPreOrderItem(u"", u"A", u"", 1), CPreOrderItem(u"", u"B", u"", 1), CPreOrderItem(u"", u"C", u"", 2)});
  EXPECT_EQ(Codes(second), "Ax1,Bx1,Cx2");

  // A pre-order the cache does not hold (it had no items) is written without an event.
  const std::string bare = AddPreOrder(subject);
  events.log.clear();
  backEnd->SetPreOrderItems(CStringFromUtf8(bare), {CPreOrderItem(u"", u"Z", u"", 1)});
  // Read from the table, because the missing event says nothing about whether the row was written.
  EXPECT_EQ(Codes(bare), "Zx1");
  EXPECT_EQ(events.log, "");
}

TEST_F(PreOrderWritesSqlTest, SetObjectPreOrderReplacesOrdersAndPreOrdersInOneTransaction) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string subject = AddSubject("s");
  AddProduct("p", 1);
  const std::string old = AddItems(AddPreOrder(subject), 1);
  COrder order = MakeOrder("o");
  COrderItem item = MakeItem("i", "s", "p", 1);
  item.PreOrderID = CObjectID(CStringFromUtf8(old));
  order.m_items.Append(item);
  backEnd->ProcessOrders(order);
  // The order has been processed and the pre-orders read, so the failing write below has something
  // to spoil in the tables as well as in the cache.
  ASSERT_TRUE(backEnd->HasPreOrders(Subject(subject), u""));

  // The package code does not fit its column: the write fails after the removal ran.
  const CString tooLong(std::u16string(100, u'X').c_str());
  events.log.clear();
  EXPECT_THROW(backEnd->SetObjectPreOrder(Subject(subject), {CPreOrderItem(u"", tooLong, u"", 1)}, u"", u""),
               std::exception);
  // The removal announces nothing on its own: had its events gone out at once, listeners would
  // have heard of a change that was then rolled back.
  EXPECT_EQ(events.log, "");
  EXPECT_EQ(Count("Orders WHERE OrderKey='{tag}o'"), 1);
  // Removing an order sets its pre-orders back to unprocessed, so the 1 shows that this step was
  // undone too.
  EXPECT_EQ(Scalar("SELECT Processed FROM PreOrders WHERE PreOrderID=" + old), "1");
  EXPECT_EQ(Count("PreOrders WHERE SubjectID=" + subject), 1);

  const CString written =
      backEnd->SetObjectPreOrder(Subject(subject), {CPreOrderItem(u"", u"A", u"", 2)}, u"", u"");
  // On success the same steps do announce themselves: the removed order in begin and end, then the
  // object.
  EXPECT_EQ(events.log, "begin;end;objectorder 2 " + subject + " ;");
  EXPECT_EQ(Count("Orders WHERE OrderKey='{tag}o'"), 0);
  // The new pre-order takes the place of the old one, so the subject still has a single row.
  EXPECT_EQ(Count("PreOrders WHERE SubjectID=" + subject), 1);
  EXPECT_EQ(Codes(CStringToUtf8(written)), "Ax2");
  // No customer was given and this subject has no e-mail address set, so the column stays NULL,
  // which the query shows as "none".
  EXPECT_EQ(
      Scalar("SELECT IFNULL(CustomerID,'none') FROM PreOrders WHERE PreOrderID=" + CStringToUtf8(written)),
      "none");
  const auto& groups = backEnd->GetPreOrderIndex().at(Subject(subject));
  // One group holding the new id means that the old pre-order's entry did not stay behind in the
  // index.
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups.begin()->second->count(CObjectID(written)), 1u);

  // A given customer is used as it is; no items store the pre-order row only.
  const int customers = Count("Customers WHERE JobID={job}");
  // The id is stored without a look at the customers: the count stays as it was, so no row was
  // made for 55.
  const CString bare = backEnd->SetObjectPreOrder(Subject(subject), {}, u"55", u"");
  EXPECT_EQ(Count("Customers WHERE JobID={job}"), customers);
  EXPECT_EQ(Scalar("SELECT CustomerID FROM PreOrders WHERE PreOrderID=" + CStringToUtf8(bare)), "55");
  EXPECT_EQ(Codes(CStringToUtf8(bare)), "");
}

TEST_F(PreOrderWritesSqlTest, CustomerOfASubjectIsMadeOnceAndUpdatedOnlyInThisJob) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string subject = AddSubject("s");
  const CString id = CStringFromUtf8(subject);
  // The field list is copied, extended by an e-mail field and written back whole, since
  // SetSubjectFieldSet takes the complete list.
  CDetailFields fields = backEnd->GetDetailFields().fields[CDetailsSettings::FIELDS_SUBJECTS];
  CDetailField mail;
  mail.ID = CObjectID(u"M1");
  mail.Name = u"Mail";
  mail.Special = DETAIL_SPECIAL_EMAIL;
  fields.Add(mail);
  backEnd->SetSubjectFieldSet(fields);
  // The field is looked up in the list read back from the back end, so the id used for the values
  // is the one that was really stored.
  const CString emailField =
      GetEmailField(backEnd->GetDetailFields().fields[CDetailsSettings::FIELDS_SUBJECTS]);
  ASSERT_FALSE(emailField.IsEmpty());
  // Reads all details, changes the one value and writes them all back, so the subject's other
  // details are kept.
  auto setEmail = [&](const char16_t* email) {
    CDetailValues values = backEnd->GetItemDetails(id);
    values.SetValue(emailField, _variant_t(_bstr_t(email)));
    backEnd->SetItemDetails(id, values);
  };
  // A customer of the same user name outside this job.
  Exec(
      "INSERT INTO Customers (CustomerKey,JobID,Username,Email) VALUES "
      "('{tag}x',NULL,'Subject#{tag}s','old@x')");
  const std::string user = "Username='Subject#{tag}s'";

  setEmail(u"first@x");
  const CString first =
      backEnd->SetObjectPreOrder(Subject(subject), {CPreOrderItem(u"", u"A", u"", 1)}, u"", u"");
  // The changed address must update the customer made by the first call. A second customer with
  // the same user name would make the count below 2.
  setEmail(u"second@x");
  const CString second =
      backEnd->SetObjectPreOrder(Subject(subject), {CPreOrderItem(u"", u"A", u"", 1)}, u"", u"");
  EXPECT_EQ(Count("Customers WHERE JobID={job} AND " + user), 1);
  const std::string customer = Scalar("SELECT CustomerID FROM Customers WHERE JobID={job} AND " + user);
  EXPECT_EQ(Scalar("SELECT Email FROM Customers WHERE CustomerID=" + customer), "second@x");
  EXPECT_EQ(Scalar("SELECT Email FROM Customers WHERE JobID IS NULL AND " + user), "old@x");
  EXPECT_EQ(Scalar("SELECT CustomerID FROM PreOrders WHERE PreOrderID=" + CStringToUtf8(second)), customer);
  // The second call replaced the first pre-order, but the customer made for it lived on and is
  // used by the new one.
  EXPECT_EQ(Count("PreOrders WHERE PreOrderID=" + CStringToUtf8(first)), 0);
}

}  // namespace

namespace {

TEST_F(PreOrderWritesSqlTest, PackageProductsExpandItemsWithoutContents) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  Exec("INSERT INTO Offers (Code,OfferKey) VALUES ('{tag}','{tag}')");
  const std::string offer = LastId();
  // The packages are reached through the job's offer, so the job must point to it before a package
  // code can be resolved.
  Exec("UPDATE Jobs SET OfferID=" + offer + " WHERE JobID={job}");
  Exec("INSERT INTO Packages (OfferID,PackageKey,Code) VALUES (" + offer + ",'{tag}P','P')");
  const std::string package = LastId();
  // Written out of sequence: the components follow the package's order.
  const std::string group = AddProduct("g", 3), first = AddProduct("t1", 1, "", "", "T1"),
                    second = AddProduct("t2", 1, "", "", "T2"), other = AddProduct("x", 7);
  for (auto [sequence, product, copies] :
       {std::tuple{2, group, 1}, std::tuple{0, first, 2}, std::tuple{1, second, 1}, std::tuple{3, other, 1}})
    Exec("INSERT INTO PackageProducts (PackageID,Sequence,ProductID,Copies) VALUES (" + package + "," +
         std::to_string(sequence) + "," + product + "," + std::to_string(copies) + ")");

  const CPreOrderItem plain(u"", u"P", u"<portrait>pose=2</portrait><group>subtype=Big</group>", 3);
  CPreOrderItem filled(u"", u"Q", u"", 1);
  // This item has contents of its own, so it must come back as it is, and it stands first to show
  // that the order of the items is kept.
  filled.m_contents.Append(CPreOrderContent{PREORDER_KIND_COMPOSITE, u"C", 4});
  const CPreOrderItems expanded = backEnd->GetPackageProducts({filled, plain});
  ASSERT_EQ(expanded.size(), 2u);
  EXPECT_EQ(expanded[0].m_packageCode, u"Q");
  EXPECT_EQ(expanded[0].m_contents.Count(), 1);
  const CPreOrderItem& products = expanded[1];
  EXPECT_EQ(products.m_packageCode, u"P");
  // The item's three copies have moved into its contents, so its own count is 1; keeping 3 would
  // multiply them twice.
  EXPECT_EQ(products.m_copies, 1);
  // The options are used up as well: the pose and the subtype are now part of the contents' texts.
  EXPECT_TRUE(products.m_options.empty());
  const CString pose = plain.GetKindText(PREORDER_KIND_PORTRAIT);
  ASSERT_FALSE(pose.IsEmpty());
  // Copies in the package times copies of the item: 2 x 3 = 6 for T1, 1 x 3 = 3 for T2 and for the
  // group. The portraits join the product's code and the pose; the group has only its subtype
  // text.
  const std::vector<CPreOrderContent> expected{
      {PREORDER_KIND_PORTRAIT, u"T1" + pose, 6},
      {PREORDER_KIND_PORTRAIT, u"T2" + pose, 3},
      {PREORDER_KIND_GROUP, plain.GetKindText(PREORDER_KIND_GROUP), 3}};
  EXPECT_EQ(std::vector<CPreOrderContent>(products.m_contents.begin(), products.m_contents.end()), expected);
}

}  // namespace
