// The library's exports: the class objects of Kelto and Kelto Plus, and their registration
// with the library's one type library.
#include "kelto/kelto.h"

namespace {

// The array is static because callers keep using the pointer after the return. The count is
// written by hand: another class needs it raised, along with calls of its own in the two
// registration functions.
const ::velmora::com::ObjectEntry* KeltoObjects(size_t& count) {
  static const ::velmora::com::ObjectEntry entries[] = {::velmora::com::ObjectEntry::For<CKelto>(),
                                                        ::velmora::com::ObjectEntry::For<CKeltoPlus>()};
  count = 2;
  return entries;
}

// A function defined in this library serves as the address that tells registration which module is
// meant.
const void* Address() { return reinterpret_cast<const void*>(&KeltoObjects); }

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid,
                                                                            LPVOID* ppv) {
  size_t n;
  const auto* e = KeltoObjects(n);
  return ::velmora::com::ServerGetClassObject(e, n, clsid, iid, ppv);
}
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return ::velmora::com::Module().DllCanUnloadNow();
}
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  HRESULT hr = kelto::UpdateRegistry(CKelto::Identity(), kelto::IDS_KELTO, true, Address());
  if (SUCCEEDED(hr))
    hr = kelto::UpdateRegistry(CKeltoPlus::Identity(), kelto::IDS_KELTO_PLUS, true, Address());
  if (SUCCEEDED(hr)) hr = pixdrop::RegisterDriverTypeLibrary(CKelto::Identity(), Address());
  // Undoes both classes whichever step failed, even one that was never reached, and still returns
  // the error that stopped the registration.
  if (FAILED(hr)) {
    kelto::UpdateRegistry(CKeltoPlus::Identity(), kelto::IDS_KELTO_PLUS, false, Address());
    kelto::UpdateRegistry(CKelto::Identity(), kelto::IDS_KELTO, false, Address());
  }
  return hr;
}
// Runs all three removals even if an early one fails, so one stuck key does not keep the rest. The
// first failure is returned: if the second and third fail, the caller gets the second's code.
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  const HRESULT a = kelto::UpdateRegistry(CKelto::Identity(), kelto::IDS_KELTO, false, Address());
  const HRESULT b = kelto::UpdateRegistry(CKeltoPlus::Identity(), kelto::IDS_KELTO_PLUS, false, Address());
  const HRESULT c = pixdrop::UnregisterDriverTypeLibrary(CKelto::Identity(), Address());
  return FAILED(a) ? a : FAILED(b) ? b : c;
}
extern "C" __attribute__((visibility("default"))) void VelmoraComBindHost(const VelmoraComHost* host) {
  ::velmora::com::BindHost(host);
}
