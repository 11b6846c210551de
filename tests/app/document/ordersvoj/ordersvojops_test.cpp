// The job file's order operations: order sets, pre-orders and their prices, orders with their
// filter and summaries, identifying items, and retouch flags.
#include <gtest/gtest.h>

#include "core/myexception.h"
#include "document/offers/documentordersvoj.h"
#include "ordersvojfixture.h"
#include "registry/profile.h"

namespace {

using ordersvoj::Items;
using ordersvoj::OrdersJob;
using ordersvoj::PaperOrder;
using Names = std::vector<std::string>;

// CY counts ten-thousandths, so Money(2) holds 20000.
COleCurrency Money(LONGLONG units) {
  CY cy;
  cy.int64 = units * 10000;
  return COleCurrency(cy);
}

void WritePrice(Archive& ar, LONGLONG units) {
  // The byte 1 says that an amount follows. A missing price is a single 0 byte with nothing behind
  // it.
  ar.WriteByte(1);
  ar.WriteQword(QWORD(units * 10000));
}

class OrdersVojOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(job.Setup());
    ASSERT_TRUE(job.SaveAndReopen());
    // Added after the setup, so the log does not start with the events of filling and reopening
    // the job.
    job.document->AddSink(&log);
  }
  void TearDown() override {
    // The log is declared after the job and so is destroyed before it; removing it here keeps the
    // document from holding a sink that is gone.
    job.document->RemoveSink(&log);
    // The filter lives in the profile, outside the job, and would otherwise still apply in the
    // next test.
    WriteProfileInt(u"Settings", u"OrdersFilter", 0);
  }
  CTheDocumentVOJ& Voj() { return job.Voj(); }
  CTypedObjectID Anna() { return {OBJECT_KIND_SUBJECT, job.anna}; }
  CTypedObjectID Bob() { return {OBJECT_KIND_SUBJECT, job.bob}; }
  // Leaves out the kinds, so it suits sets whose objects are all of one kind.
  std::vector<CObjectID> Objects(const CString& set) {
    std::vector<CObjectID> ids;
    for (const CTypedObjectID& object : Voj().GetPreOrderObjects(set)) ids.push_back(object.id);
    return ids;
  }

  OrdersJob job;
  subjectsvoj::EventNames log;
};

TEST_F(OrdersVojOpsTest, OrderSetsAreNumberedOnAndUnknownNamesAddNothing) {
  // Four sets get the same name, which is allowed: sets are told apart by their numbers.
  for (int i = 0; i < 4; ++i) Voj().AddOrderSet(u"Set");
  EXPECT_EQ(Voj().AddOrderSet(u"Fifth"), CString(u"5"));
  EXPECT_EQ(Voj().GetOrderSets().back(), CString(u"5"));
  // An unknown id gives an empty name. The count after it makes sure that the lookup did not add
  // an entry for 99.
  EXPECT_EQ(Voj().GetOrderSetName(u"99"), CString());
  EXPECT_EQ(Voj().GetOrderSets().size(), 5u) << "asking for a name does not make a set";
  Voj().RenameOrderSet(u"5", u"Renamed");
  EXPECT_EQ(Voj().GetOrderSetName(u"5"), CString(u"Renamed"));

  Voj().AddObjectPreOrder(Anna(), Items({u"A"}), CString(), u"5");
  // Take also empties the log, so the next check sees the events of the removal alone.
  log.Take();
  Voj().RemoveOrderSet(u"5");
  EXPECT_EQ(log.Take(), (Names{"RemoveOrderSetEvent"}));
  EXPECT_EQ(Objects(u"5"), (std::vector<CObjectID>{job.anna})) << "the set's pre-orders stay";
}

// Anna has two tables in set A, one without a customer and one for customer C. Both have to arrive
// in B, each still under its own customer.
TEST_F(OrdersVojOpsTest, MovingASetCarriesEveryCustomersTablesAndDropsTheSourceName) {
  const CString a = Voj().AddOrderSet(u"A"), b = Voj().AddOrderSet(u"B");
  Voj().AddObjectPreOrder(Anna(), Items({u"X"}), CString(), a);
  Voj().AddObjectPreOrder(Anna(), Items({u"Y"}), u"C", a);
  EXPECT_TRUE(Voj().HasPreOrders(Anna(), a));
  // The target comes first and the source second.
  Voj().MoveToOrderSet(b, a);
  EXPECT_EQ(Voj().GetOrderSets(), (CIdList{b}));
  EXPECT_EQ(Voj().GetPreOrderItems(Anna(), CString(), b).size(), 1u);
  EXPECT_EQ(Voj().GetPreOrderItems(Anna(), u"C", b).size(), 1u);
  EXPECT_TRUE(Voj().HasPreOrders(Anna(), b));
}

