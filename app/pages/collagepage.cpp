/*
 * Builds one collage page from a queue entry and answers the fields its design asks for. The
 * constructor settles what the page shows: it sorts the objects, finds an image id for each and
 * the folder those images share. GetImage loads the pictures of one kind into an ImageSet, makes
 * that set current and gives the page to the design as its info source. GetValue answers object
 * fields from the current set, so a design must have been built first; other modes go to
 * LookupField, which asks the collage, its folder, the document and the owner in turn and ends at
 * CPage.
 */
#include "pages/collagepage.h"

#include <cstdlib>
#include <set>
#include <stdexcept>

#include "core/pathutils.h"
#include "designs/designs.h"
#include "pages/grouppagerender.h"
#include "pages/infosource/familyinfosource.h"
#include "pages/infosource/folderinfosource.h"
#include "pages/infosource/imageinfosource.h"
#include "pages/infosource/iteminfosource.h"
#include "pages/pagedigest.h"
#include "win32/comparestring.h"
#include "win32/locale.h"

namespace {

using CollageAttributes = std::map<CString, _variant_t>;

// The usual decimal conversion: leading blanks, a sign and digits; anything else reads 0.
int CollageNumber(const CString& text) {
  // Characters from 128 up become '?', which ends the number. A bare cast would keep only the low
  // byte and turn U+0131 (0x31) into the digit 1.
  std::string narrow;
  for (int i = 0; i < text.GetLength(); ++i) narrow += char(text[i] < 128 ? text[i] : '?');
  return std::atoi(narrow.c_str());
}

// Puts text into value as a new BSTR that the caller then owns. value must be initialised, as its
// old content is cleared first. An empty text still counts as an answer, so callers that want to
// go on looking test for it before the call.
bool CollageAnswerText(const CString& text, VARIANT* value) {
  VariantClear(value);
  value->vt = VT_BSTR;
  value->bstrVal = SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
  if (!value->bstrVal) _com_issue_error(E_OUTOFMEMORY);
  return true;
}

// context must point to a CollageAttributes map, since the cast can't check it; null means no
// attributes. The result points into that map and lasts only as long as its entry.
const _variant_t* CollageAttribute(void* context, const char16_t* name) {
  if (!context) return nullptr;
  const auto* attributes = static_cast<const CollageAttributes*>(context);
  auto it = attributes->find(CString(name));
  return it == attributes->end() ? nullptr : &it->second;
}

// A null BSTR and a value that has no text form both read as empty; only running out of memory
// throws.
CString CollageVariantText(const VARIANT& value) {
  if (value.vt == VT_BSTR) return CString(value.bstrVal ? value.bstrVal : u"");
  _variant_t text;
  const HRESULT hr = VariantChangeType(&text, const_cast<VARIANT*>(&value), 0, VT_BSTR);
  if (hr == E_OUTOFMEMORY) _com_issue_error(hr);
  return SUCCEEDED(hr) && text.bstrVal ? CString(text.bstrVal) : CString();
}

// Tab-separated fields, each optionally in double quotes with "" standing for one quote;
// spaces around a field are dropped.
std::vector<CString> CollageSplitPoses(const CString& text) {
  std::vector<CString> fields;
  int at = 0;
  const int length = text.GetLength();
  // Running up to and including length makes an empty text give one empty field and a trailing tab
  // give a last empty one.
  while (at <= length) {
    CString field;
    int end = at;
    while (end < length && text[end] == u' ') ++end;
    if (end < length && text[end] == u'"') {
      ++end;
      while (end < length) {
        if (text[end] == u'"') {
          // A doubled quote adds one quote and the field goes on, so "a""b" reads a"b. A single
          // one closes the field, and whatever follows it up to the tab is dropped.
          if (end + 1 < length && text[end + 1] == u'"') {
            field += u'"';
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        field += text[end++];
      }
      while (end < length && text[end] != u'\t') ++end;
    } else {
      while (end < length && text[end] != u'\t') field += text[end++];
    }
    // This trims blanks that stood inside the quotes as well: " x " in quotes gives x.
    field.Trim(u" ");
    fields.push_back(field);
    // Steps over the tab. When the field ended at the end of the text, this gives length + 1 and
    // the loop stops.
    at = end + 1;
  }
  return fields;
}

// Compares without regard to case in the user's locale, so the order can differ between users. A
// failed comparison returns neither of the tested constants and so counts as equal.
int CollageCollate(const CString& a, const CString& b) {
  const int result = CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.GetString(), a.GetLength(),
                                    b.GetString(), b.GetLength());
  return result == CSTR_LESS_THAN ? -1 : result == CSTR_GREATER_THAN ? 1 : 0;
}

// The folder all non-empty ids share; empty when two differ. Image-less objects (an absent
// pupil) do not take a collage's folder away.
CString CollageCommonFolder(CInfoSourceDocument& infos, const std::vector<CString>& images) {
  CString folder;
  bool first = true;
  for (const CString& image : images) {
    if (image.IsEmpty()) continue;
    const CString own = infos.GetImageFolder(image);
    // A flag marks the first image because an empty folder is a value too: an image without a
    // folder beside one in a folder makes two that differ, in either order.
    if (first) {
      folder = own;
      first = false;
    } else if (own != folder) {
      return CString();
    }
  }
  return folder;
}

}  // namespace

// ----- the collage's own info source ----------------------------------------------------------

CCollageInfoSource::CCollageInfoSource(CGroupPageDocument* document, std::vector<CString> images)
    : m_document(document), m_images(std::move(images)) {}

// Runs once, at the first lookup, and the object keeps what it read. The folder details stay null
// when the images share no valid folder, and LookupField tests for that.
void CCollageInfoSource::Load() {
  CInfoSourceDocument& infos = m_document->GetInfoDocument();
  m_folder = CollageCommonFolder(infos, m_images);
  if (!m_folder.IsEmpty() && infos.IsValidFolder(m_folder))
    m_folderDetails = infos.GetFolderDetailPair(m_folder);
  m_jobDetails = infos.GetJobDetailPair();
  m_loaded = true;
}

// Lists one property of the images in their order: 0 the index, 1 the first image text, 2 the file
// name cut from the second, anything else the image name. Empty texts are left out with their
// comma, so "12", "" and "15" give "12, 15", and a place in the list need not match a place in
// m_images.
CString CCollageInfoSource::JoinImages(int which) {
  CInfoSourceDocument& infos = m_document->GetInfoDocument();
  CString joined;
  bool any = false;
  for (const CString& image : m_images) {
    if (image.IsEmpty()) continue;
    CString text;
    switch (which) {
      case 0:
        text.Format(u"%d", infos.GetImageIndex(image));
        break;
      case 1:
        text = infos.GetImageText(image, 0);
        break;
      case 2:
        text = PathGetFileName(infos.GetImageText(image, 1));
        break;
      default:
        text = infos.GetImageName(image);
        break;
    }
    if (text.IsEmpty()) continue;
    if (any) joined += u", ";
    joined += text;
    any = true;
  }
  return joined;
}

bool CCollageInfoSource::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  if (!m_document) return false;
  if (!m_loaded) Load();
  CInfoSourceDocument& infos = m_document->GetInfoDocument();
  // Objects without an image take no part in the common fields.
  std::vector<CObjectID> present;
  for (const CString& image : m_images)
    if (!image.IsEmpty()) present.push_back(image);
  const ImageInfoSourceFactory makeSource = [&infos](const CObjectID& image) {
    return std::unique_ptr<CInfoSource>(new CImageInfoSource(&infos, image));
  };
  // A qualifier settles where the answer comes from: nothing below this block, neither the parent
  // folders nor the document, is asked for a qualified field.
  if (qualifier) {
    if (FieldNameEquals(qualifier, u"folder"))
      return m_folderDetails && infos.GetInfoValue(*m_folderDetails, name, flags, value, mode);
    if (FieldNameEquals(qualifier, u"file"))
      return m_jobDetails && infos.GetInfoValue(*m_jobDetails, name, flags, value, mode);
    return LookupCommonImageField(present, makeSource, qualifier, name, flags, value, mode);
  }
  if (mode == kFieldModeText) {
    CString text;
    if (FieldNameEquals(name, u"folder")) {
      if (!m_folder.IsEmpty()) text = infos.GetFolderName(m_folder);
    } else if (FieldNameEquals(name, u"imageno")) {
      text = JoinImages(0);
    } else if (FieldNameEquals(name, u"imagetag")) {
      text = JoinImages(1);
    } else if (FieldNameEquals(name, u"imagefilename")) {
      text = JoinImages(2);
    } else if (FieldNameEquals(name, u"imagepathfilename")) {
      text = JoinImages(3);
    }
    // An empty text is no answer, so the name is still tried as an image, folder, job and document
    // field.
    if (!text.IsEmpty()) return CollageAnswerText(text, value);
  }
  if (LookupCommonImageField(present, makeSource, nullptr, name, flags, value, mode)) return true;
  // A folder tree that loops back ends at the first folder seen again.
  std::set<CString> visited;
  // Starts at the common folder and goes up, so the nearest folder with a value wins over its
  // parents.
  for (CString folder = m_folder; !folder.IsEmpty() && visited.insert(folder).second;
       folder = infos.GetFolderParent(folder)) {
    const CInfoDetailsPtr pair = infos.GetFolderDetailPair(folder);
    // The answer goes into a local first, so value stays as it was when a folder knows the field
    // but holds nothing for it.
    _variant_t answer;
    if (pair && infos.GetInfoValue(*pair, name, flags, &answer, mode) && answer.vt != VT_EMPTY) {
      VariantClear(value);
      *value = answer.Detach();
      return true;
    }
  }
  // The job is asked only after the whole folder chain, so a folder's value hides the job's.
  if (m_jobDetails) {
    _variant_t answer;
    if (infos.GetInfoValue(*m_jobDetails, name, flags, &answer, mode) && answer.vt != VT_EMPTY) {
      VariantClear(value);
      *value = answer.Detach();
      return true;
    }
  }
  return infos.LookupDocumentField(nullptr, name, flags, value, mode);
}

