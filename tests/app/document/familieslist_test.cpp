/*
 * Checks the containers that hold families, family sets and per-member attributes, both as
 * in-memory indexes and as byte streams. Stream tests spell out the expected bytes by hand,
 * compare them with what the writer produces, and feed bytes back through the reader, so a layout
 * change on either side shows up. Index tests insert, re-key and remove records, then query by
 * key, label, global identifier or position to see that the lookups followed. Failure cases also
 * look for the source file name in the thrown exception, so an error raised elsewhere does not
 * pass.
 */
#include "document/familieslist.h"

#include <gtest/gtest.h>

#include "streamfixture.h"

using namespace fixture;

namespace {

CFamilyRecord Family(const char16_t* id, const char16_t* name = u"N") {
  CFamilyRecord f;
  f.ID = id;
  f.Name = name;
  return f;
}

// Collects identifiers in the order of one index. The loop ends when a position stops being valid,
// so an empty list gives an empty vector, while an unknown kind throws from GetPosition before the
// first step.
std::vector<CString> Walk(CFamiliesList& list, int kind) {
  std::vector<CString> ids;
  for (auto p = list.GetPosition(kind); p.valid; p = list.GetNext(p)) ids.push_back(p.GetID());
  return ids;
}

TEST(FamiliesList, EmptyList) {
  CFamiliesList list;
  EXPECT_EQ(list.m_modified, 0);
  EXPECT_EQ(Written([&](Archive& ar) { WriteFamiliesList(ar, list); }), Bytes(Spell().u16(0x0100).u32(0)));
  // Asking an empty list for a position is allowed and yields an invalid one; only reading its
  // identifier throws. Kind 3 is refused outright, since the kinds walked in these tests are 0 to
  // 2.
  const auto p = list.GetPosition(0);
  EXPECT_FALSE(p.valid);
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { p.GetID(); }), "familieslist.cpp"), 0);
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { list.GetPosition(3); }), "familieslist.cpp"), 0);
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { list.Get(u"x"); }), "familieslist.cpp"), 0);
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { list.Remove(u"x"); }), "familieslist.cpp"), 0);
}

TEST(FamiliesList, RecordWordFollowsItsFields) {
  // The schema word is the lowest one whose layout holds the fields in use: key or tags need
  // 0x0200, label or flag need 0x0300. A label alone therefore gives 0x0300 even though key and
  // tags are empty.
  const struct {
    const char16_t* key;
    const char16_t* tags;
    const char16_t* label;
    BYTE flag;
    WORD word;
  } cases[] = {
      {u"", u"", u"", 0, 0x0100},  {u"k", u"", u"", 0, 0x0200}, {u"", u"t", u"", 0, 0x0200},
      {u"", u"", u"l", 0, 0x0300}, {u"", u"", u"", 1, 0x0300},  {u"k", u"t", u"l", 1, 0x0300},
  };
  for (const auto& c : cases) {
    CFamiliesList list;
    CFamilyRecord f = Family(u"1");
    f.Key = c.key;
    f.Tags = c.tags;
    f.Label = c.label;
    f.Flag = c.flag;
    list.Insert(f);
    const Bytes bytes = Written([&](Archive& ar) { WriteFamiliesList(ar, list); });
    // The list's own word takes 2 bytes and the record count 4, so the first record's word sits at
    // bytes 6 and 7, low byte first.
    EXPECT_EQ(bytes[6] | (bytes[7] << 8), c.word);
    CFamiliesList back;
    ReadFrom(bytes, [&](Archive& ar) { ReadFamiliesList(ar, back); });
    const CFamilyRecord& r = back.Get(u"1");
    EXPECT_EQ(r.Key, f.Key);
    EXPECT_EQ(r.Tags, f.Tags);
    EXPECT_EQ(r.Label, f.Label);
    EXPECT_EQ(r.Flag, f.Flag);
    // Writing the reread list must give identical bytes, which also catches a field that was read
    // but would change the chosen word.
    EXPECT_EQ(Written([&](Archive& ar) { WriteFamiliesList(ar, back); }), bytes);
  }
}

TEST(FamiliesList, StreamBytes) {
  CFamiliesList list;
  CFamilyRecord flagged = Family(u"7", u"Berg");
  flagged.Flag = 1;
  list.Insert(flagged);
  // Setting only the flag raises the record to 0x0300, so the three empty strings for key, tags
  // and label must still be written ahead of the flag byte.
  const Bytes expected = Spell()
                             .u16(0x0100)
                             .u32(1)
                             .u16(0x0300)
                             .id("7")
                             .str("Berg")
                             .noValues()
                             .noDetails()
                             .str("")
                             .str("")
                             .str("")
                             .u8(1);
  EXPECT_EQ(Written([&](Archive& ar) { WriteFamiliesList(ar, list); }), expected);
}

