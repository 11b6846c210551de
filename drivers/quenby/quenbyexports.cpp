// The library's exports: two classes, Quenby and Theta.
#include "quenby/quenby.h"

namespace {

// The table is a function-local static, so the pointer stays valid after the return. count is set
// by hand and must change together with the rows above it.
const ::velmora::com::ObjectEntry* QuenbyObjects(size_t& count) {
  static const ::velmora::com::ObjectEntry entries[] = {
      {&::pixdrop::DriverClassInfo<CQuenby>, &::velmora::com::CreateObject<CQuenby>},
      {&::pixdrop::DriverClassInfo<CTheta>, &::velmora::com::CreateObject<CTheta>}};
  count = 2;
  return entries;
}

// Declared ahead because the registration exports below need it, while its body needs
// DllRegisterServer to be declared first.
const void* ThisModule();

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                            LPVOID* ppv) {
  size_t count;
  const auto* entries = QuenbyObjects(count);
  return ::velmora::com::ServerGetClassObject(entries, count, clsid, iid, ppv);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return ::velmora::com::Module().DllCanUnloadNow();
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  HRESULT hr = QuenbyRegisterServer(CQuenby::Identity(), IDS_QUENBY_NAME, true, ThisModule());
  if (FAILED(hr)) return hr;
  hr = QuenbyRegisterServer(CTheta::Identity(), IDS_THETA_NAME, true, ThisModule());
  // Registration is all or nothing: when CTheta fails, CQuenby is withdrawn again, and the outcome
  // of that withdrawal is dropped so that the caller sees the first error.
  if (FAILED(hr)) QuenbyRegisterServer(CQuenby::Identity(), IDS_QUENBY_NAME, false, ThisModule());
  return hr;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  // Both removals run before either result is looked at, so a failure with one class doesn't leave
  // the other registered. CQuenby's failure takes precedence in the answer.
  const HRESULT theta = QuenbyRegisterServer(CTheta::Identity(), IDS_THETA_NAME, false, ThisModule());
  const HRESULT quenby = QuenbyRegisterServer(CQuenby::Identity(), IDS_QUENBY_NAME, false, ThisModule());
  return FAILED(quenby) ? quenby : theta;
}

extern "C" __attribute__((visibility("default"))) void VelmoraComBindHost(const VelmoraComHost* host) {
  ::velmora::com::BindHost(host);
}

namespace {
const void* ThisModule() { return reinterpret_cast<const void*>(&DllRegisterServer); }
}  // namespace
