// The job-file back end: one job held in memory and kept in a compound file (".voj").
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "com/comptr.h"
#include "core/aspectratios.h"
#include "core/backgrounds.h"
#include "document/compositeslist.h"
#include "document/familieslist.h"
#include "document/folderslist.h"
#include "document/graphicrecord.h"
#include "document/graphics.h"
#include "document/groupslist.h"
#include "document/imageslist.h"
#include "document/itemrelationships.h"
#include "document/itemslist.h"
#include "document/maskimagecache.h"
#include "document/masks.h"
#include "document/matchtable.h"
#include "document/objectlinksmanymany.h"
#include "document/objectlinksonemany.h"
#include "document/objectlinksoneone.h"
#include "document/offers/ordercachetypes.h"
#include "document/thedocumentimpl.h"
#include "storage/storage.h"

class CDesigns;
class CTheDocumentVOJ;

// The topics whose elements of the job file are read, written and emptied by their own
// subsystems. Reading and writing call them in the container's fixed orders.
enum JobFileTopic {
  JOBTOPIC_IMAGES,
  JOBTOPIC_NOTES,
  JOBTOPIC_GRAPHICS,
  JOBTOPIC_MASKS,
  JOBTOPIC_BACKGROUNDS,
  JOBTOPIC_ORDERS,
  JOBTOPIC_PACKAGES,
  JOBTOPIC_PAYMENTS,
  JOBTOPIC_PACKS,
  JOBTOPIC_GROUPS,
  JOBTOPIC_COMPOSITES,
  JOBTOPIC_COLORPROFILES,
  JOBTOPIC_GRAPHICSCACHE,
  JOBTOPIC_PRODUCTS,  // "@Products" and "@Offer"
  JOBTOPIC_COUNT
};

struct CJobFileTopicHandlers {
  std::function<void(CTheDocumentVOJ&)> load;
  std::function<void(CTheDocumentVOJ&)> save;
  std::function<void(CTheDocumentVOJ&)> clear;
};

// Installed once by each topic subsystem; later registrations replace earlier ones.
void RegisterJobFileTopic(JobFileTopic topic, CJobFileTopicHandlers handlers);

// CHeightSettings, the job's height chart, comes with the back-end interface.

// ----- images: what the job file's images topic (document/images) does for the back end's
// image slots; the topic installs itself, and without it those slots raise E_NOTIMPL.
class CJobFileImagesTopic {
 public:
  virtual ~CJobFileImagesTopic() = default;
  virtual CString SetImageKey(const CString& id) = 0;
  virtual CString EnsureImageKey(const CString& id) = 0;
  virtual CStringA GetImageGID(const CString& id) = 0;
  virtual CObjectID FindImageByGID(const CStringA& gid) = 0;
  virtual CIdList GetImagesOfType(int32_t type) = 0;
  virtual CPoseSet GetImagePoses(const CString& id) = 0;
  virtual std::pair<CString, CString> GetImageFileNames(const CString& id, bool withExtension) = 0;
  virtual bool IsImageUnusable(const CString& id) = 0;
  virtual bool GetImageMaskOn(const CString& id) = 0;
  virtual CObjectID GetImageMask(const CString& id) = 0;
  virtual bool GetImageDuplicate(const CString& id) = 0;
  virtual bool IsImageRetouched(const CString& id) = 0;
  virtual void AddImageRetouch(const CString& id) = 0;
  virtual CObjectID AddImageView(const CString& code) = 0;
  virtual void RenameImageView(const CString& viewId, const CString& name) = 0;
  virtual void RemoveImageView(const CString& viewId) = 0;
  virtual void SetImageOff(const CString& id, bool on) = 0;
  virtual void SetImageTagged(const CString& id, bool on) = 0;
  virtual void SetImageInLab(const CString& id, bool on) = 0;
  virtual void SetImagePreference(const CString& id, int value) = 0;
  virtual void SetImageMaskOn(const CString& id, bool on) = 0;
  virtual void SetImageMask(const CString& id, const CString& mask) = 0;
  virtual void ClearImageMask(const CString& id) = 0;
  virtual void SetImageBackgroundOn(const CString& id, bool on) = 0;
  virtual void SetImageBackground(const CString& id, const CString& background) = 0;
  virtual void ClearImageBackground(const CString& id) = 0;
  virtual void SetImageDetails(const CString& id, const CDetailValues& values) = 0;
  virtual void SetImageExtra(const CString& id, const CString& field, const VARIANT& value) = 0;
  virtual void SetImageExtras(const CString& id, const CDetails& extras) = 0;
  virtual void SetImagePose(const CString& id, const CString& pose) = 0;
  virtual void RemoveImagePoses(const CString& id) = 0;
  virtual void SetImageCropScale(const CString& id, const CCropScale& cs, const CString& view) = 0;
  virtual void SetImageViewCropScale(const CString& id, const CString& view, const CCropScale& cs) = 0;
  virtual void SetImageColorCorrect(const CString& id, const CColorCorrect& cc) = 0;
  virtual void SetImageChromaKey(const CString& id, const CChromaKey& key) = 0;
  virtual void SetImageRotation(const CString& id, int32_t delta) = 0;
  virtual void SetImageMarks(const CString& id, const CImageMark& head, const CImageMark& feet,
                             const CImageMark& navel) = 0;
  virtual void AdjustImagesCropScale(const std::vector<CString>& ids, double dx, double dy,
                                     double dscale) = 0;
  virtual void AdjustImagesViewCropScale(const std::vector<CString>& ids, const CString& view, double dx,
                                         double dy, double dscale) = 0;
  virtual void AdjustImagesColorCorrect(const std::vector<CString>& ids, const CColorCorrect& delta) = 0;
  virtual void SetImagesChromaKey(const std::vector<CString>& ids, const CChromaKey& key) = 0;
  virtual void RotateImages(const std::vector<CString>& ids, int32_t delta) = 0;
  virtual void SetImageOrientation(const CString& id, int32_t quarterTurns) = 0;
  virtual bool RemoveImage(const CString& id) = 0;
  virtual void RemoveImages(const std::vector<CString>& ids) = 0;
  virtual void StripImagePaths() = 0;
  // Releases the processed pictures of the topic's image cache; the loaded ones stay.
  virtual void DropProcessedImages() = 0;
  virtual void SetImageCallback(ImageCallback callback) = 0;
  virtual CPoseSet GetPosesOfKind(int32_t kind) = 0;
  virtual bool KeepsImageNumbers(int32_t type) = 0;
  virtual CString DuplicateImage(const CString& id, bool withDetailsAndMatch) = 0;
  virtual CString CopyImageFromJob(int position, CTheDocumentImpl& source, const CString& id,
                                   bool newKey) = 0;
  virtual void MakeImagePrimary(const CString& id) = 0;
  virtual CComPtr<yvoImage::IRaster> GetFinalBitmap(const CString& id) = 0;
  virtual bool SetImagePath(const CString& id, const CString& fileName, const CString* maskFileName) = 0;
  virtual void SetImageFolder(const CString& image, const CString& folder) = 0;
  virtual void SetImageForFolder(const CString& folder, const CString& image) = 0;
  // Stores the picture's bitmaps under the id of an image the type's list holds.
  virtual void StoreImagePicture(const CString& id, int32_t type, yvoImage::IRaster* picture) = 0;
  virtual CString ImportImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                              const IcmSettings& adjustments) = 0;
  virtual CString ImportImageAt(int32_t type, int32_t number, const CImageFileSource& source, DWORD flags,
                                const IcmSettings& adjustments) = 0;
  virtual CString ReplaceImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                               const IcmSettings& adjustments) = 0;
  virtual CString AddImage(CTheDocumentImpl& source, const CImageRecord& record,
                           yvoImage::IRaster* bitmap = nullptr) = 0;
  virtual void SetImageBitmap(const CString& id, yvoImage::IRaster* raster) = 0;
  virtual bool ReprocessImage(const CString& id) = 0;
  virtual bool IsImageNumberUsed(int32_t number, int32_t type) = 0;
  virtual DWORD GetDraftSize(int32_t type) = 0;
};

// A stream's bytes at once: read straight into place where the stream tells its size, and on to
// its end where it holds more than it said.
std::vector<BYTE> VojReadWholeStream(IStream* stream);

class CTheDocumentVOJ : public CTheDocumentImpl {
 public:
  explicit CTheDocumentVOJ(CTheDocument* document);
  ~CTheDocumentVOJ() override;

