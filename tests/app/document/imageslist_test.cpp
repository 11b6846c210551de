/*
 * Pins the bytes of image records, chroma keys and image lists, and the lookups a list offers. The
 * format tests build a value in memory, write it through an Archive and compare the result with a
 * hand-spelled byte sequence, or read it back and write it again. The list tests insert records
 * and then query by position, number, name, key and global identifier. They also check that lists
 * sharing data separate on a change. Refused input is checked by the type of the exception and, in
 * many cases, by the source file it names.
 */
#include "document/imageslist.h"

#include <gtest/gtest.h>

#include <cmath>

#include "streamfixture.h"

using namespace fixture;

namespace {

CImageRecord Image(const char16_t* id, int32_t number, const char16_t* path = u"") {
  CImageRecord r;
  r.ID = id;
  r.Number = number;
  r.Path = path;
  return r;
}

// The fields every image record starts with, up to the detail values and own details.
Spell Head(WORD word, const char* id, uint32_t number, uint32_t flags = 0) {
  // Fields that are not parameters are spelled as a default record writes them, so a test appends
  // just what its word adds after the head.
  Spell s;
  s.u16(word).id(id).u32(0).u32(number).str("").u16(0x0100).f64(0).f64(0).f64(1);
  s.u16(0x0100).f32(1).f32(1).f32(1).f32(1).f32(0);  // no colour correction
  s.u32(flags).u32(0).noValues().noDetails();
  return s;
}

// Tests that read these bytes back pass the reader the same `group` value.
Bytes Record(const CImageRecord& r, bool group = false) {
  return Written([&](Archive& ar) { WriteImageRecord(ar, r, group); });
}

// A key left alone still has to be written here: the chroma key block belongs to word 0x0200 and
// precedes the rotation that 0x0300 adds. The trailing 90 is that rotation.
TEST(ImageRecord, RotatedOnlyCarriesTheDefaultChromaKey) {
  CImageRecord r = Image(u"i", 4);
  r.Rotate = 90;
  const Bytes expected =
      Head(0x0300, "i", 4).u16(0x0100).u8(0).u32(0).u16(0).u16(10).u16(3).f32(0.05f).f32(0.2f).u32(90);
  EXPECT_EQ(Record(r), expected);
}

// Each case changes one thing in a plain record and expects the word that change calls for. Mode 1
// with an empty profile stays at 0x0100, so the mode alone does not call for a chroma key block.
TEST(ImageRecord, WordIsTheLowestThatHoldsTheRecord) {
  const struct {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(CImageRecord&);
    WORD word;
  } cases[] = {
      {"defaults", [](CImageRecord&) {}, 0x0100},
      {"chroma on", [](CImageRecord& r) { r.ChromaKey.On = true; }, 0x0200},
      {"profile mode without profile", [](CImageRecord& r) { r.ChromaKey.Mode = 1; }, 0x0100},
      {"profile", [](CImageRecord& r) { r.ChromaKey.Mode = 1, r.ChromaKey.Profile = "green"; }, 0x0200},
      {"rotate", [](CImageRecord& r) { r.Rotate = 1; }, 0x0300},
      {"key", [](CImageRecord& r) { r.Key = u"K"; }, 0x0400},
      {"view", [](CImageRecord& r) { r.ViewCropScale.Set(u"v", CCropScale(0.1, 0, 1)); }, 0x0500},
      {"mark",
       [](CImageRecord& r) {
         // A mark at 0.0 counts as set through its second member; the value of an absent mark is
         // -1.0.
         r.Navel = {0.0, true};
       },
       0x0600},
      {"mask", [](CImageRecord& r) { r.MaskFile = u"m.png"; }, 0x0700},
  };
  for (const auto& c : cases) {
    CImageRecord r = Image(u"i", 1, u"a.jpg");
    // A key would raise the word to at least 0x0400 and hide the lower cases.
    r.Key.Empty();
    c.change(r);
    // Detail values belong to the head that every record has, so adding one must not raise the
    // word.
    r.Values.SetValue(u"f", _variant_t(3));
    const Bytes bytes = Record(r);
    // The word is stored low byte first: 0x0300 is the bytes 00 03, and 0x00 | (0x03 << 8)
    // restores it.
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), c.word) << c.what;
    CImageRecord back;
    ReadFrom(bytes, [&](Archive& ar) { ReadImageRecord(ar, back, false); });
    // Equal bytes from a second write stand in for comparing the record field by field.
    EXPECT_EQ(Record(back), bytes) << c.what;
  }
}

