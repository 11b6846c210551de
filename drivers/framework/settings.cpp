/*
 * Moves typed settings in and out of the host's property bag by way of VARIANTs. Flags, shorts and
 * longs travel as VT_I4, texts and paper lists as BSTR, so the readers all pass through ReadAs and
 * the writers through WriteVariant. A reader changes its field only on S_OK; S_FALSE is no failure
 * to PropertyPass, which goes on to the next key.
 */
#include "framework/settings.h"

#include "framework/driverutil.h"
#include "oleaut/oleauto.h"

namespace pixdrop {

bool& NewUnits() {
  // Starts as inches. CPaperDlg::OnOK stores each new paper's unit here and CSettingsDlg::OnAdd
  // reads it for the next one.
  static bool newUnits = false;
  return newUnits;
}

const char* ImageExtension(LONG imageFormat) {
  return imageFormat == 1 ? ".tif" : imageFormat == 2 ? ".bmp" : ".jpg";
}

namespace {

// Reads key and converts it to type; S_FALSE when there is nothing usable.
HRESULT ReadAs(IPropertyBag* bag, LPCOLESTR key, VARTYPE type, IErrorLog* log, VARIANT& out) {
  VARIANT value;
  VariantInit(&value);
  HRESULT hr = bag->Read(key, &value, log);
  if (hr == E_FAIL || hr == E_INVALIDARG) {
    VariantClear(&value);
    return S_FALSE;
  }
  if (FAILED(hr)) {
    VariantClear(&value);
    return hr;
  }
  // Converting here lets a bag that keeps its values as text serve number keys too: "300" read as
  // VT_I4 gives 300.
  hr = VariantChangeType(&out, &value, 0, type);
  VariantClear(&value);
  return SUCCEEDED(hr) ? S_OK : S_FALSE;
}

HRESULT ReadLong(IPropertyBag* bag, LPCOLESTR key, IErrorLog* log, LONG& number) {
  VARIANT out;
  VariantInit(&out);
  const HRESULT hr = ReadAs(bag, key, VT_I4, log, out);
  if (hr == S_OK) number = out.lVal;
  VariantClear(&out);
  return hr;
}

// Uses value up: it is cleared whether or not the write succeeds, so callers must not free its
// string themselves.
HRESULT WriteVariant(IPropertyBag* bag, LPCOLESTR key, VARIANT& value) {
  const HRESULT hr = bag->Write(key, &value);
  VariantClear(&value);
  return hr;
}

HRESULT WriteLong(IPropertyBag* bag, LPCOLESTR key, LONG number) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = number;
  return WriteVariant(bag, key, value);
}

}  // namespace

HRESULT ReadTypedProperty(IPropertyBag* bag, LPCOLESTR key, bool& value, IErrorLog* log) {
  LONG number = 0;
  const HRESULT hr = ReadLong(bag, key, log, number);
  if (hr == S_OK) value = number != 0;
  return hr;
}

HRESULT ReadTypedProperty(IPropertyBag* bag, LPCOLESTR key, LONG& value, IErrorLog* log) {
  return ReadLong(bag, key, log, value);
}

HRESULT ReadTypedProperty(IPropertyBag* bag, LPCOLESTR key, short& value, IErrorLog* log) {
  LONG number = 0;
  const HRESULT hr = ReadLong(bag, key, log, number);
  // Only the low 16 bits count, so 65535 reads as -1 and 65541 as 5.
  if (hr == S_OK) value = short(number & 0xFFFF);
  return hr;
}

HRESULT ReadTypedProperty(IPropertyBag* bag, LPCOLESTR key, std::string& value, IErrorLog* log) {
  VARIANT out;
  VariantInit(&out);
  const HRESULT hr = ReadAs(bag, key, VT_BSTR, log, out);
  if (hr == S_OK) value = Narrow(out.bstrVal);
  VariantClear(&out);
  return hr;
}

HRESULT ReadTypedProperty(IPropertyBag* bag, LPCOLESTR key, PaperList& value, IErrorLog* log) {
  std::string text;
  const HRESULT hr = ReadTypedProperty(bag, key, text, log);
  if (hr == S_OK) ParsePaperList(text, value);
  return hr;
}

HRESULT WriteTypedProperty(IPropertyBag* bag, LPCOLESTR key, bool value) {
  return WriteLong(bag, key, value ? 1 : 0);
}

HRESULT WriteTypedProperty(IPropertyBag* bag, LPCOLESTR key, LONG value) {
  return WriteLong(bag, key, value);
}

HRESULT WriteTypedProperty(IPropertyBag* bag, LPCOLESTR key, short value) {
  return WriteLong(bag, key, LONG(value));
}

HRESULT WriteTypedProperty(IPropertyBag* bag, LPCOLESTR key, const std::string& value) {
  VARIANT v;
  VariantInit(&v);
  v.bstrVal = AllocBstr(value);
  // The type becomes VT_BSTR only once there is a string; otherwise the variant carries the error
  // code and clearing it frees nothing.
  if (v.bstrVal) {
    v.vt = VT_BSTR;
  } else {
    v.vt = VT_ERROR;
    v.scode = E_OUTOFMEMORY;
  }
  return WriteVariant(bag, key, v);
}

HRESULT WriteTypedProperty(IPropertyBag* bag, LPCOLESTR key, const PaperList& value) {
  return WriteTypedProperty(bag, key, WritePaperList(value));
}

}  // namespace pixdrop