  // Job file and lifecycle.
  bool NewDocument(const char16_t* path, DWORD flags, const CNewJobOptions& options,
                   bool resetDesigns) override;
  bool OpenDocument(const CString& path, DWORD flags) override;
  // Throws the message an open would give when the file is no job file, or cannot be read;
  // lets a caller keep its open job until the new one is known to open.
  static void CheckJobFile(const CString& path);
  bool Reopen(DWORD flags) override;
  bool SaveDocument() override;
  bool SaveDocumentAs() override;
  bool CloseDocument() override;
  bool CompactDocument() override;
  bool DeleteJob() override;
  bool SaveCopy(const CString& path) override;
  bool SaveModified() override;
  bool IsOpen() override { return isOpen; }
  bool IsUntitled() override { return pathName.IsEmpty(); }
  bool IsReadOnly() override { return isReadOnly; }
  bool HeaderFlag() override { return false; }
  bool IsSaveBlocked() override { return false; }
  bool IsModified() override { return isModified; }
  CString GetFileKey() override;
  CString NewJobKey() override;
  CString GetJobKey() override { return fileKey; }
  CStringA GetJobGID() override;
  bool GetIndexedImages(int imageType) override { return imageType == -2 && IndexedImages; }
  bool GetPrimaryIsFirst() override { return PrimaryIsFirst; }
  CString GetPathName() override { return isOpen ? pathName : CString(); }
  CString GetJobName() override;
  CString GetTitle() override;
  bool IsAvailable() override { return true; }

  // Images belong to the images topic; until it is present every image identifier is kept.
  bool IsValidImage(const CString& id) override;
  bool IsValidFolder(const CString& id) override { return folders.Exists(id); }
  bool IsValidItem(const CString& id) override { return subjects.Exists(id); }
  bool IsValidFamily(const CString& id) override { return families.Exists(id); }
  CObjectID GetImageFolder(const CString& image) override { return imageFolder.GetLink(image); }
  CObjectID GetFolderParent(const CString& folder) override { return folderParent.GetLink(folder); }
  CObjectID GetItemFolder(const CString& subject) override { return subjectHome.GetLink(subject); }
  CObjectID GetFamilyFolder(const CString& family) override { return familyHome.GetLink(family); }

  // ----- pre-orders, detail definitions, folder images, image sources -------------------------
  CObjectID GetFolderChosenImage(const CString& folder) override { return folderImage.GetLink(folder); }
  CObjectID GetFolderOfImage(const CString& image) override { return folderImage.GetKey(image); }
  // The stored name texts; empty for an id the job does not hold.
  CString GetItemLabel(const CString& subject) override;
  CString GetFolderLabel(const CString& folder) override;
  // offers/documentpackagesvoj.cpp: until the job file is read again.
  void SetPackageList(const CPackages& packages) override;
  // What the images topic (document/images) installs; without it the interface's answers stand.
  struct ImageSourceHooks {
    std::function<bool(CTheDocumentVOJ&, const CString&)> newestFile;
    std::function<CObjectID(CTheDocumentVOJ&, int32_t, yvoImage::IRaster*)> addPicture;
  };
  static ImageSourceHooks& SourceHooks() {
    static ImageSourceHooks hooks;
    return hooks;
  }
  bool UseNewestImageFile(const CString& image) override {
    return SourceHooks().newestFile ? SourceHooks().newestFile(*this, image)
                                    : CTheDocumentImpl::UseNewestImageFile(image);
  }
  CObjectID AddImageFromPicture(int32_t type, yvoImage::IRaster* picture) override {
    return SourceHooks().addPicture ? SourceHooks().addPicture(*this, type, picture)
                                    : CTheDocumentImpl::AddImageFromPicture(type, picture);
  }

  CDetailsSettings& GetDetailFields() override { return details; }
  void SetJobFieldSet(const CDetailFields& fields) override;
  void SetFolderFieldSet(const CDetailFields& fields) override;
  void SetSubjectFieldSet(const CDetailFields& fields) override;
  void SetFamilyFieldSet(const CDetailFields& fields) override;
  void SetImageFieldSet(const CDetailFields& fields) override;
  void SetFolderCodeTags(const CDetailTags& tags) override;
  void SetSubjectCodeTags(const CDetailTags& tags) override;
  void SetFamilyCodeTags(const CDetailTags& tags) override;
  void SetImageCodeTags(const CDetailTags& tags) override;
  CDetailValues GetJobDetails() override { return jobDetailValues; }
  // (composites/documentdetailsvoj.cpp) The values and tags mark the job modified; no events.
  void SetJobDetails(const CDetailValues& values) override;
  void SetJobExtra(const CString& field, const VARIANT& value) override;
  CTagSet GetJobTags() override;
  void SetJobTags(const CTagSet& tags) override;
  // The whole record, then new identifiers for fields without one; a new job gets the defaults.
  void SetDetailsSettings(const CDetailsSettings& settings);
  // Back to an empty job: details, values, tags, record lists and links; the match table's
  // indexes are rebuilt last.
  void ResetDetails();
  // A copy of the set in which every field has an identifier; the caller's set is left alone.
  static CDetailFields CompleteFieldIdentifiers(const CDetailFields& fields);
  // Drop the links of the listed subjects or families that the job does not hold.
  void DropSubjectLinks(const CIdList& subjects);
  void DropFamilyLinks(const CIdList& families);

  void SetTemplateFolder(const CString& folder) override;
  const CString& GetTemplateFolder() override { return TemplateFolder; }
  void StripPaths() override;
  void DropProcessedImages() override;
  void ClearGraphicsAndMasks() override;

  int GetOpenCount() override { return int(openCount); }
  CUsageRecord GetFirstUsage() override { return createdUsage; }
  CUsageRecord GetLastUsage() override { return lastUsage; }
  CString GetFirstFolder() override { return FirstFolder; }
  CString GetSecondFolder() override { return TemplateFolder; }
  CString GetThirdFolder() override { return ThirdFolder; }
  CString GetFourthFolder() override { return FourthFolder; }
  // ----- notes (subjects/documentnotesvoj.cpp): the stream "@Notes", written when changed -----
  CString GetJobNotes() override;
  void SetJobNotes(const CString& notes) override;
  void ReadNotes();
  void WriteNotes();
  void ResetNotes();
  CString notes;
  BYTE notesChanged = 0;

  // ----- orders (offers/documentordersvoj.cpp) --------------------------------------------------------
  // Candidates of one kind, each an id with its display text, walked from before the first.
  class CMyOrderItemIdentifyIterator : public COrderItemIdentifyIterator {
   public:
    using Candidates = std::vector<std::pair<CObjectID, CString>>;
    // Kind 0 without candidates: the first Next answers false.
    CMyOrderItemIdentifyIterator() = default;
    CMyOrderItemIdentifyIterator(int32_t kind, std::shared_ptr<const Candidates> candidates);
    bool Next() override;
    CTypedObjectID Current() const override;
    CString Description() const override;

