/*
 * Represents one version of a page group, optionally resized and tied to a subject. The
 * constructor copies the design key, the images and the names from the document and takes the
 * first image as the picture; the size, orientation, cut marks and cached images are worked out on
 * demand. The resize text overrides the design's own size, and GetResizeTransform maps design
 * coordinates onto it. Field lookups go through LookupField, which loads the folder, job and
 * picture details once and then tries the sources in a fixed order, ending with the base page.
 */
#include "pages/grouppage.h"

#include <cstdlib>
#include <set>

#include "core/stringutils.h"
#include "designs/designs.h"
#include "pages/grouppagerender.h"
#include "pages/infosource/iteminfosource.h"
#include "pages/pagedigest.h"

namespace {

// Each part a decimal integer; missing or unreadable parts read 0.
int GroupPageResizePart(const CString& text, int index) {
  // Moves past one colon for each part skipped: for "21000:29700:1" and index 1 it starts at the
  // second number, and the cut at the next colon leaves "29700".
  int at = 0;
  for (int part = 0; part < index; ++part) {
    at = text.Find(u':', at);
    if (at < 0) return 0;
    ++at;
  }
  CString field = text.Mid(at);
  const int end = field.Find(u':');
  if (end >= 0) field = field.Left(end);
  std::string narrow;
  // Characters outside ASCII become a question mark, at which atoi stops, so digits before one
  // still count.
  for (int i = 0; i < field.GetLength(); ++i) narrow += char(field[i] < 128 ? field[i] : '?');
  return std::atoi(narrow.c_str());
}

// Rounds to single precision before dividing, so 210 mm gives about 8.2677 inches. Other units
// give 0.
float GroupPageInches(double value, int32_t units) {
  const float single = float(value);
  if (units == yvoImage::Inch) return single;
  if (units == yvoImage::Millimetre) return float(single / 25.4);
  return 0;
}

void GroupPageCheck(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

}  // namespace

CGroupPage::CGroupPage(CGroupPageDocument* document, const CTypedObjectID& owner,
                       const CGroupPageReference& group, const CString& specialisation, int32_t)
    : CPage(document ? &document->GetPageDocument() : nullptr),
      m_groupDocument(document),
      m_typedKey(owner),
      m_group(group.group),
      m_version(group.version) {
  // Without a document the design key stays empty, so IsValid answers false.
  if (document) {
    const CGroupPageVersionInfo version = document->GetGroupVersion(m_group, m_version);
    m_designKey = version.designKey;
    m_nameFormat = version.nameFormat;
    m_images = document->GetGroupImages(m_group);
    m_names = document->GetGroupNames(m_group);
  }
  // Only the first image is used as the picture; a group without images leaves m_picture empty,
  // which the lookups below test for.
  if (!m_images.empty()) {
    m_picture = m_images.front();
    InsertImageKey(m_picture);
  }
  m_resize = GetTaggedText(specialisation, u"resize");
}

CGroupPage::CGroupPage(CGroupPageDocument* document, const CGroupPageReference& group,
                       const CString& specialisation, int32_t unused)
    : CGroupPage(document, CTypedObjectID(), group, specialisation, unused) {}

CGroupPage::~CGroupPage() = default;

CPageDigest CGroupPage::GetDigest() {
  CMD5 md5;
  PageDigestPrefix(md5, "grouppage/");
  // The digest covers the group, the version and the resize text. Owner and subject are left out,
  // so pages that differ only in those share a digest. Changing the order or the separators
  // changes the digest of every group page.
  PageDigestText(md5, m_group);
  PageDigestByte(md5, ',');
  PageDigestInt(md5, m_version);
  PageDigestByte(md5, ',');
  PageDigestText(md5, m_resize);
  PageDigestByte(md5, ',');
  CPageDigest digest;
  md5.Final(digest.data());
  return digest;
}

CString CGroupPage::GetTitle() {
  if (!m_groupDocument) return CString();
  const CString title = m_groupDocument->GetGroupTitle(m_group);
  // Both a kind and an id are needed before the subject's name is put in front, as in "subject:
  // title".
  if (m_subjectKind != 0 && !m_subjectText.IsEmpty())
    return m_groupDocument->GetObjectString(CTypedObjectID(m_subjectKind, m_subjectText)) + u": " + title;
  return title;
}

void CGroupPage::SetSubject(const CString& subject) {
  SetSubjectObject(CTypedObjectID(OBJECT_KIND_SUBJECT, subject));
}

void CGroupPage::SetSubjectObject(const CTypedObjectID& subject) {
  m_subjectKind = subject.kind;
  m_subjectText = subject.id;
}

CString CGroupPage::GetImageNumberText() {
  CString text;
  text.Format(u"%d", m_groupDocument ? m_groupDocument->GetInfoDocument().GetImageIndex(m_picture) : 0);
  return text;
}

CString CGroupPage::GetImageTagText() {
  return m_groupDocument ? m_groupDocument->GetInfoDocument().GetImageText(m_picture, 0) : CString();
}

CString CGroupPage::GetCorrectionsText() {
  return m_groupDocument
             ? GroupPageCorrectionsText(m_groupDocument->GetPageDocument().GetImageCorrections(m_picture))
             : CString();
}

CString CGroupPage::GetDesignName() {
  CDesignSets* sets = GetDesignSets();
  if (!sets || !sets->GroupDesigns().Contains(m_designKey)) return CString();
  return sets->GroupDesigns().GetName(m_designKey);
}

bool CGroupPage::IsValid() {
  CDesignSets* sets = GetDesignSets();
  return !m_designKey.IsEmpty() && sets && sets->GroupDesigns().Contains(m_designKey);
}

std::set<CString>& CGroupPage::CollectImages(std::set<CString>& ids, std::set<const CPage*>&) {
  ids.insert(m_picture);
  return ids;
}

bool CGroupPage::IsLandscape() {
  // A negative value means not worked out yet; afterwards 0 or 1 is reused. A picture that is not
  // a valid image counts as landscape.
  if (m_landscape < 0) {
    CPageDocument& pages = m_groupDocument->GetPageDocument();
    m_landscape = !pages.IsValidImage(m_picture) || m_groupDocument->IsImageLandscape(m_picture) ? 1 : 0;
  }
  return m_landscape != 0;
}

CGroupPageTransform CGroupPage::GetResizeTransform(bool landscape) {
  CGroupPageTransform transform;
  CDesignSets* sets = GetDesignSets();
  // The unchanged transform is returned when there is no resize text or no design to measure.
  if (m_resize.IsEmpty() || !sets || !sets->GroupDesigns().Contains(m_designKey)) return transform;
  CComPtr<yvoImage::IImage> design = sets->GroupDesigns().GetImage(m_designKey, landscape, false);
  if (!design) _com_issue_error(E_POINTER);
  yvoImage::ImageSize frame;
  GroupPageCheck(design->GetSize(&frame));
  // The resize text holds hundredths of a millimetre, so 21000 stands for 210 mm. Both sizes are
  // then converted to the frame's own units, so that the ratios below compare like with like.
  const double widthMm = GroupPageResizePart(m_resize, 0) / 100.0;
  const double heightMm = GroupPageResizePart(m_resize, 1) / 100.0;
  const int mode = GroupPageResizePart(m_resize, 2);
  const double wr = yvoImage::ConvertFrameUnits(widthMm, yvoImage::Millimetre, frame.units);
  const double hr = yvoImage::ConvertFrameUnits(heightMm, yvoImage::Millimetre, frame.units);
  // A frame without extent would lead to a division by zero below.
  if (frame.width == 0 || frame.height == 0) return transform;
  const double rw = wr / frame.width;
  const double rh = hr / frame.height;
  if (mode == 1 || mode == 2) {
    // Mode 1 fits the whole design inside the target and mode 2 covers the target, both centred
    // and in proportion. For a 100 by 200 frame and a 200 by 200 target the ratios are 2 and 1:
    // mode 1 scales by 1 with ox = 50, mode 2 scales by 2 with oy = -100, so the design overhangs
    // at top and bottom. Any other mode stretches each axis on its own.
    const double s = mode == 1 ? std::min(rw, rh) : std::max(rw, rh);
    transform.sx = transform.sy = s;
    transform.ox = (wr - s * frame.width) / 2;
    transform.oy = (hr - s * frame.height) / 2;
  } else {
    transform.sx = rw;
    transform.sy = rh;
  }
  return transform;
}

CPageDesignInfo CGroupPage::GetDesignInfo() {
  // A resize text settles the size alone, so the design is not loaded and need not exist.
  if (!m_resize.IsEmpty()) {
    const float width = float(GroupPageResizePart(m_resize, 0) / 100.0f);
    const float height = float(GroupPageResizePart(m_resize, 1) / 100.0f);
    return {yvoImage::Inch, GroupPageInches(width, yvoImage::Millimetre),
            GroupPageInches(height, yvoImage::Millimetre), 0};
  }
  CDesignSets* sets = GetDesignSets();
  if (!m_groupDocument || !sets || !sets->GroupDesigns().Contains(m_designKey))
    return {yvoImage::Inch, 0, 0, 0};
  // The build's orientation, so that the page is placed as it is printed.
  CComPtr<yvoImage::IImage> design = sets->GroupDesigns().GetImage(m_designKey, IsLandscape(), false);
  if (!design) _com_issue_error(E_POINTER);
  yvoImage::ImageSize frame;
  GroupPageCheck(design->GetSize(&frame));
  return {yvoImage::Inch, GroupPageInches(frame.width, frame.units),
          GroupPageInches(frame.height, frame.units), 0};
}

CDesignOptions CGroupPage::GetDesignOptions() {
  CDesignOptions options;
  CDesignSets* sets = GetDesignSets();
  if (!sets || !sets->GroupDesigns().Contains(m_designKey)) return options;
  const CCutMarks marks = sets->GroupDesigns().GetCutMarks(m_designKey);
  options.second = marks.alongWidth ? 1 : 0;
  for (const CCutMark& mark : marks.marks) options.cuts->push_back(mark.offset);
  // Without a resize the offsets stay in the design's own coordinates.
  if (options.cuts->empty() || m_resize.IsEmpty()) return options;
  // Moved with the transform of the design as it is printed, not always the portrait one.
  const CGroupPageTransform t = GetResizeTransform(IsLandscape());
  // Marks along the width move with the x scale and offset, the others with y: with sy = 0.5 and
  // oy = 10, an offset of 40 becomes 30.
  for (double& p : *options.cuts) p = options.second ? t.sx * p + t.ox : t.sy * p + t.oy;
  return options;
}

CComPtr<yvoImage::IImage> CGroupPage::GetImage(int kind) {
  // Looks for the entry rather than a non-null image, so a null result is remembered as well and
  // not built again. Setting another subject does not drop the entries.
  if (auto it = m_imageCache.find(kind); it != m_imageCache.end()) return it->second;
  CComPtr<yvoImage::IImage> image = BuildPageImage(kind);
  m_imageCache[kind] = image;
  return image;
}

// ----- field lookup ----------------------------------------------------------------------------

void CGroupPage::LoadDetails() {
  CInfoSourceDocument& infos = m_groupDocument->GetInfoDocument();
  // The folder must be known before its details can be fetched, so this comes first.
  if (!m_group.IsEmpty()) m_folder = m_groupDocument->GetGroupFolder(m_group);
  if (!m_folder.IsEmpty()) m_folderDetails = infos.GetFolderDetailPair(m_folder);
  m_jobDetails = infos.GetJobDetailPair();
  if (!m_picture.IsEmpty()) m_pictureDetails = infos.GetImageDetailPair(m_picture);
  // Set last, so that an exception above leaves the flag clear and the next lookup loads again.
  m_detailsLoaded = true;
}

bool CGroupPage::LookupDetails(const CInfoDetailsPtr& pair, LPCWSTR name, int flags, VARIANT* value, int mode,
                               bool requireValue) {
  if (!pair) return false;
  // The answer goes into a local first, so the caller's value is untouched unless the lookup
  // succeeds.
  _variant_t answer;
  if (!m_groupDocument->GetInfoDocument().GetInfoValue(*pair, name, flags, &answer, mode)) return false;
  // With requireValue an empty answer counts as not found, which lets the caller go on to its next
  // source.
  if (requireValue && answer.vt == VT_EMPTY) return false;
  // Frees what the caller's variant held before Detach hands over the new contents without a copy.
  VariantClear(value);
  *value = answer.Detach();
  return true;
}

bool CGroupPage::LookupFolderChain(LPCWSTR name, int flags, VARIANT* value, int mode) {
  CInfoSourceDocument& infos = m_groupDocument->GetInfoDocument();
  // A folder tree that loops back on itself ends the walk at the first folder seen again.
  std::set<CString> visited;
  // The walk goes from the page's own folder up through the parents, and the nearest folder with a
  // non-empty value wins.
  for (CString folder = m_folder; !folder.IsEmpty() && visited.insert(folder).second;
       folder = infos.GetFolderParent(folder)) {
    const CInfoDetailsPtr pair =
        folder == m_folder && m_folderDetails ? m_folderDetails : infos.GetFolderDetailPair(folder);
    if (LookupDetails(pair, name, flags, value, mode, true)) return true;
  }
  return false;
}

bool CGroupPage::LookupSubjectByText(const CString& text, LPCWSTR field, int flags, VARIANT* value, int mode,
                                     bool& handled) {
  handled = false;
  const std::vector<CString> subjects = m_folder.IsEmpty() ? m_groupDocument->FindItemsByLabel(text)
                                                           : m_groupDocument->FindItems(m_folder, text);
  // No match or several matches leave handled false, and the caller goes on with its other
  // sources.
  if (subjects.size() != 1) return false;
  handled = true;
  // The item was found but gives no object value: handled is already true, so the whole lookup
  // ends here with false.
  if (mode == kFieldModeObject) return false;
  CItemInfoSource source(&m_groupDocument->GetInfoDocument(), subjects.front());
  return source.LookupField(nullptr, field, flags, value, mode);
}

bool CGroupPage::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  // For an optional field the base page is asked first; otherwise it is the last resort.
  if ((flags & kFieldOptional) && CPage::LookupField(qualifier, name, flags, value, mode)) return true;
  if (!m_groupDocument) return false;
  if (!m_detailsLoaded) LoadDetails();
  const bool hasQualifier = qualifier != nullptr;
  if (hasQualifier) {
    bool handled = false;
    // Items come before the fixed qualifiers, so an item labelled "folder" hides the folder's own
    // fields.
    const bool answer = LookupSubjectByText(CString(qualifier), name, flags, value, mode, handled);
    if (handled) return answer;
    if (FieldNameEquals(qualifier, u"folder"))
      return LookupDetails(m_folderDetails, name, flags, value, mode, false);
    if (FieldNameEquals(qualifier, u"folders")) return LookupFolderChain(name, flags, value, mode);
    if (FieldNameEquals(qualifier, u"file"))
      return LookupDetails(m_jobDetails, name, flags, value, mode, false);
    return CPage::LookupField(qualifier, name, flags, value, mode);
  }
  bool handled = false;
  // Here the bare name may itself pick out an item, which is then asked for its empty field name.
  const bool answer = LookupSubjectByText(CString(name), u"", flags, value, mode, handled);
  if (handled) return answer;
  if (mode == kFieldModeText) {
    CString text;
    if (FieldNameEquals(name, u"name") || FieldNameEquals(name, u"group"))
      text = m_groupDocument->GetGroupName(m_group);
    else if (FieldNameEquals(name, u"folder") && !m_folder.IsEmpty())
      text = m_groupDocument->GetInfoDocument().GetFolderName(m_folder);
    // An empty name is no answer, and the search continues with the sources below.
    if (!text.IsEmpty()) {
      VariantClear(value);
      value->vt = VT_BSTR;
      // The caller owns this string and frees it by clearing the variant.
      value->bstrVal = SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
      if (!value->bstrVal) _com_issue_error(E_OUTOFMEMORY);
      return true;
    }
  }
  // Order matters from here on: folders, job, picture, document, base page. Folder and job values
  // are skipped when empty, while a picture detail that is found ends the search even without a
  // value.
  if (LookupFolderChain(name, flags, value, mode)) return true;
  if (LookupDetails(m_jobDetails, name, flags, value, mode, true)) return true;
  if (!m_picture.IsEmpty() && LookupDetails(m_pictureDetails, name, flags, value, mode, false)) return true;
  if (m_groupDocument->GetInfoDocument().LookupDocumentField(nullptr, name, flags, value, mode)) return true;
  return CPage::LookupField(nullptr, name, flags, value, mode);
}
