#include "shell/versioninfo.h"

#include <vector>

#include "win32/resources.h"

#ifndef BUNDRIX_PRODUCT_VERSION
#define BUNDRIX_PRODUCT_VERSION "4.0.0"
#endif

namespace {

// "4.2.1" as the fixed information's two words: 4.2 and 1.0.
void PackVersion(const char* text, DWORD& ms, DWORD& ls) {
  // Missing parts stay 0, characters other than digits and dots are skipped, and reading stops at
  // a fourth dot. "10.3.7" gives ms 0x000A0003 and ls 0x00070000.
  unsigned parts[4] = {0, 0, 0, 0};
  int index = 0;
  for (const char* p = text; *p && index < 4; ++p) {
    if (*p == '.')
      ++index;
    else if (*p >= '0' && *p <= '9')
      parts[index] = parts[index] * 10 + unsigned(*p - '0');
  }
  ms = (parts[0] << 16) | (parts[1] & 0xFFFF);
  ls = (parts[2] << 16) | (parts[3] & 0xFFFF);
}

const std::vector<BYTE>& VersionBytes() {
  // Static because the registration is given a pointer to these bytes, not a copy made here.
  static const std::vector<BYTE> bytes = [] {
    VS_FIXEDFILEINFO fixed{};
    PackVersion(BUNDRIX_PRODUCT_VERSION, fixed.dwFileVersionMS, fixed.dwFileVersionLS);
    fixed.dwProductVersionMS = fixed.dwFileVersionMS;
    fixed.dwProductVersionLS = fixed.dwFileVersionLS;
    fixed.dwFileFlagsMask = 0x3F;
    fixed.dwFileFlags = 0;  // a release: no private, debug or pre-release build
    fixed.dwFileOS = VOS_NT_WINDOWS32;
    fixed.dwFileType = VFT_APP;
    const std::u16string version = CString(BUNDRIX_PRODUCT_VERSION).GetStdString();
    // Language 0x0409 with code page 1200 (0x04b0) matches the "040904b0" table that the splash
    // falls back to.
    return win32::BuildVersionResource(fixed, {{0x0409,
                                                1200,
                                                {{u"CompanyName", u"Velmora"},
                                                 {u"FileDescription", u"Bundrix"},
                                                 {u"FileVersion", version},
                                                 {u"InternalName", u"bundrix4"},
                                                 {u"LegalCopyright", u"Copyright \u00A9 2026 Velmora"},
                                                 {u"OriginalFilename", u"bundrix4"},
                                                 {u"ProductName", u"Bundrix"},
                                                 {u"ProductVersion", version}}}});
  }();
  return bytes;
}

}  // namespace

CString ProgramVersionText() { return CString(BUNDRIX_PRODUCT_VERSION); }

uintptr_t RegisterProgramVersion() {
  // The static makes repeated calls answer the first registration instead of adding another.
  static const uintptr_t token = [] {
    const std::vector<BYTE>& bytes = VersionBytes();
    const BinaryResourceEntry entry{RT_VERSION, MAKEINTRESOURCE(VS_VERSION_INFO), bytes.data(), bytes.size()};
    return RegisterModuleResources(nullptr, nullptr, 0, &entry, 1);
  }();
  return token;
}
