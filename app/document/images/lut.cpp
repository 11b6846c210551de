#include "document/images/lut.h"

#include <atomic>
#include <mutex>

#include "com/comdef.h"
#include "com/streams.h"
#include "core/archive.h"
#include "document/images/imageorientation.h"
#include "registry/profile.h"

namespace {

std::mutex g_listsMutex;
std::set<CLutList*>& Lists() {
  static std::set<CLutList*> lists;
  return lists;
}

template <class I>
CComPtr<I> LutQuery(IUnknown* object) {
  CComPtr<I> result;
  if (object) object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&result));
  return result;
}

// A new engine LUT object, run; empty when the class does not offer the interface.
CComPtr<yvoImage::ILut> CreateLut() {
  CComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Lut, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&unknown));
  if (FAILED(hr)) _com_issue_error(hr);
  hr = OleRun(unknown);
  if (FAILED(hr)) _com_issue_errorex(hr, unknown, IID_IUnknown);
  return LutQuery<yvoImage::ILut>(unknown);
}

// Mirrors each row's whole 3-byte pixels.
class CRowMirror : public yvoImage::IBitmapProcess, public yvoImage::IBitmapProcessRaster {
 public:
  virtual ~CRowMirror() = default;
  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (iid == IID_IUnknown || iid == uuidof<yvoImage::IBitmapProcess>())
      *ppv = static_cast<yvoImage::IBitmapProcess*>(this);
    else if (iid == uuidof<yvoImage::IBitmapProcessRaster>())
      *ppv = static_cast<yvoImage::IBitmapProcessRaster*>(this);
    if (!*ppv) return E_NOINTERFACE;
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
    *name = SysAllocString(u"Flip");
    return S_OK;
  }
  STDMETHODIMP GetParameter(SHORT, VARIANT* value) override {
    if (value) VariantInit(value);
    return E_INVALIDARG;
  }
  STDMETHODIMP Begin() override { return S_OK; }
  STDMETHODIMP End() override { return S_OK; }
  STDMETHODIMP GetFlags(LONG* flags) override {
    if (flags) *flags = 0;
    return S_OK;
  }
  STDMETHODIMP GetChannelOrder(yvoImage::ChannelOrder* order) override {
    if (order) *order = yvoImage::ChannelOrder{2, 1, 0};
    return S_OK;
  }
  STDMETHODIMP GetBorder(LONG* pixels) override {
    if (pixels) *pixels = 0;
    return S_OK;
  }
  STDMETHODIMP ProcessRow(LONG, BYTE* data) override {
    if (!data) return E_POINTER;
    const int pixels = (data[0] | data[1] << 8) / 3;
    BYTE* p = data + 2;
    for (int left = 0, right = pixels - 1; left < right; ++left, --right)
      for (int c = 0; c < 3; ++c) std::swap(p[left * 3 + c], p[right * 3 + c]);
    return S_OK;
  }

 private:
  std::atomic<ULONG> m_refs{1};
};

HRESULT Turn(yvoImage::IRaster* raster, uint32_t quarters) {
  if (quarters % 4 == 0) return S_OK;
  if (!raster) return E_NOINTERFACE;
  return raster->Rotate(float(quarters % 4) * 0.25f);
}

[[noreturn]] void ThrowArchiveHr(HRESULT hr, const char* file, int line) {
  throw Archive::Exception(hr, file, line);
}

}  // namespace

// ---- records ----------------------------------------------------------------------------------

yvoImage::ILut* CLutRecord::EnsureObject() {
  if (!object) {
    CComPtr<yvoImage::ILut> made = CreateLut();
    if (!made) _com_issue_error(E_POINTER);
    const HRESULT hr = made->put_Mode(mode == 1 ? 2 : 1);
    if (FAILED(hr)) _com_issue_errorex(hr, made, uuidof<yvoImage::ILut>());
    object = made;
  }
  return object;
}

void CLutRecord::SetModeOne() {
  mode = 0;
  if (object) {
    const HRESULT hr = object->put_Mode(1);
    if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<yvoImage::ILut>());
  }
}

void CLutRecord::SetModeTwo() {
  mode = 1;
  if (object) {
    const HRESULT hr = object->put_Mode(2);
    if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<yvoImage::ILut>());
  }
}

void CLutRecord::GetData(VARIANT& data) const {
  VariantClear(&data);
  if (!object) return;
  const HRESULT hr = object->GetData(&data);
  if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<yvoImage::ILut>());
}

