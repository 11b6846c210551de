/*
 * Clones one element of a composite image, puts the clone in the element's place and hands it
 * back, and registers this step together with the info source filling as hooks for composite page
 * rendering.
 */
#include "output/renderreplacewithcopy.h"

#include "com/comdef.h"
#include "core/myexception.h"
#include "output/renderfill.h"
#include "pages/compositepagerender.h"

CComPtr<IUnknown> RenderReplaceWithCopy(IUnknown* parent, IUnknown* object, bool keepIdentity) {
  if (!object) return nullptr;
  if (!parent) throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", "render", __LINE__);
  CComQIPtr<yvoImage::IImageComposite> composite(parent);
  CComQIPtr<yvoImage::IImage> original(object);
  if (!composite || !original) _com_issue_error(E_POINTER);
  CComPtr<yvoImage::IImage> copy;
  HRESULT hr = original->Clone(&copy);
  if (FAILED(hr)) _com_issue_errorex(hr, original, uuidof<yvoImage::IImage>());
  if (!copy) _com_issue_error(E_POINTER);
  if (keepIdentity) {
    BYTE digest[16] = {};
    // Carrying the digest over is optional: if the original yields none, or the clone has no
    // IImageIdentity, the clone still goes in.
    if (SUCCEEDED(original->GetDigest(digest))) {
      CComQIPtr<yvoImage::IImageIdentity> identity(copy);
      if (identity) identity->SetDigest(digest);
    }
  }
  VARIANT at;
  VariantInit(&at);
  // The VARIANT only borrows object. No reference is taken, so it must not be cleared afterwards.
  at.vt = VT_UNKNOWN;
  at.punkVal = object;
  hr = composite->ReplaceItem(at, copy);
  if (FAILED(hr)) _com_issue_errorex(hr, composite, uuidof<yvoImage::IImageComposite>());
  return CComPtr<IUnknown>(static_cast<IUnknown*>(copy.p));
}

void RenderInstallCompositePageHooks() {
  CompositePageRenderHooks hooks;
  hooks.applyInfoSource = &RenderApplyInfoSource;
  hooks.replaceWithCopy = &RenderReplaceWithCopy;
  SetCompositePageRenderHooks(hooks);
}
