// The photograph and background holders of page elements, their identities and the one-time
// writing of final pictures into the print job's storage.
#include "com/comdef.h"
#include "core/myexception.h"
#include "imaging/holderparts.h"
#include "pages/page.h"
#include "pages/pagedigest.h"
#include "pages/renderimageholder.h"
#include "storage/storage.h"

namespace {

// Turns a failed result into a _com_error, so callers can set values one after another without
// checks.
void PageImagesSetValue(yvoImage::IImage* holder, const char16_t* name, const _variant_t& value) {
  const HRESULT hr = holder->SetNamedValue(_bstr_t(name), value);
  if (FAILED(hr)) _com_issue_error(hr);
}

// Finishes the digest, so the caller's md5 cannot be used afterwards. A holder that cannot take an
// identity is an error here.
void PageImagesSetIdentity(yvoImage::IImage* holder, CMD5& md5) {
  CPageDigest digest{};
  md5.Final(digest.data());
  CComQIPtr<yvoImage::IImageIdentity> identity(holder);
  if (!identity) _com_issue_error(E_NOINTERFACE);
  const HRESULT hr = identity->SetDigest(digest.data());
  if (FAILED(hr)) _com_issue_error(hr);
}

// A lower-case hex text of a digest.
CString PageImagesHex(const CPageDigest& digest) {
  static const char16_t kHex[] = u"0123456789abcdef";
  CString text;
  // High half first: the byte 0x3A becomes "3a", and each byte gives two characters.
  for (BYTE b : digest) {
    text += kHex[b >> 4];
    text += kHex[b & 15];
  }
  return text;
}

}  // namespace

// Builds a finished holder at once, where WatchImageHolder waits for the engine to ask. An empty
// image with a background gives the background alone; no document, no image or an invalid one
// gives null.
CComPtr<yvoImage::IImage> CPage::GetPageImage(const ImageViewKey& key, const CString& background, int kind,
                                              bool source) {
  if (key.image.IsEmpty() && !background.IsEmpty()) return GetBackgroundImage(background, kind);
  if (!m_document || key.image.IsEmpty() || !m_document->IsValidImage(key.image)) return nullptr;
  const CString& image = key.image;

  CComPtr<yvoImage::IRaster> picture;
  switch (kind) {
    // The source argument matters for this kind alone: it chooses between the rendition and the
    // answer of the cached lookup.
    case 0:
      picture =
          source ? m_document->GetImageRendition(image, 4) : m_document->GetCachedImageRendition(image, 4);
      break;
    case 1:
      picture = m_document->GetImageRendition(image, 2);
      break;
    case 2: {
      CComPtr<yvoImage::IImage> shared;
      // Asked before loading, since the full picture is the costly one. A hit may be null, which
      // says that an earlier attempt found no picture.
      if (m_finalImages->Find(key, background, shared)) return shared;
      picture = LoadImage(image);
      break;
    }
    default:
      break;
  }
  if (!picture) {
    // Under mode 2 a missing picture is remembered, so it is not loaded again.
    if (kind == 2) m_finalImages->Store(key, background, nullptr);
    return nullptr;
  }

  CComPtr<IUnknown> backgroundPicture;
  // Three cases: "-" asks for no background, an empty text takes the image's own if it is switched
  // on, and other text names the background to use.
  if (background != u"-") {
    const CString named = background.IsEmpty() ? m_document->GetImageBackground(image) : background;
    if (!named.IsEmpty()) {
      if (kind == 2) {
        OnErrorAbortRetryIgnore ask;
        backgroundPicture = m_document->GetBackgroundBitmap(named, ask);
      } else {
        backgroundPicture = m_document->GetBackgroundImage(named, 2);
      }
    }
  }
  CComPtr<IUnknown> mask = m_document->GetImageMask(image, kind == 2);
  const CCropScale crop = m_document->GetImageCropScale(image, key.view);

  CComPtr<yvoImage::IImage> holder =
      RenderCreateImageHolder(picture, mask, backgroundPicture, crop, kind == 2);
  if (!holder) _com_issue_error(E_POINTER);
  PageImagesSetValue(holder, u"_Orlenth_IcmTransform", _variant_t(LONG(m_document->GetImageType(image))));

  CMD5 md5;
  // The prefix keeps these digests apart from those of backgrounds and of the elements filled on
  // demand, which start with other texts. The order of the fields is part of the identity.
  PageDigestPrefix(md5, "page/image/");
  PageDigestText(md5, image);
  PageDigestInt(md5, 0);
  PageDigestText(md5, key.view);
  PageDigestInt(md5, 0);
  PageDigestText(md5, background);
  PageDigestInt(md5, -1);
  PageDigestInt(md5, kind);
  CPageDigest own{};
  // A copy is finished here because the original is still needed by the next call; both give the
  // same digest.
  CMD5(md5).Final(own.data());
  PageImagesSetIdentity(holder, md5);

  if (kind == 2) {
    // The shared identity names the picture alone; the holder's own identity, kept as a named
    // value, goes into the persisted form, so pages differing only in background never share a
    // rendered page.
    PageImagesSetValue(holder, u"content", _variant_t(_bstr_t(PageImagesHex(own).GetString())));
    // Must follow the setting of the own identity, which it reads. With backgrounds A and then B
    // for one image and view, both holders end with the digest made for A, while their content
    // values differ.
    m_finalImages->SetImageIdentity(key, holder);
    // Does nothing unless the image's mode is 2.
    m_finalImages->Store(key, background, holder);
    SetFinalNamedValues(holder, image);
    if (m_imageStorage) StoreFinalPicture(picture, image);
  }
  return holder;
}

