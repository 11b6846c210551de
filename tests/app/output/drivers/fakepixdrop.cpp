// The scripted output driver as a plug-in (built with the tests, registered into the test
// registry by regsvr).
#include "fakepixdrop.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "com/atlbase.h"
#include "com/combase.h"
#include "com/comptr.h"
#include "oleaut/oleauto.h"
#include "win32/codepage.h"

namespace {

// One instance serves the whole plug-in: tests write its script, and the driver objects write back
// the call log, page snapshots and counters. It outlives each driver object, so results can still
// be read after the last release. Nothing here resets it or locks it.
FakePixdropState g_fakeState;

// A null BSTR becomes an empty string, so the log shows both alike. The length comes from
// SysStringLen rather than a terminator, which keeps embedded nulls.
std::string FakeText(BSTR text) {
  return text ? win32::Utf16ToUtf8(std::u16string_view(text, SysStringLen(text))) : std::string();
}

// %g drops trailing zeros and keeps six significant digits, so 8.5 is logged as "8.5" and 11.0 as
// "11". Expected log entries must use that form.
std::string FakeNumber(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}

// Returns a new BSTR that the caller owns: it is either freed here after use or handed out through
// an out parameter.
BSTR FakeBstr(const std::string& text) {
  const std::u16string wide = win32::MultiByteToUtf16(text, CP_UTF8);
  return SysAllocStringLen(wide.data(), UINT(wide.size()));
}

// Stands in for an output driver by logging calls and answering from the script. Most driver
// methods go through Call, which logs first and then picks the result; out parameters are filled
// only after that result has been checked. Set stores the info source that NewPage later reads
// through RecordInfo.
class CFakePixdrop : public IPixdrop2,
                     public IPixdropPaper,
                     public IPixdropPaperPage,
                     public IPixdropPaperPageDims,
                     public IPixdropSetInfoSource,
                     public IPixdropSettings,
                     public IPersistPropertyBag,
                     public ISupportErrorInfo {
 public:
  CFakePixdrop() {
    velmora::com::Module().Lock();
    // Counted here and taken back in the destructor, so a test can detect a driver that was never
    // released.
    ++g_fakeState.liveObjects;
  }
  virtual ~CFakePixdrop() {
    if (m_info) m_info->Release();
    --g_fakeState.liveObjects;
    velmora::com::Module().Unlock();
  }

  STDMETHODIMP QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The script is consulted on every query, so switching a flag off makes the same object refuse
    // that interface from then on. IPixdrop stays available even when pixdrop2 is off, which
    // imitates an older driver.
    const FakePixdropScript& s = g_fakeState.script;
    // IUnknown and IPixdrop share one cast path, so IUnknown always yields the same pointer, as
    // COM identity requires. Going through IPixdrop2 names one base among several that derive from
    // IUnknown.
    if (iid == IID_IUnknown || iid == uuidof<IPixdrop>())
      *ppv = static_cast<IPixdrop*>(static_cast<IPixdrop2*>(this));
    else if (iid == uuidof<IPixdrop2>() && s.pixdrop2)
      *ppv = static_cast<IPixdrop2*>(this);
    else if (iid == uuidof<IPixdropPaper>() && s.paperInterface)
      *ppv = static_cast<IPixdropPaper*>(this);
    else if (iid == uuidof<IPixdropPaperPage>() && s.paperPage)
      *ppv = static_cast<IPixdropPaperPage*>(this);
    else if (iid == uuidof<IPixdropPaperPageDims>() && s.paperPageDims)
      *ppv = static_cast<IPixdropPaperPageDims*>(this);
    else if (iid == uuidof<IPixdropSetInfoSource>() && s.setInfoSource)
      *ppv = static_cast<IPixdropSetInfoSource*>(this);
    else if (iid == uuidof<IPixdropSettings>() && s.settings)
      *ppv = static_cast<IPixdropSettings*>(this);
    else if (iid == uuidof<IPersistPropertyBag>() || iid == uuidof<IPersist>())
      *ppv = static_cast<IPersistPropertyBag*>(this);
    else if (iid == uuidof<ISupportErrorInfo>())
      *ppv = static_cast<ISupportErrorInfo*>(this);
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is copied first because m_refs no longer exists once the object is deleted.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  // IPixdrop
  STDMETHODIMP get_Description(BSTR* p) override {
    *p = FakeBstr("Fake");
    return S_OK;
  }
  STDMETHODIMP get_FileFormat(_FILE_FORMAT* p) override {
    if (HRESULT hr = Call("FileFormat", "FileFormat"); FAILED(hr)) return hr;
    *p = g_fakeState.script.format;
    return S_OK;
  }
  STDMETHODIMP StartJob(BSTR application, BSTR document) override {
    return Call("StartJob", "StartJob(" + FakeText(application) + "," + FakeText(document) + ")");
  }
  STDMETHODIMP StartOrder(BSTR description, int pages) override {
    return Call("StartOrder", "StartOrder(" + FakeText(description) + "," + std::to_string(pages) + ")");
  }
  // Logged as StartOrder2 so tests can tell the overloads apart, yet both look up the failure key
  // "StartOrder" and so fail together.
  STDMETHODIMP StartOrder(BSTR description, int pages, BSTR backprint, int copies) override {
    return Call("StartOrder", "StartOrder2(" + FakeText(description) + "," + std::to_string(pages) + "," +
                                  FakeText(backprint) + "," + std::to_string(copies) + ")");
  }
  STDMETHODIMP NewPage(BSTR description, BSTR basename, BSTR backprint, float width, float height, int copies,
                       BSTR* fileName) override {
    if (HRESULT hr = Call("NewPage", "NewPage(" + FakeText(description) + "," + FakeText(basename) + "," +
                                         FakeText(backprint) + "," + FakeNumber(width) + "," +
                                         FakeNumber(height) + "," + std::to_string(copies) + ")");
        FAILED(hr))
      return hr;
    // Runs only after Call succeeds, so a page scripted to fail leaves a log entry but no
    // snapshot.
    RecordInfo();
    std::string name = g_fakeState.script.fileName;
    const size_t at = name.find("%n");
    // Only the first %n is replaced, and the counter moves only when one is present. With pages at
    // 0, "out%n.bin" gives "out1.bin", then "out2.bin".
    if (at != std::string::npos) name.replace(at, 2, std::to_string(++g_fakeState.pages));
    *fileName = FakeBstr(name);
    return S_OK;
  }
  // VARIANT_TRUE is -1, so success is logged as "FinishedPage(name,-1)" and failure as
  // "FinishedPage(name,0)". EndOrder and EndJob write the flag the same way.
  STDMETHODIMP FinishedPage(BSTR fileName, VARIANT_BOOL success) override {
    return Call("FinishedPage",
                "FinishedPage(" + FakeText(fileName) + "," + std::to_string(int(success)) + ")");
  }
  STDMETHODIMP EndOrder(VARIANT_BOOL success) override {
    return Call("EndOrder", "EndOrder(" + std::to_string(int(success)) + ")");
  }
  STDMETHODIMP EndJob(VARIANT_BOOL success) override {
    return Call("EndJob", "EndJob(" + std::to_string(int(success)) + ")");
  }

  // IPixdropPaper and the per-page forms
  STDMETHODIMP get_Orientation(_PAPER_ORIENTATION* p) override {
    if (HRESULT hr = Call("Orientation", "Orientation"); FAILED(hr)) return hr;
    // The script holds one paper record in the larger Dims form; the two smaller queries copy just
    // these four fields from it.
    const _PAPER_ORIENTATION_DIMS& paper = g_fakeState.script.paper;
    *p = {paper.size, paper.runs, paper.rotate180, paper.rotate90};
    return S_OK;
  }
  STDMETHODIMP get_PageOrientation(float w, float h, _PAPER_ORIENTATION* p) override {
    if (HRESULT hr = Call("PageOrientation", "PageOrientation(" + FakeNumber(w) + "," + FakeNumber(h) + ")");
        FAILED(hr))
      return hr;
    const _PAPER_ORIENTATION_DIMS& paper = g_fakeState.script.paper;
    *p = {paper.size, paper.runs, paper.rotate180, paper.rotate90};
    return S_OK;
  }
  STDMETHODIMP get_PageOrientationDims(float w, float h, _PAPER_ORIENTATION_DIMS* p) override {
    if (HRESULT hr =
            Call("PageOrientationDims", "PageOrientationDims(" + FakeNumber(w) + "," + FakeNumber(h) + ")");
        FAILED(hr))
      return hr;
    *p = g_fakeState.script.paper;
    return S_OK;
  }

  // IPixdropSetInfoSource
  STDMETHODIMP Set(IPixdropInfoSource* info) override {
    if (HRESULT hr = Call("Set", "Set"); FAILED(hr)) return hr;
    // The new source gains its reference before the old one is released, so setting the same
    // source twice cannot destroy it in between. Null simply clears the stored source.
    if (info) info->AddRef();
    if (m_info) m_info->Release();
    m_info = info;
    // Query2 reads m_info, so this must follow the assignment. A source without the second
    // interface skips the requests, and Set still succeeds.
    if (CComPtr<IPixdropInfoSource2> two = Query2())
      for (const std::string& format : g_fakeState.script.require) {
        BSTR text = FakeBstr(format);
        two->Require(text);
        SysFreeString(text);
      }
    return S_OK;
  }

  // IPixdropSettings
  STDMETHODIMP DoSettingsDialog(unsigned long) override { return S_FALSE; }
  STDMETHODIMP get_ICMProfile(BSTR* p) override {
    *p = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP put_ICMProfile(BSTR) override { return S_OK; }
  STDMETHODIMP get_LUT(VARIANT* p) override {
    if (HRESULT hr = Call("get_LUT", "get_LUT"); FAILED(hr)) return hr;
    const std::vector<unsigned char>& lut = g_fakeState.script.lut;
    // An empty table means the driver has none: S_FALSE is returned and the caller's VARIANT is
    // left untouched.
    if (lut.empty()) return S_FALSE;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, ULONG(lut.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    std::memcpy(data, lut.data(), lut.size());
    // Access is ended before the array is handed over, because a locked SAFEARRAY cannot be
    // destroyed by the caller's VariantClear.
    SafeArrayUnaccessData(array);
    p->vt = VT_ARRAY | VT_UI1;
    p->parray = array;
    return S_OK;
  }
  STDMETHODIMP get_Sharpen(_SHARPEN* p) override {
    if (HRESULT hr = Call("get_Sharpen", "get_Sharpen"); FAILED(hr)) return hr;
    *p = g_fakeState.script.sharpen;
    return S_OK;
  }

  // IPersistPropertyBag
  STDMETHODIMP GetClassID(CLSID* clsid) override {
    *clsid = CLSID_FakePixdrop;
    return S_OK;
  }
  STDMETHODIMP InitNew() override { return S_OK; }
  // Logs directly rather than through Call, so the script cannot make it fail. A null bag, a
  // missing Marker or a non-string value is logged as "Load()".
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog*) override {
    VARIANT value;
    VariantInit(&value);
    std::string marker;
    if (bag && SUCCEEDED(bag->Read(u"Marker", &value, nullptr)) && value.vt == VT_BSTR)
      marker = FakeText(value.bstrVal);
    VariantClear(&value);
    g_fakeState.calls.push_back("Load(" + marker + ")");
    return S_OK;
  }
  STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return S_OK; }

  // ISupportErrorInfo
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override {
    // Only IPixdrop is reported as supporting error info, although Call sets the error object for
    // a scripted failure on any interface.
    return iid == uuidof<IPixdrop>() ? S_OK : S_FALSE;
  }

 private:
  // Returns an empty pointer when no source is set or the source lacks the interface; otherwise
  // the result owns the reference from the query.
  CComPtr<IPixdropInfoSource2> Query2() {
    CComPtr<IPixdropInfoSource2> two;
    if (m_info) m_info->QueryInterface(uuidof<IPixdropInfoSource2>(), reinterpret_cast<void**>(&two));
    return two;
  }

  // Logs the entry, then looks up the method name among the scripted failures. With "NewPage"
  // mapped to E_FAIL, every NewPage is logged and returns E_FAIL until the script changes.
  HRESULT Call(const std::string& method, const std::string& entry) {
    g_fakeState.calls.push_back(entry);
    const auto failure = g_fakeState.script.failures.find(method);
    if (failure == g_fakeState.script.failures.end()) return S_OK;
    // Clears the thread's previous error object, so a failure scripted without a description
    // cannot appear to carry an older message.
    SetErrorInfo(0, nullptr);
    if (!g_fakeState.script.errorDescription.empty()) {
      CComPtr<ICreateErrorInfo> create;
      if (SUCCEEDED(CreateErrorInfo(&create))) {
        BSTR text = FakeBstr(g_fakeState.script.errorDescription);
        create->SetDescription(text);
        SysFreeString(text);
        CComPtr<IErrorInfo> info;
        create->QueryInterface(uuidof<IErrorInfo>(), reinterpret_cast<void**>(&info));
        SetErrorInfo(0, info);
      }
    }
    return failure->second;
  }

  void RecordInfo() {
    std::map<int, std::string> texts;
    std::map<std::string, std::string> formats;
    if (m_info) {
      // Asks for indexes 0 to 30 inclusive and stores only S_OK answers, so a missing key differs
      // from a key with empty text.
      for (int index = 0; index <= 30; ++index) {
        BSTR value = nullptr;
        if (m_info->get_Value(index, &value) == S_OK) texts[index] = FakeText(value);
        SysFreeString(value);
      }
      if (CComPtr<IPixdropInfoSource2> two = Query2())
        for (const std::string& format : g_fakeState.script.require) {
          BSTR name = FakeBstr(format);
          BSTR value = nullptr;
          if (two->get_Value(name, &value) == S_OK) formats[format] = FakeText(value);
          SysFreeString(value);
          SysFreeString(name);
        }
    }
    // Both lists grow by one per recorded page, even with no source, so the same index in each
    // refers to the same page.
    g_fakeState.pageTexts.push_back(texts);
    g_fakeState.pageFormats.push_back(formats);
  }

  // Starts at zero, so the creator must take a reference before using the object.
  std::atomic<ULONG> m_refs{0};
  IPixdropInfoSource* m_info = nullptr;
};

HRESULT FakePixdropCreate(IUnknown* outer, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  CFakePixdrop* object = new CFakePixdrop();
  // This temporary reference covers the query. On success the count goes 1, 2, 1 and the caller
  // holds the last one; on failure Release drops it to 0 and deletes the object.
  object->AddRef();
  const HRESULT hr = object->QueryInterface(iid, ppv);
  object->Release();
  return hr;
}

const velmora::com::ClassInfo& FakePixdropClassInfo() {
  static const velmora::com::ClassInfo info = {CLSID_FakePixdrop,
                                               u"Fake Output Driver",
                                               u"Velmora.Test.FakePixdrop",
                                               nullptr,
                                               u"Apartment",
                                               nullptr,
                                               0,
                                               nullptr,
                                               0};
  return info;
}

}  // namespace

// The state has internal linkage, so this exported, unmangled function is how a test reaches it.
// The pointer refers to live data inside the plug-in and is valid only while that stays loaded.
extern "C" __attribute__((visibility("default"))) FakePixdropState* FakePixdropControl() {
  return &g_fakeState;
}

// The extra parentheses keep the comma inside the braces from splitting the entry into two macro
// arguments.
VELMORA_COM_PLUGIN_EXPORTS((velmora::com::ObjectEntry{&FakePixdropClassInfo, &FakePixdropCreate}))
