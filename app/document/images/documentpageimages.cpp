// The document's image answers for pages: full pictures, renditions of the processed-image
// cache, masks, references, records and design sets, over the back-end interface.
#include "com/comdef.h"
#include "core/myexception.h"
#include "designs/designs.h"
#include "document/imageslist.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"

namespace {
// Raises the HRESULT as a COM error. Because it is marked as not returning, the functions below
// can have a return type and yet no return statement.
[[noreturn]] void PageImgTopicMissing() { _com_issue_error(E_NOTIMPL); }
}  // namespace

CImageRecord CTheDocumentImpl::GetImageRecord(const CString&) { PageImgTopicMissing(); }
CComPtr<yvoImage::IRaster> CTheDocumentImpl::GetImageMaskImage(const CString&, bool) {
  PageImgTopicMissing();
}

// The pointer is the address of the object GetDesigns refers to, so the caller borrows it and must
// not delete it.
CDesignSets* CTheDocumentSQL::GetDesignSets() { return &GetDesigns(); }

CComPtr<yvoImage::IRaster> CTheDocument::OpenImage(const CString& image) {
  return m_impl->GetProcessedImage(image);
}

CComPtr<yvoImage::IRaster> CTheDocument::GetImageRendition(const CString& image, int code) {
  return m_impl->GetProcessedThumbnail(image, code);
}

CComPtr<yvoImage::IRaster> CTheDocument::GetCachedImageRendition(const CString& image, int code) {
  return m_impl->GetCachedThumbnail(image, code);
}

int32_t CTheDocument::GetImageMatchKind(const CString& image) { return GetImageMatchObject(image).kind; }

bool CTheDocument::IsImageReference(const CString& image) { return m_impl->HasImageFileName(image); }

// An image without a file name gives an empty string and no path lookup is made. With the SQL back
// end the string is also empty when the named file cannot be found.
CString CTheDocument::GetImageReference(const CString& image) {
  return m_impl->HasImageFileName(image) ? m_impl->GetImageFilePath(image) : CString();
}

CImageRecord CTheDocument::GetImageRecord(const CString& image) { return m_impl->GetImageRecord(image); }

CComPtr<yvoImage::IRaster> CTheDocument::GetImageMaskImage(const CString& image, bool full) {
  return m_impl->GetImageMaskImage(image, full);
}

// Gives null while no back end is attached. The functions above that go through m_impl do not test
// it, so they need an attached back end.
CDesignSets* CTheDocument::GetDesignSets() { return m_impl ? m_impl->GetDesignSets() : nullptr; }
