// Storing orders in the job database's order tables, replacing and removing them in one
// transaction, with the caches and listeners kept in step.
#include <gtest/gtest.h>

#include "document/documentruntime.h"
#include "orderprocessingfixture.h"

namespace {

// Orders are stored through ProcessOrders and then checked in the tables by their keys, since a
// stored order gets a new OrderID each time it is replaced. Where a test looks at the caches or
// the event log too, it does so after the same call, so that the rows, the remembered orders and
// what listeners heard can be compared.
class ProcessOrdersSqlTest : public OrderProcSqlTest {
 protected:
  // A column that is NULL comes back as the text "NULL", which is how the tests tell a missing
  // value from an empty or zero one.
  std::string OrderColumn(const std::string& key, const std::string& column) {
    return Scalar("SELECT " + column + " FROM Orders WHERE OrderKey='{tag}" + key + "'");
  }
  // The column may be any SQL expression over the item's row, such as a CONCAT_WS of several
  // columns.
  std::string ItemColumn(const std::string& key, const std::string& column) {
    return Scalar("SELECT " + column + " FROM OrderItems WHERE OrderItemKey='{tag}" + key + "'");
  }
};

TEST_F(ProcessOrdersSqlTest, HeaderRowsAmountsAndCardNumber) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  COrder order = MakeOrder("o");
  order.Notes = u"ring twice";
  order.Discount = 0.0;
  order.ProductsCost = 12.5;
  order.CcSurcharge = 0.0;
  order.PmtAmount = 0.0;
  order.PmtCcNumber = u"4111111111111111";
  order.Lastname = u"Lee";
  // The surcharge has an empty code on purpose. CONCAT gives NULL as soon as one part is NULL, so
  // the "=1.5" below proves that an empty text was stored.
  order.m_surcharges.Append(COrderSurcharge{u"", 1.5});
  order.m_taxes.Append(COrderTax{u"VAT", 0.2, 10, 2});
  backEnd->ProcessOrders(order);
  const std::string id = OrderColumn("o", "OrderID");
  // Zero is not treated alike: the card surcharge and the paid amount become NULL, while a
  // discount of 0 is stored as 0.
  EXPECT_EQ(OrderColumn("o", "CcSurcharge"), "NULL");
  EXPECT_EQ(OrderColumn("o", "PmtAmount"), "NULL");
  EXPECT_EQ(OrderColumn("o", "Discount"), "0");
  EXPECT_EQ(OrderColumn("o", "ProductsCost"), "12.5");
  EXPECT_EQ(OrderColumn("o", "Lastname"), "Lee");
  EXPECT_EQ(OrderColumn("o", "Firstname"), "NULL");
  // Only the last four digits reach the table: the 16 digits become 12 stars and 1111.
  EXPECT_EQ(OrderColumn("o", "PmtCcNumber"), "************1111");
  EXPECT_EQ(OrderColumn("o", "JobID"), Job());
  EXPECT_EQ(Scalar("SELECT CONCAT(Code,'=',Amount) FROM OrderSurcharges WHERE OrderID=" + id), "=1.5");
  // The four columns run together without separators: VAT, 0.2, 10 and 2.
  EXPECT_EQ(Scalar("SELECT CONCAT(Type,TaxRate,ExTaxAmount,TaxAmount) FROM OrderTaxes WHERE OrderID=" + id),
            "VAT0.2102");
  // An order with notes gets one row here; the order without notes further down gets none.
  EXPECT_EQ(Count("OrderReadNotes WHERE OrderID=" + id), 1);
  EXPECT_EQ(Count("OrderItems WHERE OrderID=" + id), 0);
  // The loaded order reads back what is stored.
  EXPECT_EQ(backEnd->GetOrder(Key("o")).PmtCcNumber, u"************1111");

  COrder quiet = MakeOrder("q");
  quiet.PmtCcNumber = u"123";
  backEnd->ProcessOrders(quiet);
  EXPECT_EQ(Count("OrderReadNotes WHERE OrderID=" + OrderColumn("q", "OrderID")), 0);
  // A number of fewer than four digits has nothing in front of its last four and is stored
  // unchanged.
  EXPECT_EQ(OrderColumn("q", "PmtCcNumber"), "123");
}

