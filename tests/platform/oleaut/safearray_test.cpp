/*
 * Checks arrays that carry their own bounds, element size and lock count. The tests follow the
 * ownership rules: storing an element copies the string or adds a reference, reading one hands the
 * caller a copy or reference of its own, and destroying the array releases what it still holds.
 * They also fix the memory layout, the refusal to change a locked array, and what copying and
 * resizing keep. Every array made has to be destroyed, either directly or by clearing a VARIANT
 * that holds it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "fakeobject.h"
#include "oleaut/oleauto.h"

using oleaut_test::FakeObject;
using oleaut_test::Take;

namespace {

TEST(SafeArray, TwoDimensionsLieColumnMajorWithBoundsReversed) {
  // Two rows (lower bound 1) by three columns (lower bound 10).
  SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 10}};
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(psa), 2u);
  EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
  // The descriptor keeps the last dimension first.
  EXPECT_EQ(psa->rgsabound[0].cElements, 3u);
  EXPECT_EQ(psa->rgsabound[0].lLbound, 10);
  EXPECT_EQ(psa->rgsabound[1].cElements, 2u);
  EXPECT_EQ(psa->rgsabound[1].lLbound, 1);
  // Dimensions are numbered from 1 in the order they were given, the reverse of rgsabound. Upper
  // bounds are inclusive: 10 + 3 - 1 = 12.
  LONG lower = 0, upper = 0;
  ASSERT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 2);
  ASSERT_EQ(SafeArrayGetLBound(psa, 2, &lower), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(psa, 2, &upper), S_OK);
  EXPECT_EQ(lower, 10);
  EXPECT_EQ(upper, 12);
  EXPECT_EQ(SafeArrayGetLBound(psa, 3, &lower), DISP_E_BADINDEX);

  for (LONG row = 1; row <= 2; ++row)
    for (LONG col = 10; col <= 12; ++col) {
      LONG index[2] = {row, col};
      // Encodes the position in the value, so 211 can be traced to row 2, column 11.
      LONG value = row * 100 + col;
      ASSERT_EQ(SafeArrayPutElement(psa, index, &value), S_OK);
    }
  // Indices are given leftmost dimension first, and the leftmost one varies fastest in memory.
  const LONG* raw = static_cast<const LONG*>(psa->pvData);
  EXPECT_EQ(std::vector<LONG>(raw, raw + 6), (std::vector<LONG>{110, 210, 111, 211, 112, 212}));

  // The offset is (row - 1) + (col - 10) * 2, so row 2, column 11 is 1 + 2 = 3 elements from the
  // start.
  LONG index[2] = {2, 11};
  void* cell = nullptr;
  ASSERT_EQ(SafeArrayPtrOfIndex(psa, index, &cell), S_OK);
  EXPECT_EQ(cell, raw + 3);
  LONG value = 0;
  ASSERT_EQ(SafeArrayGetElement(psa, index, &value), S_OK);
  EXPECT_EQ(value, 211);
  // Row 3 lies just above its range and, further down, column 9 just below; both ends are checked
  // before memory is touched.
  LONG outside[2] = {3, 10};
  EXPECT_EQ(SafeArrayGetElement(psa, outside, &value), DISP_E_BADINDEX);
  LONG below[2] = {1, 9};
  EXPECT_EQ(SafeArrayPutElement(psa, below, &value), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, StringElementsAreCopiedInAndOut) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(psa, nullptr);
  LONG i = 0;
  BSTR mine = SysAllocStringByteLen("odd", 3);
  // For strings the BSTR itself is passed, not its address, whereas reading needs the address of a
  // variable to fill.
  ASSERT_EQ(SafeArrayPutElement(psa, &i, mine), S_OK);
  BSTR stored = static_cast<BSTR*>(psa->pvData)[0];
  EXPECT_NE(stored, mine);
  // The copy keeps the odd byte count, so it is made by byte length and not by characters.
  EXPECT_EQ(SysStringByteLen(stored), 3u);
  SysFreeString(mine);

  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
  EXPECT_NE(out, stored);
  EXPECT_EQ(SysStringByteLen(out), 3u);
  SysFreeString(out);
  // Replacing an element frees the old string; a null string is allowed.
  ASSERT_EQ(SafeArrayPutElement(psa, &i, nullptr), S_OK);
  EXPECT_EQ(static_cast<BSTR*>(psa->pvData)[0], nullptr);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

// The count of references tells who holds the object: 1 for the test, 2 once stored in the first
// array, 3 while got is held and 2 again after its release. The variant array brings it to 3 and
// the variant read back to 4. Clearing that one and destroying both arrays returns it to 1.
TEST(SafeArray, ObjectAndVariantElementsKeepTheirReferences) {
  FakeObject object;
  SAFEARRAY* objects = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 1);
  LONG i = 0;
  ASSERT_EQ(SafeArrayPutElement(objects, &i, static_cast<IUnknown*>(&object)), S_OK);
  EXPECT_EQ(object.refs, 2u);
  IUnknown* got = nullptr;
  ASSERT_EQ(SafeArrayGetElement(objects, &i, &got), S_OK);
  EXPECT_EQ(object.refs, 3u);
  got->Release();

  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  // v borrows the pointer without adding a reference, so it must not be cleared.
  v.punkVal = &object;
  ASSERT_EQ(SafeArrayPutElement(variants, &i, &v), S_OK);
  EXPECT_EQ(object.refs, 3u);
  VARIANT back;
  ASSERT_EQ(SafeArrayGetElement(variants, &i, &back), S_OK);
  EXPECT_EQ(back.vt, VT_UNKNOWN);
  EXPECT_EQ(object.refs, 4u);
  VariantClear(&back);

  VARTYPE vt = 0;
  ASSERT_EQ(SafeArrayGetVartype(objects, &vt), S_OK);
  EXPECT_EQ(vt, VT_UNKNOWN);
  ASSERT_EQ(SafeArrayGetVartype(variants, &vt), S_OK);
  EXPECT_EQ(vt, VT_VARIANT);
  EXPECT_EQ(SafeArrayDestroy(objects), S_OK);
  EXPECT_EQ(SafeArrayDestroy(variants), S_OK);
  EXPECT_EQ(object.refs, 1u);
}

TEST(SafeArray, LockedArraysCannotBeDestroyedOrResized) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 4);
  void* data = nullptr;
  // Gives direct access to the data and adds a lock, which has to be matched by one
  // SafeArrayUnaccessData.
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(data, psa->pvData);
  EXPECT_EQ(psa->cLocks, 1u);
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  SAFEARRAYBOUND bigger = {8, 0};
  EXPECT_EQ(SafeArrayRedim(psa, &bigger), DISP_E_ARRAYISLOCKED);
  VARIANT v;
  v.vt = VT_ARRAY | VT_UI1;
  // The variant now refers to the array, and the last VariantClear destroys it, so there is no
  // separate SafeArrayDestroy. While the lock is held, clearing fails and leaves the array in
  // place.
  v.parray = psa;
  EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
  // The lock count is already 0, so a further unlock is an error and doesn't wrap round.
  EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
  EXPECT_EQ(VariantClear(&v), S_OK);
}

TEST(SafeArray, CopyIsDeepAndKeepsTheShape) {
  // The first dimension runs from -1 to 0, which makes {0, 1} the last cell.
  SAFEARRAYBOUND bounds[2] = {{2, -1}, {2, 0}};
  SAFEARRAY* psa = SafeArrayCreate(VT_BSTR, 2, bounds);
  LONG index[2] = {0, 1};
  BSTR text = SysAllocString(u"cell");
  ASSERT_EQ(SafeArrayPutElement(psa, index, text), S_OK);
  SysFreeString(text);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->cLocks, 0u);
  LONG lower = 0;
  ASSERT_EQ(SafeArrayGetLBound(copy, 1, &lower), S_OK);
  EXPECT_EQ(lower, -1);
  VARTYPE vt = 0;
  ASSERT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);
  // Destroying the original before reading the copy shows that the copy has its own strings.
  ASSERT_EQ(SafeArrayDestroy(psa), S_OK);
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(copy, index, &out), S_OK);
  EXPECT_EQ(Take(out), u"cell");
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

  // Starts as a non-null pointer so that the check can tell whether the call wrote null to it.
  SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
  EXPECT_EQ(none, nullptr);
}

// The last dimension varies slowest in memory, so growing it adds elements after the existing ones
// and shrinking cuts from the end; kept elements don't move in relation to each other. The first
// dimension's bounds stay as they were.
TEST(SafeArray, RedimChangesTheLastDimensionAndKeepsElements) {
  SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
  SAFEARRAY* psa = SafeArrayCreate(VT_BSTR, 2, bounds);
  for (LONG col = 0; col < 2; ++col) {
    LONG index[2] = {1, col};
    BSTR text = SysAllocString(col ? u"b" : u"a");
    ASSERT_EQ(SafeArrayPutElement(psa, index, text), S_OK);
    SysFreeString(text);
  }
  SAFEARRAYBOUND grown = {3, 0};
  ASSERT_EQ(SafeArrayRedim(psa, &grown), S_OK);
  LONG upper = 0;
  ASSERT_EQ(SafeArrayGetUBound(psa, 2, &upper), S_OK);
  EXPECT_EQ(upper, 2);
  ASSERT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
  EXPECT_EQ(upper, 1);
  LONG kept[2] = {1, 1};
  BSTR out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(psa, kept, &out), S_OK);
  EXPECT_EQ(Take(out), u"b");
  // Cells that come with the growth start as null strings.
  LONG added[2] = {1, 2};
  ASSERT_EQ(SafeArrayGetElement(psa, added, &out), S_OK);
  EXPECT_EQ(out, nullptr);

  // Shrinking frees the strings that fall away (the leak checker sees the rest).
  SAFEARRAYBOUND shrunk = {1, 0};
  ASSERT_EQ(SafeArrayRedim(psa, &shrunk), S_OK);
  // With one column left, column 1 is out of range.
  EXPECT_EQ(SafeArrayGetElement(psa, kept, &out), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, DescriptorAndDataCanBeMadeSeparately) {
  SAFEARRAY* psa = nullptr;
  ASSERT_EQ(SafeArrayAllocDescriptor(1, &psa), S_OK);
  // Element size and bounds must be set before the data is allocated, since they determine how
  // much is needed: 5 elements of 8 bytes.
  psa->cbElements = 8;
  psa->rgsabound[0] = {5, 1};
  ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
  ASSERT_NE(psa->pvData, nullptr);
  VARTYPE vt;
  // A descriptor made this way records no element type, so asking for it fails, but elements can
  // still be stored by size.
  EXPECT_EQ(SafeArrayGetVartype(psa, &vt), E_INVALIDARG);
  LONG i = 5;
  double value = 2.5;
  ASSERT_EQ(SafeArrayPutElement(psa, &i, &value), S_OK);
  // The lower bound is 1, so index 5 is the fifth slot, position 4.
  EXPECT_EQ(static_cast<double*>(psa->pvData)[4], 2.5);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  SAFEARRAYBOUND bound = {1, 0};
  // VT_EMPTY is no element type, and creation reports that with a null pointer.
  EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &bound), nullptr);
}

// Each byte of the string becomes one array element, so the element count equals the byte length,
// not the character count, and the way back restores the same 4 bytes. Both calls allocate a new
// object, and the test frees all three.
TEST(SafeArray, ByteVectorsAndStringsConvertBothWays) {
  BSTR text = SysAllocStringByteLen("raw\x01", 4);
  SAFEARRAY* bytes = nullptr;
  ASSERT_EQ(VectorFromBstr(text, &bytes), S_OK);
  EXPECT_EQ(bytes->rgsabound[0].cElements, 4u);
  BSTR back = nullptr;
  ASSERT_EQ(BstrFromVector(bytes, &back), S_OK);
  EXPECT_EQ(SysStringByteLen(back), 4u);
  EXPECT_EQ(std::memcmp(back, "raw\x01", 4), 0);
  SysFreeString(back);
  SysFreeString(text);
  SafeArrayDestroy(bytes);
}

}  // namespace
