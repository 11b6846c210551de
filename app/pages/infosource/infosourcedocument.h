// What the record info sources read of the open job. The document implements it; the sources
// sit below the document, so they reach the job only through this seam.
#pragma once

#include <memory>
#include <vector>

#include "afx/olecurrency.h"
#include "com/comptr.h"
#include "core/colorcorrect.h"
#include "core/objectid.h"
#include "imaging/yvoimage.h"
#include "oleaut/oleauto.h"
#include "orders/order.h"
#include "win32/cstring.h"

// One detail level of a record: field definitions and values, opaque to the sources and
// handed back to the document for every lookup. Null stands for the empty pair.
class CInfoDetails {
 public:
  virtual ~CInfoDetails() = default;
};
using CInfoDetailsPtr = std::shared_ptr<const CInfoDetails>;

// An image's crop and scale in one view, as the document gives it to the holder it builds.
class CInfoCropScale {
 public:
  virtual ~CInfoCropScale() = default;
};
using CInfoCropScalePtr = std::shared_ptr<const CInfoCropScale>;

// Told when a background picture cannot be loaded; answers whether to try again.
class CInfoErrorPolicy {
 public:
  virtual ~CInfoErrorPolicy() = default;
  virtual bool OnErrorMessage(const CString& text) = 0;
};

// Pre-order sets: the empty text selects pre-orders outside every set, this one all sets.
inline constexpr const char16_t* kAllPreOrderSets = u"*";

class CInfoSourceDocument {
 public:
  virtual ~CInfoSourceDocument() = default;

