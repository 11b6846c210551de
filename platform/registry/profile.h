// The class library's profile access: per-user settings under
// HKEY_CURRENT_USER\Software\<registry key>\<profile name>\<section>.
#pragma once

#include <string>

#include "registry/registry.h"

#if __has_include("win32/cstring.h")
#include "win32/cstring.h"
#define VELMORA_PROFILE_HAS_CSTRING 1
#endif

class CWinAppProfile {
 public:
  CWinAppProfile() = default;
  virtual ~CWinAppProfile() = default;

  CWinAppProfile(const CWinAppProfile&) = delete;
  CWinAppProfile& operator=(const CWinAppProfile&) = delete;

  // The maker's key; until it is set, reads give their defaults and writes fail.
  void SetRegistryKey(LPCWSTR registryKey);
  void SetProfileName(LPCWSTR profileName);
  LPCWSTR GetRegistryKeyName() const {
    return m_pszRegistryKey && *m_pszRegistryKey ? m_pszRegistryKey : nullptr;
  }
  LPCWSTR GetProfileName() const { return m_pszProfileName ? m_pszProfileName : u""; }

  // Opened (created when missing) with read and write access; the caller closes them.
  HKEY GetAppRegistryKey() const;
  HKEY GetSectionKey(LPCWSTR section) const;

  // A REG_DWORD value, else the default.
  UINT GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue) const;
  // A REG_SZ value, else the default (empty for a null default).
  std::u16string GetProfileStringU(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue = nullptr) const;
  // A REG_BINARY value in a buffer from new[] that the caller frees with delete[];
  // FALSE with a null buffer and 0 bytes when there is none.
  BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE* data, UINT* bytes) const;

  BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value);
  // A null entry deletes the whole section; a null value deletes the entry.
  BOOL WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value);
  BOOL WriteProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE data, UINT bytes);

#ifdef VELMORA_PROFILE_HAS_CSTRING
  CString GetProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue = nullptr) const {
    return CString(GetProfileStringU(section, entry, defaultValue).c_str());
  }
#endif

 protected:
  std::u16string AppKeyPath() const;

  std::u16string m_registryKey;
  std::u16string m_profileName;

 public:
  // As the class library has them: the setters point these at their own copies; code
  // that assigns them directly keeps the text alive itself.
  LPCWSTR m_pszRegistryKey = nullptr;
  LPCWSTR m_pszProfileName = nullptr;
};

// Free forms over one process-wide profile, for code without an application object.
CWinAppProfile& AfxProfile();
UINT GetProfileIntW(LPCWSTR section, LPCWSTR entry, int defaultValue);
std::u16string GetProfileStringW(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue);
BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE* data, UINT* bytes);
BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value);
BOOL WriteProfileStringW(LPCWSTR section, LPCWSTR entry, LPCWSTR value);
BOOL WriteProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE data, UINT bytes);
