// The job file's orders storages: what the loader makes of them, and what a save writes back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/myexception.h"
#include "ordersvojfixture.h"

namespace {

using ordersvoj::Items;
using ordersvoj::OrdersJob;
using ordersvoj::PaperOrder;

// Writes the map without a schema mark, so the caller has to write that mark first.
void WriteMap(Archive& ar, const std::vector<std::pair<CObjectID, CPreOrderTable>>& entries) {
  CPreOrderTableMap map;
  for (const auto& [id, table] : entries) map.Set(id, table);
  WritePreOrderTableMap(ar, map);
}

// Builds the table of one object: pre-order id to items.
CPreOrderTable Table(std::initializer_list<std::pair<const char16_t*, CPreOrderItems>> preOrders) {
  CPreOrderTable table;
  for (const auto& [id, items] : preOrders) table.Set(id, items);
  return table;
}

// Lists the ids in the map's own order, so a comparison with a fixed list checks the order as well
// as the ids.
std::vector<CObjectID> Ids(const CPreOrderIdMap& preOrders) {
  std::vector<CObjectID> ids;
  for (const auto& entry : preOrders) ids.push_back(entry.first);
  return ids;
}

bool SameGroups(const CPreOrderGroups& a, const CPreOrderGroups& b) {
  // The size checks here and on the inner tables let one loop condition serve two iterators;
  // without them the second could run past its end.
  if (a.size() != b.size()) return false;
  for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
    if (x->first != y->first || x->second.size() != y->second.size()) return false;
    for (auto p = x->second.begin(), q = y->second.begin(); p != x->second.end(); ++p, ++q)
      if (p->first != q->first || !EqualPreOrderItems(p->second, q->second)) return false;
  }
  return true;
}

class OrdersVojFileTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running on a job that is half set up.
  void SetUp() override { ASSERT_TRUE(job.Setup()); }
  // Fetched anew at each use, because a reopen puts another back end in place and a reference kept
  // from before would belong to the old one.
  CTheDocumentVOJ& Voj() { return job.Voj(); }
  CTypedObjectID Anna() { return {OBJECT_KIND_SUBJECT, job.anna}; }
  OrdersJob job;
};

TEST_F(OrdersVojFileTest, AJobWithoutOrdersStoragesStartsBothCountersAtOne) {
  ASSERT_TRUE(job.SaveAndReopen());
  EXPECT_TRUE(Voj().GetAllOrderKeys().empty());
  EXPECT_TRUE(Voj().GetOrderSets().empty());
  EXPECT_TRUE(Voj().GetPreOrderGroups(Anna()).empty());
  // Pre-orders and order sets are numbered apart from each other, so the first of each is "1".
  EXPECT_EQ(Voj().AddObjectPreOrder(Anna(), Items({u"A"}), CString(), CString()), CString(u"1"));
  EXPECT_EQ(Voj().AddOrderSet(u"Spring"), CString(u"1"));
}

