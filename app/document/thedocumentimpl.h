// The back-end interface of the job document: every job operation is one virtual slot,
// answered by the job-database back end or the job-file back end.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "afx/olecurrency.h"
#include "com/comdef.h"
#include "com/comptr.h"
#include "core/aspectratios.h"
#include "core/colorcorrect.h"
#include "core/myexception.h"
#include "core/objectid.h"
#include "document/chromakey.h"
#include "document/compositerecords.h"
#include "document/composites/compositetypes.h"
#include "document/composites/grouptypes.h"
#include "document/details.h"
#include "document/imagefilesource.h"
#include "document/imageorientation.h"
#include "document/offers/ordercachetypes.h"
#include "document/offers/retouchrequest.h"
#include "document/queues/queueentry.h"
#include "document/queues/queuesort.h"
#include "document/subjectrecords.h"
#include "document/usagerecord.h"
#include "imaging/yvoimage.h"
#include "orders/offer.h"
#include "orders/order.h"
#include "orders/ordertally.h"
#include "orders/packages.h"
#include "win32/cstring.h"

class CGraphic;
class CGraphicList;
class ColorProfileStreamIn;
class ColorProfileStreamOut;
struct CGraphicRecord;
struct GraphicFileCaches;
class CDesignSets;
class CPacks;
class CTheDocument;
class Event;
struct CCropScale;
struct CImageMark;
struct CImageRecord;

// A parameterless notification with any number of listeners; connections are dropped together.
class CDocumentSignal {
 public:
  using Slot = std::function<void()>;
  int Connect(Slot slot);
  void Disconnect(int id);
  void DisconnectAll() { m_slots.clear(); }
  void Emit() const;
  int GetCount() const { return int(m_slots.size()); }

 private:
  std::map<int, Slot> m_slots;
  int m_next = 1;
};

// Options of a new job by name, compared without regard to case.
struct NoCaseLessU16 {
  bool operator()(const CString& a, const CString& b) const { return a.CompareNoCase(b) < 0; }
};
using CNewJobOptions = std::map<CString, _variant_t, NoCaseLessU16>;

// Asked for the chroma key of an image whose own key is off; false leaves the default key.
typedef bool (*ImageCallback)(const CString& image, CChromaKey& key);

class CTheDocumentImpl {
 public:
  explicit CTheDocumentImpl(CTheDocument* document);
  virtual ~CTheDocumentImpl();
  CTheDocumentImpl(const CTheDocumentImpl&) = delete;
  CTheDocumentImpl& operator=(const CTheDocumentImpl&) = delete;

  CTheDocument* GetDocument() const { return m_document; }

  // Signals relayed by the document while this back end is current.
  CDocumentSignal fileClosing;
  CDocumentSignal fileClosed;
  CDocumentSignal icmChanged;

  // Job file and lifecycle, core queries.
  virtual bool NewDocument(const char16_t* path, DWORD flags, const CNewJobOptions& options,
                           bool resetDesigns) = 0;
  virtual bool OpenDocument(const CString& path, DWORD flags) = 0;
  virtual bool Reopen(DWORD flags) = 0;
  virtual bool SaveDocument() { return false; }
  virtual bool SaveDocumentAs() { return false; }
  virtual bool CloseDocument() { return false; }
  virtual bool CompactDocument() { return false; }
  virtual bool DeleteJob() { return false; }
  virtual bool SaveCopy(const CString& path);
  virtual void SetJobActive(bool active);
  virtual void Refresh() {}
  virtual bool SaveModified() = 0;
  virtual bool IsOpen() = 0;
  virtual bool IsUntitled() = 0;
  virtual bool IsReadOnly() = 0;
  virtual bool HeaderFlag() = 0;
  virtual bool IsSaveBlocked() = 0;
  virtual bool IsModified() = 0;
  virtual CString GetFileKey() = 0;
  virtual CString NewJobKey() = 0;
  virtual CString GetJobKey() = 0;
  virtual CStringA GetJobGID() = 0;
  virtual bool GetIndexedImages(int imageType) = 0;
  virtual bool GetPrimaryIsFirst() = 0;
  virtual CString GetPathName() = 0;
  virtual CString GetJobName() = 0;
  virtual CString GetTitle() = 0;
  virtual bool IsDatabaseJob() { return false; }
  virtual bool IsAvailable() { return false; }

  // Fields of the job itself that templates may ask for: the date and time (shared by both back
  // ends) and the job's names (the job database adds its own).
  virtual bool LookupCommonField(LPCWSTR name, VARIANT* value, int request);
  virtual bool LookupJobField(LPCWSTR name, VARIANT* value, int request);
  // The document's answer as an info source: scope "" or "*" the common fields, "file" the job
  // fields; without a scope also the job's detail fields and, for an object, a job graphic.
  bool LookupDocumentField(LPCWSTR scope, LPCWSTR name, int flags, VARIANT* value, int request);
  // The detail lookup every info source uses; request 1 answers the graphic the field names.
  bool GetInfoValue(const CDetails& pair, LPCWSTR name, int flags, VARIANT* value, int request);

  // Record existence, answered by the images, folders, subjects and families topics.
  virtual bool IsValidImage(const CString& id) = 0;
  virtual void SetImageCallback(ImageCallback callback) { m_imageCallback = callback; }

  virtual CObjectID GetImageFolder(const CString& image);
  virtual CString GetImageLabel(const CString& image);
  // The stored labels of subjects and folders; the document formats its own from templates.
  virtual CString GetFolderLabel(const CString& folder);
  virtual CString GetItemLabel(const CString& subject);

  // What the subject, folder and family topics read of the images topic.
  virtual int GetImageIndex(const CString& image);  // 1-based within its type, 0 when unknown
  virtual CString GetImageDisplayName(const CString& image, bool withExtension);
  virtual CCropScale GetImageBaseCropScale(const CString& image);
  virtual CPoseSet GetImagePoses(const CString& image);
  virtual bool IsImageUnusable(const CString& image);
  // The job's graphic of that key or name with its stored content digest; kind 0 when none.
  CGraphic LoadGraphic(const CString& keyOrName, bool flag, BYTE digest[16]);

  // ----- graphics (composites/graphicfiles.cpp and each back end's graphics topic) -----------------------
  // A key of the job's graphics, else a file name looked up in the graphics folders, loaded and
  // kept by name while the file stays unchanged.
  virtual CGraphicRecord LoadGraphic(const CString& keyOrName, bool full);
  // Stored once per content; answers the graphic's key. Without a graphics topic nothing is kept.
  virtual CString AddGraphic(const CGraphic& graphic, const CString* source);
  virtual void RemoveGraphic(const CString& key) { (void)key; }
  virtual CString GetGraphicName(const CString& key) {
    (void)key;
    return CString();
  }
  virtual CString GetGraphicFile(const CString& key) {
    (void)key;
    return CString();
  }
  virtual std::vector<CString> GetAllGraphics() { return {}; }
  virtual CString GetGraphicPath(const CString& name) {
    (void)name;
    return CString();
  }
  // GetGraphicPath of the name, else of the name with the extensions JPG, JPEG, PNG, TIF.
  CString FindGraphicFile(const CString& name);
  // The file loader's caches of full and draft pictures, made on first use.
  CGraphicList& GetGraphicCache(bool full);

