/*
 * Holds 1024 table bytes and a mode of 1 or 2, which callers set through put_Mode and put_Data or
 * restore in one step with Load. The setters mark the object dirty, Load clears the mark, and Save
 * clears it only when asked and only after a full write. Input is checked before the members
 * change, so a refused call leaves the old state.
 */
#include "imaging/lut.h"

#include <cstring>

namespace yvoImage {
namespace {
constexpr ULONG kStoredSize = 2 + 4 + 1024;
}

CLut::CLut() {
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 256; ++i) m_tables[size_t(k) * 256 + i] = BYTE(i);
}

STDMETHODIMP CLut::put_Mode(LONG mode) {
  if (mode != 1 && mode != 2) return E_INVALIDARG;
  m_mode = mode;
  m_dirty = true;
  return S_OK;
}

STDMETHODIMP CLut::put_Data(VARIANT tables) {
  if (tables.vt != (VT_ARRAY | VT_UI1) || !tables.parray) return E_INVALIDARG;
  // The sizes of all dimensions are multiplied, so 256 by 4 and a flat 1024 both pass; the bytes
  // are then copied in memory order.
  LONG count = 1;
  for (UINT d = 0; d < SafeArrayGetDim(tables.parray); ++d)
    count *= LONG(tables.parray->rgsabound[d].cElements);
  if (count != 1024) return E_INVALIDARG;
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(tables.parray, &data);
  if (FAILED(hr)) return hr;
  std::memcpy(m_tables.data(), data, m_tables.size());
  SafeArrayUnaccessData(tables.parray);
  m_dirty = true;
  return S_OK;
}

STDMETHODIMP CLut::GetData(VARIANT* tables) {
  if (!tables) return E_POINTER;
  VariantInit(tables);
  // A SAFEARRAY varies its first dimension fastest, so element (i, k) lies at byte k * 256 + i,
  // the same order as m_tables, and one memcpy is enough.
  SAFEARRAYBOUND bounds[2] = {{256, 0}, {4, 0}};
  SAFEARRAY* array = SafeArrayCreate(VT_UI1, 2, bounds);
  if (!array) return E_OUTOFMEMORY;
  void* data = nullptr;
  HRESULT hr = SafeArrayAccessData(array, &data);
  if (FAILED(hr)) {
    SafeArrayDestroy(array);
    return hr;
  }
  std::memcpy(data, m_tables.data(), m_tables.size());
  SafeArrayUnaccessData(array);
  tables->vt = VT_ARRAY | VT_UI1;
  tables->parray = array;
  return S_OK;
}

STDMETHODIMP CLut::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_Lut;
  return S_OK;
}

STDMETHODIMP CLut::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  BYTE bytes[kStoredSize];
  ULONG read = 0;
  HRESULT hr = stream->Read(bytes, kStoredSize, &read);
  if (FAILED(hr)) return hr;
  if (read != kStoredSize) return STG_E_READFAULT;
  // Both numbers are little-endian: bytes 1, 0 give version 1 and 2, 0, 0, 0 give mode 2.
  const WORD version = WORD(bytes[0] | bytes[1] << 8);
  const LONG mode = LONG(bytes[2] | bytes[3] << 8 | bytes[4] << 16 | uint32_t(bytes[5]) << 24);
  if (version != 1 || (mode != 1 && mode != 2)) return E_INVALIDARG;
  m_mode = mode;
  std::memcpy(m_tables.data(), bytes + 6, m_tables.size());
  m_dirty = false;
  return S_OK;
}

STDMETHODIMP CLut::Save(IStream* stream, BOOL clearDirty) {
  if (!stream) return E_POINTER;
  // Must mirror the layout Load expects: version in bytes 0 and 1, mode in 2 to 5, tables from 6.
  BYTE bytes[kStoredSize] = {
      1, 0, BYTE(m_mode), BYTE(m_mode >> 8), BYTE(m_mode >> 16), BYTE(uint32_t(m_mode) >> 24)};
  std::memcpy(bytes + 6, m_tables.data(), m_tables.size());
  ULONG written = 0;
  HRESULT hr = stream->Write(bytes, kStoredSize, &written);
  if (FAILED(hr)) return hr;
  if (written != kStoredSize) return STG_E_WRITEFAULT;
  if (clearDirty) m_dirty = false;
  return S_OK;
}

STDMETHODIMP CLut::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = kStoredSize;
  return S_OK;
}

}  // namespace yvoImage
