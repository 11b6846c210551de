/*
 * Supplies the behaviour that printable pages share: neutral answers for plain queries, field
 * lookup through child sources, image loading with an operator prompt, hashing of record data, and
 * preview drawing. Lookups start with the page's own LookupField and then walk the child sources
 * in the order they were added, stopping at the first that answers. The digest helpers append to a
 * hash the caller owns, so the order in which a page calls them is part of its identity. Preview
 * drawing gets its picture from the derived page's GetImage and hands it to the device with a
 * colour source space.
 */
#include "pages/page.h"

#include "afx/gdi.h"
#include "com/comdef.h"
#include "core/myexception.h"
#include "document/composites/documenticmcache.h"
#include "pages/pagedigest.h"
#include "pages/renderdevice.h"
#include "storage/storage.h"

BEGIN_INTERFACE_MAP(CPage, CCmdTarget)
INTERFACE_PART(CPage, yvoImage::IID_IImageAccessEvents, ImageAccessEventsSink)
END_INTERFACE_MAP()

CPage::CPage(CPageDocument* document)
    : m_document(document), m_finalImages(FinalImages::ForDocument(document)) {}

CPage::~CPage() {
  // The engine may still hold connections; they are dropped without Unadvise.
  m_imageHolders.clear();
  m_childSources.clear();
  m_imageKeys.clear();
  m_imageStorage.Release();
  m_finalImages.reset();
}

// These defaults describe a page with one version at index 0 that is valid, printable and has no
// layout. A derived page that overrides one of a related group, such as the version queries, has
// to keep the others consistent with it.
CPageDigest CPage::GetDigest() { return CPageDigest{}; }
std::set<int32_t> CPage::GetKindSet() { return {}; }
CTypedObjectID CPage::GetTypedKey() { return CTypedObjectID{}; }
CTypedObjectID CPage::GetSourceKey() { return CTypedObjectID{}; }
CString CPage::GetTitle() { return CString(); }
CString CPage::GetProblemText() { return CString(); }
CString CPage::GetImageNumberText() { return CString(); }
CString CPage::GetImageTagText() { return CString(); }
CString CPage::GetCollageName() { return CString(); }
CString CPage::GetCorrectionsText() { return CString(); }
CString CPage::GetKey() { return CString(); }
CString CPage::GetDesignName() { return CString(); }
CString CPage::GetPackSixthText() { return CString(); }
CString CPage::GetPackFifthText() { return CString(); }
CString CPage::GetKindTag() { return CString(); }
CString CPage::GetProductKeyText() { return CString(); }
bool CPage::HasVersions() { return false; }
bool CPage::IsVersionSelected() { return false; }
bool CPage::NeedsVersionChoice() { return false; }
int CPage::GetVersionCount() { return 1; }
int CPage::GetVersionIndex() { return 0; }
void CPage::SelectVersion(int) {}
void CPage::SelectVersionByName(const CString&) {}
void CPage::ClearSubject() {}
void CPage::SetSubject(const CString&) {}
bool CPage::CanPrint() { return true; }
bool CPage::IsValid() { return true; }
bool CPage::HasLayout() { return false; }
void CPage::Layout() {}
bool CPage::IsLaidOut() { return false; }
bool CPage::NeedsRelayout() { return false; }
bool CPage::NextVersion(int*) { return false; }
void CPage::PrepareAll() {}
CDesignOptions CPage::GetDesignOptions() { return CDesignOptions{}; }
bool CPage::IsComposite() { return false; }
int CPage::GetImageSetKind() { return 0; }

// Adds to the caller's set without clearing it and returns the same set, so the keys of several
// pages can be gathered in one.
std::set<CString>& CPage::GetImageIDs(std::set<CString>& ids) {
  ids.insert(m_imageKeys.begin(), m_imageKeys.end());
  return ids;
}

// Starts a collection with an empty visited set, which CollectImages overrides can use to stop at
// pages already seen. The base version ignores it and adds just its own keys.
std::set<CString>& CPage::GetImageIDSet(std::set<CString>& ids) {
  std::set<const CPage*> visited;
  return CollectImages(ids, visited);
}

std::set<CString>& CPage::CollectImages(std::set<CString>& ids, std::set<const CPage*>&) {
  return GetImageIDs(ids);
}

void CPage::AddInfoSource(std::shared_ptr<CInfoSource> source) {
  // Null sources are dropped here because the lookup loops call through the stored pointers
  // without checking them.
  if (source) m_childSources.push_back(std::move(source));
}

