// Order-item texts, identified look-ups, order and item keys by id, and retouch requests made
// from the job's orders, in the job database.
#include <gtest/gtest.h>

#include "document/queues/queuesstatesql.h"
#include "identifyfixture.h"

namespace {

class ItemTextsTest : public IdentifySqlTest {};

TEST_F(ItemTextsTest, TextsReplaceANameDifferingInCase) {
  AddSubject("s");
  AddProduct("p", 1);
  COrder order = MakeOrder("o");
  // Two texts are stored, so the test can tell replacing "Note" from adding a third one and see
  // that "Other" is left alone.
  COrderItem item = MakeItem("i", "s", "p", 1);
  item.m_texts[u"Note"] = u"a";
  item.m_texts[u"Other"] = u"x";
  order.m_items.Append(item);
  backEnd->ProcessOrders(order);
  ASSERT_EQ(backEnd->GetOrder(Key("o")).m_items[0].m_texts.size(), 2u);
  // Cached pack pages of the item and of another one.
  auto& pages = backEnd->QueuesData().entries;
  // These page ids exist in the cached entries alone; no row is inserted for them.
  pages[CObjectID(u"900001")].OrderItemKey = Key("i");
  pages[CObjectID(u"900002")].OrderItemKey = Key("other");
  log.log.clear();

  // Text names are the same regardless of case, so "NOTE" takes the place of "Note". The count
  // stays at 2 and the new spelling is kept.
  backEnd->SetOrderItemText(Key("o"), Key("i"), u"NOTE", u"b");
  const COrderItemTexts texts = backEnd->GetOrder(Key("o")).m_items[0].m_texts;
  ASSERT_EQ(texts.size(), 2u);
  // The changed text comes first because the map is sorted by name and "NOTE" precedes "Other".
  EXPECT_EQ(texts.begin()->first, u"NOTE");
  EXPECT_EQ(texts.begin()->second, u"b");
  const std::string id = Scalar("SELECT OrderItemID FROM OrderItems WHERE OrderItemKey='{tag}i'");
  EXPECT_EQ(Scalar("SELECT Value FROM OrderItemText WHERE OrderItemID=" + id + " AND Name='NOTE'"), "b");
  // The older spelling's row is gone, so a later load cannot bring its value back.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM OrderItemText WHERE OrderItemID=" + id + " AND LOWER(Name)='note'"),
            "1");
  // A changed text drops the cached pages of that item, and the page of the other item stays.
  EXPECT_EQ(pages.count(CObjectID(u"900001")), 0u);
  EXPECT_EQ(pages.count(CObjectID(u"900002")), 1u);
  EXPECT_EQ(log.log, "itemchanged " + tag + "o " + tag + "i;");

  // With the spelling unchanged, the existing row simply receives the new value.
  backEnd->SetOrderItemText(Key("o"), Key("i"), u"NOTE", u"c");
  EXPECT_EQ(Scalar("SELECT Value FROM OrderItemText WHERE OrderItemID=" + id + " AND Name='NOTE'"), "c");

  // An item key that the order does not hold changes nothing.
  log.log.clear();
  // The first change removed this page, so it is put back to show that the failed calls below
  // leave it alone.
  pages[CObjectID(u"900001")].OrderItemKey = Key("i");
  // Covers an unknown item in a known order and a known item key under an unknown order. Both are
  // ignored silently: no exception, no event and no changed text.
  backEnd->SetOrderItemText(Key("o"), Key("nothing"), u"NOTE", u"d");
  backEnd->SetOrderItemText(Key("no order"), Key("i"), u"NOTE", u"d");
  EXPECT_EQ(log.log, "");
  EXPECT_EQ(pages.count(CObjectID(u"900001")), 1u);
  EXPECT_EQ(Scalar("SELECT Value FROM OrderItemText WHERE OrderItemID=" + id + " AND Name='NOTE'"), "c");

  // A cache waiting for its reload reads the stored texts.
  backEnd->ResetJobState();
  // The call comes straight after the reset, before anything has read the orders again.
  backEnd->SetOrderItemText(Key("o"), Key("i"), u"Other", u"y");
  // The lookup by "other" finds the text stored as "Other", since the map compares names without
  // regard to case.
  EXPECT_EQ(backEnd->GetOrder(Key("o")).m_items[0].m_texts.at(u"other"), u"y");
}

