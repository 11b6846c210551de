/*
 * Keeps component categories in the registry and answers queries about them. Each category is a
 * GUID-named key below "Component Categories" with one description per locale, and a class's
 * memberships are GUID-named subkeys below its own CLSID key. The manager caches nothing: its
 * ICatRegister methods write these keys, and its ICatInformation methods read them anew on each
 * call and pass the results on as enumerators. Callers obtain the static factory from
 * GetCategoriesManagerClassObject, and each successful CreateInstance makes a separate manager.
 */
#include "com/catmgr.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "com/atlbase.h"
#include "com/enumof.h"
#include "registry/registry.h"

using velmora::com::GuidFromString;
using velmora::com::GuidToString;

namespace {

const char16_t kCategories[] = u"Component Categories";

// Names the registry value that holds a locale's description: lowercase hex without leading zeros,
// so LCID 1033 becomes "409". Writing and reading must both go through here, or descriptions are
// no longer found.
std::u16string LcidName(LCID lcid) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", unsigned(lcid));
  return std::u16string(buf, buf + std::strlen(buf));
}

HRESULT FromWin32(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(DWORD(rc)); }

// Names of the subkeys of a key below HKEY_CLASSES_ROOT.
std::vector<std::u16string> Subkeys(const std::u16string& path) {
  // A key that cannot be opened gives an empty list, so callers treat a missing key like one
  // without subkeys.
  std::vector<std::u16string> out;
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
  WCHAR name[REG_MAX_KEY_NAME + 1];
  for (DWORD i = 0;; ++i) {
    // The call replaces cch with the length of the name it found, so the full buffer size has to
    // be set again for each subkey.
    DWORD cch = REG_MAX_KEY_NAME + 1;
    if (RegEnumKeyExW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    out.emplace_back(name, cch);
  }
  RegCloseKey(key);
  return out;
}

// Reads a class's memberships of one kind, "Implemented Categories" or "Required Categories".
// Subkeys whose names do not parse as GUIDs are skipped.
std::vector<GUID> CategoriesOf(REFCLSID clsid, const char16_t* kind) {
  std::vector<GUID> out;
  for (const auto& name : Subkeys(u"CLSID\\" + GuidToString(clsid) + u"\\" + kind)) {
    GUID g;
    if (GuidFromString(name, g)) out.push_back(g);
  }
  return out;
}

bool Contains(const std::vector<GUID>& list, REFGUID g) {
  for (const GUID& x : list)
    if (x == g) return true;
  return false;
}

// A membership is just an empty subkey named after the category. Adding one that exists only opens
// it, so repeats do no harm; on a failure the memberships added before it stay.
HRESULT AddClassCategories(REFCLSID clsid, ULONG count, const CATID* ids, const char16_t* kind) {
  if (count && !ids) return E_POINTER;
  std::u16string base = u"CLSID\\" + GuidToString(clsid) + u"\\" + kind + u"\\";
  for (ULONG i = 0; i < count; ++i) {
    HKEY key;
    LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, (base + GuidToString(ids[i])).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS) return FromWin32(rc);
    RegCloseKey(key);
  }
  return S_OK;
}

HRESULT RemoveClassCategories(REFCLSID clsid, ULONG count, const CATID* ids, const char16_t* kind) {
  if (count && !ids) return E_POINTER;
  std::u16string parent = u"CLSID\\" + GuidToString(clsid) + u"\\" + kind;
  HKEY key;
  // If the parent key cannot be opened, there is nothing to remove and the call succeeds.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, parent.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return S_OK;
  HRESULT hr = S_OK;
  for (ULONG i = 0; i < count; ++i) {
    LONG rc = RegDeleteTreeW(key, GuidToString(ids[i]).c_str());
    // A membership that is already gone is no error. Other failures are remembered while the loop
    // goes on, and the last one is returned.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) hr = FromWin32(rc);
  }
  // Both counts start at 1 so that a failed query looks like a key still in use, and the parent is
  // then kept.
  DWORD left = 1, values = 1;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &left, nullptr, nullptr, &values, nullptr, nullptr,
                   nullptr, nullptr);
  RegCloseKey(key);
  // Removing the last membership takes the empty parent key along; a remaining subkey or value
  // keeps it.
  if (left == 0 && values == 0) RegDeleteKeyW(HKEY_CLASSES_ROOT, parent.c_str());
  return hr;
}

