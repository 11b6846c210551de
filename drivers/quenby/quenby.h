// Quenby and Theta: one library, two printer lines that differ in a few settings and lines. The
// page images go as JPEG files into a bitmap folder and one keyed-text spool file per job into
// the spool folder. The spool file is written under a temporary name and renamed when the job
// succeeds, so that the printer never reads half a job.
#pragma once

#include <string>
#include <vector>

#include "framework/driverbase.h"

struct QuenbySettings : pixdrop::DriverSettings {
  QuenbySettings() { dpi = 200; }

  std::string pathBatch;
  std::string pathImages;
  LONG lengthWidth = 0;  // 0 no size entries; 1 paper runs along X; 2 along Y
  LONG media = 0;        // Theta only: cassette 1, 2, or 0 automatic
  bool uncPaths = false;
  bool header = true;
  bool lengthOffset = true;
  std::string saturation;
  std::string contrast;

  void Persist(pixdrop::PropertyPass& pass) { Persist(pass, false, false); }
  // "Media" belongs to Theta only; saving writes "Header" before "Length Width".
  void Persist(pixdrop::PropertyPass& pass, bool theta, bool saving) {
    pass(u"DPI", dpi)(u"Path Batch", pathBatch)(u"Path Images", pathImages);
    if (saving) pass(u"Header", header);
    pass(u"Length Width", lengthWidth);
    if (theta) pass(u"Media", media);
    pass(u"UNC Paths", uncPaths);
    if (!saving) pass(u"Header", header);
    pass(u"Length Offset", lengthOffset)(u"Saturation", saturation)(u"Contrast", contrast)(
        u"Image Quality", imageQuality)(u"ICMProfile", icmProfile)(u"Sharpen On", sharpenOn)(
        u"Sharpen Kernel", sharpenKernel)(u"Sharpen Strength", sharpenStrength);
  }
};

DEFINE_GUID_TEXT(CLSID_Quenby, "F64D4360-890E-4793-A3B6-E6535217449A");
DEFINE_GUID_TEXT(CLSID_Theta, "18742D6A-7C53-4565-9834-1CD4937E5C45");
DEFINE_GUID_TEXT(LIBID_Quenby, "ADE0F4D0-9185-4A0E-87F0-47FCD2E5B8C8");

inline constexpr UINT IDS_QUENBY_NAME = 103;
inline constexpr UINT IDS_THETA_NAME = 104;

// "\\" pairs, then single backslashes, become "/"; then "//" shrinks until none is left.
std::string UnixPath(const std::string& path);

class CQuenbyDriver : public pixdrop::CDriverT<QuenbySettings> {
 public:
  STDMETHODIMP get_Description(BSTR* p_description) override;
  STDMETHODIMP get_FileFormat(_FILE_FORMAT* p_ff) override;
  STDMETHODIMP StartJob(BSTR application, BSTR document) override;
  STDMETHODIMP NewPage(BSTR description, BSTR basename, BSTR backprint, float width, float height, int copies,
                       BSTR* p_filename) override;
  STDMETHODIMP EndJob(VARIANT_BOOL success) override;

  const std::string& SpoolPath() const { return m_finalPath; }

 protected:
  explicit CQuenbyDriver(bool theta) : m_theta(theta) {}
  HRESULT LoadPropertyBag(IPropertyBag* bag, IErrorLog* log) override;
  HRESULT SaveSettings(IPropertyBag* bag) override;
  bool RunSettingsDialog(HWND parent) override;

 private:
  const bool m_theta;
  std::string m_finalPath;
  std::string m_tempPath;
  std::string m_imagePrefix;
  pixdrop::CFileWriter m_spool;
  int m_pages = 0;
  std::vector<std::string> m_images;
};

#define QUENBY_DRIVER_COM_MAP(T)           \
  BEGIN_COM_MAP(T)                         \
  COM_INTERFACE_ENTRY(IPixdrop)            \
  COM_INTERFACE_ENTRY(IPixdropSettings)    \
  COM_INTERFACE_ENTRY(IPersistPropertyBag) \
  END_COM_MAP()

class CQuenby : public CQuenbyDriver {
 public:
  QUENBY_DRIVER_COM_MAP(CQuenby)
  CQuenby() : CQuenbyDriver(false) {}
  static const pixdrop::DriverIdentity& Identity();

 protected:
  const pixdrop::DriverIdentity& DriverId() const override { return Identity(); }
};

class CTheta : public CQuenbyDriver {
 public:
  QUENBY_DRIVER_COM_MAP(CTheta)
  CTheta() : CQuenbyDriver(true) {}
  static const pixdrop::DriverIdentity& Identity();

 protected:
  const pixdrop::DriverIdentity& DriverId() const override { return Identity(); }
};

// Registration of one of the two classes under its own display name (string nameId).
HRESULT QuenbyRegisterServer(const pixdrop::DriverIdentity& identity, UINT nameId, bool doRegister,
                             const void* addressInModule);
