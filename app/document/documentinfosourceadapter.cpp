#include "document/documentinfosourceadapter.h"

#include <algorithm>

#include "com/comdef.h"
#include "document/detailstext.h"
#include "document/thedocument.h"

namespace {

// A topic that has not arrived in this program yet.
[[noreturn]] void AdapterTopicMissing() { _com_issue_error(E_NOTIMPL); }

class CDocumentInfoDetails : public CInfoDetails {
 public:
  CDocumentInfoDetails(const CDetailFields& fields, const CDetailValues& values) : pair(fields, values) {}
  CDetails pair;
};

CInfoDetailsPtr MakeInfoPair(const CDetailFields& fields, const CDetailValues& values) {
  return std::make_shared<CDocumentInfoDetails>(fields, values);
}

const CDetails& InfoPairOf(const CInfoDetails& details) {
  static const CDetails empty;
  const auto* own = dynamic_cast<const CDocumentInfoDetails*>(&details);
  return own ? own->pair : empty;
}

}  // namespace

CInfoDetailsPtr CDocumentInfoSourceAdapter::GetJobDetailPair() {
  return MakeInfoPair(m_document.GetJobFieldSet(), m_document.GetJobDetails());
}
CInfoDetailsPtr CDocumentInfoSourceAdapter::GetFolderDetailPair(const CObjectID& folder) {
  return MakeInfoPair(m_document.GetFolderFieldSet(), m_document.GetFolderDetails(folder));
}
CInfoDetailsPtr CDocumentInfoSourceAdapter::GetItemDetailPair(const CObjectID& subject) {
  return MakeInfoPair(m_document.GetSubjectFieldSet(), m_document.GetItemDetails(subject));
}
CInfoDetailsPtr CDocumentInfoSourceAdapter::GetFamilyDetailPair(const CObjectID& family) {
  return MakeInfoPair(m_document.GetFamilyFieldSet(), m_document.GetFamilyDetails(family));
}
CInfoDetailsPtr CDocumentInfoSourceAdapter::GetImageDetailPair(const CObjectID&) { AdapterTopicMissing(); }

bool CDocumentInfoSourceAdapter::GetInfoValue(const CInfoDetails& pair, LPCWSTR name, int flags,
                                              VARIANT* value, int mode) {
  return m_document.GetInfoValue(InfoPairOf(pair), name, flags, value, mode);
}
CString CDocumentInfoSourceAdapter::FormatDisplayName(const CInfoDetails& pair) {
  return GetFirstName(InfoPairOf(pair).Fields, InfoPairOf(pair).Values);
}
CString CDocumentInfoSourceAdapter::FormatAlternateName(const CInfoDetails& pair) {
  return GetLastName(InfoPairOf(pair).Fields, InfoPairOf(pair).Values);
}
bool CDocumentInfoSourceAdapter::LookupDocumentField(LPCWSTR qualifier, LPCWSTR name, int flags,
                                                     VARIANT* value, int mode) {
  return m_document.LookupField(qualifier, name, flags, value, mode);
}
bool CDocumentInfoSourceAdapter::IsDatabaseJob() { return m_document.GetImpl()->IsDatabaseJob(); }
CString CDocumentInfoSourceAdapter::GetJobKey() { return m_document.GetImpl()->GetJobKey(); }

// ----- images --------------------------------------------------------------------------------

bool CDocumentInfoSourceAdapter::IsValidImage(const CObjectID& image) {
  return m_document.IsValidImage(image);
}
CObjectID CDocumentInfoSourceAdapter::GetImageFolder(const CObjectID& image) {
  return m_document.GetImpl()->GetImageFolder(image);
}
int CDocumentInfoSourceAdapter::GetImageIndex(const CObjectID& image) {
  const int index = m_document.GetImageIndex(image);
  return index > 0 ? index : -1;
}
int CDocumentInfoSourceAdapter::GetImageCount(int) { AdapterTopicMissing(); }
CString CDocumentInfoSourceAdapter::GetImageText(const CObjectID&, int) { AdapterTopicMissing(); }
CString CDocumentInfoSourceAdapter::GetImageName(const CObjectID&) { AdapterTopicMissing(); }
CColorCorrect CDocumentInfoSourceAdapter::GetImageCorrections(const CObjectID&) { AdapterTopicMissing(); }
std::vector<CString> CDocumentInfoSourceAdapter::GetImagePoses(const CObjectID& image) {
  const CPoseSet poses = m_document.GetImpl()->GetImagePoses(image);
  std::vector<CString> ordered(poses.begin(), poses.end());
  std::sort(ordered.begin(), ordered.end(),
            [](const CString& a, const CString& b) { return a.Compare(b) < 0; });
  return ordered;
}
CObjectID CDocumentInfoSourceAdapter::FindImageByKey(const CString&) { AdapterTopicMissing(); }
int CDocumentInfoSourceAdapter::GetImageType(const CObjectID&) { AdapterTopicMissing(); }

