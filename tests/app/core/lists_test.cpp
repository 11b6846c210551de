/*
 * Checks three stored lists, namely aspect ratios, backgrounds and cut marks, both as bytes and as
 * behaviour. Most tests write a list to an ArchiveMemory, compare the bytes or rewind and read
 * them back, and feed in hand-made archives for what a writer wouldn't produce. Aspect ratios are
 * also loaded from the profile, where a missing value gives the built-in set. The cut mark tests
 * go on to check how marks divide a sheet into pieces. A schema word with an unknown high byte
 * must raise Archive::BadSchema.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/archive.h"
#include "core/aspectratios.h"
#include "core/backgrounds.h"
#include "core/cutmarks.h"
#include "core/myexception.h"
#include "registry/profile.h"

namespace {

using Bytes = std::vector<uint8_t>;
// GetSize counts the bytes written, not the 4000 passed to the constructor, so the copy holds the
// record and nothing after it.
Bytes Blob(const ArchiveMemory& ar) { return Bytes(ar.GetData(), ar.GetData() + ar.GetSize()); }

CAspectRatios BuiltIn() {
  CAspectRatios set;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and can't be used in a
  // function that returns one.
  EXPECT_TRUE(set.LoadFromProfile());  // no profile value in a fresh registry
  return set;
}

// ---- aspect ratios ----

TEST(AspectRatios, VersionFollowsTheSettingsThatDiffer) {
  // The writer picks the schema from the settings that differ from their defaults: nothing changed
  // gives 0x0100, a trim value 0x0200, a head guide 0x0300.
  const struct {
    const char* name;
    void (*change)(CAspectRatios&);
    WORD schema;
  } cases[] = {
      {"defaults", [](CAspectRatios&) {}, 0x0100},
      {"trim x", [](CAspectRatios& s) { s.trimX = 2; }, 0x0200},
      {"head guide top", [](CAspectRatios& s) { s.headGuideTop = 0.1f; }, 0x0300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CAspectRatios set = BuiltIn();
    c.change(set);
    ArchiveMemory ar(4000);
    WriteAspectRatios(ar, set);
    WORD schema;
    // Writing and reading share one position, so the archive must be rewound before each read.
    ar.Seek(0, 0);
    ar.ReadWord(schema);
    EXPECT_EQ(schema, c.schema);
    ar.Seek(0, 0);
    CAspectRatios back;
    back.trimOn = true;  // whatever the set held is replaced
    ReadAspectRatios(ar, back);
    // The reader must use up the whole record; stopping short or running on would misplace
    // whatever follows in a larger archive.
    EXPECT_EQ(ar.GetPosition(), ar.GetSize());
    ASSERT_EQ(back.GetCount(), 3);
    EXPECT_EQ(back.GetAt(1).description, CString(u"5:7"));
    EXPECT_EQ(back.trimX, set.trimX);
    EXPECT_FALSE(back.trimOn);
    EXPECT_EQ(back.headGuideTop, set.headGuideTop);
  }
}

TEST(AspectRatios, RecordBytes) {
  CAspectRatios set;
  CAspectRatio r;
  r.key = u"5";
  r.description = u"4:5";
  r.x = 4;
  r.y = 5;
  r.colour = 0x0000FF;
  set.Add(r);
  ArchiveMemory ar(4000);
  WriteAspectRatios(ar, set);
  // Numbers are stored low byte first, and a string is a length byte followed by its characters,
  // so "4:5" takes four bytes. The key is an object ID with a schema word of its own before the
  // text.
  EXPECT_EQ(Blob(ar), (Bytes{0x00, 0x01, 0x01, 0,    0,    0,                      // version 1, one ratio
                             0x00, 0x01, 0x00, 0x01, 0x01, '5',                    // ratio schema, key
                             0x03, '4',  ':',  '5',  4,    0,   0, 0, 5, 0, 0, 0,  // description, x, y
                             0xFF, 0,    0,    0,    0x01}));                      // colour, on
}

TEST(AspectRatios, UnknownVersionsAndMinorBits) {
  // The high byte is the version and the low byte a minor number. 0x0105 reads as version 1, while
  // 0x0400 and 0x0000 have versions outside 1 to 3 and must throw.
  for (WORD schema : {WORD(0x0105), WORD(0x0400), WORD(0x0000)}) {
    ArchiveMemory ar(4000);
    ar.WriteSchema(schema).WriteDword(0);
    ar.Seek(0, 0);
    CAspectRatios set;
    if (schema == 0x0105)
      EXPECT_NO_THROW(ReadAspectRatios(ar, set));
    else
      EXPECT_THROW(ReadAspectRatios(ar, set), Archive::BadSchema) << schema;
  }
}

TEST(AspectRatios, ProfileValueDamagedOrMissing) {
  AfxProfile().SetRegistryKey(u"Velmora");
  AfxProfile().SetProfileName(u"Bundrix");
  CAspectRatios two;
  CAspectRatio r;
  r.description = u"1:1";
  two.Add(r);
  two.Add(r);
  ArchiveMemory ar(4000);
  WriteAspectRatios(ar, two);
  // Cut inside the second ratio: the first is kept, the result is false.
  std::vector<BYTE> damaged(ar.GetData(), ar.GetData() + ar.GetSize() - 3);
  ASSERT_TRUE(
      AfxProfile().WriteProfileBinary(u"General", u"AspectRatios", damaged.data(), UINT(damaged.size())));
  CAspectRatios set;
  EXPECT_FALSE(set.LoadFromProfile());
  EXPECT_EQ(set.GetCount(), 1);

  // A value of zero length counts as missing, not as damaged: the three built-in ratios load and
  // the result is true.
  ASSERT_TRUE(AfxProfile().WriteProfileBinary(u"General", u"AspectRatios", nullptr, 0));
  CAspectRatios empty;
  EXPECT_TRUE(empty.LoadFromProfile());
  EXPECT_EQ(empty.GetCount(), 3);
  EXPECT_EQ(empty.GetAt(2).colour, 0x40FF00u);
  // A null entry name deletes the whole section, so tests that run later find no stored ratios.
  AfxProfile().WriteProfileString(u"General", nullptr, nullptr);
}

// ---- backgrounds ----

TEST(Backgrounds, EmptyListIsSixBytesAndLeavesModifiedAlone) {
  CBackgrounds list;
  ArchiveMemory ar(4000);
  WriteBackgrounds(ar, list);
  EXPECT_EQ(Blob(ar), (Bytes{0x00, 0x01, 0, 0, 0, 0}));
  ar.Seek(0, 0);
  ReadBackgrounds(ar, list);
  // Reading an empty list leaves the flag alone, whereas reading entries sets it, as the duplicate
  // key test below shows.
  EXPECT_FALSE(list.modified);
  EXPECT_EQ(list.GetCount(), 0u);
}

TEST(Backgrounds, RecordBytesOrderAndDuplicateKeys) {
  CBackgrounds list;
  // The keys go in as B, 10, 9 but are written in object ID order, where numbers compare by value.
  // Plain text order would put "10" before "9".
  list.Set(u"B", {u"blue", u"", 0});
  list.Set(u"10", {u"ten", u"t", 3});
  list.Set(u"9", {u"nine", u"", -1});
  ArchiveMemory ar(4000);
  WriteBackgrounds(ar, list);
  const Bytes first = {0x00, 0x01, 0x03, 0,   0,    0,     // schema, count
                       0x00, 0x01, 0x01, '9', 0x00, 0x01,  // key 9, entry schema
                       0x04, 'n',  'i',  'n', 'e',  0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  // Compares just the header and the first record, which is enough to show that key 9 comes first
  // and how -1 is stored.
  EXPECT_EQ(Bytes(ar.GetData(), ar.GetData() + first.size()), first);

  // The same key twice: one entry with the values read last.
  ArchiveMemory dup(4000);
  // Built by hand, because a list can't hold one key twice and so couldn't write such an archive.
  dup.WriteSchema(0x0100).WriteDword(2);
  for (const char16_t* name : {u"old", u"new"}) {
    WriteObjectID(dup, u"7");
    dup.WriteSchema(0x0100).WriteString(name).WriteString(u"").WriteDword(0).WriteDword(0);
  }
  dup.Seek(0, 0);
  CBackgrounds read;
  ReadBackgrounds(dup, read);
  EXPECT_TRUE(read.modified);
  ASSERT_EQ(read.GetCount(), 1u);
  // "007" and "7" have the same numeric value and so find the same entry.
  EXPECT_EQ(read.Lookup(u"007").name, CString(u"new"));
}

TEST(Backgrounds, MissingKeysAndEndPosition) {
  CBackgrounds list;
  EXPECT_THROW(list.Lookup(u"x"), CMyException);
  try {
    list.Remove(u"x");
    FAIL();
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
    // Looks for the file name and the opening bracket but not the line number, so edits to that
    // source file don't break the test.
    EXPECT_NE(std::string(e.what()).find("backgrounds.cpp("), std::string::npos);
  }
  try {
    // The end position can be obtained but not read; Get on it throws E_HANDLE.
    list.GetEnd().Get();
    FAIL();
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_HANDLE);
  }
  list.Set(u"a", {u"A", u"", 0});
  list.Set(u"b", {u"B", u"", 0});
  std::vector<CString> names;
  for (auto it = list.GetFirst(); it.IsValid(); it = list.GetNext(it)) names.push_back(it.Get().name);
  EXPECT_EQ(names, (std::vector<CString>{u"A", u"B"}));
}

// ---- cut marks ----

struct PieceSpec {
  // Centre and size of one expected piece, in the unit asked for. The marks are distances from the
  // piece's own edge, not from the edge of the sheet.
  double centreX, centreY, width, height;
  std::vector<float> marks;
};

void ExpectPieces(const std::vector<CCutPiece>& pieces, const std::vector<PieceSpec>& expected, int unit,
                  int kind) {
  // Keeps the loop below from indexing past the shorter list. ASSERT leaves this helper only, and
  // the calling test carries on.
  ASSERT_EQ(pieces.size(), expected.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(pieces[i].centreX, expected[i].centreX, 1e-4);
    EXPECT_NEAR(pieces[i].centreY, expected[i].centreY, 1e-4);
    EXPECT_NEAR(pieces[i].width, expected[i].width, 1e-4);
    EXPECT_NEAR(pieces[i].height, expected[i].height, 1e-4);
    ASSERT_EQ(pieces[i].marks.size(), expected[i].marks.size());
    for (size_t m = 0; m < expected[i].marks.size(); ++m)
      EXPECT_NEAR(pieces[i].marks[m], expected[i].marks[m], 1e-3);
    EXPECT_EQ(pieces[i].unit, unit);
    EXPECT_EQ(pieces[i].kind, kind);
    EXPECT_EQ(pieces[i].reserved, 0u);
  }
}

CCutMarks Marks(int unit, bool alongWidth, std::vector<CCutMark> marks) {
  CCutMarks set;
  set.unit = unit;
  set.alongWidth = alongWidth;
  set.marks = std::move(marks);
  return set;
}

TEST(CutMarks, PiecesInEachUnit) {
  // Units here are 3 for inches, 4 for millimetres and 5 for twips, and kind is 1 for cuts along
  // the width, 2 along the height. Marks are converted to the unit asked for: 127 mm is 5 inches,
  // and 2880 twips are 2 inches or 50.8 mm, which halves a height of 101.6. Hard marks cut, while
  // soft ones move into their piece: a soft mark at 7 after a cut at 5 ends up at 2.
  const struct {
    const char* name;
    CCutMarks set;
    int unit;
    float width, height;
    std::vector<PieceSpec> pieces;
    int kind;
  } cases[] = {
      {"no marks", Marks(3, true, {}), 3, 10, 8, {{5, 4, 10, 8, {}}}, 1},
      {"hard mark in inches",
       Marks(3, true, {{5, true, false}}),
       3,
       10,
       8,
       {{2.5, 4, 5, 8, {}}, {7.5, 4, 5, 8, {}}},
       1},
      {"marks at both ends make no empty piece",
       Marks(3, true, {{0, true, false}, {10, true, false}}),
       3,
       10,
       8,
       {{5, 4, 10, 8, {}}},
       1},
      {"soft marks travel inside their piece",
       Marks(3, true, {{3, false, false}, {5, true, false}, {7, false, false}}),
       3,
       10,
       8,
       {{2.5, 4, 5, 8, {3}}, {7.5, 4, 5, 8, {2}}},
       1},
      {"millimetres asked in inches",
       Marks(4, true, {{127, true, false}}),
       3,
       10,
       8,
       {{2.5, 4, 5, 8, {}}, {7.5, 4, 5, 8, {}}},
       1},
      {"twips along the height asked in millimetres",
       Marks(5, false, {{2880, true, false}}),
       4,
       100,
       101.6f,
       {{50, 25.4, 100, 50.8, {}}, {50, 76.2, 100, 50.8, {}}},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectPieces(c.set.GetCutPositions(c.unit, c.width, c.height), c.pieces, c.unit, c.kind);
  }
}

TEST(CutMarks, EndingFlagAndFlagByte) {
  // Schema word, one flag byte, unit 3, a count of 1, then the mark: eight bytes for the double
  // 5.0 and a byte of flags. Bit 0x02 in that byte is the second flag.
  const Bytes stored = {0x00, 0x01, 0x01, 0x03, 0, 0, 0, 0x01, 0,    0,
                        0,    0,    0,    0,    0, 0, 0, 0x14, 0x40, 0x02};  // 5.0, soft with the second flag
  ArchiveMemory ar(stored.data(), int(stored.size()));
  CCutMarks set;
  ReadCutMarks(ar, set);
  ASSERT_EQ(set.marks.size(), 1u);
  EXPECT_FALSE(set.marks[0].hard);
  EXPECT_TRUE(set.marks[0].second);
  ArchiveMemory out(4000);
  WriteCutMarks(out, set);
  EXPECT_EQ(Blob(out), stored);

  // A soft mark doesn't cut, so it's made hard to get two pieces. The piece that ends at the mark
  // takes its second flag as ending; the last piece ends at the sheet's edge and has none.
  set.marks[0].hard = true;
  const auto pieces = set.GetCutPositions(3, 10, 8);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_TRUE(pieces[0].ending);
  EXPECT_FALSE(pieces[1].ending);
}

TEST(CutMarks, EmptySetDefaultsAndEquality) {
  bool useMetric = true;
  // The lambda refers to a local variable, so the source has to be cleared again before the test
  // returns.
  SetCutMarksMetricSource([&] { return useMetric; });
  CCutMarks metric;
  EXPECT_EQ(metric.unit, 4);
  useMetric = false;
  // The default unit is picked at construction, so this set gets inches although metric, made
  // earlier, keeps millimetres.
  CCutMarks set;
  SetCutMarksMetricSource(nullptr);
  EXPECT_EQ(CCutMarks().unit, 3);
  EXPECT_EQ(set.unit, 3);
  ArchiveMemory ar(4000);
  WriteCutMarks(ar, set);
  // Two bytes of schema, one flag byte, four of unit and four of count make 11.
  EXPECT_EQ(ar.GetSize(), 11u);
  // Equality compares the content and ignores assigned.
  set.assigned = true;
  EXPECT_TRUE(set == CCutMarks());
  const Bytes bad = {0x00, 0x02};
  ArchiveMemory badAr(bad.data(), 2);
  EXPECT_THROW(ReadCutMarks(badAr, set), Archive::BadSchema);
}

}  // namespace
