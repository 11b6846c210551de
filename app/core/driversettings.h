// The output driver the print settings keep, and the driver's own settings, which live in its
// property bag under the print settings' driver section.
#pragma once

#include "core/comclassinfo.h"
#include "win32/cstring.h"

struct IUnknown;

// {valid, class identifier, name, ProgID}; an unregistered class keeps empty texts.
using DriverDescriptor = ComClassInfo;

DriverDescriptor MakeDriverDescriptor(REFCLSID clsid);

// The bag is HKEY_CURRENT_USER\Software\<registry key>\<profile>\<section>\<braced class id>.
bool LoadDriverSettings(const CString& section, IUnknown* driver);
bool SaveDriverSettings(const CString& section, IUnknown* driver);

// Creates the driver, loads its settings and answers the profile it reports; empty when the
// driver cannot be made or has no settings interface.
CString GetDriverColorProfile(const DriverDescriptor& driver);
// The same creation, then the profile is set and the driver's settings saved back.
void SetDriverColorProfile(const DriverDescriptor& driver, const CString& profile);
