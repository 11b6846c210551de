/*
 * Answers the host's questions about format, colour profile, sharpening, paper and persistence
 * from the settings record that Common() returns. Whatever depends on the concrete record type,
 * such as resetting, loading, saving and the dialog, goes through virtual methods that CDriverT or
 * the driver supplies. get_PageOrientation also leaves the chosen paper's name in m_currentPaper
 * for the job code to read. The two free functions at the end register and unregister a driver
 * library.
 */
#include "framework/driverbase.h"

#include <cstdio>

#include "oleaut/oleauto.h"

namespace pixdrop {

STDMETHODIMP CDriverBase::get_Description(BSTR* p_description) {
  if (!p_description) return E_POINTER;
  const auto name = LoadStringThreadLocale(IDS_DRIVER_NAME);
  if (!name) return E_FAIL;
  *p_description = SysAllocStringLen(name->data(), UINT(name->size()));
  return *p_description ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CDriverBase::get_FileFormat(_FILE_FORMAT* p_ff) {
  if (!p_ff) return E_POINTER;
  const DriverSettings& s = Common();
  // 1 is TIFF and 2 is BMP; every other value falls through to JPEG, the only format that reports
  // the quality setting.
  if (s.imageFormat == 1) {
    p_ff->type = kFileFormatTiff;
    p_ff->quality = 0;
  } else if (s.imageFormat == 2) {
    p_ff->type = kFileFormatBmp;
    p_ff->quality = 0;
  } else {
    p_ff->type = kFileFormatJpeg;
    p_ff->quality = short(s.imageQuality);
  }
  p_ff->dpi = short(s.dpi);
  return S_OK;
}

STDMETHODIMP CDriverBase::DoSettingsDialog(unsigned long hParentWnd) {
  return RunSettingsDialog(reinterpret_cast<HWND>(hParentWnd)) ? S_OK : S_FALSE;
}

STDMETHODIMP CDriverBase::get_ICMProfile(BSTR* p_link) {
  if (!p_link) return E_POINTER;
  *p_link = AllocBstr(Common().icmProfile);
  return *p_link ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CDriverBase::put_ICMProfile(BSTR link) {
  Common().icmProfile = Narrow(link);
  return S_OK;
}

STDMETHODIMP CDriverBase::get_Sharpen(_SHARPEN* p_sharpen) {
  if (!p_sharpen) return E_POINTER;
  const DriverSettings& s = Common();
  p_sharpen->on = s.sharpenOn ? 1 : 0;
  p_sharpen->kernel = s.sharpenKernel;
  p_sharpen->strength = s.sharpenStrength;
  // The fields are filled in even when sharpening is off; S_FALSE tells the caller so in addition
  // to the on flag.
  return s.sharpenOn ? S_OK : S_FALSE;
}

STDMETHODIMP CDriverBase::get_PageOrientation(float dim1, float dim2, _PAPER_ORIENTATION* p_po) {
  if (!p_po) return E_POINTER;
  p_po->runs = psUpDown;
  p_po->rotate180 = 0;
  p_po->rotate90 = 0;
  const PaperList& papers = Common().papers;
  const PaperChoice choice = ChoosePaper(papers, dim1, dim2);
  if (choice.index >= 0) {
    m_currentPaper = papers[size_t(choice.index)].name;
    // For a page of 10 by 15, size is 10 when the paper fits as given and 15 when it fits turned.
    p_po->size = choice.turned ? dim2 : dim1;
    return S_OK;
  }
  // Asked only after the list gave no match, so a listed paper wins over the driver's default. If
  // this declines too, the error text names both dimensions.
  if (PaperFallback()) return S_OK;
  char width[64], height[64];
  std::snprintf(width, sizeof width, "%g", double(dim1));
  std::snprintf(height, sizeof height, "%g", double(dim2));
  return SetErrorFromResource(E_PIXDROP_NOSIZE, IDS_NO_SIZE_FOUND, {width, height});
}

STDMETHODIMP CDriverBase::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = DriverId().clsid;
  return S_OK;
}

STDMETHODIMP CDriverBase::InitNew() {
  ResetSettings();
  return S_OK;
}

STDMETHODIMP CDriverBase::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  return LoadPropertyBag(bag, log);
}

STDMETHODIMP CDriverBase::Save(IPropertyBag* bag, BOOL, BOOL) {
  if (!bag) return E_POINTER;
  return SaveSettings(bag);
}

// Lists just the framework's own interfaces; for others, such as IPersistPropertyBag, S_FALSE
// tells the client not to expect error information.
STDMETHODIMP CDriverBase::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IID_IPixdrop || riid == IID_IPixdropPaper || riid == IID_IPixdropPaperPage ||
                 riid == IID_IPixdropSettings
             ? S_OK
             : S_FALSE;
}

HRESULT DriverRegisterServer(const DriverIdentity& identity, const void* addressInModule) {
  HRESULT hr = DriverUpdateRegistry(identity, true, addressInModule);
  if (FAILED(hr)) return hr;
  hr = RegisterDriverTypeLibrary(identity, addressInModule);
  // Takes the class entries back so that a failed type library step leaves no half registration;
  // hr still carries the original failure.
  if (FAILED(hr)) DriverUpdateRegistry(identity, false, addressInModule);
  return hr;
}

HRESULT DriverUnregisterServer(const DriverIdentity& identity, const void* addressInModule) {
  const HRESULT hr = DriverUpdateRegistry(identity, false, addressInModule);
  // Runs even if the registry step failed, so as much as possible is removed; when both fail, the
  // registry error is the one returned.
  const HRESULT typeLib = UnregisterDriverTypeLibrary(identity, addressInModule);
  return FAILED(hr) ? hr : typeLib;
}

}  // namespace pixdrop
