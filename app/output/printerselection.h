// A printer by name with its device-mode record and an optional colour profile, as the print
// settings keep it.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/cstring.h"

class CWnd;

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

  // The driver's document properties, with or without its dialog: 1 (OK) replaces the record,
  // 2 (cancelled or failed) keeps it.
  int EditProperties(CWnd* parent, bool showDialog);
  bool FetchDefaults(CWnd* parent) { return EditProperties(parent, false) == 1; }
  bool ShowProperties(CWnd* parent) { return EditProperties(parent, true) == 1; }

  // The stored profile, else the one the printer's driver names (relative to the colour
  // folder when it lies there); empty without either.
  CString GetColorProfile() const;
  void SetColorProfile(const CString& profile) { m_colorProfile = profile; }
};

// Printers whose driver name carries the marker "(Z)" belong to the program's own driver family:
// they take the private escape and print each page into a file of its own.
bool IsMarkedPrinter(const CString& name);
