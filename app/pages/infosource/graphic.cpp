/*
 * Wraps a raster or vector object in an engine holder, so that pages can treat both as images, and
 * identifies its content by a digest. The constructors keep the given objects and attach the
 * holder at once. GetDigest later takes the object back out of the holder, saves it into a hashing
 * stream and keeps the result. A digest of all zeros stands for "not known" throughout.
 */
#include "pages/infosource/graphic.h"

#include <algorithm>

#include "com/comptr.h"
#include "core/bytesstream.h"
#include "imaging/raster.h"

namespace {

// Returns a pointer that carries its own reference, which the caller must take over; null means
// the holder is no engine image. That reference keeps the object alive when the local one goes.
template <class Holder>
yvoImage::IImage* MakeHolder(REFCLSID clsid, REFIID holderIid, IUnknown* object) {
  IUnknownPtr made;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&made));
  if (FAILED(hr)) _com_issue_error(hr);
  hr = OleRun(made);
  if (FAILED(hr)) _com_issue_error(hr);
  Holder* holder = nullptr;
  hr = made->QueryInterface(holderIid, reinterpret_cast<void**>(&holder));
  if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !holder)) _com_issue_error(E_POINTER);
  if (FAILED(hr)) _com_issue_error(hr);
  hr = holder->SetSource(object);
  // Released before the result is checked, because this plain pointer would leak if the error were
  // raised first.
  holder->Release();
  if (FAILED(hr)) _com_issue_error(hr);
  yvoImage::IImage* image = nullptr;
  hr = made->QueryInterface(yvoImage::IID_IImage, reinterpret_cast<void**>(&image));
  if (hr == E_NOINTERFACE) return nullptr;
  if (FAILED(hr)) _com_issue_error(hr);
  return image;
}

// An engine image saves itself in the given format; a raster, which is no engine image, writes
// its own stored form. False when the object can do neither.
bool GraphicSaveInto(IUnknown* object, IStream* stream, LONG format, LONG flags) {
  if (!object) return false;
  CComPtr<yvoImage::IImage> image;
  // The image form is tried first. Once Save has failed the error is raised instead of trying the
  // raster form, since part of the image may already be in the stream.
  if (SUCCEEDED(object->QueryInterface(yvoImage::IID_IImage, reinterpret_cast<void**>(&image))) && image) {
    const HRESULT hr = image->Save(stream, format, 0, flags);
    if (FAILED(hr)) _com_issue_error(hr);
    return true;
  }
  CComPtr<yvoImage::IRaster> raster;
  if (SUCCEEDED(object->QueryInterface(yvoImage::IID_IRaster, reinterpret_cast<void**>(&raster))) && raster) {
    const HRESULT hr = raster->SaveToStream(stream);
    if (FAILED(hr)) _com_issue_error(hr);
    return true;
  }
  return false;
}

// Tells a missing holder image, which raises E_POINTER, from a holder of another type or one that
// gives no source, which returns null.
template <class Holder>
CComPtr<IUnknown> GraphicHeldObject(yvoImage::IImage* holderImage, REFIID holderIid) {
  if (!holderImage) _com_issue_error(E_POINTER);
  CComPtr<Holder> holder;
  const HRESULT hr = holderImage->QueryInterface(holderIid, reinterpret_cast<void**>(&holder));
  if (hr == E_NOINTERFACE || !holder) return nullptr;
  if (FAILED(hr)) _com_issue_error(hr);
  CComPtr<IUnknown> held;
  if (FAILED(holder->GetSource(&held))) return nullptr;
  return held;
}

}  // namespace

// An empty graphic has mask value 0, whereas one built from an object without a mask value keeps
// the default of -1.
CGraphic::CGraphic() : m_maskValue(0) {}

CGraphic::CGraphic(IUnknown* raster, const RECT& frame) : m_kind(kRaster), m_raster(raster), m_frame(frame) {
  AttachHolder(raster);
}

CGraphic::CGraphic(IUnknown* raster, IUnknown* mask, const RECT& frame)
    : m_kind(kRaster), m_raster(raster), m_mask(mask), m_frame(frame) {
  AttachHolder(raster);
}

