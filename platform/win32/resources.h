// String tables and binary resources compiled into a program or plug-in as C++ tables and
// found per module, by type and name or number, as the Windows resource functions find them.
//
// A module registers its resources with a static registrar; the module is the one that holds
// the registrar object, so a plug-in's tables stay apart from the program's:
//
//   static ResourceTableRegistrar g_resources({{IDS_TITLE, u"Title"}, {IDS_ERROR, u"Error %1"}},
//                                             {{RT_RCDATA, MAKEINTRESOURCE(101), kBytes, sizeof kBytes}});
//
// A module handle is any address inside the module (its load address included), a dlopen()
// handle, or null for the main program.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "win32/types.h"

struct HRSRC__;
typedef HRSRC__* HRSRC;

#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTRESOURCEW(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW

#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_FONTDIR MAKEINTRESOURCE(7)
#define RT_FONT MAKEINTRESOURCE(8)
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_MESSAGETABLE MAKEINTRESOURCE(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCE(12)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
#define RT_VERSION MAKEINTRESOURCE(16)
#define RT_HTML MAKEINTRESOURCE(23)
#define RT_MANIFEST MAKEINTRESOURCE(24)

struct StringTableEntry {
  UINT id;
  const char16_t* text;
};

// type and name: MAKEINTRESOURCE numbers or strings (compared without regard to case; "#12"
// is the number 12). The bytes are not copied and must outlive the registration.
struct BinaryResourceEntry {
  LPCWSTR type;
  LPCWSTR name;
  const void* data;
  size_t size;
};

// Registers tables for a module under one language (0 = neutral); answers a token for
// UnregisterModuleResources. Strings are copied; registering an id twice keeps the last text.
uintptr_t RegisterModuleResources(HMODULE module, const StringTableEntry* strings, size_t stringCount,
                                  const BinaryResourceEntry* binaries, size_t binaryCount,
                                  LANGID language = 0);
void UnregisterModuleResources(uintptr_t token);

class ResourceTableRegistrar {
 public:
  ResourceTableRegistrar(std::initializer_list<StringTableEntry> strings,
                         std::initializer_list<BinaryResourceEntry> binaries = {}, LANGID language = 0);
  ResourceTableRegistrar(LANGID language, std::initializer_list<StringTableEntry> strings,
                         std::initializer_list<BinaryResourceEntry> binaries = {});
  ~ResourceTableRegistrar();
  ResourceTableRegistrar(const ResourceTableRegistrar&) = delete;
  ResourceTableRegistrar& operator=(const ResourceTableRegistrar&) = delete;
  // The module the tables were registered under.
  HMODULE Module() const { return m_module; }

 private:
  HMODULE m_module;
  uintptr_t m_token;
};

// The handle (as GetModuleHandleW gives it) of the module holding an address; the main
// program's for null or an address outside every module.
HMODULE ResourceModuleFromAddress(const void* address);

// Without a language, the search prefers: neutral, the thread locale's language, the user's,
// US English, then any. FindResourceExW with a language answers that language only.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HRSRC FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resourceData);
DWORD SizeofResource(HMODULE module, HRSRC resource);
inline BOOL FreeResource(HGLOBAL) { return FALSE; }
inline HRSRC FindResource(HMODULE module, LPCWSTR name, LPCWSTR type) {
  return FindResourceW(module, name, type);
}
inline HRSRC FindResourceEx(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  return FindResourceExW(module, type, name, language);
}

typedef BOOL(CALLBACK* ENUMRESLANGPROCW)(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language,
                                         LONG_PTR param);
BOOL EnumResourceLanguagesW(HMODULE module, LPCWSTR type, LPCWSTR name, ENUMRESLANGPROCW proc,
                            LONG_PTR param);

// With size 0, *(LPWSTR*)buffer receives a pointer to the read-only text (not terminated)
// and its length is answered. Otherwise the text is copied, cut to size - 1 characters.
// A missing string answers 0 with ERROR_RESOURCE_NAME_NOT_FOUND.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int size);
// Converted through the ANSI code page.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
inline int LoadString(HINSTANCE instance, UINT id, LPWSTR buffer, int size) {
  return LoadStringW(instance, id, buffer, size);
}

// Version resources (RT_VERSION, id 1) in the layout resource compilers give them.
#define VS_VERSION_INFO 1
#define VS_FILE_INFO RT_VERSION
#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FF_DEBUG 0x00000001u
#define VS_FF_PRERELEASE 0x00000002u
#define VS_FF_PATCHED 0x00000004u
#define VS_FF_PRIVATEBUILD 0x00000008u
#define VS_FF_INFOINFERRED 0x00000010u
#define VS_FF_SPECIALBUILD 0x00000020u
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// The version resource of a loaded module, named by its file's path (or its file name alone).
// A file that is not loaded has none to offer: ERROR_RESOURCE_DATA_NOT_FOUND.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);
// "\\" gives the VS_FIXEDFILEINFO, "\\VarFileInfo\\Translation" the {language, code page} pairs
// (length in bytes), "\\StringFileInfo\\040904B0\\ProductVersion" a text (length in characters
// with the terminator). Keys compare without regard to case.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);
inline DWORD GetFileVersionInfoSize(LPCWSTR fileName, LPDWORD handle) {
  return GetFileVersionInfoSizeW(fileName, handle);
}
inline BOOL GetFileVersionInfo(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data) {
  return GetFileVersionInfoW(fileName, handle, length, data);
}
inline BOOL VerQueryValue(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length) {
  return VerQueryValueW(block, subBlock, buffer, length);
}

namespace win32 {
struct VersionStringTable {
  WORD language;
  WORD codePage;
  std::vector<std::pair<std::u16string, std::u16string>> values;
};
// The bytes of a VS_VERSIONINFO block, for a module to register as its RT_VERSION resource 1.
// Signature and structure version are filled in; the translation list follows the tables.
std::vector<BYTE> BuildVersionResource(const VS_FIXEDFILEINFO& fixed,
                                       const std::vector<VersionStringTable>& tables);
}  // namespace win32

// The module resource users read from by default: the one set here (null goes back to the
// default), else the module this copy of the library is linked into.
void SetResourceModule(HMODULE module);
HMODULE GetResourceModule();

namespace win32 {
// String id as code at address `caller` sees it: from the module given to SetResourceModule,
// else from the caller's own module, then from the main program. Null when none has it.
const char16_t* FindStringResource(UINT id, const void* caller, int& length);
}  // namespace win32
