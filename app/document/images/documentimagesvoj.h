// The images topic of the job-file back end: image records and their properties, the image
// storages with their bitmap streams, numbering, inserting and removing records, poses,
// primary images and the folder links of images.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "com/comptr.h"
#include "document/documentvoj.h"
#include "document/imageevents.h"
#include "document/imagefilesource.h"
#include "document/images/imagecache.h"
#include "document/images/imageorientation.h"
#include "imaging/yvoimage.h"

// Record flags the job file sets beyond those the images list names.
constexpr int32_t kImageUnusable = 0x0001;
constexpr int32_t kImageLinked = CImageRecord::IndexByFileName;

class CDocumentImagesVOJ : public CJobFileImagesTopic {
 public:
  // The topic of a back end, made on first use and kept with it.
  static CDocumentImagesVOJ& Of(CTheDocumentVOJ& doc);
  // Installs the topic's reading, writing and emptying of the job file.
  static void Register();

  explicit CDocumentImagesVOJ(CTheDocumentVOJ& doc);

  CTheDocumentVOJ& Doc() { return m_doc; }
  CImageCache& GetImageCache() { return m_cache; }
  static const char16_t* GetImagesStorageName(int32_t type);
  // The job's one draft size for every type but 0, which is refused.
  DWORD GetDraftSize(int32_t type) override;

  // ----- storages and bitmap streams ----------------------------------------------------------
  CComPtr<yvoImage::IRaster> WriteImageBitmaps(const CString& id, bool skipFinal,
                                               const IcmSettings& adjustments, yvoImage::IRaster* source,
                                               int32_t type, bool limitDraft);
  CComPtr<yvoImage::IRaster> LoadImageBitmap(const CString& id, bool final);
  CComPtr<yvoImage::IRaster> RewriteImageBitmaps(const CString& id, bool draftOnly,
                                                 const IcmSettings& adjustments, yvoImage::IRaster* source);
  void WriteDraftBitmap(const CString& id, yvoImage::IRaster* raster, int32_t type);
  void CopyImageStorage(const CString& newId, const CString& existingId);
  void CopyImageStorageFromJob(CTheDocumentVOJ& source, const CString& id);
  void RenameImageStorage(const CString& newId, const CString& oldId);
  void DestroyImageStorage(const CString& id);
  void LoadImagesList(int32_t type);
  void LoadImagesLists();
  void SaveImagesList(int32_t type);
  void SaveImagesLists();
  void RemoveImageData(const CString& id);
  void ClearImages();
  // Stores a picture's bitmaps under its id, or under a new id and key when it has none.
  void StoreImageBitmaps(int32_t type, yvoImage::IRaster* raster, CObjectID& id, CString& key, bool linked,
                         const IcmSettings& adjustments, bool limitDraft);
  void StoreImagePicture(const CString& id, int32_t type, yvoImage::IRaster* picture) override;

