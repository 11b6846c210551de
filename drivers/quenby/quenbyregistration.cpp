// The two classes of the library register under their own display names, strings 103 and 104,
// where the framework's registration takes string 100 for its one class.
#include "framework/registration.h"
#include "quenby/quenby.h"

using namespace pixdrop;

HRESULT QuenbyRegisterServer(const DriverIdentity& identity, UINT nameId, bool doRegister,
                             const void* addressInModule) {
  try {
    DriverClassRegistration registration(identity);
    if (!registration.Open(nameId, addressInModule)) return SELFREG_E_CLASS;
    if (!doRegister) {
      const HRESULT unmarked = registration.UnmarkCategory();
      const HRESULT removed = registration.RemoveKeys();
      const HRESULT typeLib = UnregisterDriverTypeLibrary(identity, addressInModule);
      return FAILED(unmarked) || FAILED(removed) ? SELFREG_E_CLASS : typeLib;
    }
    const HRESULT hr = registration.Register();
    if (FAILED(hr)) return hr;
    return RegisterDriverTypeLibrary(identity, addressInModule);
  } catch (...) {
    return E_UNEXPECTED;
  }
}
