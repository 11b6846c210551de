/*
 * Reads and writes VARIANT properties as values of the one registry key that Open attaches. Text
 * is stored as REG_SZ and numbers as REG_DWORD, except negative numbers, which go out as decimal
 * text; Read converts either form to the type the caller asks for. The object is reference counted
 * and closes its key when the last reference goes.
 */
#include "core/propertybagreg.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/win32api.h"
#include "oleaut/oleauto.h"

namespace yvo {

namespace {

// Any one of these bits is enough to make Open create the key.
constexpr REGSAM kWriteAccess = 0x20006;
// Access bits outside this mask, such as 0x0100, are dropped before the registry is called.
constexpr REGSAM kAccessMask = 0x2001F;
// Type numbers from here on are no VARIANT type the bag knows.
constexpr VARTYPE kFirstUnknownType = 42;

// Error 2 becomes 0x80070002. Success would become 0x80070000, a failure code, so callers test for
// success first.
HRESULT FromWin32(LSTATUS status) { return HRESULT(0x80070000u | (DWORD(status) & 0xFFFF)); }

}  // namespace

PropertyBagReg::~PropertyBagReg() { Close(); }

void PropertyBagReg::Close() {
  if (m_key) RegCloseKey(m_key);
  // Clearing the handle makes a second Close harmless and lets Open attach another key.
  m_key = nullptr;
}

HRESULT PropertyBagReg::Open(HKEY parent, LPCWSTR subkey, REGSAM access) {
  if (m_key) return E_UNEXPECTED;
  const REGSAM masked = access & kAccessMask;
  HKEY key = nullptr;
  const LSTATUS status = (access & kWriteAccess)
                             ? RegCreateKeyExW(parent, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, masked,
                                               nullptr, &key, nullptr)
                             : RegOpenKeyExW(parent, subkey, 0, masked, &key);
  if (status != ERROR_SUCCESS) return FromWin32(status);
  // Set only on success, so after a failed Open the bag is still closed and Open may be tried
  // again.
  m_key = key;
  return S_OK;
}

HRESULT PropertyBagReg::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPropertyBag) {
    *object = static_cast<IPropertyBag*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG PropertyBagReg::AddRef() { return ++m_refs; }

ULONG PropertyBagReg::Release() {
  // The count is kept in a local because the object, with its member, is gone after the delete.
  const ULONG refs = --m_refs;
  if (refs == 0) delete this;
  return refs;
}

// The type in value on entry is the type asked for; VT_EMPTY takes what the registry holds, as
// VT_BSTR or VT_UI4. A missing property clears value and answers E_INVALIDARG.
HRESULT PropertyBagReg::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  if (!value) return E_POINTER;
  if (!m_key) {
    VariantClear(value);
    return E_INVALIDARG;
  }
  std::vector<BYTE> data(64);
  DWORD type = REG_NONE;
  DWORD bytes = DWORD(data.size());
  LSTATUS status = QueryRegistryValue(m_key, name, nullptr, &type, data.data(), &bytes);
  // The value may grow between two queries: ask again until the buffer holds it.
  while (status == ERROR_MORE_DATA) {
    data.resize(bytes);
    bytes = DWORD(data.size());
    status = QueryRegistryValue(m_key, name, nullptr, &type, data.data(), &bytes);
  }
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) {
    VariantClear(value);
    return E_INVALIDARG;
  }
  if (status != ERROR_SUCCESS) {
    VariantClear(value);
    return FromWin32(status);
  }

  switch (type) {
    case REG_SZ: {
      // The stored text less its terminating unit; the length comes from the size alone, and
      // an empty value (no terminator either) gives the empty text.
      const char16_t* chars = reinterpret_cast<const char16_t*>(data.data());
      // Eight bytes are four units, so three characters remain; 0 bytes give 0 rather than
      // wrapping below zero.
      const size_t n = bytes / 2 > 0 ? bytes / 2 - 1 : 0;
      VARIANT text;
      VariantInit(&text);
      text.vt = VT_BSTR;
      text.bstrVal = SysAllocStringLen(chars, UINT(n));
      if (!text.bstrVal) return E_OUTOFMEMORY;
      if (value->vt == VT_EMPTY) {
        VariantClear(value);
        *value = text;
        // The string now belongs to the caller, so text is not cleared on this path.
        return S_OK;
      }
      // The conversion makes its own copy, so text is freed whatever the outcome.
      const HRESULT hr = VariantChangeType(value, &text, 0, value->vt);
      VariantClear(&text);
      return hr;
    }
    case REG_DWORD: {
      DWORD number = 0;
      // A value stored with fewer than four bytes leaves the rest of number at zero, and a longer
      // one is cut.
      std::memcpy(&number, data.data(), std::min<size_t>(bytes, sizeof number));
      VARIANT source;
      VariantInit(&source);
      const VARTYPE asked = value->vt;
      // The stored bits 0xFFFFFFFF mean -1 to a caller asking for VT_I4 but 4294967295 to others.
      // Starting from the unsigned form would make the conversion to a signed type overflow.
      const bool signedAsked =
          asked == VT_I1 || asked == VT_I2 || asked == VT_I4 || asked == VT_I8 || asked == VT_INT;
      if (signedAsked) {
        source.vt = VT_I4;
        source.lVal = LONG(number);
      } else {
        source.vt = VT_UI4;
        source.ulVal = number;
      }
      if (asked == VT_EMPTY) {
        *value = source;
        return S_OK;
      }
      return VariantChangeType(value, &source, 0, asked);
    }
    case REG_NONE:
      VariantClear(value);
      return E_INVALIDARG;
    default:
      // REG_BINARY (3) fails with value left as it was; REG_QWORD (11) clears value and reports an
      // invalid data type.
      if (type <= 10) return E_FAIL;
      VariantClear(value);
      return FromWin32(ERROR_INVALID_DATATYPE);
  }
}

