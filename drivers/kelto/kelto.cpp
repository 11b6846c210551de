/*
 * Turns a print job into a job-description file and one image name per page. StartJob creates the
 * control and draws the digits that the JDS path and the image names share, StartOrder sets the
 * page count that places the notch, NewPage fills the control's current values and inserts them as
 * a record, and EndJob writes the file or deletes the job's output. StartJob must succeed first,
 * because StartOrder and NewPage return E_POINTER without a control. Loading and saving the
 * settings both run through Persist.
 */
#include "kelto/kelto.h"

#include <cstdio>
#include <cstdlib>

#include "com/typeinfo.h"
#include "framework/jobtools.h"
#include "win32/files.h"
#include "win32/misc.h"

using namespace pixdrop;

namespace {

DriverStringTable g_strings(u"Kelto");
const velmora::com::TypeLibraryInfo kTypeLibrary = PIXDROP_DRIVER_TYPE_LIBRARY(LIBID_Kelto, u"Kelto");
const pixdrop::DriverTypeLibrary g_typeLibrary(kTypeLibrary);
const ResourceTableRegistrar g_names(0x0409,
                                     {{kelto::IDS_KELTO, u"Kelto"}, {kelto::IDS_KELTO_PLUS, u"Kelto Plus"}});

// The characters a file name cannot hold become "_"; every other byte stays.
std::string SafeJobText(const std::string& text) {
  std::string out = text;
  // strchr also matches the search string's terminating zero, so a zero byte has to be ruled out
  // first or it would become "_" too.
  for (char& c : out)
    if (c && std::strchr("\"\\/:|<>?*", c)) c = '_';
  return out;
}

// The images' names also stand in the JDS records: the format's field and record ends and the
// line ends would cut the record there, so they become "_" as well.
std::string ImageNameText(const std::string& text) {
  std::string out = SafeJobText(text);
  for (char& c : out)
    if (c == ',' || c == ';' || c == '\r' || c == '\n') c = '_';
  return out;
}

// A job name or back-print for a record: "," becomes "_". The record's end ";" becomes "_" and a
// line end a blank, so that a text from the job cannot add records of its own.
std::string RecordText(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c == ',' || c == ';') c = '_';
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

// Makes a folder ready to have a file name appended: "C:\out" becomes "C:\out\". An empty folder
// stays empty, since a lone "\" would point to the root of the drive.
std::string Folder(const std::string& folder) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder;
  return folder + "\\";
}

std::string PaperText(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", double(value));
  return text;
}

// Holds a BSTR for one control call. The temporary lives until the end of the full expression, so
// the string outlasts the call and is freed right after it.
struct Bstr {
  explicit Bstr(const std::string& text) : b(AllocBstr(text)) {}
  ~Bstr() { SysFreeString(b); }
  operator BSTR() const { return b; }
  BSTR b;
};

}  // namespace

const pixdrop::DriverIdentity& CKelto::Identity() {
  static const DriverIdentity identity = {CLSID_Kelto, LIBID_Kelto, u"Velmora.Pixdrop.Kelto", u"Kelto"};
  return identity;
}

// Shares LIBID_Kelto with the other class, because one type library describes both; the class ID
// and the ProgID differ.
const pixdrop::DriverIdentity& CKeltoPlus::Identity() {
  static const DriverIdentity identity = {CLSID_KeltoPlus, LIBID_Kelto, u"Velmora.Pixdrop.KeltoPlus",
                                          u"Kelto"};
  return identity;
}