  // ----- colour settings by image type (composites/documenticm*.cpp) --------------------------
  // 0 nothing set, 1 to 9 a colour space, -1 colour management off, -2 a stored ICC profile.
  virtual int GetColorProfile(int imageType) {
    (void)imageType;
    return 0;
  }
  // Refuses 0 and -2.
  virtual bool SetColorSpace(int code, int imageType) {
    (void)code, (void)imageType;
    return false;
  }
  virtual bool GetColorProfileData(ColorProfileStreamOut& out, int imageType) {
    (void)out, (void)imageType;
    return false;
  }
  virtual bool SetColorProfile(const CString& path, int imageType) {
    (void)path, (void)imageType;
    return false;
  }
  virtual bool SetColorProfileData(ColorProfileStreamIn& in, int imageType) {
    (void)in, (void)imageType;
    return false;
  }

  // ----- images: what the document's image operations forward to ----------------------------
  virtual int GetImageCount(int32_t type);
  virtual CObjectID FindImageByKey(const CString& key);
  virtual int32_t GetImageType(const CString& image);  // -2 or -1; 0 for an unknown id
  // An empty view gives the image's own crop and scale.
  virtual CCropScale GetImageCropScale(const CString& image, const CString& view);
  virtual void GetImageMarks(const CString& image, CImageMark& head, CImageMark& feet, CImageMark& navel);
  virtual CColorCorrect GetImageColorCorrect(const CString& image);
  virtual CChromaKey GetImageChromaKey(const CString& image);
  virtual int32_t GetImageRotation(const CString& image);
  virtual bool HasImageFileName(const CString& image);
  virtual CString GetImageName(const CString& image);
  virtual std::pair<CString, CString> GetImageFileNames(const CString& image, bool withExtension);
  virtual CString GetImageFilePath(const CString& image);
  virtual bool GetImageBackgroundOn(const CString& image);
  virtual CObjectID GetImageBackground(const CString& image);
  virtual CDetailValues GetImageDetailFields(const CString& image);
  virtual CDetails GetImageDetails(const CString& image);
  // Width and height of the processed thumbnail, or of the processed full picture; (0, 0)
  // without a picture.
  virtual std::pair<int32_t, int32_t> GetImageSize(const CString& image, bool full);
  // Kinds: 0 the cached source, 1 and 3 processed without the chroma key, 2 and 4 with it.
  virtual CComPtr<yvoImage::IRaster> GetProcessedThumbnail(const CString& image, int kind);
  virtual CComPtr<yvoImage::IRaster> GetCachedThumbnail(const CString& image, int kind);
  virtual CComPtr<yvoImage::IRaster> GetProcessedImage(const CString& image);
  // The key an image without its own switched-on key is shown with.
  virtual CChromaKey GetDefaultChromaKey(const CString& image);
  // What pages read besides: the whole record (a copy), the mask's picture while the mask is
  // on (full for final output), and the job's design sets (null where none are kept).
  virtual CImageRecord GetImageRecord(const CString& image);
  virtual CComPtr<yvoImage::IRaster> GetImageMaskImage(const CString& image, bool full);
  virtual CDesignSets* GetDesignSets() { return nullptr; }
  virtual HRESULT CheckImageSource(const CString& image);
  virtual CObjectID AddImageView(const CString& code);
  // The image look-up and the preview sizes; only the job database offers them.
  virtual bool CanSelectImages() { return false; }
  virtual bool SelectImages() { return false; }
  virtual bool CanEditImagePreviews() { return false; }
  virtual void EditImagePreviewSize(int32_t type) { (void)type; }

  // What removing an image asks of the print queues and the group pages; their topics answer.
  virtual CIdList GetPrintQueues() { return {}; }
  virtual CIdList GetQueuePagesUsing(const CString& queue, const CTypedObjectID& reference) {
    (void)queue, (void)reference;
    return {};
  }
  virtual void RemoveQueuePage(const CString& page) { (void)page; }
  // Removes every entry of the image from the group pages (document/composites/documentgroups.cpp).
  virtual void RemoveImageFromGroups(const CString& image);

  // ----- images: keys, flags, adjustments, views, poses and removal (images/documentimages.cpp) -------
  // Each back end's images topic answers these; a back end without one raises E_NOTIMPL.
  // (CheckImageSource is the job file's CheckImageFile; GetCachedThumbnail, GetProcessedThumbnail
  // and GetProcessedImage its GetCachedImage, GetDisplayImage and GetOutputImage.)
  virtual CString GetImageKey(const CString& image);
  // The job database answers the key as it stands; the job file makes one when it has none.
  virtual CString EnsureImageKey(const CString& image);
  // A new key; the job database announces nothing.
  virtual CString SetImageKey(const CString& image);
  virtual CStringA GetImageGID(const CString& image);
  virtual CObjectID FindImageByGID(const CStringA& gid);
  // Individual images, then group images.
  virtual CIdList GetAllImages();
  virtual CIdList GetImagesOfType(int32_t type);
  virtual _variant_t GetImageExtra(const CString& image, const CString& field);
  virtual bool GetImageMaskOn(const CString& image);
  virtual CObjectID GetImageMask(const CString& image);
  // The job file's images topic calls it GetImageDuplicate.
  virtual bool IsImageDuplicate(const CString& image);
  // The job file keeps no retouches: it adds none and answers false.
  virtual bool IsImageRetouched(const CString& image);
  virtual void AddImageRetouch(const CString& image);
  // View code to view id, codes compared without regard to case.
  virtual std::map<CString, CObjectID, NoCaseLessU16> GetImageViews();
  virtual void RenameImageView(const CString& view, const CString& name);
  virtual void RemoveImageView(const CString& view);
  virtual void SetImageOff(const CString& image, bool on);
  virtual void SetImageTagged(const CString& image, bool on);
  virtual void SetImageInLab(const CString& image, bool on);
  virtual void SetImagePreference0(const CString& image);
  virtual void SetImagePreference1(const CString& image);
  virtual void SetImagePreference2(const CString& image);
  virtual void SetImagePreference3(const CString& image);
  virtual void SetImageMaskOn(const CString& image, bool on);
  virtual void SetImageMask(const CString& image, const CString& mask);
  virtual void ClearImageMask(const CString& image);
  virtual void SetImageBackgroundOn(const CString& image, bool on);
  virtual void SetImageBackground(const CString& image, const CString& background);
  virtual void ClearImageBackground(const CString& image);
  virtual void SetImageDetails(const CString& image, const CDetailValues& values);
  virtual void SetImageExtra(const CString& image, const CString& field, const VARIANT& value);
  virtual void SetImageExtras(const CString& image, const CDetails& extras);
  virtual void SetImagePose(const CString& image, const CString& pose);
  virtual void RemoveImagePoses(const CString& image);
  // An empty view sets the image's own crop; a view's crop is kept relative to it.
  virtual void SetImageCropScale(const CString& image, const CCropScale& crop, const CString& view);
  virtual void SetImageViewCropScale(const CString& image, const CString& view, const CCropScale& crop);
  virtual void SetImageColorCorrect(const CString& image, const CColorCorrect& colors);
  virtual void SetImageChromaKey(const CString& image, const CChromaKey& key);
  // Adds the change to the image's rotation.
  virtual void SetImageRotation(const CString& image, int32_t change);
  virtual void SetImageMarks(const CString& image, const CImageMark& head, const CImageMark& feet,
                             const CImageMark& navel);
  // The delta's crop x and y are added and its scale multiplied; the job file ignores the view.
  virtual void AdjustImagesCropScale(const CIdList& images, const CCropScale& delta, const CString& view);
  virtual void AdjustImagesViewCropScale(const CIdList& images, const CString& view, const CCropScale& delta);
  virtual void AdjustImagesColorCorrect(const CIdList& images, const CColorCorrect& delta);
  virtual void SetImagesChromaKey(const CIdList& images, const CChromaKey& key);
  virtual void RotateImages(const CIdList& images, int32_t change);
  // Turns the stored picture by quarter turns.
  virtual void SetImageOrientation(const CString& image, int32_t quarterTurns);
  virtual void RemoveImage(const CString& image);
  virtual void RemoveImages(const CIdList& images);
  // The poses of every subject's, family's or folder's images.
  virtual CPoseSet GetSubjectPoses();
  virtual CPoseSet GetFamilyPoses();
  virtual CPoseSet GetFolderPoses();
  virtual CIdList FindImageByFilename(const CString& name, int32_t type);
  // Whether removals leave the type's numbers as they are; the job database always renumbers.
  virtual bool KeepsImageNumbers(int32_t type);
  // A copy of the image right after it; empty when none was made.
  virtual CString DuplicateImage(const CString& image, bool withDetails);
  // An image of another job file at a position (-1 after the last); the job database copies
  // none and answers empty.
  virtual CString CopyImageFromJob(int position, CTheDocumentImpl& source, const CString& image, bool newKey);
  // The one primary image among the images of the object it is matched to (the job file's
  // images topic calls it MakeImagePrimary).
  virtual void SetPrimaryImage(const CString& image);
  // The picture as imported, without the image's adjustments (the job file's images topic calls
  // it GetFinalBitmap).
  virtual CComPtr<yvoImage::IRaster> GetImageOriginal(const CString& image);
  // False when the job holds no such image. A null mask path leaves the mask file as it is.
  virtual bool SetImagePath(const CString& image, const CString& path, const CString* maskPath);
  // Filing an image in a folder and a folder's own image: only the job file keeps them, the job
  // database files no images in folders.
  virtual void SetImageFolder(const CString& image, const CString& folder);
  virtual bool HasImageFolder(const CString& image) { return !GetImageFolder(image).IsEmpty(); }
  virtual void SetImageForFolder(const CString& folder, const CString& image);

