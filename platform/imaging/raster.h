// The engine's raster picture over a QImage: 24-bit colour (Format_RGB32), or with an alpha
// channel (Format_ARGB32, not premultiplied) once keyed or loaded with one.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <cstdint>
#include <memory>
#include <mutex>

#include "com/atlbase.h"
#include "com/comptr.h"
#include "imaging/yvoimage.h"

namespace yvoImage {

#define YVO_RESERVED(n) \
  STDMETHODIMP Reserved##n() override { return E_NOTIMPL; }

class CRaster : public velmora::com::CComObjectRootEx,
                public IRasterEx,
                public ILutApply,
                public IImageTools,
                public ISaturation,
                public IRotateBackground,
                public IKeyByProfile,
                public IKeyRegions,
                public IRasterResolution,
                public IColorReduction,
                public IRasterMask,
                public IPersistStream,
                public ISupportErrorInfo {
 public:
  BEGIN_COM_MAP(CRaster)
  COM_INTERFACE_ENTRY2(IUnknown, IRasterEx)
  COM_INTERFACE_ENTRY2(IRaster, IRasterEx)
  COM_INTERFACE_ENTRY(IRasterEx)
  COM_INTERFACE_ENTRY(ILutApply)
  COM_INTERFACE_ENTRY(IImageTools)
  COM_INTERFACE_ENTRY(ISaturation)
  COM_INTERFACE_ENTRY(IRotateBackground)
  COM_INTERFACE_ENTRY(IKeyByProfile)
  COM_INTERFACE_ENTRY(IKeyRegions)
  COM_INTERFACE_ENTRY(IRasterResolution)
  COM_INTERFACE_ENTRY(IColorReduction)
  COM_INTERFACE_ENTRY(IRasterMask)
  COM_INTERFACE_ENTRY(IPersistStream)
  COM_INTERFACE_ENTRY2(IPersist, IPersistStream)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  // The pixels of any raster of this engine, or null for a foreign object.
  static CRaster* FromInterface(IUnknown* unknown);
  const QImage& Pixels() const { return Image(); }
  void SetPixels(QImage image);
  // The pixels to draw at the given size: a JPEG not yet decoded and drawn at under half its
  // size is decoded DCT-scaled, to no less than that size; otherwise Pixels(). used, when given,
  // is the part of the picture (in its own pixels) that the caller reads: of a scaled decode,
  // only the columns under it, and a margin, are sure to be made. Safe to call from several
  // threads at once (rasterjpeg.cpp).
  QImage PixelsForDrawing(int width, int height, const QRectF* used = nullptr) const;
  // The size without decoding a file that waits to be decoded.
  QSize PixelSize() const;
  // A key of what the raster draws, cheap enough for every page: a JPEG not yet decoded is keyed
  // by its compressed bytes, other pixels by their rows (rasterdigest.cpp).
  HRESULT ContentDigest(BYTE digest[16]) const;

  // While any hold lives (a print job), JPEG pictures of the same bytes share one compressed
  // copy and its decodes, so a picture that several pages draw is decoded once at each size.
  // What only the sharing keeps is bounded, and let go with the last hold (rasterjpeg.cpp).
  static std::shared_ptr<void> HoldSharedDecodes();
  // JPEG decodes made by the process so far, whole or DCT-scaled.
  static uint64_t GetJpegDecodeCount();
  // Pixels those decodes made (a column crop counts its columns only).
  static uint64_t GetJpegDecodedPixels();
  // A JPEG kept compressed, with its decodes (rasterjpeg.cpp).
  struct JpegSource;

  // IRaster
  STDMETHODIMP Create(LONG width, LONG height, LONG bits, LONG flags) override;
  STDMETHODIMP get_Width(LONG* width) override;
  STDMETHODIMP get_Height(LONG* height) override;
  // A memory context over a copy of the pixels; ReleaseDC takes what was drawn back
  // (rasterdc.cpp).
  STDMETHODIMP GetDC(HDC* dc) override;
  STDMETHODIMP ReleaseDC(HDC dc) override;
  STDMETHODIMP AttachBitmap(void*) override { return E_NOTIMPL; }
  STDMETHODIMP get_HasDisplayCopy(VARIANT_BOOL* yes) override;
  STDMETHODIMP Clear(LONG flags) override;
  STDMETHODIMP LoadFile(BSTR path) override;
  STDMETHODIMP get_HasAlpha(VARIANT_BOOL* yes) override;
  YVO_RESERVED(13)
  YVO_RESERVED(14)
  STDMETHODIMP LoadBitmapHandle(void* bitmap) override;  // rasteroutput.cpp
  YVO_RESERVED(16)
  YVO_RESERVED(17)
  YVO_RESERVED(18)
  YVO_RESERVED(19)
  YVO_RESERVED(20)
  STDMETHODIMP CopyFrom(IRaster* source) override;
  // rasterlimit.cpp
  STDMETHODIMP Assign(IUnknown* picture) override;
  STDMETHODIMP LimitPixels(LONG budget, LONG bits) override;
  YVO_RESERVED(24)
  YVO_RESERVED(25)
  YVO_RESERVED(26)
  STDMETHODIMP SaveFile(BSTR path, LONG format, LONG bits, LONG quality) override;
  STDMETHODIMP Rotate(float turns) override;
  STDMETHODIMP KeyByHue(float hue, float width, float softness, float minSaturation, float minValue) override;
  STDMETHODIMP ResampleDraft(LONG width, LONG height, LONG bits) override;
  YVO_RESERVED(31)
  STDMETHODIMP Resample(LONG width, LONG height, LONG bits) override;
  STDMETHODIMP Scale(double) override { return E_NOTIMPL; }
  YVO_RESERVED(34)
  YVO_RESERVED(35)
  STDMETHODIMP RotateTurns(float turns) override;  // rasteroutput.cpp
  STDMETHODIMP ReducePalette() override;
  // rastermaskbuild.cpp
  STDMETHODIMP SetMaskSource(IRaster* source) override;
  STDMETHODIMP BuildMask() override;
  YVO_RESERVED(40)
  YVO_RESERVED(41)
  YVO_RESERVED(42)
  YVO_RESERVED(43)
  STDMETHODIMP put_ForceLossless(VARIANT_BOOL yes) override;
  STDMETHODIMP get_ForceLossless(VARIANT_BOOL* yes) override;
  // The picture as it was before its last mask (rastermask.cpp).
  STDMETHODIMP ClearMask() override;
  STDMETHODIMP SetStorageForm(LONG form, LONG quality) override;
  // Pixels of exactly that colour become transparent; the colour replaces whatever mask the
  // picture had, and the picture's own alpha stays (rastermask.cpp).
  STDMETHODIMP SetTransparentColor(COLORREF color) override;
  // The mask's grey levels, scaled to the picture, become its alpha (rastermask.cpp).
  STDMETHODIMP SetMask(IRaster* mask) override;
  STDMETHODIMP Process(IBitmapProcess* processor, LONG mode) override;
  STDMETHODIMP SaveToStream(IStream* stream) override;
  STDMETHODIMP LoadFromStream(IStream* stream) override;

  // IRasterEx
  YVO_RESERVED(53)
  YVO_RESERVED(54)
  YVO_RESERVED(55)
  YVO_RESERVED(56)
  YVO_RESERVED(57)
  YVO_RESERVED(58)
  YVO_RESERVED(59)
  YVO_RESERVED(60)
  YVO_RESERVED(61)
  YVO_RESERVED(62)
  YVO_RESERVED(63)
  YVO_RESERVED(64)
  YVO_RESERVED(65)
  YVO_RESERVED(66)
  STDMETHODIMP LoadStream(IStream* stream, LONG flags) override;
  STDMETHODIMP WriteStream(IStream* stream, LONG format) override;
  STDMETHODIMP WriteFile(BSTR path, LONG format) override;
  STDMETHODIMP LoadBlob(VARIANT blob, LONG flags) override;

  // ILutApply
  STDMETHODIMP ApplyLut(VARIANT tables) override;
  // IImageTools
  STDMETHODIMP Flip(VARIANT_BOOL vertical, VARIANT_BOOL horizontal) override;
  STDMETHODIMP Orient(LONG quarterTurns) override;
  STDMETHODIMP Sharpen(LONG kernel, LONG strength) override;  // rastertools.cpp
  // ISaturation
  STDMETHODIMP SetSaturation(float factor) override;
  // IRotateBackground
  STDMETHODIMP RotateWithBackground(float turns, LONG flags, COLORREF background) override;
  // IKeyByProfile
  STDMETHODIMP KeyByProfile(BSTR profile) override;
  // IKeyRegions
  STDMETHODIMP KeyRegions(BSTR opaque, BSTR garbage, float angle) override;
  // IPersistStream: the engine's own serialisation, so a picture can be stored by name.
  STDMETHODIMP GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = CLSID_Raster;
    return S_OK;
  }
  STDMETHODIMP IsDirty() override { return S_OK; }
  STDMETHODIMP Load(IStream* stream) override { return LoadFromStream(stream); }
  STDMETHODIMP Save(IStream* stream, BOOL) override { return SaveToStream(stream); }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  // IRasterResolution, IColorReduction (rasteroutput.cpp)
  STDMETHODIMP SetResolution(LONG xDpi, LONG yDpi) override;
  STDMETHODIMP ReduceColors(LONG colors) override;
  // IRasterMask (rastermaskbuild.cpp)
  STDMETHODIMP GetMask(IRaster** mask) override;
  // ISupportErrorInfo: failures of picture files and streams leave a description.
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override;

