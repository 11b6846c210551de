/*
 * Answers an information source's questions about a job's images, folders, subjects, families and
 * orders by passing them to the document in m_document, or to the object behind its GetImpl.
 * Details and crop scales leave here wrapped in opaque objects, which the caller hands back to
 * later calls and which are unwrapped here by a dynamic cast. Most methods forward one call and
 * return its answer, while a few normalise it, such as the image index, the sorted poses and a
 * background that is switched off. Pictures come out as COM pointers, and the last function
 * assembles raster, mask, background and crop into one image holder.
 */
#include "document/documentinfosourceadapter.h"

#include <algorithm>

#include "com/comdef.h"
#include "document/detailstext.h"
#include "document/thedocument.h"
#include "imaging/holderparts.h"

namespace {

// The sources' question whether to try a background again, asked through the document's policy.
class AdapterErrorPolicy : public OnError {
 public:
  // Only a reference is kept, so the wrapped policy must outlive this object.
  explicit AdapterErrorPolicy(CInfoErrorPolicy& policy) : m_policy(policy) {}
  bool OnErrorMessage(const CString& text) override { return m_policy.OnErrorMessage(text); }

 private:
  CInfoErrorPolicy& m_policy;
};

// The concrete type behind each CInfoDetails made here. Callers hold it as an opaque
// CInfoDetailsPtr, and InfoPairOf gets back to the fields and values when they pass it in again.
class CDocumentInfoDetails : public CInfoDetails {
 public:
  CDocumentInfoDetails(const CDetailFields& fields, const CDetailValues& values) : pair(fields, values) {}
  CDetails pair;
};

CInfoDetailsPtr MakeInfoPair(const CDetailFields& fields, const CDetailValues& values) {
  return std::make_shared<CDocumentInfoDetails>(fields, values);
}

// Unwraps details made by MakeInfoPair or GetImageDetailPair. The reference returned points into
// the given object, so it must not be kept longer than that object.
const CDetails& InfoPairOf(const CInfoDetails& details) {
  // Static because it is returned by reference: a local would be gone by the time the caller reads
  // it.
  static const CDetails empty;
  // Casting the address rather than the reference gives null for another CInfoDetails type, where
  // a reference cast would throw std::bad_cast. Such details then count as empty.
  const auto* own = dynamic_cast<const CDocumentInfoDetails*>(&details);
  return own ? own->pair : empty;
}

}  // namespace

CInfoDetailsPtr CDocumentInfoSourceAdapter::GetJobDetailPair() {
  return MakeInfoPair(m_document.GetJobFieldSet(), m_document.GetJobDetails());
}
// The field set is asked for without the folder and only the values depend on it. The subject and
// family versions below follow the same pattern.
CInfoDetailsPtr CDocumentInfoSourceAdapter::GetFolderDetailPair(const CObjectID& folder) {
  return MakeInfoPair(m_document.GetFolderFieldSet(), m_document.GetFolderDetails(folder));
}
CInfoDetailsPtr CDocumentInfoSourceAdapter::GetItemDetailPair(const CObjectID& subject) {
  return MakeInfoPair(m_document.GetSubjectFieldSet(), m_document.GetItemDetails(subject));
}
CInfoDetailsPtr CDocumentInfoSourceAdapter::GetFamilyDetailPair(const CObjectID& family) {
  return MakeInfoPair(m_document.GetFamilyFieldSet(), m_document.GetFamilyDetails(family));
}
// The job's image fields with the image's values, and the image's own fields besides.
CInfoDetailsPtr CDocumentInfoSourceAdapter::GetImageDetailPair(const CObjectID& image) {
  CDetails pair(m_document.GetImageFieldSet(), m_document.GetImageDetailFields(image));
  // Merge changes the local pair in place, so it has to run before the fields and values are
  // handed to the wrapper below.
  pair.Merge(m_document.GetImageDetails(image));
  return std::make_shared<CDocumentInfoDetails>(pair.Fields, pair.Values);
}

