/*
 * Tests looking up COM classes in the registry, and saving and restoring the settings of driver
 * objects through their property bags. FakeDriver keeps one profile name and offers the settings
 * interface only when asked to, and FakeFactory creates such drivers by class ID. The tests go
 * from plain registry records, through settings of an existing object, to setting and reading a
 * driver's profile by class alone. That last path creates a new object for each call, so the value
 * survives only through the registry.
 */
#include "core/comclassinfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>

#include "com/combase.h"
#include "com/comdef.h"
#include "com/pixdropsettings.h"
#include "registry/profile.h"
#include "registry/registry.h"

namespace {

constexpr CLSID kDriverClass = {0x5E1F0A01, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
constexpr CLSID kBareDriverClass = {
    0x5E1F0A02, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};

// A driver with settings kept in its property bag and an optional settings interface.
class FakeDriver : public IPersistPropertyBag, public IPixdropSettings {
 public:
  // The driver starts with one reference, held by whoever created it.
  FakeDriver(const CLSID& clsid, bool hasSettings) : m_clsid(clsid), m_hasSettings(hasSettings) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IPersistPropertyBag || riid == IID_IPersist ||
        riid == IID_IPixdrop)
      *object = static_cast<IPersistPropertyBag*>(this);
    else if (riid == IID_IPixdropSettings && m_hasSettings)
      *object = static_cast<IPixdropSettings*>(this);
    else if (riid == IID_IStream)  // stands for an interface whose query breaks
      return E_UNEXPECTED;
    else
      return *object = nullptr, E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is copied first, because after delete the member no longer exists.
    const ULONG refs = --m_refs;
    if (refs == 0) delete this;
    return refs;
  }
  STDMETHODIMP GetClassID(CLSID* clsid) override {
    *clsid = m_clsid;
    return S_OK;
  }
  STDMETHODIMP InitNew() override { return S_OK; }
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog*) override {
    VARIANT v;
    VariantInit(&v);
    // When the bag has no such value, the failure is returned and the profile keeps what it had.
    const HRESULT hr = bag->Read(u"ICMProfile", &v, nullptr);
    // A null BSTR stands for an empty string. The text is copied here, before VariantClear frees
    // it.
    if (SUCCEEDED(hr) && v.vt == VT_BSTR) profile = v.bstrVal ? v.bstrVal : u"";
    VariantClear(&v);
    return hr;
  }
  STDMETHODIMP Save(IPropertyBag* bag, BOOL, BOOL) override {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(profile.c_str());
    const HRESULT hr = bag->Write(u"ICMProfile", &v);
    // Frees the string allocated above, whether or not the write succeeded.
    VariantClear(&v);
    return hr;
  }
  STDMETHODIMP DoSettingsDialog(unsigned long) override { return E_NOTIMPL; }
  STDMETHODIMP get_ICMProfile(BSTR* link) override {
    *link = SysAllocString(profile.c_str());
    return S_OK;
  }
  STDMETHODIMP put_ICMProfile(BSTR link) override {
    profile = link ? link : u"";
    return S_OK;
  }
  STDMETHODIMP get_LUT(VARIANT*) override { return E_NOTIMPL; }
  STDMETHODIMP get_Sharpen(_SHARPEN*) override { return E_NOTIMPL; }

  // The class inherits IUnknown through both interfaces, so a direct conversion would be
  // ambiguous. This picks the same base that QueryInterface returns for IID_IUnknown.
  IUnknown* Unk() { return static_cast<IPersistPropertyBag*>(this); }

  std::u16string profile = u"default.icc";

 private:
  // Private, so a driver can only be destroyed by its own Release and cannot be placed on the
  // stack.
  virtual ~FakeDriver() = default;
  CLSID m_clsid;
  bool m_hasSettings;
  std::atomic<ULONG> m_refs{1};
};

// Lives on the test's stack, so its reference counts are fixed numbers and Release never deletes.
// It must therefore be unregistered before it goes out of scope.
class FakeFactory : public IClassFactory {
 public:
  FakeFactory(const CLSID& clsid, bool hasSettings) : m_clsid(clsid), m_hasSettings(hasSettings) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return *object = nullptr, E_NOINTERFACE;
    *object = this;
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* driver = new FakeDriver(m_clsid, m_hasSettings);
    const HRESULT hr = driver->QueryInterface(riid, object);
    // Drops the creation reference. After a successful query the caller's reference remains; after
    // a failed one this deletes the driver.
    driver->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  CLSID m_clsid;
  bool m_hasSettings;
};

// Writes the unnamed default value of a key under HKEY_CLASSES_ROOT, creating the key if needed. A
// failed ASSERT leaves only this helper, not the calling test.
void SetDefault(const char16_t* path, const char16_t* text) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyW(HKEY_CLASSES_ROOT, path, &key), ERROR_SUCCESS);
  const std::u16string value(text);
  // The size is in bytes and includes the terminator: "Bare Driver" has 11 characters, so (11 + 1)
  // * 2 = 24.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 DWORD((value.size() + 1) * 2));
  RegCloseKey(key);
}

class ComClassInfoTest : public ::testing::Test {
 protected:
  // These two names form the registry path under which object settings are stored, so they must be
  // set before anything is saved or loaded.
  void SetUp() override {
    AfxProfile().SetRegistryKey(u"Velmora");
    AfxProfile().SetProfileName(u"Bundrix");
  }
};

