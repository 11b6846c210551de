// Kelto and Kelto Plus: name each page's image in the image folder, record it with its copies,
// size, job text, back-print and end-of-order notch in a job-description control, and have the
// control write the job-description file when the job succeeds (or delete the images when it
// fails). The two classes differ only in their resolutions.
#pragma once

#include <string>
#include <vector>

#include "framework/driverbase.h"
#include "ristow/ijdscontrol.h"

DEFINE_GUID_TEXT(CLSID_Kelto, "09CC69D6-7B43-4071-B400-A52BA3E95558");
DEFINE_GUID_TEXT(CLSID_KeltoPlus, "B3305578-BA9E-47E3-A1C0-25C8BA496A06");
DEFINE_GUID_TEXT(LIBID_Kelto, "7B44B55E-8E5C-4982-B335-48A20D6D2100");

namespace kelto {

inline constexpr UINT IDS_KELTO = 103;
inline constexpr UINT IDS_KELTO_PLUS = 104;
inline constexpr HRESULT E_KELTO_CONTROL = HRESULT(0x80040200L);

// The two resolutions the settings dialog offers, by class.
struct Resolutions {
  LONG low;
  LONG high;
};

struct KeltoSettings : pixdrop::DriverSettings {
  explicit KeltoSettings(LONG defaultDpi = 165) {
    dpi = defaultDpi;
    imageFormat = 1;  // 0 TIFF, 1 JPEG
  }

  std::string pathJds;
  std::string pathImages;
  float paperSize = 12.0f;
  bool backprintOn = false;
  bool descriptiveJdsNames = true;
  bool descriptiveImageNames = true;

  void Persist(pixdrop::PropertyPass& pass);
};

class CKeltoBase : public pixdrop::CDriverBase, public IPixdropPaper {
 public:
  // IPixdrop
  STDMETHODIMP get_Description(BSTR* p_description) override;
  STDMETHODIMP get_FileFormat(_FILE_FORMAT* p_ff) override;
  STDMETHODIMP StartJob(BSTR application, BSTR document) override;
  STDMETHODIMP StartOrder(BSTR Description, int pages) override;
  STDMETHODIMP NewPage(BSTR Description, BSTR basename, BSTR backprint, float width, float height, int copies,
                       BSTR* p_filename) override;
  STDMETHODIMP EndJob(VARIANT_BOOL success) override;

  // IPixdropPaper
  STDMETHODIMP get_Orientation(_PAPER_ORIENTATION* p_po) override;

  // ISupportErrorInfo
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;

  // IPersistPropertyBag: both classes answer Kelto's class, so they keep one set of settings.
  STDMETHODIMP GetClassID(CLSID* clsid) override;

  const KeltoSettings& GetSettings() const { return m_settings; }
  void PutSettings(const KeltoSettings& settings) { m_settings = settings; }
  const std::string& JdsPath() const { return m_jdsPath; }
  virtual Resolutions ClassResolutions() const = 0;

 protected:
  explicit CKeltoBase(LONG defaultDpi) : m_defaultDpi(defaultDpi), m_settings(defaultDpi) {}
  ~CKeltoBase() = default;

  pixdrop::DriverSettings& Common() override { return m_settings; }
  void ResetSettings() override { m_settings = KeltoSettings(m_defaultDpi); }
  HRESULT LoadPropertyBag(IPropertyBag* bag, IErrorLog* log) override;
  HRESULT SaveSettings(IPropertyBag* bag) override;
  bool RunSettingsDialog(HWND parent) override;

 private:
  // The control's last error as the job's error information.
  HRESULT ControlFailure();
  // A failed control call: a negative HRESULT, or a result value of -1 where one counts.
  HRESULT Check(HRESULT hr, LONG result, bool resultCounts = true);

  LONG m_defaultDpi;
  KeltoSettings m_settings;
  CComPtr<IJdsControl> m_control;
  std::string m_jdsPath;
  std::string m_imagePrefix;
  int m_pagesLeft = 0;
  int m_pagesInJob = 0;
  std::vector<std::string> m_written;
};

#define KELTO_COM_MAP(T)                   \
  BEGIN_COM_MAP(T)                         \
  COM_INTERFACE_ENTRY(IPixdrop)            \
  COM_INTERFACE_ENTRY(IPixdropPaper)       \
  COM_INTERFACE_ENTRY(IPixdropSettings)    \
  COM_INTERFACE_ENTRY(IPersistPropertyBag) \
  COM_INTERFACE_ENTRY(ISupportErrorInfo)   \
  END_COM_MAP()

}  // namespace kelto

class CKelto : public kelto::CKeltoBase {
 public:
  KELTO_COM_MAP(CKelto)
  CKelto() : CKeltoBase(165) {}
  static const pixdrop::DriverIdentity& Identity();
  static const velmora::com::ClassInfo& ClassRegistration() { return pixdrop::DriverClassInfo<CKelto>(); }
  kelto::Resolutions ClassResolutions() const override { return {200, 400}; }

 protected:
  const pixdrop::DriverIdentity& DriverId() const override { return Identity(); }
};

class CKeltoPlus : public kelto::CKeltoBase {
 public:
  KELTO_COM_MAP(CKeltoPlus)
  CKeltoPlus() : CKeltoBase(200) {}
  static const pixdrop::DriverIdentity& Identity();
  static const velmora::com::ClassInfo& ClassRegistration() { return pixdrop::DriverClassInfo<CKeltoPlus>(); }
  kelto::Resolutions ClassResolutions() const override { return {165, 330}; }

 protected:
  const pixdrop::DriverIdentity& DriverId() const override { return Identity(); }
};

namespace kelto {
// Registers (or removes) one class: its keys under that class's name string, its ProgID and
// its mark in the drivers' category.
HRESULT UpdateRegistry(const pixdrop::DriverIdentity& identity, UINT nameString, bool doRegister,
                       const void* addressInModule);
}  // namespace kelto
