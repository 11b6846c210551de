#include "core/archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bytesstream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies from the start up to the size, whatever the current position is, so it can be taken right
// after a write.
Bytes Blob(const ArchiveMemory& ar) { return Bytes(ar.GetData(), ar.GetData() + ar.GetSize()); }

// The first argument is taken by value, so the caller's bytes stay unchanged and a braced list can
// be passed.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(Archive, CountForms) {
  // A count below 0xFF takes one byte. Larger ones follow an 0xFF as a little-endian word, and
  // those that do not fit follow a further 0xFFFF as a dword. The word form ends at 0xFFFD because
  // the word 0xFFFE marks wide text, so 0xFFFE itself becomes FF, FF FF, FE FF 00 00.
  const struct {
    unsigned count;
    Bytes bytes;
  } cases[] = {
      {0, {0x00}},
      {254, {0xFE}},
      {255, {0xFF, 0xFF, 0x00}},
      {0xFFFD, {0xFF, 0xFD, 0xFF}},
      {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
      {0x12345678, {0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12}},
  };
  for (const auto& c : cases) {
    ArchiveMemory ar(4000);
    ar.WriteCount(c.count);
    EXPECT_EQ(Blob(ar), c.bytes) << c.count;
    ar.Seek(0, 0);
    EXPECT_EQ(ar.ReadCount(), int(c.count)) << c.count;
  }
}

TEST(Archive, CountWithWideMarkerWordIsTheMarker) {
  const Bytes marker = {0xFF, 0xFE, 0xFF};
  ArchiveMemory ar(marker.data(), int(marker.size()));
  // The marker comes back as a special result in place of a count; the real count of a wide string
  // is stored after it.
  EXPECT_EQ(ar.ReadCount(), Archive::WideTextMarker);
}