CGraphic::CGraphic(IUnknown* raster, const Mask& mask, const RECT& frame)
    : m_kind(kRaster), m_raster(raster), m_maskValue(mask.value), m_mask(mask.object), m_frame(frame) {
  AttachHolder(raster);
}

CGraphic::CGraphic(const Vector& vector, const RECT& frame)
    : m_kind(kVector), m_vector(vector.object), m_frame(frame) {
  AttachHolder2(vector.object);
}

// The holder is built as usual; a digest that is not all zeros just spares GetDigest the saving.
CGraphic::CGraphic(IUnknown* raster, const Mask& mask, const RECT& frame,
                   const std::array<uint8_t, 16>& digest)
    : CGraphic(raster, mask, frame) {
  m_digest = digest;
}

CGraphic::CGraphic(const Vector& vector, const RECT& frame, const std::array<uint8_t, 16>& digest)
    : CGraphic(vector, frame) {
  m_digest = digest;
}

// Copies share the same COM objects, each with its own references, but hold separate digests: one
// computed later in a copy does not reach the other.
CGraphic::CGraphic(const CGraphic& other) = default;
CGraphic& CGraphic::operator=(const CGraphic& other) = default;
CGraphic::~CGraphic() = default;

// Drops the objects but leaves kind, mask value, frame and digest. A digest already known can
// still be asked for afterwards; an unknown one then raises E_POINTER for want of a holder.
void CGraphic::Release() {
  m_mask = nullptr;
  m_vector = nullptr;
  m_raster = nullptr;
  m_holder = nullptr;
}

void CGraphic::AttachHolder(IUnknown* raster) {
  // Attach takes over the reference MakeHolder returns; a plain assignment would add a second one
  // that nobody releases.
  m_holder.Attach(MakeHolder<yvoImage::IPictureHolder>(yvoImage::CLSID_ImageHolder,
                                                       yvoImage::IID_IPictureHolder, raster));
}

void CGraphic::AttachHolder2(IUnknown* vector) {
  m_holder.Attach(MakeHolder<yvoImage::IPictureHolder2>(yvoImage::CLSID_ImageHolder2,
                                                        yvoImage::IID_IPictureHolder2, vector));
}

const std::array<uint8_t, 16>& CGraphic::GetDigest() {
  if (std::any_of(m_digest.begin(), m_digest.end(), [](uint8_t b) { return b != 0; })) return m_digest;
  CComPtr<CMD5_IStream> stream;
  stream.Attach(new CMD5_IStream());
  bool saved = false;
  if (m_kind == kVector) {
    CComPtr<IUnknown> held =
        GraphicHeldObject<yvoImage::IPictureHolder2>(m_holder, yvoImage::IID_IPictureHolder2);
    CComPtr<yvoImage::IPersistImage> persist;
    // Vector objects contribute their saved form alone; the mask and its value take no part.
    if (held &&
        SUCCEEDED(held->QueryInterface(yvoImage::IID_IPersistImage, reinterpret_cast<void**>(&persist))) &&
        persist) {
      const HRESULT hr = persist->Save(stream, 0);
      if (FAILED(hr)) _com_issue_error(hr);
      saved = true;
    }
  } else {
    CComPtr<IUnknown> held =
        GraphicHeldObject<yvoImage::IPictureHolder>(m_holder, yvoImage::IID_IPictureHolder);
    if (GraphicSaveInto(held, stream, 10, 2)) {
      // Written byte by byte, lowest first, so the digest does not depend on the machine's byte
      // order: 258 goes in as 2, 1, 0, 0. Because the value is hashed too, the same raster with
      // another mask value gets another digest.
      const uint32_t value = uint32_t(m_maskValue);
      const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                uint8_t(value >> 24)};
      ULONG written = 0;
      stream->Write(bytes, sizeof bytes, &written);
      // The result is ignored on purpose of the format: a graphic without a mask adds no bytes
      // here and still has a valid digest. Changing these save arguments, or the order of the
      // three parts, changes the digests and breaks matches with ones kept earlier.
      GraphicSaveInto(m_mask, stream, 75, -1);
      saved = true;
    }
  }
  // Without this test, graphics that could not be saved would all get the digest of an empty
  // stream and pass for equal. As it is they stay at zero, and the next call tries again.
  if (saved) m_digest = stream->GetDigest();
  return m_digest;
}
