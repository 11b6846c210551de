/*
 * Both names interfaces end in the same three Do methods, which keep the rows in m_rows and add a
 * line to m_log for each call that succeeds. The older flag changes only the prefix of that line,
 * so a row added through one interface can be extended or reset through the other. SaveOwn and
 * LoadOwn must keep to one layout: the row count, then for each row its caption, its name count
 * and its names.
 */
#include "imaging/nameselement.h"

#include <string>

#include "com/atlbase.h"

namespace yvoImage {

namespace {

std::u16string NamesText(BSTR text) {
  // A null BSTR counts as empty text. The explicit length keeps characters after an embedded null.
  return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

HRESULT NamesWriteText(IStream* stream, const std::u16string& text) {
  return detail::WriteText(stream, text);
}

}  // namespace

namespace detail {

template <class Face, bool Older>
STDMETHODIMP NamesFace<Face, Older>::AddRow(BSTR caption, LONG* row) {
  return Element().DoAddRow(Older, caption, row);
}
template <class Face, bool Older>
STDMETHODIMP NamesFace<Face, Older>::AddName(LONG row, BSTR text, LONG* index) {
  return Element().DoAddName(Older, row, text, index);
}
template <class Face, bool Older>
STDMETHODIMP NamesFace<Face, Older>::ResetNames() {
  return Element().DoReset(Older);
}

// The members are defined in this file, so these two instantiations supply them to code that sees
// only the header.
template class NamesFace<INamesElement, false>;
template class NamesFace<INamesElementOld, true>;

}  // namespace detail

HRESULT CNamesElement::DoAddRow(bool older, BSTR caption, LONG* row) {
  m_rows.push_back({NamesText(caption), {}});
  m_log += (older ? u"old/row:" : u"new/row:") + NamesText(caption) + u"\n";
  if (row) *row = LONG(m_rows.size()) - 1;
  return S_OK;
}

HRESULT CNamesElement::DoAddName(bool older, LONG row, BSTR text, LONG* index) {
  // Refused before anything changes, so a bad row index leaves neither a name nor a log line.
  if (row < 0 || size_t(row) >= m_rows.size()) return E_INVALIDARG;
  m_rows[size_t(row)].names.push_back(NamesText(text));
  // Digits and the minus sign are ASCII, so widening them char by char gives correct UTF-16.
  const std::string number = std::to_string(row);
  m_log += (older ? u"old/name:" : u"new/name:") + std::u16string(number.begin(), number.end()) + u":" +
           NamesText(text) + u"\n";
  if (index) *index = LONG(m_rows[size_t(row)].names.size()) - 1;
  return S_OK;
}

HRESULT CNamesElement::DoReset(bool older) {
  m_rows.clear();
  m_log += older ? u"old/reset\n" : u"new/reset\n";
  return S_OK;
}

STDMETHODIMP CNamesElement::GetCallLog(VARIANT* calls) {
  if (!calls) return E_POINTER;
  VariantInit(calls);
  calls->vt = VT_BSTR;
  calls->bstrVal = SysAllocStringLen(m_log.data(), UINT(m_log.size()));
  return calls->bstrVal ? S_OK : E_OUTOFMEMORY;
}

// The rows travel with the element, so a copy shows what the original showed; the call log is
// the one object's own.
HRESULT CNamesElement::SaveOwn(IStream* stream) const {
  const uint32_t rows = uint32_t(m_rows.size());
  HRESULT hr = detail::WriteBytes(stream, &rows, 4);
  // After the first failure the loops run on without writing, and that failure is returned.
  for (const Row& row : m_rows) {
    if (SUCCEEDED(hr)) hr = NamesWriteText(stream, row.caption);
    const uint32_t names = uint32_t(row.names.size());
    if (SUCCEEDED(hr)) hr = detail::WriteBytes(stream, &names, 4);
    for (const std::u16string& name : row.names)
      if (SUCCEEDED(hr)) hr = NamesWriteText(stream, name);
  }
  return hr;
}

HRESULT CNamesElement::CopyOwn(const CDesignItem& from) {
  // The cast is unchecked: from must be a CNamesElement.
  m_rows = static_cast<const CNamesElement&>(from).m_rows;
  return S_OK;
}

HRESULT CNamesElement::LoadOwn(IStream* stream) {
  m_rows.clear();
  uint32_t rows = 0;
  HRESULT hr = detail::ReadBytes(stream, &rows, 4);
  for (uint32_t r = 0; SUCCEEDED(hr) && r < rows; ++r) {
    Row row;
    hr = detail::ReadText(stream, &row.caption);
    uint32_t names = 0;
    if (SUCCEEDED(hr)) hr = detail::ReadBytes(stream, &names, 4);
    for (uint32_t n = 0; SUCCEEDED(hr) && n < names; ++n) {
      std::u16string name;
      hr = detail::ReadText(stream, &name);
      row.names.push_back(std::move(name));
    }
    // A row joins only once read whole; rows read before a failure stay.
    if (SUCCEEDED(hr)) m_rows.push_back(std::move(row));
  }
  return hr;
}

}  // namespace yvoImage
