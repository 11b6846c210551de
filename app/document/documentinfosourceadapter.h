// The open job as the record info sources of the pages subsystem read it: the document's
// answers behind the interface those sources sit on. What a back end lacks raises that back
// end's own error.
#pragma once

#include "document/cropscale.h"
#include "pages/infosource/infosourcedocument.h"

// Gives code written against CInfoSourceDocument a way to read a job without knowing which kind of
// document holds it. The adapter's only data member is a reference to that document, so it keeps
// no record data of its own between calls. Key lookups turn text into a CObjectID, and the ID is
// then passed back to the accessors for its kind of record. A picture's raster, mask, background
// and crop are fetched one by one and go together into CreateImageHolder. CDocumentInfoCropScale
// carries the crop across the interface, while CreateEngineImageHolder takes the plain CCropScale.
class CTheDocument;

// Each interface method is marked override, so a signature changed in CInfoSourceDocument stops
// this class compiling instead of leaving a stray overload behind. Change the two together.
class CDocumentInfoSourceAdapter final : public CInfoSourceDocument {
 public:
  // Keeps a reference and takes no ownership: the document must outlive the adapter.
  explicit CDocumentInfoSourceAdapter(CTheDocument& document) : m_document(document) {}

  // GetInfoValue and the two Format methods take the pair by reference, so a caller has to
  // dereference this pointer and must know it is not null first.
  CInfoDetailsPtr GetJobDetailPair() override;
  CInfoDetailsPtr GetFolderDetailPair(const CObjectID& folder) override;
  CInfoDetailsPtr GetItemDetailPair(const CObjectID& subject) override;
  CInfoDetailsPtr GetFamilyDetailPair(const CObjectID& family) override;
  CInfoDetailsPtr GetImageDetailPair(const CObjectID& image) override;
  // The value comes back through the caller's VARIANT and the bool says whether there is one. The
  // caller owns that VARIANT and has to clear it.
  bool GetInfoValue(const CInfoDetails& pair, LPCWSTR name, int flags, VARIANT* value, int mode) override;
  CString FormatDisplayName(const CInfoDetails& pair) override;
  CString FormatAlternateName(const CInfoDetails& pair) override;
  bool LookupDocumentField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override;
  bool IsDatabaseJob() override;
  CString GetJobKey() override;

  bool IsValidImage(const CObjectID& image) override;
  CObjectID GetImageFolder(const CObjectID& image) override;
  int GetImageIndex(const CObjectID& image) override;
  int GetImageCount(int selector) override;
  CString GetImageText(const CObjectID& image, int which) override;
  CString GetImageName(const CObjectID& image) override;
  CColorCorrect GetImageCorrections(const CObjectID& image) override;
  std::vector<CString> GetImagePoses(const CObjectID& image) override;
  // A miss has no flag of its own in the signature: it can show only in the returned ID or as an
  // exception.
  CObjectID FindImageByKey(const CString& key) override;
  int GetImageType(const CObjectID& image) override;

  bool IsValidFolder(const CObjectID& folder) override;
  CString GetFolderName(const CObjectID& folder) override;
  CString GetFolderKey(const CObjectID& folder) override;
  CObjectID GetFolderParent(const CObjectID& folder) override;
  CObjectID GetFolderImage(const CObjectID& folder) override;
  CObjectID FindFolderByKey(const CString& key) override;
  // GetFolderItems and GetItemsInFolder share one signature, as do the two family lists below, so
  // a call to the wrong one still compiles. The vectors are returned by value and do not follow
  // later changes to the job.
  std::vector<CObjectID> GetFolderItems(const CObjectID& folder) override;
  std::vector<CObjectID> GetItemsInFolder(const CObjectID& folder) override;
  std::vector<CObjectID> GetFolderFamilies(const CObjectID& folder) override;
  std::vector<CObjectID> GetFamiliesInFolder(const CObjectID& folder) override;

  bool IsValidItem(const CObjectID& subject) override;
  CObjectID GetItemFolder(const CObjectID& subject) override;
  CObjectID GetItemFamily(const CObjectID& subject) override;
  CObjectID GetItemImage(const CObjectID& subject) override;
  CString GetItemKey(const CObjectID& subject) override;
  CString GetItemHeight(const CObjectID& subject) override;
  CString GetItemDisplayName(const CObjectID& subject) override;
  CString GetItemAlternateName(const CObjectID& subject) override;
  CObjectID FindItemByKey(const CString& key) override;

