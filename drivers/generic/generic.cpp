/*
 * Implements the Generic Bitmap driver: its stored settings and the file names it gives a job's
 * pages. Load and Save run the same key list, Persist, in opposite directions. StartJob clears the
 * job's state and refuses to go on without an output folder, StartOrder notes the order's name,
 * NewPage answers with a page's path, and EndJob deletes the files listed in m_written when the
 * job failed.
 */
#include "generic/generic.h"

#include "com/typeinfo.h"
#include "framework/driverutil.h"
#include "framework/jobtools.h"
#include "framework/settings.h"
#include "oleaut/oleauto.h"
#include "win32/errors.h"
#include "win32/files.h"

using namespace generic;
using pixdrop::AllocBstr;
using pixdrop::Narrow;

namespace {

pixdrop::DriverStringTable g_strings(u"Generic Bitmap");
const velmora::com::TypeLibraryInfo kTypeLibrary = PIXDROP_DRIVER_TYPE_LIBRARY(LIBID_Generic, u"Generic");
// Has to stand below kTypeLibrary, since objects of one source file are constructed in the order
// of their definitions.
const pixdrop::DriverTypeLibrary g_typeLibrary(kTypeLibrary);

// The keys in the order Load reads and Save writes them.
void Persist(GenericSettings& s, pixdrop::PropertyPass& pass) {
  // The key text is what finds a stored value again; after renaming one, Load would leave that
  // field at its default.
  pass(u"DPI", s.dpi)(u"Path", s.path)(u"Folder Name 0", s.folderParts[0])(
      u"Folder Name 1", s.folderParts[1])(u"Folder Name 2", s.folderParts[2])(u"File Name", s.fileNamePart)(
      u"File Format", s.formatTemplate)(u"Image Format", s.imageFormat)(u"Image Quality", s.imageQuality)(
      u"To File Copies", s.toFileCopies)(u"Omit Filename 1 Copy", s.omitOneCopy)(u"ICMProfile", s.icmProfile)(
      u"Sharpen On", s.sharpenOn)(u"Sharpen Kernel", s.sharpenKernel)(u"Sharpen Strength", s.sharpenStrength);
}

}  // namespace

const pixdrop::DriverIdentity& CGeneric::Identity() {
  // Static because DriverClassRegistration keeps a reference to the identity, not a copy.
  static const pixdrop::DriverIdentity identity = {CLSID_Generic, LIBID_Generic, u"Velmora.Pixdrop.Generic",
                                                   u"Generic"};
  return identity;
}

CGeneric::~CGeneric() {
  if (m_source) m_source->Release();
}

STDMETHODIMP CGeneric::get_Description(BSTR* p_description) {
  if (!p_description) return E_POINTER;
  const auto name = pixdrop::LoadStringThreadLocale(pixdrop::IDS_DRIVER_NAME);
  if (!name) return E_FAIL;
  *p_description = SysAllocStringLen(name->data(), UINT(name->size()));
  return *p_description ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CGeneric::get_FileFormat(_FILE_FORMAT* p_ff) {
  if (!p_ff) return E_POINTER;
  const bool tiff = m_settings.imageFormat == 1;
  p_ff->type = tiff ? kFileFormatTiff : kFileFormatJpeg;
  p_ff->dpi = short(m_settings.dpi);
  p_ff->quality = m_settings.imageFormat == 0 ? short(m_settings.imageQuality) : short(0);
  return S_OK;
}

STDMETHODIMP CGeneric::StartJob(BSTR, BSTR document) {
  pixdrop::SeedJobRandom();
  for (std::string& level : m_levelRandom) level = RandomDigits(5);
  m_jobName = Narrow(document);
  // An earlier job's order name and page count must not carry over into this one.
  m_orderName.clear();
  m_pages = 0;
  // Without an output folder every page would land in whatever folder the program runs in.
  if (m_settings.path.empty())
    return pixdrop::SetErrorText(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND),
                                 "The Generic Bitmap driver has no output folder: enter the Path in the "
                                 "driver's settings.");
  return S_OK;
}

STDMETHODIMP CGeneric::StartOrder(BSTR Description, int) {
  m_orderName = Narrow(Description);
  return S_OK;
}

