/*
 * Keeps application settings in the registry as values of section keys below one application key.
 * The getters share ReadProfileValue, which opens the section without creating it, and fall back
 * to the default or FALSE when the value is missing or has another type. Writes go through
 * GetSectionKey, which creates the section, while deletions open only what is there.
 * SetRegistryKey has to come first, since without a name reads and writes are turned away. The
 * free functions at the end forward to one shared profile.
 */
#include "registry/profile.h"

#include <vector>

void CWinAppProfile::SetRegistryKey(LPCWSTR registryKey) {
  // The copy comes first and the pointer second, because assigning may move the string's buffer. A
  // null name becomes empty, which GetRegistryKeyName reports as null.
  m_registryKey = registryKey ? registryKey : u"";
  m_pszRegistryKey = m_registryKey.c_str();
}

void CWinAppProfile::SetProfileName(LPCWSTR profileName) {
  m_profileName = profileName ? profileName : u"";
  m_pszProfileName = m_profileName.c_str();
}

std::u16string CWinAppProfile::AppKeyPath() const {
  // With the names Maker and App this gives Software\Maker\App, and Software\Maker when there is
  // no profile name. An unset registry key leaves just Software\, so the name must be tested
  // before the path is used.
  std::u16string path = u"Software\\" + std::u16string(GetRegistryKeyName() ? GetRegistryKeyName() : u"");
  if (*GetProfileName()) path += u"\\" + std::u16string(GetProfileName());
  return path;
}

HKEY CWinAppProfile::GetAppRegistryKey() const {
  if (!GetRegistryKeyName()) return nullptr;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, AppKeyPath().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

HKEY CWinAppProfile::GetSectionKey(LPCWSTR section) const {
  if (!GetRegistryKeyName() || !section) return nullptr;
  HKEY key = nullptr;
  // An empty section leaves a trailing separator, which the path splitting skips, so the handle is
  // then the application key itself.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, (AppKeyPath() + u"\\" + section).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

namespace {

// Reading opens without creating, so that looking at a setting never writes the hive.
bool ReadProfileValue(const CWinAppProfile& p, const std::u16string& appPath, LPCWSTR section, LPCWSTR entry,
                      DWORD& type, std::vector<BYTE>& data) {
  if (!p.GetRegistryKeyName() || !section || !entry) return false;
  HKEY key;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, (appPath + u"\\" + section).c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return false;
  DWORD size = 0;
  // A null buffer asks for the size alone; the loop then reads into a vector of that size.
  LONG rc = RegQueryValueExW(key, entry, nullptr, &type, nullptr, &size);
  while (rc == ERROR_SUCCESS) {
    data.resize(size);
    rc = RegQueryValueExW(key, entry, nullptr, &type, data.data(), &size);
    if (rc != ERROR_MORE_DATA) break;
    rc = ERROR_SUCCESS;  // grew between the two calls: try again with the new size
  }
  RegCloseKey(key);
  // The value may also have shrunk since its size was asked, so the vector is cut to what the last
  // call delivered.
  if (rc == ERROR_SUCCESS) data.resize(size);
  return rc == ERROR_SUCCESS;
}

}  // namespace

UINT CWinAppProfile::GetProfileInt(LPCWSTR section, LPCWSTR entry, int defaultValue) const {
  DWORD type;
  std::vector<BYTE> data;
  // The read stays first in this test because type has no value until it succeeds.
  if (!ReadProfileValue(*this, AppKeyPath(), section, entry, type, data) || type != REG_DWORD ||
      data.size() != 4)
    return UINT(defaultValue);
  DWORD v;
  std::memcpy(&v, data.data(), 4);
  return v;
}

std::u16string CWinAppProfile::GetProfileStringU(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue) const {
  DWORD type;
  std::vector<BYTE> data;
  if (!ReadProfileValue(*this, AppKeyPath(), section, entry, type, data) || type != REG_SZ)
    return defaultValue ? defaultValue : u"";
  // Halving drops an odd last byte: 5 stored bytes give 2 characters.
  std::u16string s(data.size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), data.data(), s.size() * 2);
  // The stored terminator is not part of the result, nor is text behind the first zero.
  if (size_t z = s.find(u'\0'); z != std::u16string::npos) s.resize(z);
  return s;
}

BOOL CWinAppProfile::GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE* out, UINT* bytes) const {
  if (out) *out = nullptr;
  if (bytes) *bytes = 0;
  if (!out || !bytes) return FALSE;
  DWORD type;
  std::vector<BYTE> data;
  // A value of zero length still succeeds with a one-byte buffer and a count of 0, unlike a
  // missing value, which leaves the buffer null.
  if (!ReadProfileValue(*this, AppKeyPath(), section, entry, type, data) || type != REG_BINARY) return FALSE;
  *out = new BYTE[data.size() ? data.size() : 1];
  if (!data.empty()) std::memcpy(*out, data.data(), data.size());
  *bytes = UINT(data.size());
  return TRUE;
}

