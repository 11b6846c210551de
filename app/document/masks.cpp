#include "document/masks.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/base64.h"
#include "core/bytesstream.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "document/details.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "document/picturerows.h"
#include "document/runningraster.h"
#include "pages/infosource/graphic.h"

using yvoImage::IRaster;

// The shared code reports this list's failures from these lines.
const BackgroundsFormSites CMasks::sites = {LIST_SITE,   // no mask has the key
                                            LIST_SITE,   // the position is not valid
                                            LIST_SITE,   // the list word's major version is not 1
                                            LIST_SITE};  // an entry word's major version is not 1

namespace {

// Failures of the engine carry its own description to the caller.
void MaskCheckEngine(HRESULT hr, IUnknown* object) {
  if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<IRaster>());
}

[[noreturn]] void MaskThrowHr(HRESULT hr, int line) { throw CMyException(hr, "hr", __FILE__, line); }

ULONGLONG MaskStreamPosition(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER at{};
  HRESULT hr = stream->Seek(zero, STREAM_SEEK_CUR, &at);
  if (FAILED(hr)) MaskThrowHr(hr, __LINE__);
  return at.QuadPart;
}

void MaskStreamSeek(IStream* stream, ULONGLONG position) {
  LARGE_INTEGER to;
  to.QuadPart = LONGLONG(position);
  HRESULT hr = stream->Seek(to, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) MaskThrowHr(hr, __LINE__);
}

void MaskStreamWrite(IStream* stream, const void* data, ULONG size) {
  ULONG written = 0;
  HRESULT hr = stream->Write(data, size, &written);
  if (SUCCEEDED(hr) && written != size) hr = STG_E_MEDIUMFULL;
  if (FAILED(hr)) MaskThrowHr(hr, __LINE__);
}

void MaskWriteU32(IStream* stream, DWORD value) {
  const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
  MaskStreamWrite(stream, bytes, 4);
}

// A 32-bit length, then the picture in the engine's stream form; the length is filled in once
// the picture stands, so it counts exactly the bytes written.
void MaskWritePictureWithLength(IStream* stream, IRaster* picture) {
  const ULONGLONG lengthAt = MaskStreamPosition(stream);
  MaskWriteU32(stream, 0);
  if (!picture) return;
  const ULONGLONG start = MaskStreamPosition(stream);
  MaskCheckEngine(picture->SaveToStream(stream), picture);
  const ULONGLONG end = MaskStreamPosition(stream);
  MaskStreamSeek(stream, lengthAt);
  MaskWriteU32(stream, DWORD(end - start));
  MaskStreamSeek(stream, end);
}

// The digest of every row the engine hands over; the row's byte count is left out so that only
// pixels count. A COM object of its own: the engine may keep a reference past the walk.
class CBmpCalcKey final : public yvoImage::IBitmapProcess {
 public:
  // Reaches the outer object's digest and shares its reference count.
  class Raster final : public yvoImage::IBitmapProcessRaster {
   public:
    explicit Raster(CBmpCalcKey& outer) : m_outer(outer) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return m_outer.QueryInterface(iid, out); }
    STDMETHODIMP_(ULONG) AddRef() override { return m_outer.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_outer.Release(); }
    STDMETHODIMP GetFlags(LONG* flags) override {
      if (!flags) return E_POINTER;
      *flags = 0;
      return S_OK;
    }
    // Red, green and blue in that byte order, as the stored keys were made.
    STDMETHODIMP GetChannelOrder(yvoImage::ChannelOrder* order) override {
      if (!order) return E_POINTER;
      *order = {0, 1, 2};
      return S_OK;
    }
    STDMETHODIMP GetBorder(LONG* pixels) override {
      if (!pixels) return E_POINTER;
      *pixels = 0;
      return S_OK;
    }
    STDMETHODIMP ProcessRow(LONG, BYTE* data) override {
      if (!data) {
        m_outer.m_failed = true;
        return E_POINTER;
      }
      const size_t count = size_t(data[0]) | (size_t(data[1]) << 8);
      m_outer.m_target->Update(data + 2, count);
      m_outer.m_rowSeen = true;
      return S_OK;
    }

   private:
    CBmpCalcKey& m_outer;
  };

  // Rows go into the caller's digest when one is given, else into the processor's own.
  explicit CBmpCalcKey(CMD5* target = nullptr) : m_target(target ? target : &m_md5), m_raster(*this) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == uuidof<yvoImage::IBitmapProcess>())
      *out = static_cast<yvoImage::IBitmapProcess*>(this);
    else if (iid == uuidof<yvoImage::IBitmapProcessRaster>())
      *out = static_cast<yvoImage::IBitmapProcessRaster*>(&m_raster);
    else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP GetName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = SysAllocString(u"");
    return S_OK;
  }
  STDMETHODIMP GetParameter(SHORT index, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    if (index == 0 || index == 1) {
      value->vt = VT_I2;
      value->iVal = index == 0 ? 1 : 5;
    }
    return S_OK;
  }
  STDMETHODIMP Begin() override { return S_OK; }
  STDMETHODIMP End() override { return S_OK; }

  bool RowSeen() const { return m_rowSeen; }
  bool Failed() const { return m_failed; }
  void Final(BYTE digest[16]) { m_md5.Final(digest); }

 private:
  ~CBmpCalcKey() = default;

  CMD5 m_md5;
  CMD5* m_target;
  ULONG m_refs = 1;
  bool m_rowSeen = false;
  bool m_failed = false;
  Raster m_raster;
};

}  // namespace