// O1 and O2 belong to set A and go with its pre-orders, while O3 has no set and stays. Removing
// orders in this way changes the index from subjects to their items, so that is asked before and
// after.
TEST_F(OrdersVojOpsTest, RemovingAnObjectsPreOrdersTakesItsOrdersOfThatSetPerCustomer) {
  const CString annaKey = Voj().GetItemKey(job.anna);
  const CString a = Voj().AddOrderSet(u"A");
  Voj().AddObjectPreOrder(Anna(), Items({u"X"}), CString(), a);
  Voj().AddObjectPreOrder(Anna(), Items({u"Y"}), u"C", a);
  Voj().ProcessOrders(PaperOrder(u"O1", Anna(), a, {{u"I1", annaKey.GetString()}}));
  Voj().ProcessOrders(PaperOrder(u"O2", Anna(), a, {{u"I2", annaKey.GetString()}}));
  Voj().ProcessOrders(PaperOrder(u"O3", Anna(), CString(), {{u"I3", annaKey.GetString()}}));
  EXPECT_EQ(Voj().GetObjectOrderItems(Anna(), {}, {}).size(), 3u);
  log.Take();
  Voj().RemoveObjectPreOrders(Anna(), a);
  EXPECT_EQ(log.Take(), (Names{"ProcessOrdersBeginEvent", "ProcessOrdersEndEvent", "ProcessOrdersBeginEvent",
                               "ProcessOrdersEndEvent", "ObjectOrderChangeEvent"}));
  EXPECT_EQ(Voj().GetAllOrderKeys(), (std::vector<CString>{u"O3"}));
  const auto items = Voj().GetObjectOrderItems(Anna(), {}, {});
  ASSERT_EQ(items.size(), 1u) << "the index is built again";
  // The item that is left must lead to O3, so the index does not merely have the right length but
  // also points to an order that still exists.
  EXPECT_EQ(items[0].second, CString(u"O3"));
  EXPECT_FALSE(Voj().HasPreOrders(Anna(), a));
}

TEST_F(OrdersVojOpsTest, ReplacingPreOrdersTouchesOnlyTheirSetAndItemsOnlyTheUnsetTable) {
  const CString a = Voj().AddOrderSet(u"A"), b = Voj().AddOrderSet(u"B");
  Voj().AddObjectPreOrder(Anna(), Items({u"X"}), CString(), a);
  const CString first = Voj().AddObjectPreOrder(Anna(), Items({u"Y"}), CString(), b);
  const CString second = Voj().AddObjectPreOrder(Anna(), Items({u"Z"}), CString(), b);
  // Adding appends to the table and takes the next number; the existing pre-order is kept.
  EXPECT_EQ(OrdersVojIdNumber(second), OrdersVojIdNumber(first) + 1);
  // Setting replaces: both pre-orders of set B give way to one with a new id, and the one in set A
  // is not touched.
  const CString replaced = Voj().SetObjectPreOrder(Anna(), Items({u"W"}), CString(), b);
  const CPreOrderGroups groups = Voj().GetPreOrderGroups(Anna());
  ASSERT_EQ(groups.size(), 2u);
  // The groups are keyed by set first and customer second, the reverse of the argument order in
  // GetPreOrderItems.
  EXPECT_EQ(groups.at({a, CObjectID()}).size(), 1u);
  EXPECT_EQ(groups.at({b, CObjectID()}).size(), 1u);
  EXPECT_EQ(groups.at({b, CObjectID()}).count(replaced), 1u);

  log.Take();
  // Cleared so that the check below can tell whether the call that finds nothing marks the job.
  Voj().SetModified(false);
  Voj().SetPreOrderItems(replaced, Items({u"V"}));
  EXPECT_TRUE(log.Take().empty()) << "a named set's pre-order is not looked for";
  EXPECT_FALSE(Voj().IsModified());
  EXPECT_EQ(Voj().GetPreOrderItems(Anna(), CString(), b).at(replaced)[0].m_packageCode, CString(u"W"));

  // This one has neither set nor customer, which is the table that SetPreOrderItems searches, so
  // its items do change.
  const CString loose = Voj().AddObjectPreOrder(Anna(), Items({u"U"}), CString(), CString());
  Voj().SetPreOrderItems(loose, Items({u"T"}));
  EXPECT_EQ(Voj().GetPreOrderItems(Anna(), CString(), CString()).at(loose)[0].m_packageCode, CString(u"T"));
}

