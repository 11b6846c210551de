/*
 * Serves the classes of a COM plug-in: it hands out their class factories and writes or removes
 * their registry entries. A request passes from ServerGetClassObject through CreateClassFactory to
 * a CComClassFactory, whose CreateInstance later calls the creator taken from the matching table
 * entry. Registration passes from ServerRegister through RegisterAll to RegisterServerClass for
 * one entry at a time, and a failing step is rolled back at both levels. Guarded wraps the three
 * Server functions, so that exceptions leave them as HRESULTs.
 */
#include "com/atlbase.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "com/comptr.h"
#include "registry/registry.h"
#include "win32/modules.h"

namespace velmora::com {

// Built on the first call, so even the constructor of a static object may lock the module;
// factories and counted objects share this one count.
CComModule& Module() {
  static CComModule module;
  return module;
}

namespace {

// An IID as two words, so a query compares words instead of calling memcmp.
inline uint64_t LowWord(const IID& iid) {
  uint64_t low;
  std::memcpy(&low, &iid, 8);
  return low;
}

inline uint64_t HighWord(const IID& iid) {
  uint64_t high;
  std::memcpy(&high, reinterpret_cast<const char*>(&iid) + 8, 8);
  return high;
}

}  // namespace

// Finds iid in the class's table and returns that interface with one reference added for the
// caller; *ppv stays null when nothing matches.
HRESULT CComObjectRootEx::InternalQueryInterface(void* object, const InterfaceEntry* entries, REFIID iid,
                                                 void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IUnknown* found = nullptr;
  const uint64_t low = LowWord(iid);
  const uint64_t high = HighWord(iid);
  if (low == LowWord(IID_IUnknown) && high == HighWord(IID_IUnknown)) {
    // COM tells objects apart by their IUnknown pointer, so this query has to give the same
    // pointer each time. That pointer comes from the first entry, which is why a table needs at
    // least one.
    found = entries[0].cast(object);
  } else {
    // Most entries differ in the first word already; a miss walks the whole list, so the second
    // word is read only where the first matches.
    for (const InterfaceEntry* e = entries; e->cast; ++e)
      if (LowWord(*e->iid) == low && HighWord(*e->iid) == high) {
        found = e->cast(object);
        break;
      }
  }
  if (!found) return E_NOINTERFACE;
  // The virtual AddRef decides who counts: a CComObject counts itself, while a contained object
  // passes the call to its outer object.
  found->AddRef();
  *ppv = found;
  return S_OK;
}

STDMETHODIMP CComClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!m_creator) return E_UNEXPECTED;
  try {
    return m_creator(outer, iid, ppv);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT CreateClassFactory(CreatorFunc creator, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  CComObject<CComClassFactory>* factory = nullptr;
  HRESULT hr = CComObject<CComClassFactory>::CreateInstance(&factory);
  if (FAILED(hr)) return hr;
  factory->SetCreator(creator);
  // CreateInstance delivers the factory with count 0, so this reference keeps it alive during the
  // query. On success the count goes 1, 2, 1 and the caller owns what is left; when iid is
  // refused, Release reaches 0 and deletes the factory.
  factory->AddRef();
  hr = factory->QueryInterface(iid, ppv);
  factory->Release();
  return hr;
}

namespace {

// Creates the key along with any missing parents, then sets one value in it. A null name means the
// key's default value; a null value creates the key alone.
LONG SetString(HKEY root, const std::u16string& path, LPCWSTR name, const char16_t* value) {
  HKEY key;
  LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  if (value) {
    size_t len = std::char_traits<char16_t>::length(value);
    // The size is in bytes and includes the terminator: "Both" gives (4 + 1) * 2 = 10.
    rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD((len + 1) * 2));
  }
  RegCloseKey(key);
  return rc;
}

// Returns false, with out unchanged, when the key or value is missing, the type is not REG_SZ or
// the text does not fit the buffer.
bool ReadDefault(const std::u16string& path, std::u16string& out) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  WCHAR buf[256];
  // One unit stays free for the terminator added below, since REG_SZ data may be stored without
  // one: cb is at most 510, which makes the last index 255.
  DWORD cb = sizeof buf - 2, type = 0;
  LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return false;
  buf[cb / 2] = 0;
  out = buf;
  return true;
}

// Removes a ProgID key only while it still names this class, so that unregistering one
// class never takes away another class's ProgID.
void RemoveProgId(const char16_t* progId, const std::u16string& clsidText) {
  if (!progId || !*progId) return;
  std::u16string named;
  if (ReadDefault(std::u16string(progId) + u"\\CLSID", named) && named != clsidText) return;
  RegDeleteTreeW(HKEY_CLASSES_ROOT, progId);
}

HRESULT FromWin32(LONG rc) { return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(DWORD(rc)); }

}  // namespace

