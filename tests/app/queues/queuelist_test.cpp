// The queue list's indexes, its errors and its copies.
#include "queues/queuelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// A list written to its stored form and read back as queue "Q"'s.
CQueueList ReadBack(const CQueueList& written, int size = 1 << 16) {
  ArchiveMemory stored(size);
  WriteQueueList(stored, written);
  ArchiveMemory bytes(stored.GetData(), int(stored.GetSize()));
  CQueueArchive reading(bytes, u"Q", OBJECT_KIND_SUBJECT);
  CQueueList read;
  ReadQueueList(reading, read);
  return read;
}

// The entries of queue "Q"'s stored list read one by one, in order, as the reader reads them; the
// reading's failures are thrown.
template <class Entries>
void QueueListReadOneByOne(const std::vector<uint8_t>& from, Entries& entries, bool checkSchema) {
  ArchiveMemory memory(from.data(), int(from.size()));
  CQueueArchive ar(memory, u"Q", OBJECT_KIND_SUBJECT);
  const auto schema = ar.ReadSchema();
  if (checkSchema && HIBYTE(schema) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  LONG count = 0;
  ar.ReadDword(count);
  for (int32_t i = 0; i < count; ++i) {
    CQueueEntry entry;
    ReadQueueEntry(ar, entry);
    entry.QueueKey = u"Q";
    entry.PageNumber = i + 1;
    entries.push_back(entry);
  }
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
    CQueueList read = ReadBack(late, 4096);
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

// Entries read from a stream stay as their bytes until asked for. Whatever is asked first, on
// whichever threads, the list answers as one of the entries read one by one, writes back the bytes
// it was read from, and a stream cut anywhere fails as reading entry by entry fails.
TEST(QueueList, EntriesKeptAsTheirBytesAnswerAsEntriesReadAtOnce) {
  // Keys of one number, a repeated key, texts read at once (wide, or longer than 254 bytes) and
  // texts passed over until asked for.
  const char16_t* keys[] = {u"7", u"07", u"{A1-B2}", u"k\u00e9y", u"8", u"7", u"x", u"K~", u"Z~"};
  std::list<CQueueEntry> written;
  for (int i = 0; i < 21; ++i) {
    CString object;
    object.Format(u"%d", i % 4);
    CQueueEntry entry =
        ListEntry(i == 15   ? keys[7]
                  : i == 16 ? keys[8]
                            : keys[i % 7],
                  CTypedObjectID(i % 2 ? OBJECT_KIND_SUBJECT : OBJECT_KIND_IMAGE, i == 9    ? u"\u00f6"
                                                                                  : i == 13 ? u"O~"
                                                                                  : i == 17 ? u"3~"
                                                                                            : object),
                  i % 3 ? Ids({u"07", u"x"}) : Ids({}), OBJECT_KIND_IMAGE);
    entry.PageKind = i % 3 ? QUEUE_PAGE_LIST : QUEUE_PAGE_OBJECT;
    entry.Owner = CTypedObjectID(OBJECT_KIND_CUSTOMER, u"C");
    entry.Pose = i == 4 ? u"P~" : i == 5 ? u"\u00c4" : u"A";
    entry.Layout = u"8x10";
    entry.Item = object;
    entry.Copies = i;
    entry.Flags = i % 4;
    entry.CompositePageID = u"Comp";
    entry.Featured = CTypedObjectID(OBJECT_KIND_SUBJECT, u"F");
    entry.Digital.DPI = 300;
    // Long enough that the first entries are walked with room to spare, the last ones near the end.
    entry.Digital.Email = i >= 12 ? CString(u'e', 250) : CString(u"a@b");
    entry.View = i == 11 ? CString(u'v', 300) : CString(u"view");
    written.push_back(entry);
  }
  CQueueList source;
  source.AddAll(std::move(written));
  ArchiveMemory stored(4096);
  WriteQueueList(stored, source);
  const std::vector<uint8_t> original(stored.GetData(), stored.GetData() + stored.GetSize());
  // A stored pose, object and key of a byte past ASCII, as an older writer left them, and an object
  // and a key that a zero byte ends: all read as the reader reads them. The object cut at its zero
  // byte is the same as another entry's object ("3").
  std::vector<uint8_t> bytes = original;
  for (const auto& [letter, patched] :
       {std::pair<char, uint8_t>{'P', 0xC4}, {'O', 0xC4}, {'K', 0xE9}, {'Z', 0}, {'3', 0}}) {
    const uint8_t marker[] = {2, uint8_t(letter), '~'};
    const auto at = std::search(bytes.begin(), bytes.end(), std::begin(marker), std::end(marker));
    ASSERT_NE(at, bytes.end());
    at[2] = patched;
  }

  // The list as entries read one by one, and the text of the failure that ends the reading.
  const auto oneByOne = [](const std::vector<uint8_t>& from, std::string& failure) {
    std::list<CQueueEntry> entries;
    try {
      QueueListReadOneByOne(from, entries, true);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    CQueueList list;
    list.AddAll(std::move(entries));
    return list;
  };
  // Read from its own copy of the bytes, from bytes handed over, or from pieces of 200 bytes that
  // entries run past and are longer than.
  enum Way { kCopied, kHanded, kPieces };
  class Pieces : public CQueueListSource {
   public:
    explicit Pieces(const std::vector<uint8_t>& from) : m_from(from) {}
    std::shared_ptr<BYTE> Take(size_t size, size_t& capacity) override {
      capacity = std::max<size_t>(size, 200);
      return std::shared_ptr<BYTE>(new BYTE[capacity], std::default_delete<BYTE[]>());
    }
    size_t Read(BYTE* buffer, size_t count) override {
      const size_t n = std::min(count, m_from.size() - m_at);
      std::copy_n(m_from.begin() + std::ptrdiff_t(m_at), n, buffer);
      m_at += n;
      return n;
    }
    size_t Stated() const override { return m_from.size(); }

   private:
    const std::vector<uint8_t>& m_from;
    size_t m_at = 0;
  };
  const auto read = [](const std::vector<uint8_t>& from, Way way, std::string& failure) {
    auto kept = std::make_shared<std::vector<uint8_t>>(from);
    ArchiveMemory memory(kept->data(), int(kept->size()));
    CQueueArchive ar(memory, u"Q", OBJECT_KIND_SUBJECT);
    CQueueList list;
    try {
      if (way == kHanded) {
        ReadQueueList(ar, list, std::shared_ptr<const BYTE>(kept, kept->data()));
      } else if (way == kPieces) {
        Pieces source(*kept);
        ReadQueueList(u"Q", OBJECT_KIND_SUBJECT, list, source);
      } else {
        ReadQueueList(ar, list);
      }
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return list;
  };
  const auto entriesOf = [](const CQueueList& list) {
    std::vector<CQueueEntry> entries;
    list.ForEachEntry([&entries](const CQueueEntry& entry) { entries.push_back(entry); });
    return entries;
  };
  const auto sorted = [](std::vector<CTypedObjectID> objects) {
    std::sort(objects.begin(), objects.end(), [](const CTypedObjectID& a, const CTypedObjectID& b) {
      return a.kind != b.kind ? a.kind < b.kind : a.id.View() < b.id.View();
    });
    return objects;
  };

  std::string none;
  const CQueueList expected = oneByOne(bytes, none);
  ASSERT_EQ(none, "");
  ASSERT_EQ(expected.GetCount(), 21);
  for (const Way way : {kCopied, kHanded, kPieces}) {
    SCOPED_TRACE(way == kHanded ? "handed" : way == kPieces ? "pieces" : "copied");
    std::string failure;
    // Objects first, as the open asks for them.
    CQueueList list = read(bytes, way, failure);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(list.GetObjects(), expected.GetObjects());
    EXPECT_EQ(sorted(list.GetObjectsInAnyOrder()), sorted(expected.GetObjects()));
    EXPECT_EQ(list.GetKeys(), expected.GetKeys());
    EXPECT_EQ(list.GetLargestPageNumber(), 21);
    // Found first on several threads at once.
    const CQueueList fresh = read(bytes, way, failure);
    std::vector<std::vector<CQueueEntry>> found(4);
    std::vector<std::thread> threads;
    for (std::vector<CQueueEntry>& into : found)
      threads.emplace_back([&fresh, &expected, &into] {
        for (const CObjectID& key : expected.GetKeys()) into.push_back(fresh.Find(key));
      });
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<CQueueEntry>& into : found) {
      ASSERT_EQ(into.size(), size_t(expected.GetCount()));
      for (size_t i = 0; i < into.size(); ++i) EXPECT_EQ(into[i], expected.Find(expected.GetKeys()[i]));
    }
    EXPECT_EQ(entriesOf(list), entriesOf(expected));
    EXPECT_EQ(entriesOf(fresh), entriesOf(expected));
    // Peeked through one scratch entry, front to back and back to front in turn, each is the entry
    // read at once: nothing of the entry peeked before is left in it.
    const CQueueList peeked = read(bytes, way, failure);
    CQueueEntry scratch;
    const std::vector<CObjectID> keys = expected.GetKeys();
    for (size_t i = 0; i < 2 * keys.size(); ++i) {
      const CObjectID& key = keys[i % 2 ? keys.size() - 1 - i / 2 : i / 2];
      EXPECT_EQ(peeked.Peek(key, scratch), expected.Find(key)) << i;
    }
    EXPECT_EQ(entriesOf(peeked), entriesOf(expected));
    // A copy changed keeps the bytes it shares from reaching the list.
    CQueueList copy = read(bytes, way, failure);
    const CQueueList shared = copy;
    copy.Find(u"x").Copies = 99;
    copy.Remove(u"8");
    EXPECT_EQ(entriesOf(shared), entriesOf(expected));
    // Changed alike, the two lists stay alike; a repeated key is found only for its first entry.
    CQueueList alike = expected;
    for (CQueueList* l : {&list, &alike}) {
      l->Remove(u"7");
      l->Update(u"{A1-B2}", ListEntry(u"ignored", kOwnerA, Ids({u"x"})));
      l->RemoveObject(OBJECT_KIND_SUBJECT, u"1");
      l->Add(ListEntry(u"new", kOwnerB));
    }
    EXPECT_EQ(list.GetKeys(), alike.GetKeys());
    EXPECT_EQ(list.GetObjects(), alike.GetObjects());
    EXPECT_EQ(entriesOf(list), entriesOf(alike));
    EXPECT_EQ(QueueListFailure([&] { list.Find(u"07"); }), QueueListFailure([&] { alike.Find(u"07"); }));
    // Written back unread, the bytes it was read from.
    ArchiveMemory again(4096);
    WriteQueueList(again, read(original, way, failure));
    EXPECT_EQ(std::vector<uint8_t>(again.GetData(), again.GetData() + again.GetSize()), original);
    // Cut anywhere, the entries before the cut and the failure of the entry it falls in. (Nothing
    // at all is an archive without a buffer, which no source gives.)
    for (size_t cut = way == kPieces ? 1 : 0; cut < bytes.size(); ++cut) {
      const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
      std::string lazy, eager;
      const CQueueList partial = read(part, way, lazy);
      const CQueueList whole = oneByOne(part, eager);
      ASSERT_NE(eager, "") << cut;
      ASSERT_EQ(lazy, eager) << cut;
      ASSERT_EQ(partial.GetKeys(), whole.GetKeys()) << cut;
      ASSERT_EQ(entriesOf(partial), entriesOf(whole)) << cut;
    }
  }
}

// Keys of a page key's usual length, as a job file's pages have them.
CString QueueListLongKey(int i) {
  CString key;
  key.Format(u"{%08X-1234-5678-9ABC-DEF012345678}", i);
  return key;
}

// Walked in list order, a list read from a stream answers each key as the entry read at once, also
// for keys and texts that are not plain ASCII; a key out of turn, or a list with keys alike, is left
// to the keys' index; a walk after a change sees the change. The object lists grow and shrink
// from entry to entry, also back from none to fewer or more ids than the list before had.
TEST(QueueList, AWalkInListOrderAnswersAsTheEntriesReadAtOnce) {
  std::list<CQueueEntry> written;
  // Views of lengths about the steps a long text is widened by.
  const auto view = [](int i) {
    const int lengths[12] = {0, 16, 17, 32, 33, 48, 49, 100, 4, 64, 0, 20};
    std::string text;
    for (int k = 0; k < lengths[i]; ++k) text += char('a' + (i + k) % 26);
    return text;
  };
  const int objectCounts[12] = {0, 2, 0, 1, 0, 3, 1, 0, 2, 1, 0, 1};
  for (int i = 0; i < 12; ++i) {
    const CString key = i == 3 ? CString(u"7") : i == 4 ? CString(u"s") : QueueListLongKey(i);
    CQueueEntry entry = ListEntry(key, CTypedObjectID(OBJECT_KIND_SUBJECT, QueueListLongKey(100 + i)));
    std::vector<CString> objects;
    for (int k = 0; k < objectCounts[i]; ++k)
      objects.push_back(k == 1 ? CString(u"x") : QueueListLongKey(200 + 10 * i + k));
    if (!objects.empty()) entry.Objects = CTypedObjectList{OBJECT_KIND_IMAGE, std::move(objects)};
    entry.PageKind = i % 2 ? QUEUE_PAGE_LIST : QUEUE_PAGE_OBJECT;
    entry.Owner = CTypedObjectID(OBJECT_KIND_SUBJECT, QueueListLongKey(100 + i));
    entry.Pose = u"A";
    entry.Layout = i == 9 ? CString(u"Layout9") : CString(u"8x10");
    entry.Item = i == 10 ? CString(u"Item10") : CString(u"00012");
    entry.Copies = i;
    entry.Flags = i % 4;
    entry.Digital.DPI = 300;
    entry.Digital.Email = i == 6 ? CString(u'e', 40) : CString();
    entry.View = CStringFromUtf8(view(i));
    written.push_back(entry);
  }
  CQueueList source;
  source.AddAll(std::move(written));
  ArchiveMemory stored(4096);
  WriteQueueList(stored, source);
  std::vector<uint8_t> bytes(stored.GetData(), stored.GetData() + stored.GetSize());
  // A byte past ASCII late in one key, in a long text and last in a short one, and a zero byte
  // that ends another key and a short text.
  const auto patch = [&bytes](const std::string& text, size_t at, uint8_t byte) {
    const auto found = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    ASSERT_NE(found, bytes.end()) << text;
    found[std::ptrdiff_t(at)] = byte;
  };
  patch(CStringToUtf8(QueueListLongKey(5)), 30, 0xE9);
  patch(CStringToUtf8(QueueListLongKey(8)), 20, 0);
  patch(std::string(40, 'e'), 25, 0xC4);
  patch("Layout9", 6, 0x80);
  patch("Item10", 2, 0);
  // Bytes past ASCII inside the third sixteen of a long view and the second of a shorter one.
  patch(view(7), 40, 0xE9);
  patch(view(5), 20, 0xC4);

  // The entries read one by one, in order.
  std::vector<CQueueEntry> expected;
  QueueListReadOneByOne(bytes, expected, false);
  ASSERT_EQ(expected.size(), 12u);
  const auto read = [&bytes] {
    auto kept = std::make_shared<std::vector<uint8_t>>(bytes);
    ArchiveMemory memory(kept->data(), int(kept->size()));
    CQueueArchive ar(memory, u"Q", OBJECT_KIND_SUBJECT);
    CQueueList list;
    ReadQueueList(ar, list, std::shared_ptr<const BYTE>(kept, kept->data()));
    return list;
  };
  // Every key in turn from next, each answer the entry expected; false at the first key not answered.
  const auto walk = [](const CQueueList& list, const std::vector<CObjectID>& keys,
                       const std::vector<CQueueEntry>& entries, size_t next) {
    CQueueEntry scratch;
    for (size_t i = 0; i < keys.size(); ++i) {
      const size_t before = next;
      const CQueueEntry* entry = list.PeekNext(keys[i].View(), next, scratch);
      if (!entry) {
        EXPECT_EQ(next, before) << i;
        return false;
      }
      EXPECT_EQ(*entry, entries[i]) << i;
      EXPECT_EQ(*entry, list.Find(keys[i])) << i;
    }
    return true;
  };
  std::vector<CObjectID> keys;
  for (const CQueueEntry& entry : expected) keys.push_back(entry.PageKey);

  const CQueueList list = read();
  EXPECT_EQ(list.GetKeys(), keys);
  EXPECT_TRUE(walk(list, keys, expected, 0));
  // A page that differs from a key still kept as its bytes by one character past ASCII whose low
  // byte is the key's there, early or late in the key, is not that key.
  {
    const CQueueList kept = read();
    for (const int at : {2, 20, 36}) {
      CString near = keys[0];
      near.SetAt(at, char16_t(0x100 + near.GetAt(at)));
      CQueueEntry scratch;
      size_t next = 0;
      EXPECT_EQ(kept.PeekNext(near.View(), next, scratch), nullptr) << at;
      EXPECT_EQ(next, 0u) << at;
    }
  }

  // Asked for some texts only, a walk answers those and every number as a full read does, also
  // past the entries read whole for their unusual bytes; a full walk through the same scratch
  // afterwards leaves nothing of the texts passed over.
  {
    // The entry expected, with the texts not asked for as the walk left them.
    const auto asked = [](CQueueEntry want, const CQueueEntry& got, uint32_t texts) {
      if (!(texts & QUEUE_TEXT_KEY)) want.PageKey = got.PageKey;
      if (!(texts & QUEUE_TEXT_OBJECT)) want.Object.id = got.Object.id;
      if (!(texts & QUEUE_TEXT_POSE)) want.Pose = got.Pose;
      if (!(texts & QUEUE_TEXT_OWNER)) want.Owner.id = got.Owner.id;
      if (!(texts & QUEUE_TEXT_OBJECTS)) want.Objects.ids = got.Objects.ids;
      if (!(texts & QUEUE_TEXT_LAYOUT)) want.Layout = got.Layout;
      if (!(texts & QUEUE_TEXT_ITEM)) want.Item = got.Item;
      if (!(texts & QUEUE_TEXT_SPECIAL)) {
        want.CompositePageID = got.CompositePageID;
        want.GroupPageID = got.GroupPageID;
        want.Featured.id = got.Featured.id;
      }
      if (!(texts & QUEUE_TEXT_EMAIL)) want.Digital.Email = got.Digital.Email;
      if (!(texts & QUEUE_TEXT_VIEW)) want.View = got.View;
      return want;
    };
    const CQueueList some = read();
    CQueueEntry scratch;
    for (const uint32_t texts : {uint32_t(QUEUE_TEXT_OWNER), uint32_t(0),
                                 uint32_t(QUEUE_TEXT_OBJECTS | QUEUE_TEXT_EMAIL | QUEUE_TEXT_VIEW),
                                 uint32_t(QUEUE_TEXT_KEY | QUEUE_TEXT_POSE | QUEUE_TEXT_LAYOUT |
                                          QUEUE_TEXT_ITEM | QUEUE_TEXT_SPECIAL)}) {
      SCOPED_TRACE(texts);
      size_t next = 0;
      for (size_t i = 0; i < keys.size(); ++i) {
        const CQueueEntry* entry = some.PeekNext(keys[i].View(), next, scratch, texts);
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_EQ(*entry, asked(expected[i], *entry, texts)) << i;
      }
      next = 0;
      EXPECT_EQ(some.Peek(keys[9], scratch, next, texts).Copies, expected[9].Copies);
      EXPECT_EQ(next, 10u);
    }
    size_t next = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
      const CQueueEntry* entry = some.PeekNext(keys[i].View(), next, scratch);
      ASSERT_NE(entry, nullptr) << i;
      EXPECT_EQ(*entry, expected[i]) << i;
    }
  }
  // Out of turn: a page up to three entries on is answered, those between passed over (as a walk over
  // the pages a caller kept of a listing meets them); one further on or one behind is not. From the
  // place a search found, the walk goes on.
  EXPECT_TRUE(walk(list, {keys[2], keys[6]}, {expected[2], expected[6]}, 0));
  EXPECT_FALSE(walk(list, {keys[4]}, {expected[4]}, 0));
  EXPECT_FALSE(walk(list, {keys[1]}, {expected[1]}, 3));
  {
    CQueueEntry scratch;
    size_t next = 0;
    EXPECT_EQ(list.Peek(keys[5], scratch, next), expected[5]);
    EXPECT_TRUE(walk(list, {keys[6], keys[7]}, {expected[6], expected[7]}, next));
  }

  // Removed, changed and added entries, as the list answers them afterwards.
  CQueueList changed = read();
  changed.Remove(keys[1]);
  CQueueEntry edited = expected[2];
  edited.Copies = 77;
  edited.Pose = u"B";
  changed.Update(keys[2], edited);
  CQueueEntry added = expected[0];
  added.PageKey = QueueListLongKey(50);
  added.PageNumber = 13;
  changed.Add(added);
  std::vector<CObjectID> keysAfter = keys;
  std::vector<CQueueEntry> entriesAfter = expected;
  keysAfter.erase(keysAfter.begin() + 1);
  entriesAfter.erase(entriesAfter.begin() + 1);
  entriesAfter[1] = edited;
  keysAfter.push_back(added.PageKey);
  entriesAfter.push_back(added);
  EXPECT_EQ(changed.GetKeys(), keysAfter);
  EXPECT_TRUE(walk(changed, keysAfter, entriesAfter, 0));
  EXPECT_TRUE(walk(list, keys, expected, 0));

  // Keys that a search holds alike ("7" and "07") leave the walk to the index, which answers the
  // first of them.
  CQueueList alike = read();
  CQueueEntry seven = expected[0];
  seven.PageKey = u"07";
  alike.Add(seven);
  EXPECT_FALSE(walk(alike, keys, expected, 0));
  EXPECT_EQ(alike.Find(u"07"), expected[3]);
}

// A list of more entries than one block of slots holds: added one by one, taken whole, or read,
// it answers alike across the blocks' edges, and a copy changed keeps the list as it was.
TEST(QueueList, AListOfManyEntriesAnswersAcrossItsBlocks) {
  std::list<CQueueEntry> entries;
  for (int i = 0; i < 5000; ++i) {
    CString key, owner;
    key.Format(u"k%d", i);
    owner.Format(u"s%d", i % 50);
    CQueueEntry entry = ListEntry(key, CTypedObjectID(OBJECT_KIND_SUBJECT, owner), Ids({u"img"}));
    entry.PageNumber = i + 1;
    entries.push_back(entry);
  }
  CQueueList added, taken;
  for (const CQueueEntry& entry : entries) added.Add(entry);
  taken.AddAll(std::list<CQueueEntry>(entries));
  CQueueList read = ReadBack(added, 1 << 20);
  for (const CQueueList* list : {&taken, &read}) {
    EXPECT_EQ(list->GetKeys(), added.GetKeys());
    EXPECT_EQ(list->GetKeysOfObject(OBJECT_KIND_SUBJECT, u"s7"),
              added.GetKeysOfObject(OBJECT_KIND_SUBJECT, u"s7"));
    EXPECT_EQ(list->GetLargestPageNumber(), 5000);
    for (const char16_t* key : {u"k0", u"k2047", u"k2048", u"k4095", u"k4096", u"k4999"})
      EXPECT_EQ(list->Find(key).Object, added.Find(key).Object) << CStringA(CString(key)).GetString();
  }
  CQueueList copy = read;
  copy.Remove(u"k2048");
  copy.Find(u"k4999").Copies = 7;
  EXPECT_EQ(copy.GetCount(), 4999);
  EXPECT_EQ(read.GetCount(), 5000);
  EXPECT_EQ(read.Find(u"k4999").Copies, added.Find(u"k4999").Copies);
  EXPECT_EQ(read.Find(u"k2048").PageKey, CString(u"k2048"));
}

// The objects a list read names, met as its entries were read, are the objects its entries name,
// each once: texts alike up to their last byte, or but for one in the middle, of the lengths read
// a word or sixteen bytes at a time, under more than one kind.
TEST(QueueList, ObjectsMetWhileReadingAreTheEntriesObjectsEachOnce) {
  const char16_t* ids[] = {u"{0123456789ABCDEF-0001}", u"{0123456789ABCDEF-0002}", u"{0123456789AxCDEF-0001}",
                           u"Subject-0001", u"Subject-0002", u"a", u"b"};
  CQueueList written;
  for (int i = 0; i < 42; ++i) {
    CString key;
    key.Format(u"p%d", i);
    const CTypedObjectID object(i % 3 ? OBJECT_KIND_SUBJECT : OBJECT_KIND_FAMILY, ids[i % 7]);
    written.Add(ListEntry(key, object, Ids({ids[(i + 2) % 7]}), OBJECT_KIND_SUBJECT));
  }
  CQueueList read = ReadBack(written);
  const auto byKindAndText = [](const CTypedObjectID& a, const CTypedObjectID& b) {
    return a.kind != b.kind ? a.kind < b.kind : a.id.View() < b.id.View();
  };
  std::vector<CTypedObjectID> met = read.GetObjectsInAnyOrder();
  std::sort(met.begin(), met.end(), byKindAndText);
  std::vector<CTypedObjectID> expected = written.GetObjects();
  std::sort(expected.begin(), expected.end(), byKindAndText);
  EXPECT_EQ(met.size(), 14u);
  EXPECT_EQ(met, expected);
  EXPECT_EQ(read.GetObjects(), written.GetObjects());
}

// An entry with one text of more than 254 bytes, whichever it is, between two ordinary ones: read
// at once or kept as bytes, each entry is read as written.
TEST(QueueList, ALongTextInAnyFieldIsReadAsWritten) {
  const CString longText(u'L', 300);
  const std::function<void(CQueueEntry&)> lengthen[] = {
      [&](CQueueEntry& e) { e.PageKey = longText; },         [&](CQueueEntry& e) { e.Object.id = longText; },
      [&](CQueueEntry& e) { e.Pose = longText; },            [&](CQueueEntry& e) { e.Owner.id = longText; },
      [&](CQueueEntry& e) { e.Objects.ids = {longText}; },   [&](CQueueEntry& e) { e.Layout = longText; },
      [&](CQueueEntry& e) { e.Item = longText; },            [&](CQueueEntry& e) { e.CompositePageID = longText; },
      [&](CQueueEntry& e) { e.GroupPageID = longText; },     [&](CQueueEntry& e) { e.Featured.id = longText; },
      [&](CQueueEntry& e) { e.Digital.Email = longText; },   [&](CQueueEntry& e) { e.View = longText; },
  };
  for (size_t field = 0; field < std::size(lengthen); ++field) {
    std::vector<CQueueEntry> expected;
    CQueueList written;
    for (int i = 0; i < 3; ++i) {
      CString key;
      key.Format(u"p%d", i);
      CQueueEntry entry = ListEntry(key, CTypedObjectID(OBJECT_KIND_SUBJECT, u"s"), Ids({u"i"}));
      entry.Owner = CTypedObjectID(OBJECT_KIND_SUBJECT, u"o");
      entry.Featured = CTypedObjectID(OBJECT_KIND_SUBJECT, u"f");
      entry.Layout = u"8x10";
      entry.Copies = i + 1;
      if (i == 1) lengthen[field](entry);
      entry.QueueKey = u"Q";
      entry.PageNumber = i + 1;
      written.Add(entry);
      expected.push_back(entry);
    }
    CQueueList read = ReadBack(written);
    std::vector<CQueueEntry> entries;
    read.ForEachEntry([&entries](const CQueueEntry& entry) { entries.push_back(entry); });
    EXPECT_EQ(entries, expected) << field;
    EXPECT_EQ(read.Find(expected[2].PageKey).Copies, 3) << field;
  }
}

// A list read has its page numbers in the order of its entries; after each change the largest is
// still the largest of the entries left, whatever the change did to the numbers.
TEST(QueueList, LargestPageNumberOfAListReadFollowsItsChanges) {
  CQueueList written;
  for (const char16_t* key : {u"a", u"b", u"c", u"d"})
    written.Add(ListEntry(key, CTypedObjectID(OBJECT_KIND_SUBJECT, key)));
  CQueueList list = ReadBack(written, 4096);
  EXPECT_EQ(list.GetLargestPageNumber(), 4);
  const std::pair<std::function<void()>, int32_t> steps[] = {
      {[&] { list.RemoveObject(OBJECT_KIND_SUBJECT, u"d"); }, 3},
      {[&] { list.Find(u"a").PageNumber = 40; }, 40},
      {[&] { list.Remove(u"a"); }, 3},
      {[&] {
         CQueueEntry entry = list.Find(u"c");
         entry.PageNumber = 1;
         list.Update(u"c", entry);
       },
       2},
      {[&] {
         CQueueEntry entry = ListEntry(u"e", kOwnerA);
         entry.PageNumber = 9;
         list.Add(entry);
       },
       9},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    steps[i].first();
    EXPECT_EQ(list.GetLargestPageNumber(), steps[i].second) << i;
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
  EXPECT_EQ(base.GetGroupCount(), 1);
  EXPECT_EQ(base.GetGroupName(5), CString(u"Pack"));
  EXPECT_EQ(base.GetKeyCount(0), 10);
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
    EXPECT_EQ(base.GetKeyToken(0, i), CString(keys[i].token));
    EXPECT_EQ(base.GetKeyName(0, i), CString(keys[i].name));
    EXPECT_EQ(GetQueueSortToken(i), CString(keys[i].token));
  }
  EXPECT_EQ(base.GetKeyToken(0, 10), CString());
  EXPECT_EQ(base.GetKeyToken(0, -1), CString());
  EXPECT_EQ(GetQueueSortToken(10), CString());
}

}  // namespace
