/*
 * Checks the item list, the folder relationships and the items set from two sides: what their
 * lookups answer after changes, and the exact bytes they write and read back. Expected streams are
 * spelled out by hand, compared with what the writer gives and then fed to the reader, so a change
 * of format shows even when writer and reader still agree with each other. Refusals are checked
 * for the source file that raised them. Each test builds its own objects, so none depends on
 * another.
 */
#include "document/itemslist.h"

#include <gtest/gtest.h>

#include <functional>

#include "document/itemrelationships.h"
#include "document/itemsset.h"
#include "streamfixture.h"

using namespace fixture;

namespace {

CItemRecord Item(const char16_t* id, const char16_t* key = u"", const char16_t* label = u"") {
  CItemRecord r;
  r.ID = id;
  r.Key = key;
  r.Label = label;
  return r;
}

// A record's word has its layout in the high byte and RetouchPending in bit 0. Key and flag are
// written together, in the higher layout, when either is set: Flag without a key gives 0x0200 with
// an empty key and 1, while key K with RetouchPending gives 0x0201, K and 0. With neither, the
// record ends after its details.
TEST(ItemsList, RecordWords) {
  const struct {
    const char16_t* key;
    bool flag;
    bool retouch;
    Bytes tail;
  } cases[] = {
      {u"", false, false, Spell().u16(0x0100).id("s").str("L").noValues().noDetails()},
      {u"", false, true, Spell().u16(0x0101).id("s").str("L").noValues().noDetails()},
      {u"", true, false, Spell().u16(0x0200).id("s").str("L").noValues().noDetails().str("").u32(1)},
      {u"K", false, true, Spell().u16(0x0201).id("s").str("L").noValues().noDetails().str("K").u32(0)},
  };
  for (const auto& c : cases) {
    CItemsList list;
    CItemRecord r = Item(u"s", c.key, u"L");
    r.Flag = c.flag;
    r.RetouchPending = c.retouch;
    list.Insert(r);
    Bytes expected = Spell().u16(0x0100).u32(1);
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(Written([&](Archive& ar) { WriteItemsList(ar, list); }), expected);
    CItemsList back;
    ReadFrom(expected, [&](Archive& ar) { ReadItemsList(ar, back); });
    EXPECT_EQ(back.Get(u"s").Flag, c.flag);
    EXPECT_EQ(back.Get(u"s").RetouchPending, c.retouch);
    EXPECT_EQ(back.GetRetouchPending().size(), c.retouch ? 1u : 0u);
  }
}

// A record of major 3 is read: its extra string at the end is passed over and its flag number 3
// counts as true. Major 4 is refused. The count promised two records, so that failure comes after
// the first was added, and the first one stays in the list.
TEST(ItemsList, ReaderMajors) {
  CItemsList list;
  const Bytes major3 = Spell()
                           .u16(0x0100)
                           .u32(2)
                           .u16(0x0300)
                           .id("1")
                           .str("")
                           .noValues()
                           .noDetails()
                           .str("K")
                           .u32(3)
                           .str("skipped")
                           .u16(0x0400);
  EXPECT_GT(LineIn(Thrown<Archive::BadSchema>(
                       [&] { ReadFrom(major3, [&](Archive& ar) { ReadItemsList(ar, list); }); }),
                   "itemslist.cpp"),
            0);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.Get(u"1").Key, CString(u"K"));
  EXPECT_TRUE(list.Get(u"1").Flag);

  // Reading replaces what the list holds: the record left by the failed read is gone after a
  // stream with a count of 0.
  ReadFrom(Spell().u16(0x0100).u32(0), [&](Archive& ar) { ReadItemsList(ar, list); });
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.m_modified, 0);  // an empty read leaves the list unmodified
  // The list's own word is checked too, so major 2 is refused here even with no record behind it.
  EXPECT_GT(LineIn(Thrown<Archive::BadSchema>([&] {
                     ReadFrom(Spell().u16(0x0200).u32(0), [&](Archive& ar) { ReadItemsList(ar, list); });
                   }),
                   "itemslist.cpp"),
            0);
}