// The total without a set is 46: three packages at 10 make 30, three portraits at 4 make 12, the
// composite has no price and adds 0, and two groups at 2 make 4. Set B adds 10, as its unknown
// code counts nothing, and "*" takes in all sets for 56.
TEST_F(OrdersVojOpsTest, PricesMultiplyPackagesAndContentsByTheirCopies) {
  job.PutStream(u"@Packages", u"@Table", [](Archive& ar) {
    ar.WriteSchema(0x0100);
    ar.WriteSchema(0x0100);
    ar.WriteDword(1);
    ar.WriteString(u"P");
    ar.WriteString(u"Package");
    WritePrice(ar, 10);
    // The list of single product prices follows the packages, here one entry for PP. The two
    // prices after it are for composites, absent here, and for groups.
    ar.WriteDword(1);
    ar.WriteString(u"PP");
    WritePrice(ar, 4);
    ar.WriteByte(0);
    WritePrice(ar, 2);
  });
  ASSERT_TRUE(job.Reopen());
  EXPECT_EQ(Voj().GetPackageList().GetTraditionalGroupPrice(), Money(2));
  CPreOrderItem contents;
  // The price is found under PP, the part in front of the first percent sign, while the tally of
  // products keeps the whole text.
  contents.m_contents.Append(CPreOrderContent{PREORDER_KIND_PORTRAIT, u"PP%1%2", 3});
  contents.m_contents.Append(CPreOrderContent{PREORDER_KIND_COMPOSITE, u"C", 1});
  contents.m_contents.Append(CPreOrderContent{PREORDER_KIND_GROUP, u"G", 2});
  Voj().AddObjectPreOrder(Anna(), Items({u"P"}, 3), CString(), CString());
  // Stored for customer C without a set, and still part of the total without a set: prices are
  // summed by set across the customers.
  Voj().AddObjectPreOrder(Anna(), CPreOrderItems{contents}, u"C", CString());
  Voj().AddObjectPreOrder(Anna(), Items({u"P", u"unknown"}), CString(), u"B");
  EXPECT_EQ(Voj().GetOrderItemPrice(Anna(), CString()), Money(30 + 12 + 0 + 4));
  EXPECT_EQ(Voj().GetOrderItemPrice(Anna(), u"B"), Money(10));
  EXPECT_EQ(Voj().GetOrderItemPrice(Anna(), u"*"), Money(56));
  EXPECT_EQ(Voj().GetOrderItemPrice(Anna(), u"none"), Money(0));
  EXPECT_EQ(Voj().GetOrderItemProducts(Anna(), PREORDER_KIND_PORTRAIT), (CTally{{u"PP%1%2", 3}}));
  // Entered as "G" and found as "g", because names are compared without case. With no variant in
  // the name the inner key is empty.
  EXPECT_EQ(Voj().GetOrderItemComponents(Anna(), PREORDER_KIND_GROUP).at(u"g").at(u""), 2);
}

TEST_F(OrdersVojOpsTest, PackagesStreamOfANewerMajorFailsTheOpen) {
  // A job without a packages stream has a price whose status is null, which is different from a
  // price of zero.
  EXPECT_EQ(Voj().GetPackageList().GetCompositeGroupPrice().GetStatus(), COleCurrency::null);
  job.PutStream(u"@Packages", u"@Table", [](Archive& ar) {
    // The first mark alone is raised and the second is the usual one, so it is the first that
    // makes the open fail.
    ar.WriteSchema(0x0200);
    ar.WriteSchema(0x0100);
  });
  EXPECT_THROW(job.Reopen(), CMyException);
}

