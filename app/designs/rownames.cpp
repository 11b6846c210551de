#include "designs/rownames.h"

#include "com/comdef.h"

RowNameSettings RowNames::GetRows() { return m_rows; }

void RowNames::SetRows(const RowNameSettings& rows) { m_rows = rows; }

namespace {

_variant_t RowNamesRead(yvoImage::IImage* image, const char16_t* name) {
  _variant_t value;
  const HRESULT hr = image->GetNamedValue(_bstr_t(name), &value);
  if (FAILED(hr)) _com_issue_error(hr);
  return value;
}

int RowNamesReadNumber(yvoImage::IImage* image, const char16_t* name, int fallback) {
  _variant_t value = RowNamesRead(image, name);
  if (value.vt == VT_EMPTY) return fallback;
  if (value.vt != VT_I2) {
    const HRESULT hr = VariantChangeType(&value, &value, 0, VT_I2);
    if (FAILED(hr)) _com_issue_error(hr);
  }
  return value.iVal;
}

QString RowNamesReadText(yvoImage::IImage* image, const char16_t* name, const QString& fallback) {
  _variant_t value = RowNamesRead(image, name);
  if (value.vt == VT_EMPTY) return fallback;
  if (value.vt != VT_BSTR) {
    const HRESULT hr = VariantChangeType(&value, &value, 0, VT_BSTR);
    if (FAILED(hr)) _com_issue_error(hr);
  }
  if (!value.bstrVal) return QString();
  return QString::fromUtf16(value.bstrVal, int(SysStringLen(value.bstrVal)));
}

void RowNamesWrite(yvoImage::IImage* image, const char16_t* name, const _variant_t& value) {
  const HRESULT hr = image->SetNamedValue(_bstr_t(name), value);
  if (FAILED(hr)) _com_issue_error(hr);
}

void RowNamesWriteNumber(yvoImage::IImage* image, const char16_t* name, int value) {
  RowNamesWrite(image, name, _variant_t(SHORT(value)));
}

void RowNamesWriteText(yvoImage::IImage* image, const char16_t* name, const QString& text) {
  BSTR bstr = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.utf16()), UINT(text.size()));
  if (!bstr) _com_issue_error(E_OUTOFMEMORY);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  value.bstrVal = bstr;
  _variant_t owned(value, false);
  RowNamesWrite(image, name, owned);
}

}  // namespace

ImageRowNames::~ImageRowNames() {
  m_cached.reset();
  m_image.Release();
}

RowNameSettings ImageRowNames::GetRows() {
  if (!m_cached) m_cached = std::make_unique<RowNameSettings>(ReadSettings());
  return *m_cached;
}

void ImageRowNames::SetRows(const RowNameSettings& rows) {
  WriteSettings(rows);
  if (m_cached) *m_cached = rows;
}

RowNameSettings ImageRowNames::ReadSettings() {
  if (!m_image) _com_issue_error(E_POINTER);
  yvoImage::IImage* image = m_image;
  RowNameSettings s;
  s.on = RowNamesReadNumber(image, u"On", 0) != 0;
  s.naming = RowNamesReadNumber(image, u"Naming", 0);
  s.order = RowNamesReadNumber(image, u"Order", 0);
  s.backNameOn = RowNamesReadNumber(image, u"BackNameOn", 0) != 0;
  s.backName = RowNamesReadText(image, u"BackName", QString());
  s.frontNameOn = RowNamesReadNumber(image, u"FrontNameOn", 0) != 0;
  s.frontName = RowNamesReadText(image, u"FrontName", QString());
  s.override1On = RowNamesReadNumber(image, u"Override1On", 0) != 0;
  s.override1Single = RowNamesReadText(image, u"Override1Single", QString());
  s.override3On = RowNamesReadNumber(image, u"Override3On", 0) != 0;
  s.override3Middle = RowNamesReadText(image, u"Override3Middle", QString());
  s.replaceRow = RowNamesReadText(image, u"ReplaceRow", QString());
  s.prepend = RowNamesReadText(image, u"Prepend", QString());
  s.append = RowNamesReadText(image, u"Append", QString());
  s.delimiter = RowNamesReadText(image, u"Delimiter", QStringLiteral(": "));
  return s;
}

void ImageRowNames::WriteSettings(const RowNameSettings& s) {
  if (!m_image) _com_issue_error(E_POINTER);
  yvoImage::IImage* image = m_image;
  RowNamesWriteNumber(image, u"On", s.on ? 1 : 0);
  RowNamesWriteNumber(image, u"Naming", s.naming);
  RowNamesWriteNumber(image, u"Order", s.order);
  RowNamesWriteNumber(image, u"BackNameOn", s.backNameOn ? 1 : 0);
  RowNamesWriteText(image, u"BackName", s.backName);
  RowNamesWriteNumber(image, u"FrontNameOn", s.frontNameOn ? 1 : 0);
  RowNamesWriteText(image, u"FrontName", s.frontName);
  RowNamesWriteNumber(image, u"Override1On", s.override1On ? 1 : 0);
  RowNamesWriteText(image, u"Override1Single", s.override1Single);
  RowNamesWriteNumber(image, u"Override3On", s.override3On ? 1 : 0);
  RowNamesWriteText(image, u"Override3Middle", s.override3Middle);
  RowNamesWriteText(image, u"ReplaceRow", s.replaceRow);
  RowNamesWriteText(image, u"Prepend", s.prepend);
  RowNamesWriteText(image, u"Append", s.append);
  RowNamesWriteText(image, u"Delimiter", s.delimiter);
}