// Keys match without regard to case, and where two records share a key the first inserted answers.
// b is moved off the shared key and back, then removed, and a must stay findable throughout.
TEST(ItemsList, KeysDifferingOnlyInCase) {
  CItemsList list;
  CItemRecord a = Item(u"a", u"K1"), b = Item(u"b", u"k1"), dup = Item(u"a", u"other");
  list.Insert(a);
  list.Insert(b);
  list.Insert(dup);  // same identifier: in the sequence, but the index keeps the first
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.Get(u"a").Key, CString(u"K1"));
  EXPECT_EQ(list.FindByKey(u"k1"), CString(u"a"));
  list.SetKey(u"b", u"K2");
  EXPECT_EQ(list.FindByKey(u"K1"), CString(u"a"));
  EXPECT_EQ(list.FindByKey(u"k2"), CString(u"b"));
  // b shares a's key again, so removing b must drop b's entry alone; an index that erased by key
  // would lose a as well.
  list.SetKey(u"b", u"K1");
  list.Remove(u"b");
  EXPECT_EQ(list.FindByKey(u"k1"), CString(u"a"));
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { list.Remove(u"b"); }), "itemslist.cpp"), 0);
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { list.SetLabel(u"b", u"x"); }), "itemslist.cpp"), 0);
  list.Clear();
  EXPECT_EQ(list.m_modified, 0);
}

TEST(ItemsList, LabelsRetouchAndValues) {
  CItemsList list;
  CItemRecord a = Item(u"a", u"", u"Tom"), b = Item(u"b", u"", u"tom"), c = Item(u"c");
  list.Insert(a);
  list.Insert(b);
  list.Insert(c);
  EXPECT_EQ(list.FindByLabel(u"TOM"), (std::vector<CString>{u"a", u"b"}));
  list.SetLabel(u"b", u"Ann");
  std::vector<CString> walk;
  // Kind 1 walks by label: Ann for b comes before Tom for a, and c, whose label is empty, is not
  // visited.
  for (auto p = list.GetPosition(1); p.valid; p = list.GetNext(p)) walk.push_back(p.GetID());
  EXPECT_EQ(walk, (std::vector<CString>{u"b", u"a"}));
  list.SetRetouchPending(u"c", true);
  list.SetRetouchPending(u"a", true);
  EXPECT_EQ(list.GetRetouchPending(), (std::vector<CString>{u"a", u"c"}));
  list.SetRetouchPending(u"a", false);
  EXPECT_EQ(list.GetRetouchPending(), (std::vector<CString>{u"c"}));

  CDetailValues shared;
  // The record's values must be independent of the object they were set from: changing f to 2
  // through the list leaves 1 in shared.
  shared.SetValue(u"f", _variant_t(1));
  list.SetValues(u"a", shared);
  list.SetValue(u"a", u"f", _variant_t(2));
  EXPECT_EQ(shared.GetValue(u"f").lVal, 1);
  // An empty variant removes the value rather than storing an empty one.
  list.SetValue(u"a", u"f", _variant_t());
  EXPECT_FALSE(list.Get(u"a").Values.Exists(u"f"));
}

