/*
 * Checks the binary form of composites, their designs and whole lists, together with the lookups
 * by key, code, subject and folder. Expected streams are put together with Builder and either
 * compared with what Write produces or handed to Read. Both helpers work on an archive in memory,
 * and the number of bytes left after reading shows whether a record was consumed exactly. The
 * first two bytes carry a schema number that depends on which fields are in use, so many cases set
 * one field and check both that number and the values read back.
 */
#include "document/compositeholder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "core/archive.h"
#include "core/myexception.h"
#include "core/objectssort.h"
#include "document/compositeslist.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Expected bytes: the composite's own fields by hand, sub-records owned elsewhere by their writers.
struct Builder {
  Bytes bytes;
  // Copies the value as it lies in memory, so the expected bytes are little-endian only on a
  // little-endian machine. It returns the builder so that calls can be chained in stream order.
  Builder& raw(const void* p, size_t n) {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return *this;
  }
  Builder& u16(uint16_t v) { return raw(&v, 2); }
  Builder& i32(int32_t v) { return raw(&v, 4); }
  Builder& f64(double v) { return raw(&v, 8); }
  // Writes one length byte and then the characters without a terminator: "K1" becomes 02 4B 31.
  // The length is cut to eight bits, so this is meant for short strings.
  Builder& str(const char* s) {
    bytes.push_back(uint8_t(std::strlen(s)));
    return raw(s, std::strlen(s));
  }
  // Runs a production writer on a scratch archive and appends its output. A change in such a
  // sub-record therefore changes the expected bytes as well and does not fail the tests here.
  Builder& form(const std::function<void(Archive&)>& write) {
    ArchiveMemory ar(256);
    write(ar);
    return raw(ar.GetData(), ar.GetSize());
  }
  // The leading word 0x0100 is set by hand; only the empty set after it comes from its own writer.
  Builder& items() {
    u16(0x0100);
    return form([](Archive& ar) { WriteItemsSet(ar, CItemsSet()); });
  }
  // After the leading word and the default sort order come a 32-bit 1 and a single zero byte, all
  // spelled out by hand.
  Builder& settings() {
    u16(0x0100);
    return form([](Archive& ar) { WriteObjectsSort(ar, CCompositeSettings().sort); }).i32(1).raw("\0", 1);
  }
  // Designs 0x0100: four empty object ids, board place, options.
  Builder& designs(int32_t boardPlace = 0, uint32_t options = 0) {
    u16(0x0100);
    // An empty id takes three bytes, the word 0x0100 and a zero length. The whole block is 2 + 4 *
    // 3 + 4 + 4 = 22 bytes long.
    for (int i = 0; i < 4; ++i) u16(0x0100).str("");
    return i32(boardPlace).i32(int32_t(options));
  }
  // Unlike items and settings, this part gets no word in front from the builder.
  Builder& details() {
    return form([](Archive& ar) { WriteDetailValues(ar, CDetailValues()); });
  }
};

// Returns a copy, since the archive and its buffer are gone when the function ends.
Bytes Write(const CCompositeHolder& composite) {
  ArchiveMemory ar(256);
  WriteComposite(ar, composite);
  return Bytes(ar.GetData(), ar.GetData() + ar.GetSize());
}

// Starts from a new composite, so tests about stale values call ReadComposite themselves. With an
// empty id the two-argument overload is used. left receives the number of unread bytes, but stays
// untouched if reading throws.
CCompositeHolder Read(const Bytes& bytes, size_t* left = nullptr, const CString& id = CString()) {
  ArchiveMemory ar(bytes.data(), int(bytes.size()));
  CCompositeHolder composite;
  if (id.IsEmpty())
    ReadComposite(ar, composite);
  else
    ReadComposite(ar, composite, id);
  if (left) *left = bytes.size() - ar.GetPosition();
  return composite;
}

