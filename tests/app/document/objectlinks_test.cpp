/*
 * Checks the three link tables, one-to-many, one-to-one and many-to-many, each of which can be
 * asked from the key and from the value side. The tests change links and then look at both sides,
 * since each change has to reach the two together. Others write a table to memory, rewind and read
 * it into a second one, or spell out a stream by hand to reach repeated, unordered or truncated
 * data. IDs made of digits are ordered by number, but equal numbers in different texts remain
 * different IDs to the many-to-many lookups.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <vector>

#include "core/archive.h"
#include "document/objectlinksmanymany.h"
#include "document/objectlinksonemany.h"
#include "document/objectlinksoneone.h"
#include "streamfixture.h"

namespace {

using Ids = std::vector<CObjectID>;
using Bytes = std::vector<uint8_t>;
Bytes Blob(const ArchiveMemory& ar) { return Bytes(ar.GetData(), ar.GetData() + ar.GetSize()); }

TEST(ObjectLinksOneMany, SetLinkMovesAndKeepsBothSidesInStep) {
  CObjectLinksOneMany links;
  links.SetLink(u"k", u"v");
  links.SetLink(u"k", u"v");  // same value: nothing changes
  EXPECT_EQ(links.backward.size(), 1u);
  // A key has one value, so linking k to w takes it away from v. The backward side still has one
  // entry because the old one is removed, not left beside the new.
  links.SetLink(u"k", u"w");
  EXPECT_EQ(links.GetLink(u"k"), CObjectID(u"w"));
  EXPECT_TRUE(links.GetMany(u"v").empty());
  EXPECT_EQ(links.backward.size(), 1u);
  EXPECT_EQ(links.GetLink(u"missing"), CObjectID());
}

TEST(ObjectLinksOneMany, RemoveValueAndGetValues) {
  CObjectLinksOneMany links;
  links.SetLink(u"a", u"v");
  links.SetLink(u"b", u"v");
  links.SetLink(u"c", u"x");
  // v is listed once although two keys link to it.
  EXPECT_EQ(links.GetValues(), (Ids{u"v", u"x"}));
  EXPECT_EQ(links.GetMany(u"v"), (Ids{u"a", u"b"}));
  links.RemoveValue(u"v");
  EXPECT_FALSE(links.HasKey(u"a"));
  EXPECT_FALSE(links.HasKey(u"b"));
  EXPECT_TRUE(links.HasKey(u"c"));
  EXPECT_EQ(links.backward.size(), 1u);
  links.RemoveKey(u"c");
  links.RemoveKey(u"c");
  EXPECT_TRUE(links.forward.empty() && links.backward.empty());
}

TEST(ObjectLinksOneMany, ArchiveFormInKeyOrder) {
  CObjectLinksOneMany links;
  links.SetLink(u"10", u"f");
  links.SetLink(u"9", u"f");
  ArchiveMemory ar(4000);
  WriteObjectLinksOneMany(ar, links);
  // Numbers are little-endian, and each ID is a version word, a length byte and its characters. 9
  // comes before 10 because keys order by number; as plain texts, "10" would come first.
  EXPECT_EQ(Blob(ar), (Bytes{0x00, 0x01, 0x02, 0x00, 0x00, 0x00,                      // schema, raw count
                             0x00, 0x01, 0x01, '9',  0x00, 0x01, 0x01, 'f',           // 9 -> f
                             0x00, 0x01, 0x02, '1',  '0',  0x00, 0x01, 0x01, 'f'}));  // 10 -> f
  ar.Seek(0, 0);
  CObjectLinksOneMany back;
  // An entry from before the read, which has to be gone afterwards: reading replaces the content
  // instead of adding to it.
  back.SetLink(u"stale", u"s");
  ReadObjectLinksOneMany(ar, back);
  EXPECT_EQ(back.forward, links.forward);
  EXPECT_EQ(back.GetMany(u"f"), (Ids{u"9", u"10"}));  // stored key order becomes insertion order
}

TEST(ObjectLinksOneOne, LinksAndArchive) {
  CObjectLinksOneOne links;
  links.SetLink(u"a", u"1");
  links.SetLink(u"b", u"2");
  EXPECT_EQ(links.GetKey(u"2"), CObjectID(u"b"));
  links.RemoveValue(u"1");
  EXPECT_FALSE(links.HasKey(u"a"));
  ArchiveMemory ar(4000);
  WriteObjectLinksOneOne(ar, links);
  ar.Seek(0, 0);
  CObjectLinksOneOne back;
  ReadObjectLinksOneOne(ar, back);
  EXPECT_EQ(back.GetLink(u"b"), CObjectID(u"2"));
  EXPECT_EQ(back.GetKey(u"2"), CObjectID(u"b"));

  // The version word is whole, but only two of the count's four bytes follow, so the reader runs
  // out before the first pair.
  const Bytes cut = {0x00, 0x01, 0x05, 0x00};
  ArchiveMemory shortCount(cut.data(), int(cut.size()));
  EXPECT_THROW(ReadObjectLinksOneOne(shortCount, back), Archive::EndOfFile);
}

TEST(ObjectLinksManyMany, PairsAreUniqueButReadAsStored) {
  CObjectLinksManyMany links;
  links.Add(u"f", u"s");
  links.Add(u"f", u"s");
  links.Add(u"f", u"t");
  links.Add(u"g", u"s");
  // Four calls leave three pairs, because Add ignores a pair it already holds.
  EXPECT_EQ(links.byFirst.size(), 3u);
  links.RemoveValue(u"s");
  EXPECT_FALSE(links.HasLink(u"f", u"s"));
  EXPECT_FALSE(links.HasLink(u"g", u"s"));
  EXPECT_TRUE(links.HasLink(u"f", u"t"));

  // A stream that holds one pair twice keeps both.
  ArchiveMemory ar(4000);
  ar.WriteSchema(0x0100).WriteDword(2);
  for (int i = 0; i < 2; ++i) {
    WriteObjectID(ar, u"x");
    WriteObjectID(ar, u"y");
  }
  ar.Seek(0, 0);
  ReadObjectLinksManyMany(ar, links);
  EXPECT_EQ(links.byFirst.size(), 2u);
  EXPECT_EQ(links.bySecond.size(), 2u);
  // Removes every link of x, including the second copy of the pair, on both sides.
  links.Remove(u"x");
  EXPECT_TRUE(links.byFirst.empty() && links.bySecond.empty());
}

TEST(ObjectLinksManyMany, UncheckedPairsAreHeldAndRemovedOneCopyAtATime) {
  CObjectLinksManyMany links;
  links.AddUnchecked(u"k", u"v");
  links.AddUnchecked(u"k", u"w");
  links.AddUnchecked(u"k", u"v");
  EXPECT_EQ(links.GetValues(u"k"), (Ids{u"v", u"w", u"v"}));
  EXPECT_EQ(links.GetKeys(u"v"), (Ids{u"k", u"k"}));
  // The earliest copy goes: v, w, v becomes w, v. The reverse side loses one k in the same step.
  links.RemoveLink(u"k", u"v");
  EXPECT_EQ(links.GetValues(u"k"), (Ids{u"w", u"v"}));
  EXPECT_EQ(links.GetKeys(u"v"), (Ids{u"k"}));
  links.RemoveLink(u"k", u"v");
  links.RemoveLink(u"k", u"v");  // not held: nothing happens
  EXPECT_EQ(links.GetValues(u"k"), (Ids{u"w"}));
  EXPECT_TRUE(links.GetKeys(u"v").empty());
  EXPECT_TRUE(links.GetValues(u"none").empty());
}

// "7" and "007" order as one number; each lookup still finds its own links, also those entered
// after a link of the other.
TEST(ObjectLinksManyMany, EqualNumbersInOtherTextsAreSeparateIds) {
  CObjectLinksManyMany links;
  links.AddUnchecked(u"7", u"a");
  links.AddUnchecked(u"007", u"b");
  links.AddUnchecked(u"7", u"c");
  links.AddUnchecked(u"8", u"a");
  using Pairs = std::vector<std::pair<CString, CString>>;
  // "7" and "007" rank as equal, so their links stand mixed in the order of entry. A lookup cannot
  // take the whole run of equal keys but has to compare the texts as well.
  EXPECT_EQ(Pairs(links.byFirst.begin(), links.byFirst.end()),
            (Pairs{{u"7", u"a"}, {u"007", u"b"}, {u"7", u"c"}, {u"8", u"a"}}));
  EXPECT_EQ(links.GetValues(u"7"), (Ids{u"a", u"c"}));
  EXPECT_EQ(links.GetValues(u"007"), (Ids{u"b"}));
  EXPECT_TRUE(links.GetValues(u"07").empty());
  // The links of "7" lie on either side of the one of "007", which has to survive the removal.
  links.Remove(u"7");
  EXPECT_EQ(links.GetValues(u"007"), (Ids{u"b"}));
  EXPECT_EQ(links.GetKeys(u"a"), (Ids{u"8"}));
}

TEST(ObjectLinksManyMany, ArchiveFormAndOrderThroughARoundTrip) {
  CObjectLinksManyMany links;
  links.AddUnchecked(u"10", u"z");
  links.AddUnchecked(u"9", u"y");
  links.AddUnchecked(u"10", u"a");
  ArchiveMemory ar(4000);
  WriteObjectLinksManyMany(ar, links);
  // Keys are sorted, but the links of one key stay in the order entered: z comes before a for key
  // 10, and the read below restores that order.
  EXPECT_EQ(Blob(ar), (Bytes{0x00, 0x01, 0x03, 0x00, 0x00, 0x00,                      // schema, count
                             0x00, 0x01, 0x01, '9',  0x00, 0x01, 0x01, 'y',           // 9 -> y
                             0x00, 0x01, 0x02, '1',  '0',  0x00, 0x01, 0x01, 'z',     // 10 -> z
                             0x00, 0x01, 0x02, '1',  '0',  0x00, 0x01, 0x01, 'a'}));  // 10 -> a
  ar.Seek(0, 0);
  CObjectLinksManyMany back;
  back.AddUnchecked(u"stale", u"s");
  ReadObjectLinksManyMany(ar, back);
  EXPECT_EQ(back.GetValues(u"10"), (Ids{u"z", u"a"}));
  EXPECT_TRUE(back.GetValues(u"stale").empty());
  EXPECT_EQ(back.bySecond.size(), 3u);

  // The count is zero, so nothing but the version word can cause the refusal.
  const Bytes badSchema = {0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
  ArchiveMemory bad(badSchema.data(), int(badSchema.size()));
  EXPECT_THROW(ReadObjectLinksManyMany(bad, back), Archive::BadSchema);
}

// Streams out of key order or with repeated keys read as if each entry were added in turn.
TEST(ObjectLinks, ReadersTakeEntriesOutOfOrderAndRepeated) {
  const char16_t* pairs[][2] = {{u"10", u"a"}, {u"9", u"b"}, {u"10", u"c"}, {u"010", u"d"}};
  ArchiveMemory ar(4000);
  ar.WriteSchema(0x0100).WriteDword(4);
  for (auto& pair : pairs) {
    WriteObjectID(ar, pair[0]);
    WriteObjectID(ar, pair[1]);
  }
  using Pairs = std::vector<std::pair<CString, CString>>;

  ar.Seek(0, 0);
  CObjectLinksOneMany one;
  ReadObjectLinksOneMany(ar, one);
  // "10" and "010" are one key to the one-to-many table: a is replaced by c and then by d, while
  // the key keeps the text it was first entered with, giving 10 -> d.
  EXPECT_EQ(Pairs(one.forward.begin(), one.forward.end()), (Pairs{{u"9", u"b"}, {u"10", u"d"}}));

  ar.Seek(0, 0);
  CObjectLinksManyMany many;
  ReadObjectLinksManyMany(ar, many);
  EXPECT_EQ(Pairs(many.byFirst.begin(), many.byFirst.end()),
            (Pairs{{u"9", u"b"}, {u"10", u"a"}, {u"10", u"c"}, {u"010", u"d"}}));
}

// The reverse side read from a stream holds what entering each pair in turn would: equal identifiers
// ("7", "007") in the order read, also when the stream is cut short.
TEST(ObjectLinks, ReverseSideAsEnteredInTurn) {
  const char16_t* pairs[][2] = {{u"a", u"7"}, {u"b", u"x"},  {u"c", u"007"},
                                {u"b", u"7"}, {u"d", u"10"}, {u"e", u"7"}};
  ArchiveMemory ar(4000);
  ar.WriteSchema(0x0100).WriteDword(DWORD(std::size(pairs)));
  for (auto& pair : pairs) {
    WriteObjectID(ar, pair[0]);
    WriteObjectID(ar, pair[1]);
  }
  const Bytes whole(ar.GetData(), ar.GetData() + ar.GetSize());
  using Pairs = std::vector<std::pair<CString, CString>>;
  // The last ID, "7", takes four bytes in the stream. Cutting three leaves its pair unfinished, so
  // five of the six pairs are complete.
  for (size_t cut : {size_t(0), size_t(3)}) {
    const Bytes bytes(whole.begin(), whole.end() - ptrdiff_t(cut));
    const size_t complete = cut ? std::size(pairs) - 1 : std::size(pairs);
    std::multimap<CObjectID, CObjectID> expected;
    // A std::multimap puts an equal key after those already present, so this reference gives the
    // links of "7" and "007" in the order a, c, b, e.
    for (size_t i = 0; i < complete; ++i) expected.emplace(pairs[i][1], pairs[i][0]);

    CObjectLinksOneMany one;
    CObjectLinksManyMany many;
    const auto readOne = [&](Archive& a) { ReadObjectLinksOneMany(a, one); };
    const auto readMany = [&](Archive& a) { ReadObjectLinksManyMany(a, many); };
    EXPECT_EQ(fixture::Thrown<Archive::EndOfFile>([&] { fixture::ReadFrom(bytes, readOne); }).empty(),
              cut == 0);
    EXPECT_EQ(fixture::Thrown<Archive::EndOfFile>([&] { fixture::ReadFrom(bytes, readMany); }).empty(),
              cut == 0);
    // The comparison is made after the exception too: a reader that fills the reverse side in a
    // later step still has to do so for the complete pairs when the stream ends early.
    EXPECT_EQ(Pairs(one.backward.begin(), one.backward.end()), Pairs(expected.begin(), expected.end()));
    EXPECT_EQ(Pairs(many.bySecond.begin(), many.bySecond.end()), Pairs(expected.begin(), expected.end()));
  }
}

}  // namespace
