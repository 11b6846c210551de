// The library's exports: the class object of JdsControl, and registration through the
// library's registry script and type library.
#include "ristow/jdscontrol.h"

namespace {

// The table is a function-local static, so the returned pointer stays valid after the call. The
// count is written by hand and has to follow the number of entries: a class added to the array but
// not counted would never be found.
const ::velmora::com::ObjectEntry* RistowObjects(size_t& count) {
  static const ::velmora::com::ObjectEntry entries[] = {
      ::velmora::com::ObjectEntry::For<ristow::CJdsControl>()};
  count = 1;
  return entries;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                            LPVOID* ppv) {
  // RistowObjects sets n before it returns, so it has to run before the lookup reads the count.
  size_t n;
  const auto* e = RistowObjects(n);
  return ::velmora::com::ServerGetClassObject(e, n, clsid, iid, ppv);
}
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return ::velmora::com::Module().DllCanUnloadNow();
}
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  // Each registration function passes its own address, a pointer that lies inside this library.
  return ristow::RegisterRistow(reinterpret_cast<const void*>(&DllRegisterServer));
}
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return ristow::UnregisterRistow(reinterpret_cast<const void*>(&DllUnregisterServer));
}
extern "C" __attribute__((visibility("default"))) void VelmoraComBindHost(const VelmoraComHost* host) {
  ::velmora::com::BindHost(host);
}
