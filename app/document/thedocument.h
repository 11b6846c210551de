// The job document: the one object through which the program reaches the open job. It owns
// none of the job's data; it holds one back end and forwards to it.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/eventbus.h"
#include "core/itemssort.h"
#include "document/colorprofilestreams.h"
#include "document/cropscale.h"
#include "document/documentevents.h"
#include "document/onerror.h"
#include "document/thedocumentimpl.h"
#include "pages/infosource/infosource.h"

// The document's event source and the back end it relays signals from.
class TheDocumentSignals : public EventSource {
 public:
  ~TheDocumentSignals() override;

  CDocumentSignal fileClosing;
  CDocumentSignal fileClosed;
  CDocumentSignal icmChanged;

  // Drops the old back end's connections, then relays the new one's signals.
  void SetImpl(std::shared_ptr<CTheDocumentImpl> impl);
  const std::shared_ptr<CTheDocumentImpl>& GetImpl() const { return m_impl; }

 protected:
  std::shared_ptr<CTheDocumentImpl> m_impl;

 private:
  void Unrelay();
  int m_relays[3] = {0, 0, 0};
};

// Job kinds: 1 the job database, 2 a job file.
enum { DOCUMENT_TYPE_NONE = 0, DOCUMENT_TYPE_SQL = 1, DOCUMENT_TYPE_VOJ = 2 };

// The prepared form of one key of a subject sort: a subject or folder field (by its identifier
// and value type) or one of the subject tokens.
struct CItemSortKey {
  CString field;
  CString token;
  int32_t type = 0;
};
using CItemSortKeys = std::array<CItemSortKey, CObjectsSort::KeyCount>;

// The job document is also the info source of the job's own fields.
class CTheDocument : public TheDocumentSignals, public CInfoSource {
 public:
  // Makes the database back end; installed by the job-database subsystem.
  using SqlFactory = std::function<std::shared_ptr<CTheDocumentImpl>(CTheDocument*, bool requireConnection)>;
  static void SetSqlFactory(SqlFactory factory);

  // kind: the back end to start with (1 or 2; anything else none). The preferred kind comes
  // from the "JobTypes" setting.
  explicit CTheDocument(int kind);
  ~CTheDocument() override;

  int GetPreferredType() const { return m_preferredType; }
  int GetDocumentType() const;
  bool SetDocumentType(int kind);
  bool OpenDocument(const CString& path, DWORD flags);
  bool CloseDocument() { return m_impl->CloseDocument(); }
  bool IsOpen() const { return m_impl && m_impl->IsOpen(); }

  // Forwarders.
  bool NewDocument(const char16_t* path, DWORD flags, const CNewJobOptions& options, bool resetDesigns) {
    return m_impl->NewDocument(path, flags, options, resetDesigns);
  }
  bool SaveDocument() { return m_impl->SaveDocument(); }
  bool SaveDocumentAs() { return m_impl->SaveDocumentAs(); }
  bool SaveModified() { return m_impl->SaveModified(); }
  bool CompactDocument() { return m_impl->CompactDocument(); }
  bool SaveCopy(const CString& path) { return m_impl->SaveCopy(path); }
  bool IsModified() { return m_impl->IsModified(); }
  bool IsReadOnly() { return m_impl->IsReadOnly(); }
  bool IsUntitled() { return m_impl->IsUntitled(); }
  CString GetPathName() { return m_impl->GetPathName(); }
  CString GetJobName() { return m_impl->GetJobName(); }
  CString GetTitle() { return m_impl->GetTitle(); }
  CDetailValues GetJobDetails() { return m_impl->GetJobDetails(); }

  // The folder an object lies in, and its label; empty for kinds other than 1, 2, 4 and 6.
  CString GetObjectFolder(const CTypedObjectID& object);
  CString GetObjectString(const CTypedObjectID& object);

  CString GetBackgroundCode(const CString& background) { return m_impl->GetBackgroundCode(background); }
  CObjectID FindBackgroundByKey(const CString& key) { return m_impl->FindBackgroundByKey(key); }
  CComPtr<yvoImage::IRaster> GetBackgroundImage(const CString& background, int size) {
    return m_impl->GetBackgroundImage(background, size);
  }
  // A background picture whose file cannot be found or opened is reported to onError, which
  // may ask for another try; otherwise the answer is none.
  CComPtr<yvoImage::IRaster> GetBackgroundBitmap(const CString& background, OnError& onError);
  // The print command's last step once its print went ahead.
  void FirePostPrint() { Fire(PostPrintEvent()); }
  void SetJobProperties(HWND parent) { m_impl->SetJobProperties(parent); }
  // Group pages (document/composites/documentgroups.cpp).
  CIdList GetAllGroups() { return m_impl->GetAllGroups(); }
  CObjectID GetGroupFolder(const CString& group) { return m_impl->GetGroupFolder(group); }
  CObjectID FindGroupByKey(const CString& key) { return m_impl->FindGroupByKey(key); }
  CGroupImages GetGroupImages(const CString& group) { return m_impl->GetGroupImages(group); }
  CGroupNames GetGroupNames(const CString& group) { return m_impl->GetGroupNames(group); }
  CGroupCopies GetGroupCopies(const CString& group) { return m_impl->GetGroupCopies(group); }
  CGroupVersions GetGroupVersions(const CString& group) { return m_impl->GetGroupVersions(group); }
  CString GetGroupName(const CString& group) { return m_impl->GetGroupName(group); }
  CIdList GetItemGroups(const CString& subject, const CString& subType) {
    return m_impl->GetItemGroups(subject, subType);
  }
  CString GetGroupFolderPath(const CString& group);
  // Mode 0 the name rows, 1 the folder's subjects, 2 the subjects' orders; any other mode the
  // page's own rule. The page's extra copies are the print run's to add.
  CGroupPrintCopies GetGroupPrintCopies(const CString& group, int mode);
  std::vector<CObjectID> GetAllComposites() { return m_impl->GetAllComposites(); }
  CObjectID FindCompositeByKey(const CString& key) { return m_impl->FindCompositeByKey(key); }
  CCompositeDescription GetCompositeDescription(const CString& page) {
    return m_impl->GetCompositeDescription(page);
  }
  CompositeItemLists GetCompositeItems(const CString& page) { return m_impl->GetCompositeItems(page); }
  CCompositeVersions GetCompositeVersions(const CString& page) { return m_impl->GetCompositeVersions(page); }
  CCompositeSubjectSets GetCompositeSubjectSets(const CString& page) {
    return m_impl->GetCompositeSubjectSets(page);
  }
  CString GetCompositeArrangement(const CString& page) { return m_impl->GetCompositeArrangement(page); }
  void SetCompositeArrangement(const CString& page, const CString& arrangement) {
    m_impl->SetCompositeArrangement(page, arrangement);
  }
  std::vector<CObjectID> GetItemComposites(const CString& subject, const CString& subType) {
    return m_impl->GetItemComposites(subject, subType);
  }
  std::vector<CObjectID> GetItemCompositesAllTypes(const CString& subject) {
    return m_impl->GetItemCompositesAllTypes(subject);
  }