   private:
    int32_t m_kind = OBJECT_KIND_NONE;
    std::shared_ptr<const Candidates> m_candidates;
    int32_t m_position = -1;
  };
  // A job file knows its orders and order items by their keys alone.
  CString GetOrderKey(const CString& orderID) override { return orderID; }
  CString GetOrderItemKey(const CString& orderItemID) override { return orderItemID; }
  CString GetOrderID(const CString& orderKey) override { return orderKey; }
  CString GetOrderItemID(const CString& orderItemKey) override { return orderItemKey; }
  // Only subjects have candidates in a job file: families and folders answer none.
  std::unique_ptr<COrderItemIdentifyIterator> CreateOrderItemIdentifyIterator(
      const COrderItemIdentifiyObject& identification) override;
  // offers/documentordersvoj.cpp (load, save, clear, indexes), offers/documentorderopsvoj.cpp (operations).
  struct OrdersTopic;
  OrdersTopic& Orders();
  void LoadOrders();
  void SaveOrders();
  void ClearOrders();
  void IndexOrderItems(const CString& orderKey);
  void IndexOrderItemsOf(const COrder& order);
  void UnindexOrderItems(const CString& orderKey);
  // The (set, customer) pairs under which the object has pre-orders.
  std::set<CIdPair, CIdPairLess> GetPreOrderLocations(const CTypedObjectID& object);
  CString AddObjectPreOrder(const CTypedObjectID& object, const CPreOrderItems& items,
                            const CString& customerID, const CString& setID) override;
  CPreOrderGroups GetPreOrderGroups(const CTypedObjectID& object) override;
  CPreOrderIdMap GetPreOrderItems(const CTypedObjectID& object, const CString& customerID,
                                  const CString& setID) override;
  bool HasUnprocessedPreOrders(const CString&) override { return false; }
  bool ArePackagesOffered(const CPreOrderItems&) override { return true; }
  // As read from "@Packages" (offers/documentpackagesvoj.cpp); nothing changes it.
  const CPackages& GetPackageList() override;
  // offers/documentpaymentsvoj.cpp: one record for the job, whatever the set id.
  void SetPrePaid(bool prePaid) override;
  bool IsPrePaid() override;
  void SetObjectPayment(const CTypedObjectID& object, bool paid, const CString& setID) override;
  bool GetObjectPayment(const CTypedObjectID& object, const CString& setID) override;
  void SetObjectComment(const CTypedObjectID& object, const CString* comment, const CString& setID) override;
  CString GetObjectComment(const CTypedObjectID& object, const CString& setID) override;
  void AddIdentifiedLookup(const CString& identifyKey, const CTypedObjectID& object) override;
  CIdentifiedLookups GetIdentifiedLookups() override;
  // offers/documentorderidentifyvoj.cpp: binding items and the subjects' own retouch flags.
  void IdentifyOrderItem(const CString& orderItemKey, int32_t status, const CTypedObjectID& target) override;
  CRetouchRequests GetRetouches(uint32_t filter) override;
  CString LockRetouch(const CString& retouchID, const CString& user, bool force) override;
  bool CompleteRetouch(const CString& retouchID, const CString& lockCode, bool complete) override;
  void AddRetouches() override {}
  void SetRetouchPending(const CTypedObjectID& object, bool pending, bool completed) override;
  void SetOrderItemText(const CString&, const CString&, const CString&, const CString&) override {}
  CIdList GetOrderSets() override;
  CString GetOrderSetName(const CString& set) override;
  COrder GetOrder(const CString& orderKey) override;
  COrderItem FindOrderByItemKey(const CString& orderItemKey) override;
  CString GetObjectOrdersText(const CTypedObjectID& object, const CString& setFilter) override;
  CString GetOrderText(const CString& orderKey) override;
  bool HasPreOrders(const CTypedObjectID& object, const CString& setFilter) override;
  COrderedComponents GetOrderItemComponents(const CTypedObjectID& object, int32_t productType) override;
  COleCurrency GetOrderItemPrice(const CTypedObjectID& object, const CString& setID) override;
  std::vector<CString> GetAllOrderKeys() override;
  std::vector<CString> GetOrderKeys() override;
  std::vector<std::pair<COrderItem, CString>> GetObjectOrderItems(const CTypedObjectID& object,
                                                                  const std::vector<int32_t>& groups,
                                                                  const std::vector<int32_t>& kinds) override;
  CTally GetOrderItemProducts(const CTypedObjectID& object, int32_t productType) override;
  void ProcessOrders(const COrder& order) override;
  void RemoveOrders(const CString& orderKey) override;
  CString AddOrderSet(const CString& name) override;
  void MoveToOrderSet(const CString& targetSetID, const CString& sourceSetID) override;
  void RenameOrderSet(const CString& setID, const CString& name) override;
  void RemoveOrderSet(const CString& setID) override;
  void RemoveObjectPreOrders(const CTypedObjectID& object, const CString& setID) override;
  void SetPreOrderItems(const CString& preOrderID, const CPreOrderItems& items) override;
  std::vector<CTypedObjectID> GetPreOrderObjects(const CString& setID) override;
  CString SetObjectPreOrder(const CTypedObjectID& object, const CPreOrderItems& items,
                            const CString& customerID, const CString& setID) override;
  bool IsRetouchPending(const CTypedObjectID& object) override;
  std::shared_ptr<OrdersTopic> ordersTopic;

  // ----- offers (document/offers/documentoffersvoj.cpp): kept in "@Offer" and "@Products" -----
  CProduct GetProductDescription(const CString& productKey) override;
  CProducts GetOrderedProducts() override;
  void SaveProducts(const CProducts& products) override;
  COffer GetOffer() override;
  bool SetOffer(const COffer& offer, const CString& seasonKey, const CString& workspaceKey,
                const CString& accountKey) override;
  CString GetOfferDescription(const CString& offerKey) override;
  CString GetPackageCode(const CString& packageKey) override;
  CString GetPackageName(const CString& packageKey) override;
  CString GetPackageTitle(const CString& packageKey) override;
  int32_t GetPackageSequence(const CString& packageKey) override;
  CPackageInfo GetPackageInfo(const CString& packageKey);
  COffer offer;
  CProducts products;
  // Built from the offer on first use after it went stale.
  std::map<CString, CPackageInfo> packageCache;
  bool packageCacheStale = true;

  // ----- masks (subjects/documentmasksvoj.cpp): one per picture content, in "@Masks" -----------------------
  CString AddMask(yvoImage::IRaster* picture, const CString& fileName) override;
  CComPtr<yvoImage::IRaster> GetMaskImage(const CString& mask, int orientation, bool full) override;
  void RemoveMask(const CString& mask) override;
  CString GetMaskCode(const CString& mask) override;
  CIdList GetAllMasks() override;
  void StoreMaskBitmap(const CString& mask, yvoImage::IRaster* picture);
  // Null when the job holds no picture of the mask.
  CComPtr<yvoImage::IRaster> LoadMaskBitmap(const CString& mask, bool full);
  void ReadMasks();
  // Drops the masks no image uses, then stores the list and the links.
  void WriteMasks();
  void PurgeUnusedMasks();
  void ClearMasks();
  CObjectLinksOneMany& GetMaskLinks() { return maskLinks; }

  // The picture answers of the images topic (document/images), which installs them; without it
  // the interface's own answers stand.
  struct ImagePictureHooks {
    std::function<CString(CTheDocumentVOJ&, const CString&)> filePath;
    // A file name looked for as the images topic looks for its files.
    std::function<CString(CTheDocumentVOJ&, const CString&)> findFile;
    std::function<HRESULT(CTheDocumentVOJ&, const CString&)> check;
    std::function<CComPtr<yvoImage::IRaster>(CTheDocumentVOJ&, const CString&, int)> cached, display;
    std::function<CComPtr<yvoImage::IRaster>(CTheDocumentVOJ&, const CString&)> output;
    std::function<std::pair<int32_t, int32_t>(CTheDocumentVOJ&, const CString&, bool)> size;
    std::function<CCropScale(CTheDocumentVOJ&, const CString&, const CString&)> viewCrop;
    std::function<CComPtr<yvoImage::IRaster>(CTheDocumentVOJ&, const CString&, bool)> maskImage;
  };
  static ImagePictureHooks& PictureHooks() {
    static ImagePictureHooks hooks;
    return hooks;
  }
  CString GetImageFilePath(const CString& id) override {
    return PictureHooks().filePath ? PictureHooks().filePath(*this, id)
                                   : CTheDocumentImpl::GetImageFilePath(id);
  }
  HRESULT CheckImageSource(const CString& id) override {
    return PictureHooks().check ? PictureHooks().check(*this, id) : CTheDocumentImpl::CheckImageSource(id);
  }
  CComPtr<yvoImage::IRaster> GetCachedThumbnail(const CString& id, int kind) override {
    return PictureHooks().cached ? PictureHooks().cached(*this, id, kind)
                                 : CTheDocumentImpl::GetCachedThumbnail(id, kind);
  }
  CComPtr<yvoImage::IRaster> GetProcessedThumbnail(const CString& id, int kind) override {
    return PictureHooks().display ? PictureHooks().display(*this, id, kind)
                                  : CTheDocumentImpl::GetProcessedThumbnail(id, kind);
  }
  CComPtr<yvoImage::IRaster> GetProcessedImage(const CString& id) override {
    return PictureHooks().output ? PictureHooks().output(*this, id) : CTheDocumentImpl::GetProcessedImage(id);
  }
  std::pair<int32_t, int32_t> GetImageSize(const CString& id, bool full) override {
    return PictureHooks().size ? PictureHooks().size(*this, id, full)
                               : CTheDocumentImpl::GetImageSize(id, full);
  }
  CMasks masks;
  // Each image linked to at most one mask; the images topic sets and clears them.
  CObjectLinksOneMany maskLinks;
  CMaskImageCache reducedMaskPictures{16};
  CMaskImageCache fullMaskPictures{16};

