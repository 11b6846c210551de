// Dralen: hands a print job to the Tarnel minilab's order server through the order kit. One
// print job becomes one batch with one order, every finished page one image of that order with
// one print job attached; images travel as soon as their page is finished, the batch when the
// job ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "com/atlbase.h"
#include "dralen/kitlibrary.h"
#include "framework/pixdrop.h"
#include "framework/registration.h"

namespace dralen {

struct DralenSettings {
  std::string host;
  std::uint32_t port = 5001;
  std::int32_t machineId = 200;
  std::int32_t machineType = 122;
  std::string dealerNumber;
  std::int32_t imageFormat = 0;  // 1 JPEG, anything else BMP
  float paperWidth = 12.0f;      // inches
  std::vector<float> paperWidths;
  std::int32_t paperSurface = 0;  // index into kPaperSurfaces
  bool imageEnhancement = false;
  std::int32_t endJobDelay = 5;
  std::string icmProfile = "sRGB Color Space Profile.icm";
  bool sharpenOn = false;
  std::int16_t sharpenKernel = 3;
  std::int16_t sharpenStrength = 50;
};

inline constexpr int kPaperSurfaceCount = 12;
extern const char16_t* const kPaperSurfaces[kPaperSurfaceCount];

// Every number in text, in order: each run of "+-0123456789." read with atof.
std::vector<float> ReadNumberList(const std::string& text);
// Each width with "%g", separated by single spaces.
std::string WriteNumberList(const std::vector<float>& widths);

// String, dialog and control identifiers.
enum : UINT {
  IDS_NOT_SET = 200,
  IDS_NO_DEALER = 201,
  IDS_NO_CONNECTION = 202,
  IDS_SET_ATTY_FAILED = 203,
  IDS_KIT_INTERNAL = 204,
  IDS_KIT_CONNECT = 205,
  IDS_KIT_DRIVER = 206,
  IDD_SETUP = 204,
  IDC_HOST = 201,
  IDC_DEFAULT_PORT = 202,
  IDC_PORT = 203,
  IDC_MACHINE_ID = 204,
  IDC_MACHINE_TYPE = 205,
  IDC_DEFAULT_MACHINE = 206,
  IDC_PAPER_WIDTH = 207,
  IDC_FORMAT_BMP = 208,
  IDC_FORMAT_JPEG = 209,
  IDC_SURFACE = 210,
  IDC_DEALER = 211,
  IDC_PAPER_WIDTHS = 215,
  IDC_IMAGE_ENHANCEMENT = 217,
};

inline constexpr HRESULT E_DRALEN = HRESULT(0x80040200L);

// The settings dialog on settings; true (and settings replaced) on OK.
bool RunSettingsDialog(DralenSettings& settings, HWND parent);

// The failure code and error information for an exception caught at an interface method.
HRESULT ExceptionToHResult(std::exception_ptr failure);

DEFINE_GUID_TEXT(CLSID_Dralen, "38128F02-AF87-48DB-958A-BEE2F96CD0E3");
DEFINE_GUID_TEXT(LIBID_Dralen, "9FBF5FC1-3A99-4ABD-A8FF-ABD83AAC2A3B");

class CDralen : public velmora::com::CComObjectRootEx,
                public IPixdrop,
                public IPixdropPaper,
                public IPixdropPaperPage,
                public IPixdropSettings,
                public IPersistPropertyBag,
                public ISupportErrorInfo {
 public:
  BEGIN_COM_MAP(CDralen)
  COM_INTERFACE_ENTRY(IPixdrop)
  COM_INTERFACE_ENTRY(IPixdropPaper)
  COM_INTERFACE_ENTRY(IPixdropPaperPage)
  COM_INTERFACE_ENTRY(IPixdropSettings)
  COM_INTERFACE_ENTRY(IPersistPropertyBag)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  static const pixdrop::DriverIdentity& Identity();

  // IPixdrop
  STDMETHODIMP get_Description(BSTR* p_description) override;
  STDMETHODIMP get_FileFormat(_FILE_FORMAT* p_ff) override;
  STDMETHODIMP StartJob(BSTR application, BSTR document) override;
  STDMETHODIMP StartOrder(BSTR, int) override { return S_FALSE; }
  STDMETHODIMP NewPage(BSTR description, BSTR basename, BSTR backprint, float width, float height, int copies,
                       BSTR* p_filename) override;
  STDMETHODIMP FinishedPage(BSTR p_filename, VARIANT_BOOL success) override;
  STDMETHODIMP EndOrder(VARIANT_BOOL) override { return S_FALSE; }
  STDMETHODIMP EndJob(VARIANT_BOOL success) override;

  // IPixdropPaper
  STDMETHODIMP get_Orientation(_PAPER_ORIENTATION* p_po) override;

  // IPixdropPaperPage
  STDMETHODIMP get_PageOrientation(float dim1, float dim2, _PAPER_ORIENTATION* p_po) override;

  // IPixdropSettings
  STDMETHODIMP DoSettingsDialog(unsigned long hParentWnd) override;
  STDMETHODIMP get_ICMProfile(BSTR* p_link) override;
  STDMETHODIMP put_ICMProfile(BSTR link) override;
  STDMETHODIMP get_LUT(VARIANT*) override { return S_FALSE; }
  STDMETHODIMP get_Sharpen(_SHARPEN* p_sharpen) override;

  // IPersistPropertyBag
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP InitNew() override;
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
  STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;

  // ISupportErrorInfo
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;

  const DralenSettings& GetSettings() const { return m_settings; }
  void PutSettings(const DralenSettings& settings) { m_settings = settings; }
  const CKitLibrary& Kit() const { return m_kit; }
  // The folder beside the driver the kit is loaded from ("Linkwell"); tests point it elsewhere.
  void SetKitFolder(const std::string& name) { m_kitFolder = name; }

 private:
  DralenSettings m_settings;
  CKitLibrary m_kit;
  std::string m_kitFolder = "Linkwell";
  bool m_pageOpen = false;
  std::u16string m_backprint;
  float m_width = 0;
  float m_height = 0;
  std::int32_t m_copies = 0;
};

}  // namespace dralen