  // ----- subjects ------------------------------------------------------------------------
  CIdList GetAllItems() { return m_impl->GetAllItems(); }
  HeightSettings GetHeightSettings() { return m_impl->GetHeightSettings(); }
  CIdList GetItemsInFolder(const CString& folder) { return m_impl->GetItemsInFolder(folder); }
  CIdList GetItemFolderList(const CString& subject) { return m_impl->GetItemFolderList(subject); }
  CString GetItemHeight(const CString& subject) { return m_impl->GetItemHeight(subject); }
  CObjectID GetItemFolder(const CString& subject) { return m_impl->GetItemFolder(subject); }
  CObjectID GetItemImage(const CString& subject) { return m_impl->GetItemImage(subject); }
  CString GetItemKey(const CString& subject) { return m_impl->GetItemKey(subject); }
  CString GetItemNameSortKey(const CString& subject) { return m_impl->GetItemNameSortKey(subject); }
  CObjectID GetItemImageWithPose(const CString& subject, const CString& pose) {
    return m_impl->GetItemImageWithPose(subject, pose);
  }
  CPoseSet GetItemImagePoses(const CString& subject) { return m_impl->GetItemImagePoses(subject); }
  _variant_t GetItemExtra(const CString& subject, const CString& field) {
    return m_impl->GetItemExtra(subject, field);
  }
  CDetailValues GetItemDetails(const CString& subject) { return m_impl->GetItemDetails(subject); }
  CObjectID FindItemByKey(const CString& key) { return m_impl->FindItemByKey(key); }
  CIdList GetFolderItems(const CString& folder) { return m_impl->GetFolderItems(folder); }
  CIdList FindItems(const CString& folder, const CString& text) { return m_impl->FindItems(folder, text); }
  CIdList FindItemsByLabel(const CString& label) { return m_impl->FindItemsByLabel(label); }
  bool IsValidItem(const CString& subject) { return m_impl->IsValidItem(subject); }
  bool HasItemFolder(const CString& subject) { return m_impl->HasItemFolder(subject); }

  // The label from the job's subject label template, or every detail value joined by ", ";
  // empty for an unknown subject.
  CString GetItemLabel(const CString& subject);
  // While a holder lives, GetItemLabel on the holder's thread makes each subject's label once and
  // keeps it: a listing asks for a label for the subject's sort text and again for its row.
  // Whatever the job fires, a change of the subject fields or tags, and the end of the last
  // holder forget the kept labels.
  std::shared_ptr<void> KeepItemLabels();
  void ForgetItemLabels();
  CString GetItemFirstName(const CString& subject);
  CString GetItemLastName(const CString& subject);
  // fallback nonzero: the value, or the label when it is empty; full 1: value, label and key;
  // full 0: the value alone.
  CString GetItemSortText(const CString& subject, BYTE fallback, BYTE full);
  CItemSortKeys PrepareSortKeys(const CItemsSort& sort);
  int CompareItems(const CString& a, const CString& b, const CItemsSort& sort, CItemsComparator* comparator,
                   bool exact);
  int CompareItemsWithKeys(const CString& a, const CString& b, const CItemsSort& sort, const CItemSortKeys& keys,
                           CItemsComparator* comparator, bool exact);
  // The halving-gap Shell sort: the order depends on the input order, as print runs expect. What
  // the comparisons ask of each subject is asked once per sort.
  // With folders: the sorted subjects' folders as GetItemFolder gives them, from the first on up to
  // one whose look-up throws.
  CIdList SortItems(const CIdSet& subjects, const CItemsSort& sort, CItemsComparator* comparator,
                    CIdList* folders = nullptr);
  // Centimetres of a height text; one character interpolates on the job's height chart.
  int ParseHeight(const CString& text);

  // ----- folders -------------------------------------------------------------------------
  FolderRecord GetFolderRecord(const CString& folder) { return m_impl->GetFolderRecord(folder); }
  CIdList GetChildFolders(const CString& parent) { return m_impl->GetChildFolders(parent); }
  CObjectID GetFolderImage(const CString& folder) { return m_impl->GetFolderImage(folder); }
  CString GetFolderKey(const CString& folder) { return m_impl->GetFolderKey(folder); }
  CString GetFolderName(const CString& folder) { return m_impl->GetFolderName(folder); }
  CObjectID GetFolderParent(const CString& folder) { return m_impl->GetFolderParent(folder); }
  CObjectID GetFolderImageWithPose(const CString& folder, const CString& pose) {
    return m_impl->GetFolderImageWithPose(folder, pose);
  }
  CPoseSet GetFolderImagePoses(const CString& folder) { return m_impl->GetFolderImagePoses(folder); }
  _variant_t GetFolderExtra(const CString& folder, const CString& field) {
    return m_impl->GetFolderExtra(folder, field);
  }
  CDetailValues GetFolderDetails(const CString& folder) { return m_impl->GetFolderDetails(folder); }
  CObjectID FindFolderByKey(const CString& key) { return m_impl->FindFolderByKey(key); }
  bool IsValidFolder(const CString& folder) { return m_impl->IsValidFolder(folder); }

