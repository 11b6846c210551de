// Tovane: hands a whole print job to a minilab's order service over remote procedure calls.
// The pages are rendered into temporary files; at the end of a successful job every file is
// streamed to the service and the order registered, a failed job is withdrawn.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com/atlbase.h"
#include "framework/pixdrop.h"
#include "framework/registration.h"
#include "tovane/tovaneservice.h"

namespace tovane {

struct TovaneSettings {
  std::string host;
  std::uint32_t port = 5000;
  bool autoRequest = true;
  std::uint32_t imageFormat = 1;  // 0 bitmap or Targa, 1 PNG or PCX, 2 JPEG
  bool autoPaper = true;
  float paperWidth = 0;  // inches
  std::uint32_t paperSurface = 0;
  bool cutFlag = false;
  bool cmsFlag = false;
  std::string icmProfile = "sRGB Color Space Profile.icm";
  bool sharpenOn = false;
  std::int16_t sharpenKernel = 3;
  std::int16_t sharpenStrength = 50;
};

struct TovanePage {
  std::u16string path;
  std::u16string backprint;
  float width = 0, height = 0;
  std::int32_t copies = 0;
  std::int16_t surface = 0;
  std::uint16_t paperWidth = 0;
};

// String and dialog identifiers.
enum : UINT {
  IDS_NOT_SET = 200,
  IDS_CANNOT_CONNECT = 201,
  IDS_OLD_SERVICE = 202,
  IDS_DPI_MISMATCH = 203,
  IDS_NO_MAGAZINES = 204,
  IDS_NO_FIXED_PAPER = 205,
  IDS_SERVICE_ERROR = 206,
  IDS_SERVICE_ERROR_TEXT = 207,
  IDS_NO_LOCAL_IP = 300,
  IDS_RPC_ERROR_CODE = 400,
  IDS_RPC_ERROR_TEXT = 401,
  IDD_SETUP = 200,
  IDD_REQUEST_NUMBER = 210,
  IDC_HOST = 201,
  IDC_PORT = 202,
  IDC_DEFAULT_PORT = 203,
  IDC_AUTO_PAPER = 204,
  IDC_FIXED_PAPER = 205,
  IDC_WIDTH_MM = 206,
  IDC_WIDTH_INCH = 207,
  IDC_SURFACE = 208,
  IDC_FORMAT_BMP = 209,
  IDC_FORMAT_PNG = 210,
  IDC_FORMAT_JPEG = 211,
  IDC_AUTO_REQUEST = 222,
  IDC_ASK_REQUEST = 223,
  IDC_REQUEST_NUMBER = 224,
  IDC_CMS_FLAG = 225,
  IDC_CUT_FLAG = 226,
};

inline constexpr HRESULT E_TOVANE = HRESULT(0x80040200L);
inline constexpr HRESULT E_TOVANE_CANCELLED = HRESULT(0x800704C7L);

// Who the client is, as the service hears it; each part can be replaced by a test.
struct IdentityHooks {
  std::function<std::string()> userName;
  std::function<std::string()> computerName;
  // The adapter address, or nothing when it cannot be read (sent as zero).
  std::function<bool(std::uint8_t (&address)[6])> adapterAddress;
  // The IPv4 address in network order, or a Winsock error code.
  std::function<int(std::uint32_t& address)> localAddress;
};
IdentityHooks& LocalIdentity();

// The request-number dialog; true with the number when the user confirmed.
bool AskRequestNumber(HWND parent, std::uint64_t& number);
// The settings dialog on settings; true (and settings changed) on OK.
bool RunSettingsDialog(TovaneSettings& settings, HWND parent);
// Whether the user's locale measures in U.S. units.
bool UsesUsMeasurement();
// Accepts a request number as the dialog does.
bool ParseRequestNumber(const std::string& text, std::uint64_t& number);

// The failure code and error information for an exception caught at an interface method.
HRESULT ExceptionToHResult(std::exception_ptr failure);
// The string id with FormatMessage inserts (numbers or pointers to text).
HRESULT SetErrorMessage(HRESULT code, UINT id, std::initializer_list<DWORD_PTR> inserts);
// "WSAHOST_NOT_FOUND" and the others, or "0x%08X".
std::string WinsockErrorName(int code);

DEFINE_GUID_TEXT(CLSID_Tovane, "3F3C79E3-75C9-4C76-B6CD-CA5A7BB7EF02");
DEFINE_GUID_TEXT(LIBID_Tovane, "991A6105-144A-4F26-870E-2B2A29D176FD");

class CTovane : public velmora::com::CComObjectRootEx,
                public IPixdrop,
                public IPixdropSettings,
                public IPixdropPaperPage,
                public IPersistPropertyBag,
                public ISupportErrorInfo {
 public:
  BEGIN_COM_MAP(CTovane)
  COM_INTERFACE_ENTRY(IPixdrop)
  COM_INTERFACE_ENTRY(IPixdropSettings)
  COM_INTERFACE_ENTRY(IPixdropPaperPage)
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

  const TovaneSettings& GetSettings() const { return m_settings; }
  void PutSettings(const TovaneSettings& settings) { m_settings = settings; }
  std::uint64_t RequestNumber() const { return m_requestNumber; }
  const std::vector<TovanePage>& Pages() const { return m_pages; }
  bool Started() const { return m_started; }

  // The magazine index for a dimension in tenths of a millimetre.
  static size_t BestMagazine(const std::vector<TovanePaperMagazine>& magazines, int dimension);
  static int FixedMagazine(const std::vector<TovanePaperMagazine>& magazines, int width,
                           std::uint32_t surface);

 private:
  HRESULT EnsureBinding();
  void MakeClientInfo();
  void ResetJob();
  void DropConnection();
  void SendJob();

  TovaneSettings m_settings;
  std::unique_ptr<RpcBinder> m_binder;
  std::vector<TovanePaperMagazine> m_magazines;
  short m_hostType = 0;
  std::uint32_t m_serviceFormat = 0;
  std::string m_extension;
  std::int16_t m_chosenSurface = 0;
  std::uint16_t m_chosenWidth = 0;
  bool m_started = false;
  TovaneClientInfo m_client{};
  std::uint64_t m_requestNumber = 0;
  bool m_pending = false;
  std::u16string m_pendingBackprint;
  float m_pendingWidth = 0, m_pendingHeight = 0;
  std::int32_t m_pendingCopies = 0;
  std::vector<TovanePage> m_pages;
};

}  // namespace tovane