namespace kelto {

void KeltoSettings::Persist(PropertyPass& pass) {
  // The loaded paper size is kept as text, as "%g" writes it.
  std::string paper = PaperText(paperSize);
  // One list of keys serves both directions, so a setting cannot be saved under one name and
  // loaded under another. The direction comes from the flag the PropertyPass was made with.
  pass(u"DPI", dpi)(u"Path JDS", pathJds)(u"Path Images", pathImages)(u"Image Format", imageFormat)(
      u"Image Quality", imageQuality)(u"Backprint On", backprintOn)(
      u"Descriptive JDS Names", descriptiveJdsNames)(u"Descriptive Image Names", descriptiveImageNames)(
      u"Paper Size", paper)(u"ICMProfile", icmProfile)(u"Sharpen On", sharpenOn)(
      u"Sharpen Kernel", sharpenKernel)(u"Sharpen Strength", sharpenStrength);
  // After a load this takes over the text that was read; after a save it turns the same text back,
  // "12" to 12. Text that does not start with a number gives 0.
  paperSize = float(std::atof(paper.c_str()));
}

// Reads into a fresh object that starts from the class's default resolution. A failed pass returns
// before the assignment, so the current settings are never left half loaded.
HRESULT CKeltoBase::LoadPropertyBag(IPropertyBag* bag, IErrorLog* log) {
  KeltoSettings fresh(m_defaultDpi);
  PropertyPass pass(bag, log, true);
  fresh.Persist(pass);
  if (FAILED(pass.Result())) return pass.Result();
  m_settings = fresh;
  return S_OK;
}

HRESULT CKeltoBase::SaveSettings(IPropertyBag* bag) {
  // Persist writes to paperSize even when saving, so it runs on a copy and the live settings keep
  // their exact value.
  KeltoSettings copy = m_settings;
  PropertyPass pass(bag, nullptr, false);
  copy.Persist(pass);
  return pass.Result();
}

STDMETHODIMP CKeltoBase::get_Description(BSTR* p_description) {
  if (!p_description) return E_POINTER;
  // Both classes describe themselves by the library's first name.
  const auto name = LoadStringThreadLocale(IDS_KELTO);
  if (!name) return E_FAIL;
  *p_description = SysAllocStringLen(name->data(), UINT(name->size()));
  return *p_description ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CKeltoBase::get_FileFormat(_FILE_FORMAT* p_ff) {
  if (!p_ff) return E_POINTER;
  // 1 selects JPEG; every other stored number falls back to TIFF.
  p_ff->type = m_settings.imageFormat == 1 ? kFileFormatJpeg : kFileFormatTiff;
  p_ff->dpi = short(m_settings.dpi);
  p_ff->quality = short(m_settings.imageQuality);
  return S_OK;
}

STDMETHODIMP CKeltoBase::get_Orientation(_PAPER_ORIENTATION* p_po) {
  if (!p_po) return E_POINTER;
  p_po->size = m_settings.paperSize;
  p_po->runs = psUpDown;
  p_po->rotate180 = 0;
  p_po->rotate90 = 0;
  return S_OK;
}

STDMETHODIMP CKeltoBase::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_Kelto;
  return S_OK;
}

STDMETHODIMP CKeltoBase::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IID_IPixdrop || riid == IID_IPixdropPaper || riid == IID_IPixdropSettings ? S_OK : S_FALSE;
}

// Returns E_KELTO_CONTROL when the control's message has been stored as the thread's error
// information. If the message cannot be fetched or wrapped, the result is E_FAIL through
// ClearErrorInfo, so a caller that sees E_KELTO_CONTROL can count on a description.
HRESULT CKeltoBase::ControlFailure() {
  BSTR text = nullptr;
  if (!m_control || FAILED(m_control->U_GetLastErrorMsg(&text))) return ClearErrorInfo(E_FAIL);
  ICreateErrorInfo* create = nullptr;
  IErrorInfo* info = nullptr;
  HRESULT hr = CreateErrorInfo(&create);
  if (SUCCEEDED(hr)) hr = create->SetDescription(text ? text : const_cast<LPOLESTR>(u""));
  if (SUCCEEDED(hr)) hr = create->SetGUID(IID_IPixdrop);
  if (SUCCEEDED(hr)) hr = create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  // The creator can go before hr is tested: info holds a reference of its own. SetErrorInfo takes
  // another, which is why info is released after it.
  if (create) create->Release();
  SysFreeString(text);
  if (FAILED(hr)) return ClearErrorInfo(E_FAIL);
  SetErrorInfo(0, info);
  info->Release();
  return E_KELTO_CONTROL;
}

// With an index of -1, D_SetCopies counts as failed, while D_SetJobName and D_SetBackprint pass
// false and are judged by their HRESULT alone.
HRESULT CKeltoBase::Check(HRESULT hr, LONG result, bool resultCounts) {
  if (FAILED(hr) || (resultCounts && result == -1)) return ControlFailure();
  return S_OK;
}

STDMETHODIMP CKeltoBase::StartJob(BSTR application, BSTR document) {
  const std::string jobText = Narrow(application) + " - " + Narrow(document);
  // Drops the last job's control before the new interface is written through &m_control. If
  // creation fails below, m_control stays null and the later calls refuse to run.
  m_control.Release();
  CComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(CLSID_JdsControl, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&unknown));
  if (FAILED(hr)) return hr;
  // The object is brought into its running state before its own interface is asked for.
  hr = OleRun(unknown);
  if (FAILED(hr)) return hr;
  hr = unknown->QueryInterface(IID_IJdsControl, reinterpret_cast<void**>(&m_control));
  if (FAILED(hr)) return hr;

  SeedJobRandom();
  // Gives 0 to 9999, padded to four digits. With 7 drawn, the JDS file is "job0007.jds" or, with
  // descriptive names, the job text followed by "_0007.jds"; the images start with the same
  // "0007_".
  const int n = ms_rand() % 10000;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04d", n);
  m_jdsPath = Folder(m_settings.pathJds) +
              (m_settings.descriptiveJdsNames ? SafeJobText(jobText) + "_" : "job") + digits + ".jds";
  m_imagePrefix =
      (m_settings.descriptiveImageNames ? ImageNameText(jobText) + "_" : std::string()) + digits + "_";

  // Every page replaces the job name before its record is inserted.
  LONG index = 0;
  hr = Check(m_control->D_SetJobName(Bstr(jobText), &index), index, false);
  if (SUCCEEDED(hr)) hr = Check(m_control->D_SetImageRes(m_settings.dpi, &index), index);
  if (SUCCEEDED(hr)) hr = Check(m_control->D_SetCut(0, &index), index);
  if (FAILED(hr)) return hr;
  m_pagesLeft = 0;
  m_pagesInJob = 0;
  return S_OK;
}