TEST_F(OrdersVojOpsTest, OrdersFilterSummariesAndRemovingAnAbsentOrder) {
  COffer offer;
  offer.Valid = true;
  // The order texts show the code of the package an item's key leads to, so PK appears as [A] and
  // PKB as [B].
  for (const auto& [key, code] : {std::pair{u"PK", u"A"}, std::pair{u"PKB", u"B"}}) {
    COfferPackage package;
    package.PackageKey = key;
    package.Code = code;
    offer.AddPackage(package);
  }
  Voj().SetOffer(offer, CString(), CString(), CString());
  const CString annaKey = Voj().GetItemKey(job.anna);
  COrder paper =
      PaperOrder(u"O1", Anna(), CString(), {{u"I1", annaKey.GetString()}, {u"I2", annaKey.GetString()}});
  COrderItem posed = paper.m_items[0];
  posed.OrderItemKey = u"I3";
  posed.PackageKey = u"PKB";
  // The options set this item apart from the others and are shown behind its code as "(pose=3)".
  posed.PackageOptions = u"<portrait>pose=3</portrait>";
  paper.m_items.Append(posed);
  Voj().ProcessOrders(paper);
  Voj().ProcessOrders(PaperOrder(u"O2", Anna(), u"A", {}));
  struct Source {
    const char16_t* key;
    int32_t source;
  };
  for (const Source& s :
       {Source{u"O3", ORDER_SOURCE_ONLINE_PREORDER}, Source{u"O4", ORDER_SOURCE_FRONTEND_FULFIL}}) {
    COrder order = PaperOrder(s.key, Anna(), CString(), {{u"I9", annaKey.GetString()}});
    order.Source = s.source;
    // A new list is put in before the item is added, so the I9 item that PaperOrder made is not
    // part of the order.
    order.m_items = CSharedList<COrderItem>();
    COrderItem item = paper.m_items[0];
    item.OrderItemKey = CString(s.key) + u"-1";
    item.OrderKey = s.key;
    order.m_items.Append(item);
    Voj().ProcessOrders(order);
  }
  // Each filter value with the orders it must let through: 1 gives both paper orders, 2 leaves out
  // O2, which has a set and no items, 3 and 4 each pick one source, and 7 gives all four.
  const std::pair<int, std::vector<CString>> filters[] = {
      {1, {u"O1", u"O2"}}, {2, {u"O1"}}, {3, {u"O3"}}, {4, {u"O4"}}, {7, {u"O1", u"O2", u"O3", u"O4"}}};
  for (const auto& [filter, keys] : filters) {
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"OrdersFilter", filter));
    EXPECT_EQ(Voj().GetOrderKeys(), keys) << "filter " << filter;
  }
  // Two items with the same package and no options are counted together; a single item is shown
  // without a count.
  EXPECT_EQ(Voj().GetOrderText(u"O1"), CString(u"[A] x 2 / [B] (pose=3)"));
  // The count of 3 is I1 and I2 from O1 and one item from the online order O3. The item of O4
  // would have made it 4.
  EXPECT_EQ(Voj().GetObjectOrdersText(Anna(), u"*"), CString(u"[A] x 3 / [B] (pose=3)"))
      << "paper and online orders, not front-end ones";
  EXPECT_EQ(Voj().GetObjectOrderItems(Anna(), {1}, {1}).size(), 1u);
  EXPECT_EQ(Voj().GetObjectOrderItems(Anna(), {1}, {2}).size(), 0u);

  Voj().SetModified(false);
  log.Take();
  // Removing a key that no order has still sends both events and marks the job as changed, but
  // takes nothing away.
  Voj().RemoveOrders(u"absent");
  EXPECT_EQ(log.Take(), (Names{"ProcessOrdersBeginEvent", "ProcessOrdersEndEvent"}));
  EXPECT_TRUE(Voj().IsModified());
  EXPECT_EQ(Voj().GetAllOrderKeys().size(), 4u);
  EXPECT_EQ(Voj().GetOrderID(u"17"), CString(u"17"));
}

// ----- identification -------------------------------------------------------------------------

std::vector<std::pair<CObjectID, CString>> Walk(std::unique_ptr<COrderItemIdentifyIterator> it) {
  // Takes over the iterator and uses it at once, so a request that is answered with null must not
  // be passed in here.
  std::vector<std::pair<CObjectID, CString>> all;
  while (it->Next()) {
    EXPECT_EQ(it->Current().kind, OBJECT_KIND_SUBJECT);
    all.emplace_back(it->Current().id, it->Description());
  }
  return all;
}