  // ----- folders ---------------------------------------------------------------------------
  virtual CObjectID AddFolderWithDetails(const CString& parent, const CString& name, const CDetailValues& values);
  virtual void RemoveFolder(const CString& folder);
  virtual void MoveFolder(const CString& folder, const CString& parent);
  virtual bool CanRemoveFolder(const CString& folder);
  // Refuses a move under the folder itself, under one of its descendants, under its present
  // parent, and wherever the parents run in a cycle.
  virtual bool CanMoveFolder(const CString& folder, const CString& parent);
  virtual CIdList GetAllFolders();
  virtual bool IsValidFolder(const CString& id) = 0;
  virtual CIdList GetChildFolders(const CString& parent);
  virtual CObjectID GetFolderParent(const CString& folder);
  virtual CIdList GetTopFolders();
  virtual FolderRecord GetFolderRecord(const CString& folder);
  virtual CStringA GetFolderGID(const CString& folder);
  virtual CObjectID FindFolderByGID(const CStringA& gid);
  virtual CString EnsureFolderKey(const CString& folder);
  virtual CString SetFolderKey(const CString& folder);
  virtual CString GetFolderKey(const CString& folder);
  virtual CObjectID FindFolderByKey(const CString& key);
  virtual CString GetFolderName(const CString& folder);
  virtual CDetailValues GetFolderDetails(const CString& folder);
  virtual _variant_t GetFolderExtra(const CString& folder, const CString& field);
  virtual void RenameFolder(const CString& folder, const CString& name);
  virtual void NotifyFolderChanged(const CString& folder, const CString& text);
  virtual void SetFolderDetails(const CString& folder, const CDetailValues& values);
  virtual void SetFolderExtra(const CString& folder, const CString& field, const VARIANT& value);
  virtual CTagSet GetFolderTags(const CString& folder);
  virtual void SetFolderTags(const CString& folder, const CTagSet& tags);
  virtual void SetFolderExcludeOnline(const CString& folder, int32_t value);
  virtual int32_t GetFolderExcludeOnline(const CString& folder);
  virtual bool HasFolderFilledMatch(const CString& folder);
  virtual CMatchSummary GetFolderMatchSummary(const CString& folder);
  virtual CObjectID GetFolderImage(const CString& folder);
  virtual CIdList GetFolderImages(const CString& folder);
  virtual void ClearFolderPrimaryImages(const CString& folder);
  virtual CPoseSet GetFolderImagePoses(const CString& folder);
  virtual CObjectID GetFolderImageWithPose(const CString& folder, const CString& pose);

  // ----- subjects --------------------------------------------------------------------------
  virtual CObjectID AddNewItem(const CString& folder, BYTE flag);
  // Empty, and nothing made, when the subject fields have no unique-id field.
  virtual CObjectID AddItemWithUniqueId(const CString& folder, const VARIANT& value, const CString& label);
  virtual CObjectID AddItemWithDetails(const CString& folder, const CString& label, const CDetailValues& values);
  virtual void AddItemFolder(const CString& subject, const CString& folder);
  virtual bool HasItemFolders(const CString& subject, const CString& folder);
  virtual void RemoveItemFolder(const CString& subject, const CString& folder);
  virtual CIdList GetItemFolders(const CString& subject);
  virtual void AddItemRelationship(const CString& subject, const CString& folder);
  virtual void SetItemRelationship(const CString& subject, const CString& folder, const CString& text);
  virtual bool HasItemRelationship(const CString& subject, const CString& folder);
  virtual CString GetItemRelationship(const CString& subject, const CString& folder);
  virtual void RemoveItemRelationship(const CString& subject, const CString& folder);
  virtual void RemoveItemRelationships(const CString& subject);
  virtual CIdList GetItemRelationshipFolders(const CString& subject);
  virtual void RemoveItem(const CString& subject);
  virtual CIdList GetAllItems();
  virtual CIdList GetFolderItems(const CString& folder);
  virtual CIdList GetItemsInFolder(const CString& folder);
  virtual CIdList GetFolderRelatedItems(const CString& folder);
  virtual CIdList GetItemsWithoutFolder();
  virtual bool IsValidItem(const CString& id) = 0;
  virtual void NotifyItemChanged(const CString& subject, int value);
  virtual bool GetItemFlag(const CString& subject);
  virtual ItemRecord GetItemRecord(const CString& subject);
  virtual CStringA GetItemGID(const CString& subject);
  virtual CObjectID FindItemByGID(const CStringA& gid);
  virtual CString SetItemKey(const CString& subject);
  virtual CString GetItemKey(const CString& subject);
  virtual CObjectID FindItemByKey(const CString& key);
  virtual CString GetItemName(const CString& subject);
  virtual CIdList FindItems(const CString& folder, const CString& text);
  virtual CIdList FindItemsByLabel(const CString& label);
  virtual CDetailValues GetItemDetails(const CString& subject);
  virtual _variant_t GetItemExtra(const CString& subject, const CString& field);
  virtual void SetItemKeyText(const CString& subject, const CString& text);
  virtual void SetItemLabels(const CString& subject, const CString& label);
  virtual void SetItemDetails(const CString& subject, const CDetailValues& values);
  virtual void SetItemExtra(const CString& subject, const CString& field, const VARIANT& value);
  virtual CString GetItemLastName(const CString& subject);
  virtual CString GetItemFirstName(const CString& subject);
  virtual CString GetItemMiddleName(const CString& subject);
  virtual CString GetItemNameSortKey(const CString& subject);
  virtual CIdList GetItemFolderList(const CString& subject);
  virtual CIdList GetItemRelationships(const CString& subject);
  virtual void SetItemFolder(const CString& subject, const CString& folder);
  virtual CObjectID GetItemFolder(const CString& subject);
  virtual bool HasItemFolder(const CString& subject);
  virtual bool HasItemFilledMatch(const CString& subject);
  virtual CMatchSummary GetItemMatchSummary(const CString& subject);
  virtual CObjectID GetItemImage(const CString& subject);
  virtual CIdList GetItemImages(const CString& subject);
  virtual void ClearItemPrimaryImages(const CString& subject);
  virtual CIdList FindItemsByUniqueId(const CString& text);
  virtual CCollectedItems CollectItems(const CIdList& includeFolders, const CIdList& excludeFolders,
                                       const CIdList& includeItems, const CIdList& excludeItems);
  virtual CPoseSet GetItemImagePoses(const CString& subject);
  virtual CObjectID GetItemImageWithPose(const CString& subject, const CString& pose);
  virtual HeightSettings GetHeightSettings();
  virtual void SetHeightSettings(const HeightSettings& settings);
  virtual bool SetItemHeight(const CString& subject, const CString& text);
  virtual CString GetItemHeight(const CString& subject);

