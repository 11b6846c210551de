/*
 * Builds a strip page for one subject. The constructor looks up the subject's folder and picture
 * once; GetImage then puts that picture into the picture frames of the strip design and keeps the
 * result for each image kind. The page hands itself to the design as info source, and LookupField
 * answers by trying the subject, other subjects by label, the document and the picture in turn.
 * Without a group document, or with a design key that the strip designs don't contain, the page
 * has zero size and GetImage returns null unless it already holds a strip.
 */
#include "com/queryornull.h"
#include "pages/subjectstrippage.h"

#include <cstring>

#include "core/myexception.h"
#include "core/pathutils.h"
#include "designs/designs.h"
#include "imaging/designimage.h"
#include "imaging/holderfaces.h"
#include "pages/grouppagerender.h"
#include "pages/infosource/iteminfosource.h"

namespace {

void StripCheck(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

// Inches pass through and millimetres are divided, so 127 mm gives 5. Another unit yields 0, which
// GetDesignInfo passes on as the size.
float StripInches(double value, int32_t units) {
  if (units == yvoImage::Inch) return float(value);
  if (units == yvoImage::Millimetre) return float(value / 25.4);
  return 0;
}

// The caller must pass an initialised VARIANT, because its old content is released first, and it
// owns the new string afterwards. An empty text still gives a real zero-length BSTR, so null here
// means only a failed allocation.
bool StripAnswerText(const CString& text, VARIANT* value) {
  VariantClear(value);
  value->vt = VT_BSTR;
  value->bstrVal = SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
  if (!value->bstrVal) _com_issue_error(E_OUTOFMEMORY);
  return true;
}

}  // namespace

CSubjectStripPage::CSubjectStripPage(CGroupPageDocument* document, const CString& subject,
                                     const CString& designKey)
    : CPage(document ? &document->GetPageDocument() : nullptr),
      m_groupDocument(document),
      m_designKey(designKey),
      m_subject(subject) {
  // Without a document m_subjectSource stays null, which is why LookupField tests m_groupDocument
  // before using it.
  if (!document) return;
  CInfoSourceDocument& infos = document->GetInfoDocument();
  m_folder = infos.GetItemFolder(subject);
  m_image = infos.GetItemImage(subject);
  m_subjectSource = std::make_unique<CItemInfoSource>(&infos, subject);
}

CSubjectStripPage::~CSubjectStripPage() = default;

CString CSubjectStripPage::GetTitle() {
  return m_groupDocument ? m_groupDocument->GetItemLabel(m_subject) : CString();
}

CString CSubjectStripPage::GetImageNumberText() {
  CString text;
  // Without a document this text is 0, while the other text getters give an empty string.
  text.Format(u"%d", m_groupDocument ? m_groupDocument->GetInfoDocument().GetImageIndex(m_image) : 0);
  return text;
}

CString CSubjectStripPage::GetImageTagText() {
  return m_groupDocument ? m_groupDocument->GetInfoDocument().GetImageText(m_image, 0) : CString();
}

CString CSubjectStripPage::GetCorrectionsText() {
  return m_groupDocument
             ? GroupPageCorrectionsText(m_groupDocument->GetPageDocument().GetImageCorrections(m_image))
             : CString();
}

// Uses the document without a test, so the caller must check m_groupDocument first, as
// GetDesignInfo does. A subject without a valid picture counts as landscape, which agrees with the
// default in GetImage.
bool CSubjectStripPage::IsLandscape() {
  // The build's rule: landscape unless a valid picture is no wider than high.
  CPageDocument& pages = m_groupDocument->GetPageDocument();
  return !pages.IsValidImage(m_image) || m_groupDocument->IsImageLandscape(m_image);
}

CPageDesignInfo CSubjectStripPage::GetDesignInfo() {
  CDesignSets* sets = GetDesignSets();
  // An unknown key is answered with a zero size, but a known key that yields no design is an
  // error.
  if (!m_groupDocument || !sets || !sets->SubjectStripDesigns().Contains(m_designKey))
    return {yvoImage::Inch, 0, 0, 0};
  CComPtr<yvoImage::IImage> design = sets->SubjectStripDesigns().GetImage(m_designKey, IsLandscape(), false);
  if (!design) _com_issue_error(E_POINTER);
  yvoImage::ImageSize frame;
  StripCheck(design->GetSize(&frame));
  return {yvoImage::Inch, StripInches(frame.width, frame.units), StripInches(frame.height, frame.units), 0};
}

CDesignOptions CSubjectStripPage::GetDesignOptions() {
  CDesignOptions options;
  CDesignSets* sets = GetDesignSets();
  if (!sets || !sets->SubjectStripDesigns().Contains(m_designKey)) return options;
  // Only the offset of each mark is carried over; the direction is one flag for the whole design.
  const CCutMarks marks = sets->SubjectStripDesigns().GetCutMarks(m_designKey);
  options.second = marks.alongWidth ? 1 : 0;
  for (const CCutMark& mark : marks.marks) options.cuts->push_back(mark.offset);
  return options;
}

CComPtr<yvoImage::IImage> CSubjectStripPage::MakeHolder(const CString& image, int kind, bool& landscape) {
  return GroupPageMakeHolder(*this, *m_groupDocument, image, kind, kind == 2, landscape);
}

// The strip is stored in m_designs only at the very end, so a failure on the way leaves the slot
// empty and the next call tries again. Once stored, the same object is returned on later calls,
// not a copy. Kind 2 is the final form.
CComPtr<yvoImage::IImage> CSubjectStripPage::GetImage(int kind) {
  if (kind < 0 || kind > 2) throw CMyException(E_UNEXPECTED, "E_UNEXPECTED", "subjectstrippage", __LINE__);
  if (m_designs[kind]) return m_designs[kind];
  CDesignSets* sets = GetDesignSets();
  if (!m_groupDocument || !sets || !sets->SubjectStripDesigns().Contains(m_designKey)) return nullptr;
  const bool final = kind == 2;
  bool landscape = true;
  CComPtr<yvoImage::IImage> holder;
  // A subject without a valid picture still gets a strip: landscape stays true and the frames
  // receive null content. A valid picture whose holder can't be made gives no strip at all.
  if (m_groupDocument->GetPageDocument().IsValidImage(m_image)) {
    holder = MakeHolder(m_image, kind, landscape);
    if (!holder) return nullptr;
  }
  CComPtr<yvoImage::IImage> design = sets->SubjectStripDesigns().GetImage(m_designKey, landscape, final);
  if (!design) _com_issue_error(E_POINTER);
  GroupPageApplyInfoSourceTo(design, *this, final, 1);

  yvoImage::ImageSize size;
  StripCheck(design->GetSize(&size));
  CComPtr<IUnknown> created;
  CComPtr<yvoImage::IItemCollector> items;
  // CLSCTX_ALL lets the class come from a DLL or a separate server, so the object is requested as
  // IUnknown and OleRun brings it to the running state before its own interface is queried.
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_ItemList, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&created));
  if (SUCCEEDED(hr)) hr = OleRun(created);
  if (SUCCEEDED(hr))
    hr = created->QueryInterface(uuidof<yvoImage::IItemCollector>(), reinterpret_cast<void**>(&items));
  // A missing interface and an unregistered class are both reported as E_NOINTERFACE; other
  // failures keep their own code.
  if (hr == E_NOINTERFACE || hr == REGDB_E_CLASSNOTREG)
    throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", "subjectstrippage", __LINE__);
  StripCheck(hr);
  // The frame's position is its centre: a design of 6 by 2 gives x 3, y 1, width 6 and height 2.
  // The mapping takes that point as both origin and offset with scale 1, so it asks for no shift
  // or resizing.
  const yvoImage::TYvoFrame<> frame{size.units, size.width / 2, size.height / 2, size.width, size.height, 0};
  yvoImage::TYvoFrameMapping mapping;
  mapping.origin = {size.units, frame.x, frame.y};
  mapping.offset = {size.units, frame.x, frame.y};
  mapping.scale = {size.units, 1, 1};
  yvoImage::ItemFrameRecord clip;
  // The record goes to the engine by address, so all its bytes are zeroed before the two needed
  // fields are set.
  std::memset(static_cast<void*>(&clip), 0, sizeof clip);
  clip.kind = 1;
  clip.frame = frame;
  StripCheck(design->Parse(items, 0, &mapping, &frame, &clip, 0));
  LONG count = 0;
  StripCheck(items->get_Count(&count));
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IUnknown> entry;
    StripCheck(items->Item(_variant_t(i), &entry));
    CComPtr<yvoImage::IImageParseItem> item = QueryOrNull<yvoImage::IImageParseItem>(entry);
    if (!item) _com_issue_error(E_POINTER);
    CComPtr<yvoImage::IImageParseItem> owner;
    StripCheck(item->GetOwner(&owner));
    CComPtr<IUnknown> element, ownerObject;
    StripCheck(item->GetObject(&element));
    if (owner) StripCheck(owner->GetObject(&ownerObject));
    CComPtr<yvoImage::IImageComposite> package = QueryOrNull<yvoImage::IImageComposite>(ownerObject);
    // The clone call needs the composite that owns the element, so an item without one is passed
    // over.
    if (!element || !package) continue;
    // Labelled holders keep their own content, and elements that are no image holders have none to
    // set.
    if (QueryOrNull<yvoImage::ILabelledHolder>(element) || !QueryOrNull<yvoImage::IImageHolder>(element))
      continue;
    // Content is set on what GroupPageCloneElement returns, not on the parsed element. All frames
    // are given the same holder object.
    CComPtr<yvoImage::IImage> copy = GroupPageCloneElement(package, element);
    CComPtr<yvoImage::IImageHolder> layout = QueryOrNull<yvoImage::IImageHolder>(copy);
    if (!layout) _com_issue_error(E_NOINTERFACE);
    StripCheck(layout->SetContent(holder));
  }
  m_designs[kind] = design;
  return design;
}

