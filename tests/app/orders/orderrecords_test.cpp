// Copying and moving the order records, typed-id binding, the identification kinds' copies and
// the order events.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "core/eventbus.h"
#include "orders/order.h"
#include "orders/orderevents.h"
#include "orders/orderitemidentify.h"

namespace {

// Fills the parts that copy and move treat differently: the component list, the text map and the
// shared identification.
COrderItem MakeRecordsItem(const CString& key) {
  COrderItem item(key, u"O1", ORDER_OWNER_SUBJECT, u"S1", u"", u"P1", u"8x10", u"Pack", u"", u"", 2);
  item.m_components.Append(COrderComponent(u"PR", u"C", u"Print", u"", u"T", {}, 1, 0));
  item.m_texts[u"Note"] = u"n";
  item.m_identification = std::make_shared<COrderItemIdentifiySubject>(u"Smith", u"Ann", u"", u"", u"");
  return item;
}

COrder MakeRecordsOrder() {
  COrder order(1, 45000.5, u"O1", u"C1", {OBJECT_KIND_CUSTOMER, u"7"});
  order.m_items.Append(MakeRecordsItem(u"I1"));
  order.m_surcharges.Append({u"S", 1.5});
  order.m_taxes.Append({u"VAT", 0.2, 10, 2});
  return order;
}

TEST(OrderRecords, CopiedOrderChangesAlone) {
  const COrder source = MakeRecordsOrder();
  COrder copy = source;
  EXPECT_EQ(copy, source);
  // The first item is edited in place before another is appended, so both ways of changing the
  // list are shown to leave the source alone.
  copy.m_items.Edit()[0].Copies = 9;
  copy.m_items.Append(MakeRecordsItem(u"I2"));
  ASSERT_EQ(source.m_items.Count(), 1);
  EXPECT_EQ(source.m_items[0].Copies, 2);
  EXPECT_EQ(copy.m_items.Count(), 2);
}

TEST(OrderRecords, MovedOrderLeavesEmptyListsAndAssignmentReleasesTheTargets) {
  COrder source = MakeRecordsOrder();
  // The source is inspected after the move on purpose: its lists must be empty, not still attached
  // to the storage that was taken.
  const COrder moved(std::move(source));
  EXPECT_EQ(moved.m_items.Count(), 1);
  EXPECT_TRUE(source.m_items.IsEmpty());
  EXPECT_TRUE(source.m_surcharges.IsEmpty());
  EXPECT_TRUE(source.m_taxes.IsEmpty());

  // The target's former lists must not survive in it, nor leak into the source.
  COrder target = MakeRecordsOrder();
  const auto old = std::make_shared<COrder>(target);  // shares the target's lists
  // This order has items but no surcharges or taxes, so any of those left in the target after the
  // assignment could only be its former ones.
  COrder other;
  other.m_items.Append(MakeRecordsItem(u"X"));
  target = std::move(other);
  ASSERT_EQ(target.m_items.Count(), 1);
  EXPECT_EQ(target.m_items[0].OrderItemKey, CString(u"X"));
  EXPECT_TRUE(target.m_surcharges.IsEmpty());
  EXPECT_TRUE(target.m_taxes.IsEmpty());
  EXPECT_TRUE(other.m_items.IsEmpty());
  // The former lists are still held by this copy. Finding item I1 shows that the assignment
  // released the target's share without clearing storage used elsewhere.
  EXPECT_EQ(old->m_items[0].OrderItemKey, CString(u"I1"));
}

TEST(OrderRecords, ItemCopiesShareTheIdentificationAndMovesTakeIt) {
  COrderItem item = MakeRecordsItem(u"I1");
  const COrderItem copy = item;
  // Copies point to the same identification object, so changing it through one item would show in
  // the other.
  EXPECT_EQ(copy.m_identification.get(), item.m_identification.get());
  EXPECT_EQ(copy.Identification().DisplayText(), CString(u"Smith, Ann"));

  // The raw address is noted before the move, to show afterwards that the object was handed over
  // and not cloned.
  const COrderItemIdentifiyObject* held = item.m_identification.get();
  COrderItem moved(std::move(item));
  EXPECT_EQ(moved.m_identification.get(), held);
  EXPECT_FALSE(item.m_identification);
  // The pointer is null now, yet the accessor still answers with a none identification.
  EXPECT_EQ(item.Identification().Kind(), OBJECT_KIND_NONE);
  EXPECT_TRUE(item.m_components.IsEmpty());
  EXPECT_TRUE(item.m_texts.empty());
  // The map keeps ignoring case after the move: the entry was stored as "Note".
  EXPECT_EQ(moved.m_texts.at(u"NOTE"), CString(u"n"));
}

TEST(OrderRecords, IdOfKindBindsOnlyTheOwnKind) {
  const CTypedObjectID folder(OBJECT_KIND_FOLDER, u"12");
  EXPECT_EQ(folder.IdOfKind(OBJECT_KIND_FOLDER), CString(u"12"));
  // The same id text can occur under several kinds, so asking for a different kind gives an empty
  // string instead of an id that would match the wrong object.
  EXPECT_EQ(folder.IdOfKind(OBJECT_KIND_SUBJECT), CString());
  EXPECT_EQ(folder.IdOfKind(OBJECT_KIND_FAMILY), CString());
  EXPECT_EQ(CTypedObjectID().IdOfKind(OBJECT_KIND_NONE), CString());
  const CTypedObjectID defaulted;
  EXPECT_EQ(defaulted.kind, OBJECT_KIND_NONE);
  EXPECT_TRUE(defaulted.id.IsEmpty());
}

TEST(OrderItemIdentify, HasDataLooksAtEveryTextOfTheKind) {
  EXPECT_TRUE(COrderItemIdentifiySubject(u"", u"", u"", u"", u"x").HasData());
  const COrderItemIdentifiySubject none(u"", u"", u"", u"", u"");
  EXPECT_FALSE(none.HasData());
  EXPECT_EQ(none.IdentityKey(), CString());
  const CString texts[] = {u"", u"", u"", u""};
  for (int i = 0; i < 4; ++i) {
    CString t[4] = {texts[0], texts[1], texts[2], texts[3]};
    // One of the four texts is filled per pass, so a text that HasData ignores fails at its own
    // index.
    t[i] = u"v";
    SCOPED_TRACE(i);
    EXPECT_TRUE(COrderItemIdentifiyFolder(t[0], t[1], t[2], t[3]).HasData());
  }
  EXPECT_FALSE(COrderItemIdentifiyFolder(u"", u"", u"", u"").HasData());
}

TEST(OrderItemIdentify, ClonesKeepTheTextsAndOutliveTheSource) {
  std::unique_ptr<COrderItemIdentifiyObject> sources[] = {
      std::make_unique<COrderItemIdentifiySubject>(u"L", u"F", u"1", u"5B", u"e"),
      std::make_unique<COrderItemIdentifiyFamily>(u"N", u"M", u"2", u"6A", u"x"),
      std::make_unique<COrderItemIdentifiyFolder>(u"N", u"3", u"7C", u"y"),
      std::make_unique<COrderItemIdentifiyNone>()};
  for (auto& source : sources) {
    // The values are taken before the source is destroyed, so the clone can be compared with them
    // later.
    const int32_t kind = source->Kind();
    const CString key = source->IdentityKey();
    const CString text = source->DisplayText();
    std::unique_ptr<COrderItemIdentifiyObject> clone = source->Clone();
    ASSERT_NE(clone.get(), source.get());
    // Once the source is gone, a clone that merely referred to its texts would be left with
    // dangling data.
    source.reset();
    SCOPED_TRACE(kind);
    EXPECT_EQ(clone->Kind(), kind);
    EXPECT_EQ(clone->IdentityKey(), key);
    EXPECT_EQ(clone->DisplayText(), text);
  }
}

struct OrderEventsSink : EventSink {
  // Events are sorted by their dynamic type and stored as copies. The tests fire temporaries that
  // end with the calling statement, so keeping a pointer or reference would not work.
  void OnEvent(EventSource*, const Event& event) override {
    if (auto* e = dynamic_cast<const OrderItemIdentifiedEvent*>(&event)) identified.push_back(*e);
    if (auto* e = dynamic_cast<const ObjectOrderChangeEvent*>(&event)) changed.push_back(*e);
    if (dynamic_cast<const ProcessOrdersEndEvent*>(&event)) ++ended;
  }
  std::vector<OrderItemIdentifiedEvent> identified;
  std::vector<ObjectOrderChangeEvent> changed;
  int ended = 0;
};

TEST(OrderEvents, CarryTheirFieldsInOrder) {
  EventSource source;
  OrderEventsSink sink;
  source.AddSink(&sink);
  // The results are checked right after the last Fire with no waiting, so the sink has to be
  // called before Fire returns.
  source.Fire(OrderItemIdentifiedEvent(u"O1", u"I1", 3, OBJECT_KIND_FAMILY, u"44"));
  source.Fire(ObjectOrderChangeEvent({OBJECT_KIND_SUBJECT, u"9"}, u"SET"));
  source.Fire(ProcessOrdersEndEvent());
  ASSERT_EQ(sink.identified.size(), 1u);
  const OrderItemIdentifiedEvent& e = sink.identified[0];
  EXPECT_EQ(e.OrderKey, CString(u"O1"));
  EXPECT_EQ(e.OrderItemKey, CString(u"I1"));
  EXPECT_EQ(e.Status, 3);
  EXPECT_EQ(e.Kind, OBJECT_KIND_FAMILY);
  EXPECT_EQ(e.ID, CString(u"44"));
  ASSERT_EQ(sink.changed.size(), 1u);
  EXPECT_EQ(sink.changed[0].Object, CTypedObjectID(OBJECT_KIND_SUBJECT, u"9"));
  EXPECT_EQ(sink.changed[0].OrderSetID, CString(u"SET"));
  EXPECT_EQ(sink.ended, 1);
  // The sink is declared after the source and is therefore destroyed first. Removing it keeps the
  // source from holding a pointer to a dead object.
  source.RemoveSink(&sink);
}

}  // namespace
