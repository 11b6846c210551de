/*
 * Answers the pages' questions about the open job by passing them to one CTheDocument. Of hands
 * out a single adapter per document, since state shared between pages is looked up by the
 * adapter's address. Most answers go through as they come; a few are reshaped on the way, such as
 * a switched-off background turned into an empty id, or an orientation block and a chroma key
 * converted into small page records. The adapter keeps no copy of job data, so each call reads the
 * document anew.
 */
#include "pages/pagedocumentadapter.h"

#include <map>
#include <memory>
#include <mutex>

#include "document/chromakey.h"
#include "document/imageslist.h"
#include "document/thedocument.h"

CPageDocumentAdapter& CPageDocumentAdapter::Of(CTheDocument& document) {
  // Never dropped: a page or engine connection may outlive whoever asked first.
  static std::mutex guard;
  // The map owns the adapters through unique_ptr, so the returned reference stays good after the
  // lock is released and while more documents are added.
  static std::map<CTheDocument*, std::unique_ptr<CPageDocumentAdapter>> adapters;
  std::lock_guard<std::mutex> lock(guard);
  // Indexing inserts a null pointer for an unknown document, and the next line replaces it. Both
  // steps run under the lock, so two threads asking for the same document get the same adapter.
  std::unique_ptr<CPageDocumentAdapter>& adapter = adapters[&document];
  if (!adapter) adapter = std::make_unique<CPageDocumentAdapter>(document);
  return *adapter;
}

// ----- images ------------------------------------------------------------------------------------

bool CPageDocumentAdapter::IsValidImage(const CString& image) { return m_document.IsValidImage(image); }
CString CPageDocumentAdapter::GetImageName(const CString& image) { return m_document.GetImageName(image); }
int32_t CPageDocumentAdapter::GetImageType(const CString& image) { return m_document.GetImageType(image); }
int32_t CPageDocumentAdapter::GetImageMatchKind(const CString& image) {
  return m_document.GetImageMatchKind(image);
}
bool CPageDocumentAdapter::IsImageReference(const CString& image) {
  return m_document.IsImageReference(image);
}
CString CPageDocumentAdapter::GetImageReference(const CString& image) {
  return m_document.GetImageReference(image);
}
// Nothing is caught here, so the document's exceptions for missing or unreadable files reach the
// page unchanged.
CComPtr<yvoImage::IRaster> CPageDocumentAdapter::OpenImage(const CString& image) {
  return m_document.OpenImage(image);
}
CComPtr<yvoImage::IRaster> CPageDocumentAdapter::GetImageRendition(const CString& image, int code) {
  return m_document.GetImageRendition(image, code);
}
CComPtr<yvoImage::IRaster> CPageDocumentAdapter::GetCachedImageRendition(const CString& image, int code) {
  return m_document.GetCachedImageRendition(image, code);
}
// Replaces the base class's null answer with the document's own corrected picture.
CComPtr<yvoImage::IRaster> CPageDocumentAdapter::GetProcessedImage(const CString& image) {
  return m_document.GetProcessedImage(image);
}
// The mask is handed on as a plain IUnknown, so the pages need no knowledge of its own interface.
CComPtr<IUnknown> CPageDocumentAdapter::GetImageMask(const CString& image, bool final) {
  return CComPtr<IUnknown>(m_document.GetImageMaskImage(image, final));
}
CString CPageDocumentAdapter::GetImageBackground(const CString& image) {
  // The switch is asked before the id. An empty answer makes the page's holder code skip the
  // background altogether.
  if (!m_document.GetImpl()->GetImageBackgroundOn(image)) return CString();
  return m_document.GetImageBackground(image);
}
CCropScale CPageDocumentAdapter::GetImageCropScale(const CString& image, const CString& view) {
  return m_document.GetImageCropScale(image, view);
}