// A list read from its stream finds, walks and removes as the same list built by inserting each
// record: its indexes are built only when first used, from the records in the order they came in.
TEST(ItemsList, IndexesOfAReadListAreThoseOfInserts) {
  // The awkward cases together: keys and labels equal but for case, ids 10 and 010 that differ as
  // text, and a second record with id 10 that has its own key and label.
  const CItemRecord records[] = {Item(u"10", u"K1", u"Tom"), Item(u"9", u"k1", u"tom"),
                                 Item(u"11", u"", u"Ann"),   Item(u"010", u"K2", u"TOM"),
                                 Item(u"x", u"k2"),          Item(u"10", u"K3", u"Zed")};
  CItemsList inserted;
  for (CItemRecord r : records) inserted.Insert(r);
  const Bytes stream = Written([&](Archive& ar) { WriteItemsList(ar, inserted); });

  const auto walk = [](CItemsList& list, int32_t kind) {
    std::vector<CString> ids;
    for (auto p = list.GetPosition(kind); p.valid; p = list.GetNext(p)) ids.push_back(p.GetID());
    return ids;
  };
  // Gathers the label walk and the key, label and GID lookups into one list for a single
  // comparison. The bar keeps the end of the walk apart from the key answers.
  const auto state = [&](CItemsList& list) {
    std::vector<CString> out = walk(list, 1);
    out.push_back(u"|");
    for (const char16_t* key : {u"k1", u"K2", u"k3"}) out.push_back(list.FindByKey(key));
    for (const CString& id : list.FindByLabel(u"tom")) out.push_back(id);
    for (const CItemRecord& r : records) out.push_back(list.FindByGID(DerivedGID(r.ID, r.GID)));
    return out;
  };
  const struct {
    const char* change;
    std::function<void(CItemsList&)> apply;
  } changes[] = {
      {"none", [](CItemsList&) {}},
      {"remove the first of two equal keys", [](CItemsList& l) { l.Remove(u"10"); }},
      {"relabel", [](CItemsList& l) { l.SetLabel(u"9", u"Al"); }},
      {"rekey", [](CItemsList& l) { l.SetKey(u"x", u"K1"); }},
      {"insert after reading",
       [](CItemsList& l) {
         CItemRecord r = Item(u"12", u"k2", u"tom");
         l.Insert(r);
       }},
  };
  for (const auto& c : changes) {
    CItemsList fresh;
    for (CItemRecord r : records) fresh.Insert(r);
    CItemsList read;
    ReadFrom(stream, [&](Archive& ar) { ReadItemsList(ar, read); });
    c.apply(fresh);
    // The change is the first call after reading, so it meets the list before any lookup has built
    // an index.
    c.apply(read);
    EXPECT_EQ(state(read), state(fresh)) << c.change;
    EXPECT_EQ(walk(read, 0), walk(fresh, 0)) << c.change;
  }

  CItemsList read;
  ReadFrom(stream, [&](Archive& ar) { ReadItemsList(ar, read); });
  // ExistAll gives one answer per id, in the order asked, and must agree with Exists. The inputs
  // cover what a walk over sorted ids could get wrong: ids not in the list such as 13, repeats,
  // gaps and ids out of order.
  const std::vector<CObjectID> sorted = {u"9", u"009", u"10", u"11", u"13", u"x", u"y"};
  const std::vector<CObjectID> repeated = {u"9", u"9", u"10", u"10", u"010", u"11", u"x", u"x"};
  const std::vector<CObjectID> skipping = {u"10", u"x"};
  const std::vector<CObjectID> unsorted = {u"y", u"11", u"9", u"13"};
  for (const auto& ids : {sorted, repeated, skipping, unsorted}) {
    const std::vector<char> found = read.ExistAll(ids);
    ASSERT_EQ(found.size(), ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
      EXPECT_EQ(bool(found[i]), read.Exists(ids[i])) << CStringA(ids[i]).GetString();
  }
}

// Setting an existing pair again without a text keeps the text it has, so "sibling" survives the
// second Set. A new pair set that way has an empty text, which is an answer and not an error; a
// pair that was removed raises.
TEST(ItemRelationships, TextsAndLookups) {
  CItemRelationships rel;
  const CString text = u"sibling";
  rel.Set(u"s1", u"f1", &text);
  rel.Set(u"s1", u"f1");
  EXPECT_EQ(rel.Get(u"s1", u"f1"), text);
  rel.Set(u"s2", u"f1");
  EXPECT_TRUE(rel.Get(u"s2", u"f1").IsEmpty());
  rel.Set(u"s1", u"f2");
  EXPECT_EQ(rel.GetFolders(u"s1"), (std::vector<CString>{u"f1", u"f2"}));
  EXPECT_EQ(rel.GetSubjects(u"f1"), (std::vector<CString>{u"s1", u"s2"}));

  rel.Remove(u"s2", u"f1");
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { rel.Get(u"s2", u"f1"); }), "itemrelationships.cpp"), 0);
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { rel.Get(u"s2", u"f9"); }), "itemrelationships.cpp"), 0);

  const Bytes expected =
      Spell().u16(0x0100).u32(2).id("f1").u32(1).id("s1").str("sibling").id("f2").u32(1).id("s1").str("");
  EXPECT_EQ(Written([&](Archive& ar) { WriteItemRelationships(ar, rel); }), expected);
  CItemRelationships back;
  ReadFrom(expected, [&](Archive& ar) { ReadItemRelationships(ar, back); });
  // s1 is listed once per folder it is in, here twice; the answer is not reduced to distinct
  // subjects.
  EXPECT_EQ(back.GetRelatedSubjects(), (std::vector<CString>{u"s1", u"s1"}));
  back.RemoveSubject(u"s1");
  EXPECT_TRUE(back.GetRelatedSubjects().empty());
  EXPECT_FALSE(back.IsEmpty());  // the folders' maps stay
}