// The result comes back through value, and the bool is the document's own answer. A pair of a
// foreign type is not refused: the lookup then runs against empty details.
bool CDocumentInfoSourceAdapter::GetInfoValue(const CInfoDetails& pair, LPCWSTR name, int flags,
                                              VARIANT* value, int mode) {
  return m_document.GetInfoValue(InfoPairOf(pair), name, flags, value, mode);
}
// The display name is what GetFirstName yields from the pair, and the alternate name below is what
// GetLastName yields. GetItemDisplayName and GetItemAlternateName keep the same mapping for
// subjects, so change them together.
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
  // Folds zero and all negative results into -1, so callers have one value to test for. An index
  // of 3 stays 3, while 0 and -5 both become -1; 0 is never returned.
  return index > 0 ? index : -1;
}
int CDocumentInfoSourceAdapter::GetImageCount(int selector) { return m_document.GetImageCount(selector); }
CString CDocumentInfoSourceAdapter::GetImageText(const CObjectID& image, int which) {
  return m_document.GetImageText(image, which);
}
CString CDocumentInfoSourceAdapter::GetImageName(const CObjectID& image) {
  return m_document.GetImageName(image);
}
CColorCorrect CDocumentInfoSourceAdapter::GetImageCorrections(const CObjectID& image) {
  return m_document.GetImageCorrections(image);
}
// Returns the image's poses in a fixed order, whatever order the set itself iterates in.
std::vector<CString> CDocumentInfoSourceAdapter::GetImagePoses(const CObjectID& image) {
  const CPoseSet poses = m_document.GetImpl()->GetImagePoses(image);
  std::vector<CString> ordered(poses.begin(), poses.end());
  // CString::Compare is case sensitive and goes character by character, so "B" sorts before "a"
  // and "10" before "2".
  std::sort(ordered.begin(), ordered.end(),
            [](const CString& a, const CString& b) { return a.Compare(b) < 0; });
  return ordered;
}
CObjectID CDocumentInfoSourceAdapter::FindImageByKey(const CString& key) {
  return m_document.FindImageByKey(key);
}
int CDocumentInfoSourceAdapter::GetImageType(const CObjectID& image) {
  return m_document.GetImageType(image);
}

// ----- folders -------------------------------------------------------------------------------