// Implements both category interfaces on one object. Its state is entirely in the registry, so
// separate instances see each other's changes.
class CCategoriesManager : public velmora::com::CComObjectRootEx,
                           public ICatRegister,
                           public ICatInformation {
 public:
  // ICatRegister stands first and therefore also supplies the object's IUnknown.
  BEGIN_COM_MAP(CCategoriesManager)
  COM_INTERFACE_ENTRY(ICatRegister)
  COM_INTERFACE_ENTRY(ICatInformation)
  END_COM_MAP()

  // ICatRegister
  STDMETHODIMP RegisterCategories(ULONG count, CATEGORYINFO infos[]) override {
    if (count && !infos) return E_POINTER;
    for (ULONG i = 0; i < count; ++i) {
      HKEY key;
      // An existing category key is opened, not replaced, so registering a second locale adds a
      // value beside the first. Registering the same locale again overwrites its text.
      std::u16string path = std::u16string(kCategories) + u"\\" + GuidToString(infos[i].catid);
      LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                nullptr);
      if (rc != ERROR_SUCCESS) return FromWin32(rc);
      size_t len = 0;
      while (len < 127 && infos[i].szDescription[len]) ++len;  // the field holds at most 127 characters
      // The copy supplies a terminator even when all 127 characters are used, and the byte count
      // below includes it.
      std::u16string text(infos[i].szDescription, len);
      rc = RegSetValueExW(key, LcidName(infos[i].lcid).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()), DWORD((text.size() + 1) * 2));
      RegCloseKey(key);
      if (rc != ERROR_SUCCESS) return FromWin32(rc);
    }
    return S_OK;
  }
  STDMETHODIMP UnRegisterCategories(ULONG count, CATID ids[]) override {
    if (count && !ids) return E_POINTER;
    // The results are ignored: a category that does not exist counts as unregistered. Memberships
    // recorded below the classes are not touched.
    for (ULONG i = 0; i < count; ++i)
      RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::u16string(kCategories) + u"\\" + GuidToString(ids[i])).c_str());
    return S_OK;
  }
  STDMETHODIMP RegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
    return AddClassCategories(clsid, count, ids, u"Implemented Categories");
  }
  STDMETHODIMP UnRegisterClassImplCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
    return RemoveClassCategories(clsid, count, ids, u"Implemented Categories");
  }
  STDMETHODIMP RegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
    return AddClassCategories(clsid, count, ids, u"Required Categories");
  }
  STDMETHODIMP UnRegisterClassReqCategories(REFCLSID clsid, ULONG count, CATID ids[]) override {
    return RemoveClassCategories(clsid, count, ids, u"Required Categories");
  }

  // ICatInformation
  STDMETHODIMP EnumCategories(LCID lcid, IEnumCATEGORYINFO** out) override {
    if (!out) return E_POINTER;
    std::vector<CATEGORYINFO> items;
    for (const auto& name : Subkeys(kCategories)) {
      CATEGORYINFO info{};
      // Keys that are not named by a GUID are no categories and are left out.
      if (!GuidFromString(name, info.catid)) continue;
      info.lcid = lcid;
      LPWSTR desc = nullptr;
      // A category without any description is still listed; its text stays empty because info
      // starts zeroed.
      if (SUCCEEDED(GetCategoryDesc(info.catid, lcid, &desc))) {
        std::u16string d(desc);
        CoTaskMemFree(desc);
        // Cutting to 127 characters leaves room for the terminator in the 128 units of
        // szDescription.
        d.resize(std::min<size_t>(d.size(), 127));
        std::memcpy(info.szDescription, d.c_str(), (d.size() + 1) * sizeof(OLECHAR));
      }
      items.push_back(info);
    }
    return velmora::com::CEnumOf<CATEGORYINFO, IEnumCATEGORYINFO>::Create(std::move(items), out);
  }
  // The description in the locale asked for, else in any locale the category has.
  STDMETHODIMP GetCategoryDesc(REFCATID catid, LCID lcid, LPWSTR* out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    HKEY key;
    std::u16string path = std::u16string(kCategories) + u"\\" + GuidToString(catid);
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
      return CAT_E_CATIDNOEXIST;
    std::u16string text;
    bool found = Read(key, LcidName(lcid).c_str(), text);
    if (!found) {
      WCHAR name[64];
      DWORD cch = 64, type = 0;
      // Fallback: takes the first string value that can be read, in the order the registry
      // enumerates them. Values of other types are passed over.
      for (DWORD i = 0; !found; ++i) {
        // The call overwrites cch with the name's length, so it is reset for each value.
        cch = 64;
        if (RegEnumValueW(key, i, name, &cch, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (type == REG_SZ) found = Read(key, name, text);
      }
    }
    RegCloseKey(key);
    if (!found) return CAT_E_NODESCRIPTION;
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return S_OK;
  }
  // Classes implementing at least one of the implemented categories (any class when
  // cImplemented is (ULONG)-1) and requiring none outside the required ones (no check
  // when cRequired is (ULONG)-1).
  STDMETHODIMP EnumClassesOfCategories(ULONG cImpl, const CATID impl[], ULONG cReq, const CATID req[],
                                       IEnumCLSID** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A null array is accepted when its count is 0 or (ULONG)-1, because it is then never read.
    if ((cImpl != ULONG(-1) && cImpl && !impl) || (cReq != ULONG(-1) && cReq && !req)) return E_POINTER;
    std::vector<GUID> classes;
    for (const auto& name : Subkeys(u"CLSID")) {
      CLSID clsid;
      if (!GuidFromString(name, clsid)) continue;
      // The false asks for any one of the implemented categories, where IsClassOfCategories asks
      // for all of them. With two listed and one implemented, the class is enumerated here, but
      // IsClassOfCategories answers S_FALSE.
      if (Matches(clsid, cImpl, impl, cReq, req, false)) classes.push_back(clsid);
    }
    return velmora::com::CreateGuidEnumerator(classes.data(), ULONG(classes.size()), out);
  }
  STDMETHODIMP IsClassOfCategories(REFCLSID clsid, ULONG cImpl, const CATID impl[], ULONG cReq,
                                   const CATID req[]) override {
    if ((cImpl != ULONG(-1) && cImpl && !impl) || (cReq != ULONG(-1) && cReq && !req)) return E_POINTER;
    return Matches(clsid, cImpl, impl, cReq, req, true) ? S_OK : S_FALSE;
  }
  STDMETHODIMP EnumImplCategoriesOfClass(REFCLSID clsid, IEnumCATID** out) override {
    if (!out) return E_POINTER;
    // A class that is unknown or has no such memberships yields an empty list, not an error.
    std::vector<GUID> ids = CategoriesOf(clsid, u"Implemented Categories");
    return velmora::com::CreateGuidEnumerator(ids.data(), ULONG(ids.size()), out);
  }
  STDMETHODIMP EnumReqCategoriesOfClass(REFCLSID clsid, IEnumCATID** out) override {
    if (!out) return E_POINTER;
    std::vector<GUID> ids = CategoriesOf(clsid, u"Required Categories");
    return velmora::com::CreateGuidEnumerator(ids.data(), ULONG(ids.size()), out);
  }

 private:
  // Reads a string value in two calls, the first for its type and size and the second for the
  // data. out is assigned only on success.
  static bool Read(HKEY key, LPCWSTR name, std::u16string& out) {
    DWORD type = 0, cb = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &cb) != ERROR_SUCCESS || type != REG_SZ)
      return false;
    // One unit more than the data needs, which also keeps the buffer non-empty when cb is 0.
    std::u16string buf(cb / 2 + 1, u'\0');
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &cb) !=
        ERROR_SUCCESS)
      return false;
    buf.resize(cb / 2);
    // The stored size normally includes the terminator, which must not become part of the string:
    // 10 bytes give 5 units, cut to 4 characters.
    if (size_t z = buf.find(u'\0'); z != std::u16string::npos) buf.resize(z);
    out = buf;
    return true;
  }
  // Tests one class against both lists; a count of (ULONG)-1 skips that list's test. With all set,
  // each implemented category listed must be present, otherwise one is enough.
  static bool Matches(REFCLSID clsid, ULONG cImpl, const CATID impl[], ULONG cReq, const CATID req[],
                      bool all) {
    if (cImpl != ULONG(-1)) {
      std::vector<GUID> has = CategoriesOf(clsid, u"Implemented Categories");
      ULONG hits = 0;
      for (ULONG i = 0; i < cImpl; ++i) hits += Contains(has, impl[i]) ? 1 : 0;
      // An empty list excludes no class in either mode: with cImpl 0, hits equals cImpl, and the
      // other test needs a nonzero cImpl.
      if (all ? hits != cImpl : (cImpl && !hits)) return false;
    }
    if (cReq != ULONG(-1)) {
      // The test runs from the class's side: everything it requires must be among those offered. A
      // class requiring nothing passes, and with cReq 0 any requirement fails it.
      for (const GUID& needed : CategoriesOf(clsid, u"Required Categories")) {
        bool offered = false;
        for (ULONG i = 0; i < cReq && !offered; ++i) offered = req[i] == needed;
        if (!offered) return false;
      }
    }
    return true;
  }
};

