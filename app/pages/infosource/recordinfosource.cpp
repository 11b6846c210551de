/*
 * Gives the sources of single job records their common ways to turn document data into field
 * answers. Texts go out through StoreText or StoreIfNotEmpty; the latter treats an empty text as
 * no answer, so a caller can try elsewhere. The image and pre-order lookups map names to document
 * calls, while the Ask methods pass a name on to a detail pair, a chain of folders or the whole
 * job. A lookup returns false when it has nothing to give, and the order of the fallback is left
 * to the caller.
 */
#include "pages/infosource/recordinfosource.h"

#include <cmath>
#include <set>
#include <string>
#include <unordered_set>

#include "com/comdef.h"
#include "core/dateutils.h"
#include "core/pathutils.h"

namespace {

bool Is(LPCWSTR name, LPCWSTR known) { return FieldNameEquals(name, known); }

CString Decimal(int number) {
  CString text;
  text.Format(u"%d", number);
  return text;
}

}  // namespace

CString FormatCorrectionsText(const CColorCorrect& c) {
  CString text;
  text.Format(u"I%dC%dR%dG%dB%dS%d", c.intensity, c.contrast, c.red, c.green, c.blue, c.saturation);
  return text;
}

CString FormatPaddedImageNumber(int index, int imageCount) {
  // The digit count is taken in single precision, as the stored labels were made with it.
  int width = 1;
  // 150 images give log10 of about 2.18, cut to 2, plus 1 makes width 3, so index 7 becomes "007".
  // A count below 1 keeps width 1, as it has no usable logarithm.
  if (imageCount >= 1) width = int(std::trunc(std::log10(float(imageCount)))) + 1;
  // Widened before negating, because the lowest int has no positive counterpart in int.
  const long long magnitude = index < 0 ? -static_cast<long long>(index) : index;
  std::u16string digits;
  for (char c : std::to_string(magnitude)) digits += char16_t(c);
  // Padding only adds zeros; a number longer than the width is kept whole. The minus sign comes
  // afterwards and does not count, so -7 at width 3 is "-007".
  if (int(digits.size()) < width) digits.insert(0, size_t(width) - digits.size(), u'0');
  if (index < 0) digits.insert(0, 1, u'-');
  return CString(digits.c_str(), int(digits.size()));
}

bool CRecordInfoSource::StoreText(VARIANT* value, const CString& text) {
  HRESULT hr = VariantClear(value);
  if (FAILED(hr)) _com_issue_error(hr);
  // The text is copied by length, not up to a terminator, and the variant owns the copy once
  // bstrVal is set.
  BSTR copy = SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
  if (!copy) _com_issue_error(E_OUTOFMEMORY);
  value->vt = VT_BSTR;
  value->bstrVal = copy;
  return true;
}

bool CRecordInfoSource::StoreIfNotEmpty(VARIANT* value, const CString& text) {
  return !text.IsEmpty() && StoreText(value, text);
}

bool CRecordInfoSource::LookupImageField(const CObjectID& image, LPCWSTR name, VARIANT* value) {
  // An empty id means the record has no image, so every image name is refused before the document
  // is asked.
  if (image.IsEmpty()) return false;
  if (Is(name, u"imageno")) return StoreIfNotEmpty(value, Decimal(m_document->GetImageIndex(image)));
  if (Is(name, u"imageno0"))
    return StoreIfNotEmpty(
        value, FormatPaddedImageNumber(m_document->GetImageIndex(image), m_document->GetImageCount(-2)));
  if (Is(name, u"imagetag")) return StoreIfNotEmpty(value, m_document->GetImageText(image, 0));
  if (Is(name, u"imagefilename"))
    return StoreIfNotEmpty(value, PathGetFileName(m_document->GetImageText(image, 1)));
  if (Is(name, u"imagepathfilename")) return StoreIfNotEmpty(value, m_document->GetImageName(image));
  if (Is(name, u"pose")) {
    CString joined;
    bool first = true;
    for (const CString& pose : m_document->GetImagePoses(image)) {
      if (!first) joined += u"; ";
      joined += pose;
      first = false;
    }
    return StoreIfNotEmpty(value, joined);
  }
  return false;
}

