// Reading stored queue lists and queue catalogues, byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "../orders/fixturebytes.h"
#include "document/detailsvalues.h"
#include "queues/queuelist.h"
#include "queues/queues.h"

namespace {

// Builds stored queue lists and catalogues byte by byte, reads them with the real readers and
// checks the fields or the failure text. EntryBytes lays out one entry for a given version,
// ListBytes puts entries behind a list header, and ReadListBytes reads the result as queue Q7.
// Entries before version 6 store no kind for their object, so they take the default kind that
// ReadListBytes passes in.
constexpr int32_t kDefaultOwnerKind = OBJECT_KIND_FOLDER;

// A typed id is stored as a schema word with 1 in its high byte and the kind in its low byte,
// followed by the text.
FixtureBytes& Typed(FixtureBytes& bytes, int kind, const std::string& text) {
  return bytes.w(uint16_t(0x0100 | kind)).s(text);
}

// Taken from the real writer, so the fixtures here need not know the layout of detail values.
FixtureBytes DetailValuesBytes() {
  ArchiveMemory ar(64);
  CDetailValues values;
  values.SetValue(u"3", _variant_t(u"x"));
  WriteDetailValues(ar, values);
  FixtureBytes bytes;
  for (uint8_t b : ArchiveBytes(ar)) bytes.b(b);
  return bytes;
}

FixtureBytes PackCopiesBytes(int32_t copies, int32_t flags, uint16_t schema = 0x0100) {
  FixtureBytes bytes;
  bytes.w(schema).id("Layout").id("Item").Append(DetailValuesBytes()).l(copies).l(flags);
  return bytes;
}

// The stored numbers of one entry. The customer text is used only by versions 3 to 5, since
// version 6 and later write a typed customer.
struct EntryFixture {
  uint16_t schema;
  int32_t rawKind = 2;
  std::string customerText = "Cust";
  int32_t copies = 3;
};

// One entry laid out as version M of the stored form writes it.
FixtureBytes EntryBytes(const EntryFixture& f) {
  // The high byte is the version: 0x0405 gives 4, and the 5 does not change the layout.
  const int m = f.schema >> 8;
  FixtureBytes bytes;
  bytes.w(f.schema).id("P1").l(f.rawKind);
  if (m >= 6)
    Typed(bytes, OBJECT_KIND_SUBJECT, "S1");
  else
    bytes.id("S1");
  if (m >= 2) bytes.s("pose");
  if (m >= 6)
    Typed(bytes, OBJECT_KIND_CUSTOMER, "C9");
  else if (m >= 3)
    bytes.s(f.customerText);
  // Version 4 brings the object list, a count and its ids; from version 6 the kind of the objects
  // stands before the count.
  if (m >= 4) {
    if (m >= 6) bytes.l(OBJECT_KIND_FAMILY);
    bytes.l(2).id("I1").id("I2");
  }
  bytes.Append(PackCopiesBytes(f.copies, 1));
  if (m >= 7) {
    bytes.id("Comp").id("Grp");
    Typed(bytes, OBJECT_KIND_SUBJECT, "F1");
    bytes.l(300).s("a@b");
  }
  if (m >= 8) bytes.s("view");
  return bytes;
}

// The header is a two-byte schema and a four-byte count, so the first entry starts at offset 6.
FixtureBytes ListBytes(std::initializer_list<FixtureBytes> entries, uint16_t schema = 0x0100) {
  FixtureBytes bytes;
  bytes.w(schema).l(int32_t(entries.size()));
  for (const FixtureBytes& e : entries) bytes.Append(e);
  return bytes;
}

// Without a failure pointer the read must succeed. With one, the failure text goes there, and the
// list returned holds whatever was read before the failure.
CQueueList ReadListBytes(const std::vector<uint8_t>& bytes, std::string* failure = nullptr) {
  CQueueList list;
  const std::string text = ReadFailure(bytes, [&](Archive& inner) {
    CQueueArchive ar(inner, u"Q7", kDefaultOwnerKind);
    ReadQueueList(ar, list);
  });
  if (failure) {
    *failure = text;
  } else {
    EXPECT_EQ(text, "");
  }
  return list;
}

TEST(QueueListForm, EveryVersionReadsItsFields) {
  for (int m = 1; m <= 8; ++m) {
    SCOPED_TRACE(m);
    const CQueueList list = ReadListBytes(ListBytes({EntryBytes({uint16_t(m << 8)})}).Bytes());
    ASSERT_EQ(list.GetCount(), 1);
    const CQueueEntry& e = list.Find(u"P1");
    // The queue's key is not in the bytes; it comes from the archive the list is read through.
    EXPECT_EQ(e.QueueKey, CString(u"Q7"));
    EXPECT_EQ(e.PageNumber, 1);
    EXPECT_EQ(e.PageKind, 2);
    EXPECT_EQ(e.Object, CTypedObjectID(m >= 6 ? OBJECT_KIND_SUBJECT : kDefaultOwnerKind, u"S1"));
    EXPECT_EQ(e.Pose, CString(m >= 2 ? u"pose" : u""));
    // Versions 3 to 5 store the customer as bare text, which is read as an id of kind 3; before
    // that there is no customer.
    const CTypedObjectID customer = m >= 6   ? CTypedObjectID(OBJECT_KIND_CUSTOMER, u"C9")
                                    : m >= 3 ? CTypedObjectID(3, u"Cust")
                                             : CTypedObjectID();
    EXPECT_EQ(e.Owner, customer);
    // Versions 4 and 5 store no kind for the objects, and they are read as images.
    EXPECT_EQ(e.Objects.kind, m >= 6 ? OBJECT_KIND_FAMILY : m >= 4 ? OBJECT_KIND_IMAGE : 0);
    EXPECT_EQ(e.Objects.ids, (m >= 4 ? std::vector<CString>{u"I1", u"I2"} : std::vector<CString>{}));
    EXPECT_EQ(e.Layout, CString(u"Layout"));
    EXPECT_EQ(e.Item, CString(u"Item"));
    EXPECT_EQ(e.Copies, 3);
    EXPECT_EQ(e.Flags, 1);
    EXPECT_EQ(e.CompositePageID, CString(m >= 7 ? u"Comp" : u""));
    EXPECT_EQ(e.GroupPageID, CString(m >= 7 ? u"Grp" : u""));
    EXPECT_EQ(e.Featured, m >= 7 ? CTypedObjectID(OBJECT_KIND_SUBJECT, u"F1") : CTypedObjectID());
    EXPECT_EQ(e.Digital.DPI, m >= 7 ? 300 : 0);
    EXPECT_EQ(e.Digital.Email, CString(m >= 7 ? u"a@b" : u""));
    EXPECT_EQ(e.Digital.Mode, 0);
    EXPECT_EQ(e.View, CString(m >= 8 ? u"view" : u""));
    // The objects are indexed under the kind that was read.
    if (m >= 4) {
      EXPECT_TRUE(list.HasObject(e.Objects.kind, u"I2"));
    }
  }
}

TEST(QueueListForm, SchemaMinorIsIgnoredAndUnknownMajorsRefused) {
  const CQueueList list = ReadListBytes(ListBytes({EntryBytes({0x0405})}).Bytes());
  EXPECT_EQ(list.Find(u"P1").Objects.kind, OBJECT_KIND_IMAGE);
  EXPECT_EQ(list.Find(u"P1").Owner, CTypedObjectID(3, u"Cust"));
  for (uint16_t schema : {uint16_t(0x0900), uint16_t(0x0005)}) {
    std::string failure;
    FixtureBytes bad = EntryBytes({0x0800});
    std::vector<uint8_t> bytes = ListBytes({bad}).Bytes();
    // Overwrites the schema of the first entry, right after the six header bytes and low byte
    // first. 0x0900 is a version past the last known one, and 0x0005 has version 0.
    bytes[6] = uint8_t(schema & 0xFF);
    bytes[7] = uint8_t(schema >> 8);
    ReadListBytes(bytes, &failure);
    EXPECT_NE(failure.find("Bad schema"), std::string::npos) << failure;
    EXPECT_NE(failure.find("queuelist.cpp("), std::string::npos) << failure;
  }
}

// Before version 6 the stored kinds 0 and 1 both read as -1, while other kinds such as 5 stay as
// they are; from version 6 on, 0 and 1 are kept. An empty customer text gives an empty customer,
// not one of kind 3.
TEST(QueueListForm, OldKindsAndCustomers) {
  const struct {
    EntryFixture fixture;
    int32_t kind;
    CTypedObjectID customer;
  } cases[] = {
      {{0x0500, 1}, -1, {3, u"Cust"}},
      {{0x0500, 0}, -1, {3, u"Cust"}},
      {{0x0500, 5}, 5, {3, u"Cust"}},
      {{0x0600, 1}, 1, {OBJECT_KIND_CUSTOMER, u"C9"}},
      {{0x0600, 0}, 0, {OBJECT_KIND_CUSTOMER, u"C9"}},
      {{0x0300, 2, ""}, 2, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    const CQueueList list = ReadListBytes(ListBytes({EntryBytes(c.fixture)}).Bytes());
    EXPECT_EQ(list.Find(u"P1").PageKind, c.kind);
    EXPECT_EQ(list.Find(u"P1").Owner, c.customer);
  }
}

TEST(QueueListForm, KindThreeIsRefusedAfterTheObjects) {
  std::string failure;
  const FixtureBytes good = EntryBytes({0x0800, 2});
  FixtureBytes badEntry = EntryBytes({0x0800, 3});
  const CQueueList list = ReadListBytes(ListBytes({good, badEntry}).Bytes(), &failure);
  EXPECT_NE(failure.find("BadClass"), std::string::npos) << failure;
  EXPECT_NE(failure.find("queuelist.cpp("), std::string::npos) << failure;
  // The good entry read before the refused one stays in the list.
  EXPECT_EQ(list.GetCount(), 1);

  // The refusal comes before the pack copies, so an entry cut after its objects meets it too.
  FixtureBytes cut;
  // Version 6 with kind 3, ending after the object ids and without pack copies. Were the kind
  // checked later, this would fail with an end of file instead.
  cut.w(0x0600).id("P1").l(3);
  Typed(cut, OBJECT_KIND_SUBJECT, "S1").s("pose");
  Typed(cut, OBJECT_KIND_CUSTOMER, "C9").l(OBJECT_KIND_IMAGE).l(1).id("I1");
  ReadListBytes(ListBytes({cut}).Bytes(), &failure);
  EXPECT_NE(failure.find("BadClass"), std::string::npos) << failure;
}

TEST(QueueListForm, SchemasOfListAndPackCopiesAreChecked) {
  std::string failure;
  ReadListBytes(ListBytes({EntryBytes({0x0800})}, 0x0200).Bytes(), &failure);
  // The source file named in the failure tells which check refused the data: the list's own here,
  // that of the pack copies below.
  EXPECT_NE(failure.find("queuelist.cpp("), std::string::npos) << failure;

  FixtureBytes entry;
  // In version 1 only the key, the kind and the object stand before the pack copies.
  entry.w(0x0100).id("P1").l(2).id("S1").Append(PackCopiesBytes(1, 0, 0x0200));
  ReadListBytes(ListBytes({entry}).Bytes(), &failure);
  EXPECT_NE(failure.find("Bad schema"), std::string::npos) << failure;
  EXPECT_NE(failure.find("packcopies.cpp("), std::string::npos) << failure;
}

TEST(QueueListForm, SequencesFollowTheStreamAndShortDataKeepsWhatWasRead) {
  FixtureBytes second = EntryBytes({0x0800});
  std::vector<uint8_t> secondBytes = second.Bytes();
  // The text starts at offset 5, after the two-byte schema and the three bytes that come before an
  // id's text.
  secondBytes[5] = 'Q';  // the key's text "P1" becomes "Q1"
  FixtureBytes b;
  for (uint8_t x : secondBytes) b.b(x);
  // An older version than its neighbours, which shows that each entry is read by its own schema.
  FixtureBytes third = EntryBytes({0x0700});
  std::vector<uint8_t> thirdBytes = third.Bytes();
  thirdBytes[5] = 'R';
  FixtureBytes c;
  for (uint8_t x : thirdBytes) c.b(x);
  const FixtureBytes all = ListBytes({EntryBytes({0x0800}), b, c});

  const CQueueList list = ReadListBytes(all.Bytes());
  EXPECT_EQ(list.GetKeys(), (std::vector<CObjectID>{u"P1", u"Q1", u"R1"}));
  // Page numbers are not stored; they follow the place in the stream, counted from 1.
  EXPECT_EQ(list.Find(u"P1").PageNumber, 1);
  EXPECT_EQ(list.Find(u"Q1").PageNumber, 2);
  EXPECT_EQ(list.Find(u"R1").PageNumber, 3);

  std::string failure;
  // The last three bytes belong to the third entry, so it is dropped whole and the two before it
  // remain.
  const CQueueList cut = ReadListBytes(all.Cut(all.Size() - 3), &failure);
  EXPECT_NE(failure.find("End of file"), std::string::npos) << failure;
  EXPECT_EQ(cut.GetKeys(), (std::vector<CObjectID>{u"P1", u"Q1"}));
  // Four bytes hold the schema and only half of the count.
  ReadListBytes(ListBytes({}).Cut(4), &failure);
  EXPECT_NE(failure.find("End of file"), std::string::npos) << failure;
}

TEST(QueueListForm, ReadingEmptiesTheListFirst) {
  CQueueList list;
  CQueueEntry old;
  old.PageKey = u"OLD";
  list.Add(old);
  // The flag is set as well, to show that reading resets it along with the entries.
  list.m_flag = 1;
  const std::vector<uint8_t> bytes = ListBytes({EntryBytes({0x0800})}).Bytes();
  ArchiveMemory inner(bytes.data(), int(bytes.size()));
  CQueueArchive ar(inner, u"Q", 0);
  ReadQueueList(ar, list);
  EXPECT_EQ(list.GetKeys(), (std::vector<CObjectID>{u"P1"}));
  EXPECT_EQ(list.m_flag, 0);
}

// Ids count down from 10, so two records are 10 and 9, and their stored order differs from their
// numeric order.
FixtureBytes CatalogueBytes(uint16_t schema, uint16_t recordSchema, int32_t count) {
  FixtureBytes bytes;
  bytes.w(schema).l(count);
  for (int32_t i = 0; i < count; ++i) bytes.w(recordSchema).id(std::to_string(10 - i)).s("Queue").id("PS");
  return bytes;
}

TEST(QueueCatalogueForm, ReadsRecordsAndRefusesOtherSchemas) {
  CQueues queues;
  queues.Add({u"old", u"", u""});
  queues.m_flag = 1;
  std::string failure =
      ReadFailure(CatalogueBytes(0x0100, 0x0105, 2).Bytes(), [&](Archive& ar) { ReadQueues(ar, queues); });
  EXPECT_EQ(failure, "");
  ASSERT_EQ(queues.GetCount(), 2);
  EXPECT_EQ(queues.m_flag, 0);
  EXPECT_EQ(queues.GetAt(0), CObjectID(u"10"));
  EXPECT_EQ(queues.Find(u"9").PackSetID, CObjectID(u"PS"));
  EXPECT_EQ(queues.Find(u"9").Description, CString(u"Queue"));

  // One has a refused schema on the catalogue, the other on its record; both must fail in the
  // catalogue's reader.
  for (const FixtureBytes& bad : {CatalogueBytes(0x0200, 0x0100, 1), CatalogueBytes(0x0100, 0x0200, 1)}) {
    CQueues other;
    failure = ReadFailure(bad.Bytes(), [&](Archive& ar) { ReadQueues(ar, other); });
    EXPECT_NE(failure.find("Bad schema"), std::string::npos) << failure;
    EXPECT_NE(failure.find("queues.cpp("), std::string::npos) << failure;
  }

  const FixtureBytes two = CatalogueBytes(0x0100, 0x0100, 2);
  CQueues cut;
  // The cut falls in the pack set id at the end of the second record, so only the first record is
  // kept.
  failure = ReadFailure(two.Cut(two.Size() - 2), [&](Archive& ar) { ReadQueues(ar, cut); });
  EXPECT_NE(failure.find("End of file"), std::string::npos) << failure;
  EXPECT_EQ(cut.GetCount(), 1);
}

}  // namespace