 private:
  HRESULT Encode(LONG format, LONG quality, QByteArray& bytes) const;
  HRESULT Decode(const QByteArray& bytes);
  // A JPEG is kept compressed until its pixels are needed, so a picture only drawn small is
  // never decoded at full size; the source keeps its decodes for every raster that shares it
  // (rasterjpeg.cpp).
  bool AdoptJpeg(const QByteArray& bytes);
  QImage& Image() const;
  void ResetPixels(QImage image);

  mutable std::mutex m_decodeLock;
  mutable std::shared_ptr<JpegSource> m_jpeg;
  mutable QImage m_pixels;
  // A 24-bit page taken over from a bitmap, made 32-bit only when its pixels are asked for:
  // a page that is only saved as JPEG goes to the writer as it is.
  mutable QImage m_rows;
  // m_rows holds the picture's rows from the bottom (a bottom-up section's memory).
  mutable bool m_rowsBottomUp = false;
  HDC m_dc = nullptr;
  void* m_dcBitmap = nullptr;  // the context's bitmap
  void* m_dcPrevious = nullptr;
  bool m_dcOverPixels = false;  // the context draws on the raster's own pixels
  bool m_forceLossless = false;
  bool m_displayCopy = false;
  // SetStorageForm: 1 keeps the pixels as JPEG in streams, at m_storageQuality.
  LONG m_storageForm = 0;
  LONG m_storageQuality = 0;
  // BuildMask: the source, and that the pixels are a mask's grey levels.
  CComPtr<IRaster> m_maskSource;
  bool m_greyMask = false;
  // A mask lives in the pixels' alpha: the pixels before SetMask or SetTransparentColor, for the
  // next mask or ClearMask, as long as the masked pixels have not changed since (rastermask.cpp).
  QImage MaskBase() const;
  void TakeMasked(QImage base, QImage masked);
  QImage m_unmasked;
  qint64 m_maskedKey = 0;
  // Written into saved files; 0 leaves the encoder's default.
  LONG m_xDpi = 0;
  LONG m_yDpi = 0;
};

#undef YVO_RESERVED

}  // namespace yvoImage
