// A plug-in built for the tests: one class in one component category.
#include "testwidget.h"
#include "win32/lasterror.h"

namespace {

// The counts given in ClassRegistration must match the lengths of this array and the next.
const CATID kCategories[] = {CATID_TestPlugins};
const velmora::com::CategoryDescription kDescriptions[] = {
    {CATID_TestPlugins, 0x409, u"Velmora Test Plug-ins"}};

class CTestWidget : public velmora::com::CComObjectRootEx, public ITestWidget, public ISupportErrorInfo {
 public:
  BEGIN_COM_MAP(CTestWidget)
  COM_INTERFACE_ENTRY(ITestWidget)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  static const velmora::com::ClassInfo& ClassRegistration() {
    // Built on the first call and shared afterwards. It points at the two arrays above, which is
    // why they have static lifetime.
    static const velmora::com::ClassInfo info = {CLSID_TestWidget,
                                                 u"Test Widget",
                                                 u"Velmora.TestWidget.1",
                                                 u"Velmora.TestWidget",
                                                 u"Apartment",
                                                 kCategories,
                                                 1,
                                                 kDescriptions,
                                                 1};
    return info;
  }

  STDMETHODIMP Add(LONG a, LONG b, LONG* result) override {
    if (!result) return E_POINTER;
    *result = a + b;
    return S_OK;
  }
  STDMETHODIMP Refuse(BSTR description) override {
    // The text travels beside the HRESULT: an error object is filled in and attached to the
    // calling thread, where the caller fetches it with GetErrorInfo.
    ICreateErrorInfo* create = nullptr;
    HRESULT hr = CreateErrorInfo(&create);
    if (FAILED(hr)) return hr;
    create->SetDescription(description);
    create->SetSource(const_cast<LPOLESTR>(u"Velmora.TestWidget"));
    create->SetGUID(IID_ITestWidget);
    IErrorInfo* info = nullptr;
    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    // SetErrorInfo takes its own reference, so both local ones can be released afterwards.
    SetErrorInfo(0, info);
    info->Release();
    create->Release();
    return E_TESTWIDGET_REFUSED;
  }
  // The caller owns the returned string and frees it with SysFreeString.
  STDMETHODIMP get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = SysAllocString(u"widget");
    return *name ? S_OK : E_OUTOFMEMORY;
  }
  // Clients ask this before they rely on the thread's error info, so S_OK is given only for the
  // interface whose methods set it.
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override {
    return riid == IID_ITestWidget ? S_OK : S_FALSE;
  }
};

}  // namespace

VELMORA_COM_PLUGIN_EXPORTS(velmora::com::ObjectEntry::For<CTestWidget>())

// For the last-error test: what this plug-in's copy of the library reads, after it sets code.
extern "C" __attribute__((visibility("default"))) DWORD TestPluginSwapLastError(DWORD code) {
  // Read before the new code is set, or the call would return its own argument. After a call with
  // 7, a second call with nothing in between returns 7.
  const DWORD before = GetLastError();
  SetLastError(code);
  return before;
}
