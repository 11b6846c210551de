// The two classes of the library register under their own display names, strings 103 and 104,
// where the framework's registration takes string 100 for its one class.
#include <map>

#include "com/comptr.h"
#include "com/registrar.h"
#include "framework/driverutil.h"
#include "quenby/quenby.h"
#include "win32/resources.h"

using namespace pixdrop;

HRESULT QuenbyRegisterServer(const DriverIdentity& identity, UINT nameId, bool doRegister,
                             const void* addressInModule) {
  try {
    CComPtr<ICatRegister> categories;
    if (FAILED(categories.CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_SERVER)))
      return SELFREG_E_CLASS;
    const HMODULE module = ResourceModuleFromAddress(addressInModule);
    const auto name = LoadStringThreadLocale(nameId, module);
    if (!name) return SELFREG_E_CLASS;
    const std::map<std::u16string, std::u16string> replacements = {
        {u"CLSID", velmora::com::GuidToString(identity.clsid)},
        {u"LIBID", velmora::com::GuidToString(identity.libid)},
        {u"NAME", *name},
        {u"PROGID", identity.progId},
        {u"MODULE", velmora::com::ModulePathOf(addressInModule)}};
    CATID category[] = {CATID_PixdropDrivers};
    if (!doRegister) {
      const HRESULT unmarked = categories->UnRegisterClassImplCategories(identity.clsid, 1, category);
      const HRESULT removed =
          velmora::com::UpdateRegistryFromScript(kDriverRegistryScript, replacements, false);
      const HRESULT typeLib = UnregisterDriverTypeLibrary(identity, addressInModule);
      return FAILED(unmarked) || FAILED(removed) ? SELFREG_E_CLASS : typeLib;
    }
    if (FAILED(RegisterDriverCategory(categories, module))) return SELFREG_E_CLASS;
    if (FAILED(velmora::com::UpdateRegistryFromScript(kDriverRegistryScript, replacements, true)))
      return SELFREG_E_CLASS;
    if (FAILED(categories->RegisterClassImplCategories(identity.clsid, 1, category))) {
      velmora::com::UpdateRegistryFromScript(kDriverRegistryScript, replacements, false);
      return SELFREG_E_CLASS;
    }
    return RegisterDriverTypeLibrary(identity, addressInModule);
  } catch (...) {
    return E_UNEXPECTED;
  }
}