  // ----- graphics (composites/documentgraphicsvoj.cpp): one stream per content in "@Graphics" --
  using CTheDocumentImpl::LoadGraphic;
  CGraphicRecord LoadGraphic(const CString& keyOrName, bool full) override;
  CString AddGraphic(const CGraphic& graphic, const CString* source) override;
  void RemoveGraphic(const CString& key) override;
  CString GetGraphicName(const CString& key) override;
  CString GetGraphicFile(const CString& key) override;
  std::vector<CString> GetAllGraphics() override;
  CString GetGraphicPath(const CString& name) override;
  CString MakeGraphicKey(const CGraphic& graphic);
  CString ResolveGraphicSource(const CString& name);
  // An empty graphic when the job holds no stream of the key.
  CGraphic ReadGraphicStream(const CString& key, bool full);
  // With a source, a bitmap's full copy is left out: the file holds it.
  void WriteGraphicStream(IStream* stream, const CGraphic& graphic, bool withSource);
  struct StoredGraphicMask {
    LONG colour = -1;
    CComPtr<yvoImage::IRaster> bitmap;
  };
  // -1 and no bitmap when the job holds no stream of the key.
  StoredGraphicMask ReadGraphicMask(const CString& key);
  // 0 when the job holds no stream of the key or its schema is unknown.
  LONG GetStoredGraphicKind(const CString& key);
  CComPtr<yvoImage::IRaster> LoadBitmapFile(const CString& path);
  CComPtr<IUnknown> LoadVectorFile(const CString& path);
  void LoadGraphics();
  void SaveGraphics();
  void ClearGraphics();
  // The texts of every graphic field's values of the job, its folders, subjects, families and images.
  std::set<CString> CollectGraphicKeysInUse();
  void SnapshotGraphicKeysInUse();
  // Removes the graphics whose keys were in use at the last snapshot and are no longer.
  void PurgeUnusedGraphics();
  CGraphics graphics;
  CObjectLinksOneMany graphicLinks;
  std::set<CString> graphicKeysInUse;
  CGraphicRecordCache graphicDraftCache;
  CGraphicRecordCache graphicFullCache;

  // ----- colour settings (composites/documenticmvoj.cpp): "@ICM" of each image type's storage --
  struct ColorEntry {
    int state = 0;  // 0 not read, 1 as in the job file, 2 changed since
    int code = 0;
    CString tempPath;
    HANDLE tempFile = INVALID_HANDLE_VALUE;
  };
  // Closes and deletes the temporary profile files left when the back end ends.
  struct ColorEntries : std::map<int, ColorEntry> {
    ColorEntries() = default;
    ColorEntries(const ColorEntries&) = delete;
    ColorEntries& operator=(const ColorEntries&) = delete;
    ~ColorEntries();
  };
  int GetColorProfile(int imageType) override;
  bool SetColorSpace(int code, int imageType) override;
  bool GetColorProfileData(ColorProfileStreamOut& out, int imageType) override;
  bool SetColorProfile(const CString& path, int imageType) override {
    return _SetColorProfile(path, true, imageType);
  }
  bool SetColorProfileData(ColorProfileStreamIn& in, int imageType) override {
    return _SetColorProfileData(in, true, imageType);
  }
  bool _SetColorProfile(const CString& path, bool markModified, int imageType);
  bool _SetColorProfileData(ColorProfileStreamIn& in, bool markModified, int imageType);
  void SetDefaultColorSpace(bool markModified, int imageType);
  bool LoadLegacyColorProfile(int imageType);
  void ResetColorEntry(int imageType);
  void ClearColorProfiles();
  void SaveColorProfiles();
  void SaveColorProfile(int imageType);
  ColorEntries colorEntries;

  // ----- aspect ratios (composites/documentaspectratiosvoj.cpp): one set for every image type ------------
  CAspectRatios& GetAspectRatios(int32_t) override { return aspectRatios; }
  // Fires and marks the job modified only when the operator confirms the dialog.
  bool EditAspectRatios(HWND parent) override;
  // The sizes sheet; OK always stores, marks the file modified and announces the change.
  void SetJobProperties(HWND parent) override;

  // ----- backgrounds (composites/documentbackgroundsvoj.cpp): one per picture content, in "@Backgrounds" ---
  // A background's id is its key.
  CString AddBackground(const CString& key, const CString& code, const CString& source,
                        const std::vector<BYTE>& image) override;
  CString AddBackgroundImage(yvoImage::IRaster* picture, const CString& code, const CString* key) override;
  CComPtr<yvoImage::IRaster> GetBackgroundImage(const CString& background, int kind) override;
  CComPtr<yvoImage::IRaster> GetBackgroundBitmap(const CString& background) override;
  void RemoveBackground(const CString& background) override;
  CString GetBackgroundCode(const CString& background) override;
  CString GetBackgroundKey(const CString& background) override { return background; }
  CIdList GetAllBackgrounds() override;
  CObjectID FindBackgroundByKey(const CString& key) override;
  std::map<CString, CString> GetBackgroundKeys() override;
  // The reduced picture, or the full one; throws E_CANNOT_FIND_IMAGE_FILE without its stream.
  CComPtr<yvoImage::IRaster> ReadBackgroundBitmap(const CString& background, bool full);
  void WriteBackgroundBitmap(const CString& background, bool withoutFull, yvoImage::IRaster* picture);
  void LoadBackgrounds();
  void SaveBackgrounds();
  void ClearBackgrounds();
  // The image-to-background links, which the images topic keeps.
  CObjectLinksOneMany& GetBackgroundsCache() { return backgroundLinks; }
  CBackgrounds backgrounds;
  CObjectLinksOneMany backgroundLinks;
  CMaskImageCache reducedBackgroundPictures{16};
  CMaskImageCache fullBackgroundPictures{16};
  // Streams of removed backgrounds, destroyed when the list that no longer names them is saved.
  std::set<CString> removedBackgroundStreams;

  // ----- composites (composites/documentcompositevoj.cpp), in "#Composite" ----------------------
  std::vector<CObjectID> GetAllComposites() override;
  CObjectID AddComposite(const CCompositeDescription& description, const CompositeItemLists& items,
                         const CCompositeVersions& versions) override;
  void RemoveComposite(const CString& page) override;
  CString EnsureCompositeKey(const CString& page) override;
  CString SetCompositeKey(const CString& page) override;
  CString GetCompositeKey(const CString& page) override;
  CObjectID FindCompositeByKey(const CString& key) override;
  CCompositeDescription GetCompositeDescription(const CString& page) override;
  void SetCompositeDescription(const CString& page, const CCompositeDescription& description) override;
  CompositeItemLists GetCompositeItems(const CString& page) override;
  void SetCompositeItems(const CString& page, const CompositeItemLists& items) override;
  CCompositeVersions GetCompositeVersions(const CString& page) override;
  void SetCompositeVersions(const CString& page, const CCompositeVersions& versions) override;
  CCompositeSubjectSets GetCompositeSubjectSets(const CString& page) override;
  void SetCompositeTweaks(const CCompositeVersionRef& version, CComPtr<IUnknown> staticBase,
                          CComPtr<IUnknown> staticTweaked, CComPtr<IUnknown> rotatedBase,
                          CComPtr<IUnknown> rotatedTweaked) override;
  void ApplyCompositeTweaks(const CCompositeVersionRef& version, CComPtr<IUnknown> staticLayout,
                            CComPtr<IUnknown> rotatedLayout) override;
  bool HasCompositeTweaks(const CCompositeVersionRef& version) override;
  void ClearCompositeTweaks(const CCompositeVersionRef& version) override;
  std::vector<CObjectID> GetItemComposites(const CString& subject, const CString& subType) override;
  std::vector<CObjectID> GetItemCompositesAllTypes(const CString& subject) override;
  void LoadComposites();
  void SaveComposites();
  void ClearComposites();
  CCompositesList composites;
  // Only moved items are kept; an entry with two empty maps still counts as tweaked.
  std::map<CCompositeVersionRef, CTweakMaps> compositeTweaks;