// The orientation block: the stored turn and the two flips, zero while the image has none.
CPageImageRecord CPageDocumentAdapter::GetImageRecord(const CString& image) {
  const CImageRecord record = m_document.GetImageRecord(image);
  CPageImageRecord converted;
  // Without the flag the stored block is not read and the record keeps its zero defaults. A block
  // of 3, 1, 0 gives value 3, flag1 1 and flag2 0; an image without one gives 0, 0, 0.
  if (record.Flags & CImageRecord::HasStoredBlock) {
    converted.value = int32_t(record.StoredBlock.Value);
    converted.flag1 = record.StoredBlock.Byte1;
    converted.flag2 = record.StoredBlock.Byte2;
  }
  return converted;
}
// The free rotation: the one setting of the printed picture that no other digest field covers.
int32_t CPageDocumentAdapter::GetImageRecordValue(const CString& image) {
  return m_document.GetImageRotation(image);
}
CColorCorrect CPageDocumentAdapter::GetImageCorrections(const CString& image) {
  return m_document.GetImageColorCorrect(image);
}
// A profile key as its profile and its two area lists, in the stored 8-bit form.
CPageChromaKey CPageDocumentAdapter::GetImageChromaKey(const CString& image) {
  const CChromaKey key = m_document.GetImageChromaKey(image);
  CPageChromaKey converted;
  // The texts are filled whatever the kind is. Their positions carry the meaning: profile first,
  // then the opaque areas, then the garbage areas.
  converted.kind = key.Mode;
  converted.texts[0] = key.Profile;
  converted.texts[1] = FormatChromaAreas(key.Opaque);
  converted.texts[2] = FormatChromaAreas(key.Garbage);
  return converted;
}

// ----- backgrounds -------------------------------------------------------------------------------

CComPtr<IUnknown> CPageDocumentAdapter::GetBackgroundImage(const CString& background, int code) {
  return CComPtr<IUnknown>(m_document.GetBackgroundImage(background, code));
}
CComPtr<IUnknown> CPageDocumentAdapter::GetBackgroundBitmap(const CString& background, OnError& onError) {
  return CComPtr<IUnknown>(m_document.GetBackgroundBitmap(background, onError));
}

// ----- records digests cover ---------------------------------------------------------------------

bool CPageDocumentAdapter::IsValidFolder(const CString& folder) {
  // An empty id is answered with false before the document is asked.
  return !folder.IsEmpty() && m_document.IsValidFolder(folder);
}
CString CPageDocumentAdapter::GetFolderName(const CString& folder) {
  return m_document.GetFolderName(folder);
}
bool CPageDocumentAdapter::IsValidItem(const CString& subject) {
  // As with folders, an empty id counts as not valid and does not reach the document.
  return !subject.IsEmpty() && m_document.IsValidItem(subject);
}
const CDetailFields& CPageDocumentAdapter::GetFolderFieldSet() { return m_document.GetFolderFieldSet(); }
const CDetailFields& CPageDocumentAdapter::GetSubjectFieldSet() { return m_document.GetSubjectFieldSet(); }
const CDetailFields& CPageDocumentAdapter::GetImageFieldSet() { return m_document.GetImageFieldSet(); }
CDetailValues CPageDocumentAdapter::GetFolderDetails(const CString& folder) {
  return m_document.GetFolderDetails(folder);
}
CDetailValues CPageDocumentAdapter::GetItemDetails(const CString& subject) {
  return m_document.GetItemDetails(subject);
}
// The values come from the document's GetImageDetailFields; GetImageFieldSet above gives the field
// definitions instead.
CDetailValues CPageDocumentAdapter::GetImageDetails(const CString& image) {
  return m_document.GetImageDetailFields(image);
}

// A plain pointer that may be null; the adapter takes no ownership of it.
CDesignSets* CPageDocumentAdapter::GetDesignSets() { return m_document.GetDesignSets(); }

std::unique_ptr<IcmSourceSpace> CPageDocumentAdapter::MakeImageSourceSpace() {
  // Each call makes a new object owned by the caller. It is given the document's address, so the
  // document has to outlive its use.
  return std::make_unique<ImageSourceSpace>(&m_document);
}
