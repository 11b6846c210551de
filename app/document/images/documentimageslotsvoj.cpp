// The job file's image slots: record reads answered from the lists, everything else handed to
// the images topic (document/images), which keeps the events, the cache and the modified mark.
#include "com/comdef.h"
#include "core/myexception.h"
#include "document/cropscale.h"
#include "document/documentvoj.h"
#include "document/imageslist.h"

namespace {

// The maker lives in a function-local static, so it is built on first use. A registration that
// runs while another source's globals are still being initialised therefore finds it ready,
// whatever order the sources start in.
CTheDocumentVOJ::ImagesTopicMaker& VojImagesTopicMaker() {
  static CTheDocumentVOJ::ImagesTopicMaker maker;
  return maker;
}

// The topic's list calls take plain texts, so the ids are copied one by one. Order and duplicates
// are kept, and an empty list gives an empty vector.
std::vector<CString> VojIdTexts(const CIdList& ids) { return std::vector<CString>(ids.begin(), ids.end()); }

// An id of no list fails as the lists' look-ups do.
const CImageRecord& VojSlotRecord(CTheDocumentVOJ& doc, const CString& id) {
  // Type 0 is the look-up's answer for an id it can't place, and it is turned into an exception
  // before a list is asked for. The result is a reference rather than a copy, so the callers take
  // the lock first and hold it until they have copied the fields they need.
  const int32_t type = doc.FindImageType(id);
  if (type == 0) THROW_MY_EXCEPTION(E_INVALIDARG);
  return doc.GetImagesList(type).Get(id);
}

}  // namespace

// The maker is shared by the documents of the process, not kept per document. A new one takes
// effect at the next call of ImagesTopic(), and an empty one makes HasImagesTopic() answer false
// again.
void CTheDocumentVOJ::SetImagesTopicMaker(ImagesTopicMaker maker) {
  VojImagesTopicMaker() = std::move(maker);
}

bool CTheDocumentVOJ::HasImagesTopic() { return bool(VojImagesTopicMaker()); }

// The maker is called on each request and nothing is remembered here, so it must return a topic
// that outlives the call and, if the topic holds state, the same one for the same document. With
// no maker set this raises E_NOTIMPL as a COM error, which also reaches the callers of the
// forwarding methods below.
CJobFileImagesTopic& CTheDocumentVOJ::ImagesTopic() {
  if (!VojImagesTopicMaker()) _com_issue_error(E_NOTIMPL);
  return VojImagesTopicMaker()(*this);
}

// ----- read from the lists ------------------------------------------------------------------------

int CTheDocumentVOJ::GetImageCount(int32_t type) {
  // The mutex is recursive, so a thread that already holds the lock can call these readers without
  // blocking itself. The type is used twice: to choose the list and again to count within it.
  std::lock_guard<std::recursive_mutex> guard(lock);
  return GetImagesList(type).GetCount(type);
}

// A plain linear search: lists in the order imageLists holds them, then positions from 0 upwards.
// If two images carry the same key, the first one met wins. An empty key gets no special treatment
// and matches the first record whose Key is empty.
CObjectID CTheDocumentVOJ::FindImageByKey(const CString& key) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  for (auto& [type, list] : imageLists)
    for (int i = 0, n = list.GetCount(type); i < n; ++i)
      if (list.GetAt(i, type).Key == key) return list.GetAt(i, type).ID;
  // Finding nothing is a normal answer here, given as a default-made id, whereas the readers that
  // take an image id throw when it is unknown.
  return CObjectID();
}

// The look-up comes before the first assignment, so an unknown id throws and leaves the three
// outputs untouched. Copying them under one guard keeps the marks from the same state of the
// record.
void CTheDocumentVOJ::GetImageMarks(const CString& id, CImageMark& head, CImageMark& feet,
                                    CImageMark& navel) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  const CImageRecord& r = VojSlotRecord(*this, id);
  head = r.Head;
  feet = r.Feet;
  navel = r.Navel;
}

// The returned text is built before the guard lets go of the lock, so the caller doesn't depend on
// the record afterwards.
CString CTheDocumentVOJ::GetImageKey(const CString& id) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return VojSlotRecord(*this, id).Key;
}

// The ids for -2 come first and those for -1 are appended behind them, without any check for
// duplicates. Although it stands among the list reads, this goes through the topic and so needs a
// maker to be set.
CIdList CTheDocumentVOJ::GetAllImages() {
  CIdList all = GetImagesOfType(-2);
  const CIdList group = GetImagesOfType(-1);
  all.insert(all.end(), group.begin(), group.end());
  return all;
}