HRESULT PropertyBagReg::Write(LPCOLESTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  // The comparison also turns away array and by-reference variants, whose flag bits make vt far
  // larger than 42. The caller's value is cleared in this case.
  if (!m_key || value->vt >= kFirstUnknownType) {
    VariantClear(value);
    return E_FAIL;
  }
  auto writeDword = [&](DWORD number) {
    return RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  };
  auto writeText = [&](const std::u16string& text) {
    // The size counts the terminating unit, which Read takes off again: "abc" is stored as 8
    // bytes.
    return RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          DWORD((text.size() + 1) * 2));
  };
  // A REG_DWORD has no sign, so -5 is stored as the text "-5", and Read converts that text back
  // when a signed type is asked for.
  auto writeSigned = [&](LONG number) {
    if (number >= 0) return writeDword(DWORD(number));
    const std::string digits = std::to_string(number);
    return writeText(std::u16string(digits.begin(), digits.end()));
  };

  LSTATUS status;
  switch (value->vt) {
    // Writing an empty variant removes the property.
    case VT_EMPTY:
    case VT_NULL:
    case VT_VOID:
      // Deleting a value that is not there is no failure.
      RegDeleteValueW(m_key, name);
      return S_OK;
    case VT_I1:
      status = writeSigned(value->cVal);
      break;
    case VT_I2:
      status = writeSigned(value->iVal);
      break;
    case VT_I4:
      status = writeSigned(value->lVal);
      break;
    case VT_INT:
      status = writeSigned(value->intVal);
      break;
    case VT_UI1:
      status = writeDword(value->bVal);
      break;
    case VT_UI2:
      status = writeDword(value->uiVal);
      break;
    case VT_UI4:
      status = writeDword(value->ulVal);
      break;
    case VT_UINT:
      status = writeDword(value->uintVal);
      break;
    case VT_BOOL:
      // VARIANT_TRUE is -1, but the stored number is 1.
      status = writeDword(value->boolVal ? 1 : 0);
      break;
    case VT_BSTR:
      // A null BSTR is a valid empty string and is stored as one.
      status = writeText(value->bstrVal ? std::u16string(value->bstrVal, SysStringLen(value->bstrVal))
                                        : std::u16string());
      break;
    default:
      return E_FAIL;
  }
  return status == ERROR_SUCCESS ? S_OK : FromWin32(status);
}

}  // namespace yvo
