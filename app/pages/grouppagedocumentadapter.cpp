/*
 * Answers what group pages, folder headers, subject strips and collages ask about the open job by
 * calling CTheDocument and reshaping the results into the seam's own types. Callers reach an
 * adapter through Of, which creates it at the first request for a document and returns the same
 * one afterwards. Many answers are plain forwards, while a collage entry is joined from the queue
 * entry and the page's object list. Questions about packs and their layout designs first test that
 * the name is known, and give empty texts, default options or a zero size when it is not. The
 * adapter keeps no answers between calls.
 */
#include "pages/grouppagedocumentadapter.h"

#include <map>
#include <mutex>

#include "designs/designs.h"
#include "document/documentinfosourceadapter.h"
#include "document/thedocument.h"
#include "orders/packs.h"
#include "pages/page.h"
#include "pages/pagedocumentadapter.h"

namespace {

// Copies the ids in list order into the vector type the seam uses, so its users need not know
// CIdList; an empty list gives an empty vector.
std::vector<CString> GroupAdapterList(const CIdList& ids) {
  return std::vector<CString>(ids.begin(), ids.end());
}

}  // namespace

CGroupPageDocumentAdapter& CGroupPageDocumentAdapter::Of(CTheDocument& document) {
  static std::mutex lock;
  static std::map<CTheDocument*, std::unique_ptr<CGroupPageDocumentAdapter>> adapters;
  // The lock covers both lookup and creation, so two threads asking for the same new document get
  // one adapter. Entries are keyed by the document's address and are not removed here, so the
  // returned reference stays valid after the lock is released.
  std::lock_guard<std::mutex> guard(lock);
  auto& adapter = adapters[&document];
  if (!adapter) adapter = std::make_unique<CGroupPageDocumentAdapter>(document);
  return *adapter;
}

CGroupPageDocumentAdapter::CGroupPageDocumentAdapter(CTheDocument& document)
    : m_document(document), m_infos(std::make_unique<CDocumentInfoSourceAdapter>(document)) {}

CGroupPageDocumentAdapter::~CGroupPageDocumentAdapter() = default;

CPageDocument& CGroupPageDocumentAdapter::GetPageDocument() { return CPageDocumentAdapter::Of(m_document); }

bool CGroupPageDocumentAdapter::IsImageLandscape(const CString& image) {
  return m_document.IsImageLandscape(image);
}

CComPtr<IUnknown> CGroupPageDocumentAdapter::GetImageBackgroundImage(const CString& image) {
  return CComPtr<IUnknown>(m_document.GetImageBackgroundImage(image));
}

CComPtr<IUnknown> CGroupPageDocumentAdapter::GetImageBackgroundRecord(const CString& image,
                                                                      OnError& onError) {
  return CComPtr<IUnknown>(m_document.GetImageBackgroundRecord(image, onError));
}

CString CGroupPageDocumentAdapter::GetImageForFolder(const CString& folder) {
  return m_document.GetFolderChosenImage(folder);
}

bool CGroupPageDocumentAdapter::IsImageForFolder(const CString& image) {
  return m_document.IsFolderImage(image);
}

CString CGroupPageDocumentAdapter::GetFolderLabel(const CString& folder) {
  return m_document.GetFolderLabel(folder);
}
CString CGroupPageDocumentAdapter::GetItemLabel(const CString& subject) {
  return m_document.GetItemLabel(subject);
}
CString CGroupPageDocumentAdapter::GetObjectString(const CTypedObjectID& object) {
  return m_document.GetObjectString(object);
}

std::vector<CString> CGroupPageDocumentAdapter::FindItems(const CString& folder, const CString& text) {
  return GroupAdapterList(m_document.FindItems(folder, text));
}

std::vector<CString> CGroupPageDocumentAdapter::FindItemsByLabel(const CString& label) {
  return GroupAdapterList(m_document.FindItemsByLabel(label));
}

bool CGroupPageDocumentAdapter::GetDocumentInfoValue(LPCWSTR name, int flags, VARIANT* value, int mode) {
  return m_document.GetInfoValue(CDetails(), name, flags, value, mode);
}

CString CGroupPageDocumentAdapter::GetFolderPoseImage(const CString& folder, const CString& pose) {
  return m_document.GetFolderImageWithPose(folder, pose);
}
CString CGroupPageDocumentAdapter::GetItemPoseImage(const CString& subject, const CString& pose) {
  return m_document.GetItemImageWithPose(subject, pose);
}
CString CGroupPageDocumentAdapter::GetFamilyPoseImage(const CString& family, const CString& pose) {
  return m_document.GetFamilyImageWithPose(family, pose);
}

CString CGroupPageDocumentAdapter::GetFamilyMemberPosition(const CString& family, const CString& subject) {
  return m_document.GetFamilyMemberInfo(family, subject).SortOrder;
}