// ----- pictures: reduced copies, content keys, bitmap records ------------------------------------

CComPtr<IRaster> CreateBitmapV(IRaster* source, DWORD budget, bool alwaysCopy) {
  // One budget routine for every stored bitmap, so the program's choice of resampling holds.
  return MakeBitmapWithinBudget(CComPtr<IRaster>(source), budget, 3, 24, alwaysCopy);
}

CStringA ComputeBitmapKey(IRaster* picture) {
  if (!picture) return CStringA();
  BYTE digest[16];
  {
    CBmpCalcKey* rows = new CBmpCalcKey();
    // The rows are only read: the engine need not write them back.
    const bool walked = SUCCEEDED(picture->Process(rows, 0)) && rows->RowSeen();
    if (walked) rows->Final(digest);
    rows->Release();
    if (walked) return Base64UrlEncode16(digest);
  }
  CMD5_IStream* md5 = new CMD5_IStream();
  CComPtr<IStream> hold;
  hold.Attach(md5);
  if (FAILED(picture->SaveToStream(md5))) return CStringA();
  const auto sum = md5->GetDigest();
  std::copy(sum.begin(), sum.end(), digest);
  return Base64UrlEncode16(digest);
}

bool HashBitmapRows(IRaster* bitmap, CMD5& md5) {
  if (!bitmap) return false;
  CBmpCalcKey* rows = new CBmpCalcKey(&md5);
  const HRESULT hr = bitmap->Process(rows, 0);
  const bool failed = FAILED(hr) && rows->Failed();
  rows->Release();
  return !failed;
}

void WriteGraphicRecord(IStream* stream, const CGraphic& graphic, bool leaveOutFull, DWORD draftSize) {
  if (!stream) MaskThrowHr(E_POINTER, __LINE__);
  const bool second = graphic.GetMask() != nullptr;
  const WORD schema = second ? 0x0200 : 0x0100;
  MaskStreamWrite(stream, &schema, 2);
  MaskWriteU32(stream, DWORD(graphic.GetKind()));
  MaskWriteU32(stream, DWORD(graphic.GetMaskValue()));
  if (second) {
    CComPtr<IRaster> mask;
    if (SUCCEEDED(graphic.GetMask()->QueryInterface(uuidof<IRaster>(), reinterpret_cast<void**>(&mask))) &&
        mask)
      MaskCheckEngine(mask->SaveToStream(stream), mask);
  }
  if (graphic.GetKind() == CGraphic::kRaster) {
    CComPtr<IRaster> picture;
    if (IUnknown* raster = graphic.GetRaster())
      raster->QueryInterface(uuidof<IRaster>(), reinterpret_cast<void**>(&picture));
    WriteBitmapRecord(stream, leaveOutFull, picture, draftSize);
  } else if (graphic.GetKind() == CGraphic::kVector) {
    MaskStreamWrite(stream, "\x00\x01", 2);
    const ULONGLONG lengthAt = MaskStreamPosition(stream);
    MaskWriteU32(stream, 0);
    CComPtr<IPersistStream> persist;
    if (IUnknown* vector = graphic.GetVector())
      vector->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    if (persist) {
      const ULONGLONG start = MaskStreamPosition(stream);
      HRESULT hr = persist->Save(stream, FALSE);
      if (FAILED(hr)) _com_issue_errorex(hr, persist, IID_IPersistStream);
      const ULONGLONG end = MaskStreamPosition(stream);
      MaskStreamSeek(stream, lengthAt);
      MaskWriteU32(stream, DWORD(end - start));
      MaskStreamSeek(stream, end);
    }
  }
}

CStringA ComputeGraphicKey(const CGraphic& graphic, DWORD draftSize) {
  CMD5_IStream* md5 = new CMD5_IStream();
  CComPtr<IStream> hold;
  hold.Attach(md5);
  WriteGraphicRecord(md5, graphic, false, draftSize);
  const auto sum = md5->GetDigest();
  BYTE digest[16];
  std::copy(sum.begin(), sum.end(), digest);
  return FormatGID(digest);
}

void WriteBitmapRecord(IStream* stream, bool leaveOutFull, IRaster* picture, DWORD draftSize) {
  if (!stream) MaskThrowHr(E_POINTER, __LINE__);
  const BYTE schema[2] = {0x00, 0x01};
  MaskStreamWrite(stream, schema, 2);
  if (!picture) {
    MaskWriteU32(stream, 0);
    MaskWriteU32(stream, 0);
    return;
  }
  CComPtr<IRaster> reduced = CreateBitmapV(picture, draftSize, true);
  if (!reduced) _com_issue_error(E_POINTER);
  MaskWritePictureWithLength(stream, reduced);
  MaskWritePictureWithLength(stream, leaveOutFull ? nullptr : picture);
}

CComPtr<IRaster> ReadBitmapRecord(IStream* stream, bool full) {
  ArchiveStream ar(stream);
  if (HIBYTE(ar.ReadSchema()) != 1) return nullptr;
  CComPtr<IRaster> raster;
  HRESULT hr = QueryRunningRaster(raster);
  if (hr == E_NOINTERFACE) return nullptr;
  if (FAILED(hr)) _com_issue_error(hr);
  DWORD reducedLength = 0;
  ar.ReadDword(reducedLength);
  if (full) {
    ar.Seek(int(reducedLength), STREAM_SEEK_CUR);
    DWORD fullLength = 0;
    ar.ReadDword(fullLength);
  }
  MaskCheckEngine(raster->LoadFromStream(stream), raster);
  return raster;
}
