/*
 * Checks the match table through its stream form and its lookups by ID, image number and linked
 * object. Records built by Match go into a table, and Walk turns the positions it returns into
 * lists of IDs that can be compared. The stream tests fix the exact bytes and hold a table that
 * was read against one built by adding. The remaining tests change entries and then ask several
 * lookups, because an update or removal has to reach every index. Misuse has to end in an
 * exception raised in matchtable.cpp.
 */
#include "document/matchtable.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "streamfixture.h"

using namespace fixture;

namespace {

CMatchRecord Match(const char16_t* id, int32_t number, int32_t kind = MATCH_NONE,
                   const char16_t* object = u"") {
  CMatchRecord m;
  m.ID = id;
  m.ImageNumber = number;
  m.Kind = kind;
  m.ObjectID = object;
  return m;
}

// The kind of starting position decides what is walked: from the head it is the whole sequence,
// from FindByObject the entries of that object alone. An invalid start gives an empty list.
std::vector<CString> Walk(CMatchTable& table, CMatchTable::Position p) {
  std::vector<CString> ids;
  for (; p.valid; p = table.GetNext(p)) ids.push_back(p.GetID());
  return ids;
}

TEST(MatchTable, StreamBytes) {
  CMatchTable table;
  table.m_locked = 1;
  CMatchRecord subject = Match(u"m1", 5, MATCH_SUBJECT, u"s9");
  // The bit 0x40 has no name here but has to come through unchanged: the flags are written as
  // 0x8041 and read back the same.
  subject.Flags = CMatchRecord::IsPrimary | 0x40 | CMatchRecord::IsLocked;
  subject.ExtraText = u"x";
  // The kind selects the fields that are stored. A MATCH_MISC record writes its Miscellaneous text
  // but not its ObjectID, and ImageID is not written, so both come back empty.
  CMatchRecord misc = Match(u"m2", 6, MATCH_MISC, u"dropped");
  misc.Miscellaneous = u"Team";
  misc.ImageID = u"not stored";
  table.Add(subject);
  table.Add(misc);
  // Table version, lock byte and entry count come first. Each entry then has two version words of
  // its own, one before its ID and one after its image number.
  const Bytes expected = Spell()
                             .u16(0x0100)
                             .u8(1)
                             .u32(2)
                             .u16(0x0100)
                             .id("m1")
                             .u32(5)
                             .u16(0x0100)
                             .u32(2)
                             .id("s9")
                             .str("")
                             .u32(0x8041)
                             .str("x")
                             .u16(0x0100)
                             .id("m2")
                             .u32(6)
                             .u16(0x0100)
                             .u32(3)
                             .str("Team")
                             .u32(0)
                             .str("");
  EXPECT_EQ(Written([&](Archive& ar) { WriteMatchTable(ar, table); }), expected);

  CMatchTable back;
  ReadFrom(expected, [&](Archive& ar) { ReadMatchTable(ar, back); });
  EXPECT_EQ(back.m_locked, 1);
  EXPECT_EQ(back.Lookup(u"m1").Flags, 0x8041);
  EXPECT_TRUE(back.Lookup(u"m2").ObjectID.IsEmpty());
  EXPECT_TRUE(back.Lookup(u"m2").ImageID.IsEmpty());
  back.Clear();
  EXPECT_EQ(back.m_locked, 0);

  // Each stream is valid up to its last word, so the checks above that level pass and the wrong
  // version is met one level deeper each time.
  const struct {
    Bytes bytes;
    const char* what;
  } refused[] = {
      {Spell().u16(0x0200), "table"},
      {Spell().u16(0x0100).u8(0).u32(1).u16(0x0200), "list"},
      {Spell().u16(0x0100).u8(0).u32(1).u16(0x0100).id("m").u32(1).u16(0x0300), "record"},
  };
  std::set<int> lines;
  for (const auto& r : refused) {
    const int line = LineIn(Thrown<Archive::BadSchema>(
                                [&] { ReadFrom(r.bytes, [&](Archive& ar) { ReadMatchTable(ar, back); }); }),
                            "matchtable.cpp");
    EXPECT_GT(line, 0) << r.what;
    lines.insert(line);
  }
  EXPECT_EQ(lines.size(), std::size(refused));  // each level is refused by a check of its own
}

// The number index keeps one entry per image number, the first added, and leaves out 0. Removing
// b, which is not indexed, changes nothing for 3. Removing a drops the number 3 altogether
// although d still carries it, until RebuildNumberIndex enters d.
TEST(MatchTable, SharedImageNumbers) {
  CMatchTable table;
  table.Add(Match(u"a", 3));
  table.Add(Match(u"b", 3));
  table.Add(Match(u"c", 0));
  EXPECT_EQ(table.GetFirst(3).GetID(), CString(u"a"));
  EXPECT_FALSE(table.GetFirst(0).valid);
  table.Remove(u"b");
  EXPECT_EQ(table.GetFirst(3).GetID(), CString(u"a"));
  table.Add(Match(u"d", 3));
  table.Remove(u"a");
  EXPECT_FALSE(table.GetFirst(3).valid);
  table.RebuildNumberIndex();
  EXPECT_EQ(table.GetFirst(3).GetID(), CString(u"d"));
}

// A table read from its stream finds and walks as the same table built by adding each entry: its
// indexes are built only when first used, from the entries in sequence order.
TEST(MatchTable, IndexesOfAReadTableAreThoseOfAdds) {
  // The entries cover the awkward cases: ID m1 given twice, image number 5 shared by m2 and m3, a
  // number 0, and the object IDs "10" and "010", which differ only as texts.
  const CMatchRecord entries[] = {Match(u"m2", 5, MATCH_SUBJECT, u"10"),
                                  Match(u"m1", 3, MATCH_SUBJECT, u"9"),
                                  Match(u"m3", 5, MATCH_SUBJECT, u"010"),
                                  Match(u"m1", 4, MATCH_FOLDER, u"f"),
                                  Match(u"m4", 0, MATCH_NONE),
                                  Match(u"m5", 2, MATCH_SUBJECT, u"10")};
  CMatchTable added;
  for (const CMatchRecord& m : entries) added.Add(m);
  const Bytes stream = Written([&](Archive& ar) { WriteMatchTable(ar, added); });

  // Gathers the answers of every kind of lookup in one list; the "|" marks keep an ID from
  // slipping unnoticed from one part to the next. GetID throws on the end position, so a change
  // added below has to leave an entry numbered 4 or higher.
  const auto state = [](CMatchTable& t) {
    std::vector<CString> out = Walk(t, t.GetHeadPosition());
    out.push_back(u"|");
    for (CString id : Walk(t, t.FindByObject(MATCH_SUBJECT, u"10"))) out.push_back(id);
    out.push_back(u"|");
    for (int32_t n : {2, 3, 4, 5}) out.push_back(t.GetFirst(n).valid ? t.GetFirst(n).GetID() : CString(u"-"));
    out.push_back(t.LowerBoundByNumber(4).GetID());
    out.push_back(t.Lookup(u"m1").ObjectID);
    out.push_back(t.Exists(u"m6") ? u"m6" : u"no m6");
    return out;
  };
  const struct {
    const char* change;
    std::function<void(CMatchTable&)> apply;
  } changes[] = {
      {"none", [](CMatchTable&) {}},
      {"remove the indexed of two equal numbers", [](CMatchTable& t) { t.Remove(u"m2"); }},
      {"remove by a walk of the sequence", [](CMatchTable& t) { t.RemoveAt(t.GetHeadPosition()); }},
      {"add after reading", [](CMatchTable& t) { t.Add(Match(u"m6", 1, MATCH_SUBJECT, u"10")); }},
      {"insert before", [](CMatchTable& t) { t.InsertBefore(t.GetHeadPosition(), Match(u"m0", 9)); }},
      {"rebuild the numbers",
       [](CMatchTable& t) {
         // With m2 gone, number 5 finds nothing, though m3 has it too; after the rebuild it finds
         // m3.
         t.Remove(u"m2");
         t.RebuildNumberIndex();
       }},
  };
  for (const auto& c : changes) {
    CMatchTable fresh;
    for (const CMatchRecord& m : entries) fresh.Add(m);
    CMatchTable read;
    ReadFrom(stream, [&](Archive& ar) { ReadMatchTable(ar, read); });
    // The change comes before the first lookup, so on the table that was read it is the change
    // itself that meets indexes not used so far.
    c.apply(fresh);
    c.apply(read);
    EXPECT_EQ(state(read), state(fresh)) << c.change;
  }
}

TEST(MatchTable, UpdatesKeepOtherEntriesIndexed) {
  CMatchTable table;
  table.Add(Match(u"a", 1, MATCH_SUBJECT, u"s"));
  table.Add(Match(u"b", 2, MATCH_SUBJECT, u"s"));
  table.Update(u"b", Match(u"b", 2, MATCH_FOLDER, u"f"));
  EXPECT_EQ(Walk(table, table.FindByObject(MATCH_SUBJECT, u"s")), (std::vector<CString>{u"a"}));
  EXPECT_EQ(table.FindByObject(MATCH_FOLDER, u"f").GetID(), CString(u"b"));
  // UpdateAt may give the entry a new ID. It keeps its place in the sequence, so a2 still stands
  // before b.
  table.UpdateAt(table.GetPosition(u"a"), Match(u"a2", 7, MATCH_SUBJECT, u"s"));
  EXPECT_FALSE(table.Exists(u"a"));
  EXPECT_EQ(table.GetFirst(7).GetID(), CString(u"a2"));
  EXPECT_EQ(Walk(table, table.GetHeadPosition()), (std::vector<CString>{u"a2", u"b"}));
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { table.Update(u"zz", Match(u"zz", 0)); }), "matchtable.cpp"), 0);
}