void CLutRecord::GiveTo(yvoImage::ILutEditor* editor) const {
  if (!editor) _com_issue_error(E_POINTER);
  CComPtr<yvoImage::ILut> lut = object;
  if (!lut) lut = CreateLut();  // an empty one when the class lacks the interface
  const HRESULT hr = editor->put_Lut(lut);
  if (FAILED(hr)) _com_issue_errorex(hr, editor, uuidof<yvoImage::ILutEditor>());
}

void CLutRecord::TakeFrom(yvoImage::ILutEditor* editor) {
  if (!editor) _com_issue_error(E_POINTER);
  object.Release();
  yvoImage::ILut* edited = nullptr;
  const HRESULT hr = editor->get_Lut(&edited);
  if (FAILED(hr)) _com_issue_errorex(hr, editor, uuidof<yvoImage::ILutEditor>());
  object.Attach(edited);
}

void CLutRecord::ApplyTo(IUnknown* image) const {
  if (!object || !LutQuery<yvoImage::ILutApply>(image)) return;
  VARIANT data;
  VariantInit(&data);
  GetData(data);
  ApplyLutData(data, image);
  VariantClear(&data);
}

Archive& CLutRecord::Write(Archive& ar, const CLutRecord& record) {
  WriteObjectID(ar, record.id);
  ar.WriteString(record.name);
  ar.WriteByte(BYTE('*'));
  // Saved aside first, so that a failure writes the length 0 and nothing of the object.
  std::vector<BYTE> bytes;
  if (CComPtr<IPersistStream> persist = LutQuery<IPersistStream>(record.object)) {
    CComPtr<IStream> stream;
    if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) &&
        SUCCEEDED(OleSaveToStream(persist, stream))) {
      ULARGE_INTEGER end{};
      LARGE_INTEGER zero{};
      if (SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &end)) && end.QuadPart < 0x7FFFFFFF) {
        bytes.resize(size_t(end.QuadPart));
        ULONG read = 0;
        if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)) ||
            FAILED(stream->Read(bytes.data(), ULONG(bytes.size()), &read)) || read != bytes.size())
          bytes.clear();
      }
    }
  }
  ar.WriteDword(DWORD(bytes.size()));
  if (!bytes.empty()) ar.Write(bytes.data(), int(bytes.size()));
  return ar;
}

Archive& CLutRecord::Read(Archive& ar, CLutRecord& record) {
  ReadObjectID(ar, record.id);
  ar.ReadString(record.name);
  BYTE marker = 0;
  ar.ReadByte(marker);
  if (marker != '*') throw Archive::BadSchema(__FILE__, __LINE__);
  DWORD length = 0;
  ar.ReadDword(length);
  if (length == 0) {
    record.object.Release();
    return ar;
  }
  // A length beyond the data is short data, found before anything is allocated for it.
  const int here = ar.Seek(0, 1);
  const int end = ar.Seek(0, 2);
  ar.Seek(here, 0);
  if (here < 0 || end < here || length > DWORD(end - here)) throw Archive::EndOfFile(__FILE__, __LINE__);
  std::vector<BYTE> bytes;
  try {
    bytes.resize(length);
  } catch (const std::bad_alloc&) {
    ThrowArchiveHr(E_OUTOFMEMORY, __FILE__, __LINE__);
  }
  if (ar.Read(bytes.data(), int(length)) != int(length)) throw Archive::EndOfFile(__FILE__, __LINE__);
  CComPtr<IStream> stream;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (SUCCEEDED(hr)) hr = stream->Write(bytes.data(), length, nullptr);
  LARGE_INTEGER zero{};
  if (SUCCEEDED(hr)) hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) ThrowArchiveHr(hr, __FILE__, __LINE__);
  record.EnsureObject();
  yvoImage::ILut* loaded = nullptr;
  hr = OleLoadFromStream(stream, uuidof<yvoImage::ILut>(), reinterpret_cast<void**>(&loaded));
  if (FAILED(hr)) ThrowArchiveHr(hr, __FILE__, __LINE__);
  record.object.Release();
  record.object.Attach(loaded);
  return ar;
}

// ---- lists ------------------------------------------------------------------------------------

CLutList::CLutList() {
  std::lock_guard<std::mutex> lock(g_listsMutex);
  Lists().insert(this);
}

CLutList::CLutList(const CLutList& other) : m_records(other.m_records) {
  std::lock_guard<std::mutex> lock(g_listsMutex);
  Lists().insert(this);
}

