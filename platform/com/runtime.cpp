/*
 * A COM runtime for in-process servers: thread initialization, class look-up, object creation and
 * the loading and unloading of server libraries. CoCreateInstance gets a factory through
 * CoGetClassObject, which calls through the table from HostRuntime(). LocalGetClassObject looks
 * first among the classes registered by the running program, then at the built-in categories
 * manager, and last in the registry for a library to load. Registrations and loaded libraries are
 * shared by all threads under g_runtimeMutex; the initialization count belongs to each thread.
 */
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "com/catmgr.h"
#include "com/combase.h"
#include "registry/registry.h"
#include "win32/modules.h"

using velmora::com::GuidToString;

namespace {

struct ThreadInit {
  int count = 0;
  DWORD model = 0;
};
thread_local ThreadInit t_init;

struct ClassEntry {
  CLSID clsid;
  // Holds one reference, taken by CoRegisterClassObject and given up by CoRevokeClassObject.
  IUnknown* object;
  DWORD context;
  DWORD flags;
  // Set once a single-use registration has been chosen; later look-ups pass over it.
  bool used;
};

struct Library {
  std::u16string path;
  HMODULE module;
  LPFNGETCLASSOBJECT getClassObject;
  // Null when the library doesn't export DllCanUnloadNow; such a library stays loaded.
  LPFNCANUNLOADNOW canUnloadNow;
};

// Any strict order does for the look-up; two words compare in place of a call to memcmp, which
// every object creation paid a dozen times.
struct ClassIdLess {
  bool operator()(const CLSID& a, const CLSID& b) const {
    // Copied rather than read through a cast pointer, because a CLSID need not be aligned for
    // 64-bit access.
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, &a, 8);
    std::memcpy(&a1, reinterpret_cast<const char*>(&a) + 8, 8);
    std::memcpy(&b0, &b, 8);
    std::memcpy(&b1, reinterpret_cast<const char*>(&b) + 8, 8);
    return a0 != b0 ? a0 < b0 : a1 < b1;
  }
};

// Recursive because foreign code runs while it is held, such as a library's initializers or a
// class object's QueryInterface, and may call back into this runtime on the same thread.
std::recursive_mutex g_runtimeMutex;
// The registrations of each class by cookie, so that a creation finds its class without walking
// every registration of the process; the cookie says which class a revocation removes.
std::map<CLSID, std::map<DWORD, ClassEntry>, ClassIdLess> g_classes;
std::map<DWORD, CLSID> g_classCookies;
// Cookies count upwards, so the last entry in a class's map is its latest registration.
// LocalGetClassObject relies on this when it walks backwards.
DWORD g_nextCookie = 1;
std::vector<Library> g_libraries;

// The default value of a key below HKEY_CLASSES_ROOT; false when key or value is missing.
bool ReadClassesString(const std::u16string& path, std::u16string& out, bool* keyExists = nullptr) {
  HKEY key;
  if (keyExists) *keyExists = false;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  if (keyExists) *keyExists = true;
  DWORD type = 0, cb = 0;
  bool ok = false;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &cb) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // cb counts bytes. For abc stored with its terminator it is 8: the buffer gets 5 units, is cut
    // to 4, and then to 3 at the zero. The spare unit allows for values stored without a
    // terminator.
    std::u16string buf(cb / 2 + 1, u'\0');
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &cb) ==
        ERROR_SUCCESS) {
      buf.resize(cb / 2);
      if (size_t z = buf.find(u'\0'); z != std::u16string::npos) buf.resize(z);
      out = buf;
      ok = true;
    }
  }
  RegCloseKey(key);
  return ok;
}

// Loads each path once and hands out a copy of its entry, so the caller needs no lock to use it.
// Paths are compared as written, so two spellings of one file make two entries.
HRESULT LoadServer(const std::u16string& path, Library& out) {
  std::lock_guard<std::recursive_mutex> lock(g_runtimeMutex);
  for (const Library& lib : g_libraries)
    if (lib.path == path) {
      out = lib;
      return S_OK;
    }
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  Library lib{path, module, reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject")),
              reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"))};
  if (!lib.getClassObject) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  // An optional export. A library that has it receives the host's runtime table before it is asked
  // for a class object.
  if (auto bind = reinterpret_cast<LPFNBINDHOST>(GetProcAddress(module, "VelmoraComBindHost")))
    bind(velmora::com::HostRuntime());
  g_libraries.push_back(lib);
  out = lib;
  return S_OK;
}

}  // namespace

namespace velmora::com {

HRESULT LocalGetClassObject(REFCLSID rclsid, DWORD ctx, LPVOID, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_runtimeMutex);
    // The latest registration of a class shadows earlier ones until it is revoked.
    if (auto registered = g_classes.find(rclsid); registered != g_classes.end())
      for (auto it = registered->second.rbegin(); it != registered->second.rend(); ++it) {
        ClassEntry& entry = it->second;
        // One shared context bit is enough for a match.
        if (!(entry.context & ctx) || entry.used) continue;
        if (entry.flags == REGCLS_SINGLEUSE) entry.used = true;
        // Still under the lock, so that another thread can't revoke the registration and release
        // the object during the query.
        return entry.object->QueryInterface(riid, ppv);
      }
  }
  // The remaining sources run inside the process, so a request for other contexts only ends here.
  if (!(ctx & (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER))) return REGDB_E_CLASSNOTREG;
  if (rclsid == CLSID_StdComponentCategoriesMgr) return GetCategoriesManagerClassObject(riid, ppv);
  std::u16string clsidKey = u"CLSID\\" + GuidToString(rclsid);
  std::u16string path;
  if (!ReadClassesString(clsidKey + u"\\InprocServer32", path) || path.empty()) return REGDB_E_CLASSNOTREG;
  Library lib;
  if (HRESULT hr = LoadServer(path, lib); FAILED(hr)) return hr;
  return lib.getClassObject(rclsid, riid, ppv);
}

}  // namespace velmora::com

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
  DWORD model = coInit & COINIT_APARTMENTTHREADED;
  // The refused call isn't counted, so the caller must not balance it with CoUninitialize.
  if (t_init.count > 0 && t_init.model != model) return RPC_E_CHANGED_MODE;
  t_init.model = model;
  // S_FALSE is a success too: a nested call counts and needs its own CoUninitialize.
  return t_init.count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  // Surplus calls are ignored. Once the count is back at 0, the thread may choose another model.
  if (t_init.count > 0) --t_init.count;
}

