// COM classes described by their registration, and object settings kept in the registry through
// the object's own IPersistPropertyBag.
#pragma once

#include <cstdint>

#include "win32/cstring.h"
#include "win32/types.h"

struct IUnknown;
struct IPixdropSettings;

struct ComClassInfo {
  // The empty record.
  ComClassInfo();
  // Valid, with the name and ProgID that the class's registration gives (empty when missing).
  explicit ComClassInfo(REFCLSID clsid);

  int32_t Valid;
  CLSID Clsid;
  CString DisplayName;
  CString ProgId;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
CString FormatClassID(REFCLSID clsid);

// Under HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>\<class id>.
bool PersistObjectSettings(const CString& section, IUnknown* object, bool save);
bool LoadObjectSettings(const CString& section, IUnknown* object);
bool SaveObjectSettings(const CString& section, IUnknown* object);

// A new reference to the driver's settings interface, or null when it has none.
IPixdropSettings* QueryPixdropSettings(IUnknown* pixdrop);
CString GetDriverIcmProfile(const ComClassInfo& info);
void SetDriverIcmProfile(const ComClassInfo& info, const CString& link);
