/*
 * Checks the catalogue of packs, named entries and pack sets. A PackRef finds an entry either by
 * position or, with index -1, by name without regard to case. Setting an entry replaces the one of
 * the same name or appends a new one. Copies share their storage until one side changes. The later
 * tests build bytes for ReadPacks, which replaces the sets and leaves the packs alone, and check
 * what a broken record leaves behind.
 */
#include "orders/packs.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/archive.h"
#include "fixturebytes.h"

namespace {

// The codes are fixed, so packs made here differ only in reference, name and description.
CPacks::Pack MakePack(const char16_t* reference, const char16_t* name, const char16_t* description = u"") {
  return CPacks::Pack{reference, name, description, u"K", u"P", u"S", u"D"};
}

CPacks::NamedEntry MakePlate(const char16_t* reference, const char16_t* name) {
  return CPacks::NamedEntry{reference, name, u"desc", u"K", u"P", u"S"};
}

// Returns the message of an out_of_range, or a marker text when the call succeeds. Exceptions of
// other types escape to the test framework.
std::string OutOfRangeText(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::out_of_range& e) {
    return e.what();
  }
  return "no exception";
}

TEST(Packs, EmptyAndIndexReferences) {
  CPacks packs;
  packs.SetPack(MakePack(u"/d/a.yvd", u"a"));
  EXPECT_FALSE(packs.HasPack(PackRef{}));
  // An empty reference is treated differently by the two lists: it is no pack, but it is a valid
  // named entry whose fields are all empty.
  EXPECT_TRUE(packs.HasNamedEntry(PackRef{}));
  const CPacks::NamedEntry& none = packs.GetNamedEntry(PackRef{});
  EXPECT_TRUE(none.designReference.IsEmpty() && none.name.IsEmpty() && none.description.IsEmpty() &&
              none.key.IsEmpty() && none.priceCode.IsEmpty() && none.sizeCode.IsEmpty());

  // A position reference is believed without a range check; only the fetch finds it missing.
  EXPECT_TRUE(packs.HasPack(PackRef{5, u""}));
  EXPECT_EQ(OutOfRangeText([&] { (void)packs.GetPack(PackRef{5, u""}); }), "invalid vector<T> subscript");
  // A name that is not found fails in the same way as a position past the end, so callers see one
  // kind of error for both.
  EXPECT_EQ(OutOfRangeText([&] {
              (void)packs.GetPack(PackRef{-1, u"missing"});
            }),
            "invalid vector<T> subscript");
  // Position 0 exists among the packs but not among the named entries, which shows that each list
  // is indexed by itself.
  EXPECT_EQ(OutOfRangeText([&] {
              (void)packs.GetNamedEntry(PackRef{0, u""});
            }),
            "invalid vector<T> subscript");
  EXPECT_EQ(packs.GetPack(PackRef{0, u""}).name, CString(u"a"));
}

TEST(Packs, NamesIgnoreCaseAndSetReplacesInPlace) {
  CPacks packs;
  packs.SetPack(MakePack(u"/d/first.yvd", u"Portrait", u"one"));
  packs.SetPack(MakePack(u"/d/other.yvd", u"Other"));
  EXPECT_EQ(packs.IndexOfPack(PackRef{-1, u"pORTRAIT"}), 0);
  // The match ignores case, and the whole record is replaced, including the spelling of the name.
  // The entry keeps position 0, so position references held elsewhere still point to the same
  // pack.
  packs.SetPack(MakePack(u"/d/second.yvd", u"PORTRAIT", u"two"));
  ASSERT_EQ(packs.GetPacks().size(), 2u);
  const CPacks::Pack& replaced = packs.GetPack(PackRef{-1, u"portrait"});
  EXPECT_EQ(replaced.designReference, CString(u"/d/second.yvd"));
  EXPECT_EQ(replaced.name, CString(u"PORTRAIT"));
  EXPECT_EQ(replaced.description, CString(u"two"));
  EXPECT_EQ(packs.GetPacks()[1].name, CString(u"Other"));

  packs.SetNamedEntry(MakePlate(u"/d/p.yvd", u"Plate"));
  packs.SetNamedEntry(MakePlate(u"/d/q.yvd", u"plate"));
  ASSERT_EQ(packs.GetNamedEntries().size(), 1u);
  EXPECT_EQ(packs.GetNamedEntry(PackRef{-1, u"PLATE"}).designReference, CString(u"/d/q.yvd"));

  // A nameless pack can never be found by name, so each one is added.
  packs.SetPack(MakePack(u"/d/x.yvd", u""));
  packs.SetPack(MakePack(u"/d/x.yvd", u""));
  // Two named packs plus the two nameless ones make four, even though the nameless ones are
  // identical.
  EXPECT_EQ(packs.GetPacks().size(), 4u);
}

