/*
 * Feeds the ICC profile reader with profiles and text tags built byte by byte and checks the codes
 * and texts that come back. For the walk over a profile, MakeProfile lays out header and tag
 * table, MemoryReader serves the bytes, and Collector picks the tags and decides whether the walk
 * goes on; Walk joins them for tests that need only the result. The text tests skip the reader and
 * hand single tags straight to IccParseTextTag, then decode what it found. Offsets and counts are
 * set by hand so that one field at a time can be made to lie.
 */
#include "icm/iccread.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/icm/testprofiles.h"

namespace {

using Bytes = std::vector<BYTE>;

// Writes the most significant byte first and grows the vector with zeros when the field lies past
// its end, so it serves both to patch a field and to append one.
void PutBe32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  b[at] = BYTE(v >> 24);
  b[at + 1] = BYTE(v >> 16);
  b[at + 2] = BYTE(v >> 8);
  b[at + 3] = BYTE(v);
}

// One 12-byte entry of the tag table; offset counts from the start of the profile.
struct Tag {
  uint32_t signature;
  uint32_t offset;
  uint32_t size;
};

// A header (declared profile size, "acsp"), the tag count, the table; tags' bytes are filled by
// the caller where it needs them.
Bytes MakeProfile(const std::vector<Tag>& tags, uint32_t declaredSize, size_t actualSize) {
  // 128 header bytes, 4 for the tag count and 12 per tag are present even when actualSize is
  // smaller. declaredSize goes into the header unchecked, so a profile can claim more bytes than
  // it has.
  Bytes b(std::max<size_t>(actualSize, 132 + tags.size() * 12), 0);
  PutBe32(b, 0, declaredSize);
  std::memcpy(b.data() + 36, "acsp", 4);
  PutBe32(b, 128, uint32_t(tags.size()));
  // Entry i starts at 132 + 12 * i: the second tag has its signature at 144, its offset at 148 and
  // its size at 152.
  for (size_t i = 0; i < tags.size(); ++i) {
    PutBe32(b, 132 + i * 12, tags[i].signature);
    PutBe32(b, 136 + i * 12, tags[i].offset);
    PutBe32(b, 140 + i * 12, tags[i].size);
  }
  return b;
}

// Reads from memory; either offers its own bytes or asks for a buffer, and notes the largest
// block it was asked for.
class MemoryReader : public yvo::iccReader {
 public:
  MemoryReader(const Bytes& bytes, bool offerOwn) : m_bytes(bytes), m_offerOwn(offerOwn) {}
  int32_t Read(uint32_t offset, void** buffer, uint32_t size) override {
    // Noted before the range check, so that refused requests count as well.
    largest = std::max(largest, size);
    // The sum is taken in 64 bits; in 32 bits an offset of 200 with a size of 0xFFFFFFF0 would
    // wrap to 184 and pass.
    if (uint64_t(offset) + size > m_bytes.size()) return -2;
    // A null buffer asks for the reader's own storage. Answering 3 declines that, and the caller
    // has to come back with a buffer to copy into.
    if (!*buffer) {
      if (!m_offerOwn) return 3;
      *buffer = const_cast<BYTE*>(m_bytes.data() + offset);
      return 0;
    }
    std::memcpy(*buffer, m_bytes.data() + offset, size);
    return 0;
  }
  uint32_t largest = 0;

 private:
  // A reference, not a copy: the bytes must outlive the reader, and the pointers it offers lead
  // straight into them.
  const Bytes& m_bytes;
  bool m_offerOwn;
};

// Wants the tags its predicate names; answers the given code for each tag's data.
class Collector : public yvo::iccReadFn {
 public:
  std::function<bool(uint32_t)> wanted = [](uint32_t) { return false; };
  // 0 and 2 let the walk go on to the next tag; 1 ends it and becomes the result of
  // IccReadProfile.
  int32_t dataAnswer = 0;
  std::vector<uint32_t> seen;
  std::vector<Bytes> data;
  int32_t Header(BYTE*) override { return 0; }
  // Called without bytes to ask whether the tag is wanted (0 yes, 2 no), and for a wanted tag
  // again with its data. The data is copied so that tests can compare it after the reader is gone.
  int32_t Tag(uint32_t signature, const BYTE* bytes, uint32_t size) override {
    if (!bytes) {
      seen.push_back(signature);
      return wanted(signature) ? 0 : 2;
    }
    data.emplace_back(bytes, bytes + size);
    return dataAnswer;
  }
};