TEST_F(ProcessOrdersSqlTest, ItemsWithObjectsContactsIdentificationTextsAndRetouches) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string subject = AddSubject("s");
  AddProduct("p", 1);
  AddProduct("r", 5);
  Exec("INSERT INTO Images (JobID,ImageKey,Type) VALUES ({job},'{tag}img',-2)");
  const std::string image = LastId();

  COrder order = MakeOrder("o");
  COrderItem owned = MakeItem("a", "s", "p", 2);
  owned.m_contact = COrderItemContact{u"Ann", u"", u"", u"call"};
  owned.m_identification = std::make_shared<COrderItemIdentifiySubject>(u"Lee", u"Ann", u"", u"7b", u"");
  // The texts are added with b before A; the query sorts by name, so the result does not depend on
  // the order of adding.
  owned.m_texts[u"b"] = u"2";
  owned.m_texts[u"A"] = u"1";
  CSharedList<COrderComponentImage> images;
  images.Append(COrderComponentImage(3, Key("img"), u""));
  // Two components of the same retouch product, one with an image and 300 DPI, the other with
  // neither, so that the optional values are seen both set and missing.
  owned.m_components.Append(COrderComponent(Key("r"), u"", u"", u"", u"", images, 1, 300));
  owned.m_components.Append(COrderComponent(Key("r"), u"", u"", u"", u"", {}, 1, 0));
  order.m_items.Append(owned);
  // The item names the key of the subject but has no owner kind, so the key must not be resolved
  // to a subject.
  COrderItem loose(Key("n"), CString(), ORDER_OWNER_NONE, Key("s"), u"", u"", u"", u"", u"", u"", 1);
  loose.m_contact = COrderItemContact{u"", u"", u"", u"notes only"};
  order.m_items.Append(loose);
  backEnd->ProcessOrders(order);

  EXPECT_EQ(ItemColumn("a", "SubjectID"), subject);
  // CONCAT_WS skips NULL values, so the empty text means that all five owner columns are NULL.
  EXPECT_EQ(ItemColumn("n", "CONCAT_WS(',',SubjectID,FamilyID,FolderID,TicketID,JobID)"), "");
  const std::string a = ItemColumn("a", "OrderItemID"), n = ItemColumn("n", "OrderItemID");
  // The empty phone and e-mail leave no extra commas, so they were stored as NULL and not as empty
  // texts.
  EXPECT_EQ(Scalar("SELECT CONCAT_WS(',',Name,Phone,Email,Notes) FROM OrderItemIdentifyContacts WHERE "
                   "OrderItemID=" +
                   a),
            "Ann,call");
  // Notes alone do not make a contact: without a name, phone or e-mail no row is written.
  EXPECT_EQ(Count("OrderItemIdentifyContacts WHERE OrderItemID=" + n), 0);
  EXPECT_EQ(Scalar("SELECT CONCAT_WS(',',Lastname,Firstname,ID,Folder,Extra) FROM OrderItemIdentifySubjects "
                   "WHERE OrderItemID=" +
                   a),
            "Lee,Ann,7b");
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(Name,Value ORDER BY Name) FROM OrderItemText WHERE OrderItemID=" + a),
            "A1,b2");
  // One part for each component, in the order of insertion: the ordered product with the item's 2
  // copies, then the two retouches. The last has only two values because a DPI of 0 is stored as
  // NULL.
  EXPECT_EQ(Scalar("SELECT GROUP_CONCAT(CONCAT_WS(',',Copies,DigitalDPI,Status) ORDER BY OrderComponentID "
                   "SEPARATOR ';') FROM OrderComponents WHERE OrderItemID=" +
                   a),
            "2,1;1,300,1;1,1");
  // The image key was resolved to the id of its row, and the empty background is NULL and drops
  // out.
  EXPECT_EQ(Scalar("SELECT CONCAT_WS(',',Sequence,ImageID,BackgroundID) FROM OrderComponentImages JOIN "
                   "OrderComponents USING (OrderComponentID) WHERE OrderItemID=" +
                   a),
            "3," + image);
  // Two type-5 components of one subject make one request.
  EXPECT_EQ(Count("Retouches WHERE OrderID=" + OrderColumn("o", "OrderID") + " AND SubjectID=" + subject), 1);
}