TEST(Packs, RemoveDesignRemovesEveryMatch) {
  CPacks packs;
  packs.SetPack(MakePack(u"/d/shared.yvd", u"a"));
  packs.SetPack(MakePack(u"/d/keep.yvd", u"b"));
  // The reference differs from the removed one only in case and must still match.
  packs.SetPack(MakePack(u"/D/SHARED.yvd", u"c"));
  packs.SetNamedEntry(MakePlate(u"/d/shared.yvd", u"p"));
  packs.SetNamedEntry(MakePlate(u"/d/keep.yvd", u"q"));
  // One call clears the design out of both lists. The two matching packs stand on either side of
  // the one that stays, so removal has to cope with positions that shift.
  packs.RemoveDesign(u"/d/shared.yvd");
  ASSERT_EQ(packs.GetPacks().size(), 1u);
  EXPECT_EQ(packs.GetPacks()[0].name, CString(u"b"));
  ASSERT_EQ(packs.GetNamedEntries().size(), 1u);
  EXPECT_EQ(packs.GetNamedEntries()[0].name, CString(u"q"));
}

TEST(Packs, CopiesKeepTheirListsWhenTheOriginalChanges) {
  CPacks packs;
  packs.SetPack(MakePack(u"/d/a.yvd", u"a"));
  packs.SetNamedEntry(MakePlate(u"/d/p.yvd", u"p"));
  CPacks::CSet set;
  set.id = u"S1";
  set.AddInclude(u"a", u"A", u"1");
  packs.AddSet(set);

  const CPacks copy = packs;
  // Equal data means that copying did not duplicate the lists; both objects refer to the same
  // storage.
  EXPECT_EQ(copy.data, packs.data);
  // Each clear must give the original storage of its own first, otherwise the copy would be
  // emptied too.
  packs.ClearPacks();
  packs.ClearNamedEntries();
  packs.ClearSets();
  ASSERT_EQ(copy.GetPacks().size(), 1u);
  EXPECT_EQ(copy.GetPacks()[0].name, CString(u"a"));
  EXPECT_EQ(copy.GetNamedEntries().size(), 1u);
  EXPECT_EQ(copy.GetSets().size(), 1u);
  EXPECT_TRUE(packs.GetPacks().empty());

  // The set added shares its includes until either side adds one.
  EXPECT_EQ(copy.GetSets()[0].includes, set.includes);
  // Adding to the local set must separate its includes from those already in the catalogue, which
  // therefore still count one.
  set.AddInclude(u"b", u"B", u"2");
  EXPECT_EQ(copy.GetSets()[0].GetIncludes().size(), 1u);
}

TEST(Packs, RegistryScanFillsTheLists) {
  CPacks packs;
  // The calls go through the base interface, so they test the overrides that a registry scan
  // reaches, while the results are read back through CPacks.
  DesignPackDefinitions& definitions = packs;
  definitions.AddLayoutDefinition(u"/d/l.yvd", u"l", u"Layout L", u"k", u"pc", u"sc", u"item");
  definitions.AddPlateDefinition(u"/d/p.yvd", u"p", u"Plate P", u"k2", u"pc2", u"sc2");
  const CPacks::Pack& pack = packs.GetPack(PackRef{-1, u"L"});
  EXPECT_EQ(pack.designReference, CString(u"/d/l.yvd"));
  EXPECT_EQ(pack.description, CString(u"Layout L"));
  EXPECT_EQ(pack.defaultItem, CString(u"item"));
  EXPECT_TRUE(packs.HasNamedEntry(PackRef{-1, u"p"}));
  // Removal goes by the design's file path, not by the name under which the plate was added.
  definitions.RemoveDefinitionsOfFile(u"/d/p.yvd");
  EXPECT_FALSE(packs.HasNamedEntry(PackRef{-1, u"p"}));
  definitions.ClearLayoutDefinitions();
  EXPECT_FALSE(packs.HasPack(PackRef{-1, u"l"}));
}

TEST(Packs, PackRefHasNoName) {
  EXPECT_TRUE(PackRefHasNoName(PackRef{3, u""}));
  EXPECT_FALSE(PackRefHasNoName(PackRef{-1, u"name"}));
}

// ----- the stored form of the pack sets ------------------------------------------------------

FixtureBytes SetBytes(const std::string& id, const std::string& description, int32_t count,
                      const std::vector<std::array<std::string, 3>>& includes) {
  // The count is passed separately from the includes, so a test can write a count that does not
  // match what follows.
  FixtureBytes f;
  f.w(0x0100).id(id).s(description).l(count);
  for (const auto& inc : includes) f.id(inc[0]).s(inc[1]).s(inc[2]);
  return f;
}

void ReadFromBytes(const std::vector<uint8_t>& bytes, CPacks& packs) {
  ArchiveMemory ar(bytes.data(), int(bytes.size()));
  ReadPacks(ar, packs);
}

