// Engine elements whose pictures the page loads only while the engine draws them: the page
// advises its image-access sink on each element and fills or clears it when asked.
#include "com/comdef.h"
#include "core/myexception.h"
#include "imaging/holderfaces.h"
#include "imaging/holderparts.h"
#include "pages/page.h"
#include "pages/pagedigest.h"

namespace {

// COM promises the same IUnknown pointer for an object whichever interface is at hand, so this
// pointer can serve as the key of m_imageHolders. Null gives null.
CComPtr<IUnknown> HolderIdentityOf(IUnknown* object) {
  CComPtr<IUnknown> unknown;
  if (object) object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown));
  return unknown;
}

// Takes the content out of the element altogether, unlike ClearImageHolder, which leaves the
// holder in place and removes its picture.
void HolderShowNothing(IUnknown* object) {
  CComQIPtr<yvoImage::IImageHolder> hole(object);
  if (!hole) _com_issue_error(E_NOINTERFACE);
  const HRESULT hr = hole->SetContent(nullptr);
  if (FAILED(hr)) _com_issue_error(hr);
}

void HolderThrow(HRESULT hr, int line) { throw CMyException(hr, "HRESULT", __FILE__, line); }

}  // namespace

// An element without an image is emptied at once and not registered, so the engine's later
// requests for it find no entry. For the others the crop is read now and kept in the entry; a
// change to the view's crop after this call does not reach an element already watched.
void CPage::WatchImageHolder(IUnknown* object, int kind, const ImageViewKey& key, int level) {
  if (key.image.IsEmpty()) {
    HolderShowNothing(object);
    return;
  }
  const CCropScale crop = m_document ? m_document->GetImageCropScale(key.image, key.view) : CCropScale();
  ConnectImageHolder(object, kind, key.image, crop, level);
}

// Registers an element and advises the page on it. Kind and level are just stored here;
// FillImageHolder interprets them when the picture is asked for.
void CPage::ConnectImageHolder(IUnknown* object, int kind, const CString& image, const CCropScale& crop,
                               int level) {
  CComPtr<IUnknown> identity = HolderIdentityOf(object);
  // An element may be registered once. A second connection would overwrite the cookie needed to
  // end the first.
  if (identity && m_imageHolders.count(identity)) HolderThrow(E_UNEXPECTED, __LINE__);
  if (!object) HolderThrow(E_POINTER, __LINE__);
  CComPtr<IConnectionPointContainer> container;
  HRESULT hr = object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
  if (FAILED(hr)) HolderThrow(hr, __LINE__);
  CComPtr<IConnectionPoint> point;
  hr = container->FindConnectionPoint(yvoImage::IID_IImageAccessEvents, &point);
  if (FAILED(hr)) HolderThrow(hr, __LINE__);
  // The entry is made before Advise, which writes the cookie straight into it. If Advise fails the
  // entry is taken out again, so a registered element is always a connected one.
  HolderEntry& entry = m_imageHolders[identity];
  entry = HolderEntry{CComPtr<IUnknown>(object), kind, image, crop, level, 0};
  hr = point->Advise(GetControllingUnknown(), &entry.cookie);
  if (FAILED(hr)) {
    m_imageHolders.erase(identity);
    HolderThrow(hr, __LINE__);
  }
}

// Undoes ConnectImageHolder. A null or unregistered element is ignored, so a repeated call does no
// harm.
void CPage::DisconnectImageHolder(IUnknown* object) {
  CComPtr<IUnknown> identity = HolderIdentityOf(object);
  if (!identity) return;
  CComPtr<IConnectionPointContainer> container;
  CComPtr<IConnectionPoint> point;
  if (SUCCEEDED(object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))))
    container->FindConnectionPoint(yvoImage::IID_IImageAccessEvents, &point);
  auto it = m_imageHolders.find(identity);
  if (it == m_imageHolders.end()) return;
  // Copied before the entry is moved away. After Unadvise the page itself may be gone, so from
  // there on just local variables are used.
  const DWORD cookie = it->second.cookie;
  // The entry's reference goes only after the connection, which may hold the last one of the page.
  HolderEntry dropped = std::move(it->second);
  m_imageHolders.erase(it);
  if (point) point->Unadvise(cookie);
}

// Owners are counted apart from plain references, because the connections to the elements hold
// references to the page too, and the plain count alone would not show that the last owner has
// left. Each owner also takes one plain reference. The increment needs no memory ordering of its
// own.
void CPage::AddOwner() {
  m_owners.fetch_add(1, std::memory_order_relaxed);
  ExternalAddRef();
}

void CPage::ReleaseOwner() {
  // The owner's reference keeps the page while it lets go of what it holds.
  if (m_owners.fetch_sub(1, std::memory_order_acq_rel) == 1) OnOwnersGone();
  ExternalRelease();
}