TEST(ImageRecord, ReaderWords) {
  CImageRecord r;
  // The writer gives 0x0100, but 0x0105 is read as well. The bars in the stored identifier come
  // back as slashes.
  ReadFrom(Head(0x0105, "a|b|c", 2), [&](Archive& ar) { ReadImageRecord(ar, r, false); });
  EXPECT_EQ(r.ID, CString(u"a/b/c"));
  EXPECT_EQ(r.Number, 2);
  EXPECT_TRUE(r.ChromaKey == CChromaKey());
  EXPECT_FALSE(r.Head.Present);
  EXPECT_EQ(r.Head.Value, -1.0);

  // 0x0800 lies above the highest word the writer uses and 0x0000 below the lowest. 0x0201 fails
  // on its low byte, although 0x0105 was accepted.
  for (WORD word : {0x0201, 0x0800, 0x0000})
    EXPECT_GT(LineIn(Thrown<Archive::BadSchema>([&] {
                       ReadFrom(Head(word, "x", 1), [&](Archive& ar) { ReadImageRecord(ar, r, false); });
                     }),
                     "imageslist.cpp"),
              0)
        << word;
}

TEST(ImageRecord, MarksStoredBlockAndGroupText) {
  CImageRecord r = Image(u"g", 1);
  // Feet is set and Head is not, to show that one mark can be present without the other.
  r.Feet = {0.0, true};
  // The bits of 0x4001 must survive beside HasStoredBlock, since Flags is compared whole.
  r.Flags = CImageRecord::HasStoredBlock | 0x4001;
  r.StoredBlock.Value = 7;
  r.StoredBlock.Byte2 = 2;
  r.StoredBlock.Lut = {1, 2, 3};
  r.GroupText = u"back row";
  const Bytes bytes = Record(r, true);
  CImageRecord back;
  ReadFrom(bytes, [&](Archive& ar) { ReadImageRecord(ar, back, true); });
  EXPECT_FALSE(back.Head.Present);
  EXPECT_EQ(back.Head.Value, -1.0);
  EXPECT_TRUE(back.Feet.Present);
  EXPECT_EQ(back.Feet.Value, 0.0);
  EXPECT_EQ(back.Flags, r.Flags);
  EXPECT_EQ(back.StoredBlock.Lut, r.StoredBlock.Lut);
  EXPECT_TRUE(back.StoredBlock.Sharpening.empty());
  EXPECT_EQ(back.GroupText, r.GroupText);
  EXPECT_EQ(Record(back, true), bytes);

  Bytes cut = bytes;
  cut.resize(bytes.size() - 20);  // inside the stored block's arrays or what follows
  EXPECT_THROW(ReadFrom(cut, [&](Archive& ar) { ReadImageRecord(ar, back, true); }), Archive::EndOfFile);
}

TEST(CropScale, RoundsOrClamps) {
  const struct {
    double x, y, scale;
    double cx, cy, cs;
  } cases[] = {
      {0.123, -0.456, 1.005, 0.12, -0.46, 1.0},
      {0.125, -0.125, 2.0, 0.13, -0.13, 2.0},
      {1.504, 0, 1, 1.5, 0, 1},          // rounds into range
      {1.506, 0.333, 1, 1.5, 0.333, 1},  // out of range: clamped, nothing rounded
      {0, 0, 0.1, 0, 0, 0.15},
      {-2, 0, 6.789, -1.5, 0, 5},
  };
  for (const auto& c : cases) {
    const CCropScale cs(c.x, c.y, c.scale);
    EXPECT_DOUBLE_EQ(cs.CropX, c.cx) << c.x;
    EXPECT_DOUBLE_EQ(cs.CropY, c.cy) << c.y;
    EXPECT_DOUBLE_EQ(cs.Scale, c.cs) << c.scale;
    EXPECT_FALSE(cs.Flag);
    EXPECT_EQ(cs.Value1, 1);
  }
}