  CString GetFolderLabel(const CString& folder);
  CString GetFolderSortText(const CString& folder, BYTE full);

  // ----- families ------------------------------------------------------------------------
  CIdList GetFamiliesInSet(const CString& set) { return m_impl->GetFamiliesInSet(set); }
  CIdList FindFamilies(const CString& folder, const CString& label) { return m_impl->FindFamilies(folder, label); }
  CIdList FindFamiliesByLabel(const CString& label) { return m_impl->FindFamiliesByLabel(label); }
  CObjectID GetFamilyFolder(const CString& family) { return m_impl->GetFamilyFolder(family); }
  CObjectID GetFamilyImage(const CString& family) { return m_impl->GetFamilyImage(family); }
  FamilyMemberInfo GetFamilyMemberInfo(const CString& family, const CString& subject) {
    return m_impl->GetFamilyMemberInfo(family, subject);
  }
  CIdList GetFamilyMembers(const CString& family) { return m_impl->GetFamilyMembers(family); }
  CString GetFamilyKey(const CString& family) { return m_impl->GetFamilyKey(family); }
  CString GetFamilyName(const CString& family) { return m_impl->GetFamilyName(family); }
  CObjectID GetFamilyImageWithPose(const CString& family, const CString& pose) {
    return m_impl->GetFamilyImageWithPose(family, pose);
  }
  CPoseSet GetFamilyImagePoses(const CString& family) { return m_impl->GetFamilyImagePoses(family); }
  CString GetFamilySetName(const CString& set) { return m_impl->GetFamilySetName(set); }
  CDetailValues GetFamilyDetails(const CString& family) { return m_impl->GetFamilyDetails(family); }
  CObjectID FindFamilyByKey(const CString& key) { return m_impl->FindFamilyByKey(key); }
  CIdList GetFamiliesInFolder(const CString& folder) { return m_impl->GetFamiliesInFolder(folder); }
  CObjectID GetItemFamily(const CString& subject) { return m_impl->GetItemFamily(subject); }
  CObjectID GetFamilySet(const CString& family) { return m_impl->GetFamilySet(family); }
  bool IsValidFamily(const CString& family) { return m_impl->IsValidFamily(family); }

  CString GetFamilyLabel(const CString& family);

  // ----- images and matches --------------------------------------------------------------
  bool IsValidImage(const CString& image) { return !image.IsEmpty() && m_impl->IsValidImage(image); }
  int GetImageIndex(const CString& image) { return m_impl->GetImageIndex(image); }
  CString GetImageDisplayName(const CString& image, BYTE withExtension) {
    return m_impl->GetImageDisplayName(image, withExtension != 0);
  }
  CCropScale GetImageBaseCropScale(const CString& image);
  // The image standing for a folder (1), subject (2), family (4) or image (6); other kinds throw
  // std::invalid_argument.
  CObjectID GetImageForObject(const CTypedObjectID& object, const CString& pose);
  // What the image shows: kind 2, 4 or 1 with its id, 3 for a miscellaneous match, else 0.
  CTypedObjectID GetImageMatchObject(const CString& image);

  // ----- images facade (images/documentimages.cpp) ----------------------------------------------
  int GetImageCount(int32_t type) { return m_impl->GetImageCount(type); }
  CObjectID FindImageByKey(const CString& key) { return m_impl->FindImageByKey(key); }
  CComPtr<yvoImage::IRaster> GetProcessedThumbnail(const CString& image, int kind) {
    return m_impl->GetProcessedThumbnail(image, kind);
  }
  CComPtr<yvoImage::IRaster> GetCachedThumbnail(const CString& image, int kind) {
    return m_impl->GetCachedThumbnail(image, kind);
  }
  CComPtr<yvoImage::IRaster> GetProcessedImage(const CString& image) {
    return m_impl->GetProcessedImage(image);
  }
  int32_t GetImageType(const CString& image) { return m_impl->GetImageType(image); }
  CCropScale GetImageCropScale(const CString& image, const CString& view);
  CColorCorrect GetImageColorCorrect(const CString& image) { return m_impl->GetImageColorCorrect(image); }
  CChromaKey GetImageChromaKey(const CString& image) { return m_impl->GetImageChromaKey(image); }
  int32_t GetImageRotation(const CString& image) { return m_impl->GetImageRotation(image); }
  void GetImageMarks(const CString& image, CImageMark& head, CImageMark& feet, CImageMark& navel) {
    m_impl->GetImageMarks(image, head, feet, navel);
  }
  bool HasImageFileName(const CString& image) { return m_impl->HasImageFileName(image); }
  CString GetImageName(const CString& image) { return m_impl->GetImageName(image); }
  CString GetImageFilePath(const CString& image) { return m_impl->GetImageFilePath(image); }
  CObjectID GetImageBackground(const CString& image) { return m_impl->GetImageBackground(image); }
  CDetailValues GetImageDetailFields(const CString& image) { return m_impl->GetImageDetailFields(image); }
  CDetails GetImageDetails(const CString& image) { return m_impl->GetImageDetails(image); }
  // The image file's name; the mask's is dropped.
  CString GetImageFileName(const CString& image, bool withExtension);
  // Whether the thumbnail is wider than high; false without a picture.
  bool IsImageLandscape(const CString& image);
  // The background picture of kind 2, or null when the background is off or not chosen.
  CComPtr<yvoImage::IRaster> GetImageBackgroundImage(const CString& image);
  CComPtr<yvoImage::IRaster> GetImageBackgroundRecord(const CString& image, OnError& onError);
  // What pages draw from (images/documentpageimages.cpp). OpenImage: the full picture as it is
  // printed; a missing or unreadable file raises E_CANNOT_FIND_IMAGE_FILE or
  // E_CANNOT_OPEN_IMAGE_FILE. Renditions: codes 1 and 3 without the key, 2 and 4 with it;
  // the cached one builds nothing.
  CComPtr<yvoImage::IRaster> OpenImage(const CString& image);
  CComPtr<yvoImage::IRaster> GetImageRendition(const CString& image, int code);
  CComPtr<yvoImage::IRaster> GetCachedImageRendition(const CString& image, int code);
  // 1 folder, 2 subject, 3 miscellaneous, 4 family, 0 unmatched.
  int32_t GetImageMatchKind(const CString& image);
  // Whether the image is a file outside the job, and that file where it is found (else empty).
  bool IsImageReference(const CString& image);
  CString GetImageReference(const CString& image);
  CImageRecord GetImageRecord(const CString& image);
  CComPtr<yvoImage::IRaster> GetImageMaskImage(const CString& image, bool full);