  // ----- families --------------------------------------------------------------------------
  virtual CIdList GetFamilySets();
  virtual CObjectID AddFamilySetNamed(const CString& name);
  virtual void RemoveFamilySet(const CString& set);
  virtual void RenameFamilySet(const CString& set, const CString& name);
  virtual CString GetFamilySetName(const CString& set);
  virtual FamilySetRecord GetFamilySetRecord(const CString& set);
  virtual CString SetFamilySetKey(const CString& set);
  virtual CString GetFamilySetKey(const CString& set);
  // The job database looks among the families, the job file among the family sets.
  virtual CObjectID FindFamilyByKey2(const CString& key);
  virtual CObjectID AddFamilyWithDetails(const CString& set, const CString& folder, const CString& name,
                                         const CDetailValues& values);
  virtual void RemoveFamily(const CString& family);
  virtual void MoveFamily(const CString& family, const CString& set);
  virtual bool CanRemoveFamily(const CString& family);
  virtual bool CanMoveFamily(const CString& family, const CString& set);
  virtual void AddFamilyFolder(const CString& family, const CString& folder);
  virtual bool HasFamilyFolders(const CString& family, const CString& folder);
  virtual void RemoveFamilyFolder(const CString& family, const CString& folder);
  virtual CIdList GetFamilyFolders(const CString& family);
  virtual CIdList GetAllFamilies();
  virtual CIdList GetFamiliesInSet(const CString& set);
  virtual CIdList GetFamiliesInFolder(const CString& folder);
  virtual CIdList GetFamiliesWithoutFolder();
  virtual bool IsValidFamily(const CString& id) = 0;
  virtual CObjectID GetFamilySet(const CString& family);
  virtual FamilyRecord GetFamilyRecord(const CString& family);
  virtual CStringA GetFamilyGID(const CString& family);
  virtual CObjectID FindFamilyByGID(const CStringA& gid);
  virtual CString EnsureFamilyKey(const CString& family);
  virtual CString SetFamilyKey(const CString& family);
  virtual CString GetFamilyKey(const CString& family);
  virtual CObjectID FindFamilyByKey(const CString& key);
  virtual CString GetFamilyLabel(const CString& family);
  virtual CIdList FindFamilies(const CString& folder, const CString& label);
  virtual CIdList FindFamiliesByLabel(const CString& label);
  virtual CString GetFamilyName(const CString& family);
  virtual CDetailValues GetFamilyDetails(const CString& family);
  virtual _variant_t GetFamilyExtra(const CString& family, const CString& field);
  virtual void RenameFamily(const CString& family, const CString& name);
  virtual void NotifyFamilyChanged(const CString& family, const CString& text);
  virtual void SetFamilyLabels(const CString& family, const CString& label);
  virtual void SetFamilyDetails(const CString& family, const CDetailValues& values);
  virtual void SetFamilyExtra(const CString& family, const CString& field, const VARIANT& value);
  virtual CTagSet GetFamilyTags(const CString& family);
  virtual void SetFamilyTags(const CString& family, const CTagSet& tags);
  virtual CIdList GetFamilyMembers(const CString& family);
  virtual void AddFamilyMember(const CString& family, const CString& subject);
  virtual void RemoveFamilyMember(const CString& family, const CString& subject);
  virtual FamilyMemberInfo GetFamilyMemberInfo(const CString& family, const CString& subject);
  virtual void SetFamilyMemberOrder(const CString& family, const CString& subject, const FamilyMemberInfo& info);
  virtual CIdList GetItemFamilies(const CString& subject);
  virtual CIdList GetItemFamiliesInSet(const CString& subject, const CString& set);
  virtual CObjectID GetItemFamily(const CString& subject);
  virtual bool HasItemFamily(const CString& subject);
  virtual void SetFamilyFolder(const CString& family, const CString& folder);
  virtual CObjectID GetFamilyFolder(const CString& family);
  virtual bool HasFamilyFolder(const CString& family);
  virtual bool HasFamilyFilledMatch(const CString& family);
  virtual CMatchSummary GetFamilyMatchSummary(const CString& family);
  virtual CObjectID GetFamilyImage(const CString& family);
  virtual CIdList GetFamilyImages(const CString& family);
  virtual void ClearFamilyPrimaryImages(const CString& family);
  virtual CIdList FindFamiliesByUniqueId(const CString& text);
  virtual CPoseSet GetFamilyImagePoses(const CString& family);
  virtual CObjectID GetFamilyImageWithPose(const CString& family, const CString& pose);

