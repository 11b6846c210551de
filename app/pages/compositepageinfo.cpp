// The composite page as an info source: its own fields (composite, folders, job), the fields and
// pictures of subjects named in a field, and the nested sources of one subject and of a list of
// subjects walked row by row.
#include <set>

#include "com/comdef.h"
#include "com/queryornull.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "document/onerror.h"
#include "pages/compositepage.h"
#include "pages/pagedigest.h"
#include "pages/renderimageholder.h"

namespace {

void CompositeInfoCheck(HRESULT hr, IUnknown* object, const IID& iid) {
  if (FAILED(hr)) _com_issue_errorex(hr, object, iid);
}

bool CompositeInfoStoreText(VARIANT* value, const CString& text) {
  const HRESULT hr = VariantClear(value);
  if (FAILED(hr)) _com_issue_error(hr);
  value->vt = VT_BSTR;
  value->bstrVal = SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
  if (!value->bstrVal) {
    value->vt = VT_EMPTY;
    _com_issue_error(E_OUTOFMEMORY);
  }
  return true;
}

bool CompositeInfoIsImageField(LPCWSTR field) {
  return !field || !*field || FieldNameEquals(field, u"image");
}

}  // namespace

// ----- the nested sources -----------------------------------------------------------------------

bool CCompositePage::CPageItemInfoSource::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags,
                                                      VARIANT* value, int mode) {
  if (m_item.LookupField(qualifier, name, flags, value, mode)) return true;
  return m_outer && m_outer->LookupField(qualifier, name, flags, value, mode);
}

CCompositePage::CMultipleItemsInfoSource::CMultipleItemsInfoSource(CCompositePage* page,
                                                                   const std::vector<CString>& subjects,
                                                                   std::vector<CString> captions)
    : CRepeatingInfoSource(std::vector<CObjectID>(subjects.begin(), subjects.end())),
      m_page(page),
      m_captions(std::move(captions)) {}

std::unique_ptr<CInfoSource> CCompositePage::CMultipleItemsInfoSource::MakeRecordSource(
    const CObjectID& key) {
  CInfoSourceDocument* document =
      m_page && m_page->GetCompositeDocument() ? &m_page->GetCompositeDocument()->GetInfoDocument() : nullptr;
  return std::make_unique<CItemInfoSource>(document, key);
}

CString CCompositePage::CMultipleItemsInfoSource::GetCaptionOfRow(int row) {
  return row >= 0 && row < int(m_captions.size()) ? m_captions[size_t(row)] : CString();
}

bool CCompositePage::CMultipleItemsInfoSource::LookupOutside(LPCWSTR qualifier, LPCWSTR name, int flags,
                                                             VARIANT* value, int mode) {
  // A row break stands for no subject: it answers nothing rather than the page's fields.
  if (IsRowBreak() || !m_page) return false;
  return m_page->LookupField(qualifier, name, flags, value, mode);
}

// ----- the page's own fields ----------------------------------------------------------------------

bool CCompositePage::LookupDetailPair(const CInfoDetailsPtr& pair, LPCWSTR name, int flags, VARIANT* value,
                                      int mode, bool requireValue) {
  if (!pair) return false;
  _variant_t answer;
  if (!m_composites->GetInfoDocument().GetInfoValue(*pair, name, flags, &answer, mode)) return false;
  if (requireValue && answer.vt == VT_EMPTY) return false;
  const HRESULT hr = VariantClear(value);
  if (FAILED(hr)) _com_issue_error(hr);
  *value = answer.Detach();
  return true;
}

bool CCompositePage::LookupFolderChain(LPCWSTR name, int flags, VARIANT* value, int mode) {
  CInfoSourceDocument& infos = m_composites->GetInfoDocument();
  // A folder tree that loops back on itself ends the walk at the first folder seen again.
  std::set<CString> visited;
  for (CString folder = m_folderKey; !folder.IsEmpty() && visited.insert(folder).second;
       folder = infos.GetFolderParent(folder)) {
    const CInfoDetailsPtr pair =
        folder == m_folderKey && m_folderDetails ? m_folderDetails : infos.GetFolderDetailPair(folder);
    if (LookupDetailPair(pair, name, flags, value, mode, true)) return true;
  }
  return false;
}

