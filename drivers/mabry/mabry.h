// Mabry: one order folder per job in the minilab's hot folder, with the page images under
// running numbers and a command file describing the order and every frame. The folder is made
// as "<name>.n" and renamed to "<name>.r" once the job succeeded; the minilab takes only ".r".
#pragma once

#include <string>
#include <vector>

#include "framework/driverbase.h"

// The minilab's roll widths in millimetres, in order of preference.
struct PaperWidths {
  std::vector<float> values;
};
// Blank-separated numbers; reading stops at the first item that is not a number and skips zeros.
std::string WritePaperWidths(const PaperWidths& widths);
PaperWidths ParsePaperWidths(const std::string& text);
HRESULT ReadTypedProperty(IPropertyBag* bag, LPCOLESTR key, PaperWidths& value, IErrorLog* log);
HRESULT WriteTypedProperty(IPropertyBag* bag, LPCOLESTR key, const PaperWidths& value);

struct MabrySettings : pixdrop::DriverSettings {
  MabrySettings() { dpi = 250; }

  std::string path;
  PaperWidths paperWidths;
  LONG surface = 1;
  bool cms = false;
  bool paperFitting = false;

  void Persist(pixdrop::PropertyPass& pass) {
    pass(u"DPI", dpi)(u"Path", path)(u"Paper Widths", paperWidths)(u"Surface", surface)(u"CMS", cms)(
        u"Paper Fitting", paperFitting)(u"Image Format", imageFormat)(u"Image Quality", imageQuality)(
        u"ICMProfile", icmProfile)(u"Sharpen On", sharpenOn)(u"Sharpen Kernel", sharpenKernel)(
        u"Sharpen Strength", sharpenStrength);
  }
};

DEFINE_GUID_TEXT(CLSID_Mabry, "16B519C2-DA87-4BAC-B8E4-0776DB589D43");
DEFINE_GUID_TEXT(LIBID_Mabry, "062AD79F-2688-431D-9B9A-BF682CA729F8");

// The job number of a UTC time: day of the year, hour, minute, second and tenths in one number.
unsigned long MabryJobNumber(const SYSTEMTIME& utc);
// Six significant digits and a point whatever the locale: 203.2, 254.
std::string MillimetreText(double mm);

class CMabry : public pixdrop::CDriverT<MabrySettings> {
 public:
  PIXDROP_DRIVER_COM_MAP(CMabry)

  static const pixdrop::DriverIdentity& Identity();

  STDMETHODIMP get_FileFormat(_FILE_FORMAT* p_ff) override;
  STDMETHODIMP StartJob(BSTR application, BSTR document) override;
  STDMETHODIMP NewPage(BSTR description, BSTR basename, BSTR backprint, float width, float height, int copies,
                       BSTR* p_filename) override;
  STDMETHODIMP EndJob(VARIANT_BOOL success) override;
  STDMETHODIMP get_PageOrientation(float dim1, float dim2, _PAPER_ORIENTATION* p_po) override;

  const std::string& OrderFolder() const { return m_orderFolder; }
  double ChosenWidth() const { return m_chosenWidth; }

 protected:
  const pixdrop::DriverIdentity& DriverId() const override { return Identity(); }
  bool RunSettingsDialog(HWND parent) override;

 private:
  std::string m_basePath;
  std::string m_orderFolder;
  std::string m_commandPath;
  pixdrop::CFileWriter m_command;
  int m_pages = 0;
  double m_chosenWidth = 0;
  std::vector<std::string> m_images;
};
