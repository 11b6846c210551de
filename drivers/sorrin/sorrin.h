// Sorrin: the page images go into an images folder and one tagged-text print-job file per job
// into the printer queue's folder. The file is written under a temporary name and renamed when
// the job succeeds, so that the queue never reads half a job.
#pragma once

#include <string>
#include <vector>

#include "framework/driverbase.h"

struct SorrinSettings : pixdrop::DriverSettings {
  SorrinSettings() { dpi = 300; }

  std::string pathBatch;
  std::string pathImages;
  std::string customer;
  std::string material = "Any";
  std::string manufacturer = "Any";
  LONG profiling = 0;  // 0 default profiling, 1 none, 2 apply profile
  bool submitOnHold = false;
  bool printJobs = true;

  void Persist(pixdrop::PropertyPass& pass) {
    pass(u"DPI", dpi)(u"Path Batch", pathBatch)(u"Path Images", pathImages)(u"Customer", customer)(
        u"Material", material)(u"Manufacturer", manufacturer)(u"Profiling", profiling)(
        u"SubmitOnHold", submitOnHold)(u"PrintJobs", printJobs)(u"Image Format", imageFormat)(
        u"Image Quality", imageQuality)(u"ICMProfile", icmProfile)(u"Sharpen On", sharpenOn)(
        u"Sharpen Kernel", sharpenKernel)(u"Sharpen Strength", sharpenStrength);
  }
};

DEFINE_GUID_TEXT(CLSID_Sorrin, "C2472C44-FA8E-49F5-B0AA-3D37BB5A38E4");
DEFINE_GUID_TEXT(LIBID_Sorrin, "92580CEE-5442-405B-9FD1-49966307F52B");

extern const char* const kSorrinMaterials[12];
extern const char* const kSorrinManufacturers[9];

class CSorrin : public pixdrop::CDriverT<SorrinSettings> {
 public:
  BEGIN_COM_MAP(CSorrin)
  COM_INTERFACE_ENTRY(IPixdrop)
  COM_INTERFACE_ENTRY(IPixdropSettings)
  COM_INTERFACE_ENTRY(IPersistPropertyBag)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  static const pixdrop::DriverIdentity& Identity();

  STDMETHODIMP get_FileFormat(_FILE_FORMAT* p_ff) override;
  STDMETHODIMP StartJob(BSTR application, BSTR document) override;
  STDMETHODIMP NewPage(BSTR description, BSTR basename, BSTR backprint, float width, float height, int copies,
                       BSTR* p_filename) override;
  STDMETHODIMP EndJob(VARIANT_BOOL success) override;
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;

  const std::string& JobName() const { return m_jobName; }

 protected:
  const pixdrop::DriverIdentity& DriverId() const override { return Identity(); }
  bool RunSettingsDialog(HWND parent) override;

 private:
  std::string m_jobName;
  std::string m_finalPath;
  std::string m_tempPath;
  std::string m_imagePrefix;
  pixdrop::CFileWriter m_file;
  int m_pages = 0;
  std::vector<std::string> m_images;
};