  // Child elements of the job file. Open modes follow the job's read-only state; a missing
  // element is created only when asked and the job is writable. Failures throw CMyException; a
  // missing parent throws a COM error.
  CComPtr<IStorage> OpenStorage(IStorage* parent, const char16_t* name, bool create);
  CComPtr<IStream> OpenStream(IStorage* parent, const char16_t* name, bool create);
  bool ProbeStorage(IStorage* parent, const char16_t* name);
  bool ProbeStream(IStorage* parent, const char16_t* name);
  static HRESULT DestroyChildElement(IStorage* parent, const char16_t* name);

  // Reads "@Header", the job-level streams and the topics; Archive and storage failures become
  // the messages of an invalid or newer file.
  void ReadJobFile(DWORD checkFlags);
  // Writes everything into the open root storage and commits it.
  void WriteJobFile();
  void ClearJob();
  void ReadModelStreams();
  void WriteModelStreams();

  void ReadLinksManyMany(IStorage* parent, const char16_t* name, CObjectLinksManyMany& table);
  void ReadLinksOneMany(IStorage* parent, const char16_t* name, CObjectLinksOneMany& table);
  void WriteLinksManyMany(IStorage* parent, const char16_t* name, const CObjectLinksManyMany& table);
  void WriteLinksOneMany(IStorage* parent, const char16_t* name, const CObjectLinksOneMany& table);

  // The colour-profile topic's answers: an image type's colour-space entry (0 none) and storing
  // one (1 the program's default space, -1 colour management off for the type).
  struct ColourSpaceAccess {
    std::function<int(CTheDocumentVOJ&, int imageType)> get;
    std::function<void(CTheDocumentVOJ&, int imageType, int colourSpace)> set;
  };
  static void SetColourSpaceAccess(ColourSpaceAccess access);
  // Gives the individual and group images the default colour space when the job is new, or
  // when opening finds none and colour management is on; failures warn and the job goes on.
  void ApplyDefaultColorSpaces(bool isNew);

  void SetModified(bool modified = true) { isModified = modified; }
  IStorage* GetStorage() const { return storage; }
  const CString& GetTempPath() const { return tempPath; }

  // The job's state; the topics keep their data here.
  bool isModified = false;
  CString pathName;
  CString tempPath;
  BYTE jobId[16] = {};
  CString fileKey;
  CUsageRecord createdUsage;
  CUsageRecord lastUsage;
  DWORD openCount = 0;
  bool isOpen = false;
  bool isReadOnly = false;
  CComPtr<IStorage> storage;

  CDetailsSettings details;
  CDetailValues jobDetailValues;
  CDetails jobDetails;
  CString jobTags;
  CFoldersList folders;
  CItemsList subjects;
  CFamilySets familySets;
  CFamiliesList families;
  CObjectLinksOneMany folderParent;
  CObjectLinksOneMany imageFolder;
  CObjectLinksOneOne folderImage;
  CObjectLinksManyMany subjectFolders;
  CObjectLinksOneMany subjectHome;
  CItemRelationships subjectRelationships;
  CObjectLinksOneMany familyFolder;
  CObjectLinksManyMany familyFolders;
  CObjectLinksOneMany familyHome;
  CObjectLinksManyMany familySubjects;  // the subject first
  CFamilyMemberAtts subjectAttributes;
  CObjectLinksOneMany groupFolder;
  CObjectLinksOneMany compositeLinks;
  CMatchTable matchTable;
  CMatchTable& GetMatchTable() { return matchTable; }

  CString FirstFolder;
  CString TemplateFolder;
  CString ThirdFolder;
  CString FourthFolder;
  bool IndexedImages = false;
  bool PrimaryIsFirst = false;
  DWORD StoredImageSize = 0;
  DWORD DraftSize = 0;
  std::map<CString, CObjectID, NoCaseLessU16> imageViews;
  CHeightSettings heightSettings;
  // Taken only by the image operations, which may run on other threads.
  std::recursive_mutex lock;
  CAspectRatios aspectRatios;

  // The job's design registry: made on first use, kept until the back end goes.
  CDesigns& GetDesigns();
  CDesignSets* GetDesignSets() override;
  std::shared_ptr<CDesigns> designs;
  // Packs (queues/documentpacksvoj.cpp): the pack sets come from the profile value "General"/"Packs".
  CPacks& GetPacks() override;
  void LoadPackSets(CPacks& packs);
  std::shared_ptr<CPacks> m_packs;
  bool m_packSetsLoaded = false;

  // ----- print queues (queues/documentqueuesvoj.cpp): kept in "#Packs*" -------------------------------
  CString AddQueue(const CString& description, const CString& packSet) override;
  CIdList GetQueueNames() override;
  CString GetQueueName(const CString& queue) override;
  CString GetQueuePackSet(const CString& queue) override;
  CString GetSelectedQueue() override;
  void SelectQueue(const CString& queue) override;
  CString AddQueuePage(const CQueueEntry& entry) override;
  void SetQueuePage(const CString& page, const CQueueEntry& entry) override;
  void SetQueuePageCopies(const CString& page, int32_t copies) override;
  void ChangeInQueueObject(const CString& page, const CTypedObjectID& object) override;
  void AddQueuePageObject(const CString& page, const CTypedObjectID& object) override;
  void SetQueuePageObjects(const CString& page, const CTypedObjectList& objects) override;
  void ClearQueuePageObjects(const CString& page) override;
  void RemoveQueuePage(const CString& page) override;
  CIdList GetAllQueuePages() override;
  CIdList GetQueuePagesOfObject(const CString& queue) override;
  CIdList FindQueuePages(const CString& queue, const CTypedObjectID& object,
                         const CTypedObjectID& owner) override;
  CIdList FindPagesInAllQueues(const CTypedObjectID& object, const CTypedObjectID& owner) override;
  CIdList GetQueuePagesOfOrder(const CString& orderKey) override;
  CQueueEntry GetQueueEntry(const CString& page) override;
  CTypedObjectList GetQueuePageObjects(const CString& page) override;
  bool IsObjectInQueue(const CTypedObjectID& object) override;
  void SetQueueOption(bool value) override;
  bool GetQueueOption() override;
  bool IsQueuePageHeld(const CString& page) override;
  bool IsQueuePagePrinted(const CString& page) override;
  void VisitQueueEntries(const CIdList& pages,
                         const std::function<void(size_t, const CQueueEntry&, bool)>& visit,
                         uint32_t texts = QUEUE_TEXT_ALL) override;
  void VisitQueuePages(const CString* queue, uint32_t texts,
                       const std::function<void(std::u16string_view, const CQueueEntry&)>& visit) override;
  void SetQueuePageHeld(const CString& page, bool held) override;
  void SetQueuePageStatus(const CString& page, bool printed) override;
  CString GetSelectedPackSet() override;
  void SelectPackSet(const CString& packSet) override;
  CQueueSort& GetQueueSort() override;
  void SetQueueSort(const CQueueSort& sort) override;
  void CreateDefaultQueue();
  // False when the file has no "#Packs*"; a damaged queue opens empty and is reported once.
  bool LoadQueues();
  void SaveQueues();
  void ResetQueues();
  void RemoveQueuePagesOfObject(const CTypedObjectID& object);
  // What removing an image asks of the queues.
  CIdList GetPrintQueues() override { return GetQueueNames(); }
  CIdList GetQueuePagesUsing(const CString& queue, const CTypedObjectID& reference) override {
    return FindQueuePages(queue, reference, CTypedObjectID());
  }
  // A new or opened job without queues gets the default one, selected; its pack set becomes the
  // selected one. Answers whether the selected pack set changed.
  bool SetUpDefaultQueues();
  // The events that end a new or an open, after its file event; then the queues an open could
  // not read are told, once.
  void FireQueuesSelected(bool packSetChanged);
  struct QueuesTopic;
  QueuesTopic& Queues();
  std::shared_ptr<QueuesTopic> queuesTopic;

  // ----- image records (images/documentimagerecordsvoj.cpp): answers read from the lists by type; an
  // id of no list raises E_INVALIDARG. Crops by view and mask pictures need the images topic.
  CImageRecord GetImageRecord(const CString& id) override;
  int32_t GetImageType(const CString& id) override { return FindImageType(id); }
  CCropScale GetImageCropScale(const CString& id, const CString& view) override;
  CColorCorrect GetImageColorCorrect(const CString& id) override;
  CChromaKey GetImageChromaKey(const CString& id) override;
  int32_t GetImageRotation(const CString& id) override;
  bool HasImageFileName(const CString& id) override;
  CString GetImageName(const CString& id) override;
  bool GetImageBackgroundOn(const CString& id) override;
  CObjectID GetImageBackground(const CString& id) override;
  CDetailValues GetImageDetailFields(const CString& id) override;
  CDetails GetImageDetails(const CString& id) override;
  CComPtr<yvoImage::IRaster> GetImageMaskImage(const CString& id, bool full) override;