// The word has 0x10 in its low byte when CopiesFromOrder is set and the layout in its high byte.
// With ExtraCopies at 2 the layout rises from 1 to 2, so 0x0110 turns into 0x0210. Empty lists are
// still written, with their own word and a count of 0, and an empty id counts as an entry.
TEST(ItemsSet, WordAndExtraCopies) {
  CItemsSet set;
  set.IncludedFolders = {CObjectID(u"")};
  set.CopiesFromOrder = true;
  set.Labels.SetLabel(u"s", u"Front");
  const Bytes expected = Spell()
                             .u16(0x0110)
                             .u16(0x0100)
                             .u32(1)
                             .id("")
                             .u16(0x0100)
                             .u32(0)
                             .u16(0x0100)
                             .u32(0)
                             .u16(0x0100)
                             .u32(0)
                             .u16(0x0100)
                             .u32(0)
                             .u16(0x0100)
                             .u32(0)
                             .u16(0x0100)
                             .u32(1)
                             .id("s")
                             .str("Front");
  EXPECT_EQ(Written([&](Archive& ar) { WriteItemsSet(ar, set); }), expected);

  set.ExtraCopies = 2;
  set.SubjectsWithoutCopies.Add(CObjectID(u"10"));
  set.SubjectsWithoutCopies.Add(CObjectID(u"9"));
  set.ExcludedSubjects = {CObjectID(u"b"), CObjectID(u"a")};  // lists keep their order
  const Bytes withExtra = Written([&](Archive& ar) { WriteItemsSet(ar, set); });
  EXPECT_EQ(withExtra[0] | (withExtra[1] << 8), 0x0210);
  CItemsSet back;
  ReadFrom(withExtra, [&](Archive& ar) { ReadItemsSet(ar, back); });
  EXPECT_TRUE(back.CopiesFromOrder);
  EXPECT_EQ(back.ExtraCopies, 2);
  EXPECT_EQ(back.SubjectsWithoutCopies.Get(), set.SubjectsWithoutCopies.Get());
  EXPECT_EQ(back.ExcludedSubjects, set.ExcludedSubjects);
  EXPECT_EQ(back.Labels.FindByLabel(u"FRONT").Get().size(), 1u);
  back.Labels.SetLabel(u"s", u"");
  EXPECT_TRUE(back.Labels.FindByLabel(u"front").Get().empty());

  Bytes bad = expected;
  // Byte 1 is the high byte of the set's word, so 0x0110 becomes 0x0310, a layout the reader
  // refuses.
  bad[1] = 3;
  EXPECT_GT(
      LineIn(Thrown<Archive::BadSchema>([&] { ReadFrom(bad, [&](Archive& ar) { ReadItemsSet(ar, back); }); }),
             "itemsset.cpp"),
      0);
}

}  // namespace