TEST_F(ComClassInfoTest, RecordFromRegistration) {
  const CString id = FormatClassID(kDriverClass);
  EXPECT_EQ(id, CString(u"{5E1F0A01-1111-4222-8333-444455556601}"));
  SetDefault((u"CLSID\\" + id.GetStdString()).c_str(), u"Test Driver");
  SetDefault((u"CLSID\\" + id.GetStdString() + u"\\ProgID").c_str(), u"Velmora.Pixdrop.Test.1");
  SetDefault((u"CLSID\\" + FormatClassID(kBareDriverClass).GetStdString()).c_str(), u"Bare Driver");

  const ComClassInfo full(kDriverClass);
  EXPECT_EQ(full.Valid, 1);
  EXPECT_EQ(full.DisplayName, CString(u"Test Driver"));
  EXPECT_EQ(full.ProgId, CString(u"Velmora.Pixdrop.Test.1"));
  const ComClassInfo bare(kBareDriverClass);
  EXPECT_EQ(bare.DisplayName, CString(u"Bare Driver"));
  EXPECT_TRUE(bare.ProgId.IsEmpty());
  // A class that is not registered still gives a record with Valid set to 1, only with empty
  // names. Valid is 0 just for the default-constructed record.
  const ComClassInfo unknown(CLSID{0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}});
  EXPECT_EQ(unknown.Valid, 1);
  EXPECT_TRUE(unknown.DisplayName.IsEmpty() && unknown.ProgId.IsEmpty());
  const ComClassInfo empty;
  EXPECT_EQ(empty.Valid, 0);
  EXPECT_TRUE(empty.Clsid == GUID_NULL);
}

TEST_F(ComClassInfoTest, ObjectSettingsRoundTrip) {
  auto* driver = new FakeDriver(kDriverClass, true);
  // With nothing stored yet, loading reports false and leaves the driver's value alone.
  EXPECT_FALSE(LoadObjectSettings(u"Print\\Pixdrop", driver->Unk()));  // never saved
  EXPECT_EQ(driver->profile, u"default.icc");
  driver->profile = u"lab.icc";
  EXPECT_TRUE(SaveObjectSettings(u"Print\\Pixdrop", driver->Unk()));
  HKEY key;
  // Settings are stored below the given section in a key named after the class ID the object
  // reports, so different classes do not overwrite each other.
  const std::u16string path =
      u"Software\\Velmora\\Bundrix\\Print\\Pixdrop\\" + FormatClassID(kDriverClass).GetStdString();
  ASSERT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, path.c_str(), &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // Changed in memory only, so the load below must really bring back the saved value.
  driver->profile = u"other";
  EXPECT_TRUE(LoadObjectSettings(u"Print\\Pixdrop", driver->Unk()));
  EXPECT_EQ(driver->profile, u"lab.icc");
  driver->Release();
  EXPECT_FALSE(PersistObjectSettings(u"Print\\Pixdrop", nullptr, true));
}

TEST_F(ComClassInfoTest, DriverProfileThroughCreation) {
  FakeFactory withSettings(kDriverClass, true), withoutSettings(kBareDriverClass, false);
  DWORD cookie1 = 0, cookie2 = 0;
  ASSERT_EQ(
      CoRegisterClassObject(kDriverClass, &withSettings, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie1),
      S_OK);
  ASSERT_EQ(CoRegisterClassObject(kBareDriverClass, &withoutSettings, CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie2),
            S_OK);

  const ComClassInfo info(kDriverClass);
  SetDriverIcmProfile(info, u"press.icc");
  EXPECT_EQ(GetDriverIcmProfile(info), CString(u"press.icc"));  // saved and loaded by a new object
  const ComClassInfo bare(kBareDriverClass);
  // This driver has no settings interface. Setting the profile does nothing and raises no error,
  // and reading it gives an empty string.
  SetDriverIcmProfile(bare, u"ignored.icc");
  EXPECT_TRUE(GetDriverIcmProfile(bare).IsEmpty());
  // No factory is registered for this class. The failed creation ends in an empty string, not an
  // exception.
  EXPECT_TRUE(GetDriverIcmProfile(ComClassInfo(CLSID{0x9, 0x9, 0x9, {}})).IsEmpty());

  CoRevokeClassObject(cookie1);
  CoRevokeClassObject(cookie2);
}

// A missing interface is an ordinary answer and gives null, as does a null object. Another failure
// code means the object is broken and is raised as _com_error.
TEST_F(ComClassInfoTest, QueryFailuresOtherThanNoInterfaceRaise) {
  auto* driver = new FakeDriver(kDriverClass, false);
  EXPECT_EQ(QueryPixdropSettings(driver->Unk()), nullptr);
  EXPECT_EQ(QueryPixdropSettings(nullptr), nullptr);
  driver->Release();

  // Fails each query with E_UNEXPECTED. It lives on the stack, so its reference counts are
  // constants.
  struct Broken : IUnknown {
    STDMETHODIMP QueryInterface(REFIID, void** object) override {
      *object = nullptr;
      return E_UNEXPECTED;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
  } broken;
  EXPECT_THROW(QueryPixdropSettings(&broken), _com_error);
  // Loading settings has to query the object first, so the same failure surfaces here and is not
  // turned into false.
  EXPECT_THROW(LoadObjectSettings(u"Print\\Pixdrop", &broken), _com_error);
}

}  // namespace
