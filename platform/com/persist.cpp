/*
 * Saves and loads COM objects as a class id followed by the object's own data. OleSaveToStream and
 * OleLoadFromStream must keep that order, since the id read first decides which object is created
 * to read the rest.
 */
#include "com/streams.h"

HRESULT IStream_Size(IStream* pstm, ULARGE_INTEGER* pui) {
  if (!pstm || !pui) return E_POINTER;
  STATSTG st{};
  // Without the name there is no string in st to free.
  HRESULT hr = pstm->Stat(&st, STATFLAG_NONAME);
  if (SUCCEEDED(hr)) *pui = st.cbSize;
  return hr;
}

HRESULT WriteClassStm(LPSTREAM pStm, REFCLSID rclsid) {
  if (!pStm) return E_INVALIDARG;
  ULONG written = 0;
  HRESULT hr = pStm->Write(&rclsid, sizeof(CLSID), &written);
  if (FAILED(hr)) return hr;
  // A write can succeed and still be short, so the count decides.
  return written == sizeof(CLSID) ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadClassStm(LPSTREAM pStm, CLSID* pclsid) {
  if (!pStm || !pclsid) return E_INVALIDARG;
  ULONG read = 0;
  HRESULT hr = pStm->Read(pclsid, sizeof(CLSID), &read);
  if (FAILED(hr)) return hr;
  return read == sizeof(CLSID) ? S_OK : STG_E_READFAULT;
}

HRESULT OleSaveToStream(IPersistStream* pPStm, LPSTREAM pStm) {
  if (!pStm) return E_INVALIDARG;
  // A null object is recorded as CLSID_NULL with no data after it.
  if (!pPStm) return WriteClassStm(pStm, CLSID_NULL);
  CLSID clsid;
  HRESULT hr = pPStm->GetClassID(&clsid);
  if (SUCCEEDED(hr)) hr = WriteClassStm(pStm, clsid);
  if (SUCCEEDED(hr)) hr = pPStm->Save(pStm, TRUE);
  return hr;
}

HRESULT OleLoadFromStream(LPSTREAM pStm, REFIID iidInterface, LPVOID* ppvObj) {
  if (!ppvObj) return E_INVALIDARG;
  *ppvObj = nullptr;
  if (!pStm) return E_INVALIDARG;
  CLSID clsid;
  HRESULT hr = ReadClassStm(pStm, &clsid);
  if (FAILED(hr)) return hr;
  IUnknown* object = nullptr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, iidInterface,
                        reinterpret_cast<void**>(&object));
  if (FAILED(hr)) return hr;
  IPersistStream* persist = nullptr;
  hr = object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
  if (SUCCEEDED(hr)) {
    hr = persist->Load(pStm);
    persist->Release();
  }
  // An object that can't load its data is released here, and *ppvObj stays null.
  if (FAILED(hr)) {
    object->Release();
    return hr;
  }
  *ppvObj = object;
  return S_OK;
}
