/*
 * Turns a drawn page's bitmap into an image file. The first SaveToFile unpacks the LUT record into
 * a VARIANT for the second, which takes the bitmap out of the canvas and passes it on with the
 * canvas's resolution and colour setting. SaveBitmapToFile loads it into a COM raster, applies
 * mirror, resolution, tables, sharpening, colour reduction and turn in that order, then saves.
 * Failed COM calls are raised as _com_error, so a normal return means that the raster reported the
 * save as done.
 */
#include "com/comdef.h"
#include "com/comptr.h"
#include "document/images/imageorientation.h"
#include "document/images/lut.h"
#include "imaging/yvoimage.h"
#include "output/printto.h"

namespace {

// A missing optional interface is no error; any other failure of the query raises.
template <class T>
CComPtr<T> BitmapDcOptional(IUnknown* object) {
  CComPtr<T> result;
  const HRESULT hr = object->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(&result));
  if (hr == E_NOINTERFACE) return nullptr;
  if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<T>());
  return result;
}

// The raised error can carry the object's own description if it supports error info for iid, so
// callers name the interface they called through.
void BitmapDcCheck(HRESULT hr, IUnknown* object, REFIID iid) {
  if (FAILED(hr)) _com_issue_errorex(hr, object, iid);
}

}  // namespace

void CPrintTo::CBitmapDC::SaveToFile(const CString& path, const CLutRecord& lut, const SharpenValues& sharpen,
                                     int format, int quality, bool mirror, int quarterTurns) {
  VARIANT tables;
  VariantInit(&tables);
  lut.GetData(tables);
  try {
    SaveToFile(path, tables, sharpen, format, quality, mirror, quarterTurns);
  } catch (...) {
    // A VARIANT has no destructor, so the throwing path has to clear the tables as the normal one
    // does.
    VariantClear(&tables);
    throw;
  }
  VariantClear(&tables);
}

void CPrintTo::CBitmapDC::SaveToFile(const CString& path, const VARIANT& lutData,
                                     const SharpenValues& sharpen, int format, int quality, bool mirror,
                                     int quarterTurns) {
  CBitmap bitmap;
  Release(&bitmap);
  // Detach keeps the local CBitmap's destructor from deleting the handle passed on here.
  SaveBitmapToFile(HBITMAP(bitmap.Detach()), m_xResolution, m_yResolution, m_reduceColors, path, lutData,
                   sharpen, format, quality, mirror, quarterTurns);
}

void CPrintTo::CBitmapDC::SaveBitmapToFile(HBITMAP bitmap, int xDpi, int yDpi, bool reduceColors,
                                           const CString& path, const VARIANT& lutData,
                                           const SharpenValues& sharpen, int format, int quality, bool mirror,
                                           int quarterTurns) {
  CComPtr<IUnknown> object;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&object));
  if (FAILED(hr)) _com_issue_errorex(hr, nullptr, uuidof<yvoImage::IRaster>());
  // CLSCTX_ALL also admits a local server, which OleRun brings to the running state before its
  // interface is queried.
  BitmapDcCheck(OleRun(object), object, uuidof<yvoImage::IRaster>());
  CComPtr<yvoImage::IRaster> raster;
  object->QueryInterface(uuidof<yvoImage::IRaster>(), reinterpret_cast<void**>(&raster));
  if (!raster) _com_issue_error(E_POINTER);
  const IID& rasterIid = uuidof<yvoImage::IRaster>();

  BitmapDcCheck(raster->Clear(0), raster, rasterIid);
  BitmapDcCheck(raster->LoadBitmapHandle(bitmap), raster, rasterIid);
  // Mirroring comes before the turn at the end: for an odd number of quarter turns, the opposite
  // order would give a different picture.
  if (mirror) {
    CComPtr<yvoImage::IImageTools> tools;
    hr = raster->QueryInterface(uuidof<yvoImage::IImageTools>(), reinterpret_cast<void**>(&tools));
    BitmapDcCheck(hr, raster, uuidof<yvoImage::IImageTools>());
    BitmapDcCheck(tools->Flip(VARIANT_FALSE, VARIANT_TRUE), tools, uuidof<yvoImage::IImageTools>());
  }
  if (CComPtr<yvoImage::IRasterResolution> resolution = BitmapDcOptional<yvoImage::IRasterResolution>(raster))
    BitmapDcCheck(resolution->SetResolution(xDpi, yDpi), resolution, uuidof<yvoImage::IRasterResolution>());
  ApplyLutData(lutData, raster);
  if (sharpen.On) {
    CComPtr<yvoImage::IImageTools> tools;
    hr = raster->QueryInterface(uuidof<yvoImage::IImageTools>(), reinterpret_cast<void**>(&tools));
    BitmapDcCheck(hr, raster, uuidof<yvoImage::IImageTools>());
    BitmapDcCheck(tools->Sharpen(sharpen.Kernel, sharpen.Strength), tools, uuidof<yvoImage::IImageTools>());
  }
  // Reduced only after the tables and sharpening, since both can bring in new colours. Without the
  // optional interface, the raster's own palette reduction stands in.
  if (reduceColors) {
    if (CComPtr<yvoImage::IColorReduction> reduce = BitmapDcOptional<yvoImage::IColorReduction>(raster))
      BitmapDcCheck(reduce->ReduceColors(256), reduce, uuidof<yvoImage::IColorReduction>());
    else
      BitmapDcCheck(raster->ReducePalette(), raster, rasterIid);
  }
  // The raster counts in whole turns: 3 quarter turns become 0.75.
  if (quarterTurns != 0) BitmapDcCheck(raster->RotateTurns(float(quarterTurns) * 0.25f), raster, rasterIid);

  BSTR name = SysAllocStringLen(path.GetString(), UINT(path.GetLength()));
  if (!name) _com_issue_error(E_OUTOFMEMORY);
  hr = raster->SaveFile(name, format, 0, format == yvoImage::kFormatJpeg ? quality : 0);
  // Freed before the check, which may throw and would then leak the string.
  SysFreeString(name);
  BitmapDcCheck(hr, raster, rasterIid);
}