  // ----- image matches ---------------------------------------------------------------------
  // m is a match id; a position is 1-based among the individual images.
  virtual bool IsMatchTableLocked();
  virtual void LockMatchTable(bool lock);
  virtual CIdList GetAllMatches();
  virtual void ClearMatchAtPosition(int position);
  virtual void MatchPositionToFolder(int position, const CString& folder);
  virtual void MatchPositionToItem(int position, const CString& subject);
  virtual void MatchPositionToFamily(int position, const CString& family);
  virtual void MatchPositionToMiscellaneous(int position, const CString& text);
  virtual bool HasMatchImage(const CString& m);
  virtual bool IsMatched(const CString& m);
  virtual bool IsMatchFolder(const CString& m);
  virtual bool IsMatchSubject(const CString& m);
  virtual bool IsMatchFamily(const CString& m);
  virtual bool IsMatchMiscellaneous(const CString& m);
  virtual bool IsMatchLocked(const CString& m);
  virtual bool IsMatchPrimary(const CString& m);
  virtual int GetMatchImageIndex(const CString& m);
  virtual CObjectID GetMatchImage(const CString& m);
  virtual CObjectID GetMatchFolder(const CString& m);
  virtual CObjectID GetMatchSubject(const CString& m);
  virtual CObjectID GetMatchFamily(const CString& m);
  virtual void SetMatchMiscellaneous(const CString& m, const CString& text);
  virtual CString GetMatchMiscellaneous(const CString& m);
  virtual void MatchImageToFolder(const CString& m, const CString& folder);
  virtual void MatchImageToItem(const CString& m, const CString& subject);
  virtual void MatchImageToFamily(const CString& m, const CString& family);
  virtual void MatchImageToMiscellaneous(const CString& m, const CString& text);
  virtual void ClearMatchImage(const CString& m);
  virtual void UnmatchImage(const CString& m);
  virtual void UnmatchAll();
  virtual void SetMatchLocked(const CString& m, bool locked);
  virtual void SetMatchPrimary(const CString& m, bool primary);
  virtual void RemoveUnmatchedImages();
  virtual bool RemoveMatch(const CString& m);
  virtual bool CanShiftMatchesUp(const CString& m);
  virtual bool CanShiftMatchesUpFromNext(const CString& m);
  virtual bool CanShiftMatchesDown(const CString& m);
  virtual bool CanShiftMatchesDownFromPrevious(const CString& m);
  virtual bool ShiftMatchesUp(const CString& m);
  virtual bool ShiftMatchesUpFromNext(const CString& m);
  virtual bool ShiftMatchesDown(const CString& m);
  virtual bool ShiftMatchesDownFromPrevious(const CString& m);
  virtual bool IsImageMatched(const CString& image);
  virtual CObjectID GetImageMatch(const CString& image);
  virtual bool HasItemImages(const CString& subject);
  virtual CIdList GetItemMatchedImages(const CString& subject);
  virtual bool HasFamilyImages(const CString& family);
  virtual CIdList GetFamilyMatchedImages(const CString& family);
  virtual bool HasFolderImages(const CString& folder);
  virtual CIdList GetFolderMatchedImages(const CString& folder);

  // ----- orders ----------------------------------------------------------------------------
  // offers/documentorders.cpp: a back end whose order topic is not there yet answers E_NOTIMPL.
  virtual CIdList GetOrderSets();
  virtual CString GetOrderSetName(const CString& set);
  virtual COrder GetOrder(const CString& orderKey);
  // A copy; an empty item when no order holds the key.
  virtual COrderItem FindOrderByItemKey(const CString& orderItemKey);
  virtual CString GetOrderKey(const CString& orderID);
  virtual CString GetOrderItemKey(const CString& orderItemID);
  virtual CString GetOrderID(const CString& orderKey);
  virtual CString GetOrderItemID(const CString& orderItemKey);
  // setFilter "*" is every order set; any other text names one, "" the pre-orders without a set.
  virtual CString GetObjectOrdersText(const CTypedObjectID& object, const CString& setFilter);
  virtual CString GetOrderText(const CString& orderKey);
  virtual bool HasPreOrders(const CTypedObjectID& object, const CString& setFilter);
  virtual COrderedComponents GetOrderItemComponents(const CTypedObjectID& object, int32_t productType);
  virtual COleCurrency GetOrderItemPrice(const CTypedObjectID& object, const CString& setID);
  // document/offers/documentorderprocessing.cpp: E_NOTIMPL where a back end has none.
  virtual std::vector<CString> GetAllOrderKeys();
  // The orders that the operator's orders filter lets through.
  virtual std::vector<CString> GetOrderKeys();
  // {item, order key} of the object's order items whose order's source group and kind are listed;
  // an empty list admits every group or kind.
  virtual std::vector<std::pair<COrderItem, CString>> GetObjectOrderItems(const CTypedObjectID& object,
                                                                          const std::vector<int32_t>& groups,
                                                                          const std::vector<int32_t>& kinds);
  // Template key to copies of the object's ordered products of one type.
  virtual CTally GetOrderItemProducts(const CTypedObjectID& object, int32_t productType);
  // Stores the order, replacing a stored order of the same key.
  virtual void ProcessOrders(const COrder& order);
  virtual void RemoveOrders(const CString& orderKey);
  // Returns the new set's id.
  virtual CString AddOrderSet(const CString& name);
  // An empty set id is "no set", as source and as target.
  virtual void MoveToOrderSet(const CString& targetSetID, const CString& sourceSetID);
  virtual void RenameOrderSet(const CString& setID, const CString& name);
  // Removes the set with the orders made from its pre-orders.
  virtual void RemoveOrderSet(const CString& setID);
  // Removes the object's pre-orders of the set with the orders made from them.
  virtual void RemoveObjectPreOrders(const CTypedObjectID& object, const CString& setID);
  virtual void SetPreOrderItems(const CString& preOrderID, const CPreOrderItems& items);
  // Each object with pre-orders in the set, once.
  virtual std::vector<CTypedObjectID> GetPreOrderObjects(const CString& setID);
  // Items without contents get one per product of their package in the job's offer; a back end
  // without package contents answers the items as given.
  virtual CPreOrderItems GetPackageProducts(const CPreOrderItems& items);
  // Replaces the object's pre-orders of the set (and the orders made from them) with one pre-order
  // of the items; returns its id.
  virtual CString SetObjectPreOrder(const CTypedObjectID& object, const CPreOrderItems& items,
                                    const CString& customerID, const CString& setID);
  // Adds one pre-order of the items for the object; returns its id.
  virtual CString AddObjectPreOrder(const CTypedObjectID& object, const CPreOrderItems& items,
                                    const CString& customerID, const CString& setID);
  // The object's pre-orders by {set id, customer id}; empty when it has none.
  virtual CPreOrderGroups GetPreOrderGroups(const CTypedObjectID& object);
  // The pre-orders of one of the object's groups by pre-order id.
  virtual CPreOrderIdMap GetPreOrderItems(const CTypedObjectID& object, const CString& customerID,
                                          const CString& setID);
  // Whether the job has pre-orders of the set that no order was made from yet.
  virtual bool HasUnprocessedPreOrders(const CString& setID);
  // Whether the job's offer has every item's package; true for no items.
  virtual bool ArePackagesOffered(const CPreOrderItems& items);
  // The price list of the job's offer (document/offers/documentorderprocessing.cpp: an empty list
  // where a back end keeps none).
  virtual const CPackages& GetPackageList();
  // Paid states and comments of subjects, families and folders against the job's pre-paid default
  // (document/documentpayments.cpp: E_NOTIMPL where a back end has none). An empty set id is the
  // pre-orders of no set.
  virtual void SetPrePaid(bool prePaid);
  virtual bool IsPrePaid();
  virtual void SetObjectPayment(const CTypedObjectID& object, bool paid, const CString& setID);
  virtual bool GetObjectPayment(const CTypedObjectID& object, const CString& setID);
  // A null or empty comment removes it.
  virtual void SetObjectComment(const CTypedObjectID& object, const CString* comment, const CString& setID);
  virtual CString GetObjectComment(const CTypedObjectID& object, const CString& setID);
  virtual bool IsRetouchPending(const CTypedObjectID& object);
  // The candidates for an identification, owned by the caller; null when the back end offers none
  // for its kind.
  virtual std::unique_ptr<COrderItemIdentifyIterator> CreateOrderItemIdentifyIterator(
      const COrderItemIdentifiyObject& identification);
  // Identification, retouch requests, item texts and identified look-ups
  // (document/offers/orderidentifyslots.cpp: E_NOTIMPL where a back end has none).
  // Binds the item to the target (kind 2 subject, 4 family, 1 folder, 5 ticket) with the status;
  // status 1 also moves the order's retouch requests to the item's object.
  virtual void IdentifyOrderItem(const CString& orderItemKey, int32_t status, const CTypedObjectID& target);
  // The requests that the filter (RetouchFilter bits) selects, by date.
  virtual CRetouchRequests GetRetouches(uint32_t filter);
  // The new lock code; empty when nothing was locked.
  virtual CString LockRetouch(const CString& retouchID, const CString& user, bool force);
  // Completes (complete) or releases the request locked with the code; false when the code does
  // not hold it.
  virtual bool CompleteRetouch(const CString& retouchID, const CString& lockCode, bool complete);
  // A request for every retouch product that the job's orders hold for a subject or family.
  virtual void AddRetouches();
  // The object's own request (not from an order).
  virtual void SetRetouchPending(const CTypedObjectID& object, bool pending, bool completed);
  virtual void SetOrderItemText(const CString& orderKey, const CString& orderItemKey, const CString& name,
                                const CString& value);
  // A key already remembered keeps its object.
  virtual void AddIdentifiedLookup(const CString& identifyKey, const CTypedObjectID& object);
  virtual CIdentifiedLookups GetIdentifiedLookups();

