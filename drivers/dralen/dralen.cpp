/*
 * Carries print jobs from a Pixdrop host to the kit as batches of picture files. A job runs
 * through StartJob, then NewPage and FinishedPage for each page, then EndJob: NewPage reserves a
 * file and notes the page's measures, FinishedPage hands both to the kit, and EndJob sends or
 * destroys the batch. The settings steer all of this and travel to and from a property bag through
 * one shared pass over the keys. Failures inside the job methods are thrown and turned into an
 * HRESULT with an error text at the method's edge.
 */
#include "dralen/dralen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "com/typeinfo.h"
#include "framework/driverutil.h"
#include "framework/settings.h"
#include "oleaut/oleauto.h"
#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/message.h"
#include "win32/resources.h"
#include "win32/threads.h"
#include "win32/wintime.h"

namespace dralen {

namespace {

// Registered during static initialisation under language 0x0409, US English. In the messages %1
// stands for a text and %3!i! for a third insert printed as an integer, so the order and kind of
// the inserts given to SetErrorMessage must match these strings.
const ResourceTableRegistrar g_strings(0x0409,
                                       {{pixdrop::IDS_DRIVER_NAME, u"Kormac Tarnel"},
                                        {pixdrop::IDS_CATEGORY_DESCRIPTION, u"Velmora Bitmap Printers"},
                                        {IDS_NOT_SET, u"Tarnelflow host name/port has not been set"},
                                        {IDS_NO_DEALER, u"Tarnelflow dealer number has not been set"},
                                        {IDS_NO_CONNECTION,
                                         u"Unable to communicate with Tarnelflow on `%1:%2' (%3!i!)"},
                                        {IDS_SET_ATTY_FAILED, u"%1(%2!i!) failed with error %3!i!"},
                                        {IDS_KIT_INTERNAL, u"Internal Kormac Linkwell error (%1)"},
                                        {IDS_KIT_CONNECT, u"Failed to connect to the Vrk (%1)"},
                                        {IDS_KIT_DRIVER, u"Kormac Linkwell driver error (%1)"}});
const velmora::com::TypeLibraryInfo kTypeLibrary = PIXDROP_DRIVER_TYPE_LIBRARY(LIBID_Dralen, u"Dralen");
const pixdrop::DriverTypeLibrary g_typeLibrary(kTypeLibrary);

DWORD_PTR Insert(const char* text) { return reinterpret_cast<DWORD_PTR>(text); }
// Going through an unsigned 32-bit value keeps a negative number from being sign-extended into a
// 64-bit insert: -1 becomes 0xFFFFFFFF, which %i prints as -1 again.
DWORD_PTR Number(int value) { return DWORD_PTR(std::uint32_t(value)); }

// The stored length is used, so embedded nulls survive; a null BSTR counts as an empty string.
std::u16string BstrText(BSTR text) {
  return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

// The string id expanded by the system's message formatter into at most 1024 characters.
HRESULT SetErrorMessage(HRESULT code, UINT id, std::initializer_list<DWORD_PTR> inserts) {
  // If the string is found but cannot be expanded, its raw text with the % marks becomes the error
  // text; if it is not found, the text is empty.
  const auto format = pixdrop::LoadStringThreadLocaleA(id);
  std::vector<DWORD_PTR> args(inserts);
  // The closing zero also keeps the array from being empty for messages without inserts, such as
  // IDS_NOT_SET.
  args.push_back(0);
  // 1024 characters and the terminator; the returned count leaves the terminator out.
  char text[1025];
  const DWORD n =
      format ? FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, format->c_str(), 0,
                              0, text, sizeof text, reinterpret_cast<va_list*>(args.data()))
             : 0;
  return pixdrop::SetErrorText(code, n ? std::string(text, n) : format.value_or(std::string()));
}

// strchr also finds the terminating null of the list, so a null character is ruled out first.
bool NumberCharacter(char c) { return c != 0 && std::strchr("+-0123456789.", c) != nullptr; }

std::string Printed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// One pass over the fifteen keys in their order.
template <class Step>
HRESULT EachKey(DralenSettings& s, Step step) {
  // Once a step fails, the later keys are skipped and the first failure is returned. The copying
  // back below still happens, so callers work on a settings object they can throw away.
  HRESULT hr = S_OK;
  auto run = [&](const char16_t* key, auto& field) {
    if (SUCCEEDED(hr)) hr = step(key, field);
  };
  // The numeric settings pass through LONG variables, so the step sees one integer type for all of
  // them.
  LONG port = LONG(s.port), machineId = s.machineId, machineType = s.machineType, format = s.imageFormat,
       surface = s.paperSurface, delay = s.endJobDelay;
  // Widths travel as text. The text from before the pass is kept to show afterwards whether the
  // step changed it.
  const std::string width = Printed(double(s.paperWidth)), widths = WriteNumberList(s.paperWidths);
  std::string widthText = width, widthsText = widths;
  run(u"Vrk Host", s.host);
  run(u"Vrk Port", port);
  run(u"Vrk MachineId", machineId);
  run(u"Vrk MachineType", machineType);
  run(u"Vrk DealerNo", s.dealerNumber);
  run(u"Image Format", format);
  run(u"Paper Width", widthText);
  run(u"Paper Widths", widthsText);
  run(u"Paper Surface", surface);
  run(u"Repro Mode", s.imageEnhancement);
  run(u"EndJob Delay", delay);
  run(u"ICMProfile", s.icmProfile);
  run(u"Sharpen On", s.sharpenOn);
  run(u"Sharpen Kernel", s.sharpenKernel);
  run(u"Sharpen Strength", s.sharpenStrength);
  s.port = std::uint32_t(port);
  s.machineId = machineId;
  s.machineType = machineType;
  s.imageFormat = format;
  s.paperSurface = surface;
  s.endJobDelay = delay;
  // Parsed only if the text changed. %g keeps six significant digits, so reading unchanged text
  // back could round a width that has more.
  if (widthText != width) s.paperWidth = float(std::atof(widthText.c_str()));
  if (widthsText != widths) s.paperWidths = ReadNumberList(widthsText);
  return hr;
}

}  // namespace

const char16_t* const kPaperSurfaces[kPaperSurfaceCount] = {u"Don't care",
                                                            u"Other",
                                                            u"Matte",
                                                            u"Semi Matte",
                                                            u"Glossy",
                                                            u"Smooth / Luster",
                                                            u"Ultra Smooth / Hi Luster",
                                                            u"Fine Grained / Luster",
                                                            u"Silk",
                                                            u"Luster",
                                                            u"Deep Matte",
                                                            u"High Gloss"};

// Takes each unbroken run of number characters as one number and everything else as a separator:
// "8.9; 10,12" gives 8.9, 10 and 12. Text without such characters gives an empty list.
std::vector<float> ReadNumberList(const std::string& text) {
  std::vector<float> numbers;
  size_t pos = 0;
  for (;;) {
    while (pos < text.size() && !NumberCharacter(text[pos])) ++pos;
    if (pos >= text.size()) break;
    size_t end = pos;
    while (end < text.size() && NumberCharacter(text[end])) ++end;
    numbers.push_back(float(std::atof(text.substr(pos, end - pos).c_str())));
    pos = end;
  }
  return numbers;
}

std::string WriteNumberList(const std::vector<float>& widths) {
  std::string text;
  for (float width : widths) {
    if (!text.empty()) text += ' ';
    text += Printed(double(width));
  }
  return text;
}

// Rethrows the stored exception so that one set of handlers serves all the job methods. The
// inserts point into the exception or into a local buffer, so the message has to be formatted
// before the handler ends.
HRESULT ExceptionToHResult(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const check_connection_error& e) {
    return SetErrorMessage(E_DRALEN, IDS_NO_CONNECTION,
                           {Insert(e.host.c_str()), Insert(e.port.c_str()), Number(e.result)});
  } catch (const set_atty_error& e) {
    return SetErrorMessage(
        E_DRALEN, IDS_SET_ATTY_FAILED,
        {Insert(e.function ? e.function : "Set???Atty"), Number(e.attribute), Number(e.result)});
  } catch (const kit_error& e) {
    char kitText[256];
    // Reads "Name returned error 5", or just "returned error 5" when the function is not known.
    std::snprintf(kitText, sizeof kitText, "%s%sreturned error %i", e.function ? e.function : "",
                  e.function ? " " : "", e.result);
    // Results 2 and 11 have messages of their own; all others share the general driver message.
    const UINT id = e.result == 2 ? IDS_KIT_INTERNAL : e.result == 11 ? IDS_KIT_CONNECT : IDS_KIT_DRIVER;
    return SetErrorMessage(E_DRALEN, id, {Insert(kitText)});
  } catch (const win32_error& e) {
    // A step that failed without a last error still failed: ClearErrorInfo makes it E_FAIL.
    return pixdrop::ClearErrorInfo(e.code ? HRESULT(0x80070000u | (e.code & 0xFFFF)) : S_OK);
  } catch (const std::bad_alloc&) {
    return pixdrop::ClearErrorInfo(E_OUTOFMEMORY);
  } catch (...) {
    return pixdrop::ClearErrorInfo(E_FAIL);
  }
}