// The reader lives only for this call; tests that look at its largest request make their own.
int32_t Walk(const Bytes& bytes, Collector& consumer, bool offerOwn = false) {
  MemoryReader reader(bytes, offerOwn);
  return IccReadProfile(reader, 0, consumer);
}

constexpr uint32_t kDesc = 0x64657363;  // "desc" as stored, big-endian

TEST(IccReadProfile, RefusesWhatIsNoProfile) {
  Collector consumer;
  // 127 bytes is one short of a full header.
  for (size_t size : {0u, 50u, 127u}) EXPECT_EQ(-3, Walk(Bytes(size, 0), consumer)) << size;
  Bytes wrong = MakeProfile({}, 132, 132);
  // Two swapped letters in the signature are the only difference from the profile accepted below.
  std::memcpy(wrong.data() + 36, "ascp", 4);
  EXPECT_EQ(-3, Walk(wrong, consumer));
  EXPECT_EQ(0, Walk(MakeProfile({}, 132, 132), consumer));
}

TEST(IccReadProfile, TagCountLimitIs5000) {
  for (uint32_t count : {5000u, 5001u}) {
    // The shared data sits right behind the table, at 60132 for 5000 tags, so every entry is valid
    // by itself and only the count can cause a refusal. It also shows that tags may share a
    // signature and their bytes.
    const uint32_t data = 132 + count * 12;
    std::vector<Tag> tags(count, Tag{kDesc, data, 8});
    Collector consumer;
    EXPECT_EQ(count == 5000 ? 0 : -4, Walk(MakeProfile(tags, data + 8, data + 8), consumer)) << count;
  }
}

TEST(IccReadProfile, BadTableEntriesEndTheWalkEvenWhenUnwanted) {
  struct Case {
    const char* what;
    Tag tag;
    uint32_t declared;
  } cases[] = {
      {"offset not a multiple of 4", {kDesc, 130, 8}, 400},
      {"offset beyond the profile", {kDesc, 400, 8}, 400},
      {"size beyond the profile", {kDesc, 200, 201}, 400},
      {"size below 8", {kDesc, 200, 7}, 400},
      {"offset plus size wraps", {kDesc, 200, 0xFFFFFFF0u}, 400},
  };
  // The default Collector wants no tag, so -4 can come only from checking the table. Size 201 at
  // offset 200 ends at 401, one past the declared 400; 200 + 0xFFFFFFF0 would be 184 in 32 bits.
  for (const Case& c : cases) {
    Collector consumer;
    EXPECT_EQ(-4, Walk(MakeProfile({c.tag}, c.declared, 400), consumer)) << c.what;
  }
}

TEST(IccReadProfile, HugeTagIsRefusedOnlyWhenWanted) {
  // The header declares 524544 bytes but only 300 exist; the unwanted tag still gives 0, since its
  // data is never fetched.
  const Bytes bytes = MakeProfile({{kDesc, 256, 0x80000}}, 256 + 0x80000, 300);
  Collector unwanted;
  EXPECT_EQ(0, Walk(bytes, unwanted));
  Collector wanted;
  wanted.wanted = [](uint32_t) { return true; };
  MemoryReader reader(bytes, false);
  EXPECT_EQ(-4, IccReadProfile(reader, 0, wanted));
  // The refusal comes from the size in the table, before a block that large is requested.
  EXPECT_LT(reader.largest, 0x80000u);
}

TEST(IccReadProfile, ConsumerAnswersEndOrContinueTheWalk) {
  // The table ends at 156; the first tag covers 160 to 172 and the second 172 to 180, exactly the
  // end of the profile.
  Bytes bytes = MakeProfile({{kDesc, 160, 12}, {0x63707274, 172, 8}}, 180, 180);
  // 4 + 4 + 3 characters and the literal's own terminator make the 12 bytes.
  std::memcpy(bytes.data() + 160, "text\0\0\0\0abc", 12);
  // Offered storage and a copied buffer must give the consumer the same data.
  for (bool own : {false, true}) {
    Collector stop;
    stop.wanted = [](uint32_t) { return true; };
    stop.dataAnswer = 1;
    EXPECT_EQ(1, Walk(bytes, stop, own));
    ASSERT_EQ(1u, stop.data.size());
    EXPECT_EQ(Bytes(bytes.begin() + 160, bytes.begin() + 172), stop.data[0]);

    Collector all;
    all.wanted = [](uint32_t) { return true; };
    all.dataAnswer = 2;
    EXPECT_EQ(0, Walk(bytes, all, own));
    EXPECT_EQ(2u, all.data.size());
    // Signatures arrive as the stored bytes read little-endian.
    EXPECT_EQ(IccStoredSignature("desc"), all.seen[0]);
  }
}

