/*
 * Compares the stream form of group records, name rows and the list of groups with bytes spelled
 * out by hand, then reads such bytes back. Write and Read wrap the record functions, so a change
 * of layout shows up as a difference in bytes. The remaining checks cover behaviour in memory:
 * name data shared between copies, and the list's lookups by key and by image. Failures are tied
 * to the source file that throws them through LineIn, so moving a check to another file makes
 * these tests fail.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "document/groupslist.h"
#include "streamfixture.h"

using namespace fixture;

namespace {

Bytes Write(const CGroupRecord& r) {
  return Written([&](Archive& ar) { WriteGroupRecord(ar, r); });
}

CGroupRecord Read(const Bytes& bytes) {
  CGroupRecord r;
  ReadFrom(bytes, [&](Archive& ar) { ReadGroupRecord(ar, r); });
  return r;
}

CGroupImage GroupImage(const char16_t* id) {
  CGroupImage image;
  image.ImageID = id;
  return image;
}

TEST(GroupRecord, VersionWords) {
  CGroupRecord r;
  // An empty record gets the lowest word, 0x0100, because none of its content needs a later
  // layout.
  const Bytes minimal =
      Spell().u16(0x0100).str("").u16(0x0100).u32(0).u16(0x0100).u32(0).id("").u32(0).noValues();
  EXPECT_EQ(Write(r), minimal);
  // From here each step adds one thing that needs a newer layout and keeps the earlier ones, so
  // the word climbs from 0x0200 for copies to 0x0500 for a sub type. The newest thing present
  // decides.
  r.Copies.ExtraCopies = 1;
  EXPECT_EQ(GroupRecordSchema(r), 0x0200);
  r.Key = u"G1";
  EXPECT_EQ(GroupRecordSchema(r), 0x0300);
  CGroupPageVersion v;
  v.Code = u"Alt";
  v.ExcludeOnline = true;
  // Further versions are numbered from 1, since 0 stands for the main version.
  EXPECT_EQ(r.AddVersion(v), 1);
  EXPECT_EQ(GroupRecordSchema(r), 0x0400);
  r.SubType = u"team";
  EXPECT_EQ(GroupRecordSchema(r), 0x0500);

  r.MainVersion.NameFormat = u"@name";
  r.MainVersion.ExcludeOnline = true;
  r.Images = {GroupImage(u"img1")};
  r.Names.AddRow(u"Back", 1);
  r.Number = 3;
  const Bytes full = Write(r);
  const CGroupRecord back = Read(full);
  EXPECT_EQ(back.SubType, CString(u"team"));
  EXPECT_EQ(back.Key, CString(u"G1"));
  EXPECT_EQ(back.Copies, r.Copies);
  EXPECT_TRUE(back.MainVersion.ExcludeOnline);
  EXPECT_EQ(back.GetVersion(1).Code, CString(u"Alt"));
  EXPECT_EQ(back.Images, r.Images);
  // Writing the record again must give the same bytes, which also covers what is not compared
  // singly above, such as the name row and the number.
  EXPECT_EQ(Write(back), full);
}

TEST(GroupRecord, OldVersionsReadWithDefaults) {
  CGroupRecord r;
  // The record is filled before reading: a layout without key and copies must reset both to their
  // defaults and not leave the old values standing.
  r.Key = u"kept";
  r.Copies.CopiesFrom = 2;
  const Bytes v1 =
      Spell().u16(0x0100).str("fmt").u16(0x0100).u32(0).u16(0x0100).u32(0).id("L").u32(9).noValues();
  ReadFrom(v1, [&](Archive& ar) { ReadGroupRecord(ar, r); });
  EXPECT_TRUE(r.Key.IsEmpty());
  EXPECT_TRUE(r.Copies.IsDefault());
  EXPECT_FALSE(r.MainVersion.ExcludeOnline);
  EXPECT_EQ(r.MainVersion.NameFormat, CString(u"fmt"));
  EXPECT_EQ(r.MainVersion.PageLayout, CString(u"L"));
  EXPECT_EQ(r.Number, 9);

  // One word lies between two known ones, one above the newest and one below the oldest. Nothing
  // follows the word, so the refusal has to come before anything else is read.
  for (WORD word : {0x0201, 0x0600, 0x0000}) {
    const Bytes bad = Spell().u16(word);
    EXPECT_GT(LineIn(Thrown<Archive::BadSchema>([&] { Read(bad); }), "group.cpp"), 0) << word;
  }
}

TEST(GroupRecord, FurtherVersionsNumberedInStreamOrder) {
  Spell s;
  // In this layout the main version stands behind the values, as format, page layout and flags,
  // followed by the count of 3 further versions. In 0x0100 the format comes first and the page
  // layout before the number.
  s.u16(0x0400).u16(0x0100).u32(0).u16(0x0100).u32(0).u32(0).noValues().str("").id("").u32(0).u32(3);
  // The flags 0xFFFFFFFE have each bit set except the lowest. No numbers are stored, so the reader
  // hands out 1, 2 and 3 in the order met.
  for (const char* code : {"A", "b", "C"}) s.str(code).str("").str("").id("").u32(0xFFFFFFFE);
  s.u16(0x0100).u32(0).u16(0).u16(0).u32(0).str("");  // copies and key
  const CGroupRecord r = Read(s);
  EXPECT_EQ(r.VersionOrder, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(r.LastVersionNumber, 3);
  EXPECT_FALSE(r.GetVersion(2).ExcludeOnline);  // only bit 0 counts
  // GetVersionAt takes a position from 0 and GetVersion a number, so position 2 is version 3, "C".
  EXPECT_EQ(r.GetVersionAt(2).Code, CString(u"C"));
  // Codes are compared without regard to case, so "B" finds "b". An empty or unknown code answers
  // 0, the main version.
  EXPECT_EQ(r.FindVersionByCode(u"B"), 2);
  EXPECT_EQ(r.FindVersionByCode(u""), 0);
  EXPECT_EQ(r.FindVersionByCode(u"none"), 0);
  EXPECT_TRUE(r.GetVersion(0).Code.IsEmpty());
  // An unknown number yields an empty code without an exception, while a position past the end
  // throws.
  EXPECT_TRUE(r.GetVersion(7).Code.IsEmpty());
  EXPECT_THROW(r.GetVersionAt(3), std::out_of_range);
}

TEST(GroupNames, WordsAndSharing) {
  CGroupNames names;
  const int row = names.AddRow(u"Front", 2);
  CGroupNames::Name text;
  text.Type = CGroupNames::NAME_TEXT;
  text.Text = u"Coach";
  CGroupNames::Name subject;
  subject.Type = CGroupNames::NAME_SUBJECT;
  subject.Subject = u"s1";
  subject.Suffix = u",";
  CGroupNames::Name other;
  // For this type only the type itself is written, so its text is missing from the expected bytes
  // and empty after reading.
  other.Type = 3;
  other.Text = u"not stored";
  names.AddName(row, text);
  names.AddName(row, subject);
  names.AddName(row, other);
  // One row with its description, type 2 and three names. The text name and the bare one use word
  // 0x0100, while the subject name uses 0x0200 and carries the identifier and two strings, the
  // last being the suffix.
  const Bytes expected = Spell()
                             .u16(0x0100)
                             .u32(1)
                             .u16(0x0100)
                             .str("Front")
                             .u32(2)
                             .u32(3)
                             .u16(0x0100)
                             .u32(1)
                             .str("Coach")
                             .u16(0x0200)
                             .u32(2)
                             .id("s1")
                             .str("")
                             .str(",")
                             .u16(0x0100)
                             .u32(3);
  EXPECT_EQ(Written([&](Archive& ar) { WriteGroupNames(ar, names); }), expected);

  CGroupNames copy = names;
  EXPECT_TRUE(copy.SharesDataWith(names));
  // The first change to a copy must part it from the shared data: names keeps "Front", and the
  // copy keeps the names of the row it changed.
  copy.SetRow(0, u"Back", 1);
  EXPECT_EQ(names.GetRow(0).Description, CString(u"Front"));
  EXPECT_EQ(copy.GetName(0, 1).Suffix, CString(u","));
  // Reading into a filled object replaces its content, so "Back" gives way to "Front".
  ReadFrom(expected, [&](Archive& ar) { ReadGroupNames(ar, copy); });
  EXPECT_EQ(copy.GetRow(0).Description, CString(u"Front"));
  EXPECT_TRUE(copy.GetName(0, 2).Text.IsEmpty());

  // The object has one row with three names, so GetRow(1) and GetName(0, 3) are each just one past
  // the end.
  const struct {
    std::function<void()> call;
    const char* what;
  } failures[] = {
      {[&] { names.GetRow(1); }, "GetRow(1)"},
      {[&] { names.GetName(0, 3); }, "GetName(0, 3)"},
      {[&] { names.AddName(2, text); }, "AddName(2)"},
      {[&] { names.SetRow(-1, u"", 0); }, "SetRow(-1)"},
      {[&] { names.SetName(1, 0, text); }, "SetName(1, 0)"},
      {[&] { names.SetName(0, 9, text); }, "SetName(0, 9)"},
  };
  std::set<int> lines;
  for (const auto& f : failures) {
    const int line = LineIn(Thrown<CMyException>(f.call), "groupnames.cpp");
    EXPECT_GT(line, 0) << f.what;
    lines.insert(line);
  }
  EXPECT_EQ(lines.size(), std::size(failures));  // each failure has a check of its own
}

TEST(GroupsList, KeysAndImageLinks) {
  CGroupsList list;
  CGroupRecord g;
  g.Key = u"Team";
  g.Images = {GroupImage(u"A"), GroupImage(u"B")};
  list.Set(u"g1", g);
  EXPECT_EQ(list.FindByKey(u"Team"), CString(u"g1"));
  // Keys are matched with their case, unlike version codes.
  EXPECT_EQ(list.FindByKey(u"team"), CString());

  g.Key = u"Squad";
  g.Images = {GroupImage(u"B"), GroupImage(u"C")};
  // Setting a known identifier again replaces the record, and both indexes must follow: the key
  // "Team" and the link to A go, B stays without being doubled, and C is added.
  list.Set(u"g1", g);
  EXPECT_EQ(list.FindByKey(u"Team"), CString());
  EXPECT_EQ(list.FindByKey(u"Squad"), CString(u"g1"));
  EXPECT_TRUE(list.GetGroupsOfImage(u"A").empty());
  EXPECT_EQ(list.GetGroupsOfImage(u"B"), (std::vector<CString>{u"g1"}));
  EXPECT_EQ(list.GetGroupsOfImage(u"C"), (std::vector<CString>{u"g1"}));
  EXPECT_EQ(list.GetImagesOfGroup(u"g1"), (std::vector<CString>{u"B", u"C"}));

  CGroupRecord other;
  other.Key = u"Squad";  // a second group with an equal key is not entered
  list.Set(u"g2", other);
  // Removing g2 must not take the entry for "Squad" along, as that still belongs to g1.
  list.Remove(u"g2");
  EXPECT_EQ(list.FindByKey(u"Squad"), CString(u"g1"));
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { list.Remove(u"g2"); }), "groupslist.cpp"), 0);
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { list.Get(u"g2"); }), "groupslist.cpp"), 0);
}

TEST(GroupsList, StreamInIdentifierOrder) {
  CGroupsList list;
  CGroupRecord g;
  list.Set(u"b", g);
  g.Key = u"K";
  // Identifiers made of digits sort by value and before text, so the stream runs 2, 10, b; plain
  // text order would put "10" before "2". The groups are set in another order on purpose.
  list.Set(u"10", g);
  list.Set(u"2", CGroupRecord());
  const Bytes bytes = Written([&](Archive& ar) { WriteGroupsList(ar, list); });
  Bytes expected = Spell().u16(0x0100).u32(3).id("2");
  // The record of "b" is expected empty although g got a key afterwards, so the list must hold its
  // own copy.
  for (const Bytes& part : {Write(CGroupRecord()), Bytes(Spell().id("10")), Write(g), Bytes(Spell().id("b")),
                            Write(CGroupRecord())})
    expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(bytes, expected);

  CGroupsList back;
  // This entry has the key "K" as well. If reading did not clear the list first, "K" would stay
  // with "stale" and the group "10" could not be entered under it.
  back.Set(u"stale", g);
  ReadFrom(bytes, [&](Archive& ar) { ReadGroupsList(ar, back); });
  EXPECT_EQ(back.GetAll(), (std::vector<CString>{u"2", u"10", u"b"}));
  EXPECT_EQ(back.FindByKey(u"K"), CString(u"10"));
  back.Clear();
  EXPECT_EQ(back.FindByKey(u"K"), CString());
  EXPECT_GT(LineIn(Thrown<Archive::BadSchema>([&] {
                     ReadFrom(Spell().u16(0x0200), [&](Archive& ar) { ReadGroupsList(ar, back); });
                   }),
                   "groupslist.cpp"),
            0);
}

}  // namespace