HRESULT OleInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }
void OleUninitialize() { CoUninitialize(); }

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD ctx, LPVOID reserved, REFIID riid, LPVOID* ppv) {
  return velmora::com::HostRuntime()->getClassObject(rclsid, ctx, reserved, riid, ppv);
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN outer, DWORD ctx, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, ctx, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, riid, ppv);
  factory->Release();
  // Clears whatever a failing factory may have left, so the caller sees null on every failure.
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD ctx, DWORD flags, LPDWORD lpdwRegister) {
  if (!pUnk || !lpdwRegister) return E_INVALIDARG;
  std::lock_guard<std::recursive_mutex> lock(g_runtimeMutex);
  DWORD cookie = g_nextCookie;
  g_classCookies.emplace(cookie, rclsid);
  // Both maps must hold the cookie or neither, since CoRevokeClassObject goes from one to the
  // other without checking. If the second insertion throws, the first is undone, and no reference
  // has been taken yet.
  try {
    g_classes[rclsid].emplace(cookie, ClassEntry{rclsid, pUnk, ctx, flags, false});
  } catch (...) {
    g_classCookies.erase(cookie);
    throw;
  }
  ++g_nextCookie;
  pUnk->AddRef();
  *lpdwRegister = cookie;
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister) {
  IUnknown* object;
  {
    std::lock_guard<std::recursive_mutex> lock(g_runtimeMutex);
    auto cookie = g_classCookies.find(dwRegister);
    if (cookie == g_classCookies.end()) return CO_E_OBJNOTREG;
    auto registered = g_classes.find(cookie->second);
    auto it = registered->second.find(dwRegister);
    object = it->second.object;
    registered->second.erase(it);
    // Dropping the empty map keeps g_classes to classes that still have a registration.
    if (registered->second.empty()) g_classes.erase(registered);
    g_classCookies.erase(cookie);
  }
  // After the lock is released, because the last Release may run the object's destructor and other
  // code with it.
  object->Release();
  return S_OK;
}

void CoFreeUnusedLibraries() { CoFreeUnusedLibrariesEx(0, 0); }

void CoFreeUnusedLibrariesEx(DWORD, DWORD) {
  std::vector<Library> candidates;
  {
    std::lock_guard<std::recursive_mutex> lock(g_runtimeMutex);
    // Works on a copy, so that each library is asked without the lock and removals don't disturb
    // the loop.
    candidates = g_libraries;
  }
  for (const Library& lib : candidates) {
    if (!lib.canUnloadNow || lib.canUnloadNow() != S_OK) continue;
    std::lock_guard<std::recursive_mutex> lock(g_runtimeMutex);
    // Looks the module up again, as another thread may have removed it meanwhile; FreeLibrary runs
    // only for an entry still in the list.
    for (auto it = g_libraries.begin(); it != g_libraries.end(); ++it)
      if (it->module == lib.module) {
        g_libraries.erase(it);
        FreeLibrary(lib.module);
        break;
      }
  }
}

HRESULT OleRun(LPUNKNOWN pUnknown) {
  if (!pUnknown) return E_INVALIDARG;
  IRunnableObject* runnable = nullptr;
  // An object without IRunnableObject has no separate running state, so there is nothing to do and
  // the call succeeds.
  if (FAILED(pUnknown->QueryInterface(IID_IRunnableObject, reinterpret_cast<void**>(&runnable))) || !runnable)
    return S_OK;
  HRESULT hr = runnable->Run(nullptr);
  runnable->Release();
  return hr;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID out) {
  if (!progId || !out) return E_INVALIDARG;
  std::u16string text;
  std::u16string id(progId);
  if (!ReadClassesString(id + u"\\CLSID", text)) {
    // A version-independent ProgID may name its current version only.
    std::u16string current;
    // Follows one step only: App.Doc with CurVer App.Doc.2 leads to App.Doc.2\CLSID.
    if (!ReadClassesString(id + u"\\CurVer", current) || !ReadClassesString(current + u"\\CLSID", text)) {
      *out = GUID_NULL;
      return CO_E_CLASSSTRING;
    }
  }
  if (!velmora::com::GuidFromString(text, *out)) {
    *out = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return S_OK;
}

// The text is allocated with CoTaskMemAlloc, and the caller frees it with CoTaskMemFree. On
// failure *out is null.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  std::u16string progId;
  if (!ReadClassesString(u"CLSID\\" + GuidToString(clsid) + u"\\ProgID", progId) || progId.empty())
    return REGDB_E_CLASSNOTREG;
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc((progId.size() + 1) * sizeof(OLECHAR)));
  if (!*out) return E_OUTOFMEMORY;
  // Copies the terminator as well: a 3-unit ProgID takes 8 bytes.
  std::memcpy(*out, progId.c_str(), (progId.size() + 1) * sizeof(OLECHAR));
  return S_OK;
}