// Matching ignores case but sorting does not: a capital M comes before a small one, so SMITHERS
// stands in front of Smith, Anna. Equal texts are ordered by id as a number, which puts 9 before
// 10 although 10 was inserted first.
TEST_F(OrdersVojOpsTest, SubjectCandidatesMatchPrefixesInAnyCaseAndSortByTextThenId) {
  for (const char16_t* id : {u"10", u"9"}) {
    CItemRecord twin;
    twin.ID = id;
    twin.Values.SetValue(u"L", _variant_t(u"SMITHERS"));
    // Inserted straight into the subjects, so that the test can choose the ids itself.
    Voj().subjects.Insert(twin);
  }
  const auto found = Walk(Voj().CreateOrderItemIdentifyIterator(
      COrderItemIdentifiySubject(u"smi", CString(), CString(), CString(), u"ignored")));
  const std::vector<std::pair<CObjectID, CString>> expected = {
      {u"9", u"SMITHERS,  () []"}, {u"10", u"SMITHERS,  () []"}, {job.anna, u"Smith, Anna (1234) [5B]"}};
  EXPECT_EQ(found, expected);
  // Both prefixes have to fit the same subject; a last name alone would not be narrowed down by
  // "b".
  EXPECT_EQ(Walk(Voj().CreateOrderItemIdentifyIterator(
                COrderItemIdentifiySubject(u"SMY", u"b", CString(), CString(), CString()))),
            (std::vector<std::pair<CObjectID, CString>>{{job.bob, u"Smyth, Bob () []"}}));
  // A request with nothing filled in gives null and does not list all the subjects.
  EXPECT_EQ(Voj().CreateOrderItemIdentifyIterator(
                COrderItemIdentifiySubject(CString(), CString(), CString(), CString(), CString())),
            nullptr);
  EXPECT_EQ(Voj().CreateOrderItemIdentifyIterator(
                COrderItemIdentifiyFamily(u"Smiths", CString(), CString(), CString(), CString())),
            nullptr);
  EXPECT_EQ(Voj().CreateOrderItemIdentifyIterator(
                COrderItemIdentifiyFolder(u"5B", CString(), CString(), CString())),
            nullptr);
  EXPECT_FALSE(Voj().CreateOrderItemIdentifyIterator(COrderItemIdentifiyNone())->Next());
}