// Answers text requests only. LookupField sends names here both after an image qualifier and
// unqualified, so image.tag, tag and imagetag can all reach the same answer.
bool CSubjectStripPage::LookupImageField(LPCWSTR name, VARIANT* value, int mode) {
  if (mode != kFieldModeText) return false;
  if (FieldNameEquals(name, u"no") || FieldNameEquals(name, u"imageno"))
    return StripAnswerText(GetImageNumberText(), value);
  CInfoSourceDocument& infos = m_groupDocument->GetInfoDocument();
  if (FieldNameEquals(name, u"tag") || FieldNameEquals(name, u"imagetag"))
    return StripAnswerText(infos.GetImageText(m_image, 0), value);
  if (FieldNameEquals(name, u"filename") || FieldNameEquals(name, u"imagefilename"))
    return StripAnswerText(PathGetFileName(infos.GetImageText(m_image, 1)), value);
  // Text 1 is treated as a path and cut to its file name, unlike text 0 above.
  if (FieldNameEquals(name, u"corrections") || FieldNameEquals(name, u"imagecorrections"))
    return StripAnswerText(GetCorrectionsText(), value);
  return false;
}

// The label is the qualifier, or the name when there is none: team.city asks subject "team" for
// city, while plain team asks it with an empty field. Exactly one subject must match. Otherwise
// handled stays false and LookupField goes on; once handled is true its answer stands, even a
// false one.
bool CSubjectStripPage::LookupSubjectByText(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value,
                                            int mode, bool& handled) {
  handled = false;
  const CString label = qualifier ? CString(qualifier) : CString(name);
  const CString field = qualifier ? CString(name) : CString();
  const std::vector<CString> subjects = m_folder.IsEmpty() ? m_groupDocument->FindItemsByLabel(label)
                                                           : m_groupDocument->FindItems(m_folder, label);
  if (subjects.size() != 1) return false;
  handled = true;
  const CString& other = subjects.front();
  if (mode != kFieldModeObject) {
    CItemInfoSource source(&m_groupDocument->GetInfoDocument(), other);
    return source.LookupField(nullptr, field, flags, value, mode);
  }
  // As an object, a subject offers just its picture, under the empty field or image.
  if (!field.IsEmpty() && !FieldNameEquals(field, u"image")) return false;
  const CString image = m_groupDocument->GetInfoDocument().GetItemImage(other);
  if (image.IsEmpty()) return false;
  bool landscape = false;
  const bool final = (flags & kFieldObject) != 0;
  CComPtr<yvoImage::IImage> holder = MakeHolder(image, final ? 2 : 1, landscape);
  if (!holder) return false;
  // Update runs while holder still owns the object, so a failure releases it and leaves value
  // untouched. Detach then hands that reference to the caller.
  StripCheck(holder->Update(0));
  VariantClear(value);
  value->vt = VT_UNKNOWN;
  value->punkVal = holder.Detach();
  return true;
}

// The order settles name clashes: a subject labelled "tag" hides the picture's unqualified tag,
// and the subject's own fields come before both. Optional requests bypass all these sources and go
// straight to the base class.
bool CSubjectStripPage::LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) {
  if (flags & kFieldOptional) return CPage::LookupField(qualifier, name, flags, value, mode);
  if (!m_groupDocument) return false;
  if (m_subjectSource->LookupField(qualifier, name, flags, value, mode)) return true;
  bool handled = false;
  const bool answer = LookupSubjectByText(qualifier, name, flags, value, mode, handled);
  if (handled) return answer;
  if (!qualifier && m_groupDocument->GetDocumentInfoValue(name, flags, value, mode)) return true;
  if (m_groupDocument->GetInfoDocument().LookupDocumentField(qualifier, name, flags, value, mode))
    return true;
  if (qualifier) {
    // An unknown picture field after the image qualifier ends the search here, whereas an unknown
    // unqualified name still reaches the base class.
    if (FieldNameEquals(qualifier, u"image")) return LookupImageField(name, value, mode);
    return CPage::LookupField(qualifier, name, flags, value, mode);
  }
  if (LookupImageField(name, value, mode)) return true;
  return CPage::LookupField(nullptr, name, flags, value, mode);
}