TEST(IccReadProfile, TruncatedAndLyingBytesGiveACode) {
  cmsHPROFILE made = velmora::test::MakeTestProfile(velmora::test::kTestSrgb, "sRGB", 4.3);
  cmsUInt32Number size = 0;
  // With a null buffer LittleCMS only reports the size needed.
  cmsSaveProfileToMem(made, nullptr, &size);
  Bytes real(size);
  cmsSaveProfileToMem(made, real.data(), &size);
  cmsCloseProfile(made);

  // The undamaged profile must pass first, or the failures below would prove nothing.
  Collector everything;
  everything.wanted = [](uint32_t) { return true; };
  ASSERT_EQ(0, Walk(real, everything));

  for (size_t cut = 0; cut < real.size(); cut += 7) {
    Bytes truncated(real.begin(), real.begin() + cut);
    Collector consumer;
    consumer.wanted = [](uint32_t) { return true; };
    MemoryReader reader(truncated, false);
    const int32_t result = IccReadProfile(reader, 0, consumer);
    EXPECT_NE(0, result) << cut;
    EXPECT_LT(reader.largest, 0x80000u);
  }
  // Every byte of the header and the table replaced by 0xFF in turn.
  const size_t tableEnd = 132 + 12 * size_t(real[131]);
  // real[131] is the low byte of the big-endian tag count, which is the whole count while there
  // are fewer than 256 tags.
  for (size_t at = 0; at < tableEnd; ++at) {
    Bytes lying = real;
    lying[at] = 0xFF;
    Collector consumer;
    consumer.wanted = [](uint32_t) { return true; };
    // Even positions use the reader's own storage, odd ones a copied buffer.
    MemoryReader reader(lying, at % 2 == 0);
    // The code is not checked, because some header bytes may change without making the profile
    // unreadable. What must hold is that no changed size leads to a huge request.
    IccReadProfile(reader, 0, consumer);
    EXPECT_LT(reader.largest, 0x80000u) << at;
  }
}

TEST(IccSwapHeader, ConvertsTheFieldsToHostOrder) {
  BYTE h[128];
  // Each byte holds its own offset, so an expected value names the bytes it came from: 0x1819 is
  // bytes 24 and 25.
  for (int i = 0; i < 128; ++i) h[i] = BYTE(i);
  IccSwapHeader(h);
  EXPECT_EQ(0x00010203u, *reinterpret_cast<uint32_t*>(h));
  EXPECT_EQ(0x1819, *reinterpret_cast<uint16_t*>(h + 24));
  EXPECT_EQ(0x38393A3B3C3D3E3Full, *reinterpret_cast<uint64_t*>(h + 56));
  EXPECT_EQ(0x50515253u, *reinterpret_cast<uint32_t*>(h + 80));
  // Byte 84 lies just behind the last field checked and must stay as it was.
  EXPECT_EQ(84, h[84]);
}

// Builds a 'desc' tag: type, ASCII count and text, language, Unicode count and big-endian text,
// then the script part. With asciiZero false the terminator is neither written nor counted, so
// "abc" has a count of 3 instead of 4.
Bytes DescTag(const std::string& ascii, const std::u16string& unicode, bool asciiZero = true) {
  Bytes b = {'d', 'e', 's', 'c', 0, 0, 0, 0};
  const uint32_t n = ascii.empty() ? 0 : uint32_t(ascii.size() + (asciiZero ? 1 : 0));
  PutBe32(b, 8, n);
  b.insert(b.end(), ascii.begin(), ascii.end());
  if (!ascii.empty() && asciiZero) b.push_back(0);
  // The Unicode part follows the ASCII text without alignment: "Adobe RGB (1998)" takes 17 bytes
  // from 12, so it starts at 29.
  size_t at = b.size();
  PutBe32(b, at, 0x656E5553);  // "enUS"
  // Counts 16-bit units with the terminator, 5 for "Wide"; an empty text has count 0 and no
  // terminator.
  const uint32_t m = unicode.empty() ? 0 : uint32_t(unicode.size() + 1);
  PutBe32(b, at + 4, m);
  for (char16_t c : unicode) {
    b.push_back(BYTE(c >> 8));
    b.push_back(BYTE(c));
  }
  if (m) b.insert(b.end(), {0, 0});
  b.insert(b.end(), {0, 0, 0});  // script code and count
  b.resize(b.size() + 67, 0);
  return b;
}