bool CRecordInfoSource::LookupPreOrderField(const CTypedObjectID& object, LPCWSTR name, VARIANT* value) {
  CInfoSourceDocument& doc = *m_document;
  // Singular names such as ordercode ask with none and plural ones such as orderscode with all;
  // "order" itself also uses all.
  const CString none;
  const CString all(kAllPreOrderSets);
  if (Is(name, u"order"))
    return StoreIfNotEmpty(value, doc.IsDatabaseJob() ? doc.GetObjectOrdersText(object, all)
                                                      : doc.BuildObjectOrdersText(object, all));
  // Stored without the empty test, since "0" is a real answer: this name is always answered.
  if (Is(name, u"retouch")) return StoreText(value, doc.IsRetouchPending(object) ? u"1" : u"0");
  if (Is(name, u"ordercode")) return StoreIfNotEmpty(value, doc.GetPreOrderCodes(object, none));
  if (Is(name, u"orderscode")) return StoreIfNotEmpty(value, doc.GetPreOrderCodes(object, all));
  if (Is(name, u"orderdecoded") || Is(name, u"orderdescription") || Is(name, u"package"))
    return StoreIfNotEmpty(value, doc.GetPreOrderDescription(object, none));
  if (Is(name, u"ordersdecoded") || Is(name, u"ordersdescription") || Is(name, u"packages"))
    return StoreIfNotEmpty(value, doc.GetPreOrderDescription(object, all));
  if (Is(name, u"ordercost") || Is(name, u"orderscost")) {
    const CString& set = Is(name, u"ordercost") ? none : all;
    // Without a pre-order the cost is left unanswered instead of being shown as a price; orderpaid
    // is guarded the same way, so "0" there means an unpaid pre-order, not a missing one.
    if (!doc.HasPreOrder(object, set)) return false;
    return StoreIfNotEmpty(value, FormatCurrency(doc.GetOrderItemPrice(object, set)));
  }
  if (Is(name, u"orderpaid")) {
    if (!doc.HasPreOrder(object, none)) return false;
    return StoreText(value, Decimal(doc.IsPreOrderPaid(object, none) ? 1 : 0));
  }
  if (Is(name, u"ordercomment")) return StoreIfNotEmpty(value, doc.GetPreOrderComment(object, none));
  return false;
}

bool CRecordInfoSource::AskPair(const CInfoDetailsPtr& pair, LPCWSTR name, int flags, VARIANT* value,
                                int mode) {
  return pair && m_document->GetInfoValue(*pair, name, flags, value, mode);
}

bool CRecordInfoSource::AskLevel(const CInfoDetailsPtr& pair, LPCWSTR name, int flags, VARIANT* value,
                                 int mode) {
  if (!pair) return false;
  // The answer goes into a local variant first, so a refusal or an empty answer leaves value as it
  // was for the next level. AskPair, by contrast, passes value straight through.
  _variant_t answer;
  if (!m_document->GetInfoValue(*pair, name, flags, &answer, mode) || answer.vt == VT_EMPTY) return false;
  // The old content must be released before the assignment, which overwrites the variant bitwise
  // and takes over the answer's ownership.
  HRESULT hr = VariantClear(value);
  if (FAILED(hr)) _com_issue_error(hr);
  *value = answer.Detach();
  return true;
}

bool CRecordInfoSource::AskFolderWalk(const CObjectID& folder, LPCWSTR name, int flags, VARIANT* value,
                                      int mode) {
  std::set<CString> visited;
  // The nearest folder with a value wins. If A's parent is B and B's parent is A, both are asked
  // once and the second visit to A ends the walk.
  for (CObjectID id = folder; !id.IsEmpty(); id = m_document->GetFolderParent(id)) {
    if (!visited.insert(id).second) break;
    if (AskLevel(m_document->GetFolderDetailPair(id), name, flags, value, mode)) return true;
  }
  return false;
}

bool CRecordInfoSource::AskDocument(LPCWSTR name, int flags, VARIANT* value, int mode) {
  return m_document->LookupDocumentField(nullptr, name, flags, value, mode);
}