  // ----- records and properties ---------------------------------------------------------------
  const CImageRecord& GetRecord(const CString& id);
  CString SetImageKey(const CString& id) override;
  bool GetImageDuplicate(const CString& id) override { return Flag(id, CImageRecord::IsDuplicate); }
  bool IsValidImage(const CString& id);
  bool IsImageNumberUsed(int32_t number, int32_t type) override;
  void SetImageCallback(ImageCallback callback) override;
  bool IsImageUnusable(const CString& id) override { return Flag(id, kImageUnusable); }
  bool GetImageHasAlpha(const CString&) { return false; }
  bool SetImagePath(const CString& id, const CString& fileName, const CString* maskFileName) override;
  void RenameImageView(const CString& viewId, const CString& name) override;
  void RemoveImageView(const CString& viewId) override;
  // A new id under the code, replacing the id of a view set of that code.
  CObjectID AddImageView(const CString& code) override;
  CCropScale GetImageViewCropScale(const CString& id, const CString& view);
  void SetImageCropScale(const CString& id, const CCropScale& cs, const CString& view) override;
  void AdjustImagesCropScale(const std::vector<CString>& ids, double dx, double dy, double dscale) override;
  void SetImageViewCropScale(const CString& id, const CString& view, const CCropScale& cs) override;
  void AdjustImagesViewCropScale(const std::vector<CString>& ids, const CString& view, double dx, double dy,
                                 double dscale) override;
  void SetImageColorCorrect(const CString& id, const CColorCorrect& cc) override;
  void AdjustImagesColorCorrect(const std::vector<CString>& ids, const CColorCorrect& delta) override;
  void SetImageChromaKey(const CString& id, const CChromaKey& key) override;
  void SetImagesChromaKey(const std::vector<CString>& ids, const CChromaKey& key) override;
  void SetImageRotation(const CString& id, int32_t delta) override;
  void RotateImages(const std::vector<CString>& ids, int32_t delta) override;
  void SetImageMarks(const CString& id, const CImageMark& head, const CImageMark& feet,
                     const CImageMark& navel) override;
  bool GetImageOff(const CString& id) { return Flag(id, CImageRecord::IsOff); }
  void SetImageOff(const CString& id, bool on) override;
  bool GetImageTagged(const CString& id) { return Flag(id, CImageRecord::IsTagged); }
  void SetImageTagged(const CString& id, bool on) override;
  bool GetImageInLab(const CString& id) { return Flag(id, CImageRecord::IsInLab); }
  void SetImageInLab(const CString& id, bool on) override;
  bool IsImagePreference(const CString& id, int value);
  void SetImagePreference(const CString& id, int value) override;
  bool IsImageLinked(const CString& id) { return Flag(id, kImageLinked); }
  bool GetImageMaskOn(const CString& id) override { return Flag(id, CImageRecord::MaskOn); }
  void SetImageMaskOn(const CString& id, bool on) override;
  void SetImageMask(const CString& id, const CString& mask) override;
  void ClearImageMask(const CString& id) override;
  bool GetImageBackgroundOn(const CString& id) { return Flag(id, CImageRecord::BackgroundOn); }
  void SetImageBackgroundOn(const CString& id, bool on) override;
  void SetImageBackground(const CString& id, const CString& background) override;
  void ClearImageBackground(const CString& id) override;
  void AddImageRetouch(const CString&) override {}
  bool IsImageRetouched(const CString&) override { return false; }
  void SetImageDetails(const CString& id, const CDetailValues& values) override;
  void SetImageExtra(const CString& id, const CString& field, const VARIANT& value) override;
  void SetImageExtras(const CString& id, const CDetails& extras) override;
  void StripImagePaths() override;
  void DropProcessedImages() override { m_cache.ResetProcessed(); }

