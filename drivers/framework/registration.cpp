/*
 * Registers and unregisters a driver's COM class, its component category and its type library.
 * DriverUpdateRegistry drives the class part: it opens a DriverClassRegistration, which gathers
 * the category manager, the module and the script replacements, and then adds or removes the
 * entries. One script serves both directions, so the keys written and the keys removed stay in
 * step. The type library is handled separately by the last two functions. The category manager is
 * a COM object, so COM must be initialised on the calling thread.
 */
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

// The %...% names are filled from the replacements made in DriverClassRegistration::Open, so a new
// one needs an entry there too. NoRemove protects the shared CLSID key when a driver is
// unregistered, while ForceRemove clears the driver's own key before writing it anew. "Apartment"
// makes COM call each object only on the thread of the apartment it was created in.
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
  // Set by the callback when a language's text is missing or unusable, so that one bad language
  // fails the whole registration.
  bool failed = false;
};

// Called once per language of the string block; it adds one CATEGORYINFO with that language as its
// lcid. The string is found by walking the length-prefixed entries, as in FindInBlock.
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
  // szDescription holds 128 characters, so 127 is the longest text that leaves room for the
  // terminating zero set below.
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

// Keeps the trailing separator; a path without any folder gives an empty string.
std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"/\\");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

}  // namespace

HRESULT RegisterDriverCategory(ICatRegister* categories, HMODULE module) {
  CategoryCollection collection{module, {}};
  // Clears any stale error, since the callback can fail without setting one. LastErrorResult then
  // reports E_FAIL rather than an unrelated code.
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

DriverTypeLibrary::DriverTypeLibrary(const velmora::com::TypeLibraryInfo& typeLibrary)
    : ResourceTableRegistrar(
          0x0409, {},
          {{velmora::com::kTypeLibResourceType, MAKEINTRESOURCE(1), &typeLibrary, sizeof typeLibrary}}) {}

// Has to succeed before the other methods are used, since it fills the members they rely on. The
// class name comes from the module containing addressInModule, in the thread locale's language.
bool DriverClassRegistration::Open(UINT nameString, const void* addressInModule) {
  if (FAILED(m_categories.CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_SERVER)))
    return false;
  m_module = ResourceModuleFromAddress(addressInModule);
  const auto name = LoadStringThreadLocale(nameString, m_module);
  if (!name) return false;
  m_replacements = {{u"CLSID", velmora::com::GuidToString(m_identity.clsid)},
                    {u"LIBID", velmora::com::GuidToString(m_identity.libid)},
                    {u"NAME", *name},
                    {u"PROGID", m_identity.progId},
                    {u"MODULE", velmora::com::ModulePathOf(addressInModule)}};
  return true;
}

// The category is registered first, then the keys are written, and the class is marked last. If
// marking fails, the keys are taken out again, so no class stays registered outside the category.
HRESULT DriverClassRegistration::Register() {
  CATID category[] = {CATID_PixdropDrivers};
  if (FAILED(RegisterDriverCategory(m_categories, m_module))) return SELFREG_E_CLASS;
  if (FAILED(velmora::com::UpdateRegistryFromScript(kDriverRegistryScript, m_replacements, true)))
    return SELFREG_E_CLASS;
  if (FAILED(m_categories->RegisterClassImplCategories(m_identity.clsid, 1, category))) {
    RemoveKeys();
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

// Removes only this class's mark; the category itself stays for other drivers.
HRESULT DriverClassRegistration::UnmarkCategory() {
  CATID category[] = {CATID_PixdropDrivers};
  return m_categories->UnRegisterClassImplCategories(m_identity.clsid, 1, category);
}

HRESULT DriverClassRegistration::RemoveKeys() {
  return velmora::com::UpdateRegistryFromScript(kDriverRegistryScript, m_replacements, false);
}

HRESULT DriverUpdateRegistry(const DriverIdentity& identity, bool doRegister, const void* addressInModule) {
  try {
    DriverClassRegistration registration(identity);
    if (!registration.Open(IDS_DRIVER_NAME, addressInModule)) return SELFREG_E_CLASS;
    if (!doRegister) {
      // The mark is stored below the class's CLSID key, so it is removed while that key still
      // exists.
      if (FAILED(registration.UnmarkCategory())) return SELFREG_E_CLASS;
      if (FAILED(registration.RemoveKeys())) return SELFREG_E_CLASS;
      return S_OK;
    }
    return registration.Register();
  } catch (...) {
    // Exceptions, such as a failed allocation, must not leave through a COM registration call and
    // are turned into a result code.
    return E_UNEXPECTED;
  }
}

// The library describes no interfaces: nothing calls a driver through IDispatch. A library that
// carries no type library registers one made from its identity.
HRESULT RegisterDriverTypeLibrary(const DriverIdentity& identity, const void* addressInModule) {
  const std::u16string path = velmora::com::ModulePathOf(addressInModule);
  const std::u16string help = std::u16string(identity.libraryName) + u" 1.0 Type Library";
  // The table only points at the text of help, which therefore has to live until the library has
  // been created from it.
  const velmora::com::TypeLibraryInfo table = {
      identity.libid, identity.libraryName, 1, 0, 0x0409, help.c_str(), nullptr, 0, nullptr, 0};
  CComPtr<ITypeLib> lib;
  HRESULT hr = LoadTypeLib(path.c_str(), &lib);
  if (FAILED(hr)) {
    // Empties lib before its address is handed out a second time, so that no reference can be
    // overwritten unreleased.
    lib.Release();
    hr = velmora::com::CreateTypeLibFromTable(&table, &lib);
  }
  // Registers under the module's full path, which UnregisterDriverTypeLibrary later compares, with
  // the module's folder as help directory.
  if (SUCCEEDED(hr)) hr = RegisterTypeLib(lib, path.c_str(), FolderOf(path).c_str());
  return hr;
}

// Only while the keys still name this library: another driver with the same LIBID may have
// registered after it and owns them now.
HRESULT UnregisterDriverTypeLibrary(const DriverIdentity& identity, const void* addressInModule) {
  // The paths are compared as exact text, and a mismatch counts as success with nothing to do.
  if (velmora::com::RegisteredTypeLibPath(identity.libid, 1, 0) !=
      velmora::com::ModulePathOf(addressInModule))
    return S_OK;
  UnRegisterTypeLib(identity.libid, 1, 0, 0, SYS_WIN32);
  return S_OK;
}

}  // namespace pixdrop
