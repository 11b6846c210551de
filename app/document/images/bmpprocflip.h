// A raster processor that mirrors every row left to right: the engine runs it over a raster
// to flip the picture horizontally.
#pragma once

#include <atomic>

#include "imaging/yvoimage.h"

class CBmpProcFlip {
 public:
  // A new processor with one reference, handed out as its processing interface.
  static yvoImage::IBitmapProcess* Create();

  // Mirrors the whole 3-byte pixels of a row (16-bit byte count, then the bytes); bytes past
  // the last whole pixel stay where they are.
  static void MirrorRow(BYTE* row);

  class XBitmapProcess : public yvoImage::IBitmapProcess {
   public:
    explicit XBitmapProcess(CBmpProcFlip* outer) : m_outer(outer) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetName(BSTR* name) override;
    STDMETHODIMP GetParameter(SHORT index, VARIANT* value) override;
    STDMETHODIMP Begin() override;
    STDMETHODIMP End() override;

   private:
    CBmpProcFlip* m_outer;
  };
  class XBitmapProcessRaster : public yvoImage::IBitmapProcessRaster {
   public:
    explicit XBitmapProcessRaster(CBmpProcFlip* outer) : m_outer(outer) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetFlags(LONG* flags) override;
    STDMETHODIMP GetChannelOrder(yvoImage::ChannelOrder* order) override;
    STDMETHODIMP GetBorder(LONG* pixels) override;
    STDMETHODIMP ProcessRow(LONG row, BYTE* data) override;

   private:
    CBmpProcFlip* m_outer;
  };

 private:
  CBmpProcFlip() = default;
  HRESULT InternalQueryInterface(REFIID iid, void** ppv);
  ULONG InternalAddRef() { return ++m_refs; }
  ULONG InternalRelease();

  std::atomic<ULONG> m_refs{0};
  XBitmapProcess m_xBitmapProcess{this};
  XBitmapProcessRaster m_xBitmapProcessRaster{this};
};