// Puts the low byte first: 00 02 gives 0x200. The record must hold at least two bytes.
uint16_t Schema(const Bytes& bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

TEST(CompositeRecord, KeyOnlyIsLegacy0x200ByteForByte) {
  CCompositeHolder composite;
  composite.Key = u"K1";
  // In this form the key comes last, after the details. The 16-bit 1 before them is the row
  // options value of a composite that nobody has changed.
  const Bytes expected =
      Builder().u16(0x200).str("").items().settings().designs().i32(0).u16(1).details().str("K1").bytes;
  EXPECT_EQ(Write(composite), expected);
  // Starts at 1 so that the 0 expected below can only come from Read.
  size_t left = 1;
  EXPECT_EQ(Read(expected, &left).Key, CString(u"K1"));
  EXPECT_EQ(left, 0u);
}

TEST(CompositeRecord, LegacySchemaIsTheLowestThatHoldsTheRecord) {
  const struct {
    const char* name;
    std::function<void(CCompositeHolder&)> set;
    uint16_t schema;
  } cases[] = {
      {"nothing", [](CCompositeHolder&) {}, 0x100},
      {"pose", [](CCompositeHolder& c) { c.Versions.base.Image.first = u"P"; }, 0x300},
      {"group type", [](CCompositeHolder& c) { c.Versions.base.RowOptions |= CComposite::ROW_GROUP_TYPE; },
       0x400},
      // Overlaps without the group type still need the form that stores them.
      {"overlap x", [](CCompositeHolder& c) { c.Versions.base.OverlapX = 0.25; }, 0x400},
      {"overlap y", [](CCompositeHolder& c) { c.Versions.base.OverlapY = 0.5; }, 0x400},
      {"main pose", [](CCompositeHolder& c) { c.Versions.base.MainImage.first = u"M"; }, 0x500},
      {"sub-type",
       [](CCompositeHolder& c) {
         // The key and the overlap alone would be content with lower schemas. The field with the
         // highest demand decides, so the record gets 0x600.
         c.SubType = u"S";
         c.Key = u"K";
         c.Versions.base.OverlapX = 0.1;
       },
       0x600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CCompositeHolder composite;
    // Set in each case without raising the schema: the case "nothing" still expects 0x100 with
    // both of them filled.
    composite.Description = u"Class 4b";
    composite.Reserved = 77;
    c.set(composite);
    const Bytes bytes = Write(composite);
    EXPECT_EQ(Schema(bytes), c.schema);
    size_t left = 1;
    const CCompositeHolder back = Read(bytes, &left);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(back.Description, composite.Description);
    EXPECT_EQ(back.Reserved, 77);
    EXPECT_EQ(back.Key, composite.Key);
    EXPECT_EQ(back.SubType, composite.SubType);
    // Exact comparison is fine for these doubles, as they are expected back bit for bit.
    EXPECT_EQ(back.Versions.base.OverlapX, composite.Versions.base.OverlapX);
    EXPECT_EQ(back.Versions.base.OverlapY, composite.Versions.base.OverlapY);
    EXPECT_EQ(back.Versions.base.RowOptions, composite.Versions.base.RowOptions);
    EXPECT_EQ(back.Versions.base.Image.first, composite.Versions.base.Image.first);
    EXPECT_EQ(back.Versions.base.MainImage.first, composite.Versions.base.MainImage.first);
  }
}

TEST(CompositeRecord, Legacy0x300ReadsZeroOverlapsAndNoSubType) {
  const Bytes bytes = Builder()
                          .u16(0x300)
                          .str("D")
                          .items()
                          .settings()
                          .designs(3, 0)
                          .i32(5)
                          .u16(0x11)
                          .details()
                          .str("K")
                          .str("pose")
                          .bytes;
  // Filled with old values that 0x300 cannot store. The zeros, the empty sub-type and the missing
  // extra version below must therefore come from the reader clearing them, not from a new object.
  CCompositeHolder composite;
  composite.SubType = u"old";
  composite.Versions.base.OverlapX = composite.Versions.base.OverlapY = 0.3;
  composite.Versions.AddVersion(u"X", CComposite());
  ArchiveMemory ar(bytes.data(), int(bytes.size()));
  ReadComposite(ar, composite);
  EXPECT_EQ(composite.Versions.base.OverlapX, 0.0);
  EXPECT_EQ(composite.Versions.base.OverlapY, 0.0);
  EXPECT_TRUE(composite.SubType.IsEmpty());
  EXPECT_TRUE(composite.Versions.versions.isEmpty());
  EXPECT_EQ(composite.Versions.base.Image.first, CString(u"pose"));
  EXPECT_EQ(composite.Versions.base.BoardPlace, 3);
  EXPECT_EQ(composite.Versions.base.RowOptions, 0x11);
}

TEST(CompositeRecord, ExtraVersionsReadBackInOrderUnderKeysOfTheirPlaces) {
  CCompositeHolder composite;
  composite.Key = u"K";
  CComposite a;
  a.Code = u"CA";
  a.OverlapX = 0.2;
  a.BoardPlace = 2;
  CComposite b;
  b.Code = u"CB";
  b.Image = {u"pose", u""};
  // "A" and "B" serve only in memory. The reader gives the versions new keys made from the
  // composite's id and their places.
  composite.Versions.AddVersion(u"A", a);
  composite.Versions.AddVersion(u"B", b);
  const Bytes bytes = Write(composite);
  EXPECT_EQ(Schema(bytes), 0x700);
  // Key, reserved, description, sub-type, then the count of extra versions.
  int32_t count = 0;
  // The offset is 10: schema 2, key "K" 2 with its length byte, reserved 4, and one length byte
  // each for the empty description and sub-type. memcpy avoids an unaligned read at that position.
  std::memcpy(&count, bytes.data() + 2 + 2 + 4 + 1 + 1, 4);
  // Counts only the extra versions; the default one is not included.
  EXPECT_EQ(count, 2);

  size_t left = 1;
  const CCompositeHolder back = Read(bytes, &left);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(back.Versions.versions.size(), 2);
  const CString keyA = back.Versions.versions[0].first, keyB = back.Versions.versions[1].first;
  EXPECT_FALSE(keyA.IsEmpty());
  EXPECT_NE(keyA, keyB);
  // The keys follow from the composite's id and the versions' places: a key saved with the job
  // (a tweak's) names the same version at the next read, and another composite's are its own.
  EXPECT_EQ(keyA, Read(bytes).Versions.versions[0].first);
  EXPECT_EQ(keyB, Read(bytes).Versions.versions[1].first);
  EXPECT_EQ(keyA, CompositeVersionKey(CString(), 0));
  EXPECT_EQ(keyB, CompositeVersionKey(CString(), 1));
  EXPECT_NE(CompositeVersionKey(u"17", 0), CompositeVersionKey(u"18", 0));
  // The same bytes read under the id 17 get the keys of that id, so keys of different composites
  // do not collide.
  const CCompositeHolder of17 = Read(bytes, nullptr, u"17");
  EXPECT_EQ(of17.Versions.versions[1].first, CompositeVersionKey(u"17", 1));
  EXPECT_EQ(back.Versions.GetVersion(keyA).Code, CString(u"CA"));
  EXPECT_EQ(back.Versions.GetVersion(keyA).OverlapX, 0.2);
  EXPECT_EQ(back.Versions.GetVersion(keyA).BoardPlace, 2);
  EXPECT_EQ(back.Versions.GetVersion(keyB).Image.first, CString(u"pose"));
  // Codes are compared without regard to case: "cb" finds the version stored with "CB".
  EXPECT_EQ(back.Versions.FindKeyByCode(u"cb"), keyB);
}

TEST(CompositeRecord, VersionedSchemaFollowsWhatAnyVersionHolds) {
  const struct {
    const char* name;
    std::function<void(CCompositeHolder&)> set;
    uint16_t schema;
  } cases[] = {
      {"top row group in the default version",
       [](CCompositeHolder& c) { c.Versions.base.TopRowImage.group = u"G"; }, 0x900},
      {"view in an extra version",
       [](CCompositeHolder& c) {
         // The default version is left empty here, so 0x800 is reached only if the writer looks at
         // the extra versions too.
         CComposite v;
         v.MainImage.second = u"V";
         c.Versions.AddVersion(u"X", v);
       },
       0x800},
      // The legacy form has no room for these; it must not drop them.
      {"default code", [](CCompositeHolder& c) { c.Versions.base.Code = u"C"; }, 0x700},
      {"default description", [](CCompositeHolder& c) { c.Versions.base.Description = u"D"; }, 0x700},
      {"default exclude online", [](CCompositeHolder& c) { c.Versions.base.ExcludeOnline = true; }, 0x700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CCompositeHolder composite;
    c.set(composite);
    const Bytes bytes = Write(composite);
    EXPECT_EQ(Schema(bytes), c.schema);
    const CCompositeHolder back = Read(bytes);
    const CComposite& v = back.Versions.base;
    const CComposite& w = composite.Versions.base;
    EXPECT_EQ(v.TopRowImage.group, w.TopRowImage.group);
    EXPECT_EQ(v.Code, w.Code);
    EXPECT_EQ(v.Description, w.Description);
    EXPECT_EQ(v.ExcludeOnline, w.ExcludeOnline);
    EXPECT_EQ(back.Versions.versions.size(), composite.Versions.versions.size());
    // Applies to the one case with an extra version. Its key is taken from the list that was read,
    // because "X" is not kept.
    if (!back.Versions.versions.isEmpty()) {
      EXPECT_EQ(back.Versions.GetVersion(back.Versions.versions[0].first).MainImage.second, CString(u"V"));
    }
  }
}

TEST(CompositeRecord, NegativeCountReadsNoVersion) {
  // After the count of -1 the items follow at once, with no version in between, not even the
  // default one.
  const Bytes bytes = Builder().u16(0x700).str("K").i32(0).str("").str("").i32(-1).items().bytes;
  CCompositeHolder composite;
  composite.Versions.AddVersion(u"old", CComposite());
  composite.Versions.base.Code = u"kept";
  size_t left = 1;
  ArchiveMemory ar(bytes.data(), int(bytes.size()));
  ReadComposite(ar, composite);
  // The reader has to stop exactly at the end; treating -1 as a large count would run past the
  // data.
  EXPECT_EQ(ar.GetPosition(), bytes.size());
  EXPECT_TRUE(composite.Versions.versions.isEmpty());
  // No default version was in the data, so the one already in the object is left as it was, while
  // the old extra version is removed.
  EXPECT_EQ(composite.Versions.base.Code, CString(u"kept"));
  (void)left;
}

TEST(CompositeRecord, BadSchemasAndShortData) {
  // 0x000 lies below the lowest schema and 0xA00 above the highest. The other three fall between
  // valid steps, so a mere range check would let them through.
  for (uint16_t schema : {0x000, 0x250, 0x650, 0x750, 0xA00}) {
    const Bytes bytes = Builder().u16(schema).str("").bytes;
    EXPECT_THROW(Read(bytes), Archive::BadSchema) << schema;
  }
  CCompositeHolder composite;
  composite.Key = u"K";
  Bytes bytes = Write(composite);
  // With only a key set, the key is the last thing in the record. Dropping a byte leaves the
  // length 1 of "K" without its character.
  bytes.pop_back();
  EXPECT_THROW(Read(bytes), Archive::EndOfFile);
}

TEST(CompositeDesigns, Schema0x100DropsTheDoublesWithoutTheirFlags) {
  const struct {
    uint32_t options;
    const char16_t* resize;
    uint16_t schema;
    double head;
  } cases[] = {
      {0, u"", 0x0100, 0.0},
      {0, u"fit", 0x0200, 0.0},
      {CComposite::RELATIVE_HEIGHTS, u"", 0x0300, 1.5},
      {CComposite::RANDOMIZE | CComposite::PLACE_BOTTOM_UP, u"fit", 0x0300, 1.5},
  };
  for (const auto& c : cases) {
    CComposite version;
    version.Options = c.options;
    version.PageResize = c.resize;
    // All four doubles are set in each case, so the zeros expected for the first two show that the
    // writer left them out. One flag is enough to store the whole group: RELATIVE_HEIGHTS alone
    // also keeps RandomizeMaxY.
    version.PlaceHead = version.PlaceFeet = version.RandomizeMaxX = version.RandomizeMaxY = 1.5;
    version.PageLayout = u"12";
    ArchiveMemory ar(64);
    WriteCompositeDesigns(ar, version);
    EXPECT_EQ(ar.GetData()[0] | ar.GetData()[1] << 8, c.schema);
    ar.Seek(0, 0);
    CComposite back;
    // A leftover value, so that an expected 0.0 proves the reader resets doubles that the schema
    // does not contain.
    back.PlaceFeet = 9;
    ReadCompositeDesigns(ar, back);
    EXPECT_EQ(back.PlaceHead, c.head);
    EXPECT_EQ(back.PlaceFeet, c.head);
    EXPECT_EQ(back.RandomizeMaxY, c.head);
    EXPECT_EQ(back.PageResize, CString(c.resize));
    EXPECT_EQ(back.PageLayout, CString(u"12"));
    EXPECT_EQ(back.Options, c.options);
  }
}

TEST(CompositeVersions, LookupsAndDuplicateKeys) {
  CCompositeVersions versions;
  versions.base.Code = u"base";
  CComposite first, second;
  first.Code = u"One";
  second.Code = u"Two";
  versions.AddVersion(u"k", first);
  versions.AddVersion(u"k", second);
  // Adding a key a second time appends another entry and also updates the first one. A lookup that
  // stops at the first match thus returns the newer content.
  ASSERT_EQ(versions.versions.size(), 2);
  EXPECT_EQ(versions.GetVersion(u"k").Code, CString(u"Two"));
  EXPECT_EQ(versions.versions[0].second.Code, CString(u"Two"));
  // The empty key stands for the default version. An unknown key gives a version without settings
  // and does not throw.
  EXPECT_EQ(versions.GetVersion(u"").Code, CString(u"base"));
  EXPECT_FALSE(versions.GetVersion(u"missing").HasSettings());
  EXPECT_EQ(versions.FindKeyByCode(u"TWO"), CString(u"k"));
  EXPECT_TRUE(versions.FindKeyByCode(u"").IsEmpty());
  EXPECT_TRUE(versions.FindKeyByCode(u"base").IsEmpty());  // the default version is never tested

  CComposite nan;
  // NaN is unequal to every number, zero included, so it counts as a setting and is not taken for
  // an unused overlap.
  nan.OverlapY = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(nan.HasSettings());
  CComposite seeded;
  // A seed alone changes nothing in this respect: HasSettings does not look at it.
  seeded.RandomizeSeed = 4;
  EXPECT_FALSE(seeded.HasSettings());
}

CCompositeHolder WithSubjects(const char* key, std::vector<CObjectID> subjects) {
  CCompositeHolder composite;
  composite.Key = CString(key);
  composite.Items.IncludedSubjects = std::move(subjects);
  return composite;
}

TEST(CompositesList, IndexesFollowReplacement) {
  CCompositesList list;
  list.Set(u"1", WithSubjects("K1", {u"S1", u"S2"}));
  // Setting an id that is already there replaces the composite and must take its old entries out
  // of the indexes, or S1 and K1 would still be found.
  list.Set(u"1", WithSubjects("K2", {u"S2", u"S3"}));
  EXPECT_EQ(list.GetSubjects(u"1", true), (std::vector<CObjectID>{u"S2", u"S3"}));
  EXPECT_TRUE(list.GetSubjects(u"1", false).empty());
  EXPECT_TRUE(list.FindByKey(u"K1").IsEmpty());
  EXPECT_EQ(list.FindByKey(u"K2"), CString(u"1"));
  // Keys are matched with case, unlike the codes of versions.
  EXPECT_TRUE(list.FindByKey(u"k2").IsEmpty());
  EXPECT_TRUE(list.FindByKey(u"").IsEmpty());

  CCompositeHolder folders;
  folders.Items.IncludedFolders = {u"F1"};
  folders.Items.ExcludedFolders = {u"F2"};
  list.Set(u"2", folders);
  EXPECT_EQ(list.GetFolders(u"2", true), std::vector<CObjectID>{u"F1"});
  EXPECT_EQ(list.GetFolders(u"2", false), std::vector<CObjectID>{u"F2"});
  // Questions about an unknown id are answered with an empty list, whereas Get, GetEntry and
  // Remove throw.
  EXPECT_TRUE(list.GetFolders(u"9", true).empty());

  list.Remove(u"1");
  EXPECT_TRUE(list.GetSubjects(u"1", true).empty());
  EXPECT_TRUE(list.FindByKey(u"K2").IsEmpty());
  EXPECT_THROW(list.Remove(u"1"), CMyException);
  EXPECT_THROW(list.Get(u"1"), CMyException);
  EXPECT_THROW(list.GetEntry(u"1"), CMyException);
  // EXPECT_THROW does not hand out the exception, so the call is repeated to look at its error
  // code. That it throws at all is already checked above.
  try {
    list.Get(u"1");
  } catch (const CMyException& e) {
    EXPECT_EQ(e.GetHResult(), E_INVALIDARG);
  }
  list.Clear();
  EXPECT_TRUE(list.GetIds().empty());
  // Composite 2 was still in the list before Clear, so this shows that the folder index is emptied
  // as well.
  EXPECT_TRUE(list.GetFolders(u"2", true).empty());
}

TEST(CompositesList, SharedKeyStaysWithARemainingHolder) {
  for (const char16_t* removed : {u"1", u"2"}) {
    CCompositesList list;
    list.Set(u"1", WithSubjects("K", {}));
    list.Set(u"2", WithSubjects("K", {}));
    list.Set(u"3", WithSubjects("K", {}));
    // With three holders of one key the first one is answered.
    EXPECT_EQ(list.FindByKey(u"K"), CString(u"1"));
    list.Remove(removed);
    // Removing the second leaves the first indexed; removing the first hands the key on.
    EXPECT_EQ(list.FindByKey(u"K"), CString(removed == CString(u"1") ? u"2" : u"1"));
  }
  CCompositesList list;
  list.Set(u"1", WithSubjects("K", {}));
  list.Set(u"2", WithSubjects("K", {}));
  // Giving composite 1 another key works like removing it as far as "K" is concerned: the old key
  // passes to composite 2.
  list.Set(u"1", WithSubjects("L", {}));
  EXPECT_EQ(list.FindByKey(u"K"), CString(u"2"));
  EXPECT_EQ(list.FindByKey(u"L"), CString(u"1"));
}

TEST(CompositesList, ThreeCompositesRoundTripInOrder) {
  CCompositesList list;
  list.Set(u"10", WithSubjects("C", {u"S9"}));
  list.Set(u"9", WithSubjects("B", {}));
  // An extra version makes this composite use a different schema from its neighbours, so the list
  // has to read records of mixed forms one after the other.
  CCompositeHolder versioned = WithSubjects("A", {});
  versioned.Versions.AddVersion(u"v", CComposite());
  list.Set(u"x", versioned);
  ArchiveMemory ar(256);
  WriteCompositesList(ar, list);
  EXPECT_EQ(ar.GetData()[0] | ar.GetData()[1] << 8, 0x0100);
  ar.Seek(0, 0);
  CCompositesList back;
  // Present before reading and expected to be gone afterwards, key included: reading replaces the
  // list and does not add to it.
  back.Set(u"old", WithSubjects("Z", {}));
  ReadCompositesList(ar, back);
  // Numeric ids are ordered by value, so 9 comes before 10 although "10" sorts first as text, and
  // x follows the numbers.
  EXPECT_EQ(back.GetIds(), (std::vector<CObjectID>{u"9", u"10", u"x"}));
  EXPECT_EQ(back.FindByKey(u"C"), CString(u"10"));
  EXPECT_TRUE(back.FindByKey(u"Z").IsEmpty());
  EXPECT_EQ(back.GetSubjects(u"10", true), std::vector<CObjectID>{u"S9"});
  EXPECT_EQ(back.Get(u"x").Versions.versions.size(), 1);

  // The first two bytes give schema 0x0200. The zeros after them keep the data from simply ending,
  // so the error can only be about the schema.
  const Bytes bad = {0x00, 0x02, 0, 0, 0, 0};
  ArchiveMemory badAr(bad.data(), int(bad.size()));
  EXPECT_THROW(ReadCompositesList(badAr, back), Archive::BadSchema);
}

}  // namespace