  // ----- images: the lists by type and the match table's upkeep ------------------------------
  // The images topic (document/images) keeps its records here so that matches can reach them.
  std::map<int32_t, CImagesList> imageLists;
  // Set by the job-file reader when the file's header asks for it: every bitmap stream then
  // carries one byte after its schema word.
  bool padBitmaps = false;
  // The minor byte of the opened file's header schema word.
  BYTE headerMinor = 0;
  // The last stream opened for reading ("storage/stream" below the root): the one a failed read
  // of the job names.
  CString streamBeingRead;
  // Set while an image is duplicated: an added image then gets an entry of its own instead of
  // sliding the images after it.
  bool duplicatingImage = false;
  // State the images topic keeps per back end (its picture cache and helpers).
  std::shared_ptr<void> imagesTopic;
  // The "MatchTableSlide" option, read at each matching call; installed by the shell.
  static bool (*matchTableSlideOption)();

  // The type's list, made empty when the type has none yet.
  CImagesList& GetImagesList(int32_t type);
  // The first type, in ascending order, whose list holds the id; 0 when none does.
  int32_t FindImageType(const CString& id);
  // The list that holds the id, or null; never throws.
  std::pair<CTheDocumentVOJ*, CImagesList*> FindImageStore(const CString& id);
  // The id of the type's image with that number; empty when none.
  CObjectID GetImageByNumber(int32_t number, int32_t type) override;
  int GetImageIndex(const CString& image) override;
  // The views kept in "@ImageViews".
  std::map<CString, CObjectID, NoCaseLessU16> GetImageViews() override {
    std::lock_guard<std::recursive_mutex> guard(lock);
    return imageViews;
  }

