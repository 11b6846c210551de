/*
 * Implements the curved text object as a thin shell around an inner CTextObject. The shell holds
 * and checks only kerning, text height, spacing and alignment; calls about characters, runs and
 * labels go straight to the inner object. FinalConstruct must have succeeded before those calls,
 * since they use m_content without a test. SaveOwn and LoadOwn must agree on the order and width
 * of each field, with the inner object's bytes last.
 */
#include "imaging/curvedtext.h"

#include <cmath>

#include "imaging/textobject.h"

namespace yvoImage {

namespace {

// Returns from the calling function on a failed HRESULT. The expression is evaluated once, and the
// do-while makes the macro a single statement, so it also works in an if without braces.
#define CURVED_CHECKED(expr)     \
  do {                           \
    const HRESULT hr_ = (expr);  \
    if (FAILED(hr_)) return hr_; \
  } while (0)

// Writes the value's bytes as they lie in memory, so the argument's type fixes the width in the
// stream. SaveOwn therefore casts the units and the alignment to int32_t, the type LoadOwn reads.
template <class T>
HRESULT CurvedWrite(IStream* stream, const T& value) {
  return detail::WriteBytes(stream, &value, sizeof value);
}
template <class T>
HRESULT CurvedRead(IStream* stream, T* value) {
  return detail::ReadBytes(stream, value, sizeof *value);
}

constexpr char kCurvedMagic[4] = {'Y', 'V', 'C', 'T'};
// Raise this when the field layout changes; LoadOwn accepts exactly this number and answers any
// other with STG_E_OLDFORMAT.
constexpr uint16_t kCurvedVersion = 1;

}  // namespace

HRESULT CCurvedText::FinalConstruct() {
  velmora::com::CComObject<CTextObject>* content = nullptr;
  CURVED_CHECKED(velmora::com::CComObject<CTextObject>::CreateInstance(&content));
  // m_text takes the reference that keeps the object alive; m_content is a plain second pointer to
  // the same object, for the members the interface does not offer.
  m_text = static_cast<ITextObject*>(content);
  m_content = content;
  return S_OK;
}

const CTextObject* CCurvedText::Content() const { return m_content; }

STDMETHODIMP CCurvedText::GetKerning(double* factor) {
  if (!factor) return E_POINTER;
  *factor = m_kerning;
  return S_OK;
}
STDMETHODIMP CCurvedText::SetKerning(double factor) {
  // The finiteness test is needed for NaN, which compares false with < 0 and would slip through.
  // Zero is accepted.
  if (!std::isfinite(factor) || factor < 0) return E_INVALIDARG;
  m_kerning = factor;
  return S_OK;
}
STDMETHODIMP CCurvedText::GetTextHeight(TextSizeUnit* height) {
  if (!height) return E_POINTER;
  *height = m_height;
  return S_OK;
}
STDMETHODIMP CCurvedText::SetTextHeight(const TextSizeUnit* height) {
  if (!height) return E_POINTER;
  // The units are tested as a range, which relies on Device being the first and Twip the last
  // value of their enumeration.
  if (height->units < Device || height->units > Twip || !std::isfinite(height->value) || height->value < 0)
    return E_INVALIDARG;
  m_height = *height;
  return S_OK;
}
STDMETHODIMP CCurvedText::GetSpacing(double* factor) {
  if (!factor) return E_POINTER;
  *factor = m_spacing;
  return S_OK;
}
STDMETHODIMP CCurvedText::SetSpacing(double factor) {
  if (!std::isfinite(factor) || factor < 0) return E_INVALIDARG;
  m_spacing = factor;
  return S_OK;
}
STDMETHODIMP CCurvedText::GetAlignment(LONG* alignment) {
  if (!alignment) return E_POINTER;
  *alignment = m_alignment;
  return S_OK;
}
STDMETHODIMP CCurvedText::SetAlignment(LONG alignment) {
  if (alignment < 0 || alignment > 2) return E_INVALIDARG;
  m_alignment = alignment;
  return S_OK;
}

// From here on arguments are passed along unchecked, and the inner object's result is returned as
// it is.
STDMETHODIMP CCurvedText::GetLength(LONG* length) { return m_content->GetLength(length); }
STDMETHODIMP CCurvedText::GetText(LONG start, LONG count, BSTR* text) {
  return m_content->GetText(start, count, text);
}
STDMETHODIMP CCurvedText::EnumRuns(LONG start, LONG count, LONG flags, IEnumTextRuns** runs) {
  return m_content->EnumRuns(start, count, flags, runs);
}
STDMETHODIMP CCurvedText::GetRunFormat(LONG start, LONG count, TextRunFormat* format) {
  return m_content->GetRunFormat(start, count, format);
}
STDMETHODIMP CCurvedText::SetRunFormat(LONG start, LONG count, const TextRunFormat* format) {
  return m_content->SetRunFormat(start, count, format);
}
STDMETHODIMP CCurvedText::DeleteRange(LONG start, LONG count) { return m_content->DeleteRange(start, count); }
STDMETHODIMP CCurvedText::SetCaret(LONG index) { return m_content->SetCaret(index); }
STDMETHODIMP CCurvedText::SetAppendFormat(const TextRunFormat* format) {
  return m_content->SetAppendFormat(format);
}
STDMETHODIMP CCurvedText::AppendText(const WCHAR* text, LONG count) {
  return m_content->AppendText(text, count);
}
STDMETHODIMP CCurvedText::GetAppendFormat(TextRunFormat* format) {
  return m_content->GetAppendFormat(format);
}

STDMETHODIMP CCurvedText::EnumLabelNames(LONG start, LONG count, IEnumTextNames** names) {
  return m_content->EnumLabelNames(start, count, names);
}
STDMETHODIMP CCurvedText::EnumLabelRanges(LONG start, LONG count, BSTR name, IEnumTextRuns** ranges) {
  return m_content->EnumLabelRanges(start, count, name, ranges);
}
STDMETHODIMP CCurvedText::SetLabel(LONG start, LONG count, BSTR name) {
  return m_content->SetLabel(start, count, name);
}

HRESULT CCurvedText::SaveOwn(IStream* stream) const {
  // The shell's fields take 4 + 2 + 8 + 4 + 8 + 8 + 4 = 38 bytes, and the inner object's data
  // follows directly.
  CURVED_CHECKED(detail::WriteBytes(stream, kCurvedMagic, 4));
  CURVED_CHECKED(CurvedWrite(stream, kCurvedVersion));
  CURVED_CHECKED(CurvedWrite(stream, m_kerning));
  CURVED_CHECKED(CurvedWrite(stream, int32_t(m_height.units)));
  CURVED_CHECKED(CurvedWrite(stream, m_height.value));
  CURVED_CHECKED(CurvedWrite(stream, m_spacing));
  CURVED_CHECKED(CurvedWrite(stream, int32_t(m_alignment)));
  // The content keeps its characters, runs, labels and typing format in its own bytes.
  return m_content->Save(stream, FALSE);
}

HRESULT CCurvedText::LoadOwn(IStream* stream) {
  char magic[4];
  uint16_t version = 0;
  // Everything is read into locals first, so a short or damaged stream leaves the shell's own
  // settings untouched.
  double kerning = 1, heightValue = 0, spacing = 1;
  int32_t units = 0, alignment = 0;
  CURVED_CHECKED(detail::ReadBytes(stream, magic, 4));
  if (std::memcmp(magic, kCurvedMagic, 4) != 0) return STG_E_DOCFILECORRUPT;
  CURVED_CHECKED(CurvedRead(stream, &version));
  if (version != kCurvedVersion) return STG_E_OLDFORMAT;
  CURVED_CHECKED(CurvedRead(stream, &kerning));
  CURVED_CHECKED(CurvedRead(stream, &units));
  CURVED_CHECKED(CurvedRead(stream, &heightValue));
  CURVED_CHECKED(CurvedRead(stream, &spacing));
  CURVED_CHECKED(CurvedRead(stream, &alignment));
  // These are the same limits the setters enforce, so a stream cannot bring in a value that a
  // caller could not set.
  if (!std::isfinite(kerning) || kerning < 0 || units < Device || units > Twip ||
      !std::isfinite(heightValue) || heightValue < 0 || !std::isfinite(spacing) || spacing < 0 ||
      alignment < 0 || alignment > 2)
    return STG_E_DOCFILECORRUPT;
  // The inner object loads before the members are assigned; if it fails, kerning, height, spacing
  // and alignment keep their old values.
  CURVED_CHECKED(m_content->Load(stream));
  m_kerning = kerning;
  m_height = TextSizeUnit{units, heightValue};
  m_spacing = spacing;
  m_alignment = alignment;
  return S_OK;
}

}  // namespace yvoImage

#undef CURVED_CHECKED