TEST(FamiliesList, ReaderMajors) {
  // The high byte is the major and the low byte the minor: 0x0105 is read with the same layout as
  // 0x0100, because a differing minor is accepted.
  const Bytes minor = Spell().u16(0x0100).u32(1).u16(0x0105).id("7").str("Berg").noValues().noDetails();
  CFamiliesList list;
  ReadFrom(minor, [&](Archive& ar) { ReadFamiliesList(ar, list); });
  EXPECT_EQ(list.Get(u"7").Name, CString(u"Berg"));
  EXPECT_EQ(list.m_modified, 1);

  // The stream stops right after the second record's word, so the refusal has to come from the
  // word itself, before any field is read.
  const Bytes major4 =
      Spell().u16(0x0100).u32(2).u16(0x0100).id("1").str("A").noValues().noDetails().u16(0x0400);
  EXPECT_GT(LineIn(Thrown<Archive::BadSchema>(
                       [&] { ReadFrom(major4, [&](Archive& ar) { ReadFamiliesList(ar, list); }); }),
                   "familieslist.cpp"),
            0);
  // The list still held family 7 from the earlier read; a count of 1 rather than 2 shows that
  // reading replaces the old content.
  EXPECT_EQ(list.GetCount(), 1);  // what was read before the failure stays
  EXPECT_GT(LineIn(Thrown<Archive::BadSchema>([&] {
                     ReadFrom(Spell().u16(0x0200).u32(0), [&](Archive& ar) { ReadFamiliesList(ar, list); });
                   }),
                   "familieslist.cpp"),
            0);
  // The count needs four bytes but only two follow the list word, so the read runs out of data.
  EXPECT_THROW(ReadFrom(Spell().u16(0x0100).u16(0), [&](Archive& ar) { ReadFamiliesList(ar, list); }),
               Archive::EndOfFile);
}

// Key lookup ignores case and the first family to take a key keeps it. Any change to the second
// family must check who owns the entry before erasing it.
TEST(FamiliesList, KeysDifferingOnlyInCase) {
  CFamiliesList list;
  CFamilyRecord a = Family(u"a"), b = Family(u"b");
  a.Key = u"Smith";
  b.Key = u"SMITH";
  list.Insert(a);
  list.Insert(b);
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_EQ(list.FindByKey(u"smith"), CString(u"a"));
  // Neither removing nor re-keying the other family may take the first one's entry.
  list.SetKey(u"b", u"Jones");
  EXPECT_EQ(list.FindByKey(u"smith"), CString(u"a"));
  list.SetKey(u"b", u"smith");
  list.Remove(u"b");
  EXPECT_EQ(list.FindByKey(u"SMITH"), CString(u"a"));
  // An empty key is not indexed, so clearing it removes the entry and the lookup returns an empty
  // identifier.
  list.SetKey(u"a", u"");
  EXPECT_EQ(list.FindByKey(u"smith"), CString());
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { list.SetKey(u"b", u"x"); }), "familieslist.cpp"), 0);
}

TEST(FamiliesList, LabelsNamesAndGlobalIdentifiers) {
  CFamiliesList list;
  CFamilyRecord a = Family(u"a", u"Zed"), b = Family(u"b", u"Amy"), c = Family(u"c", u"Max");
  a.Label = u"Blue";
  c.Label = u"BLUE";
  list.Insert(a);
  list.Insert(b);
  list.Insert(c);
  EXPECT_EQ(list.FindByLabel(u"blue"), (std::vector<CString>{u"a", u"c"}));
  EXPECT_TRUE(list.FindByLabel(u"").empty());
  EXPECT_EQ(Walk(list, 0), (std::vector<CString>{u"a", u"b", u"c"}));
  // Kind 1 goes by name: Amy, Max, Zed gives b, c, a. Kind 2 goes by label and leaves out b, which
  // has none.
  EXPECT_EQ(Walk(list, 1), (std::vector<CString>{u"b", u"c", u"a"}));
  EXPECT_EQ(Walk(list, 2), (std::vector<CString>{u"a", u"c"}));
  list.SetLabel(u"a", u"");
  EXPECT_EQ(list.FindByLabel(u"Blue"), (std::vector<CString>{u"c"}));

  // A 22-character identifier is its own global identifier; others get a digest key.
  CFamilyRecord g = Family(u"ABCDEFGHIJKLMNOPQRSTUV");
  list.Insert(g);
  // Insert fills in the GID of the caller's record, while the stored copy keeps it empty when the
  // identifier itself already serves.
  EXPECT_EQ(g.GID, CStringA("ABCDEFGHIJKLMNOPQRSTUV"));
  EXPECT_TRUE(list.Get(u"ABCDEFGHIJKLMNOPQRSTUV").GID.IsEmpty());
  EXPECT_EQ(list.FindByGID("ABCDEFGHIJKLMNOPQRSTUV"), CString(u"ABCDEFGHIJKLMNOPQRSTUV"));
  CFamilyRecord d = Family(u"d");
  list.Insert(d);
  EXPECT_EQ(d.GID.GetLength(), 22);
  EXPECT_EQ(list.FindByGID(d.GID), CString(u"d"));
  list.Remove(u"d");
  // The local record still carries its GID after the removal, so it can be used to show that the
  // index entry is gone.
  EXPECT_EQ(list.FindByGID(d.GID), CString());
}

