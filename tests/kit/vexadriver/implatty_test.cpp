/*
 * Checks a single attribute value through its whole life: set from text, numbers or dates, read
 * back in another type, stored as bytes, re-created from them, copied, swapped and compared. Most
 * tests pair a successful call with a refused one and then read the value again, since a refused
 * Set must leave the earlier value alone. Stored and Text give the two views compared throughout,
 * the raw bytes and the readable text. The width of VAT_StringPlus also depends on a switch shared
 * by the whole process, which its test must put back.
 */
#include "vexadriver/records/implatty.h"

#include <gtest/gtest.h>

#include <string>

#include "recordfixture.h"
#include "trelby/binarybuffer.h"
#include "trelby/variant.h"

namespace vexatest {
namespace {

// The stored form is a five-byte header, then the value: id in two bytes, low byte first, type in
// one, value size in two, low byte first. Id 20, type 6 and size 7 give 14 00 06 07 00.
std::vector<int> Stored(const ImplAtty& atty) {
  CBinaryBuffer buffer;
  EXPECT_EQ(0, atty.RawStore(buffer));
  return ToVector(buffer);
}

std::string Text(const ImplAtty& atty) {
  std::string text;
  EXPECT_EQ(0, atty.Get(text));
  return text;
}

TEST(ImplAtty, BatchNumberLosesLeadingZerosAndRefusesNonNumbers) {
  // Id 11 is what brings in the number rules; id 12 below has the same type and size and keeps its
  // zeros.
  ImplAtty batch(11, VAT_DigitalString, 10);
  EXPECT_EQ(0, batch.Set("007"));
  EXPECT_EQ("7", Text(batch));
  // The size follows the text now held, not the 10 given at construction.
  EXPECT_EQ(1u, batch.GetAttySize());

  // Not stored as "0": the caller learns that the number was no number.
  EXPECT_EQ(1001, batch.Set("A12"));
  EXPECT_EQ("7", Text(batch));
  EXPECT_EQ(1001, batch.Set(u"12B"));
  EXPECT_EQ("7", Text(batch));

  EXPECT_EQ(0, batch.Set(123u));
  EXPECT_EQ("123", Text(batch));
  EXPECT_EQ(0, batch.Set(u"0042"));
  EXPECT_EQ("42", Text(batch));

  // Another attribute keeps its text as given.
  ImplAtty other(12, VAT_DigitalString, 10);
  EXPECT_EQ(0, other.Set("007"));
  EXPECT_EQ("007", Text(other));
}

TEST(ImplAtty, BatchNumberReadFromStoredFormIsNormalisedButNeverLost) {
  struct Case {
    std::string stored;
    std::string read;
  } cases[] = {{"0012", "12"}, {"7", "7"}, {"A12", "A12"}};
  for (const auto& c : cases) {
    // Reading is more lenient than Set: "A12", refused above with 1001, is kept as it stands here,
    // so stored data is not lost.
    CBinaryBuffer buffer = Bytes({0x0B, 0x00, 0x03, static_cast<int>(c.stored.size()), 0x00});
    buffer.Append(c.stored.c_str());
    unsigned int position = 0;
    ImplAtty atty;
    // Set before RawCreate to show that reading a stored value leaves the user flags alone.
    atty.SetUserFlags(9);
    ASSERT_EQ(0, atty.RawCreate(buffer, position)) << c.stored;
    EXPECT_EQ(c.read, Text(atty));
    EXPECT_EQ(9, atty.GetUserFlags());
  }
}

TEST(ImplAtty, IntegersThatDoNotFitTheirWidthAreRefused) {
  struct Case {
    unsigned int type, size;
    long long value;  // stored through Set(int) when it fits an int, else Set(unsigned)
    int code;
    std::vector<int> bytes;  // value bytes after a successful Set
  } cases[] = {
      {VAT_Integer, 1, -1, 0, {0xFF}},
      {VAT_Integer, 1, 127, 0, {0x7F}},
      {VAT_Integer, 1, -128, 0, {0x80}},
      {VAT_Integer, 1, 128, 10024, {}},
      {VAT_Integer, 1, -129, 10024, {}},
      {VAT_Integer, 2, -32768, 0, {0x00, 0x80}},
      {VAT_Integer, 2, 40000, 10024, {}},
      {VAT_Integer, 1, 4294967295LL, 10024, {}},
      {VAT_Integer, 4, -2, 0, {0xFE, 0xFF, 0xFF, 0xFF}},
      {VAT_Integer, 4, 4294967295LL, 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {VAT_Cardinal, 1, 255, 0, {0xFF}},
      {VAT_Cardinal, 1, 300, 10024, {}},
      {VAT_Cardinal, 1, -1, 10024, {}},
      {VAT_Cardinal, 2, 65535, 0, {0xFF, 0xFF}},
      {VAT_Cardinal, 2, 65536, 10024, {}},
      {VAT_Cardinal, 4, 4294967295LL, 0, {0xFF, 0xFF, 0xFF, 0xFF}},
      {VAT_Cardinal, 3, 1, 10024, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " size " << c.size << " value " << c.value);
    ImplAtty atty(1, c.type, c.size);
    // 4294967295 does not fit an int and goes in as unsigned. A one-byte integer refuses it
    // instead of taking it for -1, while a four-byte integer accepts it and stores FF FF FF FF.
    const int code = c.value > 2147483647LL ? atty.Set(static_cast<unsigned int>(c.value))
                                            : atty.Set(static_cast<int>(c.value));
    EXPECT_EQ(c.code, code);
    if (c.code != 0) {
      EXPECT_EQ(0, atty.GetStateFlags()) << "a refused value changes nothing";
      continue;
    }
    // Expected bytes are the header for id 1 followed by the value, low byte first: -32768 in two
    // bytes gives 01 00, the type, 02 00, then 00 80.
    std::vector<int> expected = {0x01, 0x00, static_cast<int>(c.type), static_cast<int>(c.size), 0x00};
    expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(expected, Stored(atty));
  }

  ImplAtty small(1, VAT_Cardinal, 1);
  ASSERT_EQ(0, small.Set(44));
  // 300 cut to its low byte would also be 44, so the return code is what tells a refusal from a
  // truncation.
  EXPECT_EQ(10024, small.Set(300));
  unsigned int value = 0;
  EXPECT_EQ(0, small.Get(value));
  EXPECT_EQ(44u, value);
}

TEST(ImplAtty, SignedByteReadsSignExtendedOrZeroExtendedByTarget) {
  ImplAtty atty(1, VAT_Integer, 1);
  ASSERT_EQ(0, atty.Set(-1));
  int i = 0;
  unsigned int u = 0;
  EXPECT_EQ(0, atty.Get(i));
  EXPECT_EQ(0, atty.Get(u));
  EXPECT_EQ(-1, i);
  // The stored byte FF is widened with zeros for an unsigned target, giving 255 and not
  // 4294967295.
  EXPECT_EQ(255u, u);
  EXPECT_EQ("-1", Text(atty));
}

TEST(ImplAtty, DateTimeFromTextAndRefusedFromBool) {
  ImplAtty atty(20, VAT_DateTime, 0);
  // The size is 7 before any value is set, although 0 was passed: a date has a fixed width.
  EXPECT_EQ(7u, atty.GetAttySize());
  EXPECT_EQ(10025, atty.Set(true));
  ASSERT_EQ(0, atty.Set("31.12.2003 23:59:59"));
  // After the header come the year, low byte first (D3 07 is 2003), then month 0C, day 1F, hour
  // 17, minute 3B and second 3B.
  EXPECT_EQ((std::vector<int>{0x14, 0x00, 0x06, 0x07, 0x00, 0xD3, 0x07, 0x0C, 0x1F, 0x17, 0x3B, 0x3B}),
            Stored(atty));
  EXPECT_EQ("31.12.2003 23:59:59", Text(atty));
  bool b = false;
  EXPECT_EQ(10025, atty.Get(b));
  EXPECT_EQ(1001, atty.Set("32.12.2003 23:59:59"));
  EXPECT_EQ("31.12.2003 23:59:59", Text(atty));
}

TEST(ImplAtty, TextEdgeCases) {
  ImplAtty text(5, VAT_String, 12);
  ASSERT_EQ(0, text.Set("abc"));
  ASSERT_EQ(0, text.Set(""));
  EXPECT_EQ(0u, text.GetAttySize());
  EXPECT_EQ("", Text(text));

  ASSERT_EQ(0, text.Set("yes"));
  bool b = false;
  EXPECT_EQ(1001, text.Get(b));

  // The casts choose between the narrow and wide overloads, which a bare nullptr would leave
  // ambiguous.
  EXPECT_EQ(1011, text.Set(static_cast<const char*>(nullptr)));
  EXPECT_EQ(1011, text.Set(static_cast<const char16_t*>(nullptr)));
  EXPECT_EQ("yes", Text(text));

  ImplAtty wide(6, VAT_Unicode, 0);
  ASSERT_EQ(0, wide.Set("abc"));
  // Narrow text is widened on the way in: three characters at two bytes each.
  EXPECT_EQ(6u, wide.GetAttySize());
  std::u16string w;
  EXPECT_EQ(0, wide.Get(w));
  EXPECT_EQ(u"abc", w);
}

// Short values are held in the attribute itself, longer ones apart: every change of length,
// copy, move, swap and read must keep the value whole on either side of that limit.
TEST(ImplAtty, ValuesKeepTheirBytesAtEveryLength) {
  const std::size_t lengths[] = {0, 1, 5, 6, 7, 8, 13, 300};
  auto text = [](std::size_t n, char c) { return std::string(n, c); };
  for (std::size_t from : lengths) {
    for (std::size_t to : lengths) {
      SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
      // The size given here is no upper limit, since the 300-character text must come back whole.
      ImplAtty atty(5, VAT_String, 255);
      ASSERT_EQ(0, atty.Set(text(from, 'a').c_str()));
      ASSERT_EQ(0, atty.Set(text(to, 'b').c_str()));
      EXPECT_EQ(text(to, 'b'), Text(atty));
      EXPECT_EQ(to, atty.GetAttySize());

      ImplAtty copy(atty);
      ImplAtty moved(std::move(copy));
      ImplAtty other(6, VAT_Unicode, 0);
      ASSERT_EQ(0, other.Set(text(from, 'c').c_str()));
      // Swap has to exchange id and type along with the value: other now stores as id 5,
      // VAT_String, which the padded form below relies on.
      moved.Swap(other);
      EXPECT_EQ(text(from, 'c'), Text(moved));
      EXPECT_EQ(text(to, 'b'), Text(other));

      // Read back from its stored form, and from one padded with zeros to the field's width.
      CBinaryBuffer stored;
      ASSERT_EQ(0, other.RawStore(stored));
      // The header announces four bytes more than the text, and the unsigned zero appended below
      // fills them. For 300 characters the width is 304, written as 30 01.
      const int width = static_cast<int>(to + 4);
      CBinaryBuffer padded = Bytes({5, 0, VAT_String, width & 0xFF, width >> 8});
      padded.Append(text(to, 'b').data(), static_cast<unsigned int>(to));
      padded.Append(0u);
      for (const CBinaryBuffer* form : {&stored, &padded}) {
        unsigned int position = 0;
        // Starts with another id, type and size, so anything RawCreate failed to replace would
        // show in the stored bytes.
        ImplAtty read(9, VAT_Binary, 40);
        ASSERT_EQ(0, read.RawCreate(*form, position));
        EXPECT_EQ(form->GetSize(), position);
        EXPECT_EQ(text(to, 'b'), Text(read));
        // Both forms must store alike again, so the zero padding is dropped on reading and not
        // carried along.
        EXPECT_EQ(ToVector(stored), Stored(read));
      }
    }
  }

  // Numbers wider than four bytes are kept as bytes and answer as before: no integer, no truth.
  CBinaryBuffer wide =
      Bytes({7, 0, VAT_Cardinal, 8, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, VAT_Boolean, 5, 0, 1, 1, 1, 1, 1});
  // One position serves both reads: the first takes 5 + 8 bytes and leaves it at 13, where the
  // second header begins.
  unsigned int position = 0;
  ImplAtty number, truth;
  ASSERT_EQ(0, number.RawCreate(wide, position));
  ASSERT_EQ(0, truth.RawCreate(wide, position));
  int value = -1;
  EXPECT_EQ(VEXA_E_BADSIZE, number.Get(value));
  CBinaryBuffer out;
  EXPECT_EQ(VEXA_E_BADSIZE, number.RawStore(out));
  // Unlike the eight-byte number, a five-byte boolean is no error: it reads as 0 although every
  // byte is 1.
  EXPECT_EQ(0, truth.Get(value));
  EXPECT_EQ(0, value);
  ImplAtty date(8, VAT_DateTime, 0);
  ASSERT_EQ(0, date.Set("29.02.2024 13:14:15"));
  ImplAtty dateCopy(date);
  EXPECT_EQ("29.02.2024 13:14:15", Text(dateCopy));
  EXPECT_EQ(7u, dateCopy.GetAttySize());
}

TEST(ImplAtty, StringPlusWidthFollowsTheProcessSwitch) {
  ASSERT_TRUE(gSupportOldUCS());
  ImplAtty on(7, VAT_StringPlus, 0);
  ASSERT_EQ(0, on.Set("abc"));
  EXPECT_EQ(6u, on.GetAttySize());
  gSetSupportOldUCS(false);
  ImplAtty off(7, VAT_StringPlus, 0);
  // EXPECT and not ASSERT, because leaving the test here would keep the switch off for the tests
  // that follow.
  EXPECT_EQ(0, off.Set("abc"));
  gSetSupportOldUCS(true);
  // Read after the switch is back on: the value keeps the one-byte width it was set with.
  EXPECT_EQ(3u, off.GetAttySize());
}

TEST(ImplAtty, VariantTypeFollowsTypeAndSize) {
  struct Case {
    unsigned int type, size;
    CVariant::type_e expected;
  } cases[] = {
      {VAT_Cardinal, 1, CVariant::VT_UInt8},  {VAT_Cardinal, 2, CVariant::VT_UInt16},
      {VAT_Cardinal, 4, CVariant::VT_UInt32}, {VAT_Integer, 1, CVariant::VT_Int8},
      {VAT_Integer, 4, CVariant::VT_Int32},   {VAT_Boolean, 1, CVariant::VT_Bool},
      {VAT_String, 10, CVariant::VT_String},  {VAT_Unicode, 10, CVariant::VT_WString},
      {VAT_DateTime, 7, CVariant::VT_String}, {VAT_Binary, 4, CVariant::VT_Empty},
      {VAT_Cardinal, 3, CVariant::VT_Empty},
  };
  for (const auto& c : cases) {
    ImplAtty atty(1, c.type, c.size);
    // No value is set, so the variant type comes from type and size alone. A binary value or a
    // three-byte cardinal has no counterpart and gives VT_Empty.
    EXPECT_EQ(c.expected, atty.Get().GetType()) << "type " << c.type << " size " << c.size;
  }
}

TEST(ImplAtty, EqualityComparesIdsOrValues) {
  CBinaryBuffer raw = Bytes({0x09, 0x00, 0x08, 0x02, 0x00, 0xAA, 0xBB});
  ImplAtty a, b;
  unsigned int pa = 0, pb = 0;
  ASSERT_EQ(0, a.RawCreate(raw, pa));
  ASSERT_EQ(0, b.RawCreate(raw, pb));
  EXPECT_TRUE(a == b);
  // Both were read from the same bytes and are equal under ==, yet IsEqual does not report these
  // two as equal.
  EXPECT_FALSE(a.IsEqual(b));

  ImplAtty narrow(3, VAT_Cardinal, 1), wide(3, VAT_Cardinal, 4);
  narrow.Set(7);
  wide.Set(7);
  // Numbers are compared by value, so 7 in one byte equals 7 in four.
  EXPECT_TRUE(narrow.IsEqual(wide));
  wide.Set(8);
  EXPECT_FALSE(narrow.IsEqual(wide));
}

TEST(ImplAtty, DumpLineFollowsFlags) {
  ImplAtty atty(5, VAT_String, 12);
  // Without a value the line shows the declared size, 12; after Set it shows the actual one, 2.
  // Each level indents by two more spaces.
  EXPECT_EQ("      5 size=12 \n", atty.ToString(1, 0x01 | 0x04));
  atty.Set("hi");
  atty.SetOvrBit(true);
  EXPECT_EQ("    5 size=2   type=4 bits=100 data=\"hi\"\n", atty.ToString(0, 63));
}

TEST(ImplAtty, CopiesStartWithoutFlagsAssignmentKeepsOwn) {
  ImplAtty source(5, VAT_String, 12);
  source.Set("abc");
  source.SetUserFlags(3);
  source.SetCheckFlags(4);
  ImplAtty copy(source);
  // The source has a changed state as well as user flags 3 and check flags 4; the copy takes only
  // id, type and value.
  EXPECT_EQ(0, copy.GetStateFlags());
  EXPECT_EQ(0, copy.GetUserFlags());
  EXPECT_EQ(0, copy.GetCheckFlags());
  EXPECT_EQ("abc", Text(copy));

  ImplAtty target(9, VAT_Cardinal, 1);
  target.SetUserFlags(7);
  target = source;
  EXPECT_EQ(7, target.GetUserFlags());
  EXPECT_EQ(5u, target.GetAttyID());
  EXPECT_EQ("abc", Text(target));
}

TEST(ImplAtty, StateMovesOnlyFromUnchangedOrBackToUnchanged) {
  ImplAtty atty(1, VAT_Cardinal, 1);
  atty.SetStateFlags(1);
  EXPECT_EQ(1, atty.GetStateFlags());
  atty.SetStateFlags(2);
  // A change from 1 straight to 2 is ignored without notice, so the state has to go back to 0
  // before SetModBit can bring it to 2.
  EXPECT_EQ(1, atty.GetStateFlags());
  atty.SetStateFlags(0);
  atty.SetModBit(true);
  EXPECT_EQ(2, atty.GetStateFlags());
  EXPECT_TRUE(atty.GetModBit());
}

TEST(ImplAtty, TypeNames) {
  EXPECT_EQ("Cardinal", tsAttyType2AlphaString(1));
  EXPECT_EQ("Unicode", tsAttyType2AlphaString(11));
  EXPECT_EQ("???", tsAttyType2AlphaString(12));
  // Unlike the name, the digit form also works for a type number that is not known.
  EXPECT_EQ("12", tsAttyType2DigitString(12));
  EXPECT_EQ(10u, tsString2AttyType("ucs"));
  // Names match in lower case too, and an unknown or null name gives 0 instead of failing.
  EXPECT_EQ(3u, tsString2AttyType("digitalstring"));
  EXPECT_EQ(0u, tsString2AttyType("float"));
  EXPECT_EQ(0u, tsString2AttyType(nullptr));
  EXPECT_EQ(ST_Narrow, gGetStringType(VAT_String));
  EXPECT_EQ(ST_Wide, gGetStringType(VAT_StringPlus));
  EXPECT_EQ(ST_NoString, gGetStringType(VAT_Binary));
}

}  // namespace
}  // namespace vexatest