TEST(Archive, StringForms) {
  // These two lengths sit on either side of the largest count that fits in one byte.
  const std::u16string ascii254(254, u'x'), ascii255(255, u'x');
  // The wide form is the marker, a count of characters rather than bytes, and then little-endian
  // UTF-16 units: U+00E9 is stored as count 1 followed by E9 00.
  const struct {
    std::u16string text;
    Bytes bytes;
  } cases[] = {
      {u"", {0x00}},
      {u"abc", {0x03, 0x61, 0x62, 0x63}},
      {ascii254, Concat({0xFE}, Bytes(254, 'x'))},
      {ascii255, Concat({0xFF, 0xFF, 0x00}, Bytes(255, 'x'))},
      {u"\u00E9", {0xFF, 0xFE, 0xFF, 0x01, 0xE9, 0x00}},
      // One character at or above 0x80 anywhere puts the whole string in the wide form.
      {u"ab\u0100", {0xFF, 0xFE, 0xFF, 0x03, 0x61, 0x00, 0x62, 0x00, 0x00, 0x01}},
      // The 8-bit form ends at a zero: a text holding one keeps its tail only in the wide form.
      {std::u16string(u"a\0b", 3), {0xFF, 0xFE, 0xFF, 0x03, 0x61, 0x00, 0x00, 0x00, 0x62, 0x00}},
      {std::u16string(1, u'\0'), {0xFF, 0xFE, 0xFF, 0x01, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    ArchiveMemory ar(4000);
    ar.WriteString(CString(c.text));
    EXPECT_EQ(Blob(ar), c.bytes) << c.text.size();
    ar.Seek(0, 0);
    // Starting from old text shows that a read replaces it, even when the stored string is empty.
    CString back(u"stale");
    ar.ReadString(back);
    EXPECT_EQ(back.GetStdString(), c.text);
  }
}

TEST(Archive, NarrowStringsReadBothForms) {
  // The last expected text is split into two literals because \xE9 followed directly by A would be
  // read as one longer hex escape.
  const struct {
    Bytes bytes;
    std::string text;
  } cases[] = {
      {{0x00}, ""},
      {{0x02, 'h', 'i'}, "hi"},
      {{0xFF, 0xFE, 0xFF, 0x02, 0xE9, 0x00, 0x41, 0x00},
       "\xE9"
       "A"},  // through the ANSI code page
  };
  for (const auto& c : cases) {
    ArchiveMemory ar(c.bytes.data(), int(c.bytes.size()));
    CStringA text;
    ar.ReadNarrowString(text);
    EXPECT_EQ(text.GetStdString(), c.text);
  }
  // Writing narrow text has no wide form: a byte at or above 0x80 is stored as it is behind a
  // plain count.
  ArchiveMemory out(4000);
  out.WriteNarrowString(CStringA("\xE9"));
  EXPECT_EQ(Blob(out), (Bytes{0x01, 0xE9}));
}

TEST(Archive, EightBitStringEndsAtZeroAndShortTextThrowsWithLocation) {
  // The count promises three characters, but the zero in second place ends the text, leaving "a".
  const Bytes zero = {0x03, 'a', 0x00, 'b'};
  ArchiveMemory ar(zero.data(), int(zero.size()));
  CString text;
  ar.ReadString(text);
  EXPECT_EQ(text, CString(u"a"));

  const Bytes shortText = {0x05, 'a', 'b'};
  ArchiveMemory cut(shortText.data(), int(shortText.size()));
  try {
    cut.ReadString(text);
    FAIL() << "no exception";
  } catch (const Archive::EndOfFile& e) {
    // Calling rfind with position 0 tests for a prefix. The prefix stops at the bracket, so the
    // source line number in the message may change freely.
    EXPECT_EQ(std::string(e.what()).rfind("Archive Exception [End of file]\narchive.cpp(", 0), 0u)
        << e.what();
  }
  // A damaged count ends in EndOfFile without first allocating what it announces.
  const Bytes huge = {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40, 'a', 0};
  ArchiveMemory damaged(huge.data(), int(huge.size()));
  EXPECT_THROW(damaged.ReadString(text), Archive::EndOfFile);
}

// Either side of the reader's in-place buffer: whole texts, a zero ending the text, and a
// text cut short.
TEST(Archive, EightBitStringsOfEveryLength) {
  // The lengths also cross the count forms: 255 needs a word and 70000 a dword.
  for (int length : {1, 255, 256, 257, 70000}) {
    std::string stored(size_t(length), 'x');
    stored[0] = char(0xE9);
    ArchiveMemory ar(4000);
    // Count and bytes are written by hand because WriteString would put a text with U+00E9 into
    // the wide form, which this test is not about.
    ar.WriteCount(unsigned(length));
    ar.Write(stored.data(), length);
    const Bytes whole = Blob(ar);
    std::u16string expected(size_t(length), u'x');
    expected[0] = u'\xE9';

    ArchiveMemory in(whole.data(), int(whole.size()));
    CString text;
    in.ReadString(text);
    EXPECT_EQ(text.GetLength(), length);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two texts of up to 70000
    // characters.
    EXPECT_TRUE(text.View() == expected) << length;

    Bytes zeroed = whole;
    // The zero lands in the text at index length - length / 2 - 1, and that index is also the
    // length left over. For 255 it is 255 - 127 - 1 = 127; for 1 it is 0, so the text comes back
    // empty.
    zeroed[whole.size() - size_t(length) / 2 - 1] = 0;
    ArchiveMemory cutAtZero(zeroed.data(), int(zeroed.size()));
    cutAtZero.ReadString(text);
    EXPECT_EQ(text.GetLength(), length - length / 2 - 1) << length;

    // Dropping the last byte leaves the count intact, so the reader must notice that the text is
    // one byte short.
    ArchiveMemory cut(whole.data(), int(whole.size() - 1));
    EXPECT_THROW(cut.ReadString(text), Archive::EndOfFile) << length;
  }
}

TEST(Archive, ExceptionTexts) {
  // A lone 0xFF announces a longer count, but nothing follows it.
  const Bytes one = {0xFF};
  ArchiveMemory ar(one.data(), 1);
  try {
    ar.ReadCount();
    FAIL() << "no exception";
  } catch (const Archive::EndOfFile& e) {
    // This message has no source location, unlike the one for a short string. The part after the
    // colon is the text of the error code, appended by std::ios_base::failure.
    EXPECT_STREQ(e.what(), "End of file: iostream stream error");
  }
  // Only the file name is kept from the path; the cases here and below cover both kinds of slash.
  EXPECT_STREQ(Archive::BadSchema("C:\\src\\app\\backgrounds.cpp", 162).what(),
               "Archive Exception [Bad schema]\nbackgrounds.cpp(162): iostream stream error");
  // Interface-specific codes from 0x200 up have no system text.
  EXPECT_STREQ(Archive::Exception(HRESULT(0x80040200), "x/archive.cpp", 7).what(),
               "Archive Exception [Unknown error]\narchive.cpp(7): iostream stream error");
  EXPECT_STREQ(Archive::Exception(std::string()).what(), "iostream stream error");
  // Every archive exception is an iostream failure.
  const std::ios_base::failure& base = Archive::EndOfFile();
  EXPECT_EQ(base.code(), std::io_errc::stream);
}

TEST(Archive, SystemTextKeepsCarriageReturnButDropsTheLineFeed) {
  const std::string text = Archive::Exception(E_POINTER, "archive.cpp", 1).Message();
  ASSERT_EQ(text.rfind("Archive Exception [", 0), 0u);
  // The first line feed must be the one closing the heading, so one coming from the system text
  // would fail here.
  EXPECT_EQ(text.find("\n"), text.find("]\n") + 1);  // the only line feed is the one after "]"
  // E_POINTER has a system text, so the fallback for unknown codes must not be used.
  EXPECT_NE(text, "Archive Exception [Unknown error]\narchive.cpp(1)");
}

TEST(ArchiveMemory, OwnedBufferGrowsByGranule) {
  ArchiveMemory ar(4000);
  char c;
  EXPECT_THROW(ar.Read(&c, 0), Archive::Exception);  // no buffer yet, even for nothing
  ar.WriteByte(7);
  EXPECT_EQ(ar.GetCapacity(), 4000u);
  EXPECT_EQ(ar.GetSize(), 1u);
  // One byte is already stored, so 4000 more make 4001 and need a second granule.
  const std::string block(4000, 'z');
  ar.Write(block.data(), int(block.size()));
  EXPECT_EQ(ar.GetCapacity(), 8000u);
  EXPECT_EQ(ar.GetSize(), 4001u);
}

TEST(ArchiveMemory, BorrowedBufferIsNeverGrown) {
  uint8_t data[10] = {};
  ArchiveMemory ar(data, 10);
  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(ar.Write(ten, 10), 10);
  // The write goes straight into the caller's array, which therefore has to outlive the archive.
  EXPECT_EQ(data[9], 10);
  EXPECT_THROW(ar.WriteByte(11), Archive::Exception);
  // Even shrinking is refused: the size of a borrowed buffer is fixed in both directions.
  EXPECT_THROW(ar.SetSize(5), Archive::Exception);
  EXPECT_THROW(ar.Truncate(), Archive::Exception);
  EXPECT_THROW(ar.Reset(), Archive::Exception);
}

TEST(ArchiveMemory, SeekBeyondEndThenWriteZeroFillsTheGap) {
  ArchiveMemory ar(4000);
  // Leave garbage in the buffer beyond the size, then shrink the size over it.
  const std::string junk(20, '\xAA');
  ar.Write(junk.data(), int(junk.size()));
  ar.Seek(0, 0);
  ar.Truncate();
  ar.Write("0123456789", 10);
  // Origin 2 counts from the end, so 5 past a size of 10 gives 15; moving there does not change
  // the size yet.
  EXPECT_EQ(ar.Seek(5, 2), 15);
  char c;
  // Reading past the end reports 0 bytes here, whereas the typed readers turn a short read into an
  // exception.
  EXPECT_EQ(ar.Read(&c, 1), 0);
  ar.WriteByte('!');
  EXPECT_EQ(ar.GetSize(), 16u);
  // The length is given explicitly because the content holds zeros. Bytes 10 to 14 are the gap and
  // must not show the old 0xAA.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ar.GetData()), 16),
            std::string("0123456789\0\0\0\0\0!", 16));
}

TEST(ArchiveMemory, SeekOriginsAndBadOrigin) {
  ArchiveMemory ar(16);
  ar.Write("abcdef", 6);
  // The three origins are start, current position and end: 2, then 2 + 1 = 3, then 6 - 1 = 5.
  EXPECT_EQ(ar.Seek(2, 0), 2);
  EXPECT_EQ(ar.Seek(1, 1), 3);
  EXPECT_EQ(ar.Seek(-1, 2), 5);
  try {
    ar.Seek(0, 3);
    FAIL();
  } catch (const std::invalid_argument& e) {
    // A wrong origin is reported as std::invalid_argument instead of an archive exception.
    EXPECT_STREQ(e.what(), "Archive Origin");
  }
}

TEST(ArchiveMemory, CopyDuplicatesOwnedAndSharesBorrowed) {
  ArchiveMemory owned(8);
  owned.Write("abc", 3);
  ArchiveMemory copy(owned);
  EXPECT_NE(copy.GetData(), owned.GetData());
  EXPECT_EQ(copy.GetSize(), 3u);
  // The copy takes over the position too, so its next write continues after "abc".
  EXPECT_EQ(copy.GetPosition(), 3u);
  char data[4] = "xyz";
  ArchiveMemory borrowed(data, 3);
  ArchiveMemory view(borrowed);
  // Both archives use the same memory, so the array must outlive the copy as well.
  EXPECT_EQ(view.GetData(), borrowed.GetData());
  // Self-assignment must not release the buffer before copying from it.
  copy = copy;
  EXPECT_EQ(copy.GetSize(), 3u);
}

TEST(ArchiveMemory, TruncateAndReset) {
  ArchiveMemory ar(4000);
  ar.Write("abcdef", 6);
  ar.Seek(2, 0);
  // The cut is made at the current position, so seeking to 2 first keeps "ab".
  ar.Truncate();
  EXPECT_EQ(ar.GetSize(), 2u);
  ar.Reset();
  EXPECT_EQ(ar.GetSize(), 0u);
  ar.Write("q", 1);
  // A single byte in the result shows that Reset moved the position back to 0 as well as the size.
  EXPECT_EQ(Blob(ar), Bytes{'q'});
}

// ---- VARIANT ----------------------------------------------------------------------------------

struct Var {
  VARIANT v;
  Var() { VariantInit(&v); }
  // Whatever is placed in v, a string or an array, belongs to this object from then on and must
  // not be freed separately.
  ~Var() { VariantClear(&v); }
};

TEST(ArchiveVariant, ScalarLayouts) {
  Var i4, cy, r8, b, ui1, str, empty;
  i4.v.vt = VT_I4;
  i4.v.lVal = -2;
  cy.v.vt = VT_CY;
  cy.v.cyVal.int64 = 0x0000000100000002LL;
  r8.v.vt = VT_R8;
  r8.v.dblVal = 1.0;
  b.v.vt = VT_BOOL;
  b.v.boolVal = VARIANT_TRUE;
  ui1.v.vt = VT_UI1;
  ui1.v.bVal = 0x7F;
  str.v.vt = VT_BSTR;
  str.v.bstrVal = SysAllocString(u"Hi");
  // Each value is its type word followed by the little-endian data. The currency stores its low
  // half 2 before its high half 1, VARIANT_TRUE is -1 and so FF FF, and a string has its length in
  // bytes, 4 for "Hi", with no closing zero.
  const struct {
    const VARIANT* value;
    Bytes bytes;
  } cases[] = {
      {&empty.v, {0x00, 0x00}},
      {&i4.v, {0x03, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}},
      {&cy.v, {0x06, 0x00, 0x02, 0, 0, 0, 0x01, 0, 0, 0}},
      {&r8.v, {0x05, 0x00, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {&b.v, {0x0B, 0x00, 0xFF, 0xFF}},
      {&ui1.v, {0x11, 0x00, 0x7F}},
      {&str.v, {0x08, 0x00, 0x04, 0, 0, 0, 'H', 0, 'i', 0}},
  };
  for (const auto& c : cases) {
    ArchiveMemory ar(4000);
    ar.WriteVariant(*c.value);
    EXPECT_EQ(Blob(ar), c.bytes) << c.value->vt;
    ar.Seek(0, 0);
    Var back;
    ar.ReadVariant(back.v);
    EXPECT_EQ(back.v.vt, c.value->vt);
    // Writing the value that was read and comparing bytes checks its content for every type
    // without a separate comparison for each.
    ArchiveMemory again(4000);
    again.WriteVariant(back.v);
    EXPECT_EQ(Blob(again), c.bytes);
  }
}

TEST(ArchiveVariant, EmptyAndNullStringsReadBackNull) {
  // A null BSTR counts as an empty string, so both are stored as length 0 and the difference is
  // lost on reading.
  for (BSTR text : {SysAllocString(u""), BSTR(nullptr)}) {
    Var v;
    v.v.vt = VT_BSTR;
    v.v.bstrVal = text;
    ArchiveMemory ar(4000);
    ar.WriteVariant(v.v);
    EXPECT_EQ(Blob(ar), (Bytes{0x08, 0x00, 0, 0, 0, 0}));
    ar.Seek(0, 0);
    Var back;
    ar.ReadVariant(back.v);
    EXPECT_EQ(back.v.vt, VT_BSTR);
    EXPECT_EQ(back.v.bstrVal, nullptr);
  }
}

TEST(ArchiveVariant, UnstorableTypesThrowBadSchema) {
  for (VARTYPE vt : {VARTYPE(VT_I8), VARTYPE(VT_DISPATCH), VARTYPE(VT_UNKNOWN), VARTYPE(VT_I1),
                     VARTYPE(VT_DECIMAL), VARTYPE(VT_I4 | VT_BYREF)}) {
    // A plain VARIANT is used instead of Var because clearing it as VT_DISPATCH or VT_UNKNOWN
    // would call Release through a pointer to a LONG.
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    LONG target = 0;
    v.plVal = &target;  // harmless for every case: nothing is read from it
    ArchiveMemory ar(4000);
    EXPECT_THROW(ar.WriteVariant(v), Archive::BadSchema) << vt;
  }
  // The numbers are VT_DISPATCH, VT_UNKNOWN and VT_I8. A dword follows the type word, so the
  // exception comes from the type and not from missing data.
  for (WORD vt : {WORD(9), WORD(13), WORD(20), WORD(VT_I4 | VT_BYREF)}) {
    ArchiveMemory ar(4000);
    ar.WriteWord(vt);
    ar.WriteDword(0);
    ar.Seek(0, 0);
    Var back;
    EXPECT_THROW(ar.ReadVariant(back.v), Archive::BadSchema) << vt;
  }
}

TEST(ArchiveVariant, ShortValueThrowsEndOfFileAndLeavesAClearableVariant) {
  // The string claims 16 bytes but has one.
  const Bytes cut = {0x08, 0x00, 0x10, 0, 0, 0, 'a'};
  ArchiveMemory ar(cut.data(), int(cut.size()));
  Var back;
  EXPECT_THROW(ar.ReadVariant(back.v), Archive::EndOfFile);
  EXPECT_EQ(VariantClear(&back.v), S_OK);
}

// Texts either side of the reader's in-place buffer come back whole, and cut short end the read.
TEST(ArchiveVariant, TextsOfEveryLengthRoundTripAndCutOnesThrow) {
  // 128 characters take 256 bytes and 129 take 258, stepping over the same size as the 8-bit test
  // above.
  for (UINT chars : {1u, 128u, 129u, 300u, 40000u}) {
    std::u16string text(chars, u'\0');
    for (UINT i = 0; i < chars; ++i) text[i] = char16_t(u'a' + i % 26);
    Var v;
    v.v.vt = VT_BSTR;
    v.v.bstrVal = SysAllocStringLen(text.data(), chars);
    ArchiveMemory ar(4000);
    ar.WriteVariant(v.v);
    ar.Seek(0, 0);
    Var back;
    ar.ReadVariant(back.v);
    ASSERT_EQ(back.v.vt, VT_BSTR) << chars;
    EXPECT_EQ(SysStringByteLen(back.v.bstrVal), chars * 2);
    EXPECT_EQ(std::u16string(back.v.bstrVal, chars), text);

    const Bytes whole = Blob(ar);
    ArchiveMemory cut(whole.data(), int(whole.size() - 1));
    Var partial;
    EXPECT_THROW(cut.ReadVariant(partial.v), Archive::EndOfFile) << chars;
    // A failed read must leave the variant empty, or its destructor would try to free a string
    // that was never completed.
    EXPECT_EQ(partial.v.vt, VT_EMPTY);
  }
}

// ---- SAFEARRAY --------------------------------------------------------------------------------

TEST(ArchiveSafeArray, TwoDimensionalI4Layout) {
  // Each bound is a count followed by a lower bound, the reverse of the order in which the archive
  // stores them.
  SAFEARRAYBOUND bounds[2] = {{3, 0}, {2, 1}};  // (0..2, 1..2)
  SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(array, nullptr);
  for (LONG j = 1; j <= 2; ++j)
    for (LONG i = 0; i <= 2; ++i) {
      LONG index[2] = {i, j};
      LONG value = 10 * j + i;
      ASSERT_EQ(SafeArrayPutElement(array, index, &value), S_OK);
    }
  ArchiveMemory ar(4000);
  ar.WriteSafeArray(array);
  // The header is the element type, the number of dimensions, then lower bound and count for each
  // dimension from the leftmost on. The elements follow with the leftmost index running fastest,
  // hence 10, 11, 12 before 20.
  Bytes expected = {0x03, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
  for (int value : {10, 11, 12, 20, 21, 22}) expected = Concat(expected, {uint8_t(value), 0, 0, 0});
  EXPECT_EQ(Blob(ar), expected);

  ar.Seek(0, 0);
  SAFEARRAY* back = nullptr;
  ar.ReadSafeArray(&back);
  ASSERT_NE(back, nullptr);
  // Element (2, 1) was filled with 10 * 1 + 2 = 12.
  LONG index[2] = {2, 1}, value = 0;
  ASSERT_EQ(SafeArrayGetElement(back, index, &value), S_OK);
  EXPECT_EQ(value, 12);
  LONG lb = -1;
  // SafeArrayGetLBound numbers dimensions from 1, so 2 asks for the one that starts at 1.
  SafeArrayGetLBound(back, 2, &lb);
  EXPECT_EQ(lb, 1);
  SafeArrayDestroy(back);
  SafeArrayDestroy(array);
}

TEST(ArchiveSafeArray, StringArrayWritesOnlyItsHeaderAndReadsBackNulls) {
  SAFEARRAYBOUND bound = {2, 0};
  SAFEARRAY* array = SafeArrayCreate(VT_BSTR, 1, &bound);
  LONG index = 0;
  SafeArrayPutElement(array, &index, SysAllocString(u"lost"));
  Var v;
  v.v.vt = VT_ARRAY | VT_BSTR;
  // From here the Var owns the array and destroys it, so there is no SafeArrayDestroy in this
  // test.
  v.v.parray = array;
  ArchiveMemory ar(4000);
  ar.WriteVariant(v.v);
  // The type word 0x2008 of the variant is followed by the array's own element type 8, one
  // dimension, lower bound 0 and count 2. No text follows.
  EXPECT_EQ(Blob(ar), (Bytes{0x08, 0x20, 0x08, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0}));
  ar.Seek(0, 0);
  Var back;
  ar.ReadVariant(back.v);
  ASSERT_EQ(back.v.vt, VT_ARRAY | VT_BSTR);
  BSTR element = SysAllocString(u"x");
  SysFreeString(element);
  element = nullptr;
  ASSERT_EQ(SafeArrayGetElement(back.v.parray, &index, &element), S_OK);
  EXPECT_EQ(element, nullptr);
}

TEST(ArchiveSafeArray, EmptyDimensionCannotBeWritten) {
  SAFEARRAYBOUND bound = {0, 0};
  SAFEARRAY* array = SafeArrayCreate(VT_I4, 1, &bound);
  ASSERT_NE(array, nullptr);
  ArchiveMemory ar(4000);
  EXPECT_THROW(ar.WriteSafeArray(array), Archive::Exception);
  // The array was unlocked again on the way out.
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
}

TEST(ArchiveSafeArray, ShortElementDataThrowsEndOfFile) {
  // The header claims two VT_I4 elements, 8 bytes, and 4 are present.
  const Bytes cut = {0x03, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0};
  ArchiveMemory ar(cut.data(), int(cut.size()));
  SAFEARRAY* array = nullptr;
  EXPECT_THROW(ar.ReadSafeArray(&array), Archive::EndOfFile);
  EXPECT_EQ(array, nullptr);
}

TEST(ArchiveSafeArray, CountNoArchiveCanHoldIsEndOfFile) {
  // 0x40000001 VT_I4 elements: a 32-bit byte count of them wraps to 4, which the data holds.
  const Bytes data = {0x03, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0x40, 1, 2, 3, 4};
  ArchiveMemory ar(data.data(), int(data.size()));
  SAFEARRAY* array = nullptr;
  EXPECT_THROW(ar.ReadSafeArray(&array), Archive::EndOfFile);
  EXPECT_EQ(array, nullptr);
}

// A header is all it takes to claim an array: the count is held to what the rest of the data can
// hold (or, for elements that are not stored, to a fixed limit) before anything is allocated.
// Elements of BSTR and VARIANT arrays are not stored: many small array headers must not add up to
// far more elements than the data has bytes.
TEST(ArchiveSafeArray, UnstoredElementsOfAllArraysTogetherAreBoundedByTheData) {
  // Each header takes 14 bytes and claims 40000 elements. The first array is accepted, but the
  // second would bring the sum to 80000 and is refused, so the archive must keep a running total
  // across reads instead of judging each array alone.
  ArchiveMemory ar(4000);
  for (int i = 0; i < 4; ++i) {
    ar.WriteWord(VT_VARIANT);
    ar.WriteDword(1);
    ar.WriteLong(0).WriteDword(40000);
  }
  ar.Seek(0, 0);
  for (int i = 0; i < 4; ++i) {
    SAFEARRAY* array = nullptr;
    if (i < 1) {
      ASSERT_NO_THROW(ar.ReadSafeArray(&array)) << i;
      ASSERT_NE(array, nullptr);
      SafeArrayDestroy(array);
    } else {
      EXPECT_THROW(ar.ReadSafeArray(&array), Archive::EndOfFile) << i;
      EXPECT_EQ(array, nullptr);
      break;
    }
  }
}

TEST(ArchiveSafeArray, CountsBeyondTheDataAreRefusedBeforeAllocating) {
  // Some products are chosen to overflow: 65536 * 65536 is 2^32, which becomes 0 in 32 bits, and
  // the last case comes close to 2^64. Three dimensions of 512 reach the same 2^27 elements as the
  // single large counts.
  const struct {
    VARTYPE vt;
    std::vector<ULONG> counts;
  } cases[] = {
      {VT_UI1, {1u << 30}},
      {VT_R8, {1u << 27}},
      {VT_UI1, {1u << 16, 1u << 16}},
      {VT_I8, {1u << 27}},
      {VT_BSTR, {1u << 27}},
      {VT_VARIANT, {1u << 27}},
      {VT_VARIANT, {1u << 9, 1u << 9, 1u << 9}},
      {VT_UI1, {0xFFFFFFFF, 0xFFFFFFFF}},
  };
  for (const auto& c : cases) {
    ArchiveMemory ar(4000);
    ar.WriteWord(c.vt);
    ar.WriteDword(DWORD(c.counts.size()));
    for (ULONG n : c.counts) ar.WriteLong(0).WriteDword(n);
    ar.WriteDword(0x12345678);  // a few bytes of data, far fewer than claimed
    ar.Seek(0, 0);
    SAFEARRAY* array = nullptr;
    EXPECT_THROW(ar.ReadSafeArray(&array), Archive::EndOfFile) << c.vt << " " << c.counts[0];
    EXPECT_EQ(array, nullptr);
  }
}

TEST(ArchiveSafeArray, ArraysTheDataHoldsStillReadAndLeaveThePositionAfterThem) {
  const struct {
    VARTYPE vt;
    ULONG count;
  } cases[] = {{VT_UI1, 4}, {VT_I4, 1}, {VT_BSTR, 1u << 16}, {VT_VARIANT, 3}};
  for (const auto& c : cases) {
    ArchiveMemory ar(4000);
    ar.WriteWord(c.vt).WriteDword(1).WriteLong(0).WriteDword(c.count);
    // The same four bytes serve as four VT_UI1 elements or one VT_I4; the other two types store no
    // elements.
    if (c.vt == VT_UI1 || c.vt == VT_I4) ar.WriteDword(0x04030201);
    // This word directly follows the array, so reading it back proves that the reader consumed
    // exactly the array's bytes.
    ar.WriteWord(0xBEEF);
    ar.Seek(0, 0);
    SAFEARRAY* array = nullptr;
    ar.ReadSafeArray(&array);
    ASSERT_NE(array, nullptr) << c.vt;
    LONG ub = -1;
    SafeArrayGetUBound(array, 1, &ub);
    EXPECT_EQ(ub, LONG(c.count) - 1);
    EXPECT_EQ(ar.ReadSchema(), 0xBEEF);
    SafeArrayDestroy(array);
  }
}

// A dimension whose upper bound a LONG cannot hold has elements no index reaches: refused before
// the array is made. Bounds ending at the largest LONG read and write back unchanged.
TEST(ArchiveSafeArray, BoundsPastTheLargestIndexAreBadSchema) {
  // The upper bound is lower + count - 1. 0x7FFFFFFE with 2 elements ends exactly at 0x7FFFFFFF
  // and reads, while 0x7FFFFFF0 with 0x20 would end at 0x8000000F and is refused.
  const struct {
    WORD vt;
    DWORD dims;
    LONG lower;
    DWORD count;
    bool reads;
  } cases[] = {
      {VT_VARIANT, 1, 0x7FFFFFFF, 2, false}, {VT_UI1, 2, 0x7FFFFFFF, 2, false},
      {VT_BSTR, 1, 0x7FFFFFF0, 0x20, false}, {VT_VARIANT, 1, 0x7FFFFFFF, 1, true},
      {VT_UI1, 2, 0x7FFFFFFE, 2, true},      {VT_I4, 1, LONG(0x80000000), 3, true},
  };
  for (const auto& c : cases) {
    ArchiveMemory ar(4000);
    ar.WriteWord(c.vt).WriteDword(c.dims);
    for (DWORD d = 0; d < c.dims; ++d) ar.WriteLong(c.lower).WriteDword(c.count);
    DWORD elements = 1;
    for (DWORD d = 0; d < c.dims; ++d) elements *= c.count;
    // Element data is supplied for the refused VT_UI1 case too, so its failure can come only from
    // the bounds.
    if (c.vt == VT_UI1)
      for (DWORD i = 0; i < elements; ++i) ar.WriteByte(BYTE(i + 1));
    if (c.vt == VT_I4)
      for (DWORD i = 0; i < elements; ++i) ar.WriteDword(i + 1);
    const Bytes stored = Blob(ar);
    ar.Seek(0, 0);
    SAFEARRAY* array = nullptr;
    if (!c.reads) {
      EXPECT_THROW(ar.ReadSafeArray(&array), Archive::BadSchema) << c.lower << " " << c.count;
      EXPECT_EQ(array, nullptr);
      continue;
    }
    ar.ReadSafeArray(&array);
    ASSERT_NE(array, nullptr);
    ArchiveMemory again(4000);
    again.WriteSafeArray(array);
    EXPECT_EQ(Blob(again), stored) << c.lower << " " << c.count;
    SafeArrayDestroy(array);
  }
}

// Types the VARIANT layer cannot clear would leak the array on every read and make copies throw.
TEST(ArchiveVariant, ArrayTypesTheVariantLayerCannotClearAreBadSchema) {
  for (WORD vt : {WORD(VT_ARRAY | VT_EMPTY), WORD(VT_ARRAY | VT_NULL), WORD(VT_ARRAY | 0x0FFF),
                  WORD(VT_ARRAY | VT_VECTOR | VT_I4), WORD(VT_ARRAY | VT_RESERVED | VT_I4),
                  WORD(VT_ARRAY | VT_BYREF | 0x0FFF)}) {
    ArchiveMemory ar(4000);
    // Apart from the leading type word this is a complete one-element VT_I4 array, so that word
    // alone must cause the exception.
    ar.WriteWord(vt).WriteWord(VT_I4).WriteDword(1).WriteLong(0).WriteDword(1).WriteDword(7);
    ar.Seek(0, 0);
    Var back;
    EXPECT_THROW(ar.ReadVariant(back.v), Archive::BadSchema) << std::hex << vt;
    EXPECT_EQ(back.v.vt, VT_EMPTY);
  }
  // The by-reference form of a valid array type still comes back held directly.
  ArchiveMemory ar(4000);
  ar.WriteWord(VT_ARRAY | VT_BYREF | VT_I4)
      .WriteWord(VT_I4)
      .WriteDword(1)
      .WriteLong(0)
      .WriteDword(1)
      .WriteDword(7);
  ar.Seek(0, 0);
  Var back;
  ar.ReadVariant(back.v);
  EXPECT_EQ(back.v.vt, VT_ARRAY | VT_I4);
  Var copy;
  // VariantCopy checks the type and duplicates the array, so its success shows that the result is
  // one the VARIANT layer accepts.
  EXPECT_EQ(VariantCopy(&copy.v, &back.v), S_OK);
}

// ---- ArchiveStream ----------------------------------------------------------------------------

TEST(ArchiveStream, WritesReadsAndTruncatesThroughTheStream) {
  QByteArray bytes;
  // The stream starts with one reference held by the test, and the archive adds its own. The inner
  // block ends the archive's life before the count is checked.
  auto* stream = new CBytes_IStream(&bytes);
  {
    ArchiveStream ar(stream);
    ar.WriteString(u"abc").WriteDword(7);
    EXPECT_EQ(ar.Seek(0, 0), 0);
    CString text;
    DWORD number = 0;
    ar.ReadString(text).ReadDword(number);
    EXPECT_EQ(text, CString(u"abc"));
    EXPECT_EQ(number, 7u);
    // Reading has reached the end of the data; number was checked above and merely serves as a
    // target here.
    EXPECT_THROW(ar.ReadByte(*reinterpret_cast<BYTE*>(&number)), Archive::EndOfFile);
    // The byte-array stream refuses positions beyond its end; the failure carries its text.
    try {
      ar.Seek(100, 0);
      FAIL();
    } catch (const Archive::Exception& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Archive Exception [", 0), 0u);
      EXPECT_NE(std::string(e.what()).find("archivestream.cpp("), std::string::npos);
    }
  }
  // The literal is split so that the letters of "abc", which are hex digits, do not join the \x03
  // escape. The explicit length 8 keeps the trailing zeros: 1 count byte, 3 letters and 4 bytes of
  // number.
  EXPECT_EQ(QByteArray(bytes), QByteArray("\x03"
                                          "abc\x07\0\0\0",
                                          8));
  EXPECT_EQ(stream->Release(), 0u);  // the archive gave its reference back
  EXPECT_THROW(ArchiveStream(nullptr), Archive::Exception);
}

// ---- short and failed writes ---------------------------------------------------------------

// A stream with room for `room` more bytes: a write beyond it takes what fits, then answers
// `full` (S_OK for a stream that says nothing of it).
class CRoomStream : public CBytes_IStream {
 public:
  CRoomStream(ULONG room, HRESULT full) : m_room(room), m_full(full) {}
  STDMETHOD(Write)(const void* buffer, ULONG count, ULONG* written) override {
    ULONG done = 0;
    // The base class gets at most the remaining room, so a write that is too long still stores its
    // first part.
    const HRESULT hr = CBytes_IStream::Write(buffer, std::min(count, m_room), &done);
    m_room -= done;
    if (written) *written = done;
    if (FAILED(hr)) return hr;
    return done < count ? m_full : S_OK;
  }

 private:
  ULONG m_room;
  HRESULT m_full;
};

// An archive whose Write reports how much fitted instead of throwing.
class ShortArchive : public Archive {
 public:
  explicit ShortArchive(int room) : m_room(room) {}
  // Read, Seek and SetSize are mere fillers for the interface; the tests just write to this class.
  int Read(void*, int) override { return 0; }
  int Write(const void*, int count) override {
    const int n = std::min(count, m_room);
    m_room -= n;
    return n;
  }
  int Seek(int, int) override { return 0; }
  unsigned SetSize(unsigned size) override { return size; }

 private:
  int m_room;
};

TEST(Archive, ShortWritesThrowWhereverTheRoomRunsOut) {
  Var text;
  text.v.vt = VT_BSTR;
  text.v.bstrVal = SysAllocString(u"Hi");
  SAFEARRAYBOUND bound = {3, 0};
  SAFEARRAY* array = SafeArrayCreate(VT_I4, 1, &bound);
  ASSERT_NE(array, nullptr);
  // Several of these values are written in more than one piece, such as 70000 as a marker byte, a
  // marker word and a dword, so a check after the last piece alone would not be enough.
  const struct {
    const char* name;
    std::function<void(Archive&)> write;
  } cases[] = {
      {"byte", [](Archive& ar) { ar.WriteByte(7); }},
      {"double", [](Archive& ar) { ar.WriteDouble(1.5); }},
      {"long count", [](Archive& ar) { ar.WriteCount(70000); }},
      {"text", [](Archive& ar) { ar.WriteString(u"abcdef"); }},
      {"wide text", [](Archive& ar) { ar.WriteString(u"\u00E9t\u00E9"); }},
      {"8-bit text", [](Archive& ar) { ar.WriteNarrowString("xyz"); }},
      {"text variant", [&](Archive& ar) { ar.WriteVariant(text.v); }},
      {"array", [&](Archive& ar) { ar.WriteSafeArray(array); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A first run with ample room gives the value's size and its expected bytes.
    ArchiveMemory whole(64);
    c.write(whole);
    const int size = int(whole.GetSize());
    // Trying each room from 0 to the full size makes the shortage fall on every byte of the value
    // once; the full size must succeed.
    for (int room = 0; room <= size; ++room) {
      SCOPED_TRACE(room);
      ShortArchive bare(room);
      // Both targets are made anew in each round because writing uses up their room. This stream
      // answers S_OK even to a short write, so the archive has to compare the count.
      auto* stream = new CRoomStream(ULONG(room), S_OK);
      {
        ArchiveStream ar(stream);
        if (room < size) {
          EXPECT_THROW(c.write(bare), Archive::Exception);
          EXPECT_THROW(c.write(ar), Archive::Exception);
        } else {
          EXPECT_NO_THROW(c.write(bare));
          EXPECT_NO_THROW(c.write(ar));
          EXPECT_EQ(Bytes(stream->Bytes().begin(), stream->Bytes().end()), Blob(whole));
        }
      }
      // The archive has already gone out of scope, so this gives up the test's own reference and
      // the stream can be destroyed.
      stream->Release();
    }
  }
  SafeArrayDestroy(array);
}

TEST(ArchiveStream, WriteFailuresCarryTheirCause) {
  // The first line of the message holds the error text; what follows names the source line, which
  // the expected exception below cannot match.
  const auto head = [](const std::string& message) { return message.substr(0, message.find('\n')); };
  const struct {
    ULONG room;
    HRESULT full;
    HRESULT reported;
  } cases[] = {
      {2, S_OK, STG_E_MEDIUMFULL},  // a short write without an error: the disk is full
      {2, STG_E_WRITEFAULT, STG_E_WRITEFAULT},
      {0, E_ACCESSDENIED, E_ACCESSDENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    auto* stream = new CRoomStream(c.room, c.full);
    {
      ArchiveStream ar(stream);
      try {
        ar.Write("abcd", 4);  // the document's own raw writes come this way
        ADD_FAILURE() << "no exception";
      } catch (const Archive::EndOfFile&) {
        ADD_FAILURE() << "a write fault is no end of file";
      } catch (const Archive::Exception& e) {
        // The expected wording comes from an exception built with the same code, so the test does
        // not depend on the language of the system messages.
        EXPECT_EQ(head(e.Message()), head(Archive::Exception(c.reported, "archivestream.cpp", 0).Message()));
        EXPECT_NE(e.Message().find("\narchivestream.cpp("), std::string::npos);
      }
    }
    stream->Release();
  }
}

}  // namespace