const pixdrop::DriverIdentity& CDralen::Identity() {
  static const pixdrop::DriverIdentity identity = {CLSID_Dralen, LIBID_Dralen, u"Velmora.Pixdrop.Dralen",
                                                   u"Dralen"};
  return identity;
}

STDMETHODIMP CDralen::get_Description(BSTR* p_description) {
  if (!p_description) return E_POINTER;
  const auto name = pixdrop::LoadStringThreadLocale(pixdrop::IDS_DRIVER_NAME);
  if (!name) return pixdrop::ClearErrorInfo(E_FAIL);
  *p_description = SysAllocStringLen(name->data(), UINT(name->size()));
  return *p_description ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CDralen::get_FileFormat(_FILE_FORMAT* p_ff) {
  if (!p_ff) return E_POINTER;
  // Image format 1 means JPEG and any other value BMP. NewPage makes the same test for the file
  // extension, so the two have to change together.
  const bool jpeg = m_settings.imageFormat == 1;
  p_ff->type = jpeg ? kFileFormatJpeg : kFileFormatBmp;
  p_ff->quality = jpeg ? 2 : 0;
  p_ff->dpi = 400;
  return S_OK;
}

STDMETHODIMP CDralen::StartJob(BSTR application, BSTR document) {
  try {
    // The kit is loaded before the settings are looked at, so a failed load is reported ahead of a
    // missing host or dealer number.
    m_kit.Load(m_kitFolder);
    if (m_settings.host.empty() || m_settings.port == 0) return SetErrorMessage(E_DRALEN, IDS_NOT_SET, {});
    if (m_settings.dealerNumber.empty()) return SetErrorMessage(E_DRALEN, IDS_NO_DEALER, {});
    m_kit.Start(m_settings.host, m_settings.port, m_settings.machineId, m_settings.machineType, "n/a",
                m_settings.dealerNumber, BstrText(application), true);
    m_kit.BeginBatch(BstrText(document), m_settings.imageEnhancement);
    return S_OK;
  } catch (...) {
    return ExceptionToHResult(std::current_exception());
  }
}

STDMETHODIMP CDralen::NewPage(BSTR, BSTR, BSTR backprint, float width, float height, int copies,
                              BSTR* p_filename) {
  if (!p_filename) return E_POINTER;
  try {
    const char* extension = m_settings.imageFormat == 1 ? "JPG" : "BMP";
    std::string path;
    for (;;) {
      char name[32];
      // The name is the tick count in hexadecimal, so 305419896 gives "12345678.JPG". Two pages
      // within one tick would get the same name.
      std::snprintf(name, sizeof name, "%08X.%s", unsigned(GetTickCount()), extension);
      path = m_kit.PictureFolder() + "\\" + name;
      const HANDLE file =
          CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        break;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) throw win32_error(error);
      // Only a name already in use gets here. After the wait the tick count has moved on and gives
      // another name; other errors leave through the exception above.
      Sleep(1000);
    }
    *p_filename = pixdrop::AllocBstr(path);
    if (!*p_filename) return pixdrop::ClearErrorInfo(E_OUTOFMEMORY);
    // Set only once the caller has a file name; the fields below are kept for FinishedPage, which
    // is not given them again.
    m_pageOpen = true;
    m_backprint = BstrText(backprint);
    m_width = width;
    m_height = height;
    m_copies = copies;
    return S_OK;
  } catch (...) {
    return ExceptionToHResult(std::current_exception());
  }
}

