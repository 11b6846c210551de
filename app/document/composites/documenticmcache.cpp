/*
 * Decides which colour space an image's pixels are in and keeps the answer per document, so that
 * drawing does not build a space for every image. An image source first reads the image's type;
 * default images get sRGB, the others go to the document's cache, which asks the installed access
 * functions for the setting and builds the space once. The access functions must be installed
 * before a document space is asked for, or the request raises E_UNEXPECTED. Document events empty
 * a cache, and a disconnecting document moves its cache to a retired list.
 */
#include "document/composites/documenticmcache.h"

#include <vector>

#include "com/comdef.h"
#include "core/colormanagement.h"
#include "core/myexception.h"
#include "document/thedocument.h"
#include "imaging/yvoimage.h"
#include "oleaut/oleauto.h"

namespace {

// A function-local static, because SetAccess is called from another file's static initialiser and
// the object must exist by then, whatever the order of initialisation.
DocumentColorProfileAccess& Access() {
  static DocumentColorProfileAccess access;
  return access;
}

std::map<CTheDocument*, std::unique_ptr<DocumentIcmCache>>& Caches() {
  static std::map<CTheDocument*, std::unique_ptr<DocumentIcmCache>> caches;
  return caches;
}

// Caches of documents that are gone; deleted on the next request, never from inside the
// document's own destruction.
std::vector<std::unique_ptr<DocumentIcmCache>>& Retired() {
  static std::vector<std::unique_ptr<DocumentIcmCache>> retired;
  return retired;
}

// Hands the stored bytes through the document; a document that cannot raises E_FAIL.
class StoredProfileReader : public ColorProfile::ProfileReader {
 public:
  StoredProfileReader(CTheDocument& document, int type) : m_document(document), m_type(type) {}
  void stream(ColorProfile::ProfileStream& out) override {
    const auto& read = Access().getColorProfileData;
    if (!read || !read(m_document, m_type, out)) THROW_MY_EXCEPTION(E_FAIL);
  }

 private:
  CTheDocument& m_document;
  int m_type;
};

}  // namespace

int CurrentRenderingIntent() {
  const int intent = ColorManagementSettings::Current().intent;
  return intent >= 0 && intent <= 3 ? intent : 0;
}

DocumentIcmCache::DocumentIcmCache(CTheDocument& document) : m_document(&document) {}

DocumentIcmCache* DocumentIcmCache::ForDocument(CTheDocument& document) {
  Retired().clear();
  auto& caches = Caches();
  auto it = caches.find(&document);
  if (it != caches.end()) return it->second.get();
  // The constructor is private, so std::make_unique could not reach it.
  std::unique_ptr<DocumentIcmCache> cache(new DocumentIcmCache(document));
  DocumentIcmCache* raw = cache.get();
  // The handlers capture the object's address, not the map entry; moving the owning pointer to the
  // retired list later leaves that address unchanged.
  document.fileClosed.Connect([raw] { raw->fileClosed(); });
  document.icmChanged.Connect([raw] { raw->icmChanged(); });
  document.AddSink(raw);
  caches.emplace(&document, std::move(cache));
  return raw;
}

void DocumentIcmCache::SetAccess(DocumentColorProfileAccess access) { Access() = std::move(access); }

void DocumentIcmCache::OnDisconnect(EventSource* source) {
  if (source != static_cast<EventSource*>(m_document)) return;
  auto& caches = Caches();
  auto it = caches.find(m_document);
  if (it == caches.end() || it->second.get() != this) return;
  // Ownership moves out before the erase, so the erase destroys an empty pointer and this object
  // outlives the call it is running in.
  Retired().push_back(std::move(it->second));
  caches.erase(it);
}

ColorSpacePtr DocumentIcmCache::GetSrgbSpace() {
  if (!m_srgb) m_srgb = GetSrgbColorSpace();
  return m_srgb;
}

