// Wemble: makes one folder per job in the device's hot folder with the page images, a
// condition file listing them and, last of all, an empty end file telling the device that the
// folder is complete.
#pragma once

#include <string>
#include <vector>

#include "framework/driverbase.h"

struct WembleSettings : pixdrop::DriverSettings {
  WembleSettings() { dpi = 303; }

  std::string deviceName = "Frontier-sRGB";
  std::string path;
  LONG folderFormat = 0;  // 0: eight random digits; 1: document name and four digits
  bool dscColourSpace = false;

  void Persist(pixdrop::PropertyPass& pass) {
    pass(u"DPI", dpi)(u"Device Name", deviceName)(u"Path", path)(u"Folder Format", folderFormat)(
        u"Sizes", papers)(u"New Units", pixdrop::NewUnits())(u"DSC COlour Space", dscColourSpace)(
        u"Image Format", imageFormat)(u"Image Quality", imageQuality)(u"ICMProfile", icmProfile)(
        u"Sharpen On", sharpenOn)(u"Sharpen Kernel", sharpenKernel)(u"Sharpen Strength", sharpenStrength);
  }
};

DEFINE_GUID_TEXT(CLSID_Wemble, "9C867DB0-E1AC-4C33-8725-75C13D2FDA05");
DEFINE_GUID_TEXT(LIBID_Wemble, "7B45F2BF-E6EC-4777-9DF2-68078926B7AE");

class CWemble : public pixdrop::CDriverT<WembleSettings> {
 public:
  PIXDROP_DRIVER_COM_MAP(CWemble)

  static const pixdrop::DriverIdentity& Identity();

  STDMETHODIMP StartJob(BSTR application, BSTR document) override;
  STDMETHODIMP NewPage(BSTR description, BSTR basename, BSTR backprint, float width, float height, int copies,
                       BSTR* p_filename) override;
  STDMETHODIMP EndJob(VARIANT_BOOL success) override;

  const std::string& JobFolder() const { return m_jobFolder; }

 protected:
  const pixdrop::DriverIdentity& DriverId() const override { return Identity(); }
  bool RunSettingsDialog(HWND parent) override;

 private:
  struct ImageRecord {
    std::string fileName;
    std::string sizeName;
    int copies;
    std::string backprint1;
    std::string backprint2;
  };

  std::string m_jobFolder;
  std::string m_conditionPath;
  pixdrop::CFileWriter m_condition;
  int m_pages = 0;
  std::vector<ImageRecord> m_records;
  std::vector<std::string> m_images;
};