// Ids that are numbers are compared by value, so 0042 finds what 42 owns, while 42x is no number
// and must match as text. The kind has to agree as well, since a family may have the same id as a
// subject.
TEST_F(OrdersVojOpsTest, AnObjectsItemsAreFoundByItsIdAsTheJobComparesIdsAndKind) {
  // A subject of an older job, numbered: its number may be written with leading zeros.
  CItemRecord numbered;
  numbered.ID = u"42";
  numbered.Key = u"K42";
  Voj().subjects.Insert(numbered);
  const CTypedObjectID subject42(OBJECT_KIND_SUBJECT, CObjectID(u"42"));
  // The item names K42, the subject's key. The index has to go from that key to the subject,
  // because the questions below ask by id.
  Voj().ProcessOrders(PaperOrder(u"O1", subject42, CString(), {{u"I1", u"K42"}}));
  Voj().ProcessOrders(PaperOrder(u"O2", Anna(), CString(), {{u"I2", Voj().GetItemKey(job.anna).GetString()}}));
  struct Case {
    CTypedObjectID asked;
    size_t items;
  };
  const Case cases[] = {
      {subject42, 1},
      {{OBJECT_KIND_SUBJECT, CObjectID(u"0042")}, 1},  // the same number
      {{OBJECT_KIND_FAMILY, CObjectID(u"42")}, 0},     // another kind, the same id
      {{OBJECT_KIND_SUBJECT, CObjectID(u"42x")}, 0},
      {Anna(), 1},
      {{OBJECT_KIND_FAMILY, job.anna}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Voj().GetObjectOrderItems(c.asked, {}, {}).size(), c.items) << c.asked.kind << " " << CStringA(c.asked.id);
}

// Binds one item again and again and checks what it then says about its owner. The index must
// follow each move, or the item would still be listed under Bob after it went to Anna.
TEST_F(OrdersVojOpsTest, BindingAnItemMovesItInTheIndexAndMarksTheJob) {
  const CString bobKey = Voj().GetItemKey(job.bob);
  Voj().ProcessOrders(PaperOrder(u"O1", Bob(), CString(), {{u"I1", bobKey.GetString()}}));
  ASSERT_EQ(Voj().GetObjectOrderItems(Bob(), {}, {}).size(), 1u);
  Voj().SetModified(false);
  log.Take();
  Voj().IdentifyOrderItem(u"I1", 1, Anna());
  EXPECT_EQ(log.Take(), (Names{"OrderItemIdentifiedEvent"}));
  EXPECT_TRUE(Voj().IsModified());
  EXPECT_TRUE(Voj().GetObjectOrderItems(Bob(), {}, {}).empty());
  ASSERT_EQ(Voj().GetObjectOrderItems(Anna(), {}, {}).size(), 1u);
  const COrderItem bound = Voj().FindOrderByItemKey(u"I1");
  EXPECT_EQ(bound.m_ownerKind, ORDER_OWNER_SUBJECT);
  // The item stores the target's key and not the id that was passed in.
  EXPECT_EQ(bound.m_ownerKey, Voj().GetItemKey(job.anna));
  EXPECT_EQ(bound.Status, 1);

  struct Case {
    CTypedObjectID target;
    int32_t ownerKind;
    CString ownerKey;
  };
  // Each kind of target sets its own owner kind and key. Kinds 8 and 16 come without an id: 8
  // gives the item to the job itself under the job's key, and 16 clears the owner.
  const Case cases[] = {
      {{OBJECT_KIND_FAMILY, job.family}, ORDER_OWNER_FAMILY, Voj().GetFamilyKey(job.family)},
      {{OBJECT_KIND_FOLDER, job.folder}, ORDER_OWNER_FOLDER, Voj().GetFolderKey(job.folder)},
      {{8, CObjectID()}, ORDER_OWNER_JOB, Voj().GetJobKey()},
      {{16, CObjectID()}, ORDER_OWNER_NONE, CString()}};
  for (const Case& c : cases) {
    Voj().IdentifyOrderItem(u"I1", 2, c.target);
    const COrderItem item = Voj().FindOrderByItemKey(u"I1");
    EXPECT_EQ(item.m_ownerKind, c.ownerKind) << c.target.kind;
    EXPECT_EQ(item.m_ownerKey, c.ownerKey) << c.target.kind;
  }
  Voj().SetModified(false);
  // An item key that no order has is passed over without an exception and leaves the job unmarked.
  Voj().IdentifyOrderItem(u"nothing", 1, Anna());
  EXPECT_FALSE(Voj().IsModified());
}

TEST_F(OrdersVojOpsTest, RetouchFlagsBelongToSubjectsAndCompleteOnce) {
  // Setting a flag is strict and throws for a family or an unknown subject; asking for one, two
  // lines below, answers false for an unknown subject.
  EXPECT_THROW(Voj().SetRetouchPending({OBJECT_KIND_FAMILY, job.family}, true, false), CMyException);
  EXPECT_THROW(Voj().SetRetouchPending({OBJECT_KIND_SUBJECT, u"nobody"}, true, false), CMyException);
  EXPECT_FALSE(Voj().IsRetouchPending({OBJECT_KIND_SUBJECT, u"nobody"}));
  log.Take();
  Voj().SetRetouchPending(Anna(), true, false);
  // Besides its own event the flag sends the events of a changed subject, because it is kept with
  // the subject.
  EXPECT_EQ(log.Take(), (Names{"ObjectRetouchChangeEvent", "ChangeItemEvent", "ItemEvent"}));
  const CRetouchRequests requests = Voj().GetRetouches(0);
  ASSERT_EQ(requests.size(), 1u);
  // A request has no number of its own; the subject's id serves as the retouch id in the calls
  // below.
  EXPECT_EQ(requests[0].RetouchID, CString(job.anna));
  EXPECT_EQ(requests[0].Object, Anna());

  // Bob has no request waiting, so there is nothing to lock and the code comes back empty.
  EXPECT_EQ(Voj().LockRetouch(job.bob, u"me", false), CString());
  const CString code = Voj().LockRetouch(job.anna, u"me", false);
  EXPECT_EQ(code, CString(u"{code}"));
  // A code counts for the retouch it was given for: Anna's code does nothing for Bob.
  EXPECT_FALSE(Voj().CompleteRetouch(job.bob, code, true));
  // With false the call succeeds but the retouch stays pending; it takes true to clear the flag.
  EXPECT_TRUE(Voj().CompleteRetouch(job.anna, code, false)) << "released";
  EXPECT_TRUE(Voj().IsRetouchPending(Anna()));
  EXPECT_TRUE(Voj().CompleteRetouch(job.anna, code, true));
  EXPECT_FALSE(Voj().IsRetouchPending(Anna()));
  // Once completed there is no request left, so the same code is turned down the second time.
  EXPECT_FALSE(Voj().CompleteRetouch(job.anna, code, true));
}

}  // namespace
