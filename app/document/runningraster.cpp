/*
 * Creates the raster as a plain IUnknown and runs it before asking for its raster interface, so
 * that only this last request's HRESULT reaches the caller.
 */
#include "document/runningraster.h"

#include "com/comdef.h"
#include "imaging/raster.h"

HRESULT QueryRunningRaster(CComPtr<yvoImage::IRaster>& raster) {
  CComPtr<IUnknown> made;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&made));
  if (SUCCEEDED(hr)) hr = OleRun(made);
  if (FAILED(hr)) _com_issue_error(hr);
  return made->QueryInterface(uuidof<yvoImage::IRaster>(), reinterpret_cast<void**>(&raster));
}
