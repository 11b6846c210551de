/*
 * Checks the string type whose byte count is stored in front of its first character. Lengths come
 * from that count and not from a search for a zero, so embedded zeros and odd byte counts must
 * survive allocation, reallocation, joining and conversion from CString. The tests also fix how
 * null relates to the empty string and who frees what: strings handed out are freed by the caller,
 * directly or through Take.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fakeobject.h"
#include "oleaut/oleauto.h"
#include "oleaut/sysstring.h"

using oleaut_test::Take;

namespace {

// Reads the four-byte count just before the characters. The cast to BYTE* makes the step back
// count bytes, not characters, and b must not be null.
DWORD StoredByteCount(BSTR b) {
  DWORD count;
  std::memcpy(&count, reinterpret_cast<BYTE*>(b) - sizeof(DWORD), sizeof(count));
  return count;
}

TEST(Bstr, ByteLengthFormsKeepTheirExactCount) {
  // An odd byte count is kept as is; the character count rounds down.
  BSTR odd = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  EXPECT_EQ(SysStringLen(odd), 1u);
  EXPECT_EQ(StoredByteCount(odd), 3u);
  const BYTE* bytes = reinterpret_cast<const BYTE*>(odd);
  EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);
  // The terminator is a full two-byte character even after an odd count, so bytes 3 and 4 are both
  // zero.
  EXPECT_EQ(bytes[3], 0);
  EXPECT_EQ(bytes[4], 0);
  SysFreeString(odd);

  // A null source with a count reserves that much room: 4 bytes make 2 characters, and index 2 is
  // the terminator.
  BSTR zeroed = SysAllocStringByteLen(nullptr, 4);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(SysStringLen(zeroed), 2u);
  EXPECT_EQ(zeroed[0], 0);
  EXPECT_EQ(zeroed[2], 0);
  SysFreeString(zeroed);

  BSTR empty = SysAllocStringByteLen("", 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringByteLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);
}

TEST(Bstr, LengthIsStoredNotSearched) {
  // The zero in the middle would end a search after one character; the stored count still gives 3
  // characters, 6 bytes.
  const OLECHAR text[] = {u'a', 0, u'b'};
  BSTR b = SysAllocStringLen(text, 3);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  EXPECT_EQ(StoredByteCount(b), 6u);
  EXPECT_EQ(b[3], 0);
  EXPECT_EQ(Take(b), std::u16string(text, 3));

  BSTR s = SysAllocString(u"photo");
  EXPECT_EQ(SysStringLen(s), 5u);
  EXPECT_EQ(Take(s), u"photo");
}

// Null counts as a string of length 0 in the length, free and compare calls, and it equals an
// allocated empty string. Allocating from null gives null back, though.
TEST(Bstr, NullIsTheEmptyString) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  EXPECT_EQ(VarBstrCmp(nullptr, nullptr, 0, 0), VARCMP_EQ);
  BSTR empty = SysAllocString(u"");
  EXPECT_EQ(VarBstrCmp(nullptr, empty, 0, 0), VARCMP_EQ);
  SysFreeString(empty);
}

TEST(Bstr, ReallocationMayReadFromTheStringItReplaces) {
  BSTR b = SysAllocString(u"negative");
  // The source points into the string being replaced, so the new copy has to be made before the
  // old block is released. Skipping three characters of "negative" leaves "ative".
  ASSERT_TRUE(SysReAllocString(&b, b + 3));
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"ative");
  ASSERT_TRUE(SysReAllocStringLen(&b, b + 1, 3));
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"tiv");
  ASSERT_TRUE(SysReAllocString(&b, nullptr));
  EXPECT_EQ(b, nullptr);
}

TEST(Bstr, FromCStringKeepsEmbeddedNuls) {
  const CString text(u"ab\0c", 4);
  BSTR b = AllocSysString(text);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), std::u16string(u"ab\0c", 4));
  BSTR empty = AllocSysString(CString());
  EXPECT_NE(empty, nullptr);  // an empty string, not NULL
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);

  // The old string in b isn't freed by the test; SetSysString replaces it and returns the same
  // pointer that it stores in b.
  BSTR replaced = SetSysString(CString(u"longer text"), &b);
  EXPECT_EQ(replaced, b);
  EXPECT_EQ(std::u16string(b, SysStringLen(b)), u"longer text");
  EXPECT_EQ(SetSysString(text, nullptr), nullptr);
  SysFreeString(b);
}

// Joining works on bytes: 3 from the left and 2 from the right make 5, so the right string starts
// at an odd offset without any padding.
TEST(Bstr, ConcatenationKeepsEmbeddedNulsAndOddBytes) {
  BSTR left = SysAllocStringByteLen("ab\0", 3);
  BSTR right = SysAllocString(u"x");
  BSTR joined = nullptr;
  ASSERT_EQ(VarBstrCat(left, right, &joined), S_OK);
  EXPECT_EQ(SysStringByteLen(joined), 5u);
  EXPECT_EQ(std::memcmp(joined, "ab\0x\0", 5), 0);
  // Must come before the next call, which is given the same variable for its result.
  SysFreeString(joined);
  ASSERT_EQ(VarBstrCat(nullptr, right, &joined), S_OK);
  EXPECT_EQ(Take(joined), u"x");
  SysFreeString(left);
  SysFreeString(right);
}

}  // namespace
