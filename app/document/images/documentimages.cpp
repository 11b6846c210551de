// What the document computes itself over its back end for images: labels, the height-scaled
// crop, the landscape test, background pictures, and the image commands.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "com/comdef.h"
#include "core/myexception.h"
#include "document/detailstext.h"
#include "document/documentinfosourceadapter.h"
#include "document/imageslist.h"
#include "document/thedocument.h"
#include "pages/infosource/imageinfosource.h"

namespace {

// The images' label template is their kind's code text, as for subjects.
constexpr int kDocImgLabelTemplateTag = 1;

// Throws _com_error carrying E_NOTIMPL. Being [[noreturn]], it lets the stubs below that have a
// return type end without a return statement.
[[noreturn]] void DocImgTopicMissing() { _com_issue_error(E_NOTIMPL); }

// The hook lives in a function-local static, so it exists from first use, whatever the order of
// static initialisation. It is handed out by reference because SetImagePreviewChoiceHook writes
// through it and OnImagePreviews reads it; it is empty until one is set.
ImagePreviewChoiceHook& DocImgPreviewChoice() {
  static ImagePreviewChoiceHook hook;
  return hook;
}

// A null entry gives an empty string, which both label methods take to mean that there is no
// template, so they fall back to the plain list of detail values.
CString DocImgLabelTemplate(CDetailsSettings& details) {
  const auto& entry = details.tags[CDetailsSettings::TAGS_IMAGES].entries[kDocImgLabelTemplateTag];
  return entry.IsNull ? CString() : entry.Text;
}

}  // namespace

// ----- the back-end interface's images block: answered by each back end's images topic --------