TEST_F(ProcessOrdersSqlTest, ReprocessingReplacesTheOrderAndKeepsItsPreOrders) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const std::string subject = AddSubject("s");
  AddProduct("p", 1);
  const std::string preOrder = AddPreOrder(subject);
  COrder order = MakeOrder("o");
  COrderItem item = MakeItem("i", "s", "p", 1);
  item.PreOrderID = CObjectID(CStringFromUtf8(preOrder));
  order.m_items.Append(item);
  backEnd->ProcessOrders(order);
  EXPECT_EQ(events.log, "begin;end;");
  EXPECT_EQ(Scalar("SELECT Processed FROM PreOrders WHERE PreOrderID=" + preOrder), "1");
  const std::string firstId = OrderColumn("o", "OrderID");
  // Puts a page of the stored order in a queue, to see what happens to it when the order is
  // replaced.
  Exec(
      "INSERT INTO PackPages (QueueID,OrderComponentID) SELECT 77,OrderComponentID FROM OrderComponents JOIN "
      "OrderItems USING (OrderItemID) WHERE OrderID=" +
      firstId);
  const std::string page = LastId();

  events.log.clear();
  backEnd->ProcessOrders(order);
  // The page goes with the old order's components, and its queue is told between begin and end.
  EXPECT_EQ(events.log, "begin;queue 77 " + page + ";end;");
  EXPECT_EQ(Count("Orders WHERE OrderKey='{tag}o'"), 1);
  // Replacing means deleting and inserting, so ids taken from the order before, such as firstId,
  // are no longer valid.
  EXPECT_NE(OrderColumn("o", "OrderID"), firstId);
  EXPECT_EQ(Count("PackPages WHERE PackPageID=" + page), 0);
  // Deleting the old order would reopen the pre-order, and storing the new one marks it as
  // processed again, so it must end up at 1.
  EXPECT_EQ(Scalar("SELECT Processed FROM PreOrders WHERE PreOrderID=" + preOrder), "1");
  EXPECT_EQ(ItemColumn("i", "PreOrderID"), preOrder);
  EXPECT_EQ(backEnd->GetAllOrderKeys().size(), 1u);
  // The cached id must be that of the new row; the old one would point to an order that is gone.
  EXPECT_EQ(CStringToUtf8(backEnd->GetOrderID(Key("o"))), OrderColumn("o", "OrderID"));

  // A duplicate item key fails the insertion: the stored order stays whole.
  COrder broken = order;
  // The same item twice gives two rows with one key. The header with the changed notes comes
  // before them, so the failure strikes when part of the new order is already written.
  broken.m_items.Append(item);
  broken.Notes = u"changed";
  events.log.clear();
  EXPECT_THROW(backEnd->ProcessOrders(broken), std::exception);
  // The end is sent on failure too, so that listeners which have seen a begin are not left waiting
  // for it.
  EXPECT_EQ(events.log, "begin;end;");
  EXPECT_EQ(OrderColumn("o", "Notes"), "NULL");
  EXPECT_EQ(Count("OrderItems WHERE OrderItemKey='{tag}i'"), 1);
  EXPECT_EQ(Scalar("SELECT Processed FROM PreOrders WHERE PreOrderID=" + preOrder), "1");
  // The order the back end answers with has one item, not the two of the failed attempt.
  EXPECT_EQ(backEnd->GetOrder(Key("o")).m_items.Count(), 1);

  // Removing the order reopens its pre-order instead of deleting it.
  events.log.clear();
  backEnd->RemoveOrders(Key("o"));
  EXPECT_EQ(events.log, "begin;end;");
  EXPECT_EQ(Count("Orders WHERE OrderKey='{tag}o'"), 0);
  EXPECT_EQ(Scalar("SELECT Processed FROM PreOrders WHERE PreOrderID=" + preOrder), "0");
  EXPECT_TRUE(backEnd->GetAllOrderKeys().empty());
  events.log.clear();
  backEnd->RemoveOrders(Key("o"));
  // For an order that is already gone there is not even a begin and end.
  EXPECT_EQ(events.log, "");
}