// Loads the picture and its parts first, then finds or makes the element's holder, gives it
// identity, parts, crop and colour type, and sets the source last. A null object, a missing
// document or an unknown kind raises; an empty image just empties the element.
void CPage::FillImageHolder(IUnknown* object, const CString& image, const CCropScale& crop, int kind,
                            int level) {
  if (!object) HolderThrow(E_POINTER, __LINE__);
  if (image.IsEmpty()) {
    HolderShowNothing(object);
    return;
  }
  if (!m_document) HolderThrow(E_POINTER, __LINE__);
  CComPtr<yvoImage::IRaster> picture;
  // Kinds 0 and 1 take renditions 4 and 2 of the processed image; kind 2 loads the full picture
  // for final output.
  switch (kind) {
    case 0:
      picture = m_document->GetImageRendition(image, 4);
      break;
    case 1:
      picture = m_document->GetImageRendition(image, 2);
      break;
    case 2:
      picture = LoadImage(image);
      break;
    default:
      HolderThrow(E_UNEXPECTED, __LINE__);
  }
  CComPtr<IUnknown> mask;
  // The level says how much is left out: 0 gives picture, mask and background, 1 drops the
  // background, and 2 or more gives the picture alone.
  if (level < 2) mask = m_document->GetImageMask(image, kind == 2);
  CComPtr<IUnknown> background;
  if (level == 0) {
    const CString named = m_document->GetImageBackground(image);
    if (!named.IsEmpty()) {
      // Final output takes the background's own bitmap and lets the operator decide about a
      // missing file; the other kinds take its image at size code 2.
      if (kind == 2) {
        OnErrorAbortRetryIgnore ask;
        background = m_document->GetBackgroundBitmap(named, ask);
      } else {
        background = m_document->GetBackgroundImage(named, 2);
      }
    }
  }
  if (!picture) HolderThrow(E_FAIL, __LINE__);

  CComPtr<yvoImage::IPictureHolder> holder;
  CComQIPtr<yvoImage::IImageHolder> hole(object);
  // A holder left in the element by an earlier fill is used again, so repeated drawing does not
  // create a new one each time.
  if (hole) {
    CComPtr<IUnknown> content;
    if (SUCCEEDED(hole->GetContent(&content)) && content)
      content->QueryInterface(yvoImage::IID_IPictureHolder, reinterpret_cast<void**>(&holder));
  }
  if (!holder) {
    HRESULT hr = CoCreateInstance(yvoImage::CLSID_ImageHolder, nullptr, CLSCTX_ALL,
                                  yvoImage::IID_IPictureHolder, reinterpret_cast<void**>(&holder));
    if (hr == E_NOINTERFACE) HolderThrow(E_NOINTERFACE, __LINE__);
    if (FAILED(hr)) _com_issue_error(hr);
    if (hole) {
      hr = hole->SetContent(holder);
      if (FAILED(hr)) _com_issue_error(hr);
    }
  }
  CComQIPtr<yvoImage::IImage> holderImage(holder);
  if (!holderImage) HolderThrow(E_NOINTERFACE, __LINE__);

  // The digest is built from the settings that choose the picture, not from its pixels. The same
  // image, crop, kind and level give the same identity on each fill; a change in one of them gives
  // another.
  CMD5 md5;
  PageDigestPrefix(md5, "bitmap/image/");
  PageDigestText(md5, image);
  PageDigestDouble(md5, crop.CropX);
  PageDigestDouble(md5, crop.CropY);
  PageDigestDouble(md5, crop.Scale);
  PageDigestInt(md5, kind);
  PageDigestInt(md5, level);
  // The flag is always written, the two values just when it is set, so values that are not in use
  // cannot change the identity.
  PageDigestByte(md5, crop.Flag ? 1 : 0);
  if (crop.Flag) {
    PageDigestInt(md5, crop.Value1);
    PageDigestInt(md5, crop.Value2);
  }
  CPageDigest digest{};
  md5.Final(digest.data());
  CComQIPtr<yvoImage::IImageIdentity> identity(holder);
  // A holder without this interface is accepted here and simply gets no digest.
  if (identity) {
    const HRESULT hr = identity->SetDigest(digest.data());
    if (FAILED(hr)) _com_issue_error(hr);
  }

  if (CComQIPtr<yvoImage::IHolderParts> parts(holder); parts) {
    if (mask) parts->SetMask(mask);
    if (background) parts->SetBackground(background);
  }
  // The image's crop, or its view's: without it a frame that names a view shows the plain image.
  if (CComQIPtr<yvoImage::IHolderCrop> cropFace(holder); cropFace) {
    for (const HRESULT set :
         {cropFace->put_CropX(crop.CropX), cropFace->put_CropY(crop.CropY), cropFace->put_Scale(crop.Scale)})
      if (FAILED(set)) _com_issue_error(set);
  }
  HRESULT hr = holderImage->SetNamedValue(_bstr_t(u"_Orlenth_IcmTransform"),
                                          _variant_t(LONG(m_document->GetImageType(image))));
  if (FAILED(hr)) _com_issue_error(hr);

  // The named values must be set before the branch below, which returns without setting a source.
  if (kind == 2) {
    SetFinalNamedValues(holderImage, image);
    // With a storage the holder refers to the picture only through its named values.
    if (m_imageStorage) {
      StoreFinalPicture(picture, image);
      return;
    }
  }
  hr = holder->SetSource(picture);
  if (FAILED(hr)) _com_issue_error(hr);
}