int CTheDocumentImpl::GetImageCount(int32_t) { DocImgTopicMissing(); }
CObjectID CTheDocumentImpl::FindImageByKey(const CString&) { DocImgTopicMissing(); }
int32_t CTheDocumentImpl::GetImageType(const CString&) { DocImgTopicMissing(); }
CCropScale CTheDocumentImpl::GetImageCropScale(const CString&, const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::GetImageMarks(const CString&, CImageMark&, CImageMark&, CImageMark&) {
  DocImgTopicMissing();
}
CColorCorrect CTheDocumentImpl::GetImageColorCorrect(const CString&) { DocImgTopicMissing(); }
CChromaKey CTheDocumentImpl::GetImageChromaKey(const CString&) { DocImgTopicMissing(); }
int32_t CTheDocumentImpl::GetImageRotation(const CString&) { DocImgTopicMissing(); }
bool CTheDocumentImpl::HasImageFileName(const CString&) { DocImgTopicMissing(); }
CString CTheDocumentImpl::GetImageName(const CString&) { DocImgTopicMissing(); }
std::pair<CString, CString> CTheDocumentImpl::GetImageFileNames(const CString&, bool) {
  DocImgTopicMissing();
}
CString CTheDocumentImpl::GetImageFilePath(const CString&) { DocImgTopicMissing(); }
bool CTheDocumentImpl::GetImageBackgroundOn(const CString&) { DocImgTopicMissing(); }
CObjectID CTheDocumentImpl::GetImageBackground(const CString&) { DocImgTopicMissing(); }
CDetailValues CTheDocumentImpl::GetImageDetailFields(const CString&) { DocImgTopicMissing(); }
CDetails CTheDocumentImpl::GetImageDetails(const CString&) { DocImgTopicMissing(); }
std::pair<int32_t, int32_t> CTheDocumentImpl::GetImageSize(const CString&, bool) { DocImgTopicMissing(); }
CComPtr<yvoImage::IRaster> CTheDocumentImpl::GetProcessedThumbnail(const CString&, int) {
  DocImgTopicMissing();
}
CComPtr<yvoImage::IRaster> CTheDocumentImpl::GetCachedThumbnail(const CString&, int) { DocImgTopicMissing(); }
CComPtr<yvoImage::IRaster> CTheDocumentImpl::GetProcessedImage(const CString&) { DocImgTopicMissing(); }
HRESULT CTheDocumentImpl::CheckImageSource(const CString&) { DocImgTopicMissing(); }
CObjectID CTheDocumentImpl::AddImageView(const CString&) { DocImgTopicMissing(); }
CString CTheDocumentImpl::ImportImage(int32_t, int, const CImageFileSource&, DWORD, const IcmSettings&) {
  DocImgTopicMissing();
}
CString CTheDocumentImpl::ImportImageAt(int32_t, int32_t, const CImageFileSource&, DWORD,
                                        const IcmSettings&) {
  DocImgTopicMissing();
}
CString CTheDocumentImpl::ReplaceImage(int32_t, int, const CImageFileSource&, DWORD, const IcmSettings&) {
  DocImgTopicMissing();
}
CString CTheDocumentImpl::AddImage(CTheDocumentImpl&, const CImageRecord&) { DocImgTopicMissing(); }
void CTheDocumentImpl::ReplaceImageBitmap(const CString&, yvoImage::IRaster*) { DocImgTopicMissing(); }
bool CTheDocumentImpl::RefreshImageFromFile(const CString&) { DocImgTopicMissing(); }
// Rests on GetImageByNumber returning an empty id for a free number, so it works only over a back
// end that answers that call; with the one below it ends in E_NOTIMPL.
bool CTheDocumentImpl::IsImageNumberUsed(int32_t number, int32_t type) {
  return !GetImageByNumber(number, type).IsEmpty();
}
CObjectID CTheDocumentImpl::GetImageByNumber(int32_t, int32_t) { DocImgTopicMissing(); }
// The index counts from 1: with three images of the type, 1 gives ids[0] and 3 gives ids[2], while
// 0 and 4 throw. The list is fetched anew on each call, so a loop over many images does better to
// take GetImagesOfType once.
CObjectID CTheDocumentImpl::GetImageAt(int index, int32_t type) {
  const CIdList ids = GetImagesOfType(type);
  // The test for less than 1 comes first, since a negative index cast to size_t would turn into a
  // huge number.
  if (index < 1 || size_t(index) > ids.size()) throw std::out_of_range("image index");
  return ids[size_t(index - 1)];
}
DWORD CTheDocumentImpl::GetDraftSize(int32_t) { DocImgTopicMissing(); }
// Reads the whole record to derive the settings, so whatever GetImageRecord throws for an unknown
// id reaches the caller.
IcmSettings CTheDocumentImpl::GetImageSettings(const CString& image) {
  return IcmSettings::Get(GetImageRecord(image));
}
CString CTheDocumentImpl::GetImageKey(const CString&) { DocImgTopicMissing(); }
CString CTheDocumentImpl::EnsureImageKey(const CString&) { DocImgTopicMissing(); }
CString CTheDocumentImpl::SetImageKey(const CString&) { DocImgTopicMissing(); }
CStringA CTheDocumentImpl::GetImageGID(const CString&) { DocImgTopicMissing(); }
CObjectID CTheDocumentImpl::FindImageByGID(const CStringA&) { DocImgTopicMissing(); }
CIdList CTheDocumentImpl::GetAllImages() { DocImgTopicMissing(); }
CIdList CTheDocumentImpl::GetImagesOfType(int32_t) { DocImgTopicMissing(); }
_variant_t CTheDocumentImpl::GetImageExtra(const CString&, const CString&) { DocImgTopicMissing(); }
bool CTheDocumentImpl::GetImageMaskOn(const CString&) { DocImgTopicMissing(); }
CObjectID CTheDocumentImpl::GetImageMask(const CString&) { DocImgTopicMissing(); }
bool CTheDocumentImpl::IsImageDuplicate(const CString&) { DocImgTopicMissing(); }
bool CTheDocumentImpl::IsImageRetouched(const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::AddImageRetouch(const CString&) { DocImgTopicMissing(); }
std::map<CString, CObjectID, NoCaseLessU16> CTheDocumentImpl::GetImageViews() { DocImgTopicMissing(); }
void CTheDocumentImpl::RenameImageView(const CString&, const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::RemoveImageView(const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageOff(const CString&, bool) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageTagged(const CString&, bool) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageInLab(const CString&, bool) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImagePreference0(const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImagePreference1(const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImagePreference2(const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImagePreference3(const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageMaskOn(const CString&, bool) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageMask(const CString&, const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::ClearImageMask(const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageBackgroundOn(const CString&, bool) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageBackground(const CString&, const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::ClearImageBackground(const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageDetails(const CString&, const CDetailValues&) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageExtra(const CString&, const CString&, const VARIANT&) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageExtras(const CString&, const CDetails&) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImagePose(const CString&, const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::RemoveImagePoses(const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageCropScale(const CString&, const CCropScale&, const CString&) {
  DocImgTopicMissing();
}
void CTheDocumentImpl::SetImageViewCropScale(const CString&, const CString&, const CCropScale&) {
  DocImgTopicMissing();
}
void CTheDocumentImpl::SetImageColorCorrect(const CString&, const CColorCorrect&) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageChromaKey(const CString&, const CChromaKey&) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageRotation(const CString&, int32_t) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageMarks(const CString&, const CImageMark&, const CImageMark&,
                                     const CImageMark&) {
  DocImgTopicMissing();
}
void CTheDocumentImpl::AdjustImagesCropScale(const CIdList&, const CCropScale&, const CString&) {
  DocImgTopicMissing();
}
void CTheDocumentImpl::AdjustImagesViewCropScale(const CIdList&, const CString&, const CCropScale&) {
  DocImgTopicMissing();
}
void CTheDocumentImpl::AdjustImagesColorCorrect(const CIdList&, const CColorCorrect&) {
  DocImgTopicMissing();
}
void CTheDocumentImpl::SetImagesChromaKey(const CIdList&, const CChromaKey&) { DocImgTopicMissing(); }
void CTheDocumentImpl::RotateImages(const CIdList&, int32_t) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageOrientation(const CString&, int32_t) { DocImgTopicMissing(); }
void CTheDocumentImpl::RemoveImage(const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::RemoveImages(const CIdList&) { DocImgTopicMissing(); }
CPoseSet CTheDocumentImpl::GetSubjectPoses() { DocImgTopicMissing(); }
CPoseSet CTheDocumentImpl::GetFamilyPoses() { DocImgTopicMissing(); }
CPoseSet CTheDocumentImpl::GetFolderPoses() { DocImgTopicMissing(); }
CIdList CTheDocumentImpl::FindImageByFilename(const CString&, int32_t) { DocImgTopicMissing(); }
bool CTheDocumentImpl::KeepsImageNumbers(int32_t) { DocImgTopicMissing(); }
CString CTheDocumentImpl::DuplicateImage(const CString&, bool) { DocImgTopicMissing(); }
CString CTheDocumentImpl::CopyImageFromJob(int, CTheDocumentImpl&, const CString&, bool) {
  DocImgTopicMissing();
}
void CTheDocumentImpl::SetPrimaryImage(const CString&) { DocImgTopicMissing(); }
CComPtr<yvoImage::IRaster> CTheDocumentImpl::GetImageOriginal(const CString&) { DocImgTopicMissing(); }
bool CTheDocumentImpl::SetImagePath(const CString&, const CString&, const CString*) { DocImgTopicMissing(); }
// The job database files no images in folders.
void CTheDocumentImpl::SetImageFolder(const CString&, const CString&) { DocImgTopicMissing(); }
void CTheDocumentImpl::SetImageForFolder(const CString&, const CString&) { DocImgTopicMissing(); }

// Both back ends reduce the image's file to its name (a title where the extension is left out).
CString CTheDocumentImpl::GetImageDisplayName(const CString& image, bool withExtension) {
  // The first of the pair is the name shown; the second is not used here.
  return GetImageFileNames(image, withExtension).first;
}

// An empty view name asks for the image's own crop instead of the crop of a named view.
CCropScale CTheDocumentImpl::GetImageBaseCropScale(const CString& image) {
  return GetImageCropScale(image, CString());
}

// The label is the document's own, made from its label template.
CString CTheDocumentImpl::GetImageLabel(const CString& image) {
  // The document builds the label by calling back into this object for detail fields and values.
  // Without an attached document the label is empty and nothing is thrown.
  return m_document ? m_document->GetImageLabel(image) : CString();
}

// The callback may fill the key and then return false; the key is reset in that case, so a
// half-filled one never gets out. Without a callback the result is a default key as well.
CChromaKey CTheDocumentImpl::GetDefaultChromaKey(const CString& image) {
  CChromaKey key;
  if (m_imageCallback && !m_imageCallback(image, key)) key = CChromaKey();
  return key;
}

// ----- the document's own operations -----------------------------------------------------------

CCropScale CTheDocument::GetImageCropScale(const CString& image, const CString& view) {
  return m_impl->GetImageCropScale(image, view);
}

CString CTheDocument::GetImageFileName(const CString& image, bool withExtension) {
  return m_impl->GetImageFileNames(image, withExtension).first;
}

// A square picture does not count as landscape: 3000 by 2000 is true, while 2000 by 3000 and 2000
// by 2000 are false.
bool CTheDocument::IsImageLandscape(const CString& image) {
  const std::pair<int32_t, int32_t> size = m_impl->GetImageSize(image, false);
  return size.first > size.second;
}

// Null is an ordinary answer here, given when the background is switched off or when it is on but
// no background is linked. The switch is tested first, so a link left behind by a switched-off
// background is not followed.
CComPtr<yvoImage::IRaster> CTheDocument::GetImageBackgroundImage(const CString& image) {
  if (!m_impl->GetImageBackgroundOn(image)) return nullptr;
  const CObjectID background = m_impl->GetImageBackground(image);
  if (background.IsEmpty()) return nullptr;
  return m_impl->GetBackgroundImage(background, 2);
}

// Applies the same two tests as GetImageBackgroundImage but loads through the document's
// GetBackgroundBitmap, handing it onError. Keep the tests of the two methods alike, or they will
// disagree on whether an image has a background.
CComPtr<yvoImage::IRaster> CTheDocument::GetImageBackgroundRecord(const CString& image, OnError& onError) {
  if (!m_impl->GetImageBackgroundOn(image)) return nullptr;
  const CObjectID background = m_impl->GetImageBackground(image);
  if (background.IsEmpty()) return nullptr;
  return GetBackgroundBitmap(background, onError);
}

// Two routes lead to a label: a non-empty template is expanded token by token against this image,
// otherwise the image's detail values are formatted with the field definitions for images.
CString CTheDocument::GetImageLabel(const CString& image) {
  CDetailsSettings& details = m_impl->GetDetailFields();
  const CString labelTemplate = DocImgLabelTemplate(details);
  if (!labelTemplate.IsEmpty()) {
    // The source holds a pointer to the adapter, so the adapter is declared first and is destroyed
    // last.
    CDocumentInfoSourceAdapter adapter(*this);
    CImageInfoSource source(&adapter, CObjectID(image));
    return source.ExpandTokens(labelTemplate.GetString());
  }
  return FormatDetails(u"@<>[, ]", details.fields[CDetailsSettings::FIELDS_IMAGES],
                       m_impl->GetImageDetailFields(image));
}

// The counterpart of GetImageLabel for no image at all: the same template with an empty id, or the
// same format with empty values. A change to the choice between template and format belongs in
// both methods.
CString CTheDocument::GetEmptyImageLabel() {
  CDetailsSettings& details = m_impl->GetDetailFields();
  const CString labelTemplate = DocImgLabelTemplate(details);
  if (!labelTemplate.IsEmpty()) {
    CDocumentInfoSourceAdapter adapter(*this);
    CImageInfoSource source(&adapter, CObjectID());
    return source.ExpandTokens(labelTemplate.GetString());
  }
  return FormatDetails(u"@<>[, ]", details.fields[CDetailsSettings::FIELDS_IMAGES], CDetailValues());
}

namespace {

// What the crops of one list need of its subjects' heights.
struct SubjectHeights {
  // Stays false when no subject in the list has a usable height; every crop then remains the base
  // crop.
  bool collected = false;
  // The tallest height in the list, taken over every pair with a usable height, including one
  // whose image entry a later pair overwrites.
  int maxHeight = 0;
  // Per image id, the height of the last pair naming it.
  std::map<CString, int> own;
};

}  // namespace

// Each pair holds a subject and its image. The returned function works out one image per call and
// reads the heights only once, at the first image that needs them, so later height changes do not
// show in it. It captures this, so the document must outlive it.
std::function<CCropScale(const CString& image)> CTheDocument::GetHeightScaledCropScales(
    double targetTop, double targetBottom, std::vector<std::pair<CString, CString>> subjects) {
  // The optional tells "not read yet" from "read, but no height found". It sits behind a shared
  // pointer so that the lambda, whose captures are const, can still fill it, and so that copies of
  // the returned function share one reading.
  auto heights = std::make_shared<std::optional<SubjectHeights>>();
  auto list = std::make_shared<const std::vector<std::pair<CString, CString>>>(std::move(subjects));
  return [this, targetTop, targetBottom, heights, list](const CString& image) {
    const CCropScale base = m_impl->GetImageCropScale(image, CString());
    CImageMark head, feet, navel;
    m_impl->GetImageMarks(image, head, feet, navel);
    // Both marks are needed to measure the person in the picture; without either one the image
    // keeps its own crop.
    if (!head.Present || !feet.Present) return base;
    // Targets and marks share an upward scale, on which the head lies above the feet. Targets that
    // are equal or the wrong way round leave no room to fit anyone, so the base crop stands.
    const double span = targetTop - targetBottom;
    if (span <= 0) return base;
    if (!*heights) {
      // Filled in a local first: if reading a height throws, the shared optional stays empty and
      // the next call starts over instead of using a partial maximum.
      SubjectHeights read;
      for (const auto& [subject, subjectImage] : *list) {
        const CString text = GetItemHeight(subject);
        if (text.IsEmpty()) continue;
        const int height = ParseHeight(text);
        // A text that gives no positive height is skipped like a missing one, so maxHeight is
        // above zero whenever collected is true and can be divided by.
        if (height <= 0) continue;
        read.collected = true;
        read.maxHeight = std::max(read.maxHeight, height);
        read.own[subjectImage] = height;
      }
      *heights = std::move(read);
    }
    const SubjectHeights& known = **heights;
    if (!known.collected) return base;
    // The person's extent in the picture. It must be positive because the scale is divided by it.
    const double d = head.Value - feet.Value;
    if (d <= 0) return base;
    const auto own = known.own.find(image);
    const int ownHeight = own == known.own.end() ? 0 : own->second;
    // Without a height of its own the subject has nothing to be scaled by; the smallest scale
    // would shrink it to a speck.
    if (ownHeight == 0) return base;
    // The tallest subject fills the whole span and the others their share of it. With targets 0.9
    // and 0.1, marks 0.8 and 0.2, own height 150 and tallest 180, the share is 0.8 * 150 / 180 =
    // 0.667, and over an extent of 0.6 the scale is 1.111. The tallest would get 0.8 / 0.6 =
    // 1.333.
    const double scale = double(ownHeight) * span / double(known.maxHeight) / d;
    // CropY puts the feet on targetBottom whatever the scale, so everybody stands on one line. In
    // the same example it is 0.4 - 0.3 * 1.111 = 0.067: the feet land at 0.1 and the head at 0.1 +
    // 0.667 = 0.767. Of the base crop only CropX is carried over.
    return CCropScale(base.CropX * scale, (0.5 - targetBottom) - (0.5 - feet.Value) * scale, scale);
  };
}

// For a single image. Each call builds a new function and so may read all the subjects' heights
// again; for a series of images, keep one function from GetHeightScaledCropScales and call that.
CCropScale CTheDocument::GetHeightScaledCropScale(double targetTop, double targetBottom,
                                                  const std::vector<std::pair<CString, CString>>& subjects,
                                                  const CString& image) {
  return GetHeightScaledCropScales(targetTop, targetBottom, subjects)(image);
}

// ----- commands ----------------------------------------------------------------------------------

void CTheDocument::OnLookupImage() {
  if (m_impl) m_impl->SelectImages();
}

bool CTheDocument::OnUpdateLookupImage() { return m_impl && m_impl->CanSelectImages(); }

bool CTheDocument::OnUpdateImagePreviews() { return m_impl && m_impl->CanEditImagePreviews(); }

// The command checks its own permission again, so a call that did not go through the update
// handler does nothing when previews cannot be edited. The kind -2 stands for individual images,
// and -1 below for groups.
void CTheDocument::OnIndividualImagePreviews() {
  if (OnUpdateImagePreviews()) m_impl->EditImagePreviewSize(-2);
}

void CTheDocument::OnGroupImagePreviews() {
  if (OnUpdateImagePreviews()) m_impl->EditImagePreviewSize(-1);
}

// Lets the installed hook choose between the two kinds. Unlike the two commands above, it throws
// E_UNEXPECTED when editing is not possible.
void CTheDocument::OnImagePreviews() {
  if (!OnUpdateImagePreviews()) raise_E_UNEXPECTED_documentimages();
  const ImagePreviewChoiceHook& choose = DocImgPreviewChoice();
  if (!choose) return;
  const int32_t type = choose();
  // Only the two built-in kinds are acted on; any other answer from the hook ends the command
  // without a change.
  if (type == -2 || type == -1) m_impl->EditImagePreviewSize(type);
}

// ----- free functions ----------------------------------------------------------------------------

std::set<int32_t> MakeBuiltinKindSet() { return {-2, -1}; }

// The file and line recorded in the exception are those of this helper, not of the caller.
void raise_E_UNEXPECTED_documentimages() {
  throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", __FILE__, __LINE__);
}

// Returns the hook that was installed before, so a caller can put it back later. Setting an empty
// hook makes OnImagePreviews return without doing anything.
ImagePreviewChoiceHook SetImagePreviewChoiceHook(ImagePreviewChoiceHook hook) {
  return std::exchange(DocImgPreviewChoice(), std::move(hook));
}