  // ----- images: keys, flags, adjustments, views, poses, removal and caches ------------------
  CObjectID GetImageFolder(const CString& image) { return m_impl->GetImageFolder(image); }
  CPoseSet GetImagePoses(const CString& image) { return m_impl->GetImagePoses(image); }
  bool IsImageUnusable(const CString& image) { return m_impl->IsImageUnusable(image); }
  std::pair<CString, CString> GetImageFileNames(const CString& image, bool withExtension) {
    return m_impl->GetImageFileNames(image, withExtension);
  }
  CObjectID AddImageView(const CString& code) { return m_impl->AddImageView(code); }
  CString GetImageKey(const CString& image) { return m_impl->GetImageKey(image); }
  CString EnsureImageKey(const CString& image) { return m_impl->EnsureImageKey(image); }
  CString SetImageKey(const CString& image) { return m_impl->SetImageKey(image); }
  CStringA GetImageGID(const CString& image) { return m_impl->GetImageGID(image); }
  CObjectID FindImageByGID(const CStringA& gid) { return m_impl->FindImageByGID(gid); }
  CIdList GetAllImages() { return m_impl->GetAllImages(); }
  CIdList GetImagesOfType(int32_t type) { return m_impl->GetImagesOfType(type); }
  _variant_t GetImageExtra(const CString& image, const CString& field) {
    return m_impl->GetImageExtra(image, field);
  }
  bool GetImageMaskOn(const CString& image) { return m_impl->GetImageMaskOn(image); }
  CObjectID GetImageMask(const CString& image) { return m_impl->GetImageMask(image); }
  bool IsImageDuplicate(const CString& image) { return m_impl->IsImageDuplicate(image); }
  bool IsImageRetouched(const CString& image) { return m_impl->IsImageRetouched(image); }
  void AddImageRetouch(const CString& image) { m_impl->AddImageRetouch(image); }
  std::map<CString, CObjectID, NoCaseLessU16> GetImageViews() { return m_impl->GetImageViews(); }
  void RenameImageView(const CString& view, const CString& name) { m_impl->RenameImageView(view, name); }
  void RemoveImageView(const CString& view) { m_impl->RemoveImageView(view); }
  void SetImageOff(const CString& image, bool on) { m_impl->SetImageOff(image, on); }
  void SetImageTagged(const CString& image, bool on) { m_impl->SetImageTagged(image, on); }
  void SetImageInLab(const CString& image, bool on) { m_impl->SetImageInLab(image, on); }
  void SetImagePreference0(const CString& image) { m_impl->SetImagePreference0(image); }
  void SetImagePreference1(const CString& image) { m_impl->SetImagePreference1(image); }
  void SetImagePreference2(const CString& image) { m_impl->SetImagePreference2(image); }
  void SetImagePreference3(const CString& image) { m_impl->SetImagePreference3(image); }
  void SetImageMaskOn(const CString& image, bool on) { m_impl->SetImageMaskOn(image, on); }
  void SetImageMask(const CString& image, const CString& mask) { m_impl->SetImageMask(image, mask); }
  void ClearImageMask(const CString& image) { m_impl->ClearImageMask(image); }
  void SetImageBackgroundOn(const CString& image, bool on) { m_impl->SetImageBackgroundOn(image, on); }
  void SetImageBackground(const CString& image, const CString& background) {
    m_impl->SetImageBackground(image, background);
  }
  void ClearImageBackground(const CString& image) { m_impl->ClearImageBackground(image); }
  void SetImageDetails(const CString& image, const CDetailValues& values) {
    m_impl->SetImageDetails(image, values);
  }
  void SetImageExtra(const CString& image, const CString& field, const VARIANT& value) {
    m_impl->SetImageExtra(image, field, value);
  }
  void SetImageExtras(const CString& image, const CDetails& extras) { m_impl->SetImageExtras(image, extras); }
  void SetImagePose(const CString& image, const CString& pose) { m_impl->SetImagePose(image, pose); }
  void RemoveImagePoses(const CString& image) { m_impl->RemoveImagePoses(image); }
  void SetImageCropScale(const CString& image, const CCropScale& crop, const CString& view) {
    m_impl->SetImageCropScale(image, crop, view);
  }
  void SetImageViewCropScale(const CString& image, const CString& view, const CCropScale& crop) {
    m_impl->SetImageViewCropScale(image, view, crop);
  }
  void SetImageColorCorrect(const CString& image, const CColorCorrect& colors) {
    m_impl->SetImageColorCorrect(image, colors);
  }
  void SetImageChromaKey(const CString& image, const CChromaKey& key) {
    m_impl->SetImageChromaKey(image, key);
  }
  void SetImageRotation(const CString& image, int32_t change) { m_impl->SetImageRotation(image, change); }
  void SetImageMarks(const CString& image, const CImageMark& head, const CImageMark& feet,
                     const CImageMark& navel) {
    m_impl->SetImageMarks(image, head, feet, navel);
  }
  void AdjustImagesCropScale(const CIdList& images, const CCropScale& delta, const CString& view) {
    m_impl->AdjustImagesCropScale(images, delta, view);
  }
  void AdjustImagesViewCropScale(const CIdList& images, const CString& view, const CCropScale& delta) {
    m_impl->AdjustImagesViewCropScale(images, view, delta);
  }
  void AdjustImagesColorCorrect(const CIdList& images, const CColorCorrect& delta) {
    m_impl->AdjustImagesColorCorrect(images, delta);
  }
  void SetImagesChromaKey(const CIdList& images, const CChromaKey& key) {
    m_impl->SetImagesChromaKey(images, key);
  }
  void RotateImages(const CIdList& images, int32_t change) { m_impl->RotateImages(images, change); }
  void SetImageOrientation(const CString& image, int32_t quarterTurns) {
    m_impl->SetImageOrientation(image, quarterTurns);
  }
  void RemoveImage(const CString& image) { m_impl->RemoveImage(image); }
  void RemoveImages(const CIdList& images) { m_impl->RemoveImages(images); }
  void SetImageCallback(ImageCallback callback) { m_impl->SetImageCallback(callback); }
  CPoseSet GetSubjectPoses() { return m_impl->GetSubjectPoses(); }
  CPoseSet GetFamilyPoses() { return m_impl->GetFamilyPoses(); }
  CPoseSet GetFolderPoses() { return m_impl->GetFolderPoses(); }
  CIdList FindImageByFilename(const CString& name, int32_t type) {
    return m_impl->FindImageByFilename(name, type);
  }
  bool KeepsImageNumbers(int32_t type) { return m_impl->KeepsImageNumbers(type); }
  CString DuplicateImage(const CString& image, bool withDetails) {
    return m_impl->DuplicateImage(image, withDetails);
  }
  CString CopyImageFromJob(int position, CTheDocumentImpl& source, const CString& image, bool newKey) {
    return m_impl->CopyImageFromJob(position, source, image, newKey);
  }
  void SetPrimaryImage(const CString& image) { m_impl->SetPrimaryImage(image); }
  CComPtr<yvoImage::IRaster> GetImageOriginal(const CString& image) {
    return m_impl->GetImageOriginal(image);
  }
  bool SetImagePath(const CString& image, const CString& path, const CString* maskPath) {
    return m_impl->SetImagePath(image, path, maskPath);
  }
  void SetImageFolder(const CString& image, const CString& folder) { m_impl->SetImageFolder(image, folder); }
  void SetImageForFolder(const CString& folder, const CString& image) {
    m_impl->SetImageForFolder(folder, image);
  }
  void StripPaths() { m_impl->StripPaths(); }
  void DropProcessedImages() { m_impl->DropProcessedImages(); }
  void ClearGraphicsAndMasks() { m_impl->ClearGraphicsAndMasks(); }
  // Null while no job back end is installed.
  CDesignSets* GetDesignSets();
  // From the job's image label template, or every image detail value joined by ", ".
  CString GetImageLabel(const CString& image);
  CString GetEmptyImageLabel();
  // The crop that shows the image's subject at a height proportional to the subject's measured
  // height among the subjects listed (subject id, image id), between the target's top and bottom.
  CCropScale GetHeightScaledCropScale(double targetTop, double targetBottom,
                                      const std::vector<std::pair<CString, CString>>& subjects,
                                      const CString& image);
  // The same crops for many images over one list: the subjects' heights are read at the first
  // crop that needs them and kept for the others, so a page's crops grow with its subjects.
  std::function<CCropScale(const CString& image)> GetHeightScaledCropScales(
      double targetTop, double targetBottom, std::vector<std::pair<CString, CString>> subjects);
  // Command 35401: the back end's image look-up; enabled where the back end offers one.
  void OnLookupImage();
  bool OnUpdateLookupImage();
  // Commands 32835 ("&Image previews ..."), 32880 (individual images) and 32881 (group images):
  // the preview size of an image type, where the back end keeps one. 32835 offers the choice of
  // the two types first.
  void OnImagePreviews();
  void OnIndividualImagePreviews();
  void OnGroupImagePreviews();
  bool OnUpdateImagePreviews();