// ----- the page ------------------------------------------------------------------------------

CString CPacksPageCollage::FormatCollageCode(int32_t number) {
  static const char16_t kDigits[] = u"0123456789ABCDEFGHIJKLMNOPQRSTUV";
  // Unsigned, so that the remainders can't be negative: -1 becomes 4294967295 and is written
  // 3VVVVVV.
  uint32_t rest = uint32_t(number);
  CString code;
  // Digits come out lowest first, hence the insertion at the front: 100 gives 4, then 3, and so
  // "34".
  while (rest != 0) {
    code.Insert(0, kDigits[rest % 32]);
    rest /= 32;
  }
  return code;
}

// No kind or an empty key gives an empty id, which callers take as an object without a picture.
// Without a pose the object's standard image is taken; an image stands for itself whatever the
// pose.
CString CPacksPageCollage::idImage(CGroupPageDocument* document, int32_t kind, const CString& key,
                                   const CString& pose) {
  if (kind == OBJECT_KIND_NONE || key.IsEmpty()) return CString();
  CInfoSourceDocument& infos = document->GetInfoDocument();
  switch (kind) {
    case OBJECT_KIND_FOLDER:
      return pose.IsEmpty() ? CString(infos.GetFolderImage(key)) : document->GetFolderPoseImage(key, pose);
    case OBJECT_KIND_SUBJECT:
      return pose.IsEmpty() ? CString(infos.GetItemImage(key)) : document->GetItemPoseImage(key, pose);
    case OBJECT_KIND_FAMILY:
      return pose.IsEmpty() ? CString(infos.GetFamilyImage(key)) : document->GetFamilyPoseImage(key, pose);
    case OBJECT_KIND_IMAGE:
      return key;
    default:
      throw std::invalid_argument("Invalid object type in CPacksPageCollage::idImage()");
  }
}