TEST(IccParseTextTag, DescTags) {
  IccText text;
  Bytes both = DescTag("Adobe RGB (1998)", u"Wide");
  ASSERT_EQ(0, IccParseTextTag(both.data(), uint32_t(both.size()), text));
  EXPECT_EQ("Adobe RGB (1998)", std::string(text.ascii, text.asciiLength));
  ASSERT_EQ(1u, text.unicode.size());
  EXPECT_EQ(u"Wide", IccDecodeUnicode(text.unicode[0].text, text.unicode[0].length));

  Bytes empty = DescTag("", u"");
  // The same IccText is used again, so the texts of the previous tag must be gone after this call.
  ASSERT_EQ(0, IccParseTextTag(empty.data(), uint32_t(empty.size()), text));
  EXPECT_EQ(0u, text.asciiLength);
  EXPECT_TRUE(text.unicode.empty());

  Bytes noZero = DescTag("abc", u"", false);
  EXPECT_EQ(-4, IccParseTextTag(noZero.data(), uint32_t(noZero.size()), text));
  Bytes lying = DescTag("abc", u"");
  PutBe32(lying, 8, 0xFFFFFFF0u);
  EXPECT_EQ(-4, IccParseTextTag(lying.data(), uint32_t(lying.size()), text));
  // 22 bytes end the tag inside its ASCII text, after 10 of the 17 bytes counted.
  EXPECT_EQ(-4, IccParseTextTag(both.data(), 22, text));

  const BYTE plain[] = {'t', 'e', 'x', 't', 0, 0, 0, 0, 'h', 'i', 0};
  ASSERT_EQ(0, IccParseTextTag(plain, sizeof plain, text));
  EXPECT_EQ("hi", std::string(text.ascii, text.asciiLength));
  const BYTE other[] = {'X', 'Y', 'Z', ' ', 0, 0, 0, 0};
  // An unknown type gives -5, a damaged tag of a known type -4.
  EXPECT_EQ(-5, IccParseTextTag(other, sizeof other, text));
}

TEST(IccParseTextTag, MlucPrefersUsEnglish) {
  // Two records, de-DE first, then en-US; texts big-endian without terminators.
  Bytes b = {'m', 'l', 'u', 'c', 0, 0, 0, 0};
  // Two records of 12 bytes start at 16 and 28, each with language, byte length and offset from
  // the tag's start. The texts lie at 40 (4 bytes) and 44 (2 bytes), so the tag is 46 bytes long.
  // The inserts rely on PutBe32 having grown the vector exactly up to the next field.
  PutBe32(b, 8, 2);
  PutBe32(b, 12, 12);
  b.insert(b.end(), {'d', 'e', 'D', 'E'});
  PutBe32(b, 20, 4);
  PutBe32(b, 24, 40);
  b.insert(b.end(), {'e', 'n', 'U', 'S'});
  PutBe32(b, 32, 2);
  PutBe32(b, 36, 44);
  b.insert(b.end(), {0, 'D', 0, 'E', 0, 'A'});
  IccText text;
  ASSERT_EQ(0, IccParseTextTag(b.data(), uint32_t(b.size()), text));
  const IccUnicodeText* chosen = IccPreferredUnicode(text);
  ASSERT_NE(nullptr, chosen);
  EXPECT_EQ(u"A", IccDecodeUnicode(chosen->text, chosen->length));

  // 44 + 4 is 48, two bytes past the end.
  PutBe32(b, 32, 4);  // the second text now runs past the tag
  EXPECT_EQ(-4, IccParseTextTag(b.data(), uint32_t(b.size()), text));
  PutBe32(b, 8, 0x20000000);  // more records than the tag holds
  EXPECT_EQ(-4, IccParseTextTag(b.data(), uint32_t(b.size()), text));
}

TEST(IccDecodeUnicode, ThreeFormsOfOneLetter) {
  const BYTE littleMark[] = {0xFF, 0xFE, 0x41, 0x00};
  const BYTE bigMark[] = {0xFE, 0xFF, 0x00, 0x41};
  const BYTE bare[] = {0x00, 0x41};
  // Lengths are in 16-bit units and include the byte order mark, hence 2 here and 1 for the bare
  // letter, which is read as big-endian.
  EXPECT_EQ(u"A", IccDecodeUnicode(littleMark, 2));
  EXPECT_EQ(u"A", IccDecodeUnicode(bigMark, 2));
  EXPECT_EQ(u"A", IccDecodeUnicode(bare, 1));
  EXPECT_EQ(u"", IccDecodeUnicode(bare, 0));
}

}  // namespace