TEST_F(ProcessOrdersSqlTest, RemovingAnnouncesPackPagesBeforeItsBeginAndEnd) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  AddSubject("s");
  AddProduct("p", 1);
  COrder order = MakeOrder("o");
  order.m_items.Append(MakeItem("i", "s", "p", 1));
  backEnd->ProcessOrders(order);
  const std::string component = Scalar(
      "SELECT OrderComponentID FROM OrderComponents JOIN OrderItems USING (OrderItemID) WHERE "
      "OrderItemKey='{tag}i'");
  // Two pages of one component in different queues, so that each queue has to be told of its own
  // page.
  Exec("INSERT INTO PackPages (QueueID,OrderComponentID) VALUES (5," + component + ")");
  const std::string first = LastId();
  Exec("INSERT INTO PackPages (QueueID,OrderComponentID) VALUES (6," + component + ")");
  const std::string second = LastId();
  Exec("INSERT INTO DigitalDeliveryQueue (OrderID) VALUES (" + OrderColumn("o", "OrderID") + ")");
  const std::string delivery = LastId();
  events.log.clear();
  backEnd->RemoveOrders(Key("o"));
  // Unlike when an order is replaced, the queues hear of their pages before the begin.
  EXPECT_EQ(events.log, "queue 5 " + first + ";queue 6 " + second + ";begin;end;");
  EXPECT_EQ(Count("PackPages WHERE PackPageID IN (" + first + "," + second + ")"), 0);
  // The row waiting for delivery belongs to the order and must not outlive it.
  EXPECT_EQ(Count("DigitalDeliveryQueue WHERE DigitalDeliveryQueueID=" + delivery), 0);
  EXPECT_TRUE(backEnd->GetAllOrderKeys().empty());
}

// A caller's transaction around the writes: what it rolls back leaves no trace in the caches,
// what it commits is there.
TEST_F(ProcessOrdersSqlTest, CachesKeepNoRowsOfARolledBackCallersTransaction) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(Open(conn));
  const COrder order = MakeOrder("o");
  // The caller's transaction has to run on the back end's own connection; on another one it would
  // not enclose the writes.
  sql::MySql& connection = backEnd->GetServer();
  // An empty but loaded cache is the hard case: one loaded later would read the correct rows by
  // itself.
  EXPECT_EQ(backEnd->GetOrderIdCache().count(order.OrderKey), 0u);  // loaded now
  EXPECT_TRUE(backEnd->GetOrderSets().empty());

  connection.BeginTransaction();
  backEnd->ProcessOrders(order);
  const CString set = backEnd->AddOrderSet(u"Spring");
  // The back end's calls have returned normally by now, so the caches must find out about this
  // rollback on their own.
  connection.Rollback();
  EXPECT_EQ(backEnd->GetOrderIdCache().count(order.OrderKey), 0u);
  // The id of the set that was rolled back is treated like an unknown one and answers an empty
  // name.
  EXPECT_TRUE(backEnd->GetOrderSetName(set).IsEmpty());
  EXPECT_TRUE(backEnd->GetOrderSets().empty());

  connection.BeginTransaction();
  // The same order is stored again, which also shows that nothing left from the first attempt gets
  // in its way.
  backEnd->ProcessOrders(order);
  const CString kept = backEnd->AddOrderSet(u"Autumn");
  connection.Commit();
  // After the commit the id, the order and the set's name are all there.
  EXPECT_EQ(backEnd->GetOrderIdCache().count(order.OrderKey), 1u);
  EXPECT_EQ(backEnd->GetCachedOrder(order.OrderKey).OrderKey, order.OrderKey);
  EXPECT_EQ(backEnd->GetOrderSetName(kept), CString(u"Autumn"));
}

}  // namespace