CPacksPageCollage::CPacksPageCollage(CGroupPageDocument* document, const CString& entryKey)
    : CPage(document ? &document->GetPageDocument() : nullptr), m_groupDocument(document) {
  // Sized even without a document, because the title, tag and product key index these lists
  // unconditionally.
  m_pack.resize(7);
  m_item.resize(6);
  if (!document) return;
  const CCollageEntry entry = document->GetCollageEntry(entryKey);
  m_object = entry.object;
  m_pose = entry.pose;
  m_mainImage = idImage(document, m_object.kind, m_object.id, m_pose);
  m_objectsKind = entry.objectsKind;
  m_objects = entry.objects;
  // Must come before the image ids are collected: they follow the order of m_objects, and the
  // design's pictures follow theirs.
  SortFamily();
  for (const CString& object : m_objects)
    m_imageIds.push_back(idImage(document, m_objectsKind, object, CString()));
  // Only the objects' images decide the common folder; the main image has no say in it.
  m_commonFolder = CollageCommonFolder(document->GetInfoDocument(), m_imageIds);
  m_code = FormatCollageCode(entry.collageNumber);
  std::vector<CString> pack = document->GetPackTexts(entry.layout);
  std::vector<CString> item = document->GetNamedEntryTexts(entry.item);
  // The document may give fewer texts than the fixed indexes used here need; the missing ones read
  // empty.
  pack.resize(7);
  item.resize(6);
  m_pack = pack;
  m_item = item;
  m_owner = entry.owner;
  InsertImageKey(m_mainImage);
  for (const CString& image : m_imageIds) InsertImageKey(image);
}

