/*
 * Answers pack pages from the open document. Each document gets one adapter, which forwards
 * questions about packs, orders, labels, poses and versions and reshapes the answer where the seam
 * wants another type. Program options and a design's nested page references come instead through
 * two function slots filled from outside; the slot is consulted on every read, so a newly
 * installed function counts from the next call. Group and composite pages are given adapters of
 * the same document, and filling a design goes to the group page code.
 */
#include "pages/packpagedocumentadapter.h"

#include <map>
#include <mutex>

#include "designs/composite.h"
#include "document/composites/grouptypes.h"
#include "document/documentinfosourceadapter.h"
#include "document/thedocument.h"
#include "pages/compositepagedocument.h"
#include "pages/grouppagedocumentadapter.h"
#include "pages/grouppagerender.h"
#include "pages/pagedocumentadapter.h"

namespace {

// A function-local static is built on first use, so the slot can be filled even from another
// file's static initialiser without relying on initialisation order.
std::function<CPackPageOptions()>& PackAdapterOptions() {
  static std::function<CPackPageOptions()> source;
  return source;
}

std::function<std::vector<CPackNestedNode>(yvoImage::IImage*)>& PackAdapterNodeReader() {
  static std::function<std::vector<CPackNestedNode>(yvoImage::IImage*)> reader;
  return reader;
}

// The first parentheses fetch the slot, the second call what it holds. Calling an empty
// std::function throws std::bad_function_call, hence the test; with nothing installed the struct's
// own initialisers answer, 11 by 11 and false.
CPackPageOptions PackAdapterCurrentOptions() {
  return PackAdapterOptions() ? PackAdapterOptions()() : CPackPageOptions{};
}

// Takes whatever container the document returns and rebuilds it as a set in the default CString
// order. Repeats collapse: b, a, b becomes a, b.
template <class Set>
std::set<CString> PackAdapterPoses(const Set& poses) {
  return std::set<CString>(poses.begin(), poses.end());
}

}  // namespace

// Replaces any earlier source, and an empty function brings the defaults back. The slot has no
// lock, unlike the adapter map, so it is to be filled before other threads read options.
void SetPackPageOptionsSource(std::function<CPackPageOptions()> source) {
  PackAdapterOptions() = std::move(source);
}

void SetPackPageNestedNodeReader(std::function<std::vector<CPackNestedNode>(yvoImage::IImage*)> reader) {
  PackAdapterNodeReader() = std::move(reader);
}

CPackPageDocumentAdapter& CPackPageDocumentAdapter::Of(CTheDocument& document) {
  // Never dropped: a page or engine connection may outlive whoever asked first.
  static std::mutex guard;
  // Keyed by the document's address. The map holds pointers, and entries are not erased, so a
  // reference handed out earlier stays good when further documents are added.
  static std::map<CTheDocument*, std::unique_ptr<CPackPageDocumentAdapter>> adapters;
  // Held over both the search and the construction, so two threads asking together cannot build
  // two adapters. The constructor therefore must not come back here for any document: std::mutex
  // is not recursive.
  std::lock_guard<std::mutex> lock(guard);
  // For a new document operator[] inserts a null pointer, which the next line fills through this
  // reference. If the constructor throws, the entry stays null and the next call tries again.
  std::unique_ptr<CPackPageDocumentAdapter>& adapter = adapters[&document];
  if (!adapter) adapter = std::make_unique<CPackPageDocumentAdapter>(document);
  return *adapter;
}

// The page adapter is shared and only referred to, while the info source adapter belongs to this
// object.
CPackPageDocumentAdapter::CPackPageDocumentAdapter(CTheDocument& document)
    : m_document(document),
      m_pages(CPageDocumentAdapter::Of(document)),
      m_info(std::make_unique<CDocumentInfoSourceAdapter>(document)) {}

// Defaulted here because the unique_ptr member needs the complete info adapter type to delete it,
// and the header only declares that type.
CPackPageDocumentAdapter::~CPackPageDocumentAdapter() = default;

