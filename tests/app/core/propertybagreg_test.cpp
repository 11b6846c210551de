/*
 * Writes variants of several types to a registry-backed property bag, checks the registry type
 * they are stored as, and reads them back with and without a requested type. The fixture opens a
 * bag on a fixed key for each test and inspects that key through plain registry calls, so the
 * stored type is checked apart from the bag's own reading.
 */
#include "core/propertybagreg.h"

#include <gtest/gtest.h>

#include "oleaut/oleauto.h"

namespace {

// Owns a VARIANT for one scope: it starts as VT_EMPTY, and VariantClear releases what it holds at
// the end.
struct Var {
  VARIANT v;
  Var() { VariantInit(&v); }
  ~Var() { VariantClear(&v); }
};

class PropertyBagRegTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bag = new yvo::PropertyBagReg();
    ASSERT_EQ(
        bag->Open(HKEY_CURRENT_USER, u"Software\\VelmoraTest\\Bag\\Two", KEY_SET_VALUE | KEY_QUERY_VALUE),
        S_OK);
  }
  void TearDown() override { bag->Release(); }

  DWORD TypeOf(const char16_t* name) {
    HKEY key;
    EXPECT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Software\\VelmoraTest\\Bag\\Two", &key), ERROR_SUCCESS);
    DWORD type = REG_NONE;
    // No data buffer is passed, so only the type is fetched. DWORD(-1) reports a value that could
    // not be queried.
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? type : DWORD(-1);
  }

  yvo::PropertyBagReg* bag = nullptr;
};

TEST_F(PropertyBagRegTest, WriteMapping) {
  const struct {
    const char16_t* name;
    VARTYPE vt;
    LONG value;
    DWORD stored;  // registry type, or -1 for nothing stored
    HRESULT hr;
  } cases[] = {
      {u"i4neg", VT_I4, -1, REG_SZ, S_OK},     {u"i4", VT_I4, 7, REG_DWORD, S_OK},
      {u"i2neg", VT_I2, -3, REG_SZ, S_OK},     {u"ui4", VT_UI4, -294967296, REG_DWORD, S_OK},  // 4000000000
      {u"bool", VT_BOOL, -1, REG_DWORD, S_OK}, {u"r8", VT_R8, 0, DWORD(-1), E_FAIL},
      {u"none", VT_EMPTY, 0, DWORD(-1), S_OK},
  };
  for (const auto& c : cases) {
    Var v;
    v.v.vt = c.vt;
    v.v.lVal = c.value;
    // The 16-bit types have their own union members, set after lVal.
    if (c.vt == VT_I2) v.v.iVal = SHORT(c.value);
    if (c.vt == VT_BOOL) v.v.boolVal = VARIANT_TRUE;
    EXPECT_EQ(bag->Write(c.name, &v.v), c.hr);
    EXPECT_EQ(TypeOf(c.name), c.stored);
  }
}

TEST_F(PropertyBagRegTest, ReadBackAsAsked) {
  Var w;
  w.v.vt = VT_I4;
  w.v.lVal = -1;
  bag->Write(u"neg", &w.v);
  w.v.vt = VT_UI4;
  w.v.ulVal = 4000000000u;
  bag->Write(u"big", &w.v);
  w.v.vt = VT_BSTR;
  w.v.bstrVal = SysAllocString(u"12");
  bag->Write(u"text", &w.v);

  // -1 is stored as text, so asking for VT_I4 has to turn it back into a number.
  Var neg;
  neg.v.vt = VT_I4;
  EXPECT_EQ(bag->Read(u"neg", &neg.v, nullptr), S_OK);
  EXPECT_EQ(neg.v.vt, VT_I4);
  EXPECT_EQ(neg.v.lVal, -1);

  // An empty variant asks for no type: the stored number comes back unsigned, which keeps
  // 4000000000 whole.
  Var big;
  EXPECT_EQ(bag->Read(u"big", &big.v, nullptr), S_OK);
  EXPECT_EQ(big.v.vt, VT_UI4);
  EXPECT_EQ(big.v.ulVal, 4000000000u);

  Var text;
  text.v.vt = VT_I4;
  EXPECT_EQ(bag->Read(u"text", &text.v, nullptr), S_OK);
  EXPECT_EQ(text.v.lVal, 12);
  Var asText;
  EXPECT_EQ(bag->Read(u"text", &asText.v, nullptr), S_OK);
  ASSERT_EQ(asText.v.vt, VT_BSTR);
  EXPECT_EQ(std::u16string(asText.v.bstrVal), u"12");

  Var missing;
  missing.v.vt = VT_I4;
  EXPECT_EQ(bag->Read(u"missing", &missing.v, nullptr), E_INVALIDARG);
  EXPECT_EQ(missing.v.vt, VT_EMPTY);
  Var empty;
  EXPECT_EQ(bag->Write(u"never-there", &empty.v), S_OK);
}

TEST_F(PropertyBagRegTest, OpenTwiceAndClosedBag) {
  EXPECT_EQ(bag->Open(HKEY_CURRENT_USER, u"Software\\VelmoraTest\\Other", KEY_SET_VALUE), E_UNEXPECTED);
  auto* closed = new yvo::PropertyBagReg();
  Var v;
  v.v.vt = VT_I4;
  EXPECT_EQ(closed->Write(u"x", &v.v), E_FAIL);
  EXPECT_EQ(v.v.vt, VT_EMPTY);
  v.v.vt = VT_I4;
  EXPECT_EQ(closed->Read(u"x", &v.v, nullptr), E_INVALIDARG);
  EXPECT_EQ(closed->Open(HKEY_CURRENT_USER, u"Software\\VelmoraTest\\NotThere", KEY_QUERY_VALUE),
            HRESULT(0x80070002));
  // The successful QueryInterface adds a reference and the refused one adds none, hence 1 and then
  // 0 from the two releases.
  IUnknown* unknown = nullptr;
  EXPECT_EQ(closed->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(closed->QueryInterface(IID_IStream, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
  EXPECT_EQ(closed->Release(), 1u);
  EXPECT_EQ(closed->Release(), 0u);
}

}  // namespace