// An unknown id throws, while a field name goes to the record's values as given. The variant is
// returned by value and is complete before the lock is released.
_variant_t CTheDocumentVOJ::GetImageExtra(const CString& id, const CString& field) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  return VojSlotRecord(*this, id).Values.GetValue(field);
}


// ----- answered by the images topic ---------------------------------------------------------------

std::pair<CString, CString> CTheDocumentVOJ::GetImageFileNames(const CString& id, bool withExtension) {
  // From here on the forwarding methods take no lock of their own, so any locking around the work
  // is up to the topic.
  return ImagesTopic().GetImageFileNames(id, withExtension);
}
CPoseSet CTheDocumentVOJ::GetImagePoses(const CString& id) { return ImagesTopic().GetImagePoses(id); }
bool CTheDocumentVOJ::IsImageUnusable(const CString& id) { return ImagesTopic().IsImageUnusable(id); }
CObjectID CTheDocumentVOJ::AddImageView(const CString& code) { return ImagesTopic().AddImageView(code); }
CString CTheDocumentVOJ::EnsureImageKey(const CString& id) { return ImagesTopic().EnsureImageKey(id); }
CString CTheDocumentVOJ::SetImageKey(const CString& id) { return ImagesTopic().SetImageKey(id); }
CStringA CTheDocumentVOJ::GetImageGID(const CString& id) { return ImagesTopic().GetImageGID(id); }
CObjectID CTheDocumentVOJ::FindImageByGID(const CStringA& gid) { return ImagesTopic().FindImageByGID(gid); }
CIdList CTheDocumentVOJ::GetImagesOfType(int32_t type) { return ImagesTopic().GetImagesOfType(type); }
bool CTheDocumentVOJ::GetImageMaskOn(const CString& id) { return ImagesTopic().GetImageMaskOn(id); }
CObjectID CTheDocumentVOJ::GetImageMask(const CString& id) { return ImagesTopic().GetImageMask(id); }
// The slot and the topic use different names for this question; the topic's method is
// GetImageDuplicate.
bool CTheDocumentVOJ::IsImageDuplicate(const CString& id) { return ImagesTopic().GetImageDuplicate(id); }
bool CTheDocumentVOJ::IsImageRetouched(const CString& id) { return ImagesTopic().IsImageRetouched(id); }
void CTheDocumentVOJ::AddImageRetouch(const CString& id) { ImagesTopic().AddImageRetouch(id); }
void CTheDocumentVOJ::RenameImageView(const CString& view, const CString& name) {
  ImagesTopic().RenameImageView(view, name);
}
void CTheDocumentVOJ::RemoveImageView(const CString& view) { ImagesTopic().RemoveImageView(view); }
void CTheDocumentVOJ::SetImageOff(const CString& id, bool on) { ImagesTopic().SetImageOff(id, on); }
void CTheDocumentVOJ::SetImageTagged(const CString& id, bool on) { ImagesTopic().SetImageTagged(id, on); }
void CTheDocumentVOJ::SetImageInLab(const CString& id, bool on) { ImagesTopic().SetImageInLab(id, on); }
// The back-end interface has a separate slot for each preference from 0 to 3, and the topic has
// one method that takes the number. The digit in the name and the argument must stay in step.
void CTheDocumentVOJ::SetImagePreference0(const CString& id) { ImagesTopic().SetImagePreference(id, 0); }
void CTheDocumentVOJ::SetImagePreference1(const CString& id) { ImagesTopic().SetImagePreference(id, 1); }
void CTheDocumentVOJ::SetImagePreference2(const CString& id) { ImagesTopic().SetImagePreference(id, 2); }
void CTheDocumentVOJ::SetImagePreference3(const CString& id) { ImagesTopic().SetImagePreference(id, 3); }
void CTheDocumentVOJ::SetImageMaskOn(const CString& id, bool on) { ImagesTopic().SetImageMaskOn(id, on); }
void CTheDocumentVOJ::SetImageMask(const CString& id, const CString& mask) {
  ImagesTopic().SetImageMask(id, mask);
}
void CTheDocumentVOJ::ClearImageMask(const CString& id) { ImagesTopic().ClearImageMask(id); }
void CTheDocumentVOJ::SetImageBackgroundOn(const CString& id, bool on) {
  ImagesTopic().SetImageBackgroundOn(id, on);
}
void CTheDocumentVOJ::SetImageBackground(const CString& id, const CString& background) {
  ImagesTopic().SetImageBackground(id, background);
}
void CTheDocumentVOJ::ClearImageBackground(const CString& id) { ImagesTopic().ClearImageBackground(id); }
void CTheDocumentVOJ::SetImageDetails(const CString& id, const CDetailValues& values) {
  ImagesTopic().SetImageDetails(id, values);
}
void CTheDocumentVOJ::SetImageExtra(const CString& id, const CString& field, const VARIANT& value) {
  ImagesTopic().SetImageExtra(id, field, value);
}
void CTheDocumentVOJ::SetImageExtras(const CString& id, const CDetails& extras) {
  ImagesTopic().SetImageExtras(id, extras);
}
void CTheDocumentVOJ::SetImagePose(const CString& id, const CString& pose) {
  ImagesTopic().SetImagePose(id, pose);
}
void CTheDocumentVOJ::RemoveImagePoses(const CString& id) { ImagesTopic().RemoveImagePoses(id); }
// Here the view comes last, after the crop, while SetImageViewCropScale takes it before the crop.
// The two reach different topic methods, so they can't be swapped for one another.
void CTheDocumentVOJ::SetImageCropScale(const CString& id, const CCropScale& crop, const CString& view) {
  ImagesTopic().SetImageCropScale(id, crop, view);
}
void CTheDocumentVOJ::SetImageViewCropScale(const CString& id, const CString& view, const CCropScale& crop) {
  ImagesTopic().SetImageViewCropScale(id, view, crop);
}
void CTheDocumentVOJ::SetImageColorCorrect(const CString& id, const CColorCorrect& colors) {
  ImagesTopic().SetImageColorCorrect(id, colors);
}
void CTheDocumentVOJ::SetImageChromaKey(const CString& id, const CChromaKey& key) {
  ImagesTopic().SetImageChromaKey(id, key);
}
void CTheDocumentVOJ::SetImageRotation(const CString& id, int32_t change) {
  ImagesTopic().SetImageRotation(id, change);
}
void CTheDocumentVOJ::SetImageMarks(const CString& id, const CImageMark& head, const CImageMark& feet,
                                    const CImageMark& navel) {
  ImagesTopic().SetImageMarks(id, head, feet, navel);
}
// The last parameter is unnamed because it isn't passed on; a crop change for a particular view
// goes through AdjustImagesViewCropScale. The topic takes the change as three separate numbers, so
// of the delta just CropX, CropY and Scale arrive there.
void CTheDocumentVOJ::AdjustImagesCropScale(const CIdList& ids, const CCropScale& delta, const CString&) {
  ImagesTopic().AdjustImagesCropScale(VojIdTexts(ids), delta.CropX, delta.CropY, delta.Scale);
}
void CTheDocumentVOJ::AdjustImagesViewCropScale(const CIdList& ids, const CString& view,
                                                const CCropScale& delta) {
  ImagesTopic().AdjustImagesViewCropScale(VojIdTexts(ids), view, delta.CropX, delta.CropY, delta.Scale);
}
// Unlike the crop changes, the colour delta is handed over whole, so a field added to
// CColorCorrect reaches the topic without a change here.
void CTheDocumentVOJ::AdjustImagesColorCorrect(const CIdList& ids, const CColorCorrect& delta) {
  ImagesTopic().AdjustImagesColorCorrect(VojIdTexts(ids), delta);
}
void CTheDocumentVOJ::SetImagesChromaKey(const CIdList& ids, const CChromaKey& key) {
  ImagesTopic().SetImagesChromaKey(VojIdTexts(ids), key);
}
void CTheDocumentVOJ::RotateImages(const CIdList& ids, int32_t change) {
  ImagesTopic().RotateImages(VojIdTexts(ids), change);
}
void CTheDocumentVOJ::SetImageOrientation(const CString& id, int32_t quarterTurns) {
  ImagesTopic().SetImageOrientation(id, quarterTurns);
}
void CTheDocumentVOJ::RemoveImage(const CString& id) { ImagesTopic().RemoveImage(id); }
// The ids go over in one call instead of a loop over RemoveImage, which lets the topic treat the
// removal as a single step.
void CTheDocumentVOJ::RemoveImages(const CIdList& ids) { ImagesTopic().RemoveImages(VojIdTexts(ids)); }

