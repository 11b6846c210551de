// The page image of a group page: the design filled, its picture layouts given the group
// picture and its names elements the name rows; a resize works on a private copy.
#include <cstring>

#include "core/myexception.h"
#include "designs/designs.h"
#include "document/detailstext.h"
#include "imaging/designimage.h"
#include "imaging/holderfaces.h"
#include "imaging/nameselement.h"
#include "pages/grouppage.h"
#include "pages/grouppagerender.h"
#include "com/queryornull.h"
#include "pages/pagedigest.h"

namespace {

// Turns a failed HRESULT into a COM error exception. Success codes pass even when no object came
// back, which is why callers also test the pointers they need.
void GroupImageCheck(HRESULT hr) {
  if (FAILED(hr)) _com_issue_error(hr);
}

_variant_t GroupImageIndex(LONG index) { return _variant_t(index); }

// The position is scaled and then shifted, the size only scaled: with sx 1.5 and ox 0.5, a frame
// at x 2 with width 4 ends at x 3.5 with width 6. Angle and units stay as they are.
void GroupImageMove(yvoImage::TYvoFrame<>& frame, const CGroupPageTransform& t) {
  frame.x = t.sx * frame.x + t.ox;
  frame.y = t.sy * frame.y + t.oy;
  frame.width *= t.sx;
  frame.height *= t.sy;
}

// The caller owns the result and must free it. An empty text gives a zero-length BSTR, not null,
// so null here can only mean that memory ran out.
BSTR GroupImageText(const CString& text) {
  BSTR result = SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
  if (!result) _com_issue_error(E_OUTOFMEMORY);
  return result;
}

template <class Face>
void GroupImageWriteNames(Face* face, const CGroupNames& names,
                          const std::function<CString(const CGroupNames::Name&)>& make) {
  // The reset runs before the first row and also when there are no rows at all.
  GroupImageCheck(face->ResetNames());
  const int rows = names.GetRowCount();
  for (int r = 0; r < rows; ++r) {
    BSTR caption = GroupImageText(names.GetRow(r).Description);
    LONG added = 0;
    HRESULT hr = face->AddRow(caption, &added);
    // The string is freed before the result is checked, because the check throws and would
    // otherwise leak it. The name strings below follow the same order.
    SysFreeString(caption);
    GroupImageCheck(hr);
    const int count = names.GetNameCount(r);
    for (int n = 0; n < count; ++n) {
      BSTR text = GroupImageText(make(names.GetName(r, n)));
      LONG out = 0;
      // The row is the loop's, whatever number the element gave the added row.
      hr = face->AddName(LONG(r), text, &out);
      SysFreeString(text);
      GroupImageCheck(hr);
    }
  }
}

// A text field added to a subject's fields for one name.
void GroupImageAddField(CDetailFields& fields, CDetailValues& values, const char16_t* id,
                        const char16_t* name, const CString& value) {
  // The field and its value are tied together by the id: the field set declares the name, and the
  // value is stored under the same id.
  CDetailField field;
  field.ID = id;
  field.Name = name;
  fields.Add(field);
  values.SetValue(id, _variant_t(value.GetString()));
}

}  // namespace

// A text entry is returned as it stands, without prefix or suffix. A subject entry is formatted
// from the subject's details, and any other type or an invalid subject gives an empty name, which
// still takes its place in the row.
CString CGroupPage::MakeName(const CGroupNames::Name& entry) {
  if (entry.Type == CGroupNames::NAME_TEXT) return entry.Text;
  if (entry.Type != CGroupNames::NAME_SUBJECT || !m_groupDocument) return CString();
  CPageDocument& pages = m_groupDocument->GetPageDocument();
  if (!pages.IsValidItem(entry.Subject)) return CString();
  CDetailFields fields = pages.GetSubjectFieldSet();
  CDetailValues values = pages.GetItemDetails(entry.Subject);
  // With a name format of its own, the version decides where prefix and suffix go, so they are
  // offered as fields instead of being joined on.
  if (!m_nameFormat.IsEmpty()) {
    GroupImageAddField(fields, values, u"{name-suffix}", u"name-suffix", entry.Suffix);
    GroupImageAddField(fields, values, u"{name-prefix}", u"name-prefix", entry.Prefix);
    return FormatDetails(m_nameFormat, fields, values);
  }
  CString text = FormatDetails(u"@name", fields, values);
  // The first and last name are used only when the name field gives nothing. For Ann Lee with
  // prefix "Dr." and suffix "Jr." the result is "Dr. Ann Lee Jr.".
  if (text.IsEmpty()) text = FormatDetails(u"@firstname @lastname", fields, values);
  if (!entry.Prefix.IsEmpty()) text = entry.Prefix + u" " + text;
  if (!entry.Suffix.IsEmpty()) text = text + u" " + entry.Suffix;
  return text;
}