// The path goes back as a BSTR the caller has to free. The two unnamed strings play no part in it.
STDMETHODIMP CGeneric::NewPage(BSTR Description, BSTR, BSTR, float width, float height, int copies,
                               BSTR* p_filename) {
  if (!p_filename) return E_POINTER;
  const std::string path = BuildPageFileName(Narrow(Description), copies, width, height);
  *p_filename = AllocBstr(path);
  return *p_filename ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CGeneric::EndJob(VARIANT_BOOL success) {
  // Kept after the deletions: the host sends a second EndJob(FALSE) after a failed run.
  if (success == VARIANT_FALSE)
    for (const std::string& path : m_written) DeleteFileA(path.c_str());
  // The results of the deletions are ignored, so files already gone at a second call do not make
  // it fail.
  return S_OK;
}

STDMETHODIMP CGeneric::DoSettingsDialog(unsigned long hParentWnd) {
  // S_FALSE also passes SUCCEEDED, so a caller must compare with S_OK to learn whether the dialog
  // was accepted.
  return RunGenericSettingsDialog(m_settings, reinterpret_cast<HWND>(hParentWnd)) ? S_OK : S_FALSE;
}

STDMETHODIMP CGeneric::get_ICMProfile(BSTR* p_link) {
  if (!p_link) return E_POINTER;
  *p_link = AllocBstr(m_settings.icmProfile);
  return *p_link ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CGeneric::put_ICMProfile(BSTR link) {
  m_settings.icmProfile = Narrow(link);
  return S_OK;
}

STDMETHODIMP CGeneric::get_Sharpen(_SHARPEN* p_sharpen) {
  if (!p_sharpen) return E_POINTER;
  p_sharpen->on = m_settings.sharpenOn ? 1 : 0;
  p_sharpen->kernel = m_settings.sharpenKernel;
  p_sharpen->strength = m_settings.sharpenStrength;
  // The three fields are filled even with sharpening off; S_FALSE tells the caller so.
  return m_settings.sharpenOn ? S_OK : S_FALSE;
}

STDMETHODIMP CGeneric::Set(IPixdropInfoSource* p_is) {
  // Stays null when p_is is null or lacks the newer interface; the driver then holds no source.
  IPixdropInfoSource2* source = nullptr;
  if (p_is) p_is->QueryInterface(IID_IPixdropInfoSource2, reinterpret_cast<void**>(&source));
  // The new reference is taken before the old one is released, so setting the same object again
  // cannot destroy it in between.
  if (m_source) m_source->Release();
  m_source = source;
  if (m_source && !m_settings.formatTemplate.empty()) {
    // Require is called here and not in Load, so the settings have to be loaded first for their
    // template to reach the source.
    BSTR format = AllocBstr(EscapeSlashes(m_settings.formatTemplate));
    m_source->Require(format);
    SysFreeString(format);
  }
  return S_OK;
}

STDMETHODIMP CGeneric::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_Generic;
  return S_OK;
}

STDMETHODIMP CGeneric::InitNew() {
  m_settings = GenericSettings();
  return S_OK;
}

STDMETHODIMP CGeneric::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  // Reading into a fresh record leaves m_settings untouched when a key fails, and gives keys the
  // bag lacks their defaults instead of earlier values.
  GenericSettings fresh;
  pixdrop::PropertyPass pass(bag, log, true);
  Persist(fresh, pass);
  if (FAILED(pass.Result())) return pass.Result();
  m_settings = fresh;
  return S_OK;
}

STDMETHODIMP CGeneric::Save(IPropertyBag* bag, BOOL, BOOL) {
  if (!bag) return E_POINTER;
  // Persist takes a record it may change, as reading needs, so saving hands it a copy.
  GenericSettings copy = m_settings;
  pixdrop::PropertyPass pass(bag, nullptr, false);
  Persist(copy, pass);
  return pass.Result();
}

STDMETHODIMP CGeneric::InterfaceSupportsErrorInfo(REFIID riid) {
  // Callers ask this before fetching an error text such as the one StartJob sets.
  return riid == IID_IPixdrop || riid == IID_IPixdropSettings ? S_OK : S_FALSE;
}
