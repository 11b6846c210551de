// What the job file answers of its image records through the back-end interface, and its
// design sets; crops by view and mask pictures come from the images topic when it is installed.
#include "com/comdef.h"
#include "core/myexception.h"
#include "designs/designs.h"
#include "document/cropscale.h"
#include "document/documentvoj.h"

namespace {

// A copy taken under the image lock: the records may be rewritten from other threads.
CImageRecord VojRecordCopy(CTheDocumentVOJ& doc, const CString& id) {
  std::lock_guard<std::recursive_mutex> guard(doc.lock);
  const int32_t type = doc.FindImageType(id);
  if (type == 0) THROW_MY_EXCEPTION(E_INVALIDARG);
  return doc.GetImagesList(type).Get(id);
}

[[noreturn]] void VojRecordTopicMissing() { _com_issue_error(E_NOTIMPL); }

}  // namespace

CDesignSets* CTheDocumentVOJ::GetDesignSets() { return &GetDesigns(); }

CImageRecord CTheDocumentVOJ::GetImageRecord(const CString& id) { return VojRecordCopy(*this, id); }

CCropScale CTheDocumentVOJ::GetImageCropScale(const CString& id, const CString& view) {
  const auto& viewCrop = PictureHooks().viewCrop;
  if (!viewCrop) VojRecordTopicMissing();
  // A view's stored values are relative to the image's own crop, as in the job database.
  const CCropScale base = viewCrop(*this, id, CString());
  if (view.IsEmpty()) return base;
  const CCropScale v = viewCrop(*this, id, view);
  return CCropScale(v.CropX + base.CropX, v.CropY + base.CropY, v.Scale * base.Scale);
}

CColorCorrect CTheDocumentVOJ::GetImageColorCorrect(const CString& id) {
  return VojRecordCopy(*this, id).ColorCorrect;
}
CChromaKey CTheDocumentVOJ::GetImageChromaKey(const CString& id) {
  return VojRecordCopy(*this, id).ChromaKey;
}
int32_t CTheDocumentVOJ::GetImageRotation(const CString& id) { return VojRecordCopy(*this, id).Rotate; }
bool CTheDocumentVOJ::HasImageFileName(const CString& id) {
  return (VojRecordCopy(*this, id).Flags & CImageRecord::IndexByFileName) != 0;
}
// An id of no list has no name; callers ask it of ids that may have gone.
CString CTheDocumentVOJ::GetImageName(const CString& id) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  const int32_t type = FindImageType(id);
  return type == 0 ? CString() : GetImagesList(type).Get(id).Path;
}
bool CTheDocumentVOJ::GetImageBackgroundOn(const CString& id) {
  return (VojRecordCopy(*this, id).Flags & CImageRecord::BackgroundOn) != 0;
}
CObjectID CTheDocumentVOJ::GetImageBackground(const CString& id) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return GetBackgroundsCache().GetLink(id);
}
CDetailValues CTheDocumentVOJ::GetImageDetailFields(const CString& id) {
  return VojRecordCopy(*this, id).Values;
}
CDetails CTheDocumentVOJ::GetImageDetails(const CString& id) { return VojRecordCopy(*this, id).OwnDetails; }

CComPtr<yvoImage::IRaster> CTheDocumentVOJ::GetImageMaskImage(const CString& id, bool full) {
  if (!PictureHooks().maskImage) VojRecordTopicMissing();
  return PictureHooks().maskImage(*this, id, full);
}