// Turns the form number into the two byte switches of GetItemSortText: form 1 gives (1, 0), form
// 256 gives (0, 1), and any other form, such as 0, gives (0, 0).
CString CGroupPageDocumentAdapter::FormatSubjectName(const CString& subject, int form) {
  return m_document.GetItemSortText(subject, BYTE(form == 1 ? 1 : 0), BYTE(form == 256 ? 1 : 0));
}

CString CGroupPageDocumentAdapter::GetSubjectNameKey(const CString& subject) {
  return m_document.GetItemNameSortKey(subject);
}

CGroupPageVersionInfo CGroupPageDocumentAdapter::GetGroupVersion(const CString& group, int32_t index) {
  const CGroupVersion version = m_document.GetGroupVersions(group).GetVersion(index);
  return {version.PageLayout, version.NameFormat};
}

std::vector<CString> CGroupPageDocumentAdapter::GetGroupImages(const CString& group) {
  std::vector<CString> images;
  for (const CGroupImage& image : m_document.GetGroupImages(group)) images.push_back(image.ImageID);
  return images;
}

CGroupNames CGroupPageDocumentAdapter::GetGroupNames(const CString& group) {
  return m_document.GetGroupNames(group);
}
CString CGroupPageDocumentAdapter::GetGroupFolder(const CString& group) {
  return m_document.GetGroupFolder(group);
}
// Title and name are separate questions in the seam but get the same answer here, the group's name
// in the document.
CString CGroupPageDocumentAdapter::GetGroupTitle(const CString& group) {
  return m_document.GetGroupName(group);
}
CString CGroupPageDocumentAdapter::GetGroupName(const CString& group) {
  return m_document.GetGroupName(group);
}

CCollageEntry CGroupPageDocumentAdapter::GetCollageEntry(const CString& page) {
  const CQueueEntry entry = m_document.GetQueueEntry(page);
  CCollageEntry collage;
  collage.object = entry.Object;
  // The objects are asked for by page, apart from the entry. Their kind and ids must come from the
  // same list, because the ids are stored without a kind of their own.
  const CTypedObjectList objects = m_document.GetQueuePageObjects(page);
  collage.objectsKind = objects.kind;
  collage.objects = objects.ids;
  collage.pose = entry.Pose;
  collage.collageNumber = entry.PageNumber;
  collage.layout = entry.Layout;
  collage.item = entry.Item;
  collage.owner = entry.Owner;
  return collage;
}

std::vector<CString> CGroupPageDocumentAdapter::GetPackTexts(const CString& layout) {
  const CPacks& packs = m_document.GetPacks();
  const PackRef ref{-1, layout};
  // Both the document and the packs list must know the name before GetPack is called. Otherwise
  // the caller still gets seven texts, all empty, so reading by position works in either case.
  if (!m_document.HasPack(layout) || !packs.HasPack(ref)) return std::vector<CString>(7);
  const CPacks::Pack& pack = packs.GetPack(ref);
  // The order is part of the contract, since position alone tells the texts apart: the design
  // reference is at 0 and the default item at 6.
  return {pack.designReference, pack.name,     pack.description, pack.key,
          pack.priceCode,       pack.sizeCode, pack.defaultItem};
}

std::vector<CString> CGroupPageDocumentAdapter::GetNamedEntryTexts(const CString& item) {
  const CPacks& packs = m_document.GetPacks();
  const PackRef ref{-1, item};
  // A negative index means that the packs list lacks the entry. The six empty texts match the
  // length of the normal answer below.
  if (!m_document.HasNamedEntry(item) || packs.IndexOfNamedEntry(ref) < 0) return std::vector<CString>(6);
  const CPacks::NamedEntry& entry = packs.GetNamedEntry(ref);
  return {entry.designReference, entry.name, entry.description, entry.key, entry.priceCode, entry.sizeCode};
}

CDesignOptions CGroupPageDocumentAdapter::GetPackDesignOptions(const CString& designKey) {
  CDesignOptions options;
  CDesignSets* sets = m_document.GetDesignSets();
  if (!sets || !sets->PackLayoutDesigns().Contains(designKey)) return options;
  const CCutMarks marks = sets->PackLayoutDesigns().GetCutMarks(designKey);
  options.second = marks.alongWidth ? 1 : 0;
  // The offsets keep the order of the marks. They are pushed through options.cuts, so a default
  // CDesignOptions has to come with its cuts list already in place.
  for (const CCutMark& mark : marks.marks) options.cuts->push_back(mark.offset);
  return options;
}

yvoImage::ImageSize CGroupPageDocumentAdapter::GetPackDesignSize(const CString& designKey) {
  CDesignSets* sets = m_document.GetDesignSets();
  if (!sets || !sets->PackLayoutDesigns().Contains(designKey)) return {yvoImage::Inch, 0, 0, 0};
  // GetLayoutSize also reports a position; x and y only receive it and are dropped, as the seam
  // asks for the size alone.
  float x = 0, y = 0, width = 0, height = 0;
  m_document.GetPacks().GetLayoutSize(designKey, x, y, width, height);
  return {yvoImage::Inch, width, height, 0};
}