// The three pose slots differ just in the object kind they hand to the same topic method.
CPoseSet CTheDocumentVOJ::GetSubjectPoses() { return ImagesTopic().GetPosesOfKind(OBJECT_KIND_SUBJECT); }
CPoseSet CTheDocumentVOJ::GetFamilyPoses() { return ImagesTopic().GetPosesOfKind(OBJECT_KIND_FAMILY); }
CPoseSet CTheDocumentVOJ::GetFolderPoses() { return ImagesTopic().GetPosesOfKind(OBJECT_KIND_FOLDER); }

// This one is answered from the list under the lock, not by the topic, so it works without a
// maker. Several images can share a file name, hence a list of ids, in the order FindByName gives
// them; no match gives an empty list.
CIdList CTheDocumentVOJ::FindImageByFilename(const CString& name, int32_t type) {
  std::lock_guard<std::recursive_mutex> guard(lock);
  const std::vector<CString> found = GetImagesList(type).FindByName(name, type);
  return CIdList(found.begin(), found.end());
}

bool CTheDocumentVOJ::KeepsImageNumbers(int32_t type) { return ImagesTopic().KeepsImageNumbers(type); }
CString CTheDocumentVOJ::DuplicateImage(const CString& id, bool withDetails) {
  return ImagesTopic().DuplicateImage(id, withDetails);
}
CString CTheDocumentVOJ::CopyImageFromJob(int position, CTheDocumentImpl& source, const CString& id,
                                          bool newKey) {
  return ImagesTopic().CopyImageFromJob(position, source, id, newKey);
}
void CTheDocumentVOJ::SetPrimaryImage(const CString& id) { ImagesTopic().MakeImagePrimary(id); }
// Despite the slot's name, the caller gets what the topic's GetFinalBitmap returns.
CComPtr<yvoImage::IRaster> CTheDocumentVOJ::GetImageOriginal(const CString& id) {
  return ImagesTopic().GetFinalBitmap(id);
}
// The mask path stays a pointer the whole way, null included, so the topic can tell a path that
// was not given from an empty one.
bool CTheDocumentVOJ::SetImagePath(const CString& id, const CString& path, const CString* maskPath) {
  return ImagesTopic().SetImagePath(id, path, maskPath);
}
// Image first, folder second; SetImageForFolder below takes them the other way round. Both are
// plain texts, so the compiler won't notice a swap.
void CTheDocumentVOJ::SetImageFolder(const CString& image, const CString& folder) {
  ImagesTopic().SetImageFolder(image, folder);
}
void CTheDocumentVOJ::SetImageForFolder(const CString& folder, const CString& image) {
  ImagesTopic().SetImageForFolder(folder, image);
}

