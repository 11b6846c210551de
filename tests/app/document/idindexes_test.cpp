// The two-way caches of the job database's links: forgetting an id reaches every entry that names
// it and no other.
#include "document/subjects/idindexes.h"

#include <gtest/gtest.h>

namespace {

using Ids = std::vector<CObjectID>;

// A key the index has not loaded gives the one id "<not loaded>" instead of an empty list, so
// comparing with Ids{} passes only when the key is loaded and holds nothing.
Ids Of(const IdSetIndex& index, const char16_t* key) {
  const IdSetIndex::Set* set = index.Find(CObjectID(key));
  return set ? Ids(set->begin(), set->end()) : Ids{CObjectID(u"<not loaded>")};
}

TEST(IdIndexes, SetIndexKeepsLoadedKeysAndForgetsElementsEverywhere) {
  IdSetIndex index;
  EXPECT_FALSE(index.IsLoaded(CObjectID(u"A")));
  index.MarkLoaded(CObjectID(u"E"));
  index.Insert(CObjectID(u"A"), CObjectID(u"100"));
  index.Insert(CObjectID(u"A"), CObjectID(u"9"));
  index.Insert(CObjectID(u"B"), CObjectID(u"9"));
  index.Insert(CObjectID(u"B"), CObjectID(u"10"));
  // The set sorts short ids of digits by value: 9 comes before 100, although text order would put
  // "100" first.
  EXPECT_EQ(Of(index, u"A"), (Ids{CObjectID(u"9"), CObjectID(u"100")}));
  EXPECT_EQ(Of(index, u"E"), Ids{});

  // 9 stands under both A and B, so one call has to take it out of two sets.
  index.EraseElement(CObjectID(u"9"));
  EXPECT_EQ(Of(index, u"A"), Ids{CObjectID(u"100")});
  EXPECT_EQ(Of(index, u"B"), Ids{CObjectID(u"10")});

  // A key that goes takes its reverse entries along: its elements are no longer listed under it.
  index.EraseKey(CObjectID(u"B"));
  EXPECT_FALSE(index.IsLoaded(CObjectID(u"B")));
  // 10 goes under C after B was erased. Erasing 10 then follows the reverse entries, and one left
  // over from B could bring that key back, which the last check on B would show.
  index.Insert(CObjectID(u"C"), CObjectID(u"10"));
  index.EraseElement(CObjectID(u"10"));
  EXPECT_EQ(Of(index, u"C"), Ids{});
  EXPECT_FALSE(index.IsLoaded(CObjectID(u"B")));

  index.EraseOne(CObjectID(u"A"), CObjectID(u"100"));
  EXPECT_EQ(Of(index, u"A"), Ids{});
  EXPECT_TRUE(index.IsLoaded(CObjectID(u"A")));
}

TEST(IdIndexes, ValueIndexDropsEveryKeyListedUnderAValue) {
  IdValueIndex index;
  index.Set(CObjectID(u"1"), CObjectID(u"S"));
  index.Set(CObjectID(u"2"), CObjectID(u"S"));
  index.Set(CObjectID(u"3"), CObjectID(u"T"));
  // An empty value counts as an answer: Find returns a pointer to an empty id for key 4, whereas a
  // key that is not held gives nullptr.
  index.Set(CObjectID(u"4"), CObjectID());
  index.EraseByValue(CObjectID(u"S"));
  EXPECT_EQ(index.Find(CObjectID(u"1")), nullptr);
  EXPECT_EQ(index.Find(CObjectID(u"2")), nullptr);
  ASSERT_NE(index.Find(CObjectID(u"3")), nullptr);
  EXPECT_EQ(*index.Find(CObjectID(u"3")), CObjectID(u"T"));
  ASSERT_NE(index.Find(CObjectID(u"4")), nullptr);
  EXPECT_TRUE(index.Find(CObjectID(u"4"))->IsEmpty());
  index.EraseKey(CObjectID(u"3"));
  EXPECT_EQ(index.Find(CObjectID(u"3")), nullptr);
}

TEST(IdIndexes, RelationIndexForgetsAnOtherIdInEveryKey) {
  RelationIndex index;
  index.MarkLoaded(CObjectID(u"F2"));
  index.Set(CObjectID(u"F1"), CObjectID(u"20"), u"teacher");
  index.Set(CObjectID(u"F1"), CObjectID(u"3"), CString());
  index.Set(CObjectID(u"F2"), CObjectID(u"20"), u"coach");
  EXPECT_EQ(index.Others(CObjectID(u"F1")), (Ids{CObjectID(u"3"), CObjectID(u"20")}));
  // Others gives the same empty list for an unknown key as for a loaded one without entries, so
  // only IsLoaded tells F9 from F2 further down.
  EXPECT_EQ(index.Others(CObjectID(u"F9")), Ids{});

  index.EraseOther(CObjectID(u"20"));
  EXPECT_EQ(index.Others(CObjectID(u"F1")), Ids{CObjectID(u"3")});
  EXPECT_TRUE(index.IsLoaded(CObjectID(u"F2")));
  EXPECT_EQ(index.Others(CObjectID(u"F2")), Ids{});

  index.ErasePair(CObjectID(u"F1"), CObjectID(u"3"));
  EXPECT_EQ(index.Others(CObjectID(u"F1")), Ids{});
  index.EraseKey(CObjectID(u"F1"));
  EXPECT_FALSE(index.IsLoaded(CObjectID(u"F1")));
}

}  // namespace
