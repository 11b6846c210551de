/*
 * Lets composite pages work against the abstract page document by passing their questions on to a
 * CTheDocument, mostly one call for one call and with nothing remembered in between. A page gets
 * its adapter through Of, which keeps one per document, so pages of the same document share it and
 * the state it holds: the store of subject contents and the field source, which is made on first
 * use. The store also listens to the document as a sink.
 */
#include "pages/compositepagedocument.h"

#include <memory>
#include <mutex>

#include "document/documentinfosourceadapter.h"
#include "document/thedocument.h"
#include "pages/compositecontentstore.h"
#include "pages/pagedocumentadapter.h"

CCompositePageDocumentAdapter::CCompositePageDocumentAdapter(CTheDocument& document)
    : m_document(document), m_contents(std::make_unique<CCompositeContentStore>()) {
  // The document receives a plain pointer and m_contents stays the owner. The sink matters because
  // content keys cover the page's own settings but not the document's data, whose changes have to
  // empty the store.
  m_document.AddSink(m_contents.get());
}

// Defaulted here, where the content store's header is included, because destroying the unique_ptr
// needs the complete type.
CCompositePageDocumentAdapter::~CCompositePageDocumentAdapter() = default;

CCompositePageDocumentAdapter& CCompositePageDocumentAdapter::Of(CTheDocument& document) {
  // Guards the look-up and the creation only; calls on the returned adapter run outside it. The
  // adapter's constructor runs while it is held and must not come back to Of, as the mutex is not
  // recursive.
  static std::mutex guard;
  static std::map<CTheDocument*, std::unique_ptr<CCompositePageDocumentAdapter>> adapters;
  std::lock_guard<std::mutex> lock(guard);
  // A document seen for the first time gets a null entry here. If the constructor below throws,
  // the entry stays null and the next call tries again.
  std::unique_ptr<CCompositePageDocumentAdapter>& adapter = adapters[&document];
  if (!adapter) adapter = std::make_unique<CCompositePageDocumentAdapter>(document);
  return *adapter;
}

CPageDocument* CCompositePageDocumentAdapter::GetPageDocument() {
  return &CPageDocumentAdapter::Of(m_document);
}

CCompositeVersions CCompositePageDocumentAdapter::GetCompositeVersions(const CString& composite) {
  return m_document.GetCompositeVersions(composite);
}
CompositeItemLists CCompositePageDocumentAdapter::GetCompositeItems(const CString& composite) {
  return m_document.GetCompositeItems(composite);
}
CCompositeDescription CCompositePageDocumentAdapter::GetCompositeDescription(const CString& composite) {
  return m_document.GetCompositeDescription(composite);
}
CCompositeSubjectSets CCompositePageDocumentAdapter::GetCompositeSubjectSets(const CString& composite) {
  return m_document.GetCompositeSubjectSets(composite);
}
CString CCompositePageDocumentAdapter::GetCompositeArrangement(const CString& key) {
  return m_document.GetCompositeArrangement(key);
}
void CCompositePageDocumentAdapter::SetCompositeArrangement(const CString& key, const CString& text) {
  m_document.SetCompositeArrangement(key, text);
}
// The result is not kept here, so callers that need the same order repeatedly hold on to it, as
// CCompositePage does in its build memo.
CIdList CCompositePageDocumentAdapter::SortItems(const CIdSet& subjects, const CItemsSort& sort) {
  return m_document.SortItems(subjects, sort, nullptr);
}
CString CCompositePageDocumentAdapter::GetItemImage(const CString& subject) {
  return m_document.GetItemImage(subject);
}
CString CCompositePageDocumentAdapter::GetItemImageByPose(const CString& subject, const CString& pose) {
  return m_document.GetItemImageWithPose(subject, pose);
}
bool CCompositePageDocumentAdapter::HasItemFolder(const CString& subject) {
  return m_document.HasItemFolder(subject);
}
CString CCompositePageDocumentAdapter::GetItemFolder(const CString& subject) {
  return m_document.GetItemFolder(subject);
}
CIdList CCompositePageDocumentAdapter::GetItemFolderList(const CString& subject) {
  return m_document.GetItemFolderList(subject);
}
CString CCompositePageDocumentAdapter::GetItemLabel(const CString& subject) {
  return m_document.GetItemLabel(subject);
}
CString CCompositePageDocumentAdapter::GetFolderName(const CString& folder) {
  return m_document.GetFolderName(folder);
}
CIdList CCompositePageDocumentAdapter::FindItems(const CString& folder, const CString& text) {
  return m_document.FindItems(folder, text);
}
CIdList CCompositePageDocumentAdapter::FindItemsByLabel(const CString& label) {
  return m_document.FindItemsByLabel(label);
}
CString CCompositePageDocumentAdapter::GetObjectString(const CTypedObjectID& object) {
  return m_document.GetObjectString(object);
}
CCompositeImageViews CCompositePageDocumentAdapter::GetImageViews() {
  CCompositeImageViews views;
  // Should a code come twice, the later id replaces the earlier one.
  for (const auto& [code, id] : m_document.GetImageViews()) views[code] = id;
  return views;
}

// ----- fields and tweaks ---------------------------------------------------------------------------

CInfoSourceDocument& CCompositePageDocumentAdapter::GetInfoDocument() {
  if (!m_infos) m_infos = std::make_shared<CDocumentInfoSourceAdapter>(m_document);
  return *m_infos;
}
void CCompositePageDocumentAdapter::ApplyCompositeTweaks(const CCompositeVersionRef& version,
                                                         IUnknown* staticLayout, IUnknown* rotatedLayout) {
  // Without an implementation object the layouts stay as they are. The CComPtr wrappers hold their
  // own references during the call, so the caller's are untouched.
  if (const std::shared_ptr<CTheDocumentImpl>& impl = m_document.GetImpl())
    impl->ApplyCompositeTweaks(version, CComPtr<IUnknown>(staticLayout), CComPtr<IUnknown>(rotatedLayout));
}

// ----- relative heights ----------------------------------------------------------------------------

CCropScale CCompositePageDocumentAdapter::GetRelativeHeightCrop(
    const CString& image, double head, double feet, const std::vector<std::pair<CString, CString>>& subjects) {
  return m_document.GetHeightScaledCropScale(head, feet, subjects, image);
}

// Answers for the whole list at once, where GetRelativeHeightCrop answers for one image. The list
// is taken by value and moved on, so a caller that moves its list in avoids a copy.
CCompositePageDocument::RelativeHeightCrops CCompositePageDocumentAdapter::GetRelativeHeightCrops(
    double head, double feet, std::vector<std::pair<CString, CString>> subjects) {
  return m_document.GetHeightScaledCropScales(head, feet, std::move(subjects));
}
