#include "output/printerselection.h"

#include <memory>

#include "print/printerlist.h"
#include "registry/profile.h"

void PrinterSelection::Load(const CString& section, const CString& prefix) {
  m_name = CString(GetProfileStringW(section, prefix + u"Name", u"").c_str());
  m_devMode.clear();
  LPBYTE data = nullptr;
  UINT bytes = 0;
  if (GetProfileBinary(section, prefix + u"DevMode", &data, &bytes) && data) {
    std::unique_ptr<BYTE[]> owned(data);
    m_devMode.assign(data, data + bytes);
  }
  m_colorProfile = CString(GetProfileStringW(section, prefix + u"ICMProfile", u"").c_str());
}

void PrinterSelection::Save(const CString& section, const CString& prefix) const {
  WriteProfileStringW(section, prefix + u"Name", m_name);
  WriteProfileBinary(section, prefix + u"DevMode", const_cast<LPBYTE>(m_devMode.data()),
                     UINT(m_devMode.size()));
  WriteProfileStringW(section, prefix + u"ICMProfile",
                      m_colorProfile.IsEmpty() ? nullptr : m_colorProfile.GetString());
}

CString PrinterSelection::GetColorProfile() const {
  if (!m_colorProfile.IsEmpty() || m_name.IsEmpty()) return m_colorProfile;
  return CString();
}

bool IsMarkedPrinter(const CString& name) {
  if (name.IsEmpty()) return false;
  for (const print::PrinterInfo& printer : print::EnumPrinters())
    if (CString(printer.name.c_str()) == name) return printer.model.find(u"(Z)") != std::u16string::npos;
  return false;
}