TEST_F(ItemTextsTest, IdentifiedLookupsKeepTheirFirstObject) {
  EXPECT_TRUE(backEnd->GetIdentifiedLookups().empty());
  const CTypedObjectID subject(OBJECT_KIND_SUBJECT, CStringFromUtf8(AddSubject("s")));
  const CTypedObjectID folder(OBJECT_KIND_FOLDER, CStringFromUtf8(AddFolder("F")));
  // The first object stored under a key wins, so the folder offered next is ignored. Unlike text
  // names, these keys are case-sensitive: "Key-A" is an entry of its own.
  backEnd->AddIdentifiedLookup(u"key-a", subject);
  backEnd->AddIdentifiedLookup(u"key-a", folder);
  backEnd->AddIdentifiedLookup(u"Key-A", folder);
  // An empty object is stored like any other, so a key without a match can be told from one that
  // was not looked up.
  backEnd->AddIdentifiedLookup(u"key-b", CTypedObjectID());
  const CIdentifiedLookups lookups = backEnd->GetIdentifiedLookups();
  ASSERT_EQ(lookups.size(), 3u);
  EXPECT_EQ(lookups.at(u"key-a"), subject);
  EXPECT_EQ(lookups.at(u"Key-A"), folder);
  EXPECT_EQ(lookups.at(u"key-b"), CTypedObjectID());
}

TEST_F(ItemTextsTest, KeysByIds) {
  const std::string order = AddOrder("o", 1);
  const std::string item = AddItem(order, "i");
  EXPECT_EQ(backEnd->GetOrderKey(CStringFromUtf8(order)), Key("o"));
  EXPECT_EQ(backEnd->GetOrderItemKey(CStringFromUtf8(item)), Key("i"));
  // Ids that fit no row, such as 0, an empty text or a negative number, give an empty key instead
  // of an exception.
  EXPECT_EQ(backEnd->GetOrderKey(u"0"), u"");
  EXPECT_EQ(backEnd->GetOrderKey(u""), u"");
  EXPECT_EQ(backEnd->GetOrderItemKey(u"-5"), u"");
}

TEST_F(ItemTextsTest, RetouchRequestsForEveryOrderOnce) {
  const std::string subject = AddSubject("s");
  const std::string product = AddProduct("r", 5);
  const std::string plain = AddProduct("p", 1);
  std::string orders;
  // Builds two orders that each hold one item for the same subject, with a retouch product and a
  // plain one. Their ids are joined as "12,13" for the conditions below.
  for (const char* key : {"o1", "o2"}) {
    const std::string order = AddOrder(key, 1);
    // A fixed date in the past, so the date check at the end cannot match the time of the run.
    Exec("UPDATE Orders SET OrderDate='2024-02-03 10:00:00' WHERE OrderID=" + order);
    const std::string item = AddItem(order, std::string(key) + "i", ",SubjectID", "," + subject);
    AddComponent(item, product, 1);
    AddComponent(item, plain, 1);
    orders += (orders.empty() ? "" : ",") + order;
  }
  // The first order's request exists already; the second order still gets its own.
  Exec("INSERT INTO Retouches (OrderID,ProductID,SubjectID) VALUES (" + orders.substr(0, orders.find(',')) +
       "," + product + "," + subject + ")");
  log.log.clear();
  backEnd->AddRetouches();
  // The whole run raises a single begin and end pair, not one for each order.
  EXPECT_EQ(log.log, "begin;end;");
  // One request was inserted by hand and one was added by the call. The plain product's components
  // must lead to none, or the count would be higher.
  EXPECT_EQ(Count("Retouches WHERE OrderID IN (" + orders + ")"), 2);
  EXPECT_EQ(Count("Retouches WHERE OrderID IN (" + orders + ") AND ProductID=" + product +
                  " AND SubjectID=" + subject + " AND Status=0"),
            2);
  // Running it again must find both requests and add nothing.
  backEnd->AddRetouches();
  EXPECT_EQ(Count("Retouches WHERE OrderID IN (" + orders + ")"), 2);
  // The second order's request is the one the back end made itself; the first was inserted by hand
  // without a date. The new request takes over the order's date.
  const std::string second = orders.substr(orders.find(',') + 1);
  EXPECT_EQ(Scalar("SELECT DATE_FORMAT(RetouchDate,'%Y%m%d%H') FROM Retouches WHERE OrderID=" + second),
            "2024020310");
}

}  // namespace