// ----- folders -------------------------------------------------------------------------------

bool CDocumentInfoSourceAdapter::IsValidFolder(const CObjectID& folder) {
  return !folder.IsEmpty() && m_document.IsValidFolder(folder);
}
CString CDocumentInfoSourceAdapter::GetFolderName(const CObjectID& folder) {
  return m_document.GetFolderName(folder);
}
CString CDocumentInfoSourceAdapter::GetFolderKey(const CObjectID& folder) {
  return m_document.GetFolderKey(folder);
}
CObjectID CDocumentInfoSourceAdapter::GetFolderParent(const CObjectID& folder) {
  return m_document.GetFolderParent(folder);
}
CObjectID CDocumentInfoSourceAdapter::GetFolderImage(const CObjectID& folder) {
  return m_document.GetFolderImage(folder);
}
CObjectID CDocumentInfoSourceAdapter::FindFolderByKey(const CString& key) {
  return m_document.FindFolderByKey(key);
}
std::vector<CObjectID> CDocumentInfoSourceAdapter::GetFolderItems(const CObjectID& folder) {
  return m_document.GetFolderItems(folder);
}
std::vector<CObjectID> CDocumentInfoSourceAdapter::GetItemsInFolder(const CObjectID& folder) {
  return m_document.GetItemsInFolder(folder);
}
std::vector<CObjectID> CDocumentInfoSourceAdapter::GetFolderFamilies(const CObjectID& folder) {
  CTheDocumentImpl& impl = *m_document.GetImpl();
  std::vector<CObjectID> families = impl.GetFamiliesInFolder(folder);
  for (const CObjectID& family : impl.GetAllFamilies()) {
    if (std::find(families.begin(), families.end(), family) != families.end()) continue;
    if (impl.HasFamilyFolders(family, folder)) families.push_back(family);
  }
  return families;
}
std::vector<CObjectID> CDocumentInfoSourceAdapter::GetFamiliesInFolder(const CObjectID& folder) {
  return m_document.GetFamiliesInFolder(folder);
}

// ----- subjects ------------------------------------------------------------------------------

bool CDocumentInfoSourceAdapter::IsValidItem(const CObjectID& subject) {
  return m_document.IsValidItem(subject);
}
CObjectID CDocumentInfoSourceAdapter::GetItemFolder(const CObjectID& subject) {
  return m_document.GetItemFolder(subject);
}
CObjectID CDocumentInfoSourceAdapter::GetItemFamily(const CObjectID& subject) {
  return m_document.GetItemFamily(subject);
}
CObjectID CDocumentInfoSourceAdapter::GetItemImage(const CObjectID& subject) {
  return m_document.GetItemImage(subject);
}
CString CDocumentInfoSourceAdapter::GetItemKey(const CObjectID& subject) {
  return m_document.GetItemKey(subject);
}
CString CDocumentInfoSourceAdapter::GetItemHeight(const CObjectID& subject) {
  return m_document.GetItemHeight(subject);
}
CString CDocumentInfoSourceAdapter::GetItemDisplayName(const CObjectID& subject) {
  return m_document.GetItemFirstName(subject);
}
CString CDocumentInfoSourceAdapter::GetItemAlternateName(const CObjectID& subject) {
  return m_document.GetItemLastName(subject);
}
CObjectID CDocumentInfoSourceAdapter::FindItemByKey(const CString& key) {
  return m_document.FindItemByKey(key);
}

// ----- families ------------------------------------------------------------------------------

bool CDocumentInfoSourceAdapter::IsValidFamily(const CObjectID& family) {
  return m_document.IsValidFamily(family);
}
CObjectID CDocumentInfoSourceAdapter::GetFamilySet(const CObjectID& family) {
  return m_document.GetFamilySet(family);
}
CString CDocumentInfoSourceAdapter::GetFamilySetName(const CObjectID& set) {
  return m_document.GetFamilySetName(set);
}
CObjectID CDocumentInfoSourceAdapter::GetFamilyFolder(const CObjectID& family) {
  return m_document.GetFamilyFolder(family);
}
CObjectID CDocumentInfoSourceAdapter::GetFamilyImage(const CObjectID& family) {
  return m_document.GetFamilyImage(family);
}
CString CDocumentInfoSourceAdapter::GetFamilyName(const CObjectID& family) {
  return m_document.GetFamilyName(family);
}
CString CDocumentInfoSourceAdapter::GetFamilyKey(const CObjectID& family) {
  return m_document.GetFamilyKey(family);
}
CObjectID CDocumentInfoSourceAdapter::FindFamilyByKey(const CString& key) {
  return m_document.FindFamilyByKey(key);
}

