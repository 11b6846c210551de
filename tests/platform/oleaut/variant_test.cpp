/*
 * Tests converting, copying and clearing VARIANTs, and the byte layout that callers rely on.
 * Conversions run mainly through one table: each row fills a source, VariantChangeTypeEx converts
 * it, and Render turns the result into text to compare. The other tests cover ownership: which
 * strings, arrays and object references are copied, shared or released, and what happens to the
 * destination on failure. Var clears itself at the end of its scope, so tests that point it at
 * borrowed or invalid data reset vt first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <string>

#include "fakeobject.h"
#include "oleaut/oleauto.h"

using oleaut_test::FakeObject;
using oleaut_test::Take;

namespace {

// An owning VARIANT for tests.
struct Var : VARIANT {
  // VariantInit must run first because the destructor's VariantClear reads vt to decide what to
  // free.
  Var() { VariantInit(this); }
  ~Var() { VariantClear(this); }
  // A memberwise copy would leave two Vars owning the same string or object, and both destructors
  // would release it.
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;
};

// Overwrites the type and pointer without clearing, so v must not own anything yet. Returns v so
// that the call can serve directly as a source argument.
Var* MakeBstr(Var* v, const char16_t* s) {
  v->vt = VT_BSTR;
  v->bstrVal = SysAllocString(s);
  return v;
}

// The value of a VARIANT as "type:value", so a table can state results in one column.
std::string Render(const VARIANT& v) {
  auto text = [](BSTR b) {
    std::string s;
    // Narrows each character to one byte, which is enough for the ASCII results in these tests.
    for (UINT i = 0; i < SysStringLen(b); ++i) s += char(b[i]);
    return s;
  };
  switch (v.vt) {
    case VT_EMPTY:
      return "EMPTY";
    case VT_NULL:
      return "NULL";
    case VT_I1:
      return "I1:" + std::to_string(v.cVal);
    case VT_UI1:
      return "UI1:" + std::to_string(v.bVal);
    case VT_I2:
      return "I2:" + std::to_string(v.iVal);
    case VT_UI2:
      return "UI2:" + std::to_string(v.uiVal);
    case VT_I4:
      return "I4:" + std::to_string(v.lVal);
    case VT_UI4:
      return "UI4:" + std::to_string(v.ulVal);
    case VT_I8:
      return "I8:" + std::to_string(v.llVal);
    case VT_UI8:
      return "UI8:" + std::to_string(v.ullVal);
    case VT_BOOL:
      return "BOOL:" + std::to_string(v.boolVal);
    case VT_CY:
      return "CY:" + std::to_string(v.cyVal.int64);
    case VT_BSTR:
      return "BSTR:" + text(v.bstrVal);
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
      char buf[64];
      // Seventeen digits tell any two doubles apart, so a slightly wrong result shows in the text.
      // VT_DATE is read through dblVal because both are doubles at the same place in the union.
      snprintf(buf, sizeof buf, "%.17g", v.vt == VT_R4 ? double(v.fltVal) : v.dblVal);
      return std::string(v.vt == VT_R4 ? "R4:" : v.vt == VT_R8 ? "R8:" : "DATE:") + buf;
    }
    case VT_DECIMAL: {
      BSTR b = nullptr;
      // The invariant locale keeps the decimal point a dot whatever the locale of the case under
      // test.
      VarBstrFromDec(&v.decVal, LOCALE_INVARIANT, 0, &b);
      std::string s = "DEC:" + text(b);
      SysFreeString(b);
      return s;
    }
    // A type without a case still yields its number, so a wrong result type shows up in the failed
    // comparison.
    default:
      return "vt " + std::to_string(v.vt);
  }
}

// One row of the conversion table. A row expecting failure has an empty result, since the
// destination is then checked for VT_EMPTY instead.
struct ChangeCase {
  const char* name;
  // Receives a freshly initialized Var, so a function that does nothing gives a VT_EMPTY source.
  std::function<void(Var*)> make;
  VARTYPE target;
  LCID lcid;
  USHORT flags;
  HRESULT hr;
  const char* result;  // rendered result when the conversion succeeds
};

// The two locales differ in the decimal sign: "12.5" in US text is "12,5" in German text.
const LCID kUs = 0x0409;
const LCID kGerman = 0x0407;

// These helpers only set the tag and the value, so like MakeBstr they need a Var that owns
// nothing.
void I4(Var* v, LONG x) { v->vt = VT_I4, v->lVal = x; }
void R8(Var* v, double x) { v->vt = VT_R8, v->dblVal = x; }
// Currency is an integer count of ten-thousandths, so the caller passes 25000 for 2.5.
void Cy(Var* v, LONGLONG scaled) { v->vt = VT_CY, v->cyVal.int64 = scaled; }
// VARIANT_TRUE is -1, not 1, which is why the table expects true to become "I4:-1" and the text
// "-1".
void Bool(Var* v, bool x) { v->vt = VT_BOOL, v->boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; }

// Rounding comes before the range check: "2147483647.5" rounds to the even 2147483648, one more
// than a LONG holds, so it overflows. The error codes are distinct: a number that does not fit
// gives DISP_E_OVERFLOW, while text that is no number, or a source type with no conversion, gives
// DISP_E_TYPEMISMATCH. "$12.34" shows that currency text may carry a symbol, and it becomes 123400
// after scaling.
TEST(VariantChangeType, FollowsTheWindowsConversionRules) {
  const ChangeCase cases[] = {
      {"text to double", [](Var* v) { MakeBstr(v, u"12.5"); }, VT_R8, kUs, 0, S_OK, "R8:12.5"},
      {"text with group separator", [](Var* v) { MakeBstr(v, u" 1,234.5 "); }, VT_R8, kUs, 0, S_OK,
       "R8:1234.5"},
      {"German decimal comma", [](Var* v) { MakeBstr(v, u"12,5"); }, VT_R8, kGerman, 0, S_OK, "R8:12.5"},
      {"double to German text", [](Var* v) { R8(v, 12.5); }, VT_BSTR, kGerman, 0, S_OK, "BSTR:12,5"},
      {"true is -1", [](Var* v) { Bool(v, true); }, VT_I4, kUs, 0, S_OK, "I4:-1"},
      {"true as number text", [](Var* v) { Bool(v, true); }, VT_BSTR, kUs, 0, S_OK, "BSTR:-1"},
      {"false as number text", [](Var* v) { Bool(v, false); }, VT_BSTR, kUs, 0, S_OK, "BSTR:0"},
      {"true as word", [](Var* v) { Bool(v, true); }, VT_BSTR, kUs, VARIANT_ALPHABOOL, S_OK, "BSTR:True"},
      {"false as word", [](Var* v) { Bool(v, false); }, VT_BSTR, kUs, VARIANT_ALPHABOOL, S_OK, "BSTR:False"},
      {"word to bool", [](Var* v) { MakeBstr(v, u"true"); }, VT_BOOL, kUs, 0, S_OK, "BOOL:-1"},
      {"number text to bool", [](Var* v) { MakeBstr(v, u"0"); }, VT_BOOL, kUs, 0, S_OK, "BOOL:0"},
      {"number to bool", [](Var* v) { R8(v, 0.25); }, VT_BOOL, kUs, 0, S_OK, "BOOL:-1"},
      {"empty to number", [](Var*) {}, VT_I4, kUs, 0, S_OK, "I4:0"},
      {"empty to text", [](Var*) {}, VT_BSTR, kUs, 0, S_OK, "BSTR:"},
      {"empty to decimal", [](Var*) {}, VT_DECIMAL, kUs, 0, S_OK, "DEC:0"},
      {"null to number", [](Var* v) { v->vt = VT_NULL; }, VT_I4, kUs, 0, DISP_E_TYPEMISMATCH, ""},
      {"null to text", [](Var* v) { v->vt = VT_NULL; }, VT_BSTR, kUs, 0, DISP_E_TYPEMISMATCH, ""},
      {"null to empty", [](Var* v) { v->vt = VT_NULL; }, VT_EMPTY, kUs, 0, S_OK, "EMPTY"},
      // Real to integer rounds half to even.
      {"2.5 to int", [](Var* v) { R8(v, 2.5); }, VT_I4, kUs, 0, S_OK, "I4:2"},
      {"3.5 to int", [](Var* v) { R8(v, 3.5); }, VT_I4, kUs, 0, S_OK, "I4:4"},
      {"-2.5 to int", [](Var* v) { R8(v, -2.5); }, VT_I4, kUs, 0, S_OK, "I4:-2"},
      {"0.5 to byte", [](Var* v) { R8(v, 0.5); }, VT_UI1, kUs, 0, S_OK, "UI1:0"},
      {"2.6 to short", [](Var* v) { R8(v, 2.6); }, VT_I2, kUs, 0, S_OK, "I2:3"},
      {"currency 2.5 to int", [](Var* v) { Cy(v, 25000); }, VT_I4, kUs, 0, S_OK, "I4:2"},
      {"currency 3.5 to int", [](Var* v) { Cy(v, 35000); }, VT_I4, kUs, 0, S_OK, "I4:4"},
      {"text 2.5 to int", [](Var* v) { MakeBstr(v, u"2.5"); }, VT_I4, kUs, 0, S_OK, "I4:2"},
      {"text 3.5 to int", [](Var* v) { MakeBstr(v, u"3.5"); }, VT_I4, kUs, 0, S_OK, "I4:4"},
      // Overflow and bad text.
      {"300 to byte", [](Var* v) { I4(v, 300); }, VT_UI1, kUs, 0, DISP_E_OVERFLOW, ""},
      {"-1 to unsigned", [](Var* v) { I4(v, -1); }, VT_UI4, kUs, 0, DISP_E_OVERFLOW, ""},
      {"1e10 to int", [](Var* v) { R8(v, 1e10); }, VT_I4, kUs, 0, DISP_E_OVERFLOW, ""},
      {"NaN to int", [](Var* v) { R8(v, std::nan("")); }, VT_I4, kUs, 0, DISP_E_OVERFLOW, ""},
      {"2147483647.5 rounds out of range", [](Var* v) { MakeBstr(v, u"2147483647.5"); }, VT_I4, kUs, 0,
       DISP_E_OVERFLOW, ""},
      {"huge text to double", [](Var* v) { MakeBstr(v, u"1e400"); }, VT_R8, kUs, 0, DISP_E_OVERFLOW, ""},
      {"1e300 to currency", [](Var* v) { R8(v, 1e300); }, VT_CY, kUs, 0, DISP_E_OVERFLOW, ""},
      {"max unsigned to signed", [](Var* v) { v->vt = VT_UI8, v->ullVal = ~0ull; }, VT_I8, kUs, 0,
       DISP_E_OVERFLOW, ""},
      {"letters to int", [](Var* v) { MakeBstr(v, u"12a"); }, VT_I4, kUs, 0, DISP_E_TYPEMISMATCH, ""},
      {"blank to double", [](Var* v) { MakeBstr(v, u"  "); }, VT_R8, kUs, 0, DISP_E_TYPEMISMATCH, ""},
      {"yes to bool", [](Var* v) { MakeBstr(v, u"yes"); }, VT_BOOL, kUs, 0, DISP_E_TYPEMISMATCH, ""},
      {"error code to int", [](Var* v) { v->vt = VT_ERROR, v->scode = DISP_E_PARAMNOTFOUND; }, VT_I4, kUs, 0,
       DISP_E_TYPEMISMATCH, ""},
      // Numbers to text.
      {"negative int", [](Var* v) { I4(v, -17); }, VT_BSTR, kUs, 0, S_OK, "BSTR:-17"},
      {"0.1", [](Var* v) { R8(v, 0.1); }, VT_BSTR, kUs, 0, S_OK, "BSTR:0.1"},
      {"1e20", [](Var* v) { R8(v, 1e20); }, VT_BSTR, kUs, 0, S_OK, "BSTR:1E+20"},
      {"float 0.1", [](Var* v) { v->vt = VT_R4, v->fltVal = 0.1f; }, VT_BSTR, kUs, 0, S_OK, "BSTR:0.1"},
      {"currency 12.5", [](Var* v) { Cy(v, 125000); }, VT_BSTR, kUs, 0, S_OK, "BSTR:12.5"},
      {"currency 1", [](Var* v) { Cy(v, 10000); }, VT_BSTR, kUs, 0, S_OK, "BSTR:1"},
      {"date and time", [](Var* v) { v->vt = VT_DATE, v->date = 37986.0 + 86399.0 / 86400.0; }, VT_BSTR, kUs,
       0, S_OK, "BSTR:12/31/2003 11:59:59 PM"},
      {"text to date", [](Var* v) { MakeBstr(v, u"12/31/2003"); }, VT_DATE, kUs, 0, S_OK, "DATE:37986"},
      {"number to date", [](Var* v) { I4(v, 2); }, VT_DATE, kUs, 0, S_OK, "DATE:2"},
      {"date out of range", [](Var* v) { R8(v, 3e6); }, VT_DATE, kUs, 0, DISP_E_OVERFLOW, ""},
      {"int to decimal", [](Var* v) { I4(v, -5); }, VT_DECIMAL, kUs, 0, S_OK, "DEC:-5"},
      {"text to decimal", [](Var* v) { MakeBstr(v, u"-0.0001"); }, VT_DECIMAL, kUs, 0, S_OK, "DEC:-0.0001"},
      {"text to currency", [](Var* v) { MakeBstr(v, u"$12.34"); }, VT_CY, kUs, 0, S_OK, "CY:123400"},
      {"double to decimal", [](Var* v) { R8(v, 0.1); }, VT_DECIMAL, kUs, 0, S_OK, "DEC:0.1"},
      {"number to empty", [](Var* v) { I4(v, 3); }, VT_EMPTY, kUs, 0, S_OK, "EMPTY"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // New Vars for each row keep one case's result out of the next, and give dst the VT_EMPTY
    // start that the failure check depends on.
    Var src, dst;
    c.make(&src);
    HRESULT hr = VariantChangeTypeEx(&dst, &src, c.lcid, c.flags, c.target);
    EXPECT_EQ(hr, c.hr);
    // Tests the expected code, not the returned one, so a row that should succeed but fails also
    // reports what dst holds.
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(Render(dst), c.result);
    } else {
      EXPECT_EQ(dst.vt, VT_EMPTY);
    }
  }
}

// The result must be a real allocation of length zero, not a null pointer, which the rendered text
// in the table does not prove.
TEST(VariantChangeType, EmptyToTextIsAnAllocatedEmptyString) {
  Var src, dst;
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
  ASSERT_EQ(dst.vt, VT_BSTR);
  EXPECT_NE(dst.bstrVal, nullptr);
  EXPECT_EQ(SysStringLen(dst.bstrVal), 0u);
}

// Uses a destination that already owns a string: the conversion must succeed before the old value
// may be freed.
TEST(VariantChangeType, FailureLeavesTheDestinationAlone) {
  Var src, dst;
  MakeBstr(&src, u"abc");
  MakeBstr(&dst, u"keep");
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Render(dst), "BSTR:keep");
}

// Source and destination may be the same VARIANT, so the string "42" has to be read before it is
// freed and replaced by the number.
TEST(VariantChangeType, ConvertsInPlaceAndThroughReferences) {
  Var v;
  MakeBstr(&v, u"42");
  ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
  EXPECT_EQ(Render(v), "I4:42");

  LONG target = 7;
  Var ref, out;
  ref.vt = VT_BYREF | VT_I4;
  // ref only borrows the local variable; the conversion must follow the pointer to read 7.
  ref.plVal = &target;
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Render(out), "BSTR:7");
  // The referenced value is neither freed nor changed.
  ref.vt = VT_EMPTY;
  EXPECT_EQ(target, 7);
}

TEST(VariantChangeType, ObjectsConvertThroughTheirDefaultProperty) {
  FakeObject object;
  {
    Var v, out;
    v.vt = VT_DISPATCH;
    v.pdispVal = &object;
    // v's destructor will release one reference, so the test adds that reference by hand.
    object.AddRef();
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(Render(out), "I4:42");
    // The flag forbids asking the object for its value, and without that an object has no number
    // to give.
    EXPECT_EQ(VariantChangeType(&out, &v, VARIANT_NOVALUEPROP, VT_I4), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(VariantChangeType(&out, &v, 0, VT_UNKNOWN), S_OK);
    EXPECT_EQ(out.punkVal, static_cast<IUnknown*>(&object));
    // Three references: the object's first one, v's, and the one the conversion to VT_UNKNOWN
    // added for out.
    EXPECT_EQ(object.refs, 3u);
  }
  // Both Vars have gone out of scope, so only the object's first reference is left.
  EXPECT_EQ(object.refs, 1u);
}

TEST(VariantCopy, DeepCopiesStrings) {
  Var src, dst;
  src.vt = VT_BSTR;
  // Three bytes are one and a half characters. A copy that counted whole characters would lose the
  // last byte, so the length must be carried over in bytes.
  src.bstrVal = SysAllocStringByteLen("odd", 3);
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  ASSERT_EQ(dst.vt, VT_BSTR);
  EXPECT_NE(dst.bstrVal, src.bstrVal);
  EXPECT_EQ(SysStringByteLen(dst.bstrVal), 3u);
  // The source is cleared before the copy is read, which would expose a shared buffer. It also
  // leaves src empty, so MakeBstr can refill it below without a leak.
  VariantClear(&src);
  EXPECT_EQ(std::memcmp(dst.bstrVal, "odd", 3), 0);
  // Copying over a filled VARIANT frees what it held.
  ASSERT_EQ(VariantCopy(&dst, MakeBstr(&src, u"next")), S_OK);
  EXPECT_EQ(Render(dst), "BSTR:next");
}

TEST(VariantCopy, DeepCopiesArrays) {
  Var src, dst;
  src.vt = VT_ARRAY | VT_BSTR;
  src.parray = SafeArrayCreateVector(VT_BSTR, 0, 2);
  LONG i = 1;
  BSTR value = SysAllocString(u"first");
  ASSERT_EQ(SafeArrayPutElement(src.parray, &i, value), S_OK);
  // SafeArrayPutElement stores its own copy of a string, so the test still has to free the one it
  // passed in.
  SysFreeString(value);

  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  ASSERT_EQ(dst.vt, VT_ARRAY | VT_BSTR);
  ASSERT_NE(dst.parray, src.parray);
  // Replacing the source's element after the copy shows whether dst has its own: it must still
  // read "first".
  value = SysAllocString(u"changed");
  ASSERT_EQ(SafeArrayPutElement(src.parray, &i, value), S_OK);
  SysFreeString(value);

  BSTR copied = nullptr;
  ASSERT_EQ(SafeArrayGetElement(dst.parray, &i, &copied), S_OK);
  EXPECT_EQ(Take(copied), u"first");
  // Compares the raw string pointers as well, since different arrays could still share their
  // element strings.
  EXPECT_NE(static_cast<BSTR*>(dst.parray->pvData)[1], static_cast<BSTR*>(src.parray->pvData)[1]);
}

TEST(VariantCopy, CopyIndDereferencesIntoAnOwnedCopy) {
  // The test owns this string; ref and alias merely point at the variable that holds it.
  BSTR shared = SysAllocString(u"held");
  Var ref, dst;
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &shared;
  ASSERT_EQ(VariantCopyInd(&dst, &ref), S_OK);
  ASSERT_EQ(dst.vt, VT_BSTR);
  EXPECT_NE(dst.bstrVal, shared);
  EXPECT_EQ(Render(dst), "BSTR:held");
  // VariantCopy keeps the reference instead.
  Var alias;
  ASSERT_EQ(VariantCopy(&alias, &ref), S_OK);
  EXPECT_EQ(alias.pbstrVal, &shared);
  SysFreeString(shared);
  // The string is freed by now, so the two Vars drop their references to it before their
  // destructors run.
  ref.vt = alias.vt = VT_EMPTY;
}

// Counts references through copy and clear: one for the object itself, one for held and one for
// copy make three. Each Var gives back exactly one.
TEST(VariantClear, ReleasesObjectsOnce) {
  FakeObject object;
  Var held;
  held.vt = VT_UNKNOWN;
  held.punkVal = &object;
  object.AddRef();
  {
    Var copy;
    ASSERT_EQ(VariantCopy(&copy, &held), S_OK);
    EXPECT_EQ(object.refs, 3u);
  }
  EXPECT_EQ(object.refs, 2u);
  ASSERT_EQ(VariantClear(&held), S_OK);
  EXPECT_EQ(held.vt, VT_EMPTY);
  EXPECT_EQ(object.refs, 1u);
  // The first clear set vt to VT_EMPTY, so a second one finds nothing to release and the count
  // stays at 1.
  ASSERT_EQ(VariantClear(&held), S_OK);
  EXPECT_EQ(object.refs, 1u);
}

TEST(VariantClear, RejectsUnknownTypes) {
  Var v;
  // 15 falls between VT_DECIMAL (14) and VT_I1 (16) and names no type.
  v.vt = 15;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  Var copy;
  EXPECT_EQ(VariantCopy(&copy, &v), DISP_E_BADVARTYPE);
  // Restores a valid type so that the destructor's VariantClear is not refused in turn.
  v.vt = VT_EMPTY;
}

// The offsets are a binary contract with code that reads these structures directly. decVal starts
// at 0 because a DECIMAL covers the whole VARIANT, with its first word lying on vt.
TEST(VariantLayout, MatchesWindows) {
  EXPECT_EQ(offsetof(VARIANT, vt), 0u);
  EXPECT_EQ(offsetof(VARIANT, lVal), 8u);
  EXPECT_EQ(offsetof(VARIANT, decVal), 0u);
  EXPECT_EQ(offsetof(DECIMAL, scale), 2u);
  EXPECT_EQ(offsetof(DECIMAL, sign), 3u);
  EXPECT_EQ(offsetof(DECIMAL, Hi32), 4u);
  EXPECT_EQ(offsetof(DECIMAL, Lo32), 8u);
  EXPECT_EQ(offsetof(DECIMAL, Mid32), 12u);
  EXPECT_EQ(offsetof(CY, Lo), 0u);
  EXPECT_EQ(offsetof(CY, Hi), 4u);
  EXPECT_EQ(offsetof(SAFEARRAY, cbElements), 4u);
  EXPECT_EQ(offsetof(SAFEARRAY, cLocks), 8u);
  // Written relative to pvData so that the check holds for both 32-bit and 64-bit pointers.
  EXPECT_EQ(offsetof(SAFEARRAY, rgsabound), offsetof(SAFEARRAY, pvData) + sizeof(void*));
  // The decimal's mantissa lies in the VARIANT's value bytes and its scale in the reserved word.
  Var v;
  v.decVal.scale = 2;
  v.decVal.Lo64 = 12345;
  // Assigning a whole DECIMAL would overwrite vt, so the type is set after the number.
  v.vt = VT_DECIMAL;
  // Scale is the low byte of this word and sign the high byte; with sign 0 the word reads as 2,
  // making the number 123.45.
  EXPECT_EQ(v.wReserved1, 2);
  EXPECT_EQ(v.llVal, 12345);
}

}  // namespace