  // ----- images (images/documentimageslotsvoj.cpp): the slots the images topic answers ---------------
  using ImagesTopicMaker = std::function<CJobFileImagesTopic&(CTheDocumentVOJ&)>;
  // Installed by the images topic at start-up.
  static void SetImagesTopicMaker(ImagesTopicMaker maker);
  // Raises E_NOTIMPL while no images topic is installed.
  CJobFileImagesTopic& ImagesTopic();
  static bool HasImagesTopic();
  int GetImageCount(int32_t type) override;
  CObjectID FindImageByKey(const CString& key) override;
  void GetImageMarks(const CString& id, CImageMark& head, CImageMark& feet, CImageMark& navel) override;
  std::pair<CString, CString> GetImageFileNames(const CString& id, bool withExtension) override;
  CPoseSet GetImagePoses(const CString& id) override;
  bool IsImageUnusable(const CString& id) override;
  CObjectID AddImageView(const CString& code) override;
  CString GetImageKey(const CString& id) override;
  CString EnsureImageKey(const CString& id) override;
  CString SetImageKey(const CString& id) override;
  CStringA GetImageGID(const CString& id) override;
  CObjectID FindImageByGID(const CStringA& gid) override;
  CIdList GetAllImages() override;
  CIdList GetImagesOfType(int32_t type) override;
  _variant_t GetImageExtra(const CString& id, const CString& field) override;
  bool GetImageMaskOn(const CString& id) override;
  CObjectID GetImageMask(const CString& id) override;
  bool IsImageDuplicate(const CString& id) override;
  bool IsImageRetouched(const CString& id) override;
  void AddImageRetouch(const CString& id) override;
  void RenameImageView(const CString& view, const CString& name) override;
  void RemoveImageView(const CString& view) override;
  void SetImageOff(const CString& id, bool on) override;
  void SetImageTagged(const CString& id, bool on) override;
  void SetImageInLab(const CString& id, bool on) override;
  void SetImagePreference0(const CString& id) override;
  void SetImagePreference1(const CString& id) override;
  void SetImagePreference2(const CString& id) override;
  void SetImagePreference3(const CString& id) override;
  void SetImageMaskOn(const CString& id, bool on) override;
  void SetImageMask(const CString& id, const CString& mask) override;
  void ClearImageMask(const CString& id) override;
  void SetImageBackgroundOn(const CString& id, bool on) override;
  void SetImageBackground(const CString& id, const CString& background) override;
  void ClearImageBackground(const CString& id) override;
  void SetImageDetails(const CString& id, const CDetailValues& values) override;
  void SetImageExtra(const CString& id, const CString& field, const VARIANT& value) override;
  void SetImageExtras(const CString& id, const CDetails& extras) override;
  void SetImagePose(const CString& id, const CString& pose) override;
  void RemoveImagePoses(const CString& id) override;
  void SetImageCropScale(const CString& id, const CCropScale& crop, const CString& view) override;
  void SetImageViewCropScale(const CString& id, const CString& view, const CCropScale& crop) override;
  void SetImageColorCorrect(const CString& id, const CColorCorrect& colors) override;
  void SetImageChromaKey(const CString& id, const CChromaKey& key) override;
  void SetImageRotation(const CString& id, int32_t change) override;
  void SetImageMarks(const CString& id, const CImageMark& head, const CImageMark& feet,
                     const CImageMark& navel) override;
  void AdjustImagesCropScale(const CIdList& ids, const CCropScale& delta, const CString& view) override;
  void AdjustImagesViewCropScale(const CIdList& ids, const CString& view, const CCropScale& delta) override;
  void AdjustImagesColorCorrect(const CIdList& ids, const CColorCorrect& delta) override;
  void SetImagesChromaKey(const CIdList& ids, const CChromaKey& key) override;
  void RotateImages(const CIdList& ids, int32_t change) override;
  void SetImageOrientation(const CString& id, int32_t quarterTurns) override;
  void RemoveImage(const CString& id) override;
  void RemoveImages(const CIdList& ids) override;
  void SetImageCallback(ImageCallback callback) override;
  CPoseSet GetSubjectPoses() override;
  CPoseSet GetFamilyPoses() override;
  CPoseSet GetFolderPoses() override;
  CIdList FindImageByFilename(const CString& name, int32_t type) override;
  bool KeepsImageNumbers(int32_t type) override;
  CString ImportImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                      const IcmSettings& settings) override;
  CString ImportImageAt(int32_t type, int32_t number, const CImageFileSource& source, DWORD flags,
                        const IcmSettings& settings) override;
  CString ReplaceImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                       const IcmSettings& settings) override;
  CString AddImage(CTheDocumentImpl& source, const CImageRecord& record) override;
  void ReplaceImageBitmap(const CString& id, yvoImage::IRaster* bitmap) override;
  bool RefreshImageFromFile(const CString& id) override;
  bool IsImageNumberUsed(int32_t number, int32_t type) override;
  DWORD GetDraftSize(int32_t type) override;
  CString DuplicateImage(const CString& id, bool withDetails) override;
  CString CopyImageFromJob(int position, CTheDocumentImpl& source, const CString& id, bool newKey) override;
  void SetPrimaryImage(const CString& id) override;
  CComPtr<yvoImage::IRaster> GetImageOriginal(const CString& id) override;
  bool SetImagePath(const CString& id, const CString& path, const CString* maskPath) override;
  void SetImageFolder(const CString& image, const CString& folder) override;
  void SetImageForFolder(const CString& folder, const CString& image) override;

  bool IsMatchTableLocked() override;
  void LockMatchTable(bool lock) override;
  CIdList GetAllMatches() override;
  void ClearMatchAtPosition(int position) override;
  void MatchPositionToFolder(int position, const CString& folder) override;
  void MatchPositionToItem(int position, const CString& subject) override;
  void MatchPositionToFamily(int position, const CString& family) override;
  void MatchPositionToMiscellaneous(int position, const CString& text) override;
  bool HasMatchImage(const CString& m) override;
  bool IsMatched(const CString& m) override;
  bool IsMatchFolder(const CString& m) override;
  bool IsMatchSubject(const CString& m) override;
  bool IsMatchFamily(const CString& m) override;
  bool IsMatchMiscellaneous(const CString& m) override;
  bool IsMatchLocked(const CString& m) override;
  bool IsMatchPrimary(const CString& m) override;
  int GetMatchImageIndex(const CString& m) override;
  CObjectID GetMatchImage(const CString& m) override;
  CObjectID GetMatchFolder(const CString& m) override;
  CObjectID GetMatchSubject(const CString& m) override;
  CObjectID GetMatchFamily(const CString& m) override;
  void SetMatchMiscellaneous(const CString& m, const CString& text) override;
  CString GetMatchMiscellaneous(const CString& m) override;
  void MatchImageToFolder(const CString& m, const CString& folder) override;
  void MatchImageToItem(const CString& m, const CString& subject) override;
  void MatchImageToFamily(const CString& m, const CString& family) override;
  void MatchImageToMiscellaneous(const CString& m, const CString& text) override;
  void ClearMatchImage(const CString& m) override;
  void UnmatchImage(const CString& m) override;
  void UnmatchAll() override;
  void SetMatchLocked(const CString& m, bool locked) override;
  void SetMatchPrimary(const CString& m, bool primary) override;
  void RemoveUnmatchedImages() override;
  bool RemoveMatch(const CString& m) override;
  bool CanShiftMatchesUp(const CString& m) override;
  bool CanShiftMatchesUpFromNext(const CString& m) override;
  bool CanShiftMatchesDown(const CString& m) override;
  bool CanShiftMatchesDownFromPrevious(const CString& m) override;
  bool ShiftMatchesUp(const CString& m) override;
  bool ShiftMatchesUpFromNext(const CString& m) override;
  bool ShiftMatchesDown(const CString& m) override;
  bool ShiftMatchesDownFromPrevious(const CString& m) override;
  bool IsImageMatched(const CString& image) override;
  CObjectID GetImageMatch(const CString& image) override;
  bool HasItemImages(const CString& subject) override;
  CIdList GetItemMatchedImages(const CString& subject) override;
  bool HasFamilyImages(const CString& family) override;
  CIdList GetFamilyMatchedImages(const CString& family) override;
  bool HasFolderImages(const CString& folder) override;
  CIdList GetFolderMatchedImages(const CString& folder) override;

  // Upkeep of the match table as individual images come, go and change number.
  void OnImageAdded(int n);
  void OnImageRemoved(int n);
  void OnImageRenumbered(int newIndex, int oldIndex);
  void OnImageChanged(int n);
  void RenumberMatchImages();
  void BuildDefaultMatchTable();
  CIdList GetObjectMatches(int32_t kind, const CString& objectId);

  // ----- subjects, families and folders: the job file's answers ------------------------------
  CObjectID AddNewItem(const CString& folder, BYTE flag) override;
  CObjectID AddItemWithDetails(const CString& folder, const CString& label,
                               const CDetailValues& values) override;
  CObjectID AddItem(const ItemRecord& record, const CString& folder) override;
  void AddItemFolder(const CString& subject, const CString& folder) override;
  bool HasItemFolders(const CString& subject, const CString& folder) override;
  void RemoveItemFolder(const CString& subject, const CString& folder) override;
  CIdList GetItemFolders(const CString& subject) override;
  void AddItemRelationship(const CString& subject, const CString& folder) override;
  void SetItemRelationship(const CString& subject, const CString& folder, const CString& text) override;
  bool HasItemRelationship(const CString& subject, const CString& folder) override;
  CString GetItemRelationship(const CString& subject, const CString& folder) override;
  void RemoveItemRelationship(const CString& subject, const CString& folder) override;
  void RemoveItemRelationships(const CString& subject) override;
  CIdList GetItemRelationshipFolders(const CString& subject) override;
  void RemoveItem(const CString& subject) override;
  CIdList GetAllItems() override;
  CIdList GetFolderItems(const CString& folder) override;
  CIdList GetItemsInFolder(const CString& folder) override;
  CIdList GetFolderRelatedItems(const CString& folder) override;
  CIdList GetItemsWithoutFolder() override;
  void NotifyItemChanged(const CString& subject, int value) override;
  bool GetItemFlag(const CString& subject) override;
  ItemRecord GetItemRecord(const CString& subject) override;
  CStringA GetItemGID(const CString& subject) override;
  CObjectID FindItemByGID(const CStringA& gid) override;
  CString SetItemKey(const CString& subject) override;
  CString GetItemKey(const CString& subject) override;
  CObjectID FindItemByKey(const CString& key) override;
  CString GetItemName(const CString& subject) override;
  CIdList FindItemsByLabel(const CString& label) override;
  CDetailValues GetItemDetails(const CString& subject) override;
  _variant_t GetItemExtra(const CString& subject, const CString& field) override;
  void SetItemKeyText(const CString& subject, const CString& text) override;
  void SetItemLabels(const CString& subject, const CString& label) override;
  void SetItemDetails(const CString& subject, const CDetailValues& values) override;
  void SetItemExtra(const CString& subject, const CString& field, const VARIANT& value) override;
  CString GetItemNameSortKey(const CString& subject) override;
  CIdList GetItemFolderList(const CString& subject) override;
  CIdList GetItemRelationships(const CString& subject) override;
  void SetItemFolder(const CString& subject, const CString& folder) override;
  bool HasItemFilledMatch(const CString& subject) override;
  CMatchSummary GetItemMatchSummary(const CString& subject) override;
  CObjectID GetItemImage(const CString& subject) override;
  CIdList GetItemImages(const CString& subject) override;
  void ClearItemPrimaryImages(const CString& subject) override;
  CIdList FindItemsByUniqueId(const CString& text) override;
  CCollectedItems CollectItems(const CIdList& includeFolders, const CIdList& excludeFolders,
                               const CIdList& includeItems, const CIdList& excludeItems) override;
  HeightSettings GetHeightSettings() override;
  void SetHeightSettings(const HeightSettings& settings) override;
  CObjectID AddFolderWithDetails(const CString& parent, const CString& name,
                                 const CDetailValues& values) override;
  CObjectID AddFolder(const FolderRecord& record, const CString& parent) override;
  void RemoveFolder(const CString& folder) override;
  void MoveFolder(const CString& folder, const CString& parent) override;
  CIdList GetAllFolders() override;
  CIdList GetChildFolders(const CString& parent) override;
  FolderRecord GetFolderRecord(const CString& folder) override;
  CStringA GetFolderGID(const CString& folder) override;
  CObjectID FindFolderByGID(const CStringA& gid) override;
  CString EnsureFolderKey(const CString& folder) override;
  CString SetFolderKey(const CString& folder) override;
  CString GetFolderKey(const CString& folder) override;
  CObjectID FindFolderByKey(const CString& key) override;
  CString GetFolderName(const CString& folder) override;
  CDetailValues GetFolderDetails(const CString& folder) override;
  _variant_t GetFolderExtra(const CString& folder, const CString& field) override;
  void RenameFolder(const CString& folder, const CString& name) override;
  void NotifyFolderChanged(const CString& folder, const CString& text) override;
  void SetFolderDetails(const CString& folder, const CDetailValues& values) override;
  void SetFolderExtra(const CString& folder, const CString& field, const VARIANT& value) override;
  CTagSet GetFolderTags(const CString& folder) override;
  void SetFolderTags(const CString& folder, const CTagSet& tags) override;
  void SetFolderExcludeOnline(const CString& folder, int32_t value) override;
  int32_t GetFolderExcludeOnline(const CString& folder) override;
  bool HasFolderFilledMatch(const CString& folder) override;
  CMatchSummary GetFolderMatchSummary(const CString& folder) override;
  CObjectID GetFolderImage(const CString& folder) override;
  CIdList GetFolderImages(const CString& folder) override;
  void ClearFolderPrimaryImages(const CString& folder) override;
  CIdList GetFamilySets() override;
  CObjectID AddFamilySetNamed(const CString& name) override;
  CObjectID AddFamilySet(const FamilySetRecord& record) override;
  void RemoveFamilySet(const CString& set) override;
  void RenameFamilySet(const CString& set, const CString& name) override;
  CString GetFamilySetName(const CString& set) override;
  FamilySetRecord GetFamilySetRecord(const CString& set) override;
  CString SetFamilySetKey(const CString& set) override;
  CString GetFamilySetKey(const CString& set) override;
  CObjectID FindFamilyByKey2(const CString& key) override;
  CObjectID AddFamilyWithDetails(const CString& set, const CString& folder, const CString& name,
                                 const CDetailValues& values) override;
  CObjectID AddFamily(const FamilyRecord& record, const CString& set, const CString& folder) override;
  void RemoveFamily(const CString& family) override;
  void MoveFamily(const CString& family, const CString& set) override;
  void AddFamilyFolder(const CString& family, const CString& folder) override;
  bool HasFamilyFolders(const CString& family, const CString& folder) override;
  void RemoveFamilyFolder(const CString& family, const CString& folder) override;
  CIdList GetFamilyFolders(const CString& family) override;
  CIdList GetAllFamilies() override;
  CIdList GetFamiliesInSet(const CString& set) override;
  CIdList GetFamiliesInFolder(const CString& folder) override;
  CIdList GetFamiliesWithoutFolder() override;
  CObjectID GetFamilySet(const CString& family) override;
  FamilyRecord GetFamilyRecord(const CString& family) override;
  CStringA GetFamilyGID(const CString& family) override;
  CObjectID FindFamilyByGID(const CStringA& gid) override;
  CString EnsureFamilyKey(const CString& family) override;
  CString SetFamilyKey(const CString& family) override;
  CString GetFamilyKey(const CString& family) override;
  CObjectID FindFamilyByKey(const CString& key) override;
  CString GetFamilyLabel(const CString& family) override;
  CIdList FindFamiliesByLabel(const CString& label) override;
  CString GetFamilyName(const CString& family) override;
  CDetailValues GetFamilyDetails(const CString& family) override;
  _variant_t GetFamilyExtra(const CString& family, const CString& field) override;
  void RenameFamily(const CString& family, const CString& name) override;
  void NotifyFamilyChanged(const CString& family, const CString& text) override;
  void SetFamilyLabels(const CString& family, const CString& label) override;
  void SetFamilyDetails(const CString& family, const CDetailValues& values) override;
  void SetFamilyExtra(const CString& family, const CString& field, const VARIANT& value) override;
  CTagSet GetFamilyTags(const CString& family) override;
  void SetFamilyTags(const CString& family, const CTagSet& tags) override;
  CIdList GetFamilyMembers(const CString& family) override;
  void AddFamilyMember(const CString& family, const CString& subject) override;
  void RemoveFamilyMember(const CString& family, const CString& subject) override;
  FamilyMemberInfo GetFamilyMemberInfo(const CString& family, const CString& subject) override;
  void SetFamilyMemberOrder(const CString& family, const CString& subject,
                            const FamilyMemberInfo& info) override;
  CIdList GetItemFamilies(const CString& subject) override;
  CIdList GetItemFamiliesInSet(const CString& subject, const CString& set) override;
  void SetFamilyFolder(const CString& family, const CString& folder) override;
  bool HasFamilyFilledMatch(const CString& family) override;
  CMatchSummary GetFamilyMatchSummary(const CString& family) override;
  CObjectID GetFamilyImage(const CString& family) override;
  CIdList GetFamilyImages(const CString& family) override;
  void ClearFamilyPrimaryImages(const CString& family) override;
  CIdList FindFamiliesByUniqueId(const CString& text) override;
  std::multimap<CString, CObjectID, NoCaseLessU16> familyUniqueIds;
  bool familyUniqueIdsStale = true;
  // ----- group pages (composites/documentgroupsvoj.cpp), in "#Group" ------------------------
  CIdList GetAllGroups() override;
  CObjectID AddGroup(const CString& folder, const CGroupDescription& description,
                     const CGroupVersions& versions, const CGroupCopies& copies,
                     const CGroupImages& images) override;
  void RemoveGroup(const CString& group) override;
  CObjectID GetGroupFolder(const CString& group) override;
  // The folder's one page; none when several are linked to it.
  CObjectID FindGroupForFolder(const CString& folder) override;
  CString EnsureGroupKey(const CString& group) override;
  CString SetGroupKey(const CString& group) override;
  CString GetGroupKey(const CString& group) override;
  CObjectID FindGroupByKey(const CString& key) override;
  CGroupDescription GetGroupDescription(const CString& group) override;
  void SetGroupDescription(const CString& group, const CGroupDescription& description) override;
  CGroupImages GetGroupImages(const CString& group) override;
  void SetGroupImages(const CString& group, const CGroupImages& images) override;
  CGroupNames GetGroupNames(const CString& group) override;
  void SetGroupNames(const CString& group, const CGroupNames& names) override;
  CGroupCopies GetGroupCopies(const CString& group) override;
  void SetGroupCopies(const CString& group, const CGroupCopies& copies) override;
  CGroupVersions GetGroupVersions(const CString& group) override;
  void SetGroupVersions(const CString& group, const CGroupVersions& versions) override;
  CIdList GetImageGroups(const CString& image) override;
  CIdList GetGroupImageIDs(const CString& group) override;
  // Reads "#Group" after the model streams; a file older than 0x0110 gets one folder per page.
  void ReadGroups();
  void WriteGroups();
  void ClearGroups();
  CGroupsList groups;
  // Tags are kept as one text, joined by tab characters.
  static CTagSet SplitTabTags(const CString& text);
  static CString JoinTabTags(const CTagSet& tags);
  // Empties the name sort keys and marks the unique-id index stale (after reading a job, and when
  // the subject fields change).
  void InvalidateItemCaches();
  // The image answers of an object over its match entries, in the entries' order.
  bool HasFilledMatchOf(const CIdList& matches);
  CMatchSummary MatchSummaryOf(const CIdList& matches);
  CObjectID PrimaryImageOf(const CIdList& matches);
  CIdList ImagesOf(const CIdList& matches);
  void ClearPrimaryImagesOf(int32_t kind, const CString& objectId);
  // Name sort keys by subject, looked up once a subject by every sort of a large job.
  std::unordered_map<CObjectID, CString, ObjectIDHash, ObjectIDEqual> itemSortKeys;
  std::multimap<CString, CObjectID, NoCaseLessU16> itemUniqueIds;
  bool itemUniqueIdsStale = true;

 private:
  void MatchPosition(int n, int32_t kind, const CString& objectId, const CString& text);
  void MatchWithSlide(const CString& m, int32_t kind, const CString& objectId, const CString& text);
  void SlideMatchesDown(CMatchTable::Position position, int32_t kind, CString objectId, CString text);
  void SlideMatchesUp(CMatchTable::Position position, int32_t kind, CString objectId, CString text);
  void SlideImagesDown(CMatchTable::Position position, int carried);
  CMatchTable::Position ShiftDownStart(const CString& m, bool fromPrevious);
  CMatchTable::Position ShiftUpStart(const CString& m, bool fromNext);
  CString NewMatchEntry(const CMatchTable::Position& before, const CMatchRecord& record);

  // The streams of "@Details" as stored.
  void ReadModelStorage(IStorage* root);
  // What older or damaged files hold: fields without an identifier get one, links to folders,
  // subjects, families or images that are not there go, and records without a folder get the
  // link to none.
  void RepairModel();
  void ReadHeader(IStorage* root);
  // Refuses a container that holds no job, before anything of the open job is touched.
  static void CheckHeader(IStorage* root);
  void WriteHeader(IStorage* root);
  void ReadJobStreams(IStorage* root);
  void WriteJobStreams(IStorage* root);
  void CallTopics(bool load);
  void ResetDefaults(const CNewJobOptions& options, DWORD flags);
  // The job file of an open request or of Save as; throws the messages of the container.
  static CComPtr<IStorage> OpenRoot(const CString& path, DWORD mode, bool* readOnly);
  // "Save as" proper, once the path is known.
  bool SaveAs(const CString& path);
  bool IsFileOnNew() const;
};

// The job-file filter of the file dialogs and the remembered folder of the last job.
const CString& JobFileFilter();
CString GetLastJobFolder();
void SetLastJobFolder(const CString& folder);
// The options of the job files' open and save dialogs.
DWORD JobFileDialogFlags(bool save);
// Remembers the folder of a chosen job file as the next dialog's start.
void RememberJobFileFolder(const CString& path);
// Asks for a job file name through the program's common-dialog hook; false on cancel.
bool PromptJobFileName(const CString& title, bool save, CString& path);

// The operator's text of an error met reading a stream of the job file.
std::string JobStreamErrorText(const std::exception_ptr& error);
// Tells the operator that a stream could not be read and is shown empty: `what` names it as the
// operator knows it, `keptUntil` says until when the file keeps its bytes.
void ReportUnreadJobStream(const CString& what, const char16_t* keptUntil, const std::string& error);