CPacksPageCollage::~CPacksPageCollage() = default;

// Orders by position in the family, then by short name, name key and long name, each asked only
// when the ones before are equal. Positions compare as numbers, so 9 comes before 10, and a
// missing or unreadable one counts as 0 and comes before 1.
int CPacksPageCollage::CompareFamilyMembers(const CString& family, const CString& a, const CString& b) {
  const int pa = CollageNumber(m_groupDocument->GetFamilyMemberPosition(family, a));
  const int pb = CollageNumber(m_groupDocument->GetFamilyMemberPosition(family, b));
  if (pa != pb) return pa < pb ? -1 : 1;
  int result =
      CollageCollate(m_groupDocument->FormatSubjectName(a, 1), m_groupDocument->FormatSubjectName(b, 1));
  if (result != 0) return result;
  result =
      m_groupDocument->GetSubjectNameKey(a).CompareNoCase(m_groupDocument->GetSubjectNameKey(b).GetString());
  // Reduced to -1 or 1 because SortFamily swaps only on exactly 1.
  if (result != 0) return result < 0 ? -1 : 1;
  return CollageCollate(m_groupDocument->FormatSubjectName(a, 256),
                        m_groupDocument->FormatSubjectName(b, 256));
}

// Sorts only when there is one family to sort by: the page's own object, or, on a page without an
// object, the family its subjects share. Otherwise the entry's order stays.
void CPacksPageCollage::SortFamily() {
  CString family;
  if (m_object.kind == OBJECT_KIND_FAMILY) {
    family = m_object.id;
  } else if (m_object.kind == OBJECT_KIND_NONE && m_objectsKind == OBJECT_KIND_SUBJECT) {
    CInfoSourceDocument& infos = m_groupDocument->GetInfoDocument();
    for (const CString& subject : m_objects) {
      const CString own = infos.GetItemFamily(subject);
      if (family.IsEmpty()) {
        family = own;
      } else if (own != family) {
        family.Empty();
        // Without leaving here, the next subject would set the emptied family again and the mixed
        // list would be sorted.
        break;
      }
    }
  }
  if (family.IsEmpty()) return;
  // A Shell sort with halved gaps: five members are passed over with gap 2, then 1. Members that
  // compare equal can change places: with positions 2, 2, 1, 3 the first pass swaps the first and
  // third, which puts the second 2 ahead of the first.
  const int count = int(m_objects.size());
  for (int gap = count / 2; gap > 0; gap /= 2)
    for (int i = 0; i + gap < count; ++i)
      for (int j = i;
           j >= 0 && CompareFamilyMembers(family, m_objects[size_t(j)], m_objects[size_t(j + gap)]) == 1;
           j -= gap)
        std::swap(m_objects[size_t(j)], m_objects[size_t(j + gap)]);
}