bool CCompositePage::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  if ((flags & kFieldOptional) && CPage::LookupField(qualifier, name, flags, value, mode)) return true;
  if (!m_composites) return false;
  CInfoSourceDocument& infos = m_composites->GetInfoDocument();
  if (!m_detailsLoaded) {
    if (!m_compositeKey.IsEmpty() && m_items.IncludedFolders.size() == 1)
      m_folderKey = m_items.IncludedFolders.front();
    if (!m_folderKey.IsEmpty()) m_folderDetails = infos.GetFolderDetailPair(m_folderKey);
    m_jobDetails = infos.GetJobDetailPair();
    m_detailsLoaded = true;
  }
  bool answer = false;
  if (qualifier) {
    if (LookupSubjectImage(CString(qualifier), name, flags, value, mode, answer)) return answer;
    if (FieldNameEquals(qualifier, u"folder"))
      return LookupDetailPair(m_folderDetails, name, flags, value, mode, false);
    if (FieldNameEquals(qualifier, u"folders")) return LookupFolderChain(name, flags, value, mode);
    if (FieldNameEquals(qualifier, u"file"))
      return LookupDetailPair(m_jobDetails, name, flags, value, mode, false);
    return CPage::LookupField(qualifier, name, flags, value, mode);
  }
  if (LookupSubjectImage(CString(name), u"", flags, value, mode, answer)) return answer;
  if (mode == kFieldModeText) {
    CString text;
    if (FieldNameEquals(name, u"name") || FieldNameEquals(name, u"composite"))
      text = m_composites->GetCompositeDescription(m_compositeKey).first;
    else if (FieldNameEquals(name, u"folder") && !m_folderKey.IsEmpty())
      text = infos.GetFolderName(m_folderKey);
    if (!text.IsEmpty()) return CompositeInfoStoreText(value, text);
  } else if (mode == kFieldModeObject && FieldNameEquals(name, u"folder") && !m_folderKey.IsEmpty()) {
    return MakeImageValue(infos.GetFolderImage(m_folderKey), false, (flags & kFieldObject) != 0, value);
  }
  if (LookupFolderChain(name, flags, value, mode)) return true;
  if (LookupDetailPair(m_jobDetails, name, flags, value, mode, true)) return true;
  if (infos.LookupDocumentField(nullptr, name, flags, value, mode)) return true;
  return CPage::LookupField(nullptr, name, flags, value, mode);
}

// ----- subjects named in fields -------------------------------------------------------------------

bool CCompositePage::LookupSubjectImage(const CString& subject, LPCWSTR field, int flags, VARIANT* value,
                                        int mode, bool& answer) {
  answer = false;
  if (!m_composites) return false;
  const CSharedIDSet labelled = m_items.Labels.FindByLabel(subject);
  const CSharedIDSet::Set& filed = labelled.Get();
  // Two subjects under one name: neither is meant, so the lookup goes on elsewhere.
  if (filed.size() > 1) return false;
  CString found;
  if (filed.size() == 1) {
    found = *filed.begin();
  } else {
    const CIdList ids = m_folderKey.IsEmpty() ? m_composites->FindItemsByLabel(subject)
                                              : m_composites->FindItems(m_folderKey, subject);
    if (ids.size() != 1) return false;
    found = ids.front();
  }
  answer = LookupObjectImage(found, field, flags, value, mode);
  return true;
}

bool CCompositePage::LookupObjectImage(const CString& subject, LPCWSTR field, int flags, VARIANT* value,
                                       int mode) {
  const bool processed = (flags & kFieldObject) != 0;
  if (mode == kFieldModeObject && CompositeInfoIsImageField(field)) {
    const CString image = m_imagePose.IsEmpty() ? m_composites->GetItemImage(subject)
                                                : m_composites->GetItemImageByPose(subject, m_imagePose);
    return MakeImageValue(image, false, processed, value);
  }
  if (mode == kFieldModeObject && FieldNameEquals(field, u"folder") && !m_folderKey.IsEmpty())
    return MakeImageValue(m_composites->GetInfoDocument().GetFolderImage(m_folderKey), false, processed,
                          value);
  CItemInfoSource source(&m_composites->GetInfoDocument(), CObjectID(subject));
  return source.LookupField(nullptr, field, flags, value, mode);
}

// ----- picture fields -----------------------------------------------------------------------------

bool CCompositePage::MakeImageValue(const CString& image, bool variant, bool processed, VARIANT* value) {
  if (image.IsEmpty()) return false;
  InsertImageKey(image);
  CPageDocument* document = GetDocument();
  if (!document) _com_issue_error(E_POINTER);
  CComPtr<yvoImage::IRaster> picture;
  CComPtr<IUnknown> mask, background;
  if (processed) {
    picture = GetProcessedImage(image);
    if (!picture) return false;
    mask = document->GetImageMask(image, true);
    if (!m_noImageBackground) {
      const CString name = document->GetImageBackground(image);
      if (!name.IsEmpty()) {
        // No abort flag: Abort raises E_ABORT and ends the lookup and the page build with it.
        OnErrorAbortRetryIgnore ask;
        background = document->GetBackgroundBitmap(name, ask);
      }
    }
  } else {
    picture = document->GetImageRendition(image, 2);
    mask = document->GetImageMask(image, false);
    if (!m_noImageBackground) {
      const CString name = document->GetImageBackground(image);
      if (!name.IsEmpty()) background = document->GetBackgroundImage(name, 2);
    }
  }
  const CCropScale crop = document->GetImageCropScale(image, CString());
  CComPtr<yvoImage::IImage> holder = RenderCreateImageHolder(picture, mask, background, crop, processed);
  if (!holder) _com_issue_error(E_POINTER);
  SetPictureType(holder, image);
  CompositeInfoCheck(holder->Prepare(0), holder, uuidof<yvoImage::IImage>());
  SetPictureIdentity(holder, "image/", image, variant ? 1 : 0, processed ? 1 : 0);
  const HRESULT hr = VariantClear(value);
  if (FAILED(hr)) _com_issue_error(hr);
  value->vt = VT_UNKNOWN;
  value->punkVal = holder.Detach();
  return true;
}
