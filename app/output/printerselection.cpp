/*
 * Moves a printer choice (name, raw device-mode record, colour profile) between the profile store
 * and the Windows print spooler. Load and Save are the storage ends; in between, EditProperties
 * has the driver rewrite the record, and GetColorProfile uses name and record to ask the driver
 * for its profile. The properties and profile calls treat a record shorter than DEVMODEW as absent
 * and do not pass it to the driver. IsMarkedPrinter needs just a name and shares no state with the
 * class.
 */
#include "output/printerselection.h"

#include <memory>

#include "afx/dcicm.h"
#include "afx/printcontext.h"
#include "afx/printprompt.h"
#include "afx/wnd.h"
#include "icm/icm.h"
#include "print/winspool.h"
#include "registry/profile.h"

void PrinterSelection::Load(const CString& section, const CString& prefix) {
  m_name = CString(GetProfileStringW(section, prefix + u"Name", u"").c_str());
  m_devMode.clear();
  LPBYTE data = nullptr;
  UINT bytes = 0;
  // The returned buffer is owned here; the unique_ptr frees it even if assign throws. Without an
  // entry the record stays empty, as cleared above.
  if (GetProfileBinary(section, prefix + u"DevMode", &data, &bytes) && data) {
    std::unique_ptr<BYTE[]> owned(data);
    m_devMode.assign(data, data + bytes);
  }
  m_colorProfile = CString(GetProfileStringW(section, prefix + u"ICMProfile", u"").c_str());
}

void PrinterSelection::Save(const CString& section, const CString& prefix) const {
  WriteProfileStringW(section, prefix + u"Name", m_name);
  // The record's own length: a stored record may carry bytes beyond it.
  UINT bytes = UINT(m_devMode.size());
  // With 1000 bytes held, dmSize 220 and dmDriverExtra 500, 720 are written. The cap at the
  // vector's size stops a record that claims more than it holds from being read past its end.
  if (m_devMode.size() >= sizeof(DEVMODEW)) {
    const auto* mode = reinterpret_cast<const DEVMODEW*>(m_devMode.data());
    bytes = UINT(std::min<size_t>(size_t(mode->dmSize) + mode->dmDriverExtra, m_devMode.size()));
  }
  WriteProfileBinary(section, prefix + u"DevMode", const_cast<LPBYTE>(m_devMode.data()), bytes);
  WriteProfileStringW(section, prefix + u"ICMProfile",
                      m_colorProfile.IsEmpty() ? nullptr : m_colorProfile.GetString());
}

int PrinterSelection::EditProperties(CWnd* parent, bool showDialog) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(m_name, &printer, nullptr)) return 2;
  if (showDialog) afx::InstallPrinterPropertiesPrompt();
  HWND window = parent ? parent->GetSafeHwnd() : nullptr;
  // Mode 0 asks only for the bytes the driver needs, its private part included; a negative answer
  // is a failure.
  const LONG size = DocumentPropertiesW(window, printer, m_name, nullptr, nullptr, 0);
  if (size < 0) {
    ClosePrinter(printer);
    return 2;
  }
  std::vector<uint8_t> buffer(size_t(std::max<LONG>(size, LONG(sizeof(DEVMODEW)))));
  const bool hasMode = m_devMode.size() >= sizeof(DEVMODEW);
  DWORD mode = DM_OUT_BUFFER;
  if (showDialog) mode |= DM_IN_PROMPT;
  // An existing record is the starting point even without the dialog, so earlier choices carry
  // over; without one the driver fills in its defaults.
  if (hasMode) mode |= DM_IN_BUFFER;
  const LONG result =
      DocumentPropertiesW(window, printer, m_name, reinterpret_cast<DEVMODEW*>(buffer.data()),
                          hasMode ? reinterpret_cast<const DEVMODEW*>(m_devMode.data()) : nullptr, mode);
  ClosePrinter(printer);
  if (result == 1) m_devMode = std::move(buffer);
  return result == 1 ? 1 : 2;
}

CString PrinterSelection::GetColorProfile() const {
  if (!m_colorProfile.IsEmpty() || m_name.IsEmpty()) return m_colorProfile;
  HDC dc =
      CreateICW(nullptr, m_name, nullptr, m_devMode.size() >= sizeof(DEVMODEW) ? m_devMode.data() : nullptr);
  if (!dc) return CString();
  // The first call supplies the needed length, the second fills the string.
  DWORD size = 0;
  GetICMProfileW(dc, &size, nullptr);
  std::u16string path(size, u'\0');
  const bool found = size > 0 && GetICMProfileW(dc, &size, path.data());
  DeleteDC(dc);
  if (!found) return CString();
  // The length counts the terminating null, so the string is cut there.
  path.resize(path.find(u'\0') == std::u16string::npos ? path.size() : path.find(u'\0'));
  std::u16string folder = icm::ColorDirectory();
  // The closing separator makes the prefix test match whole folder names: with "/icc",
  // "/icc/a.icm" becomes "a.icm" but "/icc2/a.icm" stays whole.
  if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder.push_back(u'/');
  if (!folder.empty() && path.compare(0, folder.size(), folder) == 0) path = path.substr(folder.size());
  return CString(path.c_str());
}

bool IsMarkedPrinter(const CString& name) {
  if (name.IsEmpty()) return false;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name, &printer, nullptr)) return false;
  DWORD needed = 0;
  bool marked = false;
  GetPrinterDriverW(printer, nullptr, 1, nullptr, 0, &needed);
  if (needed >= sizeof(DRIVER_INFO_1W)) {
    // The driver name lies in this buffer behind the structure, so pName is valid only while the
    // buffer lives.
    std::vector<uint8_t> buffer(needed);
    if (GetPrinterDriverW(printer, nullptr, 1, buffer.data(), needed, &needed)) {
      const auto* info = reinterpret_cast<const DRIVER_INFO_1W*>(buffer.data());
      marked = info->pName && std::u16string_view(info->pName).find(u"(Z)") != std::u16string_view::npos;
    }
  }
  ClosePrinter(printer);
  return marked;
}