  // ----- needed by the info-source adapter ------------------------------------------------
  // which 0: the image's tag; 1: its file name with extension. An image not indexed by its file
  // name answers its stored name for both.
  CString GetImageText(const CString& image, int which) { return GetImageFileName(image, which != 0); }
  CColorCorrect GetImageCorrections(const CString& image) { return m_impl->GetImageColorCorrect(image); }
  // The mask's picture while the image's mask is on, else null.
  CComPtr<yvoImage::IRaster> GetImageMask(const CString& image, bool final) {
    return GetImageMaskImage(image, final);
  }
  // The order text of the object's pre-orders in the set, as the job's order topic builds it.
  CString BuildObjectOrdersText(const CTypedObjectID& object, const CString& setFilter) {
    return m_impl->GetObjectOrdersText(object, setFilter);
  }
  bool HasPreOrder(const CTypedObjectID& object, const CString& setFilter) {
    return m_impl->HasPreOrders(object, setFilter);
  }
  bool IsPreOrderPaid(const CTypedObjectID& object, const CString& setID) {
    return m_impl->GetObjectPayment(object, setID);
  }
  CString GetPreOrderComment(const CTypedObjectID& object, const CString& setID) {
    return m_impl->GetObjectComment(object, setID);
  }

  // ----- colour settings of the image types ----------------------------------------------
  using ColorProfileStreamIn = ::ColorProfileStreamIn;
  using ColorProfileStreamOut = ::ColorProfileStreamOut;
  int GetColorProfile(int imageType) { return m_impl->GetColorProfile(imageType); }
  bool GetColorProfileData(ColorProfileStreamOut& out, int imageType) {
    return m_impl->GetColorProfileData(out, imageType);
  }

