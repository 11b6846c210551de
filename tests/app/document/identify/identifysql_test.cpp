// Binding an order item to a subject, family, folder or ticket in the job database: the stored
// status and object, the moved retouch requests, the cached order and the withdrawn pack pages.
#include <gtest/gtest.h>

#include "document/queues/queuesstatesql.h"
#include "identifyfixture.h"

namespace {

// Each test calls MakeOrder first, because the other helpers read the ids that it stores in the
// members.
class IdentifyItemTest : public IdentifySqlTest {
 protected:
  // Subjects "s1" and "s2", a retouch product "r", and order "o" whose item "i" belongs to "s1"
  // with the retouch product.
  void MakeOrder() {
    s1 = AddSubject("s1");
    s2 = AddSubject("s2");
    product = AddProduct("r", 5);
    // The qualifier is needed: this class's own MakeOrder hides the base function of the same
    // name.
    COrder order = OrderProcSqlTest::MakeOrder("o");
    order.m_items.Append(MakeItem("i", "s1", "r", 1));
    backEnd->ProcessOrders(order);
    item = Scalar("SELECT OrderItemID FROM OrderItems WHERE OrderItemKey='{tag}i'");
    component = Scalar("SELECT OrderComponentID FROM OrderComponents WHERE OrderItemID=" + item);
    // Drops the events that processing the order raised, so the tests see those of the
    // identification alone.
    log.log.clear();
  }
  std::string ItemColumns() {
    // CONCAT_WS skips NULL values, so each is replaced by "-" to keep the four positions apart. An
    // item owned by subject 12 reads "12,-,-,-".
    return Scalar(
        "SELECT CONCAT_WS(',',IFNULL(SubjectID,'-'),IFNULL(FamilyID,'-'),IFNULL(FolderID,'-'),"
        "IFNULL(TicketID,'-')) FROM OrderItems WHERE OrderItemID=" +
        item);
  }
  std::string RetouchSubject() {
    // Finds the request by product, since processing the order created it and its id is not known
    // here. Each test adds its own product.
    return Scalar("SELECT SubjectID FROM Retouches WHERE ProductID=" + product);
  }
  std::string Identified(int status, int kind, const std::string& id) {
    return "identified " + tag + "o " + tag + "i " + std::to_string(status) + " " + std::to_string(kind) +
           " " + id + ";";
  }