STDMETHODIMP CDralen::FinishedPage(BSTR p_filename, VARIANT_BOOL success) {
  if (!m_pageOpen) return pixdrop::ClearErrorInfo(E_UNEXPECTED);
  // Cleared before anything can fail, so each NewPage allows one FinishedPage and a second call
  // gets E_UNEXPECTED.
  m_pageOpen = false;
  if (!success) return S_OK;
  try {
    const std::string fileName = pixdrop::Narrow(p_filename);
    // Inches to whole millimetres, rounded to the nearest by adding a half before the cut: 4
    // inches are 101.6, then 102.1, then 102.
    const int widthMillimetres = int(double(m_width) * 25.4 + 0.5);
    const int lengthMillimetres = int(double(m_height) * 25.4 + 0.5);
    m_kit.AddPage(m_copies, fileName, m_backprint, m_settings.paperSurface, widthMillimetres,
                  lengthMillimetres);
    return S_OK;
  } catch (...) {
    return ExceptionToHResult(std::current_exception());
  }
}

STDMETHODIMP CDralen::EndJob(VARIANT_BOOL success) {
  // Without a loaded kit there is no batch to send or destroy, and S_FALSE says so without
  // reporting an error.
  if (!m_kit.IsLoaded()) return S_FALSE;
  try {
    if (success)
      m_kit.SendBatch();
    else
      m_kit.DestroyBatch();
    return S_OK;
  } catch (...) {
    return ExceptionToHResult(std::current_exception());
  }
}