// An area is five whole numbers. A group starting with 2 ends the reading, even with a good group
// behind it, and a group short of five numbers is dropped. A leading -1 is accepted.
TEST(ChromaKey, AreaText) {
  const struct {
    const char* text;
    std::vector<CChromaKeyRegion> areas;
  } cases[] = {
      {" 1 2 3 4 5 0 6 7 8 9", {{1, 2, 3, 4, 5}, {0, 6, 7, 8, 9}}},
      {"1\t2\r\n3  4 5 2 0 0 0 0 1 1 1 1 1", {{1, 2, 3, 4, 5}}},
      {"0 1 2 3", {}},
      {"-1 5 5 5 5 1 1 1 1", {{-1, 5, 5, 5, 5}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseChromaAreas(c.text), c.areas) << c.text;
  // Each number gets a space before it, so the text begins with one, which the parser accepts in
  // the first case above.
  EXPECT_EQ(FormatChromaAreas({{1, 2, 3, 4, 5}, {0, -6, 7, 8, 9}}).GetStdString(), " 1 2 3 4 5 0 -6 7 8 9");
}

TEST(ChromaKey, AreasForceTheProfileForm) {
  CChromaKey key;
  key.On = true;
  // Set so that its loss shows: 4 goes in and 0 comes back.
  key.Param1 = 4;
  key.Garbage = {{1, 10, 20, 30, 40}};
  const Bytes bytes = Written([&](Archive& ar) { WriteChromaKey(ar, key); });
  EXPECT_EQ(bytes, Bytes(Spell().u16(0x0300).u8(1).u8(0).u8(0).str(" 1 10 20 30 40")));
  CChromaKey back;
  ReadFrom(bytes, [&](Archive& ar) { ReadChromaKey(ar, back); });
  // The test never set the mode; it follows from the form that the garbage area made the writer
  // choose.
  EXPECT_EQ(back.Mode, 1);
  EXPECT_EQ(back.Garbage, key.Garbage);
  EXPECT_EQ(back.Param1, 0);  // the profile form carries no parametric values
  EXPECT_GT(LineIn(Thrown<Archive::BadSchema>(
                       [&] { ReadFrom(Spell().u16(0x0400), [&](Archive& ar) { ReadChromaKey(ar, back); }); }),
                   "chromakey.cpp"),
            0);
}

TEST(ImagesList, NumberOrderAndSharedNumbers) {
  CImagesList list;
  CImageRecord a = Image(u"a", 5), b = Image(u"b", 2), c = Image(u"c", 5), d = Image(u"d", -3);
  for (CImageRecord* r : {&a, &b, &c, &d}) list.Insert(*r, 0);
  std::vector<CString> order;
  for (int i = 0; i < list.GetCount(0); ++i) order.push_back(list.GetAt(i, 0).ID);
  // c was inserted after a under the same number 5 and stands before it, yet the lookup by number
  // keeps to a, the first one inserted.
  EXPECT_EQ(order, (std::vector<CString>{u"d", u"b", u"c", u"a"}));
  EXPECT_EQ(list.GetByNumber(5, 0).ID, CString(u"a"));
  EXPECT_THROW(list.GetAt(4, 0), std::out_of_range);
  EXPECT_EQ(list.GetCount(1), 0);

  list.Remove(u"a");  // the record named, though c stands first under number 5
  EXPECT_TRUE(list.Exists(u"c"));
  EXPECT_FALSE(list.Exists(u"a"));
  EXPECT_EQ(list.GetCount(0), 3);
  // c still carries number 5, so a false answer here does not prove that no record has the number.
  EXPECT_FALSE(list.ExistsNumber(5, 0));  // the entry belonged to a
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { list.Remove(u"a"); }), "imageslist.cpp"), 0);
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { list.GetByNumber(5, 0); }), "imageslist.cpp"), 0);
}

TEST(ImagesList, CopiesShareUntilOneChanges) {
  CImagesList list;
  CImageRecord a = Image(u"a", 1, u"x.jpg");
  list.Insert(a, 0);
  CImagesList copy(list);
  EXPECT_TRUE(copy.SharesDataWith(list));
  EXPECT_EQ(copy.m_modified, 0);
  CImageRecord b = Image(u"b", 2);
  b.Key = u"KB";
  copy.Insert(b, 0);
  EXPECT_FALSE(copy.SharesDataWith(list));
  EXPECT_EQ(list.GetCount(0), 1);
  // The key lookup separates along with the records.
  EXPECT_FALSE(list.ExistsKey(u"KB"));
  EXPECT_EQ(copy.GetByKey(u"KB").ID, CString(u"b"));

  CImagesList third(copy);
  // Position 0 is a, as number 1 sorts before 2. Removing and clearing must separate the data just
  // as inserting does.
  third.RemoveAt(0, 0);
  EXPECT_TRUE(copy.Exists(u"a"));
  EXPECT_EQ(copy.Get(u"a").Path, CString(u"x.jpg"));
  EXPECT_FALSE(third.Exists(u"a"));
  third.Clear();
  EXPECT_EQ(copy.GetCount(0), 2);
}

