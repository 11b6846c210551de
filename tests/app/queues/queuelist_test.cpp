// The queue list's indexes, its errors and its copies.
#include "queues/queuelist.h"

#include <gtest/gtest.h>

#include <list>
#include <random>
#include <string>

#include "core/myexception.h"
#include "queues/queues.h"
#include "queues/queuesort.h"

namespace {

CQueueEntry ListEntry(const char16_t* key, CTypedObjectID owner, std::vector<CObjectID> objects = {},
                      int32_t objectKind = OBJECT_KIND_IMAGE) {
  CQueueEntry entry;
  entry.PageKey = key;
  entry.Object = owner;
  entry.Objects.kind = objectKind;
  entry.Objects.ids.assign(objects.begin(), objects.end());
  return entry;
}

const CTypedObjectID kOwnerA(OBJECT_KIND_SUBJECT, u"A");
const CTypedObjectID kOwnerB(OBJECT_KIND_SUBJECT, u"B");

std::vector<CObjectID> Ids(std::initializer_list<const char16_t*> ids) {
  return std::vector<CObjectID>(ids.begin(), ids.end());
}

// The text of the exception that call throws, and whether it was a CMyException.
template <class Call>
std::string QueueListFailure(Call call) {
  try {
    call();
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
    return e.what();
  }
  return "no exception";
}

TEST(QueueList, UntouchedListIsEmpty) {
  const CQueueList list;
  EXPECT_TRUE(list.GetKeys().empty());
  EXPECT_TRUE(list.GetObjects().empty());
  EXPECT_FALSE(list.HasObject(OBJECT_KIND_SUBJECT, u"A"));
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(QueueList, OneOwnersEntriesComeBackInOrderAndGoTogether) {
  CQueueList list;
  list.Add(ListEntry(u"20", kOwnerA));
  list.Add(ListEntry(u"3", kOwnerB));
  list.Add(ListEntry(u"10", kOwnerA));
  EXPECT_EQ(list.GetKeys(), Ids({u"20", u"3", u"10"}));
  EXPECT_EQ(list.GetKeysOfObject(kOwnerA.kind, kOwnerA.id), Ids({u"20", u"10"}));
  list.RemoveObject(kOwnerA.kind, kOwnerA.id);
  EXPECT_EQ(list.GetKeys(), Ids({u"3"}));
  EXPECT_FALSE(list.HasObject(kOwnerA.kind, kOwnerA.id));
  list.RemoveObject(kOwnerA.kind, kOwnerA.id);  // nothing left: no error
  EXPECT_EQ(list.GetCount(), 1);
}

TEST(QueueList, UpdateMovesOnlyTheIndexItemsThatDiffer) {
  CQueueList list;
  list.Add(ListEntry(u"1", kOwnerA, Ids({u"I1", u"I2"})));
  list.Add(ListEntry(u"2", kOwnerB, Ids({u"I2"})));
  CQueueEntry changed = ListEntry(u"1", kOwnerB, Ids({u"I2", u"I3"}));
  changed.Copies = 4;
  list.Update(u"1", changed);
  EXPECT_FALSE(list.HasObject(kOwnerA.kind, kOwnerA.id));
  EXPECT_EQ(list.GetKeysOfObject(kOwnerB.kind, kOwnerB.id), Ids({u"2", u"1"}));
  EXPECT_FALSE(list.HasObject(OBJECT_KIND_IMAGE, u"I1"));
  // I2 was there before and after: its item for entry 1 kept its place before entry 2's.
  EXPECT_EQ(list.GetKeysOfObject(OBJECT_KIND_IMAGE, u"I2"), Ids({u"1", u"2"}));
  EXPECT_EQ(list.GetKeysOfObject(OBJECT_KIND_IMAGE, u"I3"), Ids({u"1"}));
  EXPECT_EQ(list.Find(u"1").Copies, 4);
  EXPECT_EQ(list.GetKeys(), Ids({u"1", u"2"}));

  // Removing the entry takes every item it had.
  list.Remove(u"1");
  EXPECT_FALSE(list.HasObject(OBJECT_KIND_IMAGE, u"I3"));
  EXPECT_EQ(list.GetKeysOfObject(OBJECT_KIND_IMAGE, u"I2"), Ids({u"2"}));
  EXPECT_EQ(list.GetObjects(),
            (std::vector<CTypedObjectID>{kOwnerB, CTypedObjectID(OBJECT_KIND_IMAGE, u"I2")}));
}

TEST(QueueList, OwnerThatIsAlsoAnObjectKeepsBothItems) {
  CQueueList list;
  const CTypedObjectID image(OBJECT_KIND_IMAGE, u"I1");
  list.Add(ListEntry(u"1", image, Ids({u"I1", u"I1"})));
  EXPECT_EQ(list.GetKeysOfObject(image.kind, image.id).size(), 3u);
  list.Update(u"1", ListEntry(u"1", image, Ids({})));
  EXPECT_EQ(list.GetKeysOfObject(image.kind, image.id), Ids({u"1"}));
  list.Remove(u"1");
  EXPECT_TRUE(list.GetObjects().empty());
}

TEST(QueueList, ObjectsAreListedOnceInIndexOrder) {
  CQueueList list;
  list.Add(ListEntry(u"1", {OBJECT_KIND_FAMILY, u"F"}, Ids({u"10", u"9"})));
  list.Add(ListEntry(u"2", {OBJECT_KIND_FOLDER, u"X"}, Ids({u"9"})));
  EXPECT_EQ(list.GetObjects(), (std::vector<CTypedObjectID>{{OBJECT_KIND_FOLDER, u"X"},
                                                            {OBJECT_KIND_FAMILY, u"F"},
                                                            {OBJECT_KIND_IMAGE, u"9"},
                                                            {OBJECT_KIND_IMAGE, u"10"}}));
}

TEST(QueueList, MissingKeysAreInvalidArguments) {
  CQueueList list;
  list.Add(ListEntry(u"1", kOwnerA));
  const CQueueList& shared = list;
  for (const std::string& text :
       {QueueListFailure([&] { list.Find(u"2"); }), QueueListFailure([&] { shared.Find(u"2"); }),
        QueueListFailure([&] { list.Update(u"2", ListEntry(u"2", kOwnerA)); }),
        QueueListFailure([&] { list.Remove(u"2"); })})
    EXPECT_NE(text.find("queuelist.cpp("), std::string::npos) << text;
  EXPECT_EQ(list.GetKeys(), Ids({u"1"}));
}

TEST(QueueList, CopiesKeepTheirEntries) {
  CQueueList original;
  original.Add(ListEntry(u"1", kOwnerA, Ids({u"I1"})));
  original.Add(ListEntry(u"2", kOwnerB));
  const CQueueList copy = original;
  ASSERT_TRUE(copy.SharesDataWith(original));

  // A change through Find on one list must not show in the other.
  original.Find(u"1").Copies = 7;
  EXPECT_FALSE(copy.SharesDataWith(original));
  EXPECT_EQ(copy.Find(u"1").Copies, 0);
  EXPECT_EQ(original.Find(u"1").Copies, 7);

  original.Add(ListEntry(u"3", kOwnerA));
  original.Update(u"2", ListEntry(u"2", kOwnerA));
  original.Remove(u"1");
  EXPECT_EQ(copy.GetKeys(), Ids({u"1", u"2"}));
  EXPECT_EQ(copy.GetKeysOfObject(kOwnerA.kind, kOwnerA.id), Ids({u"1"}));
  EXPECT_TRUE(copy.HasObject(OBJECT_KIND_IMAGE, u"I1"));
  EXPECT_EQ(original.GetKeysOfObject(kOwnerA.kind, kOwnerA.id), Ids({u"3", u"2"}));

  // The clone's indexes point into its own entries.
  CQueueList second = copy;
  second.Find(u"2").Copies = 5;
  second.RemoveObject(kOwnerA.kind, kOwnerA.id);
  EXPECT_EQ(second.GetKeys(), Ids({u"2"}));
  EXPECT_EQ(copy.GetKeys(), Ids({u"1", u"2"}));
  EXPECT_EQ(copy.Find(u"2").Copies, 0);
}

TEST(QueueList, RepeatedKeyKeepsBothAndTheFirstIsFound) {
  CQueueList list;
  CQueueEntry first = ListEntry(u"1", kOwnerA);
  first.Copies = 1;
  CQueueEntry second = ListEntry(u"1", kOwnerB);
  second.Copies = 2;
  list.Add(first);
  list.Add(second);
  EXPECT_EQ(list.GetKeys(), Ids({u"1", u"1"}));
  EXPECT_EQ(list.Find(u"1").Copies, 1);
  list.Remove(u"1");
  EXPECT_EQ(list.GetKeys(), Ids({u"1"}));
  EXPECT_TRUE(list.HasObject(kOwnerB.kind, kOwnerB.id));
  list.RemoveObject(kOwnerB.kind, kOwnerB.id);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(QueueList, KeysOfOneNumberAreOneKey) {
  CQueueList list;
  CQueueEntry first = ListEntry(u"7", kOwnerA);
  first.Copies = 1;
  CQueueEntry second = ListEntry(u"07", kOwnerB);
  second.Copies = 2;
  list.Add(first);
  EXPECT_EQ(list.Find(u"07").Copies, 1);
  list.Add(second);
  EXPECT_EQ(list.Find(u"7").Copies, 1);
  EXPECT_THROW(list.Find(u"7a"), CMyException);
  list.Remove(u"007");
  EXPECT_EQ(list.GetKeys(), Ids({u"07"}));
}

// The object index waits for its first use; built then, it answers as one kept from the first
// entry on would, through additions, removals and updates, also for ids of one number ("7", "07").
TEST(QueueList, AnIndexBuiltOnFirstUseAnswersAsOneKeptFromTheStart) {
  std::mt19937 random(20261215);
  const int32_t kinds[] = {OBJECT_KIND_SUBJECT, OBJECT_KIND_IMAGE, 0};
  const char16_t* ids[] = {u"7", u"07", u"x", u"X", u"", u"10"};
  const char16_t* keys[] = {u"1", u"2", u"01", u"k", u"3"};
  const auto pick = [&random](const auto& list) { return list[random() % std::size(list)]; };
  const auto entry = [&] {
    std::vector<CObjectID> objects;
    for (unsigned n = random() % 3; n > 0; --n) objects.emplace_back(pick(ids));
    return ListEntry(pick(keys), CTypedObjectID(pick(kinds), pick(ids)), objects, pick(kinds));
  };
  // Every pair any entry could name, so that pairs no longer listed are asked too.
  const auto same = [&](const CQueueList& kept, const CQueueList& late) {
    EXPECT_EQ(late.GetKeys(), kept.GetKeys());
    for (int32_t kind : kinds)
      for (const char16_t* id : ids) {
        SCOPED_TRACE(std::to_string(kind) + " " + CStringA(CString(id)).GetString());
        EXPECT_EQ(late.GetKeysOfObject(kind, id), kept.GetKeysOfObject(kind, id));
        EXPECT_EQ(late.HasObject(kind, id), kept.HasObject(kind, id));
      }
  };
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    std::list<CQueueEntry> entries;
    for (unsigned n = 1 + random() % 10; n > 0; --n) entries.push_back(entry());
    CQueueList kept, late, added;
    kept.Add(entries.front());
    kept.HasObject(0, u"");  // builds the index now
    for (auto at = std::next(entries.begin()); at != entries.end(); ++at) kept.Add(*at);
    for (const CQueueEntry& e : entries) added.Add(e);
    late.AddAll(std::list<CQueueEntry>(entries));
    // Read from its stored form, listed as the pairs were met in reading.
    ArchiveMemory stored(4096);
    WriteQueueList(stored, late);
    ArchiveMemory bytes(stored.GetData(), int(stored.GetSize()));
    CQueueArchive reading(bytes, u"Q", OBJECT_KIND_SUBJECT);
    CQueueList read;
    ReadQueueList(reading, read);
    EXPECT_EQ(read.GetObjects(), kept.GetObjects());
    same(kept, read);
    // Listed before any index is built, and after.
    EXPECT_EQ(added.GetObjects(), kept.GetObjects());
    EXPECT_EQ(late.GetObjects(), kept.GetObjects());
    const CQueueList shared = late;
    switch (random() % 3) {
      case 0:
        for (CQueueList* list : {&kept, &late}) list->Remove(entries.back().PageKey);
        break;
      case 1: {
        const CQueueEntry changed = entry();
        for (CQueueList* list : {&kept, &late}) list->Update(entries.front().PageKey, changed);
        break;
      }
      default: {
        const CQueueEntry more = entry();
        for (CQueueList* list : {&kept, &late}) list->Add(more);
        break;
      }
    }
    same(kept, late);
    EXPECT_EQ(late.GetObjects(), kept.GetObjects());
    same(added, shared);
  }
}

TEST(QueueList, ClearDropsEntriesAndFlag) {
  CQueueList list;
  list.m_flag = 1;
  list.Add(ListEntry(u"1", kOwnerA));
  list.Clear();
  EXPECT_EQ(list.m_flag, 0);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST(QueueCatalogue, FindsByIdAndGuardsItsIndexes) {
  CQueues queues;
  EXPECT_EQ(queues.GetCount(), 0);
  queues.Add({u"10", u"Main", u"P"});
  queues.Add({u"9", u"Rush", u""});
  EXPECT_EQ(queues.GetCount(), 2);
  EXPECT_EQ(queues.GetAt(0), CObjectID(u"10"));
  EXPECT_EQ(queues.GetAt(1), CObjectID(u"9"));
  EXPECT_EQ(queues.Find(u"9").Description, CString(u"Rush"));
  EXPECT_EQ(queues.Find(u"10").PackSetID, CObjectID(u"P"));
  try {
    queues.GetAt(2);
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
  }
  EXPECT_THROW(queues.GetAt(-1), std::out_of_range);
  const std::string text = QueueListFailure([&] { queues.Find(u"11"); });
  EXPECT_NE(text.find("queues.cpp("), std::string::npos) << text;

  const CQueues copy = queues;
  queues.Add({u"11", u"Late", u""});
  EXPECT_EQ(copy.GetCount(), 2);
  EXPECT_THROW(copy.Find(u"11"), CMyException);
}

TEST(QueueSort, AnswersThePackKeyCatalogue) {
  const CQueueSort sort;
  const CObjectsSort& base = sort;
  EXPECT_EQ(base.GetExtraTypeCount(), 1);
  EXPECT_EQ(base.GetExtraTypeName(5), CString(u"Pack"));
  EXPECT_EQ(base.GetExtraFieldCount(0), 10);
  const struct {
    const char16_t* token;
    const char16_t* name;
  } keys[] = {{u"{description}", u"[description]"},
              {u"{size-code}", u"[size code]"},
              {u"{price-code}", u"[price code]"},
              {u"{type}", u"[type]"},
              {u"{time}", u"[added order]"},
              {u"{printed}", u"[printed]"},
              {u"{customer}", u"[customer]"},
              {u"{order}", u"[order]"},
              {u"{delivery-code}", u"[delivery-code]"},
              {u"{order-source}", u"[order-source]"}};
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(base.GetExtraFieldKey(0, i), CString(keys[i].token));
    EXPECT_EQ(base.GetExtraFieldName(0, i), CString(keys[i].name));
    EXPECT_EQ(GetQueueSortToken(i), CString(keys[i].token));
  }
  EXPECT_EQ(base.GetExtraFieldKey(0, 10), CString());
  EXPECT_EQ(base.GetExtraFieldKey(0, -1), CString());
  EXPECT_EQ(GetQueueSortToken(10), CString());
}

}  // namespace