// The processed pictures were made with the old callback's keying.
void CTheDocumentVOJ::SetImageCallback(ImageCallback callback) {
  // Asking first matters because ImagesTopic() would raise E_NOTIMPL without a maker. In that case
  // the base class takes the callback, so it can be set before a topic is available.
  if (HasImagesTopic())
    ImagesTopic().SetImageCallback(callback);
  else
    CTheDocumentImpl::SetImageCallback(callback);
}

CString CTheDocumentVOJ::ImportImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                                     const IcmSettings& settings) {
  return ImagesTopic().ImportImage(type, position, source, flags, settings);
}
// The second argument is an image number here, whereas ImportImage takes a position in the list.
// Both are integers, so mixing them up compiles.
CString CTheDocumentVOJ::ImportImageAt(int32_t type, int32_t number, const CImageFileSource& source,
                                       DWORD flags, const IcmSettings& settings) {
  return ImagesTopic().ImportImageAt(type, number, source, flags, settings);
}
CString CTheDocumentVOJ::ReplaceImage(int32_t type, int position, const CImageFileSource& source, DWORD flags,
                                      const IcmSettings& settings) {
  return ImagesTopic().ReplaceImage(type, position, source, flags, settings);
}
CString CTheDocumentVOJ::AddImage(CTheDocumentImpl& source, const CImageRecord& record) {
  return ImagesTopic().AddImage(source, record);
}
// The raw pointer is passed on without a reference being added here, so the caller's own reference
// must last for the call.
void CTheDocumentVOJ::ReplaceImageBitmap(const CString& id, yvoImage::IRaster* bitmap) {
  ImagesTopic().SetImageBitmap(id, bitmap);
}
// The topic's name for this is ReprocessImage, and its answer is returned unchanged.
bool CTheDocumentVOJ::RefreshImageFromFile(const CString& id) { return ImagesTopic().ReprocessImage(id); }
bool CTheDocumentVOJ::IsImageNumberUsed(int32_t number, int32_t type) {
  return ImagesTopic().IsImageNumberUsed(number, type);
}
DWORD CTheDocumentVOJ::GetDraftSize(int32_t type) { return ImagesTopic().GetDraftSize(type); }