  // ----- orders --------------------------------------------------------------------------
  // Product types of ordered components.
  enum { PRODUCT_TYPE_COMPOSITE = 2, PRODUCT_TYPE_GROUP = 3 };
  CIdList GetOrderSets() { return m_impl->GetOrderSets(); }
  CString GetOrderSetName(const CString& set) { return m_impl->GetOrderSetName(set); }
  COrder GetOrder(const CString& orderKey) { return m_impl->GetOrder(orderKey); }
  COrderItem FindOrderByItemKey(const CString& orderItemKey) { return m_impl->FindOrderByItemKey(orderItemKey); }
  CString GetOrderKey(const CString& orderID) { return m_impl->GetOrderKey(orderID); }
  CString GetOrderItemKey(const CString& orderItemID) { return m_impl->GetOrderItemKey(orderItemID); }
  CString GetOrderID(const CString& orderKey) { return m_impl->GetOrderID(orderKey); }
  CString GetOrderItemID(const CString& orderItemKey) { return m_impl->GetOrderItemID(orderItemKey); }
  CString GetObjectOrdersText(const CTypedObjectID& object, const CString& setFilter) {
    return m_impl->GetObjectOrdersText(object, setFilter);
  }
  CString GetOrderText(const CString& orderKey) { return m_impl->GetOrderText(orderKey); }
  bool HasPreOrders(const CTypedObjectID& object, const CString& setFilter) {
    return m_impl->HasPreOrders(object, setFilter);
  }
  COrderedComponents GetOrderedComposites(const CTypedObjectID& object) {
    return m_impl->GetOrderItemComponents(object, PRODUCT_TYPE_COMPOSITE);
  }
  COrderedComponents GetOrderedGroups(const CTypedObjectID& object) {
    return m_impl->GetOrderItemComponents(object, PRODUCT_TYPE_GROUP);
  }
  COleCurrency GetOrderItemPrice(const CTypedObjectID& object, const CString& setID) {
    return m_impl->GetOrderItemPrice(object, setID);
  }
  bool IsRetouchPending(const CTypedObjectID& object) { return m_impl->IsRetouchPending(object); }
  bool GetObjectPayment(const CTypedObjectID& object, const CString& setID) {
    return m_impl->GetObjectPayment(object, setID);
  }
  CString GetObjectComment(const CTypedObjectID& object, const CString& setID) {
    return m_impl->GetObjectComment(object, setID);
  }
  // The object's pre-orders of the set filter ("*" every set, any other text that set id) as
  // codes, a bracketed summary and a readable description (document/offers/preordertexts.cpp);
  // empty when the back end fails.
  CString GetPreOrderCodes(const CTypedObjectID& object, const CString& setFilter);
  CString GetPreOrderSummary(const CTypedObjectID& object, const CString& setFilter);
  CString GetPreOrderDescription(const CTypedObjectID& object, const CString& setFilter);
  std::unique_ptr<COrderItemIdentifyIterator> CreateOrderItemIdentifyIterator(
      const COrderItemIdentifiyObject& identification) {
    return m_impl->CreateOrderItemIdentifyIterator(identification);
  }
  void IdentifyOrderItem(const CString& orderItemKey, int32_t status, const CTypedObjectID& target) {
    m_impl->IdentifyOrderItem(orderItemKey, status, target);
  }
  CRetouchRequests GetRetouches(uint32_t filter) { return m_impl->GetRetouches(filter); }
  CString LockRetouch(const CString& retouchID, const CString& user, bool force) {
    return m_impl->LockRetouch(retouchID, user, force);
  }
  bool CompleteRetouch(const CString& retouchID, const CString& lockCode, bool complete) {
    return m_impl->CompleteRetouch(retouchID, lockCode, complete);
  }
  void AddRetouches() { m_impl->AddRetouches(); }
  void SetRetouchPending(const CTypedObjectID& object, bool pending, bool completed) {
    m_impl->SetRetouchPending(object, pending, completed);
  }
  void SetOrderItemText(const CString& orderKey, const CString& orderItemKey, const CString& name,
                        const CString& value) {
    m_impl->SetOrderItemText(orderKey, orderItemKey, name, value);
  }
  void AddIdentifiedLookup(const CString& identifyKey, const CTypedObjectID& object) {
    m_impl->AddIdentifiedLookup(identifyKey, object);
  }
  CIdentifiedLookups GetIdentifiedLookups() { return m_impl->GetIdentifiedLookups(); }

