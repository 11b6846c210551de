/*
 * Implements a COM object that reverses the pixel order of each row it is given. Its two nested
 * interface objects forward their IUnknown methods to the outer object, which holds the one
 * reference count, so a client can move between the interfaces and the last Release through either
 * one deletes the whole.
 */
#include "document/images/bmpprocflip.h"

#include <utility>

yvoImage::IBitmapProcess* CBmpProcFlip::Create() {
  auto* object = new CBmpProcFlip;
  // The count starts at 0; this makes the one reference that the caller has to release.
  object->InternalAddRef();
  return &object->m_xBitmapProcess;
}

void CBmpProcFlip::MirrorRow(BYTE* row) {
  // The count is stored low byte first. With n = 10 there are 3 whole pixels: the first and third
  // change places, the middle one and the tenth byte stay.
  const unsigned n = unsigned(row[0]) | (unsigned(row[1]) << 8);
  BYTE* px = row + 2;
  const unsigned m = n / 3;
  for (unsigned k = 0; k < m / 2; ++k) {
    BYTE* a = px + 3 * k;
    BYTE* b = px + 3 * (m - 1 - k);
    // The three bytes of a pixel keep their order, so mirroring does not exchange colour channels.
    std::swap(a[0], b[0]);
    std::swap(a[1], b[1]);
    std::swap(a[2], b[2]);
  }
}

HRESULT CBmpProcFlip::InternalQueryInterface(REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  // IUnknown gets the same pointer whichever interface is asked, as COM identity requires.
  if (iid == IID_IUnknown || iid == uuidof<yvoImage::IBitmapProcess>())
    *ppv = &m_xBitmapProcess;
  else if (iid == uuidof<yvoImage::IBitmapProcessRaster>())
    *ppv = &m_xBitmapProcessRaster;
  else {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  InternalAddRef();
  return S_OK;
}

ULONG CBmpProcFlip::InternalRelease() {
  // Kept in a local because m_refs no longer exists after the delete.
  ULONG n = --m_refs;
  if (n == 0) delete this;
  return n;
}

// ---- XBitmapProcess --------------------------------------------------------------------
STDMETHODIMP CBmpProcFlip::XBitmapProcess::QueryInterface(REFIID iid, void** ppv) {
  return m_outer->InternalQueryInterface(iid, ppv);
}
STDMETHODIMP_(ULONG) CBmpProcFlip::XBitmapProcess::AddRef() { return m_outer->InternalAddRef(); }
STDMETHODIMP_(ULONG) CBmpProcFlip::XBitmapProcess::Release() { return m_outer->InternalRelease(); }

STDMETHODIMP CBmpProcFlip::XBitmapProcess::GetName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = SysAllocString(u"");
  return S_OK;
}

STDMETHODIMP CBmpProcFlip::XBitmapProcess::GetParameter(SHORT index, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  // Any other index succeeds too, with the value left as VT_EMPTY.
  if (index == 0 || index == 1) {
    value->vt = VT_I2;
    value->iVal = index == 0 ? 1 : 5;
  }
  return S_OK;
}

STDMETHODIMP CBmpProcFlip::XBitmapProcess::Begin() { return S_OK; }
STDMETHODIMP CBmpProcFlip::XBitmapProcess::End() { return S_OK; }

// ---- XBitmapProcessRaster --------------------------------------------------------------
STDMETHODIMP CBmpProcFlip::XBitmapProcessRaster::QueryInterface(REFIID iid, void** ppv) {
  return m_outer->InternalQueryInterface(iid, ppv);
}
STDMETHODIMP_(ULONG) CBmpProcFlip::XBitmapProcessRaster::AddRef() { return m_outer->InternalAddRef(); }
STDMETHODIMP_(ULONG) CBmpProcFlip::XBitmapProcessRaster::Release() { return m_outer->InternalRelease(); }

STDMETHODIMP CBmpProcFlip::XBitmapProcessRaster::GetFlags(LONG* flags) {
  if (!flags) return E_POINTER;
  *flags = 0;
  return S_OK;
}

STDMETHODIMP CBmpProcFlip::XBitmapProcessRaster::GetChannelOrder(yvoImage::ChannelOrder* order) {
  if (!order) return E_POINTER;
  *order = {2, 1, 0};
  return S_OK;
}

STDMETHODIMP CBmpProcFlip::XBitmapProcessRaster::GetBorder(LONG* pixels) {
  if (!pixels) return E_POINTER;
  *pixels = 0;
  return S_OK;
}

// Rows are mirrored in place and independently, so the row number is not needed; a null row counts
// as success.
STDMETHODIMP CBmpProcFlip::XBitmapProcessRaster::ProcessRow(LONG, BYTE* data) {
  if (data) MirrorRow(data);
  return S_OK;
}
