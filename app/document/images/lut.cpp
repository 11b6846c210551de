#include "document/images/lut.h"

#include <atomic>
#include <mutex>

#include "com/comdef.h"
#include "com/streams.h"
#include "core/archive.h"
#include "document/imageorientation.h"
#include "registry/profile.h"

namespace {

std::mutex g_listsMutex;
std::set<CLutList*>& Lists() {
  static std::set<CLutList*> lists;
  return lists;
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

}  // namespace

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