// The order of the parts, the separators and the constant zeros all go into the hash, so changing
// any of them gives the same collage another digest. The object and image lists are hashed as
// sorted by the constructor, each after its count.
CPageDigest CPacksPageCollage::GetDigest() {
  CMD5 md5;
  PageDigestPrefix(md5, "packpagecollage/");
  PageDigestInt(md5, m_owner.kind);
  PageDigestText(md5, m_owner.id);
  PageDigestByte(md5, ',');
  PageDigestInt(md5, 0);
  PageDigestByte(md5, ',');
  PageDigestText(md5, m_commonFolder);
  PageDigestByte(md5, ',');
  PageDigestInt(md5, m_object.kind);
  PageDigestText(md5, m_object.id);
  PageDigestInt(md5, m_objectsKind);
  PageDigestInt(md5, int32_t(m_objects.size()));
  for (const CString& object : m_objects) {
    PageDigestText(md5, object);
    PageDigestByte(md5, ',');
  }
  PageDigestText(md5, m_mainImage);
  PageDigestText(md5, m_pose);
  PageDigestInt(md5, int32_t(m_imageIds.size()));
  for (const CString& image : m_imageIds) {
    PageDigestText(md5, image);
    PageDigestByte(md5, ',');
  }
  PageDigestInt(md5, 0);
  CPageDigest digest;
  md5.Final(digest.data());
  return digest;
}

// Collage number 100 with a layout text of Family gives "Collage34: Family"; number 0 leaves the
// code out.
CString CPacksPageCollage::GetTitle() {
  CString title;
  title.Format(u"Collage%s: %s", m_code.GetString(), m_pack[2].GetString());
  return title;
}

CString CPacksPageCollage::GetCollageName() {
  CString name;
  name.Format(u"Collage%s", m_code.GetString());
  return name;
}

// This text is also the key by which the design, its size and its options are found.
CString CPacksPageCollage::GetKindTag() { return m_pack[1]; }
CString CPacksPageCollage::GetProductKeyText() { return m_pack[3]; }

CDesignOptions CPacksPageCollage::GetDesignOptions() {
  return m_groupDocument ? m_groupDocument->GetPackDesignOptions(m_pack[1]) : CDesignOptions{};
}

// May return null when there is no picture. A failed Update throws with the image's own error
// information instead of handing on a picture whose placement was not corrected.
CComPtr<IUnknown> CPacksPageCollage::LoadOne(const CString& image, int kind) {
  CComPtr<yvoImage::IImage> loaded = GetPageImage({image, CString()}, CString(), kind, true);
  if (loaded && m_groupDocument->CorrectTemplateHolePlacement()) {
    const HRESULT hr = loaded->Update(0);
    if (FAILED(hr)) _com_issue_errorex(hr, loaded, uuidof<yvoImage::IImage>());
  }
  return CComPtr<IUnknown>(loaded);
}

// Pictures that are absent or don't load leave no gap in set.images, so an index there counts
// loaded pictures, not objects. When the entry names no main image, a picture that stands for a
// folder takes that place and is kept out of the list.
void CPacksPageCollage::LoadImageSet(ImageSet& set) {
  if (!m_mainImage.IsEmpty()) set.mainImage = LoadOne(m_mainImage, set.kind);
  for (const CString& image : m_imageIds) {
    if (image.IsEmpty()) continue;
    CComPtr<IUnknown> loaded = LoadOne(image, set.kind);
    if (!loaded) continue;
    if (m_mainImage.IsEmpty() && m_groupDocument->IsImageForFolder(image))
      set.mainImage = loaded;
    else
      set.images.push_back(loaded);
  }
}

CPageDesignInfo CPacksPageCollage::GetDesignInfo() {
  if (!m_groupDocument) return {yvoImage::Inch, 0, 0, 0};
  {
    // This set is local and never becomes current, so asking for the size doesn't disturb what
    // GetValue answers from. An error thrown while loading a picture already shows here.
    ImageSet throwAway;
    LoadImageSet(throwAway);
  }
  const yvoImage::ImageSize size = m_groupDocument->GetPackDesignSize(m_pack[1]);
  return {yvoImage::Inch, size.width, size.height, 0};
}