TEST(ImagesList, NamesTitlesKeysAndGlobalIdentifiers) {
  CImagesList list;
  CImageRecord byName = Image(u"n", 1, u"C:\\Shoot\\IMG_0001.JPG");
  // With this flag the record is found by its file name, with or without extension; without it, by
  // the full path. Case is ignored in both.
  byName.Flags = CImageRecord::IndexByFileName;
  CImageRecord whole = Image(u"w", 2, u"C:\\Shoot\\IMG_0002.JPG");
  list.Insert(byName, 0);
  list.Insert(whole, 0);
  EXPECT_EQ(list.FindByName(u"img_0001.jpg", 0), (std::vector<CString>{u"n"}));
  EXPECT_EQ(list.FindByName(u"IMG_0001", 0), (std::vector<CString>{u"n"}));
  EXPECT_TRUE(list.FindByName(u"IMG_0002.JPG", 0).empty());
  EXPECT_EQ(list.FindByName(u"c:\\shoot\\img_0002.jpg", 0), (std::vector<CString>{u"w"}));

  // The identifier is in the caller's record after Insert, while the record the list returns has
  // it empty. FindByGID still leads to the record.
  EXPECT_EQ(byName.GID.GetLength(), 22);
  EXPECT_TRUE(list.Get(u"n").GID.IsEmpty());
  EXPECT_EQ(list.FindByGID(byName.GID), CString(u"n"));
  CImageRecord replacement = Image(u"r", 1, u"other.jpg");
  // Position 0 holds n. Its identifier and name must leave the lookups together with it.
  list.Replace(0, replacement, 0);
  EXPECT_FALSE(list.ExistsGID(byName.GID));
  EXPECT_TRUE(list.FindByName(u"IMG_0001", 0).empty());
  EXPECT_GT(LineIn(Thrown<CMyException>([&] { list.FindByGID("none"); }), "imageslist.cpp"), 0);
}

TEST(ImagesList, Stream) {
  CImagesList list;
  CImageRecord a = Image(u"a", 1), b = Image(u"b", 2);
  b.Rotate = 180;
  list.Insert(b, 0);
  list.Insert(a, 0);
  const Bytes bytes = Written([&](Archive& ar) { WriteImagesList(ar, list, false, 0); });
  // b was inserted first, but a comes first in the bytes because records are written in number
  // order. The 2 is the number of records.
  Bytes expected = Spell().u16(0x0100).u32(0).u32(0).u32(2);
  const Bytes first = Record(a), second = Record(b);
  expected.insert(expected.end(), first.begin(), first.end());
  expected.insert(expected.end(), second.begin(), second.end());
  EXPECT_EQ(bytes, expected);

  // Records that share a number keep their stored order through a read and a write.
  CImagesList twins;
  // Insert puts a later record before an equal number, so the list holds x, y. A reader that
  // simply inserted x and then y would end up with y, x.
  CImageRecord first5 = Image(u"x", 5), second5 = Image(u"y", 5);
  twins.Insert(second5, 0);
  twins.Insert(first5, 0);
  const Bytes twinBytes = Written([&](Archive& ar) { WriteImagesList(ar, twins, false, 0); });
  CImagesList twinsBack;
  ReadFrom(twinBytes, [&](Archive& ar) { ReadImagesList(ar, twinsBack, false, 0); });
  EXPECT_EQ(Written([&](Archive& ar) { WriteImagesList(ar, twinsBack, false, 0); }), twinBytes);

  CImagesList back;
  // Written as type 0 and read as type 3: the records take the type passed to the reader.
  ReadFrom(bytes, [&](Archive& ar) { ReadImagesList(ar, back, false, 3); });
  EXPECT_EQ(back.GetCount(3), 2);
  EXPECT_EQ(back.Get(u"b").Type, 3);
  EXPECT_EQ(back.m_modified, 1);
  EXPECT_GT(LineIn(Thrown<Archive::BadSchema>([&] {
                     ReadFrom(Spell().u16(0x0200), [&](Archive& ar) { ReadImagesList(ar, back, false, 0); });
                   }),
                   "imageslist.cpp"),
            0);
}

}  // namespace
