/*
 * Puts driver names on the general object-settings and class-info functions; the one rule added
 * here is that an invalid descriptor gives an empty profile and ignores a set.
 */
#include "core/driversettings.h"

DriverDescriptor MakeDriverDescriptor(REFCLSID clsid) { return DriverDescriptor(clsid); }

bool LoadDriverSettings(const CString& section, IUnknown* driver) {
  return LoadObjectSettings(section, driver);
}

bool SaveDriverSettings(const CString& section, IUnknown* driver) {
  return SaveObjectSettings(section, driver);
}

CString GetDriverColorProfile(const DriverDescriptor& driver) {
  if (!driver.Valid) return CString();
  return GetDriverIcmProfile(driver);
}

void SetDriverColorProfile(const DriverDescriptor& driver, const CString& profile) {
  if (driver.Valid) SetDriverIcmProfile(driver, profile);
}