CLutList::~CLutList() {
  std::lock_guard<std::mutex> lock(g_listsMutex);
  Lists().erase(this);
}

CLutRecord CLutList::FindById(const CString& id) const {
  for (const CLutRecord& record : m_records)
    if (record.id.GetStdString() == id.GetStdString()) return record;
  return CLutRecord();
}

Archive& CLutList::Write(Archive& ar, const CLutList& list) {
  ar.WriteSchema(0x0100);
  ar.WriteDword(DWORD(list.m_records.size()));
  for (const CLutRecord& record : list.m_records) CLutRecord::Write(ar, record);
  return ar;
}

Archive& CLutList::Read(Archive& ar, CLutList& list) {
  const WORD schema = ar.ReadSchema();
  if (HIBYTE(schema) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  list.Clear();
  DWORD count = 0;
  ar.ReadDword(count);
  for (DWORD i = 0; i < count; ++i) {
    CLutRecord record;
    try {
      CLutRecord::Read(ar, record);
    } catch (...) {
      // Past a damaged record nothing tells where the next one starts.
      break;
    }
    list.m_records.push_back(record);
  }
  return ar;
}

void CLutList::LoadProfile(const CString& entry) {
  LPBYTE data = nullptr;
  UINT bytes = 0;
  if (!GetProfileBinary(u"LUTs", entry, &data, &bytes) || !data) return;
  try {
    if (bytes > 0) {
      ArchiveMemory ar(data, int(bytes));
      Read(ar, *this);
    }
  } catch (...) {
  }
  delete[] data;
}

void CLutList::SaveProfile(const CString& entry) const {
  std::vector<BYTE> bytes;
  try {
    ArchiveMemory ar(4000);
    Write(ar, *this);
    bytes.assign(ar.GetData(), ar.GetData() + ar.GetSize());
  } catch (...) {
    return;
  }
  WriteProfileBinary(u"LUTs", entry, bytes.data(), UINT(bytes.size()));
}

void CLutList::ReleaseAll() {
  std::lock_guard<std::mutex> lock(g_listsMutex);
  for (CLutList* list : Lists()) list->Clear();
}

// ---- application ------------------------------------------------------------------------------

bool ApplyLutData(const VARIANT& data, IUnknown* image) {
  if (data.vt == VT_EMPTY) return false;
  CComPtr<yvoImage::ILutApply> apply = LutQuery<yvoImage::ILutApply>(image);
  if (!apply) return false;
  const HRESULT hr = apply->ApplyLut(data);
  if (FAILED(hr)) _com_issue_errorex(hr, apply, uuidof<yvoImage::ILutApply>());
  return true;
}

bool MirrorRows(yvoImage::IRaster* raster) {
  if (!raster) return false;
  CRowMirror* mirror = new CRowMirror;
  const HRESULT hr = raster->Process(mirror, 1);
  mirror->Release();
  return SUCCEEDED(hr);
}

bool ApplyImageOrientation(IUnknown* image, const ImageOrientation& o) {
  CComPtr<yvoImage::IRaster> raster = LutQuery<yvoImage::IRaster>(image);
  CComPtr<yvoImage::IImageTools> tools = LutQuery<yvoImage::IImageTools>(image);
  if (tools) {
    if (o.flipVertical && FAILED(tools->Flip(VARIANT_TRUE, VARIANT_FALSE))) return false;
    if (o.flipHorizontal && FAILED(tools->Flip(VARIANT_FALSE, VARIANT_TRUE))) return false;
    if (FAILED(Turn(raster, o.orientation))) return false;
  } else {
    bool verticalDone = false;
    if (o.flipVertical && (o.orientation == 1 || o.orientation == 3)) {
      if (!MirrorRows(raster)) return false;
      verticalDone = true;
    }
    if (FAILED(Turn(raster, o.orientation))) return false;
    if (o.flipHorizontal && !MirrorRows(raster)) return false;
    if (o.flipVertical && !verticalDone) {
      if (FAILED(Turn(raster, 1)) || !MirrorRows(raster) || FAILED(Turn(raster, 3))) return false;
    }
  }
  if (o.lut.object) o.lut.ApplyTo(image);
  if (o.sharpen.On && tools) {
    const HRESULT hr = tools->Sharpen(LONG(o.sharpen.Kernel), LONG(o.sharpen.Strength));
    if (FAILED(hr)) _com_issue_errorex(hr, tools, uuidof<yvoImage::IImageTools>());
  }
  return true;
}