  std::string s1, s2, product, item, component;
};

TEST_F(IdentifyItemTest, StatusZeroKeepsTheRetouchRequestsStatusOneMovesThem) {
  MakeOrder();
  // Processing the order must already have made a request for s1; otherwise the later comparisons
  // would say nothing about moving it.
  ASSERT_EQ(RetouchSubject(), s1);
  backEnd->IdentifyOrderItem(Key("i"), 0, CTypedObjectID(OBJECT_KIND_SUBJECT, CStringFromUtf8(s2)));
  EXPECT_EQ(Scalar("SELECT Status FROM OrderItemIdentifyStatus WHERE OrderItemID=" + item), "0");
  // With status 0 the item already belongs to s2 and the event is raised, while the retouch
  // request stays with s1. Only the second call, with status 1, moves it.
  EXPECT_EQ(ItemColumns(), s2 + ",-,-,-");
  EXPECT_EQ(RetouchSubject(), s1);
  EXPECT_EQ(log.log, Identified(0, OBJECT_KIND_SUBJECT, s2));

  backEnd->IdentifyOrderItem(Key("i"), 1, CTypedObjectID(OBJECT_KIND_SUBJECT, CStringFromUtf8(s2)));
  EXPECT_EQ(Scalar("SELECT Status FROM OrderItemIdentifyStatus WHERE OrderItemID=" + item), "1");
  EXPECT_EQ(RetouchSubject(), s2);
  // The second identification replaces the item's status row rather than adding another.
  EXPECT_EQ(Count("OrderItemIdentifyStatus WHERE OrderItemID=" + item), 1);
}

TEST_F(IdentifyItemTest, TicketTargetClearsTheObjectAndUpdatesTheLoadedCache) {
  MakeOrder();
  Exec("INSERT INTO Tickets (JobID,TicketKey) VALUES ({job},'{tag}t')");
  const std::string ticket = LastId();
  // Reading the order here also loads the cache, so the later read shows whether the
  // identification updated it in place.
  ASSERT_EQ(backEnd->GetOrder(Key("o")).m_items[0].m_ownerKind, ORDER_OWNER_SUBJECT);
  backEnd->IdentifyOrderItem(Key("i"), 1, CTypedObjectID(OBJECT_KIND_TICKET, CStringFromUtf8(ticket)));
  EXPECT_EQ(ItemColumns(), "-,-,-," + ticket);
  const COrderItem cached = backEnd->GetOrder(Key("o")).m_items[0];
  EXPECT_EQ(cached.m_ownerKind, ORDER_OWNER_TICKET);
  // The caller passes the ticket's id, but the cached item holds the ticket's key, as it does for
  // other owners.
  EXPECT_EQ(cached.m_ownerKey, Key("t"));
  EXPECT_EQ(cached.Status, 1);
  // Components and the identification texts stay.
  EXPECT_EQ(cached.m_components.Count(), 1);
  EXPECT_EQ(Count("OrderComponents WHERE OrderItemID=" + item), 1);
}

TEST_F(IdentifyItemTest, PackPagesGoEachWithItsEventBeforeTheIdentification) {
  MakeOrder();
  // Two pages hang on the item's component, in queues 41 and 42. The third has no component and
  // must survive.
  Exec("INSERT INTO PackPages (QueueID,OrderComponentID) VALUES (41," + component + ")");
  const std::string first = LastId();
  Exec("INSERT INTO PackPages (QueueID,OrderComponentID) VALUES (42," + component + ")");
  const std::string second = LastId();
  Exec("INSERT INTO PackPages (QueueID,OrderComponentID) VALUES (43,NULL)");
  const std::string other = LastId();
  auto& cached = backEnd->QueuesData().entries;
  // Only the first of the item's two pages is put in the cache. The second must still be deleted
  // and reported, so the pages to withdraw cannot be taken from the cache alone.
  cached[CStringFromUtf8(first)].OrderItemKey = Key("i");
  cached[CStringFromUtf8(other)].OrderItemKey = Key("x");
  backEnd->IdentifyOrderItem(Key("i"), 1, CTypedObjectID(OBJECT_KIND_SUBJECT, CStringFromUtf8(s2)));
  EXPECT_EQ(Count("PackPages WHERE PackPageID IN (" + first + "," + second + ")"), 0);
  EXPECT_EQ(Count("PackPages WHERE PackPageID=" + other), 1);
  EXPECT_EQ(cached.count(CStringFromUtf8(first)), 0u);
  EXPECT_EQ(cached.count(CStringFromUtf8(other)), 1u);
  // The order matters: both queue removals are reported before the event that announces the new
  // owner.
  EXPECT_EQ(log.log,
            "queue 41 " + first + ";queue 42 " + second + ";" + Identified(1, OBJECT_KIND_SUBJECT, s2));
  // This page is tied to neither the item nor its component, so the test removes it itself.
  Exec("DELETE FROM PackPages WHERE PackPageID=" + other);
}

TEST_F(IdentifyItemTest, ACacheMarkedForReloadReadsTheNewOwner) {
  MakeOrder();
  const CTypedObjectID second(OBJECT_KIND_SUBJECT, CStringFromUtf8(s2));
  // Loads the orders while s2 owns nothing, so there is old state that the reset below can make
  // stale.
  ASSERT_EQ(backEnd->GetObjectOrderItems(second, {}, {}).size(), 0u);
  backEnd->ResetJobState();
  // The identification arrives between the reset and the next read. It must neither fail on the
  // missing cache nor leave the old owner in it.
  ASSERT_NO_THROW(backEnd->IdentifyOrderItem(Key("i"), 1, second));
  EXPECT_EQ(backEnd->GetOrder(Key("o")).m_items[0].m_ownerKey, Key("s2"));
  EXPECT_EQ(log.log, Identified(1, OBJECT_KIND_SUBJECT, s2));
  // The object index of a loaded cache follows the item to its new owner.
  const CTypedObjectID first(OBJECT_KIND_SUBJECT, CStringFromUtf8(s1));
  // Makes sure the index is loaded and lists the item under s2 before it moves back to s1; the
  // item must then leave one entry and appear in the other.
  ASSERT_EQ(backEnd->GetObjectOrderItems(second, {}, {}).size(), 1u);
  backEnd->IdentifyOrderItem(Key("i"), 1, first);
  EXPECT_EQ(backEnd->GetObjectOrderItems(second, {}, {}).size(), 0u);
  EXPECT_EQ(backEnd->GetObjectOrderItems(first, {}, {}).size(), 1u);
}

TEST_F(IdentifyItemTest, AFailureChangesNothing) {
  MakeOrder();
  // The status row of an unknown item key has no OrderItemID, which the table refuses.
  EXPECT_ANY_THROW(backEnd->IdentifyOrderItem(Key("unknown"), 1, CTypedObjectID(OBJECT_KIND_SUBJECT, u"1")));
  // The item of the existing order keeps its owner, and no event announces an identification that
  // was not stored.
  EXPECT_EQ(ItemColumns(), s1 + ",-,-,-");
  EXPECT_EQ(log.log, "");
}

}  // namespace
