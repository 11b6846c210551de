// A printer by name with its device-mode record and an optional colour profile, as the print
// settings keep it.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/cstring.h"

class PrinterSelection {
 public:
  CString m_name;
  // The whole record, fixed and private part; empty when none is stored.
  std::vector<uint8_t> m_devMode;
  CString m_colorProfile;

  // prefix + "Name", prefix + "DevMode" (bytes), prefix + "ICMProfile".
  void Load(const CString& section, const CString& prefix = CString());
  // An empty profile removes its entry.
  void Save(const CString& section, const CString& prefix = CString()) const;

  // The stored profile; this system's printers report none of their own.
  CString GetColorProfile() const;
  void SetColorProfile(const CString& profile) { m_colorProfile = profile; }
};

// The print system's printers whose driver (model) name carries the marker "(Z)" print each
// page into a file of its own.
bool IsMarkedPrinter(const CString& name);
