// The driver object of the framework: the common methods of the contract over a driver's
// settings record. A driver derives from CDriverT<ItsSettings>, declares its COM map and adds
// its job: StartJob, NewPage and EndJob.
//
//   class CFenrow : public pixdrop::CDriverT<FenrowSettings> {
//     PIXDROP_DRIVER_COM_MAP(CFenrow)
//     static const pixdrop::DriverIdentity& Identity();
//     ...
//   };
//   VELMORA_PIXDROP_DRIVER_EXPORTS(CFenrow)
#pragma once

#include <string>
#include <vector>

#include "com/atlbase.h"
#include "framework/driverutil.h"
#include "framework/filewriter.h"
#include "framework/pixdrop.h"
#include "framework/registration.h"
#include "framework/settings.h"

namespace pixdrop {

class CDriverBase : public velmora::com::CComObjectRootEx,
                    public IPixdrop,
                    public IPixdropSettings,
                    public IPixdropPaperPage,
                    public IPersistPropertyBag,
                    public ISupportErrorInfo {
 public:
  // IPixdrop
  STDMETHODIMP get_Description(BSTR* p_description) override;
  STDMETHODIMP get_FileFormat(_FILE_FORMAT* p_ff) override;
  STDMETHODIMP StartOrder(BSTR, int) override { return S_OK; }
  STDMETHODIMP FinishedPage(BSTR, VARIANT_BOOL) override { return S_OK; }
  STDMETHODIMP EndOrder(VARIANT_BOOL) override { return S_OK; }

  // IPixdropSettings
  STDMETHODIMP DoSettingsDialog(unsigned long hParentWnd) override;
  STDMETHODIMP get_ICMProfile(BSTR* p_link) override;
  STDMETHODIMP put_ICMProfile(BSTR link) override;
  STDMETHODIMP get_LUT(VARIANT*) override { return S_FALSE; }
  STDMETHODIMP get_Sharpen(_SHARPEN* p_sharpen) override;

  // IPixdropPaperPage
  STDMETHODIMP get_PageOrientation(float dim1, float dim2, _PAPER_ORIENTATION* p_po) override;

  // IPersistPropertyBag
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP InitNew() override;
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
  STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;

  // ISupportErrorInfo
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;

  // Name of the paper chosen for the next page.
  const std::string& CurrentPaper() const { return m_currentPaper; }

 protected:
  virtual const DriverIdentity& DriverId() const = 0;
  virtual DriverSettings& Common() = 0;
  virtual void ResetSettings() = 0;
  // Reads into a fresh record that replaces the settings only when every read worked.
  virtual HRESULT LoadPropertyBag(IPropertyBag* bag, IErrorLog* log) = 0;
  virtual HRESULT SaveSettings(IPropertyBag* bag) = 0;
  // Runs the dialog on a copy; true (and the settings replaced) when the user confirmed.
  virtual bool RunSettingsDialog(HWND parent) = 0;
  // No paper fits: true when the driver has a paper to fall back on (it sets m_currentPaper).
  virtual bool PaperFallback() { return false; }

  std::string m_currentPaper;
};

template <class Settings>
class CDriverT : public CDriverBase {
 public:
  const Settings& GetSettings() const { return m_settings; }
  void PutSettings(const Settings& settings) { m_settings = settings; }

 protected:
  DriverSettings& Common() override { return m_settings; }
  void ResetSettings() override { m_settings = Settings(); }
  HRESULT LoadPropertyBag(IPropertyBag* bag, IErrorLog* log) override {
    Settings fresh;
    PropertyPass pass(bag, log, true);
    fresh.Persist(pass);
    if (FAILED(pass.Result())) return pass.Result();
    m_settings = fresh;
    return S_OK;
  }
  HRESULT SaveSettings(IPropertyBag* bag) override {
    Settings copy = m_settings;
    PropertyPass pass(bag, nullptr, false);
    copy.Persist(pass);
    return pass.Result();
  }

  Settings m_settings;
};

// The ClassInfo the object table of the exports needs (lookup by class identifier only; the
// registration goes through DriverUpdateRegistry).
template <class T>
const velmora::com::ClassInfo& DriverClassInfo() {
  static const velmora::com::ClassInfo info = {
      T::Identity().clsid, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0};
  return info;
}

HRESULT DriverRegisterServer(const DriverIdentity& identity, const void* addressInModule);
HRESULT DriverUnregisterServer(const DriverIdentity& identity, const void* addressInModule);

}  // namespace pixdrop

// The interfaces a driver answers: all of them implemented by CDriverBase.
#define PIXDROP_DRIVER_COM_MAP(T)          \
  BEGIN_COM_MAP(T)                         \
  COM_INTERFACE_ENTRY(IPixdrop)            \
  COM_INTERFACE_ENTRY(IPixdropSettings)    \
  COM_INTERFACE_ENTRY(IPixdropPaperPage)   \
  COM_INTERFACE_ENTRY(IPersistPropertyBag) \
  COM_INTERFACE_ENTRY(ISupportErrorInfo)   \
  END_COM_MAP()

// The four exports of a driver library (and the runtime binding) for the class T.
#define VELMORA_PIXDROP_DRIVER_EXPORTS(T)                                                                 \
  namespace {                                                                                             \
  const ::velmora::com::ObjectEntry* PixdropDriverObjects(size_t& count) {                                \
    static const ::velmora::com::ObjectEntry entries[] = {                                                \
        {&::pixdrop::DriverClassInfo<T>, &::velmora::com::CreateObject<T>}};                              \
    count = 1;                                                                                            \
    return entries;                                                                                       \
  }                                                                                                       \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, \
                                                                              LPVOID* ppv) {              \
    size_t n;                                                                                             \
    const auto* e = PixdropDriverObjects(n);                                                              \
    return ::velmora::com::ServerGetClassObject(e, n, clsid, iid, ppv);                                   \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {                           \
    return ::velmora::com::Module().DllCanUnloadNow();                                                    \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {                         \
    return ::pixdrop::DriverRegisterServer(T::Identity(),                                                 \
                                           reinterpret_cast<const void*>(&DllRegisterServer));            \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {                       \
    return ::pixdrop::DriverUnregisterServer(T::Identity(),                                               \
                                             reinterpret_cast<const void*>(&DllUnregisterServer));        \
  }                                                                                                       \
  extern "C" __attribute__((visibility("default"))) void VelmoraComBindHost(const VelmoraComHost* host) { \
    ::velmora::com::BindHost(host);                                                                       \
  }