  // ----- offers (document/offers): E_NOTIMPL until a back end answers them -------------------
  virtual CProduct GetProductDescription(const CString& productKey);
  virtual CProducts GetOrderedProducts();
  virtual void SaveProducts(const CProducts& products);
  virtual COffer GetOffer();
  // The keys name the season, workspace and account the offer belongs to; true or throws.
  virtual bool SetOffer(const COffer& offer, const CString& seasonKey, const CString& workspaceKey,
                        const CString& accountKey);
  virtual CString GetOfferDescription(const CString& offerKey);
  virtual CString GetPackageCode(const CString& packageKey);
  virtual CString GetPackageName(const CString& packageKey);
  virtual CString GetPackageTitle(const CString& packageKey);
  virtual int32_t GetPackageSequence(const CString& packageKey);
  // Zero unless the back end keeps prices; `count` is passed on to the price's computation.
  virtual COleCurrency GetPackagePrice(const CString& packageKey, int32_t count);

  // ----- job notes (the last of the orders block) ------------------------------------------
  virtual CString GetJobNotes();
  virtual void SetJobNotes(const CString& notes);

  // The object selection behind "Lookup subject"; only the job database offers it.
  virtual bool SelectObjects() { return false; }
  virtual bool CanSelectObjects() { return IsDatabaseJob(); }

  // The details record.
  virtual CDetailsSettings& GetDetailFields() = 0;
  virtual void SetJobFieldSet(const CDetailFields& fields) = 0;
  virtual void SetFolderFieldSet(const CDetailFields& fields) = 0;
  virtual void SetSubjectFieldSet(const CDetailFields& fields) = 0;
  virtual void SetFamilyFieldSet(const CDetailFields& fields) = 0;
  virtual void SetImageFieldSet(const CDetailFields& fields) = 0;
  virtual void SetFolderCodeTags(const CDetailTags& tags) = 0;
  virtual void SetSubjectCodeTags(const CDetailTags& tags) = 0;
  virtual void SetFamilyCodeTags(const CDetailTags& tags) = 0;
  virtual void SetImageCodeTags(const CDetailTags& tags) = 0;
  // The job's own detail values.
  virtual CDetailValues GetJobDetails() = 0;
  // The job's values and tags as a whole, and one value; a back end without them answers
  // E_NOTIMPL (document/composites/documentdetailsvoj.cpp).
  virtual void SetJobDetails(const CDetailValues& values);
  virtual void SetJobExtra(const CString& field, const VARIANT& value);
  virtual CTagSet GetJobTags();
  virtual void SetJobTags(const CTagSet& tags);

  // Backgrounds.
  virtual CComPtr<yvoImage::IRaster> GetBackgroundImage(const CString& background, int size);
  virtual CComPtr<yvoImage::IRaster> GetBackgroundBitmap(const CString& background);
  virtual CString GetBackgroundCode(const CString& background);
  virtual CObjectID FindBackgroundByKey(const CString& key);
  // Kept once per picture content: adding a picture the job holds answers the held id. Without
  // a backgrounds topic nothing is stored and nothing is found.
  virtual CString AddBackground(const CString& key, const CString& code, const CString& source,
                                const std::vector<BYTE>& image) {
    (void)key, (void)code, (void)source, (void)image;
    return CString();
  }
  // A null key asks for the picture's content key.
  virtual CString AddBackgroundImage(yvoImage::IRaster* picture, const CString& code, const CString* key) {
    (void)picture, (void)code, (void)key;
    return CString();
  }
  virtual void RemoveBackground(const CString& background) { (void)background; }
  virtual CString GetBackgroundKey(const CString& background) {
    (void)background;
    return CString();
  }
  virtual CIdList GetAllBackgrounds() { return {}; }
  virtual std::map<CString, CString> GetBackgroundKeys() { return {}; }

  // Aspect ratios, image trims and head guides of an image type. A job file keeps one set for
  // every type and is edited only through its dialog; a database job keeps one set per type and
  // is edited only by storing.
  virtual CAspectRatios& GetAspectRatios(int32_t imageType) {
    (void)imageType;
    _com_issue_error(E_NOTIMPL);
  }
  virtual void SetAspectRatios(int32_t imageType, const CAspectRatios& ratios) {
    (void)imageType, (void)ratios;
    throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", __FILE__, __LINE__);
  }
  virtual bool EditAspectRatios(HWND parent) {
    (void)parent;
    throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", __FILE__, __LINE__);
  }
  // The job's properties dialog over parent; what the operator changed is stored and announced
  // with PropertiesChangeEvent.
  virtual void SetJobProperties(HWND parent) { (void)parent; }

  // Masks: one per picture content, shared by the images; no events. Without a masks topic the
  // back end stores none and answers no picture and empty texts.
  virtual CString AddMask(yvoImage::IRaster* picture, const CString& fileName) {
    (void)picture, (void)fileName;
    return CString();
  }
  // Orientation 1, 2 or 3 turns by that many quarter turns; any other value is 0.
  virtual CComPtr<yvoImage::IRaster> GetMaskImage(const CString& mask, int orientation, bool full) {
    (void)mask, (void)orientation, (void)full;
    return nullptr;
  }
  virtual void RemoveMask(const CString& mask) { (void)mask; }
  virtual CString GetMaskCode(const CString& mask) {
    (void)mask;
    return CString();
  }
  virtual CIdList GetAllMasks() { return {}; }