TEST(FamilySets, ReverseKeyIndexFollowsChanges) {
  CFamilySets sets;
  CFamilySetRecord s;
  s.ID = u"1";
  s.Key = u"K1";
  sets.Add(s);
  EXPECT_EQ(sets.FindByKey(u"K1"), CString(u"1"));
  s.ID = u"2";
  s.Key = u"K2";
  s.Name = u"Two";
  s.Text = u"t";
  s.Number = 9;
  sets.Add(s);
  EXPECT_EQ(sets.FindByKey(u"K2"), CString(u"2"));
  // Unlike family keys, set keys are matched with case, so k2 does not find K2. A missing
  // identifier gives an empty record instead of an exception.
  EXPECT_EQ(sets.FindByKey(u"k2"), CString());
  EXPECT_TRUE(sets.Get(u"missing").ID.IsEmpty());

  const Bytes expected = Spell()
                             .u16(0x0100)
                             .u32(2)
                             .u16(0x0100)
                             .id("1")
                             .str("")
                             .str("K1")
                             .str("")
                             .u32(0)
                             .u16(0x0100)
                             .id("2")
                             .str("Two")
                             .str("K2")
                             .str("t")
                             .u32(9);
  EXPECT_EQ(Written([&](Archive& ar) { WriteFamilySets(ar, sets); }), expected);
  CFamilySets back;
  ReadFrom(expected, [&](Archive& ar) { ReadFamilySets(ar, back); });
  EXPECT_EQ(back.GetIDs(), (std::vector<CString>{u"1", u"2"}));
  EXPECT_EQ(back.Get(u"2").Number, 9u);
  sets.Remove(u"1");
  EXPECT_EQ(sets.FindByKey(u"K1"), CString());
}

TEST(FamilyMemberAtts, GetCreatesAndStreamRoundTrips) {
  CFamilyMemberAtts atts;
  const CFamilyMemberAtt& fresh = atts.Get(u"f", u"s");
  EXPECT_TRUE(fresh.SortOrder.IsEmpty());
  EXPECT_FALSE(fresh.Responsibility);
  // Merely getting an unknown pair adds it to the map, so lookups here change the container.
  EXPECT_EQ(atts.GetMap().at(CObjectID(u"f")).size(), 1u);
  atts.Set(u"f", u"s", u"2", true);
  const Bytes expected = Spell().u16(0x0100).u32(1).id("f").u32(1).id("s").u16(0x0100).str("2").u16(1);
  EXPECT_EQ(Written([&](Archive& ar) { WriteFamilyMemberAtts(ar, atts); }), expected);

  Bytes nonzero = expected;
  nonzero.back() = 0;
  // The flag is a 16-bit word, low byte first, so these two bytes spell 0x0007.
  nonzero[nonzero.size() - 2] = 7;  // any nonzero value reads as true
  CFamilyMemberAtts back;
  ReadFrom(nonzero, [&](Archive& ar) { ReadFamilyMemberAtts(ar, back); });
  EXPECT_TRUE(back.Get(u"f", u"s").Responsibility);
  back.RemoveMember(u"s");
  // Removing a member empties the family's inner map but leaves the family's own entry in place.
  EXPECT_TRUE(back.GetMap().at(CObjectID(u"f")).empty());

  Bytes badMember = expected;
  // The string "2" and the flag word take the last four bytes, so the fifth from the end is the
  // high byte of 0x0100, which becomes 0x0200.
  badMember[badMember.size() - 5] = 2;  // the member's schema word major
  EXPECT_GT(LineIn(Thrown<Archive::BadSchema>(
                       [&] { ReadFrom(badMember, [&](Archive& ar) { ReadFamilyMemberAtts(ar, back); }); }),
                   "familieslist.cpp"),
            0);
}

}  // namespace