CString CDocumentInfoSourceAdapter::GetPreOrderCodes(const CTypedObjectID& object, const CString& set) {
  return m_document.GetPreOrderCodes(object, set);
}
CString CDocumentInfoSourceAdapter::GetPreOrderDescription(const CTypedObjectID& object, const CString& set) {
  return m_document.GetPreOrderDescription(object, set);
}

// ----- topics still to come ------------------------------------------------------------------

CString CDocumentInfoSourceAdapter::GetObjectOrdersText(const CTypedObjectID&, const CString&) {
  AdapterTopicMissing();
}
CString CDocumentInfoSourceAdapter::BuildObjectOrdersText(const CTypedObjectID&, const CString&) {
  AdapterTopicMissing();
}
bool CDocumentInfoSourceAdapter::IsRetouchPending(const CTypedObjectID&) { AdapterTopicMissing(); }
bool CDocumentInfoSourceAdapter::HasPreOrder(const CTypedObjectID&, const CString&) { AdapterTopicMissing(); }
COleCurrency CDocumentInfoSourceAdapter::GetOrderItemPrice(const CTypedObjectID&, const CString&) {
  AdapterTopicMissing();
}
bool CDocumentInfoSourceAdapter::IsPreOrderPaid(const CTypedObjectID&, const CString&) {
  AdapterTopicMissing();
}
CString CDocumentInfoSourceAdapter::GetPreOrderComment(const CTypedObjectID&, const CString&) {
  AdapterTopicMissing();
}
CString CDocumentInfoSourceAdapter::GetOrderKey(const CObjectID&) { AdapterTopicMissing(); }
CObjectID CDocumentInfoSourceAdapter::GetOrderID(const CString&) { AdapterTopicMissing(); }
COrder CDocumentInfoSourceAdapter::GetOrder(const CString&) { AdapterTopicMissing(); }
CObjectID CDocumentInfoSourceAdapter::GetOrderItemID(const CString&) { AdapterTopicMissing(); }
CString CDocumentInfoSourceAdapter::GetOrderItemKey(const CObjectID&) { AdapterTopicMissing(); }
COrderItem CDocumentInfoSourceAdapter::FindOrderByItemKey(const CString&) { AdapterTopicMissing(); }
CObjectID CDocumentInfoSourceAdapter::FindBackgroundByKey(const CString& key) {
  return m_document.FindBackgroundByKey(key);
}
CString CDocumentInfoSourceAdapter::GetBackgroundCode(const CObjectID& background) {
  return m_document.GetBackgroundCode(background);
}
CObjectID CDocumentInfoSourceAdapter::FindCompositeByKey(const CString& key) {
  return m_document.FindCompositeByKey(key);
}
CString CDocumentInfoSourceAdapter::GetCompositeDescription(const CObjectID&) { AdapterTopicMissing(); }
CObjectID CDocumentInfoSourceAdapter::FindGroupByKey(const CString&) { AdapterTopicMissing(); }
CString CDocumentInfoSourceAdapter::GetGroupName(const CObjectID&) { AdapterTopicMissing(); }
CComPtr<yvoImage::IRaster> CDocumentInfoSourceAdapter::OpenImage(const CObjectID&) { AdapterTopicMissing(); }
CComPtr<yvoImage::IRaster> CDocumentInfoSourceAdapter::GetImageRendition(const CObjectID&, int) {
  AdapterTopicMissing();
}
CComPtr<IUnknown> CDocumentInfoSourceAdapter::GetImageMask(const CObjectID&, bool) { AdapterTopicMissing(); }
CObjectID CDocumentInfoSourceAdapter::GetImageBackground(const CObjectID&) { AdapterTopicMissing(); }
CComPtr<IUnknown> CDocumentInfoSourceAdapter::GetBackgroundBitmap(const CObjectID&, CInfoErrorPolicy&) {
  AdapterTopicMissing();
}
CComPtr<IUnknown> CDocumentInfoSourceAdapter::GetBackgroundImage(const CObjectID&, int) {
  AdapterTopicMissing();
}
CInfoCropScalePtr CDocumentInfoSourceAdapter::GetImageCropScale(const CObjectID&, const CString&) {
  AdapterTopicMissing();
}
CComPtr<yvoImage::IImage> CDocumentInfoSourceAdapter::CreateImageHolder(yvoImage::IRaster*, IUnknown*,
                                                                        IUnknown*, const CInfoCropScale*,
                                                                        bool) {
  AdapterTopicMissing();
}