CComPtr<yvoImage::IImage> CPacksPageCollage::GetImage(int kind) {
  // References into a std::map stay valid when other kinds are added later; m_current relies on
  // that.
  ImageSet& set = m_imageSets[kind];
  set.kind = kind;
  if (set.failed) return nullptr;
  if (set.design) return set.design;
  if (!m_groupDocument) return nullptr;
  LoadImageSet(set);
  CDesignSets* sets = GetDesignSets();
  CComPtr<yvoImage::IImage> design;
  if (sets && sets->PackLayoutDesigns().Contains(m_pack[1]))
    design = sets->PackLayoutDesigns().GetDesignImage(m_pack[1], kind != 0);
  if (!design) {
    // Remembered, so that a layout without a design is not looked up, nor its pictures loaded,
    // again at each call.
    set.failed = true;
    return nullptr;
  }
  set.design = design;
  // Must be set before the info source is applied: GetValue refuses object fields while there is
  // no current set.
  m_current = &set;
  GroupPageApplyInfoSourceTo(design, *this, kind != 0, 1);
  return design;
}

// Null is no answer and leaves value untouched. The variant gets a reference of its own, which the
// caller's VariantClear releases.
bool CPacksPageCollage::AnswerImage(IUnknown* image, VARIANT* value) {
  if (!image) return false;
  VariantClear(value);
  value->vt = VT_UNKNOWN;
  value->punkVal = image;
  image->AddRef();
  return true;
}

// Needs m_groupDocument, which callers check first. A kind without a source gives null, and
// callers must test for it.
std::shared_ptr<CInfoSource> CPacksPageCollage::SourceFor(int32_t kind, const CString& key) {
  CInfoSourceDocument* infos = &m_groupDocument->GetInfoDocument();
  switch (kind) {
    case OBJECT_KIND_FOLDER:
      return std::make_shared<CFolderInfoSource>(infos, key);
    case OBJECT_KIND_SUBJECT:
      return std::make_shared<CItemInfoSource>(infos, key);
    case OBJECT_KIND_FAMILY:
      return std::make_shared<CFamilyInfoSource>(infos, key);
    case OBJECT_KIND_IMAGE:
      return std::make_shared<CImageInfoSource>(infos, key);
    default:
      return nullptr;
  }
}

// Number 0 is the page's own object, 1 and up the objects in sorted order; anything else has no
// answer. Text after '#' that is no number reads 0 and so means the page's own object.
bool CPacksPageCollage::LookupObject(int number, LPCWSTR name, int flags, VARIANT* value, int mode) {
  int32_t kind = 0;
  CString key;
  if (number == 0) {
    kind = m_object.kind;
    key = m_object.id;
  } else if (number >= 1 && size_t(number) <= m_objects.size()) {
    kind = m_objectsKind;
    key = m_objects[size_t(number - 1)];
  } else {
    return false;
  }
  // Sources are kept per kind and key, a null one included, so each is made only once for the
  // page.
  auto found = m_objectSources.find({kind, key});
  if (found == m_objectSources.end())
    found = m_objectSources.emplace(std::make_pair(kind, key), SourceFor(kind, key)).first;
  return found->second && found->second->LookupField(nullptr, name, flags, value, mode);
}

// The layout and design names are texts, so other modes get no answer. An empty name still answers
// and ends the search in LookupField.
bool CPacksPageCollage::LookupPackField(LPCWSTR name, VARIANT* value, int mode) {
  if (mode != kFieldModeText) return false;
  if (FieldNameEquals(name, u"layout") || FieldNameEquals(name, u"packlayout"))
    return CollageAnswerText(m_pack[2], value);
  if (FieldNameEquals(name, u"design") || FieldNameEquals(name, u"packdesign"))
    return CollageAnswerText(m_item[2], value);
  return false;
}