  // Detail pairs and the document's own fields.
  virtual CInfoDetailsPtr GetJobDetailPair() = 0;
  virtual CInfoDetailsPtr GetFolderDetailPair(const CObjectID& folder) = 0;
  virtual CInfoDetailsPtr GetItemDetailPair(const CObjectID& subject) = 0;
  virtual CInfoDetailsPtr GetFamilyDetailPair(const CObjectID& family) = 0;
  virtual CInfoDetailsPtr GetImageDetailPair(const CObjectID& image) = 0;
  // Mode 0: false for a name the pair does not know; true with the value copied unless it is
  // empty. Mode 1: the field's text names a picture, answered as an object.
  virtual bool GetInfoValue(const CInfoDetails& pair, LPCWSTR name, int flags, VARIANT* value, int mode) = 0;
  virtual CString FormatDisplayName(const CInfoDetails& pair) = 0;
  virtual CString FormatAlternateName(const CInfoDetails& pair) = 0;
  // The job-level fields (dates, job names) and pictures named by job detail fields.
  virtual bool LookupDocumentField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) = 0;
  virtual bool IsDatabaseJob() = 0;
  virtual CString GetJobKey() = 0;

  // Images.
  virtual bool IsValidImage(const CObjectID& image) = 0;
  virtual CObjectID GetImageFolder(const CObjectID& image) = 0;
  virtual int GetImageIndex(const CObjectID& image) = 0;  // -1 when unknown
  virtual int GetImageCount(int selector) = 0;
  virtual CString GetImageText(const CObjectID& image, int which) = 0;  // 0 tag, 1 file name
  virtual CString GetImageName(const CObjectID& image) = 0;
  virtual CColorCorrect GetImageCorrections(const CObjectID& image) = 0;
  // Each pose once, ordered by character code.
  virtual std::vector<CString> GetImagePoses(const CObjectID& image) = 0;
  virtual CObjectID FindImageByKey(const CString& key) = 0;
  virtual int GetImageType(const CObjectID& image) = 0;

  // Folders.
  virtual bool IsValidFolder(const CObjectID& folder) = 0;
  virtual CString GetFolderName(const CObjectID& folder) = 0;
  virtual CString GetFolderKey(const CObjectID& folder) = 0;
  virtual CObjectID GetFolderParent(const CObjectID& folder) = 0;
  virtual CObjectID GetFolderImage(const CObjectID& folder) = 0;
  virtual CObjectID FindFolderByKey(const CString& key) = 0;
  // Home and linked subjects; home subjects only.
  virtual std::vector<CObjectID> GetFolderItems(const CObjectID& folder) = 0;
  virtual std::vector<CObjectID> GetItemsInFolder(const CObjectID& folder) = 0;
  // Home and linked families, each once; home families only.
  virtual std::vector<CObjectID> GetFolderFamilies(const CObjectID& folder) = 0;
  virtual std::vector<CObjectID> GetFamiliesInFolder(const CObjectID& folder) = 0;

  // Subjects.
  virtual bool IsValidItem(const CObjectID& subject) = 0;
  virtual CObjectID GetItemFolder(const CObjectID& subject) = 0;
  virtual CObjectID GetItemFamily(const CObjectID& subject) = 0;  // the first family
  virtual CObjectID GetItemImage(const CObjectID& subject) = 0;
  virtual CString GetItemKey(const CObjectID& subject) = 0;
  virtual CString GetItemHeight(const CObjectID& subject) = 0;
  virtual CString GetItemDisplayName(const CObjectID& subject) = 0;
  virtual CString GetItemAlternateName(const CObjectID& subject) = 0;
  virtual CObjectID FindItemByKey(const CString& key) = 0;

  // Families.
  virtual bool IsValidFamily(const CObjectID& family) = 0;
  virtual CObjectID GetFamilySet(const CObjectID& family) = 0;
  virtual CString GetFamilySetName(const CObjectID& set) = 0;
  virtual CObjectID GetFamilyFolder(const CObjectID& family) = 0;
  virtual CObjectID GetFamilyImage(const CObjectID& family) = 0;
  virtual CString GetFamilyName(const CObjectID& family) = 0;
  virtual CString GetFamilyKey(const CObjectID& family) = 0;
  virtual CObjectID FindFamilyByKey(const CString& key) = 0;

  // Pre-orders of a folder, subject or family in a pre-order set.
  virtual CString GetObjectOrdersText(const CTypedObjectID& object, const CString& set) = 0;
  virtual CString BuildObjectOrdersText(const CTypedObjectID& object, const CString& set) = 0;
  virtual bool IsRetouchPending(const CTypedObjectID& object) = 0;
  virtual CString GetPreOrderCodes(const CTypedObjectID& object, const CString& set) = 0;
  virtual CString GetPreOrderDescription(const CTypedObjectID& object, const CString& set) = 0;
  virtual bool HasPreOrder(const CTypedObjectID& object, const CString& set) = 0;
  virtual COleCurrency GetOrderItemPrice(const CTypedObjectID& object, const CString& set) = 0;
  virtual bool IsPreOrderPaid(const CTypedObjectID& object, const CString& set) = 0;
  virtual CString GetPreOrderComment(const CTypedObjectID& object, const CString& set) = 0;

  // Processed orders.
  virtual CString GetOrderKey(const CObjectID& order) = 0;
  virtual CObjectID GetOrderID(const CString& orderKey) = 0;
  virtual COrder GetOrder(const CString& orderKey) = 0;  // the empty order for an unknown key
  virtual CObjectID GetOrderItemID(const CString& itemKey) = 0;
  virtual CString GetOrderItemKey(const CObjectID& item) = 0;
  virtual COrderItem FindOrderByItemKey(const CString& itemKey) = 0;  // empty for an unknown key

  // Backgrounds, composites and group pages named by order items.
  virtual CObjectID FindBackgroundByKey(const CString& key) = 0;
  virtual CString GetBackgroundCode(const CObjectID& background) = 0;
  virtual CObjectID FindCompositeByKey(const CString& key) = 0;
  virtual CString GetCompositeDescription(const CObjectID& composite) = 0;
  virtual CObjectID FindGroupByKey(const CString& key) = 0;
  virtual CString GetGroupName(const CObjectID& group) = 0;

  // The parts of an order item's picture.
  virtual CComPtr<yvoImage::IRaster> OpenImage(const CObjectID& image) = 0;
  virtual CComPtr<yvoImage::IRaster> GetImageRendition(const CObjectID& image, int code) = 0;
  virtual CComPtr<IUnknown> GetImageMask(const CObjectID& image, bool final) = 0;
  virtual CObjectID GetImageBackground(const CObjectID& image) = 0;
  virtual CComPtr<IUnknown> GetBackgroundBitmap(const CObjectID& background, CInfoErrorPolicy& onError) = 0;
  virtual CComPtr<IUnknown> GetBackgroundImage(const CObjectID& background, int code) = 0;
  virtual CInfoCropScalePtr GetImageCropScale(const CObjectID& image, const CString& view) = 0;
  // The engine image holder over the parts; null when it cannot be made.
  virtual CComPtr<yvoImage::IImage> CreateImageHolder(yvoImage::IRaster* raster, IUnknown* mask,
                                                      IUnknown* background, const CInfoCropScale* cropScale,
                                                      bool final) = 0;
};