TEST(MatchTable, Positions) {
  CMatchTable table;
  EXPECT_FALSE(table.GetHeadPosition().valid);
  for (auto [id, number] : {std::pair{u"a", 10}, std::pair{u"b", 20}, std::pair{u"c", 30}})
    table.Add(Match(id, number));
  // Stepping back from the head gives an invalid position, while the end position, itself invalid,
  // steps back to the last entry.
  EXPECT_FALSE(table.GetPrev(table.GetHeadPosition()).valid);
  EXPECT_EQ(table.GetPrev(table.GetEndPosition()).GetID(), CString(u"c"));
  EXPECT_EQ(table.LowerBoundByNumber(15).GetID(), CString(u"b"));
  EXPECT_FALSE(table.LowerBoundByNumber(31).valid);
  // The lower bound of 15 is b with 20, so x lands between a and b, and the sequence stays in
  // number order.
  table.InsertBefore(table.LowerBoundByNumber(15), Match(u"x", 15));
  EXPECT_EQ(Walk(table, table.GetHeadPosition()), (std::vector<CString>{u"a", u"x", u"b", u"c"}));
  EXPECT_EQ(Walk(table, table.GetFirst(15)), (std::vector<CString>{u"x", u"b", u"c"}));
  EXPECT_TRUE(table.GetPosition(u"b") == table.GetFirst(20));
  EXPECT_TRUE(table.GetPosition(u"zz") == table.GetEndPosition());
  // The end position is no place to insert before; appending is the task of Add.
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { table.InsertBefore(table.GetEndPosition(), Match(u"y", 0)); }),
                   "matchtable.cpp"),
            0);
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { table.GetEndPosition().GetID(); }), "matchtable.cpp"), 0);
  table.RemoveAt(table.GetFirst(15));
  EXPECT_FALSE(table.Exists(u"x"));
  // The position still points at a real entry, so it is the unknown kind alone that gets it
  // refused.
  CMatchTable::Position odd = table.GetHeadPosition();
  odd.kind = 4;
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { table.RemoveAt(odd); }), "matchtable.cpp"), 0);
}

}  // namespace