// Puts older stream forms into one file and follows the numbering. Anna's stored ids are 7, 0012
// and x9; 0012 counts as 12 and x9 is no number, so Bob's converted pre-order becomes 13 and the
// next new one 14. The vanished subject's id 40 does not count, or Bob would have got 41.
TEST_F(OrdersVojFileTest, LoaderMergesTablesNumbersConvertedPreOrdersAboveStoredOnesAndDropsVanished) {
  ASSERT_TRUE(job.SaveAndReopen());
  const CObjectID bob = job.bob;
  // A file written before folders had a set stream of their own.
  job.RemoveElement(u"@Orders");
  job.PutStream(u"@Orders", u"@Sets", [](Archive& ar) {
    CPreOrderSetNames names;
    names[CObjectID(u"3")] = u"Third";
    // An entry with an empty id is put in as well; GetOrderSets must leave it out and list "3"
    // alone.
    names[CObjectID()] = u"";
    WritePreOrderSetNames(ar, names);
  });
  job.PutStream(u"@Orders", u"@Table", [&](Archive& ar) {
    ar.WriteSchema(0x0100);
    WriteMap(ar,
             {{job.anna, Table({{u"7", Items({u"A"})}, {u"0012", Items({u"B"})}, {u"x9", Items({u"C"})}})},
              {CObjectID(u"gone"), Table({{u"40", Items({u"D"})}})}});
  });
  // Anna is in both forms (the first wins); Bob only in the older flat one.
  job.PutStream(u"@Orders", u"@Table2", [&](Archive& ar) {
    ar.WriteSchema(0x0100);
    // In this flat form the table's key is the subject and not a pre-order. There are no pre-order
    // ids in it, so the loader has to number what it takes over.
    CPreOrderTable flat;
    flat.Set(job.anna, Items({u"Z"}));
    flat.Set(bob, Items({u"P", u"Q"}));
    WritePreOrderTable(ar, flat);
  });
  // Only the families' set stream: folders fall back to it.
  job.PutStream(u"@Orders", u"@TableFamiliesX", [&](Archive& ar) {
    ar.WriteSchema(0x0100);
    // One table follows, for set 3 and customer C1 in that order; the queries below name the
    // customer first and then the set.
    ar.WriteDword(1);
    WriteObjectID(ar, CObjectID(u"3"));
    WriteObjectID(ar, CObjectID(u"C1"));
    CPreOrderTableMap map;
    map.Set(job.family, Table({{u"2", Items({u"F"})}}));
    // The folder's entry sits in the same map as the family's. The loader has to part them by
    // which ids the job knows as families and which as folders.
    map.Set(job.folder, Table({{u"5", Items({u"G"})}}));
    WritePreOrderTableMap(ar, map);
  });
  ASSERT_TRUE(job.Reopen());

  const CPreOrderIdMap anna = Voj().GetPreOrderItems(Anna(), CString(), CString());
  EXPECT_EQ(Ids(anna), (std::vector<CObjectID>{u"7", u"0012", u"x9"}));
  const CPreOrderIdMap converted = Voj().GetPreOrderItems({OBJECT_KIND_SUBJECT, bob}, CString(), CString());
  ASSERT_EQ(converted.size(), 1u);
  EXPECT_EQ(converted.begin()->first, CObjectID(u"13")) << "numbered above the largest stored id, 12";
  // Both items, P and Q, end up under one new pre-order instead of getting a number each.
  EXPECT_EQ(converted.begin()->second.size(), 2u);
  EXPECT_TRUE(Voj().GetPreOrderItems({OBJECT_KIND_SUBJECT, u"gone"}, CString(), CString()).empty());

  EXPECT_EQ(Voj().GetPreOrderItems({OBJECT_KIND_FAMILY, job.family}, u"C1", u"3").size(), 1u);
  EXPECT_EQ(Voj().GetPreOrderItems({OBJECT_KIND_FOLDER, job.folder}, u"C1", u"3").size(), 1u);
  // The ids are crossed here: a family's id asked for as a folder must find nothing, and the other
  // way round in the next line.
  EXPECT_TRUE(Voj().GetPreOrderItems({OBJECT_KIND_FOLDER, job.family}, u"C1", u"3").empty());
  EXPECT_TRUE(Voj().GetPreOrderItems({OBJECT_KIND_FAMILY, job.folder}, u"C1", u"3").empty());

  EXPECT_EQ(Voj().GetOrderSets(), (CIdList{u"3"}));
  EXPECT_EQ(Voj().AddObjectPreOrder(Anna(), Items({u"A"}), CString(), CString()), CString(u"14"));
  // The set counter goes on from the stored set 3 and is not moved by the pre-order numbers.
  EXPECT_EQ(Voj().AddOrderSet(u"Next"), CString(u"4"));
}

TEST_F(OrdersVojFileTest, PaperOrderWithoutCustomerTakesTheLastItemOwnerThatResolves) {
  // Items name their owner by key and not by id, so the keys are fetched for use in the streams
  // written below.
  const CString annaKey = Voj().GetItemKey(job.anna);
  const CString familyKey = Voj().GetFamilyKey(job.family);
  ASSERT_TRUE(job.SaveAndReopen());
  // I3 has an owner key that belongs to nobody, so it does not displace I2, and Anna becomes the
  // customer of O1.
  job.PutStream(u"@Orders2", u"@Table", [&](Archive& ar) {
    ar.WriteSchema(0x0100);
    COrders orders;
    orders.Add(
        PaperOrder(u"O1", {}, CString(),
                   {{u"I1", familyKey.GetString()}, {u"I2", annaKey.GetString()}, {u"I3", u"nobody"}}));
    COrder online = PaperOrder(u"O2", {}, CString(), {{u"I4", annaKey.GetString()}});
    // O2 has an item of Anna's too and differs in its source, so the source is what keeps its
    // customer from being filled in.
    online.Source = ORDER_SOURCE_ONLINE_PREORDER;
    orders.Add(online);
    WriteOrders(ar, orders);
  });
  job.PutStream(u"@Orders2", u"@ItemIdentifies", [&](Archive& ar) {
    ar.WriteSchema(0x0100);
    ar.WriteSchema(0x0100);
    ar.WriteDword(2);
    // Both entries have the same signature, so the loader must settle on one. The kind takes 16
    // bits in the stream, which is how 0xFFFF can come back as -1.
    for (const auto& [id, kind] : {std::pair{u"1", WORD(2)}, std::pair{u"2", WORD(0xFFFF)}}) {
      ar.WriteString(u"SIG");
      WriteObjectID(ar, CObjectID(id));
      ar.WriteWord(kind);
    }
  });
  ASSERT_TRUE(job.Reopen());
  EXPECT_EQ(Voj().GetOrder(u"O1").m_customer, Anna());
  EXPECT_EQ(Voj().GetOrder(u"O2").m_customer, CTypedObjectID()) << "online orders keep their reference";
  const CIdentifiedLookups lookups = Voj().GetIdentifiedLookups();
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups.at(u"SIG"), CTypedObjectID(-1, u"2")) << "the later entry wins, its kind read signed";
}