ColorSpacePtr DocumentIcmCache::getDocumentSpace(int imageType) {
  // An empty entry counts as not cached: after a throw, or for a setting of -1, the map holds a
  // null that the next call passes over and asks about again.
  ColorSpacePtr& entry = m_spaces[imageType];
  if (entry) return entry;
  const auto& get = Access().getColorProfile;
  const int setting = get ? get(*m_document, imageType) : 0;
  switch (setting) {
    case 0:
      THROW_MY_EXCEPTION(E_UNEXPECTED);
    case -1:
      return nullptr;
    case -2: {
      StoredProfileReader reader(*m_document, imageType);
      entry = MakeProfileColorSpace(std::make_shared<ColorProfile>(reader));
      return entry;
    }
    default:
      entry = GetWorkingSpace(setting);
      return entry;
  }
}

bool GetImageIcmType(IUnknown* image, int& type) {
  type = 0;
  if (!image) return true;
  // The picture holder only serves as a test of what the image is: without that interface it is
  // default, while any other failure, or a holder without IImage, raises.
  yvoImage::IPictureHolder* holder = nullptr;
  HRESULT hr = image->QueryInterface(uuidof<yvoImage::IPictureHolder>(), reinterpret_cast<void**>(&holder));
  if (hr == E_NOINTERFACE) return true;
  if (FAILED(hr)) throw CMyException(hr, "QueryInterface", __FILE__, __LINE__);
  holder->Release();
  yvoImage::IImage* engineImage = nullptr;
  hr = image->QueryInterface(uuidof<yvoImage::IImage>(), reinterpret_cast<void**>(&engineImage));
  if (FAILED(hr)) throw CMyException(hr, "QueryInterface", __FILE__, __LINE__);
  VARIANT value;
  VariantInit(&value);
  BSTR name = SysAllocString(u"_Orlenth_IcmTransform");
  hr = engineImage->GetNamedValue(name, &value);
  // Name and interface are given back before hr is looked at, so the throw below leaks neither.
  SysFreeString(name);
  engineImage->Release();
  if (FAILED(hr)) throw CMyException(hr, "GetNamedValue", __FILE__, __LINE__);
  // Text "7" converts to type 7; an absent value, 0 or text such as "abc" (type mismatch) stays
  // default with type 0. Other conversion failures, such as overflow, raise.
  bool isDefault = true;
  if (value.vt != VT_EMPTY) {
    hr = VariantChangeType(&value, &value, 0, VT_I4);
    if (FAILED(hr) && hr != DISP_E_TYPEMISMATCH) {
      VariantClear(&value);
      throw CMyException(hr, "VariantChangeType", __FILE__, __LINE__);
    }
    if (SUCCEEDED(hr) && value.lVal != 0) {
      isDefault = false;
      type = value.lVal;
    }
  }
  VariantClear(&value);
  return isDefault;
}

bool IcmSourceSpace::MatchesColorSpace(IUnknown* image, const ColorSpacePtr& colorSpace) {
  if (!colorSpace) THROW_MY_EXCEPTION(E_INVALIDARG);
  ColorSpacePtr own = GetColorSpace(image);
  return own && own->IsSame(*colorSpace);
}

HCOLORSPACE IcmSourceSpace::GetColorSpaceHandle(IUnknown* image) {
  ColorSpacePtr own = GetColorSpace(image);
  return own ? own->GetHandle(CurrentRenderingIntent()) : nullptr;
}

ColorSpacePtr sRgbSourceSpace::GetColorSpace(IUnknown*) {
  if (!m_srgb) m_srgb = GetSrgbColorSpace();
  return m_srgb;
}

ImageSourceSpace::ImageSourceSpace(CTheDocument* document)
    : m_cache(document ? DocumentIcmCache::ForDocument(*document) : nullptr) {}

ColorSpacePtr ImageSourceSpace::GetColorSpace(IUnknown* image) {
  if (!m_cache) {
    if (!m_srgb) m_srgb = GetSrgbColorSpace();
    return m_srgb;
  }
  int type = 0;
  if (GetImageIcmType(image, type)) return m_cache->GetSrgbSpace();
  return m_cache->getDocumentSpace(type);
}