STDMETHODIMP CDralen::get_Orientation(_PAPER_ORIENTATION* p_po) {
  if (!p_po) return E_POINTER;
  p_po->size = m_settings.paperWidth;
  p_po->runs = psUpDown;
  p_po->rotate180 = 0;
  p_po->rotate90 = 0;
  return S_OK;
}

// Looks for a configured width equal to either side of the page; the first in the list wins. With
// widths 5 and 6, a 4 by 6 page gets 6 and S_OK, while a 4 by 7 page gets the default paper width
// and S_FALSE.
STDMETHODIMP CDralen::get_PageOrientation(float dim1, float dim2, _PAPER_ORIENTATION* p_po) {
  if (!p_po) return E_POINTER;
  p_po->runs = psUpDown;
  p_po->rotate180 = 0;
  p_po->rotate90 = 0;
  for (float width : m_settings.paperWidths)
    if (width == dim1 || width == dim2) {
      p_po->size = width;
      return S_OK;
    }
  p_po->size = m_settings.paperWidth;
  return S_FALSE;
}

STDMETHODIMP CDralen::DoSettingsDialog(unsigned long hParentWnd) {
  // The dialog edits a copy, so when it returns false the current settings stay as they were.
  DralenSettings copy = m_settings;
  if (!RunSettingsDialog(copy, reinterpret_cast<HWND>(hParentWnd))) return S_FALSE;
  m_settings = copy;
  return S_OK;
}

STDMETHODIMP CDralen::get_ICMProfile(BSTR* p_link) {
  if (!p_link) return E_POINTER;
  *p_link = pixdrop::AllocBstr(m_settings.icmProfile);
  return *p_link ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CDralen::put_ICMProfile(BSTR link) {
  m_settings.icmProfile = pixdrop::Narrow(link);
  return S_OK;
}

// The values are filled in even when sharpening is off. S_FALSE marks that case, and as it is a
// success code, a caller testing only for failure has to look at the on field.
STDMETHODIMP CDralen::get_Sharpen(_SHARPEN* p_sharpen) {
  if (!p_sharpen) return E_POINTER;
  p_sharpen->on = m_settings.sharpenOn ? 1 : 0;
  p_sharpen->kernel = m_settings.sharpenKernel;
  p_sharpen->strength = m_settings.sharpenStrength;
  return m_settings.sharpenOn ? S_OK : S_FALSE;
}

STDMETHODIMP CDralen::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_Dralen;
  return S_OK;
}

STDMETHODIMP CDralen::InitNew() {
  m_settings = DralenSettings();
  return S_OK;
}

STDMETHODIMP CDralen::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  // Reading starts from the defaults, not from the current settings, and the result is taken over
  // only if no key failed.
  DralenSettings fresh;
  const HRESULT hr = EachKey(fresh, [&](const char16_t* key, auto& field) {
    return pixdrop::ReadTypedProperty(bag, key, field, log);
  });
  if (FAILED(hr)) return hr;
  m_settings = fresh;
  return S_OK;
}

STDMETHODIMP CDralen::Save(IPropertyBag* bag, BOOL, BOOL) {
  if (!bag) return E_POINTER;
  // EachKey needs settings it may write to, so it gets a copy and the stored ones stay untouched.
  DralenSettings copy = m_settings;
  const HRESULT hr = EachKey(
      copy, [&](const char16_t* key, auto& field) { return pixdrop::WriteTypedProperty(bag, key, field); });
  // A step may end with a success code other than S_OK; the caller is given plain S_OK for those.
  return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CDralen::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IID_IPixdrop || riid == IID_IPixdropPaper || riid == IID_IPixdropPaperPage ||
                 riid == IID_IPixdropSettings
             ? S_OK
             : S_FALSE;
}

}  // namespace dralen