void CGroupPage::WriteNames(IUnknown* element) {
  if (!element) _com_issue_error(E_POINTER);
  auto make = [this](const CGroupNames::Name& entry) { return MakeName(entry); };
  if (CComPtr<yvoImage::INamesElementOld> older = QueryOrNull<yvoImage::INamesElementOld>(element)) {
    GroupImageWriteNames(older.p, m_names, make);
    return;
  }
  CComPtr<yvoImage::INamesElement> newer = QueryOrNull<yvoImage::INamesElement>(element);
  if (!newer) _com_issue_error(E_NOINTERFACE);
  GroupImageWriteNames(newer.p, m_names, make);
}

CComPtr<yvoImage::IImage> CGroupPage::GetDesignImage(bool resize, bool landscape, bool final) {
  CDesignSets* sets = GetDesignSets();
  if (!sets) _com_issue_error(E_POINTER);
  CComPtr<yvoImage::IImage> design = sets->GroupDesigns().GetImage(m_designKey, landscape, final);
  if (!design) _com_issue_error(E_POINTER);
  if (!resize) return design;
  const CGroupPageTransform t = GetResizeTransform(landscape);
  if (t.IsIdentity()) return design;

  BYTE identity[16] = {};
  // The design's key is read so that the resized copy gets a key of its own, made from that key
  // and the four transform values. The same design on the same paper then gives the same key, and
  // another scale or offset a different one. Changing the order of the values changes the keys.
  GroupImageCheck(design->GetContentKey(identity));
  CComPtr<yvoImage::IImage> copy;
  GroupImageCheck(design->Clone(&copy));
  if (!copy) _com_issue_error(E_POINTER);
  if (CComPtr<yvoImage::IContentKey> keyed = QueryOrNull<yvoImage::IContentKey>(copy)) {
    CMD5 md5;
    md5.Update(identity, 16);
    PageDigestDouble(md5, t.sx);
    PageDigestDouble(md5, t.sy);
    PageDigestDouble(md5, t.ox);
    PageDigestDouble(md5, t.oy);
    BYTE digest[16];
    md5.Final(digest);
    GroupImageCheck(keyed->SetContentKey(digest));
  }
  yvoImage::ImageSize frame;
  GroupImageCheck(copy->GetSize(&frame));
  const CPageDesignInfo requested = GetDesignInfo();
  // The requested paper is in inches, while the copy keeps its own units, so both sides are
  // converted before the size is set.
  frame.width = yvoImage::ConvertFrameUnits(requested.width, yvoImage::Inch, frame.units);
  frame.height = yvoImage::ConvertFrameUnits(requested.height, yvoImage::Inch, frame.units);
  frame.angle = 0;
  GroupImageCheck(copy->SetSize(&frame));

  CComPtr<yvoImage::IImageComposite> package = QueryOrNull<yvoImage::IImageComposite>(copy);
  if (!package) return copy;
  LONG count = 0;
  GroupImageCheck(package->GetItemCount(&count));
  for (LONG i = 0; i < count; ++i) {
    // Both are read before either is written: where the engine keeps the element's frame inside
    // its record, the frame is then moved once, not twice.
    yvoImage::TYvoFrame<> elementFrame;
    GroupImageCheck(package->GetItemFrame(GroupImageIndex(i), &elementFrame));
    yvoImage::ItemFrameRecord record;
    GroupImageCheck(package->GetItemRecord(GroupImageIndex(i), &record));
    // Only records of kind 1 carry a frame that is moved here, and a relative one is left alone
    // because the transform works in absolute measures. The element's own frame is moved in either
    // case.
    if (record.kind == 1 && record.frame.units != yvoImage::Relative) {
      GroupImageMove(record.frame, t);
      GroupImageCheck(package->SetItemRecord(GroupImageIndex(i), &record));
    }
    GroupImageMove(elementFrame, t);
    GroupImageCheck(package->SetItemFrame(GroupImageIndex(i), &elementFrame));
  }
  return copy;
}