HRESULT RegisterServerClass(const ClassInfo& info, const std::u16string& modulePath) {
  std::u16string clsidText = GuidToString(info.clsid);
  std::u16string clsidKey = u"CLSID\\" + clsidText;
  // The steps sit in a lambda so that each early return still passes the rollback below.
  auto step = [&]() -> HRESULT {
    // A stale registration of the same class goes first.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, clsidKey.c_str());
    LONG rc = SetString(HKEY_CLASSES_ROOT, clsidKey, nullptr, info.name);
    if (!rc) rc = SetString(HKEY_CLASSES_ROOT, clsidKey + u"\\InprocServer32", nullptr, modulePath.c_str());
    if (!rc && info.threadingModel)
      rc = SetString(HKEY_CLASSES_ROOT, clsidKey + u"\\InprocServer32", u"ThreadingModel",
                     info.threadingModel);
    if (!rc && info.progId) rc = SetString(HKEY_CLASSES_ROOT, clsidKey + u"\\ProgID", nullptr, info.progId);
    if (!rc && info.versionIndependentProgId)
      rc = SetString(HKEY_CLASSES_ROOT, clsidKey + u"\\VersionIndependentProgID", nullptr,
                     info.versionIndependentProgId);
    if (!rc && info.progId) {
      rc = SetString(HKEY_CLASSES_ROOT, info.progId, nullptr, info.name);
      if (!rc)
        rc = SetString(HKEY_CLASSES_ROOT, std::u16string(info.progId) + u"\\CLSID", nullptr,
                       clsidText.c_str());
    }
    if (!rc && info.versionIndependentProgId) {
      std::u16string vi = info.versionIndependentProgId;
      rc = SetString(HKEY_CLASSES_ROOT, vi, nullptr, info.name);
      if (!rc) rc = SetString(HKEY_CLASSES_ROOT, vi + u"\\CLSID", nullptr, clsidText.c_str());
      // CurVer leads from the version-independent name to the versioned one; if both names are
      // equal, the key would only point to itself.
      if (!rc && info.progId && vi != info.progId)
        rc = SetString(HKEY_CLASSES_ROOT, vi + u"\\CurVer", nullptr, info.progId);
    }
    if (rc) return FromWin32(rc);
    if (info.descriptionCount || info.implementedCount) {
      CComPtr<ICatRegister> cats;
      HRESULT hr = cats.CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER);
      if (FAILED(hr)) return hr;
      if (info.descriptionCount) {
        std::vector<CATEGORYINFO> descs(info.descriptionCount);
        for (ULONG i = 0; i < info.descriptionCount; ++i) {
          const CategoryDescription& d = info.categoryDescriptions[i];
          size_t len = std::char_traits<char16_t>::length(d.text);
          // szDescription has 128 units, enough for 127 characters and the terminator. A longer
          // text fails the registration instead of being cut.
          if (len > 127) return E_INVALIDARG;
          descs[i].catid = d.catid;
          descs[i].lcid = d.lcid;
          std::memcpy(descs[i].szDescription, d.text, (len + 1) * sizeof(OLECHAR));
        }
        hr = cats->RegisterCategories(info.descriptionCount, descs.data());
        if (FAILED(hr)) return hr;
      }
      if (info.implementedCount) {
        std::vector<CATID> ids(info.implementedCategories,
                               info.implementedCategories + info.implementedCount);
        hr = cats->RegisterClassImplCategories(info.clsid, ULONG(ids.size()), ids.data());
        if (FAILED(hr)) return hr;
      }
    }
    return S_OK;
  };
  HRESULT hr = step();
  if (FAILED(hr)) {
    // The result of the rollback is dropped, and the caller gets SELFREG_E_CLASS whichever step
    // failed.
    UnregisterServerClass(info);
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT UnregisterServerClass(const ClassInfo& info) {
  std::u16string clsidText = GuidToString(info.clsid);
  RemoveProgId(info.progId, clsidText);
  RemoveProgId(info.versionIndependentProgId, clsidText);
  LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"CLSID\\" + clsidText).c_str());
  // A class key that does not exist counts as removed, so unregistering twice succeeds.
  return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : SELFREG_E_CLASS;
}

std::u16string ModulePathOf(const void* address) {
  HMODULE module = win32::ModuleFromAddress(address);
  if (!module) return std::u16string();
  std::u16string path(4096, u'\0');
  DWORD n = GetModuleFileNameW(module, path.data(), DWORD(path.size()));
  // A truncated path returns the full buffer size and a failure returns 0. Both end as an empty
  // string, which RegisterAll refuses; up to 4095 characters pass.
  path.resize(n < path.size() ? n : 0);
  return path;
}

namespace {

// The exports have C linkage: no exception may leave them.
template <class F>
HRESULT Guarded(F f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

HRESULT RegisterAll(const ObjectEntry* entries, size_t count, const void* addressInModule) {
  std::u16string path = ModulePathOf(addressInModule);
  if (path.empty()) return SELFREG_E_CLASS;
  for (size_t i = 0; i < count; ++i) {
    HRESULT hr = RegisterServerClass(entries[i].info(), path);
    if (FAILED(hr)) {
      // RegisterServerClass has already undone entry i, so only the ones before it remain: a
      // failure at i = 2 unregisters 0 and 1.
      for (size_t k = 0; k < i; ++k) UnregisterServerClass(entries[k].info());
      return hr;
    }
  }
  return S_OK;
}

}  // namespace

HRESULT ServerGetClassObject(const ObjectEntry* entries, size_t count, REFCLSID clsid, REFIID iid,
                             void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  return Guarded([&]() -> HRESULT {
    // The first entry with this clsid wins. Its creator is only stored in the factory here; no
    // object exists until CreateInstance is called.
    for (size_t i = 0; i < count; ++i)
      if (entries[i].info().clsid == clsid) return CreateClassFactory(entries[i].create, iid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
  });
}

HRESULT ServerRegister(const ObjectEntry* entries, size_t count, const void* addressInModule) {
  return Guarded([&] { return RegisterAll(entries, count, addressInModule); });
}

HRESULT ServerUnregister(const ObjectEntry* entries, size_t count) {
  return Guarded([&] {
    HRESULT result = S_OK;
    // A failure does not end the loop, so the remaining classes are still removed; the last
    // failure is the one returned.
    for (size_t i = 0; i < count; ++i)
      if (HRESULT hr = UnregisterServerClass(entries[i].info()); FAILED(hr)) result = hr;
    return result;
  });
}

}  // namespace velmora::com