  // ----- numbering, inserting and removing ----------------------------------------------------
  CString InsertImageRecord(int32_t type, int position, const CObjectID& id, const CString& key,
                            const CString& fileName, const CString& maskFileName, bool adjusted,
                            const IcmSettings& adjustments);
  CString SetImageRecordAtNumber(int32_t type, int32_t number, const CObjectID& id, const CString& key,
                                 const CString& fileName, const CString& maskFileName, bool adjusted,
                                 const IcmSettings& adjustments);
  CString ReplaceImageRecord(int32_t type, int position, const CObjectID& storedId, const CString& fileName,
                             const CString& maskFileName, bool adjusted, const IcmSettings& adjustments);
  void RenumberImages(int32_t type);
  CString ImportImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                      const IcmSettings& adjustments) override;
  CString ImportImageAt(int32_t type, int32_t number, const CImageFileSource& source, DWORD flags,
                        const IcmSettings& adjustments) override;
  CString ReplaceImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                       const IcmSettings& adjustments) override;
  void RemoveImages(const std::vector<CString>& ids) override;
  bool RemoveImage(const CString& id) override;
  // From a job file the storage is copied; any other back end hands over the bitmap itself.
  CString AddImage(CTheDocumentImpl& source, const CImageRecord& record,
                   yvoImage::IRaster* bitmap = nullptr) override;
  bool KeepsImageNumbers(int32_t type) override;
  bool& KeepIndividualImageNumbers;  // the job's indexed-images attribute

  // ----- image files (documentimagefilesvoj.cpp) ----------------------------------------------
  // The stored path when it names an existing file; else the file name in the image search
  // folders, beside the job file, then in "<title>#images" beside it; empty when none holds it.
  CString ResolveImagePath(const CString& path);
  // Also tries the same title as PNG, JPG and JPEG, leaving out the path's own extension.
  CString FindImageFile(const CString& path);
  // {image file, mask file}, each found or empty.
  std::pair<CString, CString> GetImageFilePaths(const CString& id);
  CString GetImageFilePath(const CString& id) { return GetImageFilePaths(id).first; }
  // The image file with its mask file applied; the adjustments on request. A missing or
  // unreadable image or mask file throws.
  CComPtr<yvoImage::IRaster> LoadImageFromFile(const CString& id, bool applyAdjustments);
  // S_OK, 1 for an unusable image, E_CANNOT_FIND_IMAGE_FILE or E_CANNOT_OPEN_IMAGE_FILE.
  HRESULT CheckImageFile(const CString& id);
  // A linked copy with copies of the bitmaps; empty for an unusable image.
  CString DuplicateImage(const CString& id, bool withDetailsAndMatch) override;
  // An image of another job file with its bitmaps, at a position (-1: after the last); empty
  // when the source is no job file.
  CString CopyImageFromJob(int position, CTheDocumentImpl& source, const CString& id, bool newKey) override;
  void SetImageBitmap(const CString& id, yvoImage::IRaster* raster) override;
  // Rebuilds a linked image's draft from its file; false when it is not linked or a file does not load.
  bool ReprocessImage(const CString& id) override;
  // Switches to a newer file of the same title as PNG, JPG or JPEG and reprocesses.
  bool ReloadNewestImageFile(const CString& id);
  // Turns the draft by quarter turns and keeps the sum in the adjustments, within 0 to 3.
  void SetImageOrientation(const CString& id, int32_t quarterTurns) override;

  // ----- look-ups and pictures (documentimagepicturesvoj.cpp) ---------------------------------
  CStringA GetImageGID(const CString& id) override;
  CObjectID FindImageByGID(const CStringA& gid) override;
  CString EnsureImageKey(const CString& id) override;
  CIdList GetImagesOfType(int32_t type) override;
  // The poses of every match entry of a kind (1 folder, 2 subject, 4 family).
  CPoseSet GetPosesOfKind(int32_t kind) override;
  CPoseSet GetImagePoses(const CString& id) override;
  std::pair<CString, CString> GetImageFileNames(const CString& id, bool withExtension) override;
  // The images filed in the folder, then the folder's own image when it has one.
  CIdList GetFolderImageList(const CString& folder);
  CObjectID GetImageMask(const CString& id) override;
  // The linked mask at the image's orientation while the mask is on; null otherwise.
  CComPtr<yvoImage::IRaster> GetImageMaskImage(const CString& id, bool full);
  CChromaKey ChromaKeyInEffect(const CString& id);
  // Kinds 0 to 4 of the image cache, without building an entry; others throw E_UNEXPECTED.
  CComPtr<yvoImage::IRaster> GetCachedImage(const CString& id, int kind);
  CComPtr<yvoImage::IRaster> GetDisplayImage(const CString& id, int kind);
  CComPtr<yvoImage::IRaster> GetFinalBitmap(const CString& id) override;
  // Built afresh: turned, keyed and corrected; a failing step throws.
  CComPtr<yvoImage::IRaster> GetOutputImage(const CString& id);
  std::pair<int32_t, int32_t> GetImageSize(const CString& id, bool output);

  // ----- poses, primary images, folder links --------------------------------------------------
  void SetImagePose(const CString& id, const CString& pose) override;
  void RemoveImagePoses(const CString& id) override;
  void MakeImagePrimary(const CString& id) override;
  void SetImageFolder(const CString& image, const CString& folder) override;
  bool HasImageFolder(const CString& image);
  void SetImageForFolder(const CString& folder, const CString& image) override;
  CObjectID GetImageForFolder(const CString& folder);
  bool IsImageForFolder(const CString& image);

  // The job's image-to-mask links (kept and stored with the masks) and image-to-background links.
  CObjectLinksOneMany& imageMasks;
  CObjectLinksOneMany& imageBackgrounds;

 private:
  // Hands the new picture to the image cache when it holds the image.
  void RefreshCache(const CString& id, yvoImage::IRaster* raster);
  void Fire(const Event& event);
  // Finds the record's list; an id no list holds throws the list's lookup error.
  CImagesList& ListOf(const CString& id, int32_t& type);
  void Put(CImagesList& list, int32_t type, CImageRecord& record);
  bool Flag(const CString& id, int32_t flag) { return (GetRecord(id).Flags & flag) != 0; }
  void SetFlags(const CString& id, int32_t mask, int32_t value, bool statusEvent);
  CComPtr<IStorage> GroupStorage(int32_t type);
  void WriteBitmapStream(IStream* stream, yvoImage::IRaster* raster);

  CTheDocumentVOJ& m_doc;
  CImageCache m_cache;
  // Bitmap streams ("storage/stream") that could not be read and were told of.
  std::set<std::u16string> m_unreadBitmaps;
};