  // ----- pre-orders, detail definitions, folder images, image sources -------------------------
  CString AddObjectPreOrder(const CTypedObjectID& object, const CPreOrderItems& items,
                            const CString& customerID, const CString& setID) {
    return m_impl->AddObjectPreOrder(object, items, customerID, setID);
  }
  CString SetObjectPreOrder(const CTypedObjectID& object, const CPreOrderItems& items,
                            const CString& customerID, const CString& setID) {
    return m_impl->SetObjectPreOrder(object, items, customerID, setID);
  }
  void RemoveObjectPreOrders(const CTypedObjectID& object, const CString& setID) {
    m_impl->RemoveObjectPreOrders(object, setID);
  }
  CPreOrderGroups GetPreOrderGroups(const CTypedObjectID& object) {
    return m_impl->GetPreOrderGroups(object);
  }
  CPreOrderIdMap GetPreOrderItems(const CTypedObjectID& object, const CString& customerID,
                                  const CString& setID) {
    return m_impl->GetPreOrderItems(object, customerID, setID);
  }
  std::vector<CTypedObjectID> GetPreOrderObjects(const CString& setID) {
    return m_impl->GetPreOrderObjects(setID);
  }
  bool ArePackagesOffered(const CPreOrderItems& items) { return m_impl->ArePackagesOffered(items); }
  const CPackages& GetPackageList() { return m_impl->GetPackageList(); }
  void SetPackageList(const CPackages& packages) { m_impl->SetPackageList(packages); }
  bool GetPrimaryIsFirst() { return m_impl->GetPrimaryIsFirst(); }
  void SetMatchPrimary(const CString& m, bool primary) { m_impl->SetMatchPrimary(m, primary); }
  bool HasItemFilledMatch(const CString& subject) { return m_impl->HasItemFilledMatch(subject); }
  CObjectID GetFolderChosenImage(const CString& folder) { return m_impl->GetFolderChosenImage(folder); }
  bool HasImageForFolder(const CString& folder) { return m_impl->HasImageForFolder(folder); }
  CObjectID GetFolderOfImage(const CString& image) { return m_impl->GetFolderOfImage(image); }
  bool IsFolderImage(const CString& image) { return m_impl->IsFolderImage(image); }
  bool IsImagePreference0(const CString& image) { return m_impl->IsImagePreference0(image); }
  bool IsImagePreference1(const CString& image) { return m_impl->IsImagePreference1(image); }
  bool IsImagePreference2(const CString& image) { return m_impl->IsImagePreference2(image); }
  bool IsImagePreference3(const CString& image) { return m_impl->IsImagePreference3(image); }
  bool UseNewestImageFile(const CString& image) { return m_impl->UseNewestImageFile(image); }
  CObjectID AddImageFromPicture(int32_t type, yvoImage::IRaster* picture) {
    return m_impl->AddImageFromPicture(type, picture);
  }
  CString ImportImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                      const IcmSettings& settings) {
    return m_impl->ImportImage(type, position, source, flags, settings);
  }
  CString ImportImageAt(int32_t type, int32_t number, const CImageFileSource& source, DWORD flags,
                        const IcmSettings& settings) {
    return m_impl->ImportImageAt(type, number, source, flags, settings);
  }
  CString ReplaceImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                       const IcmSettings& settings) {
    return m_impl->ReplaceImage(type, position, source, flags, settings);
  }
  CString AddImage(CTheDocumentImpl& source, const CImageRecord& record) {
    return m_impl->AddImage(source, record);
  }
  void ReplaceImageBitmap(const CString& image, yvoImage::IRaster* bitmap) {
    m_impl->ReplaceImageBitmap(image, bitmap);
  }
  bool RefreshImageFromFile(const CString& image) { return m_impl->RefreshImageFromFile(image); }
  bool IsImageLinked(const CString& image) { return m_impl->IsImageLinked(image); }
  bool IsImageNumberUsed(int32_t number, int32_t type) { return m_impl->IsImageNumberUsed(number, type); }
  CObjectID GetImageByNumber(int32_t number, int32_t type) { return m_impl->GetImageByNumber(number, type); }
  CObjectID GetImageAt(int index, int32_t type) { return m_impl->GetImageAt(index, type); }
  bool HasNoPicture(const CString& image) { return m_impl->HasNoPicture(image); }
  DWORD GetDraftSize(int32_t type) { return m_impl->GetDraftSize(type); }
  IcmSettings GetImageSettings(const CString& image) { return m_impl->GetImageSettings(image); }
  // False without a back end.
  bool IsBusy() { return m_impl && m_impl->IsBusy(); }

  // ----- print queues (document/queues) -------------------------------------------------
  CString AddQueue(const CString& description, const CString& packSet) {
    return m_impl->AddQueue(description, packSet);
  }
  CIdList GetQueueNames() { return m_impl->GetQueueNames(); }
  CString GetQueueName(const CString& queue) { return m_impl->GetQueueName(queue); }
  CString GetQueuePackSet(const CString& queue) { return m_impl->GetQueuePackSet(queue); }
  CString GetSelectedQueue() { return m_impl->GetSelectedQueue(); }
  void SelectQueue(const CString& queue) { m_impl->SelectQueue(queue); }
  CString AddQueuePage(const CQueueEntry& entry) { return m_impl->AddQueuePage(entry); }
  void SetQueuePage(const CString& page, const CQueueEntry& entry) { m_impl->SetQueuePage(page, entry); }
  void SetQueuePageCopies(const CString& page, int32_t copies) { m_impl->SetQueuePageCopies(page, copies); }
  void ChangeInQueueObject(const CString& page, const CTypedObjectID& object) {
    m_impl->ChangeInQueueObject(page, object);
  }
  void AddQueuePageObject(const CString& page, const CTypedObjectID& object) {
    m_impl->AddQueuePageObject(page, object);
  }
  void SetQueuePageObjects(const CString& page, const CTypedObjectList& objects) {
    m_impl->SetQueuePageObjects(page, objects);
  }
  void ClearQueuePageObjects(const CString& page) { m_impl->ClearQueuePageObjects(page); }
  void RemoveQueuePage(const CString& page) { m_impl->RemoveQueuePage(page); }
  CIdList GetAllQueuePages() { return m_impl->GetAllQueuePages(); }
  CIdList GetQueuePagesOfObject(const CString& queue) { return m_impl->GetQueuePagesOfObject(queue); }
  CIdList FindQueuePages(const CString& queue, const CTypedObjectID& object, const CTypedObjectID& owner) {
    return m_impl->FindQueuePages(queue, object, owner);
  }
  CIdList FindPagesInAllQueues(const CTypedObjectID& object, const CTypedObjectID& owner) {
    return m_impl->FindPagesInAllQueues(object, owner);
  }
  CIdList GetQueuePagesOfOrder(const CString& orderKey) { return m_impl->GetQueuePagesOfOrder(orderKey); }
  CQueueEntry GetQueueEntry(const CString& page) { return m_impl->GetQueueEntry(page); }
  CString GetQueuePageLayoutName(const CString& page) { return m_impl->GetQueuePageLayoutName(page); }
  CTypedObjectList GetQueuePageObjects(const CString& page) { return m_impl->GetQueuePageObjects(page); }
  bool IsObjectInQueue(const CTypedObjectID& object) { return m_impl->IsObjectInQueue(object); }
  void SetQueueOption(bool value) { m_impl->SetQueueOption(value); }
  bool GetQueueOption() { return m_impl->GetQueueOption(); }
  bool IsQueuePageHeld(const CString& page) { return m_impl->IsQueuePageHeld(page); }
  bool IsQueuePagePrinted(const CString& page) { return m_impl->IsQueuePagePrinted(page); }
  void VisitQueueEntries(const CIdList& pages,
                         const std::function<void(size_t, const CQueueEntry&, bool)>& visit,
                         uint32_t texts = QUEUE_TEXT_ALL) {
    m_impl->VisitQueueEntries(pages, visit, texts);
  }
  void VisitQueuePages(const CString* queue, uint32_t texts,
                       const std::function<void(std::u16string_view, const CQueueEntry&)>& visit) {
    m_impl->VisitQueuePages(queue, texts, visit);
  }
  void SetQueuePageHeld(const CString& page, bool held) { m_impl->SetQueuePageHeld(page, held); }
  void SetQueuePageStatus(const CString& page, bool printed) { m_impl->SetQueuePageStatus(page, printed); }
  bool QueueDigitalDelivery(const CString& page) { return m_impl->QueueDigitalDelivery(page); }
  CString GetSelectedPackSet() { return m_impl->GetSelectedPackSet(); }
  void SelectPackSet(const CString& packSet) { m_impl->SelectPackSet(packSet); }
  CQueueSort& GetQueueSort() { return m_impl->GetQueueSort(); }
  void SetQueueSort(const CQueueSort& sort) { m_impl->SetQueueSort(sort); }
  CPacks& GetPacks() { return m_impl->GetPacks(); }
  bool HasPack(const CString& layout) { return m_impl->HasPack(layout); }
  bool HasNamedEntry(const CString& plate) { return m_impl->HasNamedEntry(plate); }
  // A character typed where no control takes it, announced as QueueKeyEvent.
  void FireQueueKey(int character, bool shift, int count);
  // Below 0 when page a prints before page b; keysOnly stops after the sort's keys. A strict
  // weak order over pages, so sorting algorithms may use it.
  int CompareQueueEntries(const CQueueSort& sort, const CObjectID& a, const CObjectID& b, bool keysOnly);
  // By the job's queue sort.
  int CompareQueuePages(const CObjectID& a, const CObjectID& b);

  // ----- info fields, notes and commands -------------------------------------------------
  bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) override {
    return m_impl && m_impl->LookupDocumentField(qualifier, name, flags, value, mode);
  }
  bool GetInfoValue(const CDetails& pair, LPCWSTR name, int flags, VARIANT* value, int mode) {
    return m_impl->GetInfoValue(pair, name, flags, value, mode);
  }
  CString GetJobNotes() { return m_impl->GetJobNotes(); }
  // Command 32832: the notes, editable, in the notes dialog; OK stores them even unchanged.
  void OnNotes();
  bool OnUpdateNotes() const { return IsOpen(); }
  // Command 35400: the back end's subject search; enabled where the back end offers one.
  void OnLookupSubject();
  bool OnUpdateLookupSubject();

  virtual const CDetailFields& GetJobFieldSet();
  virtual const CDetailFields& GetFolderFieldSet();
  virtual const CDetailFields& GetSubjectFieldSet();
  virtual const CDetailFields& GetFamilyFieldSet();
  virtual const CDetailFields& GetImageFieldSet();
  virtual const CDetailTags& GetFolderCodeTags();
  virtual const CDetailTags& GetSubjectCodeTags();
  virtual const CDetailTags& GetFamilyCodeTags();
  virtual const CDetailTags& GetImageCodeTags();
  virtual void SetJobFieldSet(const CDetailFields& fields);
  virtual void SetFolderFieldSet(const CDetailFields& fields);
  virtual void SetSubjectFieldSet(const CDetailFields& fields);
  virtual void SetFamilyFieldSet(const CDetailFields& fields);
  virtual void SetImageFieldSet(const CDetailFields& fields);
  virtual void SetFolderCodeTags(const CDetailTags& tags);
  virtual void SetSubjectCodeTags(const CDetailTags& tags);
  virtual void SetFamilyCodeTags(const CDetailTags& tags);
  virtual void SetImageCodeTags(const CDetailTags& tags);

 private:
  std::shared_ptr<CTheDocumentImpl> MakeImpl(int kind, bool requireConnection);
  // What the comparisons of a sort asked of one subject (subjects/documentsubjects.cpp).
  struct ItemSortValues;
  // Ranks of each subject's leading sort keys, ranked of them a subject, subject after subject.
  struct ItemSortRanks {
    size_t ranked = 0;
    std::vector<int> ranks;
  };
  ItemSortRanks RankLeadingItemKeys(std::vector<ItemSortValues>& values, const CItemsSort& sort,
                                    const CItemSortKeys& keys, CItemsComparator* comparator);
  int CompareItemValues(ItemSortValues& a, ItemSortValues& b, const CItemsSort& sort, const CItemSortKeys& keys,
                        CItemsComparator* comparator, bool exact);
  CString MakeItemLabel(const CString& subject);
  int m_preferredType;
  // Kept labels by subject text (KeepItemLabels); only the keeping thread reads or changes them.
  std::atomic<int> m_labelKeepers{0};
  std::atomic<std::thread::id> m_labelThread{};
  std::unordered_map<std::u16string, CString> m_keptLabels;
};

// The image types the document hands out: -2 individual and -1 group images.
std::set<int32_t> MakeBuiltinKindSet();
// Throws the document's error for a state that must not occur.
[[noreturn]] void raise_E_UNEXPECTED_documentimages();
// Asks which image type's preview size to edit: -2 or -1, or 0 when the user chooses none.
using ImagePreviewChoiceHook = std::function<int32_t()>;
// Installs hook (empty: none) and answers the one it replaces.
ImagePreviewChoiceHook SetImagePreviewChoiceHook(ImagePreviewChoiceHook hook);

// True unless the text names a database job ("SQL:" at its start, case-sensitive).
bool IsDatabaseJobPath(const CString& path);
bool IsJobFilePath(const CString& path);
// The preferred job kind for a "JobTypes" value: 0 and 2 the database, 1 and 3 job files.
int PreferredTypeFromJobTypes(int jobTypes);