BOOL CWinAppProfile::WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value) {
  // A null name would reach RegSetValueExW as the key's unnamed value, so it is refused here.
  if (!entry) return FALSE;
  HKEY key = GetSectionKey(section);
  if (!key) return FALSE;
  DWORD v = DWORD(value);
  LONG rc = RegSetValueExW(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

BOOL CWinAppProfile::WriteProfileString(LPCWSTR section, LPCWSTR entry, LPCWSTR value) {
  // Without this test AppKeyPath would name Software itself, and deleting a section would remove
  // another program's key of that name.
  if (!GetRegistryKeyName() || !section) return FALSE;
  if (!entry) {
    // The whole section goes, subkeys included; a section that is not there is no failure.
    HKEY app;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, AppKeyPath().c_str(), 0, KEY_ALL_ACCESS, &app) != ERROR_SUCCESS)
      return TRUE;
    LONG rc = RegDeleteTreeW(app, section);
    RegCloseKey(app);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
  }
  if (!value) {
    HKEY key;
    // Opened rather than fetched with GetSectionKey, so that deleting an entry does not create its
    // section.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, (AppKeyPath() + u"\\" + section).c_str(), 0, KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS)
      return TRUE;
    LONG rc = RegDeleteValueW(key, entry);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
  }
  HKEY key = GetSectionKey(section);
  if (!key) return FALSE;
  size_t len = std::char_traits<char16_t>::length(value);
  // The size is in bytes and counts the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes.
  LONG rc = RegSetValueExW(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD((len + 1) * 2));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

BOOL CWinAppProfile::WriteProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE data, UINT bytes) {
  // Null data is accepted with a count of 0 and stores an empty value.
  if (!entry || (!data && bytes)) return FALSE;
  HKEY key = GetSectionKey(section);
  if (!key) return FALSE;
  LONG rc = RegSetValueExW(key, entry, 0, REG_BINARY, data, bytes);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

// Built at the first call and without a registry key, so the free functions need SetRegistryKey
// called on this object before they store anything.
CWinAppProfile& AfxProfile() {
  static CWinAppProfile profile;
  return profile;
}

UINT GetProfileIntW(LPCWSTR section, LPCWSTR entry, int defaultValue) {
  return AfxProfile().GetProfileInt(section, entry, defaultValue);
}
std::u16string GetProfileStringW(LPCWSTR section, LPCWSTR entry, LPCWSTR defaultValue) {
  return AfxProfile().GetProfileStringU(section, entry, defaultValue);
}
BOOL GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE* data, UINT* bytes) {
  return AfxProfile().GetProfileBinary(section, entry, data, bytes);
}
BOOL WriteProfileInt(LPCWSTR section, LPCWSTR entry, int value) {
  return AfxProfile().WriteProfileInt(section, entry, value);
}
BOOL WriteProfileStringW(LPCWSTR section, LPCWSTR entry, LPCWSTR value) {
  return AfxProfile().WriteProfileString(section, entry, value);
}
BOOL WriteProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE data, UINT bytes) {
  return AfxProfile().WriteProfileBinary(section, entry, data, bytes);
}