bool CPacksPageCollage::GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value,
                                 int mode) {
  if (!m_groupDocument) return false;
  if (mode != kFieldModeObject) return LookupField(qualifier, name, flags, value, mode);
  // Asked before any design was built there is no set of images to answer from.
  if (!m_current) return false;
  ImageSet& set = *m_current;
  const bool named = name && *name;
  if (!qualifier) {
    const _variant_t* fillValue = CollageAttribute(context, u"fill");
    // Stands for no fill attribute and matches neither case below; an attribute that can't be read
    // as a number throws.
    int fill = -1;
    if (fillValue) {
      _variant_t converted;
      const HRESULT hr = VariantChangeType(&converted, const_cast<_variant_t*>(fillValue), 0, VT_I4);
      if (FAILED(hr)) _com_issue_error(hr);
      fill = converted.lVal;
    }
    // Fill 4 on a family and fill 3 on a folder pick the object's picture by pose: the listed
    // poses are tried in order, the first that has an image wins, and the main image stands in
    // when none has. Other combinations go on below.
    if ((fill == 4 && m_object.kind == OBJECT_KIND_FAMILY) ||
        (fill == 3 && m_object.kind == OBJECT_KIND_FOLDER)) {
      CString chosen;
      if (const _variant_t* poses = CollageAttribute(context, u"poses")) {
        for (const CString& pose : CollageSplitPoses(CollageVariantText(*poses))) {
          chosen = fill == 4 ? m_groupDocument->GetFamilyPoseImage(m_object.id, pose)
                             : m_groupDocument->GetFolderPoseImage(m_object.id, pose);
          if (!chosen.IsEmpty()) break;
        }
      }
      if (chosen.IsEmpty()) chosen = m_mainImage;
      // The temporary that LoadOne returns lives to the end of this statement, so AnswerImage
      // takes its reference before the temporary's is released.
      return AnswerImage(chosen.IsEmpty() ? nullptr : LoadOne(chosen, set.kind).p, value);
    }
    if (FieldNameEquals(name, u"folder")) {
      if (m_commonFolder.IsEmpty()) return false;
      const CString chosen = m_groupDocument->GetImageForFolder(m_commonFolder);
      return AnswerImage(chosen.IsEmpty() ? nullptr : LoadOne(chosen, set.kind).p, value);
    }
  }
  if (qualifier && qualifier[0] == u'#')
    return LookupObject(CollageNumber(CString(qualifier + 1)), name, flags, value, mode);
  if (named) return LookupField(qualifier, name, flags, value, mode);
  const _variant_t* index = CollageAttribute(context, u"index");
  if (!index) {
    // Nameless fields without an index take the pictures one after another, in the order the
    // fields are asked. The count runs on past the last picture, and the fields left over get no
    // answer.
    const int32_t next = set.nextIndex++;
    return next >= 0 && size_t(next) < set.images.size() && AnswerImage(set.images[size_t(next)], value);
  }
  const CString text = CollageVariantText(*index);
  if (text.CompareNoCase(u"main") == 0) return AnswerImage(set.mainImage, value);
  // Indexes count from 1, so "2" gives images[1]; text that is no number reads 0 and gets no
  // answer.
  const int number = CollageNumber(text);
  return number >= 1 && size_t(number) <= set.images.size() &&
         AnswerImage(set.images[size_t(number - 1)], value);
}

bool CPacksPageCollage::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  // Optional fields ask the base page first; all others reach it only when every source below has
  // failed.
  if ((flags & kFieldOptional) && CPage::LookupField(qualifier, name, flags, value, mode)) return true;
  if (!m_groupDocument) return false;
  // Made anew for each lookup, so its folder and job details are read afresh.
  CCollageInfoSource collage(m_groupDocument, m_imageIds);
  if (collage.LookupField(qualifier, name, flags, value, mode)) return true;
  CInfoSourceDocument& infos = m_groupDocument->GetInfoDocument();
  if (!m_commonFolder.IsEmpty()) {
    CFolderInfoSource folder(&infos, m_commonFolder);
    if (folder.LookupField(qualifier, name, flags, value, mode)) return true;
  }
  if (qualifier) {
    if (qualifier[0] == u'#')
      return LookupObject(CollageNumber(CString(qualifier + 1)), name, flags, value, mode);
    if (infos.LookupDocumentField(qualifier, name, flags, value, mode)) return true;
    if (FieldNameEquals(qualifier, u"pack")) return LookupPackField(name, value, mode);
  } else {
    if (m_groupDocument->GetDocumentInfoValue(name, flags, value, mode)) return true;
    if (infos.LookupDocumentField(nullptr, name, flags, value, mode)) return true;
    if (LookupPackField(name, value, mode)) return true;
    // A flag of its own is needed because SourceFor may return null; testing the pointer would try
    // again at each lookup.
    if (!m_ownerSourceMade) {
      m_ownerSource = SourceFor(m_owner.kind, m_owner.id);
      m_ownerSourceMade = true;
    }
    if (m_ownerSource && m_ownerSource->LookupField(nullptr, name, flags, value, mode)) return true;
  }
  return CPage::LookupField(qualifier, name, flags, value, mode);
}