// Creates category managers. The single instance is static, so its reference counts are constants
// and Release never deletes it.
class CCategoriesManagerFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      // No AddRef is needed, since this object does not live by its count.
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // A static object: references do not matter.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // The no-lock wrapper keeps managers out of the module's count, so a live one does not make
    // DllCanUnloadNow answer S_FALSE.
    auto* m = velmora::com::CComObjectNoLock<CCategoriesManager>::CreateOwned();
    if (!m) return E_OUTOFMEMORY;
    HRESULT hr = m->QueryInterface(riid, ppv);
    // Gives up the reference from CreateOwned. After a successful query the caller's reference
    // remains; after a refused riid this deletes the manager.
    m->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

}  // namespace

namespace velmora::com {

HRESULT GetCategoriesManagerClassObject(REFIID riid, void** ppv) {
  // Constructed on the first call and shared by all later ones.
  static CCategoriesManagerFactory factory;
  return factory.QueryInterface(riid, ppv);
}

HRESULT CreateGuidEnumerator(const GUID* guids, ULONG count, IEnumGUID** out) {
  // The GUIDs are copied into a vector first, so the caller's array may go away afterwards. A null
  // pointer is fine when count is 0, as with the data of an empty vector.
  return CEnumOf<GUID, IEnumGUID>::Create(std::vector<GUID>(guids, guids + count), out);
}

}  // namespace velmora::com
