#include "document/indexedlist.h"

#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <set>

#include "document/familieslist.h"
#include "document/folderslist.h"
#include "document/itemslist.h"
#include "streamfixture.h"

using namespace fixture;

namespace {

struct SharedChecks {
  std::vector<CString> walked;  // the one record's identifier as each kind walks it
  // Each check of the shared code that fails: a missing identifier, a list word of major
  // version 2, an invalid position, then the first kind not walked (reported with positions).
  std::vector<std::string> failures;
};

// One record with every walked field set, so that each kind the list has finds it.
template <class List>
SharedChecks Check(Archive& (*read)(Archive&, List&)) {
  List list;
  typename List::Sequence::value_type record;
  record.ID = u"r";
  for (const auto& walk : List::walks) record.*walk.field = u"x";
  list.Insert(record);
  SharedChecks checks;
  const int32_t kinds = int32_t(std::size(List::walks)) + 1;
  for (int32_t kind = 0; kind < kinds; ++kind) {
    typename List::Position copy;
    copy = list.GetPosition(kind);
    checks.walked.push_back(copy.GetID());
  }
  const typename List::Position past = list.GetNext(list.GetPosition(0));
  const Bytes listWord2 = Spell().u16(0x0200).u32(0);
  checks.failures = {
      Thrown<CMyException>([&] { list.Get(u"none"); }),
      Thrown<Archive::BadSchema>([&] { ReadFrom(listWord2, [&](Archive& ar) { read(ar, list); }); }),
      Thrown<CMyException>([&] { past.GetID(); }),
      Thrown<CMyException>([&] { list.GetPosition(kinds); }),
  };
  return checks;
}

TEST(IndexedList, KindsAndFailuresOfEachList) {
  const struct {
    const char* file;
    size_t kinds;
    SharedChecks checks;
  } lists[] = {
      {"folderslist.cpp", 2, Check(ReadFoldersList)},
      {"itemslist.cpp", 2, Check(ReadItemsList)},
      {"familieslist.cpp", 3, Check(ReadFamiliesList)},
  };
  for (const auto& list : lists) {
    EXPECT_EQ(list.checks.walked, std::vector<CString>(list.kinds, u"r")) << list.file;
    // Each failure names the list's own source; the three kinds of failure have lines of their own.
    std::vector<int> lines;
    for (const std::string& message : list.checks.failures) {
      lines.push_back(LineIn(message, list.file));
      EXPECT_GT(lines.back(), 0) << list.file << ": " << message;
    }
    EXPECT_EQ(std::set<int>(lines.begin(), lines.end()).size(), 3u) << list.file;
    EXPECT_EQ(lines[3], lines[2]) << list.file;
  }
}

// Identifiers that the identifier order holds equal ("7", "07", " 7", "+7") name one record, the
// first inserted, and removing through any of them removes it: random inserts, look-ups and
// removals answer as a map in identifier order does.
TEST(IndexedList, IdentifiersFoundAsTheIdentifierOrderHoldsThemEqual) {
  const char16_t* texts[] = {u"7",  u"07", u" 7", u"+7",         u"-1",         u"4294967295",
                             u"8",  u"x",  u"X",  u"4294967296", u"7a",         u"0000000007",
                             u"",   u"AAAAAAAAAAAAAAAAAAAAAA",      u"AAAAAAAAAAAAAAAAAAAAAB"};
  std::mt19937 random(91);
  for (int round = 0; round < 50; ++round) {
    CItemsList list;
    std::map<CObjectID, CString> model;
    for (int step = 0; step < 200; ++step) {
      const CString id = texts[random() % std::size(texts)];
      switch (random() % 3) {
        case 0: {
          CItemRecord record;
          record.ID = id;
          record.Label.Format(u"%d", step);
          model.emplace(CObjectID(id), record.Label);
          list.Insert(std::move(record));
          break;
        }
        case 1:
          if (model.count(CObjectID(id))) {
            list.Remove(id);
            model.erase(CObjectID(id));
          }
          break;
      }
      std::vector<CObjectID> all;
      for (const char16_t* text : texts) {
        const auto found = model.find(CObjectID(text));
        ASSERT_EQ(list.Exists(text), found != model.end()) << round << " " << step;
        if (found != model.end()) {
          EXPECT_EQ(list.Get(text).Label, found->second);
        }
        all.emplace_back(text);
      }
      const std::vector<char> exist = list.ExistAll(all);
      for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(bool(exist[i]), model.count(all[i]) != 0);
    }
  }
}

// Asked many at once, identifiers exist as each asked alone: a list of several hundred records
// (numbers and texts, some removed), identifiers present, removed, never there, alike numbers and
// none, in more than one batch.
TEST(IndexedList, ManyIdentifiersExistAsEachAlone) {
  const auto idOf = [](int i) {
    CString id;
    id.Format(i % 2 ? u"%d" : u"id-%d", i);
    return id;
  };
  CItemsList list;
  for (int i = 0; i < 700; ++i) {
    CItemRecord record;
    record.ID = idOf(i);
    list.Insert(std::move(record));
  }
  for (int i = 0; i < 700; i += 7) list.Remove(idOf(i));
  std::vector<CObjectID> asked;
  for (int i = 0; i < 900; ++i) {
    CString id;
    id.Format(i % 3 == 0 ? u"%d" : i % 3 == 1 ? u"id-%d" : u"00%d", i);
    asked.emplace_back(id);
  }
  asked.emplace_back(CString());
  const std::vector<char> exist = list.ExistAll(asked);
  ASSERT_EQ(exist.size(), asked.size());
  size_t found = 0;
  for (size_t i = 0; i < asked.size(); ++i) {
    EXPECT_EQ(bool(exist[i]), list.Exists(asked[i])) << i;
    found += exist[i];
  }
  EXPECT_GT(found, 100u);
  const std::vector<char> some =
      list.ExistEach(asked.size(), [&](size_t i) { return i % 2 ? &asked[i] : nullptr; });
  for (size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(bool(some[i]), i % 2 && exist[i]) << i;
}

// Keys are found without regard to case, also outside ASCII; of records whose keys differ only in
// case the first inserted is found, and removing it leaves the key unfound. Checked as records come
// in one by one and as a list emptied and refilled builds its key index at once.
TEST(IndexedList, KeysFoundWithoutRegardToCase) {
  const char16_t* keys[] = {u"k1", u"K1", u"Stra\u00dfe", u"STRA\u00dfE", u"\u00c4pfel", u"\u00e4PFEL", u"k2", u"long key text"};
  std::mt19937 random(7);
  for (int round = 0; round < 40; ++round) {
    CItemsList list;
    if (round % 2) list.Clear();  // records then enter the indexes only when first looked at
    std::map<CString, CString, NoCaseLess> model;
    std::map<CString, CString> keyOf;
    for (int step = 0; step < 60; ++step) {
      CString id;
      id.Format(u"%d", int(random() % 12));
      if (!keyOf.count(id)) {
        CItemRecord record;
        record.ID = id;
        record.Key = keys[random() % std::size(keys)];
        model.emplace(record.Key, id);
        keyOf[id] = record.Key;
        list.Insert(std::move(record));
      } else if (random() % 2) {
        const auto owner = model.find(keyOf[id]);
        if (owner != model.end() && owner->second == id) model.erase(owner);
        keyOf.erase(id);
        list.Remove(id);
      }
      if (random() % 4 == 0) {
        for (const char16_t* key : keys) {
          const auto found = model.find(key);
          EXPECT_EQ(list.FindByKey(key), found == model.end() ? CString() : found->second) << round << " " << step;
        }
      }
    }
  }
}

}  // namespace