// Drops the picture but leaves the holder as the element's content, where the next fill finds it.
// Missing interfaces or content mean there is nothing to clear.
void CPage::ClearImageHolder(IUnknown* object) {
  CComQIPtr<yvoImage::IImageHolder> hole(object);
  if (!hole) return;
  CComPtr<IUnknown> content;
  if (FAILED(hole->GetContent(&content)) || !content) return;
  CComQIPtr<yvoImage::IPictureHolder> holder(content);
  if (holder) holder->SetSource(nullptr);
}

bool CPage::FillRegistered(IUnknown* object, bool everything) {
  try {
    auto it = m_imageHolders.find(HolderIdentityOf(object).p);
    if (it == m_imageHolders.end()) return false;
    // A copy, not a reference: loading can run other code, and the element may be disconnected
    // meanwhile. The copy also keeps the element alive until the fill is done.
    const HolderEntry entry = it->second;
    // A request for everything overrides the stored level with 0, so an entry of level 2 gets its
    // mask and background too.
    FillImageHolder(entry.object, entry.image, entry.crop, entry.kind, everything ? 0 : entry.level);
    return true;
  } catch (...) {
    // Nothing may reach the engine; the element shows no picture.
    return false;
  }
}

void CPage::ClearRegistered(IUnknown* object) {
  try {
    auto it = m_imageHolders.find(HolderIdentityOf(object).p);
    if (it == m_imageHolders.end()) return;
    // Holds its own reference, so the element outlives the call even if its entry goes away.
    const CComPtr<IUnknown> target = it->second.object;
    ClearImageHolder(target);
  } catch (...) {
  }
}

// The sink is a part of the page and has no reference count of its own. Its three IUnknown methods
// go to the page, so a connection to the sink keeps the whole page alive.
STDMETHODIMP CPage::XImageAccessEventsSink::QueryInterface(REFIID iid, void** ppv) {
  METHOD_PROLOGUE(CPage, ImageAccessEventsSink)
  return pThis->ExternalQueryInterface(&iid, ppv);
}
STDMETHODIMP_(ULONG) CPage::XImageAccessEventsSink::AddRef() {
  METHOD_PROLOGUE(CPage, ImageAccessEventsSink)
  return pThis->ExternalAddRef();
}
STDMETHODIMP_(ULONG) CPage::XImageAccessEventsSink::Release() {
  METHOD_PROLOGUE(CPage, ImageAccessEventsSink)
  return pThis->ExternalRelease();
}
STDMETHODIMP_(LONG) CPage::XImageAccessEventsSink::OnPictureNeeded(IUnknown* object) {
  // The engine calls in from outside, so the module's own MFC state is made current before page
  // code runs.
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  METHOD_PROLOGUE(CPage, ImageAccessEventsSink)
  return pThis->FillRegistered(object, false) ? -1 : 0;
}
STDMETHODIMP_(void) CPage::XImageAccessEventsSink::OnPictureReleased(IUnknown* object) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  METHOD_PROLOGUE(CPage, ImageAccessEventsSink)
  pThis->ClearRegistered(object);
}
// Answers with the same -1 that the picture requests use for success, and does nothing else.
STDMETHODIMP_(LONG) CPage::XImageAccessEventsSink::OnReserved5(IUnknown*) { return -1; }
STDMETHODIMP_(void) CPage::XImageAccessEventsSink::OnReserved6(IUnknown*) {}
// As OnPictureNeeded, but with mask and background whatever level was registered.
STDMETHODIMP_(LONG) CPage::XImageAccessEventsSink::OnFullPictureNeeded(IUnknown* object) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  METHOD_PROLOGUE(CPage, ImageAccessEventsSink)
  return pThis->FillRegistered(object, true) ? -1 : 0;
}
STDMETHODIMP_(void) CPage::XImageAccessEventsSink::OnFullPictureReleased(IUnknown* object) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  METHOD_PROLOGUE(CPage, ImageAccessEventsSink)
  pThis->ClearRegistered(object);
}
