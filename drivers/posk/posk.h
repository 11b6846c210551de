// Posk: writes the page images and one order file per job into a hot folder. The order file is
// written under a temporary name beside its final one and renamed when the job succeeds.
#pragma once

#include <string>
#include <vector>

#include "framework/driverbase.h"

struct PoskSettings : pixdrop::DriverSettings {
  PoskSettings() { dpi = 303; }

  std::string pathBatch;
  std::string pathImages;
  bool surfaceEnabled = false;
  std::string surface;

  void Persist(pixdrop::PropertyPass& pass) {
    pass(u"DPI", dpi)(u"Path Batch", pathBatch)(u"Path Images", pathImages)(u"Sizes", papers)(
        u"New Units", pixdrop::NewUnits())(u"Image Format", imageFormat)(u"Image Quality", imageQuality)(
        u"Surface Enabled", surfaceEnabled)(u"Surface", surface)(u"ICMProfile", icmProfile)(
        u"Sharpen On", sharpenOn)(u"Sharpen Kernel", sharpenKernel)(u"Sharpen Strength", sharpenStrength);
  }
};

DEFINE_GUID_TEXT(CLSID_Posk, "B3D21071-90DE-49AD-99F3-D49840450029");
DEFINE_GUID_TEXT(LIBID_Posk, "EFAC5BC6-F4FC-42FA-AC3C-467C379F208D");

class CPosk : public pixdrop::CDriverT<PoskSettings> {
 public:
  PIXDROP_DRIVER_COM_MAP(CPosk)

  static const pixdrop::DriverIdentity& Identity();

  STDMETHODIMP StartJob(BSTR application, BSTR document) override;
  STDMETHODIMP NewPage(BSTR description, BSTR basename, BSTR backprint, float width, float height, int copies,
                       BSTR* p_filename) override;
  STDMETHODIMP EndJob(VARIANT_BOOL success) override;

  const std::string& OrderName() const { return m_orderName; }

 protected:
  const pixdrop::DriverIdentity& DriverId() const override { return Identity(); }
  bool RunSettingsDialog(HWND parent) override;

 private:
  std::string m_orderName;
  std::string m_orderPath;
  std::string m_tempOrderPath;
  std::string m_imagePrefix;
  pixdrop::CFileWriter m_order;
  int m_pages = 0;
  std::vector<std::string> m_images;
};