  // Composites (document/composites). Layout objects are the engine's; any may be null, and the
  // operations release them.
  virtual std::vector<CObjectID> GetAllComposites();
  virtual CObjectID AddComposite(const CCompositeDescription& description, const CompositeItemLists& items,
                                 const CCompositeVersions& versions);
  virtual void RemoveComposite(const CString& page);
  virtual CString EnsureCompositeKey(const CString& page);
  virtual CString SetCompositeKey(const CString& page);
  virtual CString GetCompositeKey(const CString& page);
  virtual CObjectID FindCompositeByKey(const CString& key);
  virtual CCompositeDescription GetCompositeDescription(const CString& page);
  virtual void SetCompositeDescription(const CString& page, const CCompositeDescription& description);
  virtual CompositeItemLists GetCompositeItems(const CString& page);
  virtual void SetCompositeItems(const CString& page, const CompositeItemLists& items);
  virtual CCompositeVersions GetCompositeVersions(const CString& page);
  virtual void SetCompositeVersions(const CString& page, const CCompositeVersions& versions);
  virtual CCompositeSubjectSets GetCompositeSubjectSets(const CString& page);
  virtual void SetCompositeTweaks(const CCompositeVersionRef& version, CComPtr<IUnknown> staticBase,
                                  CComPtr<IUnknown> staticTweaked, CComPtr<IUnknown> rotatedBase,
                                  CComPtr<IUnknown> rotatedTweaked);
  virtual void ApplyCompositeTweaks(const CCompositeVersionRef& version, CComPtr<IUnknown> staticLayout,
                                    CComPtr<IUnknown> rotatedLayout);
  virtual bool HasCompositeTweaks(const CCompositeVersionRef& version);
  virtual void ClearCompositeTweaks(const CCompositeVersionRef& version);
  virtual CString GetCompositeArrangement(const CString& key) {
    (void)key;
    return CString();
  }
  virtual void SetCompositeArrangement(const CString& key, const CString& arrangement) {
    (void)key, (void)arrangement;
  }
  // The composites the subject belongs to: those of one sub-type (empty: none), or of all.
  virtual std::vector<CObjectID> GetItemComposites(const CString& subject, const CString& subType);
  virtual std::vector<CObjectID> GetItemCompositesAllTypes(const CString& subject);

  // Group pages (document/composites/documentgroups*.cpp). An empty id is no page or no folder.
  virtual CIdList GetAllGroups();
  virtual CObjectID AddGroup(const CString& folder, const CGroupDescription& description,
                             const CGroupVersions& versions, const CGroupCopies& copies,
                             const CGroupImages& images);
  virtual void RemoveGroup(const CString& group);
  bool FolderHasGroup(const CString& folder);
  virtual CObjectID GetGroupFolder(const CString& group);
  virtual CObjectID FindGroupForFolder(const CString& folder);
  virtual CString EnsureGroupKey(const CString& group);
  virtual CString SetGroupKey(const CString& group);
  virtual CString GetGroupKey(const CString& group);
  virtual CObjectID FindGroupByKey(const CString& key);
  virtual CGroupDescription GetGroupDescription(const CString& group);
  virtual void SetGroupDescription(const CString& group, const CGroupDescription& description);
  virtual CGroupImages GetGroupImages(const CString& group);
  virtual void SetGroupImages(const CString& group, const CGroupImages& images);
  virtual CGroupNames GetGroupNames(const CString& group);
  virtual void SetGroupNames(const CString& group, const CGroupNames& names);
  virtual CGroupCopies GetGroupCopies(const CString& group);
  virtual void SetGroupCopies(const CString& group, const CGroupCopies& copies);
  virtual CGroupVersions GetGroupVersions(const CString& group);
  virtual void SetGroupVersions(const CString& group, const CGroupVersions& versions);
  virtual CIdList GetImageGroups(const CString& image);
  virtual CIdList GetGroupImageIDs(const CString& group);
  // The description, else the folder's name, else empty.
  CString GetGroupName(const CString& group);
  // The folder names from the outermost in, joined by ", ".
  CString GetGroupFolderPath(const CString& group);
  virtual CIdList GetItemGroups(const CString& subject, const CString& subType);
  virtual CIdList GetItemGroupsAllTypes(const CString& subject);

  // ----- print queues (document/queues): E_NOTIMPL where a back end has no body ----------
  // Page, queue and order arguments are keys. RemoveQueuePage is declared with the images topic.
  virtual CString AddQueue(const CString& description, const CString& packSet);
  // The job database lists its default queue (the empty key) first.
  virtual CIdList GetQueueNames();
  virtual CString GetQueueName(const CString& queue);
  virtual CString GetQueuePackSet(const CString& queue);
  virtual CString GetSelectedQueue();
  virtual void SelectQueue(const CString& queue);
  virtual void QueueReserved(int32_t a, int32_t b, int32_t c) { (void)a, (void)b, (void)c; }
  // The new page's key; empty when the entry's page kind adds nothing.
  virtual CString AddQueuePage(const CQueueEntry& entry);
  virtual void SetQueuePage(const CString& page, const CQueueEntry& entry);
  virtual void SetQueuePageCopies(const CString& page, int32_t copies);
  virtual void ChangeInQueueObject(const CString& page, const CTypedObjectID& object);
  virtual void AddQueuePageObject(const CString& page, const CTypedObjectID& object);
  virtual void SetQueuePageObjects(const CString& page, const CTypedObjectList& objects);
  virtual void ClearQueuePageObjects(const CString& page);
  virtual CIdList GetAllQueuePages();
  virtual CIdList GetQueuePagesOfObject(const CString& queue);
  // An owner that is not set filters nothing.
  virtual CIdList FindQueuePages(const CString& queue, const CTypedObjectID& object,
                                 const CTypedObjectID& owner);
  virtual CIdList FindPagesInAllQueues(const CTypedObjectID& object, const CTypedObjectID& owner);
  virtual CIdList GetQueuePagesOfOrder(const CString& orderKey);
  virtual CQueueEntry GetQueueEntry(const CString& page);
  virtual CString GetQueuePageLayoutName(const CString& page);
  virtual CTypedObjectList GetQueuePageObjects(const CString& page);
  virtual bool IsObjectInQueue(const CTypedObjectID& object);
  virtual void SetQueueOption(bool value);
  virtual bool GetQueueOption();
  virtual bool IsQueuePageHeld(const CString& page);
  virtual bool IsQueuePagePrinted(const CString& page);
  // Each page's entry and printed mark, in the pages' order, as GetQueueEntry and
  // IsQueuePagePrinted answer them; the entry is valid during the call only. A page the back end
  // does not know throws as GetQueueEntry does. Only the texts asked for (QueueEntryTexts) need be
  // read; the others may hold anything.
  virtual void VisitQueueEntries(const CIdList& pages,
                                 const std::function<void(size_t, const CQueueEntry&, bool)>& visit,
                                 uint32_t texts = QUEUE_TEXT_ALL);
  // Each page of one queue (null: of every queue), in the order GetQueuePagesOfObject or
  // GetAllQueuePages lists them, with its entry as VisitQueueEntries answers it; the page's key and
  // the entry are valid during the call only. A back end that can walks the queues' entries where
  // they lie, without listing the keys first. The visit must not change the queues.
  virtual void VisitQueuePages(const CString* queue, uint32_t texts,
                               const std::function<void(std::u16string_view, const CQueueEntry&)>& visit);
  virtual void SetQueuePageHeld(const CString& page, bool held);
  virtual void SetQueuePageStatus(const CString& page, bool printed);
  // True when the page's order was queued for delivery; a back end without a delivery queue
  // answers false.
  virtual bool QueueDigitalDelivery(const CString& page) {
    (void)page;
    return false;
  }
  virtual CString GetSelectedPackSet();
  virtual void SelectPackSet(const CString& packSet);
  virtual CQueueSort& GetQueueSort();
  virtual void SetQueueSort(const CQueueSort& sort);

  // ----- packs (document/documentpacks*.cpp) ----------------------------------------------
  // The design collection's packs with this back end's pack sets, loaded once per collection.
  virtual CPacks& GetPacks();
  // Shared by both back ends: they reach the back end only through GetPacks.
  virtual bool HasPack(const CString& layout);
  // An empty plate name counts as known.
  virtual bool HasNamedEntry(const CString& plate);

  // Template folder, paths, caches.
  virtual void SetTemplateFolder(const CString& folder) = 0;
  virtual const CString& GetTemplateFolder() = 0;
  virtual void StripPaths() = 0;
  virtual void DropProcessedImages() = 0;
  virtual void ClearGraphicsAndMasks() = 0;

