/*
 * Keeps two maps of texts and answers an output driver from them over COM: m_texts by number and
 * m_formats by template. The driver names its templates with Require; UpdateInfo and UpdateFormats
 * then fill in values from the current info source, and the two get_Value calls only look up what
 * is stored. An answer is therefore as fresh as the last update.
 */
#include "output/pixdropinfosource.h"

#include "oleaut/oleauto.h"
#include "pages/infosource/infosource.h"

namespace {

BSTR PixdropInfoBstr(const CString& text) {
  return SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
}

// An absent text still hands out an empty string, with S_FALSE to tell it from a stored empty one,
// which gets S_OK. The caller owns the string and has to free it.
HRESULT PixdropInfoAnswer(const CString* text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = PixdropInfoBstr(text ? *text : CString());
  if (!*out) return E_OUTOFMEMORY;
  return text ? S_OK : S_FALSE;
}

// Ties a text's number to the object and field it is looked up by; object is null where the field
// is asked for without one.
struct PixdropInfoRow {
  int index;
  const char16_t* object;
  const char16_t* field;
};

// The order in which the subject-level texts are asked.
const PixdropInfoRow kPixdropSubjectRows[] = {
    {infoSubjectKey, nullptr, u"key"},
    {infoSubjectFirstname, nullptr, u"firstname"},
    {infoSubjectLastname, nullptr, u"lastname"},
    {infoMerchantCode, nullptr, u"merchantcode"},
    {infoMerchantDescription, nullptr, u"merchantdescription"},
    {infoFolderKey, u"folder", u"key"},
    {infoFolderName, u"folder", u"name"},
    {infoOrderKey, u"order", u"key"},
    {infoOrderDate, u"order", u"date"},
    {infoOrderDateTime, u"order", u"datetimez"},
    {infoDeliveryFirstname, u"order", u"firstname"},
    {infoDeliveryLastname, u"order", u"lastname"},
    {infoDeliveryAddress, u"order", u"address"},
    {infoDeliveryCity, u"order", u"city"},
    {infoDeliveryState, u"order", u"state"},
    {infoDeliveryPostal, u"order", u"postal"},
    {infoDeliveryCountry, u"order", u"country"},
    {infoDeliveryCountryCode, u"order", u"countrycode"},
    {infoDeliveryEmail, u"order", u"email"},
    {infoDeliveryCode, u"order", u"deliverycode"},
};

}  // namespace

// Leaves text untouched when it returns false. A value that is not a string is converted in place,
// so the one VariantClear at the end frees either form.
bool LookupInfoText(CInfoSource* info, LPCWSTR object, LPCWSTR field, CString& text) {
  if (!info) return false;
  VARIANT value;
  VariantInit(&value);
  if (!info->LookupField(object, field, kFieldObject, &value, kFieldModeText)) {
    VariantClear(&value);
    return false;
  }
  bool answered = false;
  if (value.vt == VT_BSTR) {
    text = CString(value.bstrVal ? value.bstrVal : u"", value.bstrVal ? int(SysStringLen(value.bstrVal)) : 0);
    answered = true;
  } else if (SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR))) {
    text = CString(value.bstrVal ? value.bstrVal : u"", value.bstrVal ? int(SysStringLen(value.bstrVal)) : 0);
    answered = true;
  }
  VariantClear(&value);
  return answered;
}

STDMETHODIMP CPixdropInfoSource::QueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  // One pointer serves all three ids, which keeps the IUnknown identity constant as COM requires.
  if (iid == IID_IUnknown || iid == uuidof<IPixdropInfoSource>() || iid == uuidof<IPixdropInfoSource2>()) {
    *ppv = static_cast<IPixdropInfoSource2*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CPixdropInfoSource::AddRef() { return ++m_refs; }

STDMETHODIMP_(ULONG) CPixdropInfoSource::Release() {
  // The count is kept in a local because m_refs is gone after the delete.
  const ULONG left = --m_refs;
  if (left == 0) delete this;
  return left;
}

STDMETHODIMP CPixdropInfoSource::get_Value(int index, BSTR* p_value) {
  const auto found = m_texts.find(index);
  return PixdropInfoAnswer(found != m_texts.end() ? &found->second : nullptr, p_value);
}

STDMETHODIMP CPixdropInfoSource::Require(BSTR format) {
  // emplace leaves a format that is already required, and its expanded value, alone. A new one
  // answers an empty text with S_OK until the next UpdateFormats.
  m_formats.emplace(CString(format ? format : u"", format ? int(SysStringLen(format)) : 0), CString());
  return S_OK;
}

STDMETHODIMP CPixdropInfoSource::get_Value(BSTR format, BSTR* p_value) {
  const auto found = m_formats.find(CString(format ? format : u"", format ? int(SysStringLen(format)) : 0));
  return PixdropInfoAnswer(found != m_formats.end() ? &found->second : nullptr, p_value);
}

void CPixdropInfoSource::Forget(std::initializer_list<int> indexes) {
  for (const int index : indexes) m_texts.erase(index);
}

void CPixdropInfoSource::UpdateInfo(CInfoSource* info) {
  for (const PixdropInfoRow& row : kPixdropSubjectRows) {
    // Erased first, so a field this info does not answer is absent instead of left over from the
    // last subject. A null info erases the text of every row. Texts set under other numbers stay.
    m_texts.erase(row.index);
    CString text;
    if (LookupInfoText(info, row.object, row.field, text)) m_texts[row.index] = text;
  }
  UpdateFormats(info);
}

void CPixdropInfoSource::UpdateFormats(CInfoSource* info) {
  for (auto& [format, value] : m_formats) value = info ? info->ExpandTokens(format) : CString();
}

void CPixdropInfoSource::Clear() {
  m_texts.clear();
  for (auto& entry : m_formats) entry.second.Empty();
}