CComPtr<yvoImage::IImage> CPage::GetBackgroundImage(const CString& background, int kind) {
  if (!m_document || background.IsEmpty()) return nullptr;
  CComPtr<IUnknown> picture;
  if (kind == 2) {
    OnErrorAbortRetryIgnore ask;
    picture = m_document->GetBackgroundBitmap(background, ask);
  } else {
    picture = m_document->GetBackgroundImage(background, 2);
  }
  if (!picture) return nullptr;
  // The crop that changes nothing: no offset, scale 1 and the flag off. A background shown alone
  // has no view to take one from, and it gets no mask.
  CCropScale crop;
  crop.CropX = 0.0;
  crop.CropY = 0.0;
  crop.Scale = 1.0;
  crop.Flag = false;
  crop.Value1 = 1;
  crop.Value2 = 1;
  CComPtr<yvoImage::IImage> holder = RenderCreateImageHolder(picture, nullptr, nullptr, crop, kind == 2);
  if (!holder) _com_issue_error(E_POINTER);
  CMD5 md5;
  PageDigestPrefix(md5, "page/background/");
  PageDigestText(md5, background);
  PageDigestInt(md5, -1);
  PageDigestInt(md5, kind);
  PageImagesSetIdentity(holder, md5);
  return holder;
}

// Labels a final picture with its image id and, for an image that refers to another, with that
// reference. Under mode 1 the id is the only label set here.
void CPage::SetFinalNamedValues(yvoImage::IImage* holder, const CString& image) {
  PageImagesSetValue(holder, u"id", _variant_t(_bstr_t(image.GetString())));
  if (m_finalImages->GetMode(m_document->GetImageMatchKind(image)) == 1) return;
  if (!m_document->IsImageReference(image)) return;
  const CString reference = m_document->GetImageReference(image);
  if (!reference.IsEmpty())
    PageImagesSetValue(holder, u"reference", _variant_t(_bstr_t(reference.GetString())));
}

// The stream is named by the image id, so pages showing the same image share one stored picture
// and the first of them writes it.
void CPage::StoreFinalPicture(IUnknown* picture, const CString& image) {
  CComQIPtr<IPersistStream> persist(picture);
  // Checked before the storage is touched, so a picture that cannot be saved leaves no empty
  // stream behind.
  if (!persist) THROW_MY_EXCEPTION(E_NOINTERFACE);
  CComPtr<IStream> stream;
  HRESULT hr = m_imageStorage->OpenStream(image.GetString(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                          0, &stream);
  if (SUCCEEDED(hr)) return;  // written by an earlier page
  // A missing stream is the expected case and leads to creating it; other failures are raised.
  if (hr != STG_E_FILENOTFOUND) _com_issue_error(hr);
  hr = m_imageStorage->CreateStream(image.GetString(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                    0, &stream);
  if (FAILED(hr)) _com_issue_error(hr);
  hr = persist->Save(stream, TRUE);
  if (FAILED(hr)) _com_issue_error(hr);
}
