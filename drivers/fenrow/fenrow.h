// Fenrow: writes the page images and one command script per job for a production system that
// takes orders as scripts. The script is written to a temporary file and moved into the batch
// folder only when the job succeeds.
#pragma once

#include <string>
#include <vector>

#include "framework/driverbase.h"

struct FenrowSettings : pixdrop::DriverSettings {
  FenrowSettings() { dpi = 300; }

  std::string pathBatch;
  std::string pathImages;
  std::string defaultLayout;
  bool imagesInFolder = false;
  std::string orderPrefix;
  bool runOrder = false;

  void Persist(pixdrop::PropertyPass& pass) {
    pass(u"DPI", dpi)(u"Path Batch", pathBatch)(u"Path Images", pathImages)(u"Layouts", papers)(
        u"Default Layout", defaultLayout)(u"Images In Folder", imagesInFolder)(u"Order Prefix", orderPrefix)(
        u"Run Order", runOrder)(u"New Units", pixdrop::NewUnits())(u"Image Format", imageFormat)(
        u"Image Quality", imageQuality)(u"ICMProfile", icmProfile)(u"Sharpen On", sharpenOn)(
        u"Sharpen Kernel", sharpenKernel)(u"Sharpen Strength", sharpenStrength);
  }
};

DEFINE_GUID_TEXT(CLSID_Fenrow, "3EA26E3A-9151-4E79-A5B4-5044D130F40B");
DEFINE_GUID_TEXT(LIBID_Fenrow, "162AA86C-4ACF-409C-92FD-5C1D527A635C");

class CFenrow : public pixdrop::CDriverT<FenrowSettings> {
 public:
  PIXDROP_DRIVER_COM_MAP(CFenrow)

  static const pixdrop::DriverIdentity& Identity();

  STDMETHODIMP StartJob(BSTR application, BSTR document) override;
  STDMETHODIMP NewPage(BSTR description, BSTR basename, BSTR backprint, float width, float height, int copies,
                       BSTR* p_filename) override;
  STDMETHODIMP EndJob(VARIANT_BOOL success) override;

  // The job's order name and temporary script (for the tests of a failed move).
  const std::string& OrderName() const { return m_orderName; }
  const std::string& TempScriptPath() const { return m_tempScriptPath; }

 protected:
  const pixdrop::DriverIdentity& DriverId() const override { return Identity(); }
  bool RunSettingsDialog(HWND parent) override;
  bool PaperFallback() override;

 private:
  HRESULT FailJobStart();

  std::string m_orderName;
  std::string m_scriptPath;
  std::string m_tempScriptPath;
  std::string m_imagesFolder;
  std::string m_imagePrefix;
  pixdrop::CFileWriter m_script;
  int m_pages = 0;
  std::vector<std::string> m_images;
};
