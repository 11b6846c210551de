// Reading a driver's settings through the host's registry bag: every registry type as the
// drivers meet it, and the key opened once.
#include <gtest/gtest.h>

#include <string>

#include "core/propertybagreg.h"
#include "oleaut/oleauto.h"
#include "registry/registry.h"

namespace {

constexpr const char16_t* kKey = u"Software\\Velmora\\Tests\\HostBag";

// Owns a VARIANT for one test. The type it is built with tells Read which type is wanted, and
// VT_EMPTY leaves the choice to the stored value.
struct Var {
  VARIANT v;
  Var() { VariantInit(&v); }
  // Sets only the type, so a VT_BSTR needs its string filled in before the destructor clears the
  // variant.
  explicit Var(VARTYPE type) : Var() { v.vt = type; }
  ~Var() { VariantClear(&v); }
};

// Writes raw values through its own key handle and reads them back through the bag, which is
// opened for querying only.
class HostBagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &m_key, nullptr));
    m_bag = new yvo::PropertyBagReg();
    ASSERT_EQ(S_OK, m_bag->Open(HKEY_CURRENT_USER, kKey, KEY_QUERY_VALUE));
  }
  void TearDown() override {
    // The bag and the key handle are given up before the tree is deleted, so nothing still holds
    // the key open.
    m_bag->Release();
    RegCloseKey(m_key);
    RegDeleteTreeW(HKEY_CURRENT_USER, kKey);
  }
  // The size is in bytes and is stored as given, which lets the tests leave out a terminator on
  // purpose.
  void Set(const char16_t* name, DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), size));
  }
  HKEY m_key = nullptr;
  yvo::PropertyBagReg* m_bag = nullptr;
};

// The same 32 bits read as -1 when VT_I4 is asked for, and as 4294967295 in a VT_UI4 when no type
// is asked for.
TEST_F(HostBagTest, NumbersFollowTheAskedType) {
  const DWORD all = 0xFFFFFFFF;
  Set(u"n", REG_DWORD, &all, 4);
  Var signedValue(VT_I4);
  EXPECT_EQ(S_OK, m_bag->Read(u"n", &signedValue.v, nullptr));
  EXPECT_EQ(VT_I4, signedValue.v.vt);
  EXPECT_EQ(-1, signedValue.v.lVal);
  Var any;
  EXPECT_EQ(S_OK, m_bag->Read(u"n", &any.v, nullptr));
  EXPECT_EQ(VT_UI4, any.v.vt);
  EXPECT_EQ(0xFFFFFFFFu, any.v.ulVal);
}

// The failures differ in what they leave behind: a binary value leaves the variant as it was,
// while the other cases empty it. The 5 put in beforehand makes the difference visible.
TEST_F(HostBagTest, TypesThatHoldNoSetting) {
  const unsigned long long wide = 7;
  Set(u"q", REG_QWORD, &wide, 8);
  Set(u"b", REG_BINARY, "ab", 2);
  Set(u"none", REG_NONE, nullptr, 0);
  Var qword(VT_I4);
  qword.v.lVal = 5;
  EXPECT_EQ(HRESULT(0x8007070C), m_bag->Read(u"q", &qword.v, nullptr));
  EXPECT_EQ(VT_EMPTY, qword.v.vt);
  Var binary(VT_I4);
  binary.v.lVal = 5;
  EXPECT_EQ(E_FAIL, m_bag->Read(u"b", &binary.v, nullptr));
  EXPECT_EQ(VT_I4, binary.v.vt);  // untouched
  EXPECT_EQ(5, binary.v.lVal);
  Var none(VT_I4);
  EXPECT_EQ(E_INVALIDARG, m_bag->Read(u"none", &none.v, nullptr));
  EXPECT_EQ(VT_EMPTY, none.v.vt);
  Var missing(VT_BSTR);
  // Filled with a string to show that a missing value also empties a variant that was in use.
  missing.v.bstrVal = SysAllocString(u"old");
  EXPECT_EQ(E_INVALIDARG, m_bag->Read(u"missing", &missing.v, nullptr));
  EXPECT_EQ(VT_EMPTY, missing.v.vt);
}

TEST_F(HostBagTest, TextLengthComesFromTheStoredSize) {
  // With terminator the two texts take 64 and 66 bytes, so they lie on either side of a 64-byte
  // boundary.
  const std::u16string s31(31, u'a'), s32(32, u'b');
  Set(u"t31", REG_SZ, s31.c_str(), DWORD((s31.size() + 1) * 2));
  Set(u"t32", REG_SZ, s32.c_str(), DWORD((s32.size() + 1) * 2));
  // Six bytes are three characters, and the last one is taken for the terminator, which leaves
  // "ab".
  Set(u"bare", REG_SZ, u"abc", 6);  // no terminator: the last character goes
  Set(u"empty", REG_SZ, u"", 0);
  const std::pair<const char16_t*, std::u16string> cases[] = {
      {u"t31", s31}, {u"t32", s32}, {u"bare", u"ab"}, {u"empty", u""}};
  for (const auto& [name, expected] : cases) {
    Var text;
    ASSERT_EQ(S_OK, m_bag->Read(name, &text.v, nullptr));
    ASSERT_EQ(VT_BSTR, text.v.vt);
    // Comparing by SysStringLen would also reveal a terminator wrongly counted into the string.
    EXPECT_EQ(expected, std::u16string(text.v.bstrVal, SysStringLen(text.v.bstrVal)));
  }
  Set(u"dpi", REG_SZ, u"300", 8);
  Var number(VT_I4);
  EXPECT_EQ(S_OK, m_bag->Read(u"dpi", &number.v, nullptr));
  EXPECT_EQ(300, number.v.lVal);
}

// A bag accepts one successful Open. A failed one does not use it up: the second bag fails on a
// missing key and then opens the existing one.
TEST_F(HostBagTest, OpensOnceAndQueryAccessCreatesNothing) {
  EXPECT_EQ(E_UNEXPECTED, m_bag->Open(HKEY_CURRENT_USER, kKey, KEY_QUERY_VALUE));
  auto* other = new yvo::PropertyBagReg();
  Var v(VT_I4);
  EXPECT_EQ(E_INVALIDARG, other->Read(u"n", &v.v, nullptr));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
            other->Open(HKEY_CURRENT_USER, u"Software\\Velmora\\Tests\\NeverSaved", KEY_QUERY_VALUE));
  // Needs no closing, because the open is expected to fail: the bag's attempt must not have
  // created the key.
  HKEY probe;
  EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Velmora\\Tests\\NeverSaved", 0,
                                         KEY_QUERY_VALUE, &probe));
  EXPECT_EQ(S_OK, other->Open(HKEY_CURRENT_USER, kKey, KEY_QUERY_VALUE));
  // A count of zero shows that neither the failed nor the successful Open left an extra reference
  // behind.
  EXPECT_EQ(0u, other->Release());
}

}  // namespace