bool CDocumentInfoSourceAdapter::IsValidFolder(const CObjectID& folder) {
  // An empty id is answered with false here, before the document is asked. The matching checks for
  // images, subjects and families pass the id straight on.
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
// Gives a wider list than GetFamiliesInFolder: the families the folder holds come first, followed
// by further families for which HasFamilyFolders is true with this folder. If the folder holds A
// and B and the job has A, B and C, then A and B are skipped in the loop and C is appended only
// when that test succeeds.
std::vector<CObjectID> CDocumentInfoSourceAdapter::GetFolderFamilies(const CObjectID& folder) {
  CTheDocumentImpl& impl = *m_document.GetImpl();
  std::vector<CObjectID> families = impl.GetFamiliesInFolder(folder);
  for (const CObjectID& family : impl.GetAllFamilies()) {
    // The search covers families appended in earlier rounds too, so the loop never adds an id that
    // is already listed.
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

// ----- pre-orders and orders ----------------------------------------------------------------

CString CDocumentInfoSourceAdapter::GetObjectOrdersText(const CTypedObjectID& object, const CString& set) {
  return m_document.GetObjectOrdersText(object, set);
}
CString CDocumentInfoSourceAdapter::BuildObjectOrdersText(const CTypedObjectID& object, const CString& set) {
  return m_document.BuildObjectOrdersText(object, set);
}
bool CDocumentInfoSourceAdapter::IsRetouchPending(const CTypedObjectID& object) {
  return m_document.IsRetouchPending(object);
}
bool CDocumentInfoSourceAdapter::HasPreOrder(const CTypedObjectID& object, const CString& set) {
  return m_document.HasPreOrder(object, set);
}
COleCurrency CDocumentInfoSourceAdapter::GetOrderItemPrice(const CTypedObjectID& object, const CString& set) {
  return m_document.GetOrderItemPrice(object, set);
}
bool CDocumentInfoSourceAdapter::IsPreOrderPaid(const CTypedObjectID& object, const CString& set) {
  return m_document.IsPreOrderPaid(object, set);
}
CString CDocumentInfoSourceAdapter::GetPreOrderComment(const CTypedObjectID& object, const CString& set) {
  return m_document.GetPreOrderComment(object, set);
}

CString CDocumentInfoSourceAdapter::GetOrderKey(const CObjectID& order) {
  return m_document.GetOrderKey(order);
}
CObjectID CDocumentInfoSourceAdapter::GetOrderID(const CString& orderKey) {
  return CObjectID(m_document.GetOrderID(orderKey));
}
COrder CDocumentInfoSourceAdapter::GetOrder(const CString& orderKey) { return m_document.GetOrder(orderKey); }
CObjectID CDocumentInfoSourceAdapter::GetOrderItemID(const CString& itemKey) {
  return CObjectID(m_document.GetOrderItemID(itemKey));
}
CString CDocumentInfoSourceAdapter::GetOrderItemKey(const CObjectID& item) {
  return m_document.GetOrderItemKey(item);
}
COrderItem CDocumentInfoSourceAdapter::FindOrderByItemKey(const CString& itemKey) {
  return m_document.FindOrderByItemKey(itemKey);
}

// ----- backgrounds, composites and group pages -----------------------------------------------

CObjectID CDocumentInfoSourceAdapter::FindBackgroundByKey(const CString& key) {
  return m_document.FindBackgroundByKey(key);
}
CString CDocumentInfoSourceAdapter::GetBackgroundCode(const CObjectID& background) {
  return m_document.GetBackgroundCode(background);
}
CObjectID CDocumentInfoSourceAdapter::FindCompositeByKey(const CString& key) {
  return m_document.FindCompositeByKey(key);
}
CString CDocumentInfoSourceAdapter::GetCompositeDescription(const CObjectID& composite) {
  // The document returns a pair here, and only its first half is passed on.
  return m_document.GetCompositeDescription(composite).first;
}
CObjectID CDocumentInfoSourceAdapter::FindGroupByKey(const CString& key) {
  return m_document.FindGroupByKey(key);
}
CString CDocumentInfoSourceAdapter::GetGroupName(const CObjectID& group) {
  return m_document.GetGroupName(group);
}

// ----- pictures ------------------------------------------------------------------------------

CComPtr<yvoImage::IRaster> CDocumentInfoSourceAdapter::OpenImage(const CObjectID& image) {
  return m_document.OpenImage(image);
}
CComPtr<yvoImage::IRaster> CDocumentInfoSourceAdapter::GetImageRendition(const CObjectID& image, int code) {
  return m_document.GetImageRendition(image, code);
}
CComPtr<IUnknown> CDocumentInfoSourceAdapter::GetImageMask(const CObjectID& image, bool final) {
  return CComPtr<IUnknown>(m_document.GetImageMask(image, final));
}
// As pages see it: a background that is switched off is none, so an order item's picture
// matches the pages printed of the same image.
CObjectID CDocumentInfoSourceAdapter::GetImageBackground(const CObjectID& image) {
  // The switch is tested before the id is fetched, so callers get an empty id even when the image
  // still has a background assigned.
  if (!m_document.GetImpl()->GetImageBackgroundOn(image)) return CObjectID();
  return m_document.GetImageBackground(image);
}
CComPtr<IUnknown> CDocumentInfoSourceAdapter::GetBackgroundBitmap(const CObjectID& background,
                                                                  CInfoErrorPolicy& onError) {
  // The bridge lives on the stack for this one call. It lets the document put its question to the
  // caller's policy while the bitmap is being fetched.
  AdapterErrorPolicy policy(onError);
  return CComPtr<IUnknown>(m_document.GetBackgroundBitmap(background, policy));
}
CComPtr<IUnknown> CDocumentInfoSourceAdapter::GetBackgroundImage(const CObjectID& background, int code) {
  return CComPtr<IUnknown>(m_document.GetBackgroundImage(background, code));
}
// The crop scale is wrapped so that callers can carry it without knowing its type.
// CreateImageHolder unwraps it again.
CInfoCropScalePtr CDocumentInfoSourceAdapter::GetImageCropScale(const CObjectID& image, const CString& view) {
  return std::make_shared<CDocumentInfoCropScale>(m_document.GetImageCropScale(image, view));
}
CComPtr<yvoImage::IImage> CDocumentInfoSourceAdapter::CreateImageHolder(yvoImage::IRaster* raster,
                                                                        IUnknown* mask, IUnknown* background,
                                                                        const CInfoCropScale* cropScale,
                                                                        bool final) {
  // The cast yields null both for a null cropScale and for one of another type. In either case the
  // holder is built with a default CCropScale.
  const auto* own = dynamic_cast<const CDocumentInfoCropScale*>(cropScale);
  return CreateEngineImageHolder(raster, mask, background, own ? own->cropScale : CCropScale(), final);
}

// Creates the holder, gives it the raster, then the optional parts, and finally the size. Callers
// must be ready for two outcomes besides success: a null pointer when the holder class or a needed
// interface is not available, and a _com_error exception for the other failures checked here.
CComPtr<yvoImage::IImage> CreateEngineImageHolder(IUnknown* raster, IUnknown* mask, IUnknown* background,
                                                  const CCropScale& cropScale, bool final) {
  CComPtr<yvoImage::IPictureHolder> holder;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_ImageHolder, nullptr, CLSCTX_ALL,
                                yvoImage::IID_IPictureHolder, reinterpret_cast<void**>(&holder));
  // A class that is not registered, or lacks the requested interface, means there is no holder to
  // be had, which is reported as null. Other failures throw on the next line.
  if (hr == E_NOINTERFACE || hr == REGDB_E_CLASSNOTREG) return nullptr;
  if (FAILED(hr)) _com_issue_error(hr);
  // OleRun puts the object into its running state before it is used, and simply succeeds for
  // objects that have no such state.
  hr = OleRun(holder);
  if (FAILED(hr)) _com_issue_error(hr);
  hr = holder->SetSource(raster);
  if (FAILED(hr)) _com_issue_error(hr);
  // The parts interface is optional. A holder without it still gets its source and size, but no
  // mask, background, crop or final flag.
  if (CComQIPtr<yvoImage::IHolderParts> parts(holder); parts) {
    // Copies the crop field by field into the interface's own structure, with Flag turned into a
    // byte of 1 or 0. The initialiser is positional, so its order must follow HolderCrop's
    // members.
    const yvoImage::HolderCrop crop{cropScale.CropX,  cropScale.CropY,
                                    cropScale.Scale,  BYTE(cropScale.Flag ? 1 : 0),
                                    cropScale.Value1, cropScale.Value2};
    // Mask and background are passed on as they came in, null included.
    parts->SetMask(mask);
    parts->SetBackground(background);
    parts->SetCrop(&crop);
    // VARIANT_TRUE is -1, not 1, so the bool is translated explicitly instead of being converted.
    parts->put_Final(final ? VARIANT_TRUE : VARIANT_FALSE);
  }
  // From here on the object is used through IImage. A holder that does not offer it gives the same
  // null result as one that could not be created.
  CComQIPtr<yvoImage::IImage> image(holder);
  if (!image) return nullptr;
  // The holder's own size is the picture's, in pixels.
  if (CComQIPtr<yvoImage::IRaster> pixels(raster); pixels) {
    LONG width = 0, height = 0;
    pixels->get_Width(&width);
    pixels->get_Height(&height);
    // A raster 3000 wide and 2000 high gives {Device, 3000.0, 2000.0, 0}; the conversions are
    // needed because braces do not allow narrowing a LONG variable to double.
    const yvoImage::ImageSize size{yvoImage::Device, double(width), double(height), 0};
    hr = image->SetSize(&size);
    if (FAILED(hr)) _com_issue_error(hr);
  }
  // The returned pointer takes its own reference, so the object stays alive when the local
  // pointers release theirs.
  return CComPtr<yvoImage::IImage>(image);
}