  bool IsValidFamily(const CObjectID& family) override;
  CObjectID GetFamilySet(const CObjectID& family) override;
  CString GetFamilySetName(const CObjectID& set) override;
  CObjectID GetFamilyFolder(const CObjectID& family) override;
  CObjectID GetFamilyImage(const CObjectID& family) override;
  CString GetFamilyName(const CObjectID& family) override;
  CString GetFamilyKey(const CObjectID& family) override;
  CObjectID FindFamilyByKey(const CString& key) override;

  // The order queries take a typed ID because a pre-order can hang on a subject, a family or a
  // folder, as the joins in CTheDocumentSQL::DeleteJob show. A bare CObjectID would not say which.
  CString GetObjectOrdersText(const CTypedObjectID& object, const CString& set) override;
  CString BuildObjectOrdersText(const CTypedObjectID& object, const CString& set) override;
  bool IsRetouchPending(const CTypedObjectID& object) override;
  CString GetPreOrderCodes(const CTypedObjectID& object, const CString& set) override;
  CString GetPreOrderDescription(const CTypedObjectID& object, const CString& set) override;
  bool HasPreOrder(const CTypedObjectID& object, const CString& set) override;
  // COleCurrency is a 64-bit integer scaled by 10,000, so 12.50 is held exactly as 125000.
  COleCurrency GetOrderItemPrice(const CTypedObjectID& object, const CString& set) override;
  bool IsPreOrderPaid(const CTypedObjectID& object, const CString& set) override;
  CString GetPreOrderComment(const CTypedObjectID& object, const CString& set) override;

  CString GetOrderKey(const CObjectID& order) override;
  CObjectID GetOrderID(const CString& orderKey) override;
  COrder GetOrder(const CString& orderKey) override;
  CObjectID GetOrderItemID(const CString& itemKey) override;
  CString GetOrderItemKey(const CObjectID& item) override;
  COrderItem FindOrderByItemKey(const CString& itemKey) override;

  CObjectID FindBackgroundByKey(const CString& key) override;
  CString GetBackgroundCode(const CObjectID& background) override;
  CObjectID FindCompositeByKey(const CString& key) override;
  CString GetCompositeDescription(const CObjectID& composite) override;
  CObjectID FindGroupByKey(const CString& key) override;
  CString GetGroupName(const CObjectID& group) override;

  CComPtr<yvoImage::IRaster> OpenImage(const CObjectID& image) override;
  CComPtr<yvoImage::IRaster> GetImageRendition(const CObjectID& image, int code) override;
  CComPtr<IUnknown> GetImageMask(const CObjectID& image, bool final) override;
  CObjectID GetImageBackground(const CObjectID& image) override;
  CComPtr<IUnknown> GetBackgroundBitmap(const CObjectID& background, CInfoErrorPolicy& onError) override;
  CComPtr<IUnknown> GetBackgroundImage(const CObjectID& background, int code) override;
  CInfoCropScalePtr GetImageCropScale(const CObjectID& image, const CString& view) override;
  // The crop is passed as a raw pointer, so the CInfoCropScalePtr it came from has to stay alive
  // for the whole call.
  CComPtr<yvoImage::IImage> CreateImageHolder(yvoImage::IRaster* raster, IUnknown* mask, IUnknown* background,
                                              const CInfoCropScale* cropScale, bool final) override;

 private:
  // A document object can close one job and open another, as CTheDocumentSQL::OpenJobById does.
  // The adapter then answers for the new job, and IDs kept from the old one no longer belong to
  // it.
  CTheDocument& m_document;
};

// An image's crop and scale as the adapter hands it to the holders it builds.
class CDocumentInfoCropScale : public CInfoCropScale {
 public:
  // Copies the crop, so later changes to the caller's CCropScale do not reach this object.
  explicit CDocumentInfoCropScale(const CCropScale& crop) : cropScale(crop) {}
  CCropScale cropScale;
};

// The engine's photograph holder over a picture, its mask, background, crop and scale; null when
// the engine cannot make one.
CComPtr<yvoImage::IImage> CreateEngineImageHolder(IUnknown* raster, IUnknown* mask, IUnknown* background,
                                                  const CCropScale& cropScale, bool final);