CInfoSourceDocument* CPackPageDocumentAdapter::GetInfoDocument() { return m_info.get(); }
CQueueEntry CPackPageDocumentAdapter::GetQueueEntry(const CObjectID& page) {
  return m_document.GetQueueEntry(page);
}
// The address of a reference, so this adapter does not give the null that the seam allows for.
CPacks* CPackPageDocumentAdapter::GetPacks() { return &m_document.GetPacks(); }
std::vector<CObjectID> CPackPageDocumentAdapter::GetOrderSets() { return m_document.GetOrderSets(); }
CString CPackPageDocumentAdapter::GetOrderSetName(const CObjectID& set) {
  return m_document.GetOrderSetName(set);
}
CString CPackPageDocumentAdapter::GetOrderSummaryText(const CString& orderKey) {
  return m_document.GetOrderText(orderKey);
}
std::vector<CPackImageView> CPackPageDocumentAdapter::GetImageViews() {
  std::vector<CPackImageView> views;
  for (const auto& [code, id] : m_document.GetImageViews()) views.push_back({code, id});
  return views;
}
bool CPackPageDocumentAdapter::IsImageLandscape(const CObjectID& image) {
  return m_document.IsImageLandscape(image);
}
CString CPackPageDocumentAdapter::GetImageLabel(const CObjectID& image) {
  return m_document.GetImageLabel(image);
}
CString CPackPageDocumentAdapter::GetEmptyImageLabel() { return m_document.GetEmptyImageLabel(); }
CObjectID CPackPageDocumentAdapter::GetImageForObject(const CTypedObjectID& object, const CString& pose) {
  return m_document.GetImageForObject(object, pose);
}
CString CPackPageDocumentAdapter::GetObjectString(const CTypedObjectID& object) {
  return m_document.GetObjectString(object);
}
CString CPackPageDocumentAdapter::GetItemLabel(const CObjectID& subject) {
  return m_document.GetItemLabel(subject);
}
CString CPackPageDocumentAdapter::GetFamilyLabel(const CObjectID& family) {
  return m_document.GetFamilyLabel(family);
}
CString CPackPageDocumentAdapter::GetFolderLabel(const CObjectID& folder) {
  return m_document.GetFolderLabel(folder);
}
std::set<CString> CPackPageDocumentAdapter::GetItemPoses(const CObjectID& subject) {
  return PackAdapterPoses(m_document.GetItemImagePoses(subject));
}
std::set<CString> CPackPageDocumentAdapter::GetFolderPoses(const CObjectID& folder) {
  return PackAdapterPoses(m_document.GetFolderImagePoses(folder));
}
std::set<CString> CPackPageDocumentAdapter::GetFamilyPoses(const CObjectID& family) {
  return PackAdapterPoses(m_document.GetFamilyImagePoses(family));
}
CObjectID CPackPageDocumentAdapter::GetItemPoseImage(const CObjectID& subject, const CString& pose) {
  return m_document.GetItemImageWithPose(subject, pose);
}
CObjectID CPackPageDocumentAdapter::GetFolderPoseImage(const CObjectID& folder, const CString& pose) {
  return m_document.GetFolderImageWithPose(folder, pose);
}
CObjectID CPackPageDocumentAdapter::GetFamilyPoseImage(const CObjectID& family, const CString& pose) {
  return m_document.GetFamilyImageWithPose(family, pose);
}
std::vector<CObjectID> CPackPageDocumentAdapter::FindItems(const CObjectID& folder, const CString& text) {
  return m_document.FindItems(folder, text);
}
std::vector<CObjectID> CPackPageDocumentAdapter::FindItemsByLabel(const CString& text) {
  return m_document.FindItemsByLabel(text);
}
std::vector<CObjectID> CPackPageDocumentAdapter::FindFamilies(const CObjectID& folder, const CString& text) {
  return m_document.FindFamilies(folder, text);
}
std::vector<CObjectID> CPackPageDocumentAdapter::FindFamiliesByLabel(const CString& text) {
  return m_document.FindFamiliesByLabel(text);
}
std::vector<CObjectID> CPackPageDocumentAdapter::GetItemComposites(const CObjectID& subject,
                                                                   const CString& name) {
  return m_document.GetItemComposites(subject, name);
}
std::vector<CObjectID> CPackPageDocumentAdapter::GetItemGroups(const CObjectID& subject,
                                                               const CString& name) {
  return m_document.GetItemGroups(subject, name);
}

// Walks the versions in their listed order and returns the first whose code matches without regard
// to case. The result is the key itself, not its position: with keys 3 and 7 and a match on the
// second, the answer is 7.
int32_t CPackPageDocumentAdapter::GetGroupVersionIndex(const CObjectID& group, const CString& version) {
  const CGroupVersions versions = m_document.GetGroupVersions(group);
  for (const int32_t key : versions.Order)
    if (versions.GetVersion(key).Code.CompareNoCase(version.GetString()) == 0) return key;
  return 0;
}

// The comparison, and the answer for an unknown version, are left wholly to FindKeyByCode.
CString CPackPageDocumentAdapter::GetCompositeVersionKey(const CObjectID& composite, const CString& version) {
  return m_document.GetCompositeVersions(composite).FindKeyByCode(version);
}

// Both sides are taken from one reading of the options, so a change between two reads cannot pair
// an old width with a new height.
void CPackPageDocumentAdapter::GetViewSize(double& width, double& height) {
  const CPackPageOptions options = PackAdapterCurrentOptions();
  width = options.viewWidth;
  height = options.viewHeight;
}

bool CPackPageDocumentAdapter::CorrectTemplateHolePlacement() {
  return PackAdapterCurrentOptions().correctTemplateHolePlacement;
}

CGroupPageDocument* CPackPageDocumentAdapter::GetGroupPageDocument() {
  return &CGroupPageDocumentAdapter::Of(m_document);
}

CCompositePageDocument* CPackPageDocumentAdapter::GetCompositePageDocument() {
  return &CCompositePageDocumentAdapter::Of(m_document);
}

void CPackPageDocumentAdapter::ApplyInfoSource(IUnknown* design, CInfoSource& source, bool final,
                                               LONG flags) {
  GroupPageApplyInfoSourceTo(design, source, final, flags);
}

// Without a reader the list is empty, so a design then looks as if it had no nested pages.
std::vector<CPackNestedNode> CPackPageDocumentAdapter::ReadNestedNodes(yvoImage::IImage* design) {
  return PackAdapterNodeReader() ? PackAdapterNodeReader()(design) : std::vector<CPackNestedNode>{};
}
