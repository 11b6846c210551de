/*
 * Checks the order table, the orders and items inside it, and the versioned binary form in which
 * the table is stored. The first tests build records in memory and examine lookup, sorting,
 * copy-on-write sharing and derived values. The later ones compose bytes from nested fixtures
 * (table, order, item, images), read them with ReadOrders and compare fields, positions and
 * failures. The fixtures take a version number and emit just the fields that version has, which
 * makes them the reference for the layout. The reader accepts versions 1 to 10, while the writer
 * produces version 10 only.
 */
#include "orders/order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/archive.h"
#include "fixturebytes.h"

namespace {

// The typed customer id is left at its default because the stored form does not carry it; a value
// there would not survive a round trip.
COrder MakeOrder(int source, const CString& key, const CString& customer = CString()) {
  return COrder(source, 45000.25, key, customer, CTypedObjectID());
}

// The order key must match the order the item is put into, since the reader fills it from the
// enclosing order.
COrderItem MakeItem(const CString& itemKey, const CString& orderKey) {
  return COrderItem(itemKey, orderKey, ORDER_OWNER_SUBJECT, u"S1", CString(), u"PK", u"P1", u"Pack",
                    CString(), CString(), 1);
}

COrderComponent MakeComponent(std::vector<COrderComponentImage> images) {
  CSharedList<COrderComponentImage> list;
  for (auto& image : images) list.Append(image);
  return COrderComponent(u"PR", CString(), CString(), CString(), u"T", list, 1, 300);
}

TEST(OrderTable, FindAbsentAnswersTheEmptyOrder) {
  COrders orders;
  EXPECT_TRUE(orders.IsSorted());
  EXPECT_EQ(orders.GetItem(u"I").Status, -1);
  // Setting an item in an empty table adds nothing: after one Add, the count below is still 1.
  orders.SetItem(u"I", MakeItem(u"I", u"A"));
  EXPECT_EQ(orders.Find(u"A").Source, -1);
  orders.Add(MakeOrder(0, u"A"));
  const COrder& none = orders.Find(u"B");
  EXPECT_EQ(none.Source, -1);
  EXPECT_TRUE(none.OrderKey.IsEmpty());
  EXPECT_TRUE(none.m_items.IsEmpty());
  // A failed lookup returns a reference to one shared empty order, so the caller needs no null
  // check. A source of -1 tells it apart from a real order.
  EXPECT_EQ(&none, &COrders::EmptyOrder());
  EXPECT_EQ(orders.Count(), 1);
  EXPECT_EQ(orders.IndexOf(u"B"), -1);
}

TEST(OrderTable, SortsByKeyThenSourceCategoryThenCustomer) {
  COrders orders;
  // Sources 1 and 2 fall in category 1 and source 3 in category 2, so under key A both orders of
  // source 1 come before source 3, and the customer key settles their order.
  orders.Add(MakeOrder(2, u"K"));
  orders.Add(MakeOrder(3, u"A"));
  orders.Add(MakeOrder(0, u"K"));
  orders.Add(MakeOrder(1, u"A", u"c2"));
  orders.Add(MakeOrder(1, u"A", u"c1"));
  // Adding only marks the table as unsorted. The lookup on the next line does the sorting, which
  // is why the flag changes without an explicit sort call.
  EXPECT_FALSE(orders.IsSorted());
  EXPECT_EQ(orders.Find(u"K").Source, 0);
  EXPECT_TRUE(orders.IsSorted());
  const struct {
    const char16_t* key;
    int source;
    const char16_t* customer;
  } expected[] = {{u"A", 1, u"c1"}, {u"A", 1, u"c2"}, {u"A", 3, u""}, {u"K", 0, u""}, {u"K", 2, u""}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(orders.At(i).OrderKey, CString(expected[i].key));
    EXPECT_EQ(orders.At(i).Source, expected[i].source);
    EXPECT_EQ(orders.At(i).CustomerKey, CString(expected[i].customer));
  }
  // Two orders have key K, at positions 3 and 4; the index of the first is returned.
  EXPECT_EQ(orders.IndexOf(u"K"), 3);
}

TEST(OrderTable, ItemIndexPointsAtTheOrderSortedLast) {
  COrders orders;
  COrder paper = MakeOrder(0, u"K");
  paper.m_items.Append(MakeItem(u"I", u"K"));
  COrder online = MakeOrder(2, u"K");
  COrderItem other = MakeItem(u"X", u"K");
  online.m_items.Append(other);
  COrderItem shared = MakeItem(u"I", u"K");
  shared.Copies = 9;
  online.m_items.Append(shared);
  // The orders are added in reverse of their sorted order, so the result cannot depend on
  // insertion order. After sorting, the one with source 0 is at 0 and the one with source 2 at 1.
  orders.Add(online);
  orders.Add(paper);
  EXPECT_EQ(orders.GetItem(u"I").Copies, 9);
  EXPECT_EQ(orders.GetItem(u"none").m_ownerKind, ORDER_OWNER_NONE);
  EXPECT_EQ(orders.GetItem(u"none").Status, -1);

  // Orders sharing a key: the item is changed in the order that holds it, never in the first
  // order of that key.
  COrderItem changed = MakeItem(u"Z", u"K");
  // X exists only in the order at position 1. Replacing it with an item of another key keeps its
  // place in the list, and the table stays sorted because order keys are untouched.
  orders.SetItem(u"X", changed);
  EXPECT_EQ(orders.At(1).m_items[0].OrderItemKey, CString(u"Z"));
  EXPECT_EQ(orders.At(0).m_items[0].OrderItemKey, CString(u"I"));
  EXPECT_TRUE(orders.IsSorted());
  orders.SetItem(u"absent", changed);
  EXPECT_EQ(orders.At(0).m_items.Count(), 1);
  EXPECT_EQ(orders.At(1).m_items.Count(), 2);
}

TEST(OrderTable, RemoveClearsSortedEvenWhenAbsent) {
  COrders orders;
  orders.Add(MakeOrder(0, u"B"));
  orders.Add(MakeOrder(0, u"A"));
  // The lookup sorts the table, so the flag is set before Remove is called with an unknown key.
  EXPECT_EQ(orders.IndexOf(u"A"), 0);
  orders.Remove(u"none");
  EXPECT_FALSE(orders.IsSorted());
  EXPECT_EQ(orders.Count(), 2);
  orders.Remove(u"A");
  EXPECT_EQ(orders.Count(), 1);
  EXPECT_EQ(orders.At(0).OrderKey, CString(u"B"));
  orders.Add(MakeOrder(0, u"C"));
  orders.RemoveAt(0);
  EXPECT_EQ(orders.Count(), 1);
  EXPECT_EQ(orders.At(0).OrderKey, CString(u"C"));
}

TEST(OrderTable, CopiesShareUntilChanged) {
  COrders a;
  a.Add(MakeOrder(0, u"A"));
  COrders b = a;
  b.Add(MakeOrder(0, u"B"));
  EXPECT_EQ(a.Count(), 1);
  EXPECT_EQ(b.Count(), 2);

  COrder order = MakeOrder(0, u"A");
  order.m_items.Append(MakeItem(u"I", u"A"));
  COrder copy = order;
  // Copying an order copies no items: both lists refer to the same storage until one of them is
  // edited.
  EXPECT_TRUE(copy.m_items.SharesWith(order.m_items));
  // Edit gives this copy storage of its own before handing out access, so the original keeps its 1
  // copy.
  copy.m_items.Edit()[0].Copies = 5;
  EXPECT_EQ(order.m_items[0].Copies, 1);
}

TEST(Order, DerivedValues) {
  COrder order = MakeOrder(0, u"A");
  order.ProductsCost = 10;
  order.Discount = 2;
  order.Surcharge = 5;
  order.TaxIncluded = 4;
  // 10 - 2 = 8. The surcharge of 5 and the included tax of 4 are set but do not count in the
  // total.
  EXPECT_DOUBLE_EQ(order.GetCost(), 8);
  order.OptionsCost = 1;
  order.Deductions = 0.5;
  order.PostageCost = 3;
  order.Tax = 0.25;
  order.CcSurcharge = 0.75;
  // Added to the 8 from before: 8 + 1 - 0.5 + 3 + 0.25 + 0.75 = 12.5.
  EXPECT_DOUBLE_EQ(order.GetCost(), 12.5);

  const struct {
    // The categories equal (source + 1) / 2 rounded toward zero: 3 gives 2, and INT32_MIN gives
    // -2147483647 / 2 = -1073741823. The extreme value makes sure the calculation does not
    // overflow.
    int source, category, variant;
  } cases[] = {{0, 0, 1}, {1, 1, 1}, {2, 1, 2}, {3, 2, 1}, {4, 2, 2}, {INT32_MIN, -1073741823, 0}};
  for (const auto& c : cases) {
    order.Source = c.source;
    EXPECT_EQ(order.GetSourceCategory(), c.category) << c.source;
    EXPECT_EQ(order.GetSourceVariant(), c.variant) << c.source;
  }

  order.m_items.Append(MakeItem(u"I1", u"A"));
  order.m_items.Append(MakeItem(u"", u"A"));
  order.m_items.Append(MakeItem(u"I2", u"A"));
  // The item with an empty key is skipped, so the result can be shorter than the item list.
  EXPECT_EQ(order.GetItemKeys(), (std::vector<CString>{u"I1", u"I2"}));
}

// Puts images into a fixed order before comparing, so the tests do not depend on the order in
// which the image sets are returned.
std::vector<COrderComponentImage> Sorted(std::vector<COrderComponentImage> images) {
  std::sort(images.begin(), images.end(), [](const auto& a, const auto& b) {
    return std::tie(a.Sequence, a.ImageKey, a.BackgroundKey) <
           std::tie(b.Sequence, b.ImageKey, b.BackgroundKey);
  });
  return images;
}

TEST(OrderItem, ImageSets) {
  // The first two share an image key and differ in sequence, which makes them different images for
  // the set operations.
  const COrderComponentImage a(1, u"img1", u""), a2(2, u"img1", u""), b(1, u"img2", u"bg");
  COrderItem item = MakeItem(u"I", u"A");
  EXPECT_TRUE(item.GetCommonImages().empty());
  item.m_components.Append(MakeComponent({a, a, a2, b}));
  // With a single component the common set is that component's images, with the repeated entry
  // counted once.
  EXPECT_EQ(Sorted(item.GetCommonImages()), Sorted({a, a2, b}));
  item.m_components.Append(MakeComponent({a2, COrderComponentImage(3, u"img3", u"")}));
  // Only the image with sequence 2 is in both components. The one with sequence 1 has the same
  // image key but does not match.
  EXPECT_EQ(Sorted(item.GetCommonImages()), Sorted({a2}));
  EXPECT_EQ(Sorted(item.GetAllImages()), Sorted({a, a2, b, COrderComponentImage(3, u"img3", u"")}));
}

TEST(OrderItem, StringHashWraps) {
  EXPECT_EQ(OrderStringHash(CString()), 0u);
  // Each step multiplies by 33 and adds the next UTF-16 unit: 97 * 33 + 98 = 3299.
  EXPECT_EQ(OrderStringHash(u"ab"), 97u * 33 + 98);
  // 33^7 passes 2^32: the hash wraps instead of growing.
  uint32_t h = 0;
  // The expected value is computed in uint32_t, whose overflow is defined as reduction modulo
  // 2^32.
  for (int i = 0; i < 8; ++i) h = h * 33 + 0xFFFF;
  EXPECT_EQ(OrderStringHash(CString(std::u16string(8, u'\xFFFF'))), h);
}

TEST(Order, CardNumberMask) {
  // The last four characters stay and each one before them becomes a star, so five characters give
  // one star. Masking an already masked number changes nothing, which lets a table be read and
  // written repeatedly.
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {{u"", u""},
               {u"1234", u"1234"},
               {u"12345", u"*2345"},
               {u"4111111111111111", u"************1111"},
               {u"************1111", u"************1111"}};
  for (const auto& c : cases) EXPECT_EQ(MaskCardNumber(c.in), CString(c.out));
}

// ---- The stored order table ----

// The Part's field table, version by version; every field carries a value of its own.
void ItemImages(FixtureBytes& f) {
  f.l(2);
  f.w(0x0100).l(1).s("IMG1").s("");
  f.w(0x0100).l(2).s("IMG2").s("BG");
}

// Builds one stored item. Its bytes hold the item key but not the key of the order; the reader has
// to supply that.
FixtureBytes ItemFixture(int v, const std::string& key, int components) {
  FixtureBytes f;
  f.id("P1").s(key).w(0xFFFF).s("").s("PK").s("CODE").s("Pack").s("Q").s("<portrait>pose=1</portrait>");
  f.l(2).d(4.5);
  f.l(components);
  for (int c = 0; c < components; ++c) {
    f.w(0x0100).s("PR" + std::to_string(c)).s("opt").s("TPL").l(1).l(300);
    // From version 7 each component carries its own images. Earlier versions store one list for
    // the whole item, after the last component.
    if (v >= 7) ItemImages(f);
  }
  if (v < 7) ItemImages(f);
  // The names "Size" and "size" differ in case only, to test how the reader handles duplicates.
  f.l(3).w(0x0100).s("Size").s("big").w(0x0100).s("size").s("small").w(0x0100).s("Note").s("n");
  f.w(0xFFFE);  // status -2
  f.w(1).w(0x0100).s("Ann").s("555").s("a@b.c").s("");
  f.w(0x0100).w(2).s("Lee").s("Ann").s("").s("5B").s("");
  return f;
}

// Builds one stored order without a schema word, since the version comes from the table header.
// The value 77 for the reserved field makes it visible if the reader puts it into some other
// field.
FixtureBytes OrderFixture(int v, const std::string& key, const std::string& card, int items = 1,
                          int components = 1, int32_t reserved = 77) {
  FixtureBytes f;
  f.l(2).d(45000.5).s(key).s("CUST");
  if (v >= 9) f.s("en");
  f.d(10).d(2);
  if (v >= 8) f.d(1.5).d(0.5);
  f.d(3);
  if (v >= 9) f.d(5);
  f.d(0.7);
  if (v >= 9) f.d(0.2);
  if (v >= 3) f.d(0.3);
  f.s("EUR").l(reserved);
  if (v >= 2) f.s("Ann").s("Lee");
  f.s("Street").s("City").s("ST").s("12345").s("Land").s("LD");
  if (v >= 4) f.s("DLV");
  f.s("notes");
  // Only version 1 has this block. Its closing 0.9 is the card surcharge, which version 2 lacks
  // and later versions store as 0.3 beside the tax.
  if (v == 1) f.s("x").s("y").w(1).w(2).s("p").s("q").s("r").d(0.9);
  f.w(1).s("card").s("ref").s("visa").s(card);
  if (v == 1) f.s("z");
  f.d(12.5).s("EUR").s("");
  if (v >= 6) f.id("7");
  if (v == 10) f.w(3);
  if (v >= 9) {
    f.l(1).w(0x0100).s("S1").d(5);
    f.l(1).w(0x0100).s("VAT").d(0.2).d(10).d(2);
  }
  // Orders before version 5 end without any items, not even a count.
  if (v >= 5) {
    f.l(items);
    for (int i = 0; i < items; ++i) f.Append(ItemFixture(v, key + "-" + std::to_string(i), components));
  }
  return f;
}

FixtureBytes TableFixture(uint16_t schema, const std::vector<FixtureBytes>& orders) {
  FixtureBytes f;
  f.w(schema).l(int32_t(orders.size()));
  for (const auto& o : orders) f.Append(o);
  return f;
}

TEST(OrderTableForm, Versions) {
  // The high byte of the schema word selects the version, so 0x0105 is read as version 1. The
  // third column is the expected card surcharge, which depends on where the version stores it, if
  // at all.
  const struct {
    uint16_t schema;
    int v;
    double cc;
  } cases[] = {{0x0100, 1, 0.9}, {0x0105, 1, 0.9}, {0x0200, 2, 0},   {0x0400, 4, 0.3},
               {0x0500, 5, 0.3}, {0x0900, 9, 0.3}, {0x0A00, 10, 0.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    const FixtureBytes bytes = TableFixture(c.schema, {OrderFixture(c.v, "O1", "4111111111111111")});
    ArchiveMemory ar(bytes.Bytes().data(), int(bytes.Size()));
    COrders orders;
    ReadOrders(ar, orders);
    // Landing exactly on the end catches a field that is read with the wrong width or in the wrong
    // version, even when no later value looks odd.
    EXPECT_EQ(ar.GetPosition(), bytes.Size());
    ASSERT_EQ(orders.Count(), 1);
    const COrder& o = orders.At(0);
    EXPECT_EQ(o.Source, 2);
    EXPECT_EQ(o.OrderDate, 45000.5);
    EXPECT_EQ(o.OrderKey, CString(u"O1"));
    EXPECT_EQ(o.CustomerKey, CString(u"CUST"));
    EXPECT_EQ(o.m_customer, CTypedObjectID());
    EXPECT_EQ(o.Language, CString(c.v >= 9 ? u"en" : u""));
    EXPECT_EQ(o.ProductsCost, 10);
    EXPECT_EQ(o.Discount, 2);
    EXPECT_EQ(o.OptionsCost, c.v >= 8 ? 1.5 : 0);
    EXPECT_EQ(o.Deductions, c.v >= 8 ? 0.5 : 0);
    EXPECT_EQ(o.PostageCost, 3);
    EXPECT_EQ(o.Surcharge, c.v >= 9 ? 5 : 0);
    EXPECT_EQ(o.Tax, 0.7);
    EXPECT_EQ(o.TaxIncluded, c.v >= 9 ? 0.2 : 0);
    EXPECT_EQ(o.CcSurcharge, c.cc);
    EXPECT_EQ(o.Currency, CString(u"EUR"));
    EXPECT_EQ(o.Firstname, CString(c.v >= 2 ? u"Ann" : u""));
    EXPECT_EQ(o.Lastname, CString(c.v >= 2 ? u"Lee" : u""));
    EXPECT_EQ(o.Address, CString(u"Street"));
    EXPECT_EQ(o.CountryCode, CString(u"LD"));
    EXPECT_EQ(o.DeliveryOptionCode, CString(c.v >= 4 ? u"DLV" : u""));
    EXPECT_EQ(o.Notes, CString(u"notes"));
    EXPECT_EQ(o.Paid, 1);
    EXPECT_EQ(o.PmtCcType, CString(u"visa"));
    // The reader keeps what the file holds.
    EXPECT_EQ(o.PmtCcNumber, CString(u"4111111111111111"));
    EXPECT_EQ(o.PmtAmount, 12.5);
    EXPECT_EQ(o.PmtCurrency, CString(u"EUR"));
    // A field that the version does not store is left at its default, here an empty id before
    // version 6.
    EXPECT_EQ(o.PreOrderSetID, CObjectID(c.v >= 6 ? u"7" : u""));
    EXPECT_EQ(o.Existence, c.v == 10 ? 3 : 0);
    EXPECT_EQ(o.m_surcharges.Count(), c.v >= 9 ? 1 : 0);
    EXPECT_EQ(o.m_taxes.Count(), c.v >= 9 ? 1 : 0);
    if (c.v >= 9) {
      EXPECT_EQ(o.m_surcharges[0], (COrderSurcharge{u"S1", 5}));
      EXPECT_EQ(o.m_taxes[0], (COrderTax{u"VAT", 0.2, 10, 2}));
    }
    ASSERT_EQ(o.m_items.Count(), c.v >= 5 ? 1 : 0);
    if (c.v < 5) continue;
    const COrderItem& item = o.m_items[0];
    EXPECT_EQ(item.PreOrderID, CObjectID(u"P1"));
    EXPECT_EQ(item.OrderItemKey, CString(u"O1-0"));
    EXPECT_EQ(item.OrderKey, CString(u"O1"));
    // The stored word is 0xFFFF, so the owner kind is read as a signed 16-bit value.
    EXPECT_EQ(item.m_ownerKind, -1);
    EXPECT_EQ(item.PackageOptions, CString(u"<portrait>pose=1</portrait>"));
    EXPECT_EQ(item.Copies, 2);
    EXPECT_EQ(item.Cost, 4.5);
    EXPECT_EQ(item.Status, -2);
    EXPECT_EQ(item.m_contact, (COrderItemContact{u"Ann", u"555", u"a@b.c", u""}));
    EXPECT_EQ(item.Identification().DisplayText(), CString(u"Lee, Ann [5B]"));
    ASSERT_EQ(item.m_components.Count(), 1);
    EXPECT_EQ(item.m_components[0].ProductKey, CString(u"PR0"));
    EXPECT_EQ(item.m_components[0].ProductOptions, CString(u"opt"));
    EXPECT_EQ(item.m_components[0].TemplateCode, CString(u"TPL"));
    EXPECT_EQ(item.m_components[0].DigitalDPI, 300);
    EXPECT_EQ(item.m_components[0].m_images.Count(), 2);
    // "Size" and "size" are one name; the first value stays.
    ASSERT_EQ(item.m_texts.size(), 2u);
    // The lookup uses a third spelling, so the map itself ignores case and not just the reader.
    EXPECT_EQ(item.m_texts.at(u"SIZE"), CString(u"big"));
  }
}

TEST(OrderTableForm, SchemaWords) {
  // Version 0 and versions above 10 are refused. So are 0x0201 and 0x0A01: the nonzero low byte
  // that version 1 tolerates is not accepted there.
  for (uint16_t schema : {0x0000, 0x0201, 0x0B00, 0x0A01, 0x00FF, 0x1000}) {
    const FixtureBytes bytes = FixtureBytes().w(schema).l(0);
    const std::string failure = ReadFailure(bytes.Bytes(), [](Archive& ar) {
      COrders orders;
      ReadOrders(ar, orders);
    });
    EXPECT_NE(failure.find("Bad schema"), std::string::npos) << schema;
    EXPECT_NE(failure.find("order.cpp("), std::string::npos) << failure;
  }
}

TEST(OrderTableForm, EntrySchemaChecked) {
  // A text entry with schema 0x0101 inside an item.
  FixtureBytes order = OrderFixture(10, "O1", "1");
  std::vector<uint8_t> bytes = TableFixture(0x0A00, {order}).Bytes();
  const std::vector<uint8_t> sizeEntry = FixtureBytes().w(0x0100).s("Size").Bytes();
  // The search finds the first text entry by its schema word and name, which spares the test a
  // hard-coded offset. Changing its first byte alters the low half of the schema to 0x0101.
  auto at = std::search(bytes.begin(), bytes.end(), sizeEntry.begin(), sizeEntry.end());
  ASSERT_NE(at, bytes.end());
  at[0] = 0x01;
  EXPECT_NE(ReadFailure(bytes,
                        [](Archive& ar) {
                          COrders orders;
                          ReadOrders(ar, orders);
                        })
                .find("Bad schema"),
            std::string::npos);
}

TEST(OrderTableForm, Version5ItemImagesGoToEveryComponent) {
  const FixtureBytes bytes = TableFixture(0x0500, {OrderFixture(5, "O1", "", 1, 3)});
  ArchiveMemory ar(bytes.Bytes().data(), int(bytes.Size()));
  COrders orders;
  ReadOrders(ar, orders);
  const COrderItem& item = orders.At(0).m_items[0];
  ASSERT_EQ(item.m_components.Count(), 3);
  const std::vector<COrderComponentImage> expected = {{1, u"IMG1", u""}, {2, u"IMG2", u"BG"}};
  // The comparison is made without sorting, so the images must also keep their stored order in
  // each component.
  for (const COrderComponent& component : item.m_components) EXPECT_EQ(component.m_images.Items(), expected);
  EXPECT_EQ(Sorted(item.GetCommonImages()), expected);
}

TEST(OrderTableForm, CountsOfZeroOrLessReadNothing) {
  for (int32_t count : {0, -1, INT32_MIN}) {
    // The extra byte would be consumed if a negative count were taken as a large unsigned one. The
    // reader must stop after 2 + 4 = 6 bytes and still drop the old order.
    FixtureBytes bytes = FixtureBytes().w(0x0A00).l(count).b(0xEE);
    ArchiveMemory ar(bytes.Bytes().data(), int(bytes.Size()));
    COrders orders;
    orders.Add(MakeOrder(0, u"old"));
    ReadOrders(ar, orders);
    EXPECT_EQ(orders.Count(), 0);
    EXPECT_EQ(ar.GetPosition(), 6u);
  }
}

TEST(OrderTableForm, ShortReadKeepsTheOrdersBefore) {
  const FixtureBytes bytes = TableFixture(0x0A00, {OrderFixture(10, "O1", ""), OrderFixture(10, "O2", "")});
  // The 6 bytes are the table's schema word and count, so this is the offset where the second
  // order begins.
  const size_t first = 6 + OrderFixture(10, "O1", "").Size();
  // The cuts fall just after the start of the second order, further inside it, and one byte before
  // its end. An order that is not complete is never added.
  for (size_t cut : {first + 1, first + 40, bytes.Size() - 1}) {
    const std::vector<uint8_t> part = bytes.Cut(cut);
    ArchiveMemory ar(part.data(), int(part.size()));
    COrders orders;
    EXPECT_THROW(ReadOrders(ar, orders), Archive::EndOfFile);
    ASSERT_EQ(orders.Count(), 1);
    EXPECT_EQ(orders.At(0).OrderKey, CString(u"O1"));
  }
}

TEST(OrderTableForm, WriterGivesVersion10WithTheCardNumberMasked) {
  const FixtureBytes stored = TableFixture(0x0A00, {OrderFixture(10, "O1", "4111111111111111", 2, 2)});
  ArchiveMemory in(stored.Bytes().data(), int(stored.Size()));
  COrders orders;
  ReadOrders(in, orders);

  ArchiveMemory out(256);
  WriteOrders(out, orders);
  // Byte for byte the stored form, with the card number masked, the reserved field 0 and the item
  // texts ("Size" kept, "size" dropped) in name order.
  std::vector<uint8_t> expected =
      TableFixture(0x0A00, {OrderFixture(10, "O1", "************1111", 2, 2, 0)}).Bytes();
  const std::vector<uint8_t> texts = FixtureBytes()
                                         .l(3)
                                         .w(0x0100)
                                         .s("Size")
                                         .s("big")
                                         .w(0x0100)
                                         .s("size")
                                         .s("small")
                                         .w(0x0100)
                                         .s("Note")
                                         .s("n")
                                         .Bytes();
  const std::vector<uint8_t> written =
      FixtureBytes().l(2).w(0x0100).s("Note").s("n").w(0x0100).s("Size").s("big").Bytes();
  // The fixture has two items, so the block occurs twice. The search restarts from the beginning
  // each time because erase and insert invalidate the iterators. The loop ends because the
  // replacement does not contain the searched block.
  for (auto at = std::search(expected.begin(), expected.end(), texts.begin(), texts.end());
       at != expected.end(); at = std::search(expected.begin(), expected.end(), texts.begin(), texts.end())) {
    at = expected.erase(at, at + texts.size());
    expected.insert(at, written.begin(), written.end());
  }
  EXPECT_EQ(ArchiveBytes(out), expected);

  // The same archive is read back, so its position has to return to the start first.
  out.Seek(0, 0);
  COrders back;
  ReadOrders(out, back);
  ASSERT_EQ(back.Count(), 1);
  // The number in memory is replaced before comparing, because masking is the one difference
  // expected between the two orders.
  COrder masked = orders.At(0);
  masked.PmtCcNumber = u"************1111";
  EXPECT_EQ(back.At(0), masked);
}

TEST(OrderTableForm, WriterRoundTripsEveryField) {
  COrder order(4, 45123.75, u"K\u00e9y", u"C", CTypedObjectID());
  order.Language = u"de";
  order.ProductsCost = 1;
  order.OptionsCost = 2;
  order.Discount = 3;
  order.Deductions = 4;
  order.PostageCost = 5;
  order.Surcharge = 6;
  order.Tax = 7;
  order.TaxIncluded = 8;
  order.CcSurcharge = 9;
  order.Currency = u"CHF";
  order.Firstname = u"F";
  order.Notes = u"line\r\nbreak";
  order.Paid = -1;
  // With fewer than five characters nothing gets masked, so the order can be compared whole after
  // the round trip.
  order.PmtCcNumber = u"123";
  order.Existence = -2;
  order.PreOrderSetID = u"set";
  order.m_surcharges.Append({u"A", 1.25});
  order.m_taxes.Append({u"T", 1, 2, 3});
  COrderItem item = MakeItem(u"I", u"K\u00e9y");
  item.m_ownerKind = ORDER_OWNER_FAMILY;
  item.m_texts[u"a"] = u"b";
  item.m_identification = std::make_shared<COrderItemIdentifiyFolder>(u"N", u"1", u"F", u"E");
  item.m_components.Append(MakeComponent({{1, u"i", u"b"}}));
  order.m_items.Append(item);
  // This item has no owner, components, texts or identification, which covers the empty form of
  // those parts beside the full item.
  COrderItem bare = MakeItem(u"J", u"K\u00e9y");
  bare.m_ownerKind = ORDER_OWNER_NONE;
  bare.m_ownerKey = CString();
  order.m_items.Append(bare);
  COrders orders;
  orders.Add(order);
  orders.Add(MakeOrder(0, u"second"));

  ArchiveMemory out(256);
  WriteOrders(out, orders);
  out.Seek(0, 0);
  COrders back;
  ReadOrders(out, back);
  ASSERT_EQ(back.Count(), 2);
  // One comparison covers all the fields set above; a field the writer or reader leaves out makes
  // the orders unequal.
  EXPECT_EQ(back.Find(u"K\u00e9y"), order);
  EXPECT_EQ(back.Find(u"second"), MakeOrder(0, u"second"));
}

}  // namespace
