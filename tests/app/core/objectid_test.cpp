/*
 * Checks object IDs as ordered keys, as archive records and as the source of digest keys. An ID
 * that reads as a 32-bit number is compared by value and sorts before all text, so "7" and "007"
 * are one map key although == tells them apart. The archive tests write plain and typed IDs, read
 * them back and reject an unknown version. The last test derives a global ID from the MD5 digest
 * of the text.
 */
#include "core/objectid.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/archive.h"
#include "core/objectiddigest.h"

namespace {

using Bytes = std::vector<uint8_t>;
Bytes ObjectIdBlob(const ArchiveMemory& ar) { return Bytes(ar.GetData(), ar.GetData() + ar.GetSize()); }

TEST(ObjectID, OrderRule) {
  // Both directions are listed for some pairs: "12" and "00012" are each not less than the other,
  // which makes them equivalent. The empty ID counts as text, so it comes after "9" but before
  // "A".
  const struct {
    const char16_t* a;
    const char16_t* b;
    bool less;
  } cases[] = {
      {u"9", u"10", true},
      {u"10", u"9", false},
      {u"9", u"A", true},
      {u"A", u"9", false},
      {u"00012", u"13", true},
      {u"12", u"00012", false},
      {u"00012", u"12", false},
      // Ten digits above 32 bits do not fit the original's unsigned long: text, after every number.
      {u"4294967296", u"1", false},
      {u"1", u"4294967296", true},
      {u"4294967295", u"4294967296", true},
      {u"4294967296", u"A", true},    // text order: '4' before 'A'
      {u"12345678901", u"2", false},  // eleven characters are always text
      {u"", u"A", true},
      {u"", u"9", false},
      {u"9", u"", true},
      {u"a", u"B", false},
      {u"B", u"a", true},  // case-sensitive code-unit order
      {u"7x", u"7", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CObjectID(c.a) < CObjectID(c.b), c.less)
        << std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a)) << " < "
        << std::string(c.b, c.b + std::char_traits<char16_t>::length(c.b));
}

TEST(ObjectID, NumericClassification) {
  const struct {
    // A number has at most ten characters and must be used up to its end, so "5 " and "1e3" are
    // text. "-1" becomes 2^32 - 1, which is 4294967295.
    const char16_t* text;
    bool numeric;
    uint32_t value;
  } cases[] = {
      {u"0", true, 0},
      {u"4294967295", true, 4294967295u},
      {u"4294967296", false, 0},
      {u"9999999999", false, 0},
      {u"0000000007", true, 7},
      {u" 5", true, 5},            // the conversion skips leading white space
      {u"-1", true, 4294967295u},  // and negates modulo 2^32, as on the original
      {u"+8", true, 8},
      {u"", false, 0},
      {u"-", false, 0},
      {u"5 ", false, 0},
      {u"1e3", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t value = 12345;
    EXPECT_EQ(CObjectID(c.text).GetNumericValue(value), c.numeric) << c.value;
    // The value is compared for numbers alone; what a failed call leaves in it isn't laid down
    // here.
    if (c.numeric) {
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(ObjectID, EquivalentNumbersShareOneMapEntry) {
  std::map<CObjectID, int> map;
  map.emplace(CObjectID(u"7"), 1);
  // emplace doesn't replace an equivalent key, so the entry keeps the key "7" and the value 1.
  // That leaves four entries from five insertions.
  map.emplace(CObjectID(u"007"), 2);
  map[CObjectID(u"10")] = 3;
  map[CObjectID(u"A")] = 4;
  map[CObjectID(u"9")] = 5;
  ASSERT_EQ(map.size(), 4u);
  EXPECT_EQ(map.begin()->first, CObjectID(u"7"));
  EXPECT_EQ(map.begin()->second, 1);
  std::vector<CObjectID> keys;
  for (const auto& [k, v] : map) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<CObjectID>{u"7", u"9", u"10", u"A"}));
  // Equality itself stays exact.
  EXPECT_FALSE(CObjectID(u"7") == CObjectID(u"007"));
}

TEST(ObjectID, ArchiveForms) {
  ArchiveMemory ar(4000);
  WriteObjectID(ar, CObjectID(u"12"));
  WriteTypedObjectID(ar, CTypedObjectID(OBJECT_KIND_FAMILY, CObjectID(u"ab")));
  // A plain ID is a schema word, a length byte and the text. The typed form has the kind in the
  // low byte of that word, so it starts with 0x04, 0x01 instead of 0x00, 0x01.
  EXPECT_EQ(ObjectIdBlob(ar), (Bytes{0x00, 0x01, 0x02, '1', '2', 0x04, 0x01, 0x02, 'a', 'b'}));
  ar.Seek(0, 0);
  CObjectID id;
  CTypedObjectID typed;
  ReadObjectID(ar, id);
  ReadTypedObjectID(ar, typed);
  EXPECT_EQ(id, CObjectID(u"12"));
  EXPECT_EQ(typed, CTypedObjectID(OBJECT_KIND_FAMILY, CObjectID(u"ab")));

  const Bytes badMajor = {0x00, 0x02, 0x00};
  ArchiveMemory bad(badMajor.data(), int(badMajor.size()));
  EXPECT_THROW(ReadObjectID(bad, id), Archive::BadSchema);
  // The failed read has moved the position, so the second reader needs a rewind to meet the same
  // bad schema word.
  bad.Seek(0, 0);
  EXPECT_THROW(ReadTypedObjectID(bad, typed), Archive::BadSchema);
}

TEST(ObjectID, DigestKeyFillsAnEmptyGidOnly) {
  // The 16 bytes of an MD5 digest take 22 characters in base64 without padding. An ID that is
  // already 22 characters long is used as it stands, and a gid that isn't empty is left alone.
  const struct {
    const char16_t* id;
    const char* gid;
    const char* expected;
  } cases[] = {
      {u"abc", "", "kAFQmDzST7DWlj99KOF_cg"},  // MD5 of "abc", URL-safe, unpadded
      {u"12", "", "wgrU12_pd1mqJ6DJm_9nEA"},
      {u"ABCDEFGHIJKLMNOPQRSTUV", "", "ABCDEFGHIJKLMNOPQRSTUV"},  // 22 characters: itself
      {u"abc", "kept", "kept"},
      {u"", "", ""},
  };
  for (const auto& c : cases) {
    CStringA gid(c.gid);
    const CStringA& answer = CObjectID::GetDigestKey(CObjectID(c.id), gid);
    // The result is a reference to the string passed in, so it's valid for as long as the caller's
    // gid is.
    EXPECT_EQ(&answer, &gid);
    EXPECT_EQ(gid, CStringA(c.expected)) << c.expected;
  }
}

}  // namespace
