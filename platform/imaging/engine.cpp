/*
 * Makes the engine's classes creatable through COM in this process. RegisterEngineClasses runs a
 * fixed chain once, in which RegisterOne turns a creator function into a class factory, registers
 * it under its class identifier and records the cookie it gets back. The first failure ends the
 * chain, and its HRESULT is kept and returned to later callers without another try. RevokeAll uses
 * the recorded cookies at exit, so the cookie list must outlive it.
 */
#include <cstdlib>
#include <mutex>
#include <vector>

#include "com/atlbase.h"
#include "imaging/bitmapfile.h"
#include "imaging/chromakeyprofiles.h"
#include "imaging/curvedtext.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/effects.h"
#include "imaging/holderfilters.h"
#include "imaging/lut.h"
#include "imaging/luteditor.h"
#include "imaging/nameselement.h"
#include "imaging/raster.h"
#include "imaging/textobject.h"
#include "imaging/vectorgraphic.h"
#include "imaging/yvoimage.h"

namespace yvoImage {
namespace {

// Built on the first call and shared by registration and revocation. It has no lock of its own:
// the pushes happen inside the call_once below.
std::vector<DWORD>& Cookies() {
  static std::vector<DWORD> cookies;
  return cookies;
}

// Revoked at exit so that the runtime lets go of the factories before the process ends.
void RevokeAll() {
  for (DWORD cookie : Cookies()) CoRevokeClassObject(cookie);
  // Emptied so that a second run would find no cookie to revoke again.
  Cookies().clear();
}

// Makes the factory, registers it and keeps the cookie; a failure at either step is returned and
// leaves no cookie behind.
HRESULT RegisterOne(REFCLSID clsid, velmora::com::CreatorFunc creator) {
  IClassFactory* factory = nullptr;
  HRESULT hr =
      velmora::com::CreateClassFactory(creator, uuidof<IClassFactory>(), reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  DWORD cookie = 0;
  // In-process and multiple use: this one registration serves repeated creation calls.
  hr = CoRegisterClassObject(clsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  // Gives back the reference from CreateClassFactory whether or not registration worked. A
  // registered factory lives on through the reference COM holds until the cookie is revoked.
  factory->Release();
  if (SUCCEEDED(hr)) Cookies().push_back(cookie);
  return hr;
}

}  // namespace

HRESULT RegisterEngineClasses() {
  // Threads that arrive during the first call wait in call_once, so they read result after the
  // chain has ended.
  static std::once_flag once;
  static HRESULT result = S_OK;
  std::call_once(once, [] {
    // Builds the vector before atexit is called below. Exit work runs in reverse order, so
    // RevokeAll then runs before the vector is destroyed; without this line a failure of the first
    // registration would leave the vector unbuilt at that point.
    Cookies();
    result = RegisterOne(CLSID_Raster, &velmora::com::CreateObject<CRaster>);
    // This test guards the rest of the chain: after a failure the remaining steps are skipped and
    // result keeps the first error. A new class needs the same test, or it would overwrite that
    // error.
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_ChromaKeyProfiles, &velmora::com::CreateObject<CChromaKeyProfiles>);
    if (SUCCEEDED(result)) result = RegisterOne(CLSID_Lut, &velmora::com::CreateObject<CLut>);
    if (SUCCEEDED(result)) result = RegisterOne(CLSID_LutEditor, &velmora::com::CreateObject<CLutEditor>);
    if (SUCCEEDED(result)) result = RegisterOne(CLSID_BitmapFile, &velmora::com::CreateObject<CBitmapFile>);
    // The design side: templates, the item lists a parse fills, image sets and texts.
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_DesignTemplate, &velmora::com::CreateObject<CCompositeImage>);
    if (SUCCEEDED(result)) result = RegisterOne(CLSID_ItemList, &velmora::com::CreateObject<CItemList>);
    if (SUCCEEDED(result)) result = RegisterOne(CLSID_ImageSet, &velmora::com::CreateObject<CImageSets>);
    if (SUCCEEDED(result)) result = RegisterOne(CLSID_Text, &velmora::com::CreateObject<CTextObject>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_DropShadowEffect, &velmora::com::CreateObject<CDropShadowEffect>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_OuterGlowEffect, &velmora::com::CreateObject<COuterGlowEffect>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_InnerGlowEffect, &velmora::com::CreateObject<CInnerGlowEffect>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_OutlineEffect, &velmora::com::CreateObject<COutlineEffect>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_BevelEmbossEffect, &velmora::com::CreateObject<CBevelEmbossEffect>);
    if (SUCCEEDED(result)) result = RegisterOne(CLSID_EffectList, &velmora::com::CreateObject<CEffectList>);
    if (SUCCEEDED(result)) result = RegisterOne(CLSID_Barcode, &velmora::com::CreateObject<CLinearBarcode>);
    if (SUCCEEDED(result)) result = RegisterOne(CLSID_Barcode2D, &velmora::com::CreateObject<CBarcode2D>);
    if (SUCCEEDED(result)) result = RegisterOne(CLSID_Fill, &velmora::com::CreateObject<CFill>);
    if (SUCCEEDED(result)) result = RegisterOne(CLSID_CurvedText, &velmora::com::CreateObject<CCurvedText>);
    if (SUCCEEDED(result)) result = RegisterOne(CLSID_Layout, &velmora::com::CreateObject<CPictureLayout>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_ImageHolder, &velmora::com::CreateObject<CPictureHolder>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_ImageHolder2, &velmora::com::CreateObject<CVectorHolder>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_VectorGraphic, &velmora::com::CreateObject<CVectorGraphic>);
    if (SUCCEEDED(result)) result = RegisterOne(CLSID_BlockArea, &velmora::com::CreateObject<CBlockArea>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_MainBlockArea, &velmora::com::CreateObject<CMainBlockArea>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_UnfeaturedArea, &velmora::com::CreateObject<CUnfeaturedArea>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_FeaturedArea, &velmora::com::CreateObject<CFeaturedArea>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_PageReference, &velmora::com::CreateObject<CPageReference>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_LabelledHolder, &velmora::com::CreateObject<CLabelledHolder>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_NamesElement, &velmora::com::CreateObject<CNamesElement>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_BlackWhiteFilter, &velmora::com::CreateObject<CBlackWhiteFilter>);
    if (SUCCEEDED(result)) result = RegisterOne(CLSID_SepiaFilter, &velmora::com::CreateObject<CSepiaFilter>);
    if (SUCCEEDED(result))
      result = RegisterOne(CLSID_CrossProcessFilter, &velmora::com::CreateObject<CCrossProcessFilter>);
    // Reached after a failed chain too, so that classes registered before the failure are also
    // revoked: if the third step fails, two cookies are waiting.
    std::atexit(RevokeAll);
  });
  return result;
}

}  // namespace yvoImage
