#include <cstdlib>
#include <mutex>
#include <vector>

#include "com/atlbase.h"
#include "imaging/chromakeyprofiles.h"
#include "imaging/raster.h"
#include "imaging/yvoimage.h"

namespace yvoImage {
namespace {

std::vector<DWORD>& Cookies() {
  static std::vector<DWORD> cookies;
  return cookies;
}

// Revoked at exit so that the runtime lets go of the factories before the process ends.
void RevokeAll() {
  for (DWORD cookie : Cookies()) CoRevokeClassObject(cookie);
  Cookies().clear();
}

HRESULT RegisterOne(REFCLSID clsid, velmora::com::CreatorFunc creator) {
  IClassFactory* factory = nullptr;
  HRESULT hr =
      velmora::com::CreateClassFactory(creator, uuidof<IClassFactory>(), reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  DWORD cookie = 0;
  hr = CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  factory->Release();
  if (SUCCEEDED(hr)) Cookies().push_back(cookie);
  return hr;
}

}  // namespace

HRESULT RegisterEngineClasses() {
  static std::once_flag once;
  static HRESULT result = S_OK;
  std::call_once(once, [] {
    Cookies();
    result = RegisterOne(CLSID_Raster, &velmora::com::CreateObject<CRaster>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_ChromaKeyProfiles, &velmora::com::CreateObject<CChromaKeyProfiles>);
    std::atexit(RevokeAll);
  });
  return result;
}

}  // namespace yvoImage