CDesignSets* CPage::GetDesignSets() { return m_document ? m_document->GetDesignSets() : nullptr; }

// LookupField is virtual, so a derived page's own fields win over its children. The children are
// then asked through GetValue, which passes on the context that LookupField has no parameter for.
bool CPage::GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  if (LookupField(qualifier, name, flags, value, mode)) return true;
  for (const auto& child : m_childSources)
    if (child->GetValue(context, qualifier, name, flags, value, mode)) return true;
  return false;
}

bool CPage::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  for (const auto& child : m_childSources)
    if (child->LookupField(qualifier, name, flags, value, mode)) return true;
  return false;
}

// Zero means not found, so the first nonzero answer ends the search.
LONG CPage::LookupObject(LONG first, LONG second, LONG third) {
  for (const auto& child : m_childSources)
    if (const LONG found = child->LookupObject(first, second, third)) return found;
  return 0;
}

std::shared_ptr<CPage> CPage::LookupPage(LONG kind, LPCWSTR name,
                                         const std::map<CString, _variant_t>& namedValues) {
  for (const auto& child : m_childSources)
    if (std::shared_ptr<CPage> found = child->LookupPage(kind, name, namedValues)) return found;
  return nullptr;
}

void CPage::SetImageStorage(IStorage* storage) { m_imageStorage = storage; }

CComPtr<yvoImage::IRaster> CPage::LoadImage(const CString& image) {
  if (!m_document || image.IsEmpty() || !m_document->IsValidImage(image)) return nullptr;
  // In mode 1 the document's rendition replaces the opened image. This happens outside the try
  // block, so a failure here goes straight to the caller without a prompt.
  if (m_finalImages->GetMode(m_document->GetImageMatchKind(image)) == 1)
    return m_document->GetImageRendition(image, 2);
  bool aborted = false;
  // Lives outside the loop so that one prompt object serves all retries; it reports an abort
  // through the flag.
  OnErrorAbortRetryIgnore ask(&aborted);
  for (;;) {
    try {
      return m_document->OpenImage(image);
    } catch (const CMyException& e) {
      const HRESULT hr = e.GetHResult();
      // Just these two file errors are put to the operator; any other failure passes through
      // unchanged.
      if (hr != E_CANNOT_FIND_IMAGE_FILE && hr != E_CANNOT_OPEN_IMAGE_FILE) throw;
      CString text;
      text.FormatMessage(hr == E_CANNOT_FIND_IMAGE_FILE ? u"Cannot find bitmap image file %1!s!"
                                                        : u"Cannot open bitmap image file %1!s!",
                         m_document->GetImageName(image).GetString());
      if (ask.AskRetry(text)) continue;
      // Abort ends the print job with the failure itself.
      if (aborted) throw;
      // Neither retry nor abort: the image is ignored, and callers must cope with null.
      return nullptr;
    }
  }
}

CComPtr<yvoImage::IRaster> CPage::GetProcessedImage(const CString& image) {
  if (!m_document || image.IsEmpty()) return nullptr;
  return m_document->GetProcessedImage(image);
}

// Hashes name, comma, value, semicolon for each field in field-set order, so reordering or
// renaming fields changes the digest. A field "Grade" with value "5" adds 10 + 1 + 2 + 1 = 14
// bytes, as texts take two bytes a unit and separators one. An absent value still adds its name
// and both separators.
void CPage::AddDetailsToDigest(CMD5& md5, const CDetailFields& fields, const CDetailValues& values) {
  for (int i = 0; i < fields.GetCount(); ++i) {
    const CDetailField& field = fields.GetAt(i);
    PageDigestText(md5, field.Name);
    PageDigestByte(md5, ',');
    PageDigestText(md5, PageVariantText(values.GetValue(field.ID)));
    PageDigestByte(md5, ';');
  }
}

void CPage::AddFolderToDigest(CMD5& md5, const CString& folder) {
  if (!m_document || folder.IsEmpty() || !m_document->IsValidFolder(folder)) {
    // A missing or unknown folder still adds four zero bytes, so its place in the hashed sequence
    // is kept.
    PageDigestInt(md5, 0);
    return;
  }
  PageDigestText(md5, m_document->GetFolderName(folder));
  PageDigestByte(md5, ',');
  AddDetailsToDigest(md5, m_document->GetFolderFieldSet(), m_document->GetFolderDetails(folder));
}