// The orders stream is well formed here, so the exception can be put down to the lookups alone: a
// bad lookup stream is not skipped, it fails the whole open.
TEST_F(OrdersVojFileTest, ABadLookupSchemaFailsTheOpenAfterTheOrders) {
  ASSERT_TRUE(job.SaveAndReopen());
  job.PutStream(u"@Orders2", u"@Table", [&](Archive& ar) {
    ar.WriteSchema(0x0100);
    COrders orders;
    orders.Add(PaperOrder(u"O1", {}, CString(), {}));
    WriteOrders(ar, orders);
  });
  job.PutStream(u"@Orders2", u"@ItemIdentifies", [&](Archive& ar) {
    ar.WriteSchema(0x0100);
    // The stream starts with two schema marks. The first is the usual 0x0100, so it is the second
    // one that gets refused.
    ar.WriteSchema(0x0200);
    ar.WriteDword(0);
  });
  // Clearing the flag first leaves the close nothing to save, so the streams just written stay as
  // they are.
  job.Voj().SetModified(false);
  job.Voj().CloseDocument();
  CTheDocumentVOJ reader(nullptr);
  EXPECT_THROW(reader.OpenDocument(CString(job.file.u16string().c_str()), 0), CMyException);
}

// The streams as another reader of compound files lists them.
std::string ListStreams(const std::filesystem::path& file) {
  // The list goes into a file beside the job, one stream a line with its storage in front, such as
  // "@Orders/@Sets".
  const std::string list = (file.parent_path() / "streams.txt").string();
  const std::string command =
      "/usr/bin/python3 -c \"import olefile,sys; f=olefile.OleFileIO(sys.argv[1]); "
      "print('\\n'.join('/'.join(e) for e in f.listdir()))\" '" +
      file.string() + "' > '" + list + "'";
  // A failure comes back as text and not as an exception. No stream name is in it, so the checks
  // fail and print this text as the list.
  if (std::system(command.c_str()) != 0) return "olefile failed";
  std::ifstream in(list);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fills each kind of order data through the back end, saves, and compares what a new back end
// reads. The pre-orders cover subject, family and folder, with and without a customer or a set,
// since these are spread over several streams.
TEST_F(OrdersVojFileTest, SaveAndReopenKeepsOrdersSetsPreOrdersLookupsAndPayments) {
  const CString annaKey = Voj().GetItemKey(job.anna);
  const CTypedObjectID folder(OBJECT_KIND_FOLDER, job.folder), family(OBJECT_KIND_FAMILY, job.family);
  const CString a = Voj().AddOrderSet(u"Autumn"), b = Voj().AddOrderSet(u"Winter");
  Voj().ProcessOrders(
      PaperOrder(u"O1", Anna(), a, {{u"I1", annaKey.GetString()}, {u"I2", annaKey.GetString()}}));
  COrder card = PaperOrder(u"O2", Anna(), CString(), {{u"I3", annaKey.GetString()}});
  // Sixteen digits go in; after the reopen twelve asterisks and the last four digits are left.
  card.PmtCcNumber = u"4111111111111111";
  Voj().ProcessOrders(card);
  const CString p1 = Voj().AddObjectPreOrder(Anna(), Items({u"A", u"B"}), CString(), CString());
  Voj().AddObjectPreOrder(Anna(), Items({u"C"}), u"C1", a);
  Voj().AddObjectPreOrder(family, Items({u"F"}), CString(), b);
  Voj().AddObjectPreOrder(folder, Items({u"G"}), u"C2", a);
  Voj().AddObjectPreOrder(folder, Items({u"H"}), CString(), CString());
  // A family whose id equals the folder's, as exported database jobs have them.
  FamilyRecord twin;
  twin.ID = job.folder;
  twin.Name = u"Twin";
  const CTypedObjectID twinFamily(OBJECT_KIND_FAMILY, Voj().AddFamily(twin, CString(), CString()));
  // The new family must keep the id it was given, or the clash with the folder that the rest of
  // the test relies on would not exist.
  ASSERT_EQ(twinFamily.id, job.folder);
  // Same id, same customer and same set as the folder's entry with G, so the kind alone tells them
  // apart. Two items here against one there show which was read.
  Voj().AddObjectPreOrder(twinFamily, Items({u"T1", u"T2"}), u"C2", a);
  Voj().AddIdentifiedLookup(u"KEY1", Anna());
  Voj().SetPrePaid(true);
  Voj().SetObjectPayment(family, false, CString());
  // The comment is passed by pointer. The cast makes the temporary string addressable, and the
  // string lives until the call has returned.
  Voj().SetObjectComment(Anna(), &static_cast<const CString&>(CString(u"cash")), CString());
  EXPECT_TRUE(Voj().IsModified());

  // Taken as copies before the reopen, because the back end that answers here is replaced by it.
  const auto groupsBefore = Voj().GetPreOrderGroups(Anna());
  const auto folderBefore = Voj().GetPreOrderGroups(folder);
  ASSERT_TRUE(job.SaveAndReopen());

  EXPECT_EQ(Voj().GetAllOrderKeys(), (std::vector<CString>{u"O1", u"O2"}));
  EXPECT_EQ(Voj().GetOrder(u"O1").m_items.Count(), 2);
  EXPECT_EQ(Voj().GetOrder(u"O1").PreOrderSetID, a);
  EXPECT_EQ(Voj().GetOrder(u"O2").PmtCcNumber, CString(u"************1111"));
  EXPECT_EQ(Voj().GetOrderSets(), (CIdList{a, b}));
  EXPECT_EQ(Voj().GetOrderSetName(b), CString(u"Winter"));
  EXPECT_TRUE(SameGroups(Voj().GetPreOrderGroups(Anna()), groupsBefore));
  EXPECT_TRUE(SameGroups(Voj().GetPreOrderGroups(folder), folderBefore));
  EXPECT_EQ(Voj().GetPreOrderItems(family, CString(), b).size(), 1u);
  EXPECT_TRUE(Voj().GetPreOrderItems(family, u"C2", a).empty()) << "the folder's entries stay the folder's";
  EXPECT_EQ(Voj().GetPreOrderItems(twinFamily, u"C2", a).begin()->second.size(), 2u);
  EXPECT_EQ(Voj().GetPreOrderItems(Anna(), CString(), CString()).at(p1).size(), 2u);
  EXPECT_EQ(Voj().GetIdentifiedLookups(), (CIdentifiedLookups{{u"KEY1", Anna()}}));
  EXPECT_TRUE(Voj().IsPrePaid());
  EXPECT_FALSE(Voj().GetObjectPayment(family, CString()));
  // Nothing was stored for Anna's payment, so this is the default answer, true, while the family's
  // stored false has survived.
  EXPECT_TRUE(Voj().GetObjectPayment(Anna(), u"any set"));
  // The comment was stored without a set and still answers when asked for with set 7.
  EXPECT_EQ(Voj().GetObjectComment(Anna(), u"7"), CString(u"cash"));
  // Two items of O1 and one of O2; empty filter lists let all of them through.
  EXPECT_EQ(Voj().GetObjectOrderItems(Anna(), {}, {}).size(), 3u);
  // Six pre-orders were added above, from Anna's first to the twin family's, so the counter must
  // go on with 7 after the reopen.
  EXPECT_EQ(Voj().AddObjectPreOrder(Anna(), Items({u"X"}), CString(), CString()), CString(u"7"));

  const std::string streams = ListStreams(job.file);
  // The line end is part of the search text; without it "@Orders/@Table" would already be found
  // inside "@Orders/@Table2".
  for (const char* name :
       {"@Orders2/@Table", "@Orders2/@ItemIdentifies", "@Orders/@Sets", "@Orders/@Table", "@Orders/@Table2",
        "@Orders/@TableX", "@Orders/@TableFamilies", "@Orders/@TableFamiliesX", "@Orders/@TableFolders1",
        "@Orders/@TableFolders2", "@Orders/@TableFoldersX", "@Payments/@Table"})
    EXPECT_NE(streams.find(std::string(name) + "\n"), std::string::npos) << name << " in\n" << streams;
  // The job has no packages, and the save must not make an empty storage for them.
  EXPECT_EQ(streams.find("@Packages"), std::string::npos);
}

}  // namespace
