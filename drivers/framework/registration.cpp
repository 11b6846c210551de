#include "framework/registration.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "com/atlbase.h"
#include "com/comptr.h"
#include "com/registrar.h"
#include "com/typeinfo.h"
#include "framework/driverutil.h"
#include "framework/pixdrop.h"
#include "registry/registry.h"
#include "win32/lasterror.h"
#include "win32/resources.h"

namespace pixdrop {

const char16_t kDriverRegistryScript[] =
    u"HKEY_CLASSES_ROOT\r\n"
    u"{\r\n"
    u"\t%PROGID% = s '%NAME%'\r\n"
    u"\t{\r\n"
    u"\t\tCLSID = s '%CLSID%'\r\n"
    u"\t}\r\n"
    u"\tNoRemove CLSID\r\n"
    u"\t{\r\n"
    u"\t\tForceRemove %CLSID% = s '%NAME%'\r\n"
    u"\t\t{\r\n"
    u"\t\t\tProgID = s '%PROGID%'\r\n"
    u"\t\t\tInprocServer32 = s '%MODULE%'\r\n"
    u"\t\t\t{\r\n"
    u"\t\t\t\tval ThreadingModel = s 'Apartment'\r\n"
    u"\t\t\t}\r\n"
    u"\t\t\tTypeLib = s '%LIBID%'\r\n"
    u"\t\t}\r\n"
    u"\t}\r\n"
    u"}\r\n";

namespace {

struct CategoryCollection {
  HMODULE module;
  std::vector<CATEGORYINFO> entries;
  bool failed = false;
};

BOOL CALLBACK CollectDescription(HMODULE module, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  auto* collection = reinterpret_cast<CategoryCollection*>(param);
  HRSRC block =
      FindResourceExW(module, RT_STRING, MAKEINTRESOURCE(IDS_CATEGORY_DESCRIPTION / 16 + 1), language);
  const char16_t* p =
      block ? static_cast<const char16_t*>(LockResource(LoadResource(module, block))) : nullptr;
  if (!p) {
    collection->failed = true;
    return FALSE;
  }
  const char16_t* end = p + SizeofResource(module, block) / sizeof(char16_t);
  for (UINT i = 0; i < IDS_CATEGORY_DESCRIPTION % 16 && p < end; ++i) p += 1 + *p;
  if (p >= end || *p == 0 || *p > 127) {
    collection->failed = true;
    return FALSE;
  }
  CATEGORYINFO info{};
  info.catid = CATID_PixdropDrivers;
  info.lcid = language;
  std::memcpy(info.szDescription, p + 1, *p * sizeof(OLECHAR));
  info.szDescription[*p] = 0;
  collection->entries.push_back(info);
  return TRUE;
}

std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

std::u16string ReadDefault(const std::u16string& path) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  char16_t buffer[1024];
  DWORD bytes = sizeof buffer - sizeof(char16_t), type = 0;
  const LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return {};
  buffer[bytes / sizeof(char16_t)] = 0;
  return buffer;
}

}  // namespace

HRESULT RegisterDriverCategory(ICatRegister* categories, HMODULE module) {
  CategoryCollection collection{module, {}};
  SetLastError(0);
  const BOOL enumerated =
      EnumResourceLanguagesW(module, RT_STRING, MAKEINTRESOURCE(IDS_CATEGORY_DESCRIPTION / 16 + 1),
                             &CollectDescription, reinterpret_cast<LONG_PTR>(&collection));
  if (!enumerated || collection.failed || collection.entries.empty()) return LastErrorResult();
  return categories->RegisterCategories(ULONG(collection.entries.size()), collection.entries.data());
}

DriverStringTable::DriverStringTable(const char16_t* driverName)
    : ResourceTableRegistrar(0x0409, {{IDS_DRIVER_NAME, driverName},
                                      {IDS_CATEGORY_DESCRIPTION, u"Velmora Bitmap Printers"},
                                      {IDS_NO_SIZE_FOUND, u"No size found for %1\"x%2\""}}) {}

HRESULT DriverUpdateRegistry(const DriverIdentity& identity, bool doRegister, const void* addressInModule) {
  try {
    CComPtr<ICatRegister> categories;
    if (FAILED(categories.CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_SERVER)))
      return SELFREG_E_CLASS;
    const HMODULE module = ResourceModuleFromAddress(addressInModule);
    const auto name = LoadStringThreadLocale(IDS_DRIVER_NAME, module);
    if (!name) return SELFREG_E_CLASS;
    const std::map<std::u16string, std::u16string> replacements = {
        {u"CLSID", velmora::com::GuidToString(identity.clsid)},
        {u"LIBID", velmora::com::GuidToString(identity.libid)},
        {u"NAME", *name},
        {u"PROGID", identity.progId},
        {u"MODULE", velmora::com::ModulePathOf(addressInModule)}};
    CATID category[] = {CATID_PixdropDrivers};
    if (!doRegister) {
      if (FAILED(categories->UnRegisterClassImplCategories(identity.clsid, 1, category)))
        return SELFREG_E_CLASS;
      if (FAILED(velmora::com::UpdateRegistryFromScript(kDriverRegistryScript, replacements, false)))
        return SELFREG_E_CLASS;
      return S_OK;
    }
    if (FAILED(RegisterDriverCategory(categories, module))) return SELFREG_E_CLASS;
    if (FAILED(velmora::com::UpdateRegistryFromScript(kDriverRegistryScript, replacements, true)))
      return SELFREG_E_CLASS;
    if (FAILED(categories->RegisterClassImplCategories(identity.clsid, 1, category))) {
      velmora::com::UpdateRegistryFromScript(kDriverRegistryScript, replacements, false);
      return SELFREG_E_CLASS;
    }
    return S_OK;
  } catch (...) {
    return E_UNEXPECTED;
  }
}

// The library's entry is its identity alone: nothing calls a driver through IDispatch, so it
// describes no interfaces.
HRESULT RegisterDriverTypeLibrary(const DriverIdentity& identity, const void* addressInModule) {
  const std::u16string path = velmora::com::ModulePathOf(addressInModule);
  const std::u16string help = std::u16string(identity.libraryName) + u" 1.0 Type Library";
  const velmora::com::TypeLibraryInfo table = {
      identity.libid, identity.libraryName, 1, 0, 0, help.c_str(), nullptr, 0, nullptr, 0};
  CComPtr<ITypeLib> lib;
  HRESULT hr = velmora::com::CreateTypeLibFromTable(&table, &lib);
  if (SUCCEEDED(hr)) hr = RegisterTypeLib(lib, path.c_str(), FolderOf(path).c_str());
  return hr;
}

// Only while the keys still name this library: another driver with the same LIBID may have
// registered after it and owns them now.
HRESULT UnregisterDriverTypeLibrary(const DriverIdentity& identity, const void* addressInModule) {
  const std::u16string libid = u"TypeLib\\" + velmora::com::GuidToString(identity.libid);
  if (ReadDefault(libid + u"\\1.0\\0\\win32") != velmora::com::ModulePathOf(addressInModule)) return S_OK;
  UnRegisterTypeLib(identity.libid, 1, 0, 0, SYS_WIN32);
  return S_OK;
}

}  // namespace pixdrop
