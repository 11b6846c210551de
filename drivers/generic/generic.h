// Generic: names one JPEG or TIFF file per page in a folder tree built from its settings and a
// template of the host's named fields; the host writes the files. It writes no order file and
// keeps its own object rather than the framework's, as it has no papers and takes the host's
// info source.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "com/atlbase.h"
#include "framework/pixdrop.h"
#include "framework/registration.h"

namespace generic {

// What one folder level holds; other values hold nothing.
enum FolderPart : LONG { fpNone = 0, fpRandom = 1, fpJobName = 2, fpOrderName = 3, fpPageSize = 4 };
// What the file-name part holds; other values hold nothing.
enum FileNamePart : LONG { fnBlank = -1, fnRandom = 0, fnDescription = 1, fnPageNumber = 2 };

struct GenericSettings {
  LONG folderParts[3] = {fpRandom, fpJobName, fpNone};
  LONG fileNamePart = fnDescription;
  std::string formatTemplate;
  LONG dpi = 250;
  LONG imageFormat = 0;  // 0 JPEG, 1 TIFF
  std::string path;
  LONG imageQuality = 2;
  LONG toFileCopies = 0;
  LONG omitOneCopy = 0;
  std::string icmProfile;
  bool sharpenOn = false;
  short sharpenKernel = 3;
  short sharpenStrength = 50;
};

// Every character 1..31 and " \ / : | < > ? * become "_"; bytes from 128 stay, so that
// letters beyond ASCII survive in names.
std::string SanitizeFileName(const std::string& text);
// "\" -> "#f-slash#", then "/" -> "#b-slash#"; UnescapeSlashes reverses it.
std::string EscapeSlashes(const std::string& text);
std::string UnescapeSlashes(const std::string& text);
// w digits, zero-padded, from two draws of the run-time generator.
std::string RandomDigits(int width);
// "8_10", "3.5_5": six significant digits and a point whatever the locale.
std::string FormatDimension(double x);
std::string PageSizeText(float width, float height);

// Settings dialog over settings; true (and settings replaced) after OK.
bool RunGenericSettingsDialog(GenericSettings& settings, HWND parent);

}  // namespace generic

DEFINE_GUID_TEXT(CLSID_Generic, "AFCFAA8E-0F49-48A4-BF58-BA754B7423BD");
DEFINE_GUID_TEXT(LIBID_Generic, "86CFB8E4-188B-4BA1-9547-03C0E6405C07");

class CGeneric : public velmora::com::CComObjectRootEx,
                 public IPixdrop,
                 public IPixdropSettings,
                 public IPixdropSetInfoSource,
                 public IPersistPropertyBag,
                 public ISupportErrorInfo {
 public:
  BEGIN_COM_MAP(CGeneric)
  COM_INTERFACE_ENTRY(IPixdrop)
  COM_INTERFACE_ENTRY(IPixdropSettings)
  COM_INTERFACE_ENTRY(IPixdropSetInfoSource)
  COM_INTERFACE_ENTRY(IPersistPropertyBag)
  COM_INTERFACE_ENTRY(ISupportErrorInfo)
  END_COM_MAP()

  static const pixdrop::DriverIdentity& Identity();

  CGeneric() = default;
  ~CGeneric();

  // IPixdrop
  STDMETHODIMP get_Description(BSTR* p_description) override;
  STDMETHODIMP get_FileFormat(_FILE_FORMAT* p_ff) override;
  STDMETHODIMP StartJob(BSTR application, BSTR document) override;
  STDMETHODIMP StartOrder(BSTR Description, int pages) override;
  STDMETHODIMP NewPage(BSTR Description, BSTR basename, BSTR backprint, float width, float height, int copies,
                       BSTR* p_filename) override;
  STDMETHODIMP FinishedPage(BSTR, VARIANT_BOOL) override { return S_OK; }
  STDMETHODIMP EndOrder(VARIANT_BOOL) override { return S_OK; }
  STDMETHODIMP EndJob(VARIANT_BOOL success) override;

  // IPixdropSettings
  STDMETHODIMP DoSettingsDialog(unsigned long hParentWnd) override;
  STDMETHODIMP get_ICMProfile(BSTR* p_link) override;
  STDMETHODIMP put_ICMProfile(BSTR link) override;
  STDMETHODIMP get_LUT(VARIANT*) override { return S_FALSE; }
  STDMETHODIMP get_Sharpen(_SHARPEN* p_sharpen) override;

  // IPixdropSetInfoSource
  STDMETHODIMP Set(IPixdropInfoSource* p_is) override;

  // IPersistPropertyBag
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP InitNew() override;
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
  STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;

  // ISupportErrorInfo
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID riid) override;

  const generic::GenericSettings& GetSettings() const { return m_settings; }
  void PutSettings(const generic::GenericSettings& settings) { m_settings = settings; }
  const std::vector<std::string>& WrittenFiles() const { return m_written; }

  // The page's path; counts the page and records the files the host will write.
  std::string BuildPageFileName(const std::string& description, int copies, float width, float height);

 private:
  std::string FormatText();

  generic::GenericSettings m_settings;
  int m_pages = 0;
  std::string m_levelRandom[3];
  std::string m_jobName;
  std::string m_orderName;
  std::map<std::string, LONG> m_nameCounts;
  std::vector<std::string> m_written;
  IPixdropInfoSource2* m_source = nullptr;
};
