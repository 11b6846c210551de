// Registration of a driver library: its class keys from the registry script, its ProgID, its
// type-library keys and its mark in the drivers' component category.
#pragma once

#include <map>
#include <string>

#include "com/combase.h"
#include "com/comptr.h"
#include "win32/resources.h"

namespace velmora::com {
struct TypeLibraryInfo;
}

namespace pixdrop {

struct DriverIdentity {
  CLSID clsid;
  GUID libid;
  const char16_t* progId;       // "Velmora.Pixdrop.<coclass>"
  const char16_t* libraryName;  // type library help string: "<name> 1.0 Type Library"
};

// String ids every driver's table holds.
inline constexpr UINT IDS_DRIVER_NAME = 100;
inline constexpr UINT IDS_CATEGORY_DESCRIPTION = 101;
inline constexpr UINT IDS_NO_SIZE_FOUND = 205;

// A driver's string table (US English): its name beside the texts every driver shares. Defined
// at namespace scope in the driver's library, so that the table belongs to that module.
class DriverStringTable : public ResourceTableRegistrar {
 public:
  explicit DriverStringTable(const char16_t* driverName);
};

// The type library a driver library carries as its resource TYPELIB 1; defined at namespace
// scope in the driver's library beside its string table.
class DriverTypeLibrary : public ResourceTableRegistrar {
 public:
  explicit DriverTypeLibrary(const velmora::com::TypeLibraryInfo& typeLibrary);
};
// A driver's type library: version 1.0, US English, "<name> 1.0 Type Library".
#define PIXDROP_DRIVER_TYPE_LIBRARY(libid, name)                                 \
  ::velmora::com::TypeLibraryInfo {                                              \
    libid, name, 1, 0, 0x0409, name u" 1.0 Type Library", nullptr, 0, nullptr, 0 \
  }

// The registry script every driver runs, with %MODULE% and the other replacements.
extern const char16_t kDriverRegistryScript[];

// The steps every driver library takes for one of its coclasses; libraries differ only in the
// string that names the class and in how they unregister.
class DriverClassRegistration {
 public:
  explicit DriverClassRegistration(const DriverIdentity& identity) : m_identity(identity) {}
  // The category manager and the script's replacements, with the class's display name from
  // string nameString of the library holding addressInModule; false when either is missing.
  bool Open(UINT nameString, const void* addressInModule);
  // The drivers' category, the class keys and the class's mark in the category; the keys go
  // again when the mark fails. SELFREG_E_CLASS on any failure.
  HRESULT Register();
  HRESULT UnmarkCategory();
  HRESULT RemoveKeys();

 private:
  const DriverIdentity& m_identity;
  HMODULE m_module = nullptr;
  CComPtr<ICatRegister> m_categories;
  std::map<std::u16string, std::u16string> m_replacements;
};

// Registers or unregisters one coclass of the library holding addressInModule.
HRESULT DriverUpdateRegistry(const DriverIdentity& identity, bool doRegister, const void* addressInModule);
// One description of the drivers' category per language of string 101 in module.
HRESULT RegisterDriverCategory(ICatRegister* categories, HMODULE module);
// The type library the library carries (resource TYPELIB 1), or one made from the identity.
HRESULT RegisterDriverTypeLibrary(const DriverIdentity& identity, const void* addressInModule);
HRESULT UnregisterDriverTypeLibrary(const DriverIdentity& identity, const void* addressInModule);

}  // namespace pixdrop