CComPtr<yvoImage::IImage> CGroupPage::BuildPageImage(int kind) {
  CDesignSets* sets = GetDesignSets();
  // Unknown designs are turned away here with a null image, because GetDesignImage raises an error
  // for them.
  if (!m_groupDocument || !sets || !sets->GroupDesigns().Contains(m_designKey)) return nullptr;
  const bool final = kind == 1 || kind == 2;

  CComPtr<yvoImage::IImage> holder;
  // Without a valid picture the holder stays null and the landscape design is used; otherwise
  // GroupPageMakeHolder sets the orientation from the picture. That has to happen before the
  // design is fetched.
  bool landscape = true;
  if (m_groupDocument->GetPageDocument().IsValidImage(m_picture)) {
    holder = GroupPageMakeHolder(*this, *m_groupDocument, m_picture, kind, final, landscape);
    if (!holder) return nullptr;
  }

  CComPtr<yvoImage::IImage> design = GetDesignImage(true, landscape, final);
  // The fields are filled before the design is parsed, so the element list below is taken from the
  // filled design.
  GroupPageApplyInfoSourceTo(design, *this, final, 0);

  yvoImage::ImageSize size;
  GroupImageCheck(design->GetSize(&size));
  CComPtr<IUnknown> created;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_ItemList, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&created));
  GroupImageCheck(hr);
  // The object is created as a plain IUnknown and put into its running state before the collector
  // interface is asked for.
  GroupImageCheck(OleRun(created));
  CComPtr<yvoImage::IItemCollector> parser;
  hr = created->QueryInterface(uuidof<yvoImage::IItemCollector>(), reinterpret_cast<void**>(&parser));
  if (hr == E_NOINTERFACE) throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", "grouppage", __LINE__);
  GroupImageCheck(hr);
  // The frame is given by its centre: a design of 8 by 10 gets x 4, y 5, width 8 and height 10.
  // The mapping uses that centre as both origin and offset at scale 1.
  const yvoImage::TYvoFrame<> frame{size.units, size.width / 2, size.height / 2, size.width, size.height, 0};
  yvoImage::TYvoFrameMapping mapping;
  mapping.origin = {size.units, frame.x, frame.y};
  mapping.offset = {size.units, frame.x, frame.y};
  mapping.scale = {size.units, 1, 1};
  yvoImage::ItemFrameRecord clip;
  std::memset(static_cast<void*>(&clip), 0, sizeof clip);
  clip.kind = 1;
  clip.frame = frame;
  GroupImageCheck(design->Parse(parser, 0, &mapping, &frame, &clip, 0));

  LONG count = 0;
  GroupImageCheck(parser->get_Count(&count));
  for (LONG i = 0; i < count; ++i) {
    CComPtr<IUnknown> entry;
    GroupImageCheck(parser->Item(GroupImageIndex(i), &entry));
    CComPtr<yvoImage::IImageParseItem> item = QueryOrNull<yvoImage::IImageParseItem>(entry);
    if (!item) _com_issue_error(E_POINTER);
    CComPtr<yvoImage::IImageParseItem> parent;
    GroupImageCheck(item->GetOwner(&parent));
    // An entry without an owner has no composite in which it could be replaced, so it is passed
    // over.
    if (!parent) continue;
    CComPtr<IUnknown> element, parentObject;
    GroupImageCheck(item->GetObject(&element));
    GroupImageCheck(parent->GetObject(&parentObject));
    CComPtr<yvoImage::IImageComposite> package = QueryOrNull<yvoImage::IImageComposite>(parentObject);
    if (!element || !package) continue;
    // This test must come before the next one: an element that offers both holder interfaces would
    // otherwise be given the group picture.
    if (QueryOrNull<yvoImage::ILabelledHolder>(element)) continue;
    if (QueryOrNull<yvoImage::IImageHolder>(element)) {
      CComPtr<yvoImage::IImage> copy = GroupPageCloneElement(package, element);
      CComPtr<yvoImage::IImageHolder> layout = QueryOrNull<yvoImage::IImageHolder>(copy);
      if (!layout) _com_issue_error(E_NOINTERFACE);
      // The holder is null when the group has no valid picture, so the layout's content is then
      // set to nothing.
      GroupImageCheck(layout->SetContent(holder));
      continue;
    }
    if (QueryOrNull<yvoImage::INamesElementOld>(element) ||
        QueryOrNull<yvoImage::INamesElement>(element)) {
      CComPtr<yvoImage::IImage> copy = GroupPageCloneElement(package, element);
      WriteNames(copy);
    }
  }

  if (CComPtr<yvoImage::IContentKey> keyed = QueryOrNull<yvoImage::IContentKey>(design)) {
    // Set last, this key replaces the one from the resize: the finished image is identified by the
    // page's digest, not by its design alone.
    const CPageDigest digest = GetDigest();
    GroupImageCheck(keyed->SetContentKey(digest.data()));
  }
  return design;
}