// Clears the notch and starts the countdown. With three pages, NewPage counts 2, 1, 0 and sets the
// notch on the third.
STDMETHODIMP CKeltoBase::StartOrder(BSTR, int pages) {
  if (!m_control) return E_POINTER;
  LONG index = 0;
  const HRESULT hr = Check(m_control->D_SetEndOfOrderNotch(0, &index), index);
  if (FAILED(hr)) return hr;
  m_pagesLeft = pages;
  return S_OK;
}

// Sets the control's values one after another and inserts the record last, so that the record
// carries this page's values. The chain stops at the first failure, and then no image name is
// handed out.
STDMETHODIMP CKeltoBase::NewPage(BSTR Description, BSTR, BSTR backprint, float, float height, int copies,
                                 BSTR* p_filename) {
  if (!p_filename) return E_POINTER;
  *p_filename = nullptr;
  if (!m_control) return E_POINTER;
  // Image numbers start at 1 while record positions start at 0: the job's first page is image 1 in
  // record 0.
  const std::string imagePath = Folder(m_settings.pathImages) + m_imagePrefix +
                                DecimalText(m_pagesInJob + 1) +
                                (m_settings.imageFormat == 1 ? ".jpg" : ".tif");
  LONG index = 0;
  HRESULT hr = Check(m_control->D_SetJobName(Bstr(RecordText(Narrow(Description))), &index), index, false);
  if (SUCCEEDED(hr))
    hr = Check(
        m_control->D_SetBackprint(Bstr(m_settings.backprintOn ? RecordText(Narrow(backprint)) : ""), &index),
        index, false);
  if (SUCCEEDED(hr)) hr = Check(m_control->D_SetCopies(copies, &index), index);
  if (SUCCEEDED(hr)) hr = Check(m_control->D_SetImageFileName(Bstr(imagePath), &index), index);
  if (SUCCEEDED(hr)) hr = Check(m_control->D_SetNotchGapDistance(height, &index), index);
  if (FAILED(hr)) return hr;
  --m_pagesLeft;
  hr = Check(m_control->D_SetEndOfOrderNotch(m_pagesLeft == 0 ? 1 : 0, &index), index);
  if (FAILED(hr)) return hr;
  const int at = m_pagesInJob++;
  hr = Check(m_control->D_InsertDataAt(at, &index), index);
  if (FAILED(hr)) return hr;
  // m_written is passed along here, and EndJob deletes the files it names.
  return HandOutImage(imagePath, m_written, p_filename);
}

STDMETHODIMP CKeltoBase::EndJob(VARIANT_BOOL success) {
  HRESULT failure = S_FALSE;
  if (success) {
    if (!m_control) return E_POINTER;
    LONG ok = 0;
    const HRESULT hr = m_control->D_WriteDataToJdsFile(Bstr(m_jdsPath), &ok);
    // Here a zero result means failure, unlike the setters, where -1 does. A failed write goes on
    // to the clean-up below, as an abandoned job does, but returns the control's error instead of
    // S_FALSE.
    if (hr == S_OK && ok) return S_OK;
    failure = ControlFailure();
  }
  // The list stays: the host's second EndJob(FALSE) repeats the deletions harmlessly.
  for (const std::string& path : m_written) DeleteFileA(path.c_str());
  if (!m_jdsPath.empty()) DeleteFileA(m_jdsPath.c_str());
  return failure;
}

// Removal takes the class out of the category before its keys go. Exceptions become E_UNEXPECTED,
// so that none leaves through the exported C functions that call this.
HRESULT UpdateRegistry(const DriverIdentity& identity, UINT nameString, bool doRegister,
                       const void* addressInModule) {
  try {
    DriverClassRegistration registration(identity);
    if (!registration.Open(nameString, addressInModule)) return SELFREG_E_CLASS;
    if (!doRegister) {
      registration.UnmarkCategory();
      return FAILED(registration.RemoveKeys()) ? SELFREG_E_CLASS : S_OK;
    }
    return registration.Register();
  } catch (...) {
    return E_UNEXPECTED;
  }
}

}  // namespace kelto