void CPage::AddItemToDigest(CMD5& md5, const CString& subject) {
  if (!m_document || subject.IsEmpty() || !m_document->IsValidItem(subject)) {
    PageDigestInt(md5, 0);
    return;
  }
  AddDetailsToDigest(md5, m_document->GetSubjectFieldSet(), m_document->GetItemDetails(subject));
}

void CPage::AddImageToDigest(CMD5& md5, const CString& image) {
  if (!m_document || image.IsEmpty() || !m_document->IsValidImage(image)) {
    PageDigestInt(md5, 0);
    return;
  }
  const CPageImageRecord record = m_document->GetImageRecord(image);
  PageDigestInt(md5, record.value);
  PageDigestByte(md5, record.flag1);
  PageDigestByte(md5, record.flag2);
  PageDigestInt(md5, m_document->GetImageRecordValue(image));
  // Crop, colour corrections and chroma key are hashed with the record, so changing one of these
  // settings gives the image a different digest even when its details stay the same.
  const CCropScale crop = m_document->GetImageCropScale(image, CString());
  PageDigestDouble(md5, crop.CropX);
  PageDigestDouble(md5, crop.CropY);
  PageDigestDouble(md5, crop.Scale);
  const CColorCorrect c = m_document->GetImageCorrections(image);
  for (const int32_t v : {c.red, c.green, c.blue, c.intensity, c.saturation, c.contrast})
    PageDigestInt(md5, v);
  const CPageChromaKey key = m_document->GetImageChromaKey(image);
  if (key.kind == 1) {
    for (const CStringA& text : key.texts) md5.Update(text.GetString(), size_t(text.GetLength()));
  } else {
    // Marks an image whose key kind is not 1, whose key texts are left out.
    PageDigestByte(md5, '-');
  }
  AddDetailsToDigest(md5, m_document->GetImageFieldSet(), m_document->GetImageDetails(image));
}

// The count comes first, then the pairs in ascending kind order, which the map guarantees. Modes
// {0 -> 2} add the integers 1, 0, 2, twelve bytes in all. The result tells the caller whether any
// mode was set; with none, the zero count is still hashed.
bool CPage::AddFinalImageModesToDigest(CMD5& md5) {
  const std::map<int32_t, int32_t>& modes = m_finalImages->GetModes();
  PageDigestInt(md5, int32_t(modes.size()));
  for (const auto& [kind, mode] : modes) {
    PageDigestInt(md5, kind);
    PageDigestInt(md5, mode);
  }
  return !modes.empty();
}

void CPage::DrawPreview(RenderDevice& device, int kind, const yvoImage::TYvoFrameMapping& mapping,
                        const yvoImage::TYvoFrame<>& frame, const RenderClip* clip, LONG flags,
                        int subjectNumber) {
  CComPtr<yvoImage::IImage> image = GetImage(kind);
  if (!image) return;
  RECT rect = RenderMapFrame(mapping, frame).Normalize().GetIntRect();
  // A device may have no DC; clipping and the white fill are then skipped, but the transform still
  // runs.
  CDC* dc = device.GetDC() ? CDC::FromHandle(device.GetDC()) : nullptr;
  // The saved state is restored on every path below, or the clip set here would stay in force for
  // later drawing on the same DC.
  const int saved = dc ? dc->SaveDC() : 0;
  if (dc && clip && clip->kind == RenderClip::kFrame) {
    const RECT bounds = RenderMapFrame(mapping, clip->frame).Normalize().GetIntRect();
    // Clipping comes before the fill so that the white background stays inside the clip too.
    dc->IntersectClipRect(&bounds);
  }
  if (dc && subjectNumber == 0) dc->FillSolidRect(&rect, RGB(255, 255, 255));
  // Without a document the picture is taken as sRGB.
  const std::unique_ptr<IcmSourceSpace> source =
      m_document ? m_document->MakeImageSourceSpace() : std::make_unique<sRgbSourceSpace>();
  HRESULT hr;
  try {
    hr =
        device.Transform2(*source, image, &rect, nullptr, reinterpret_cast<void*>(uintptr_t(SRCCOPY)), flags);
  } catch (...) {
    if (dc) dc->RestoreDC(saved);
    throw;
  }
  if (dc) dc->RestoreDC(saved);
  // A failed result is raised as a COM error after the DC has been restored.
  if (FAILED(hr)) _com_issue_error(hr);
}