  // Core, usage, freeze.
  virtual int GetOpenCount() { return -1; }
  virtual CUsageRecord GetFirstUsage() { return CUsageRecord(); }
  virtual CUsageRecord GetLastUsage() { return CUsageRecord(); }
  virtual CString GetFirstFolder() { return CString(); }
  virtual CString GetSecondFolder() { return CString(); }
  virtual CString GetThirdFolder() { return CString(); }
  virtual CString GetFourthFolder() { return CString(); }
  virtual void Freeze(int kind);
  virtual bool Unfreeze(int kind);

  // The five creation operations: each answers the new record's id.
  virtual CObjectID AddFolder(const FolderRecord& record, const CString& parent);
  virtual CObjectID AddItem(const ItemRecord& record, const CString& folder);
  virtual CObjectID AddFamilySet(const FamilySetRecord& record);
  virtual CObjectID AddFamily(const FamilyRecord& record, const CString& set, const CString& folder);

  // ----- pre-orders, detail definitions, folder images, image sources -------------------------
  // Operations that the topics of one back end know under a second name keep one slot:
  //   AddPreOrder: AddObjectPreOrder; SetPreOrders: SetObjectPreOrder; RemovePreOrders:
  //   RemoveObjectPreOrders; GetObjectPreOrders: GetPreOrderGroups; GetObjectSetPreOrders:
  //   GetPreOrderItems; GetOrderSetObjects: GetPreOrderObjects (each object once);
  //   HasPreOrdersInSet: HasPreOrders with one set id; ArePreOrderPackagesKnown: ArePackagesOffered.
  //   Set{Job,Folder,Subject,Family,Image}DetailFields and Set{Job,Folder,Item,Family,Image}-
  //   FieldDefinitions: Set{Job,Folder,Subject,Family,Image}FieldSet; Set{Folder,Subject,Family,
  //   Image}DetailTags and Set{Folder,Item,Family,Image}AsTags: Set{Folder,Subject,Family,Image}CodeTags.
  //   IsPrimaryImageFirst, GetImagesPrimaryFirst: GetPrimaryIsFirst. SetImagePrimary: SetMatchPrimary.
  //   Get{Folder,Item,Family}ImageDetail: Get{Folder,Item,Family}ImageWithPose.
  //   GetCompositeSubjects: GetCompositeSubjectSets. IsItemPhotographed: HasItemFilledMatch.
  //   ChooseDraftImageSize: EditImagePreviewSize.
  // A folder's own image (GetFolderChosenImage, also called GetImageForFolder): only the job file
  // keeps such links; the job database answers none.
  virtual CObjectID GetFolderChosenImage(const CString& folder) {
    (void)folder;
    return CObjectID();
  }
  virtual bool HasImageForFolder(const CString& folder) { return !GetFolderChosenImage(folder).IsEmpty(); }
  // The folder whose own image this is; empty when none.
  virtual CObjectID GetFolderOfImage(const CString& image) {
    (void)image;
    return CObjectID();
  }
  virtual bool IsFolderImage(const CString& image) { return !GetFolderOfImage(image).IsEmpty(); }
  // Whether the image's preference (0 to 3) is that value; an unknown id fails as GetImageRecord.
  virtual bool IsImagePreference0(const CString& image);
  virtual bool IsImagePreference1(const CString& image);
  virtual bool IsImagePreference2(const CString& image);
  virtual bool IsImagePreference3(const CString& image);
  // Switches the image to a newer file of the same title as PNG, JPG or JPEG and rebuilds its
  // pictures from it; false when no such file is newer (the job file's images topic calls it
  // ReloadNewestImageFile).
  virtual bool UseNewestImageFile(const CString& image);
  // A new image of the type made from a picture in memory, after the type's last image. The job
  // database has no such operation and answers an empty id.
  virtual CObjectID AddImageFromPicture(int32_t type, yvoImage::IRaster* picture) {
    (void)type, (void)picture;
    return CObjectID();
  }
  // Replaces the price list held for the open job until the job is read again; nothing is stored.
  virtual void SetPackageList(const CPackages& packages);

  // ----- importing, replacing and rebuilding images; numbers, positions, budgets --------------
  // Flags as CImageFileSource's header gives them. Before the image at `position` of the type
  // (-1 after the last); answers the new image's id.
  virtual CString ImportImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                              const IcmSettings& settings);
  // At a number of the type: a free number is taken as it is, a used one has its image replaced.
  // The job database numbers its images itself and answers an empty id.
  virtual CString ImportImageAt(int32_t type, int32_t number, const CImageFileSource& source, DWORD flags,
                                const IcmSettings& settings);
  // The image at `position` of the type takes the new picture, files and settings; answers its id.
  virtual CString ReplaceImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                               const IcmSettings& settings);
  // A copy of another open job's image with its picture and settings; answers the new id.
  virtual CString AddImage(CTheDocumentImpl& source, const CImageRecord& record);
  // The image's picture becomes the given raster (the job file's images topic calls it
  // SetImageBitmap).
  virtual void ReplaceImageBitmap(const CString& image, yvoImage::IRaster* bitmap);
  // Rebuilds the image's reduced picture from its file; false when it keeps no file or a file does
  // not load (the job file's images topic calls it ReprocessImage).
  virtual bool RefreshImageFromFile(const CString& image);
  // The image keeps its file and rebuilds its pictures from it (the job database's file-name flag).
  virtual bool IsImageLinked(const CString& image) { return HasImageFileName(image); }
  virtual bool IsImageNumberUsed(int32_t number, int32_t type);
  // Empty when the type holds no image of that number.
  virtual CObjectID GetImageByNumber(int32_t number, int32_t type);
  // 1-based; std::out_of_range outside the type's list.
  virtual CObjectID GetImageAt(int index, int32_t type);
  // The image has no picture to show (the job file calls it unusable).
  virtual bool HasNoPicture(const CString& image) { return IsImageUnusable(image); }
  // The byte budget of the type's reduced pictures, 0 for none; type 0 fails with E_UNEXPECTED.
  virtual DWORD GetDraftSize(int32_t type);
  // Orientation, flips, table and sharpening of the image (the job file's images topic calls them
  // its adjustments, GetImageAdjustments).
  virtual IcmSettings GetImageSettings(const CString& image);
  // True while the back end runs a long operation; the main frame neither closes nor exits then.
  virtual bool IsBusy() { return m_freezeCount > 0; }

  // Not virtual: dispatches on the kind (1 folder, 2 subject, 4 family, 6 image).
  bool IsValidObjectID(const CTypedObjectID& id);
  int GetFreezeCount() const { return m_freezeCount; }

 protected:
  // Fires through the document; nothing without one.
  void Fire(const Event& event);

  CTheDocument* m_document;
  int m_freezeCount = 0;
  std::shared_ptr<GraphicFileCaches> m_graphicFiles;
  ImageCallback m_imageCallback = nullptr;
};

// Brackets an operation in one freeze, also when it ends by an exception.
class CFreezeScope {
 public:
  CFreezeScope(CTheDocumentImpl* impl, int kind, bool active);
  ~CFreezeScope();
  CFreezeScope(const CFreezeScope&) = delete;
  CFreezeScope& operator=(const CFreezeScope&) = delete;

 private:
  CTheDocumentImpl* m_impl;
  int m_kind;
  bool m_active;
};