TEST(PackSets, ReadReplacesSetsAndKeepsPacks) {
  CPacks packs;
  packs.SetPack(MakePack(u"/d/a.yvd", u"a"));
  CPacks::CSet old;
  old.id = u"old";
  packs.AddSet(old);

  FixtureBytes f;
  f.w(0x0105).l(3);
  f.Append(SetBytes("S1", "First", 2, {{{"a", "Layout A", "KA"}}, {{"b", "Layout B", "KB"}}}));
  f.Append(SetBytes("S2", "Empty", 0, {}));
  // 0x80000000 is the lowest 32-bit integer once signed. Like other counts below zero it must give
  // an empty list, not a huge loop or allocation.
  f.Append(SetBytes("S3", "Negative", int32_t(0x80000000), {}));
  ReadFromBytes(f.Bytes(), packs);

  ASSERT_EQ(packs.GetSets().size(), 3u);
  EXPECT_EQ(packs.GetPacks().size(), 1u);
  const CPacks::CSet& first = packs.GetSets()[0];
  // The stored record carries no value for this field, so a set that was read has it false.
  EXPECT_FALSE(first.flag);
  EXPECT_EQ(first.id, CString(u"S1"));
  EXPECT_EQ(first.description, CString(u"First"));
  ASSERT_EQ(first.GetIncludes().size(), 2u);
  EXPECT_EQ(first.GetIncludes()[1].layout, CString(u"b"));
  EXPECT_EQ(first.GetIncludes()[1].description, CString(u"Layout B"));
  EXPECT_EQ(first.GetIncludes()[1].keyCode, CString(u"KB"));
  EXPECT_TRUE(packs.GetSets()[1].GetIncludes().empty());
  EXPECT_TRUE(packs.GetSets()[2].GetIncludes().empty());
}

TEST(PackSets, SchemaAndShortReads) {
  CPacks packs;
  const std::vector<uint8_t> wrongOuter = FixtureBytes().w(0x0200).l(0).Bytes();
  std::string text = ReadFailure(wrongOuter, [&](Archive& ar) { ReadPacks(ar, packs); });
  EXPECT_NE(text.find("Bad schema"), std::string::npos);
  EXPECT_NE(text.find("packs.cpp"), std::string::npos) << text;

  // The outer schema is valid and the set's own is not. The error names packsset.cpp instead of
  // packs.cpp, which tells the two levels apart.
  FixtureBytes wrongSet;
  wrongSet.w(0x0100).l(1).w(0x0300);
  text = ReadFailure(wrongSet.Bytes(), [&](Archive& ar) { ReadPacks(ar, packs); });
  EXPECT_NE(text.find("packsset.cpp"), std::string::npos) << text;

  // The data ends before the count of sets is complete.
  text = ReadFailure(FixtureBytes().w(0x0100).b(1).Bytes(), [&](Archive& ar) { ReadPacks(ar, packs); });
  EXPECT_NE(text.find("End of file"), std::string::npos) << text;

  // A set that breaks off leaves the sets before it.
  FixtureBytes partial;
  partial.w(0x0100).l(2).Append(SetBytes("S1", "First", 0, {}));
  // S2 announces two includes and breaks off inside the first. A set joins the list only once it
  // has been read in full, so S2 is absent afterwards.
  partial.w(0x0100).id("S2").s("Second").l(2).id("a");
  text = ReadFailure(partial.Bytes(), [&](Archive& ar) { ReadPacks(ar, packs); });
  EXPECT_NE(text.find("End of file"), std::string::npos) << text;
  ASSERT_EQ(packs.GetSets().size(), 1u);
  EXPECT_EQ(packs.GetSets()[0].id, CString(u"S1"));
}

TEST(PackSets, EmptyIdGetsTheSameDerivedIdAtEveryRead) {
  FixtureBytes f;
  f.w(0x0100).l(3);
  // The first two records are identical, so content alone cannot give them different ids; their
  // place in the list has to count as well.
  f.Append(SetBytes("", "Nameless", 1, {{{"a", "A", "1"}}}));
  f.Append(SetBytes("", "Nameless", 1, {{{"a", "A", "1"}}}));
  f.Append(SetBytes("", "Other", 0, {}));

  CPacks first, second;
  ReadFromBytes(f.Bytes(), first);
  ReadFromBytes(f.Bytes(), second);
  ASSERT_EQ(first.GetSets().size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const CString& id = first.GetSets()[i].id;
    // 22 characters is the length of 16 bytes in base64 without padding; the next checks rule out
    // '/' and the '=' padding.
    EXPECT_EQ(id.GetLength(), 22);
    EXPECT_EQ(id.Find(u'/'), -1);
    EXPECT_EQ(id.Find(u'='), -1);
    // The same bytes must give the same id again, so the id cannot be random or depend on the time
    // of reading.
    EXPECT_EQ(id, second.GetSets()[i].id);
  }
  // Equal records at different places still get ids of their own.
  EXPECT_NE(first.GetSets()[0].id, first.GetSets()[1].id);
  EXPECT_NE(first.GetSets()[0].id, first.GetSets()[2].id);
}

}  // namespace
