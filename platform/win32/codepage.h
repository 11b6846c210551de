// Code pages, UTF-16 case mapping and comparison of wide strings.
// The ANSI code page is Windows-1252 and the OEM code page 437, whatever the user's locale.
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_COMPOSITECHECK 0x00000200
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

// Code pages known besides CP_ACP/CP_OEMCP/CP_UTF8: 1252, 437, 28591 (ISO-8859-1), 20127 (US-ASCII).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte, LPWSTR wideChar,
                        int cchWideChar);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int cchWideChar, LPSTR multiByte,
                        int cbMultiByte, LPCSTR defaultChar, LPBOOL usedDefaultChar);
BOOL IsValidCodePage(UINT codePage);
inline UINT GetACP() { return 1252; }
inline UINT GetOEMCP() { return 437; }

// Case mapping. Like Windows, a pointer whose high bits are zero is taken as one character
// and the mapped character comes back in the pointer's low word.
LPWSTR CharUpperW(LPWSTR text);
LPWSTR CharLowerW(LPWSTR text);
DWORD CharUpperBuffW(LPWSTR text, DWORD length);
DWORD CharLowerBuffW(LPWSTR text, DWORD length);
inline LPWSTR CharUpper(LPWSTR text) { return CharUpperW(text); }
inline LPWSTR CharLower(LPWSTR text) { return CharLowerW(text); }
inline DWORD CharUpperBuff(LPWSTR text, DWORD length) { return CharUpperBuffW(text, length); }
inline DWORD CharLowerBuff(LPWSTR text, DWORD length) { return CharLowerBuffW(text, length); }
BOOL IsCharAlphaW(WCHAR c);
BOOL IsCharAlphaNumericW(WCHAR c);
BOOL IsCharUpperW(WCHAR c);
BOOL IsCharLowerW(WCHAR c);

// Wide C-string helpers. lstrcmpW/lstrcmpiW compare in dictionary order (letters before
// their accented forms, lower case before upper case on a tie); the wcs* forms are ordinal.
int lstrlenW(LPCWSTR text);
int lstrcmpW(LPCWSTR a, LPCWSTR b);
int lstrcmpiW(LPCWSTR a, LPCWSTR b);
LPWSTR lstrcpyW(LPWSTR dest, LPCWSTR src);
LPWSTR lstrcpynW(LPWSTR dest, LPCWSTR src, int maxLength);
LPWSTR lstrcatW(LPWSTR dest, LPCWSTR src);
int lstrlenA(LPCSTR text);
LPSTR lstrcpynA(LPSTR dest, LPCSTR src, int maxLength);
inline int lstrlen(LPCWSTR text) { return lstrlenW(text); }
inline int lstrcmp(LPCWSTR a, LPCWSTR b) { return lstrcmpW(a, b); }
inline int lstrcmpi(LPCWSTR a, LPCWSTR b) { return lstrcmpiW(a, b); }
inline LPWSTR lstrcpy(LPWSTR dest, LPCWSTR src) { return lstrcpyW(dest, src); }
inline LPWSTR lstrcpyn(LPWSTR dest, LPCWSTR src, int maxLength) { return lstrcpynW(dest, src, maxLength); }
inline LPWSTR lstrcat(LPWSTR dest, LPCWSTR src) { return lstrcatW(dest, src); }

size_t wcslen16(const char16_t* text);
int wcscmp16(const char16_t* a, const char16_t* b);
int wcsncmp16(const char16_t* a, const char16_t* b, size_t count);
// As MSVC's _wcsicmp: both sides folded to lower case, then compared by code unit.
int wcsicmp16(const char16_t* a, const char16_t* b);
int wcsnicmp16(const char16_t* a, const char16_t* b, size_t count);
const char16_t* wcschr16(const char16_t* text, char16_t c);
const char16_t* wcsrchr16(const char16_t* text, char16_t c);
const char16_t* wcsstr16(const char16_t* text, const char16_t* sub);
inline int _wcsicmp(const char16_t* a, const char16_t* b) { return wcsicmp16(a, b); }
inline int _wcsnicmp(const char16_t* a, const char16_t* b, size_t count) { return wcsnicmp16(a, b, count); }

// Numbers from wide text as the C run time reads them (leading blanks, sign, digits; '.' as the
// decimal point whatever the locale). _wtoi/_wtol saturate at the 32-bit limits.
long long wcstoll16(const char16_t* text, const char16_t** end, int base);
unsigned long long wcstoull16(const char16_t* text, const char16_t** end, int base);
double wcstod16(const char16_t* text, const char16_t** end);
int _wtoi(const char16_t* text);
LONG _wtol(const char16_t* text);
long long _wtoi64(const char16_t* text);
double _wtof(const char16_t* text);
inline size_t _tcslen(const char16_t* text) { return wcslen16(text); }
inline int _tcscmp(const char16_t* a, const char16_t* b) { return wcscmp16(a, b); }
inline int _tcsncmp(const char16_t* a, const char16_t* b, size_t count) { return wcsncmp16(a, b, count); }
inline int _tcsicmp(const char16_t* a, const char16_t* b) { return wcsicmp16(a, b); }
inline int _tcsnicmp(const char16_t* a, const char16_t* b, size_t count) { return wcsnicmp16(a, b, count); }
inline const char16_t* _tcschr(const char16_t* text, char16_t c) { return wcschr16(text, c); }
inline const char16_t* _tcsrchr(const char16_t* text, char16_t c) { return wcsrchr16(text, c); }
inline const char16_t* _tcsstr(const char16_t* text, const char16_t* sub) { return wcsstr16(text, sub); }
inline int _ttoi(const char16_t* text) { return _wtoi(text); }
inline LONG _ttol(const char16_t* text) { return _wtol(text); }
inline double _tstof(const char16_t* text) { return _wtof(text); }
// Copies with truncation to size - 1 characters; answers 0, or ERANGE when the text was cut.
int wcscpy_s16(char16_t* dest, size_t size, const char16_t* src);
int wcscat_s16(char16_t* dest, size_t size, const char16_t* src);

namespace win32 {

char16_t ToUpper(char16_t c);
char16_t ToLower(char16_t c);
// Dictionary-order comparison behind lstrcmpW/lstrcmpiW and CString::Collate: -1, 0 or 1.
int CollateCompare(std::u16string_view a, std::u16string_view b, bool ignoreCase);

// Whole-string conversions; invalid UTF-8 becomes U+FFFD, lone surrogates become U+FFFD in UTF-8.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// Through any supported code page (CP_ACP = Windows-1252); unmappable characters become '?'.
std::u16string MultiByteToUtf16(std::string_view text, UINT codePage = CP_ACP);
std::string Utf16ToMultiByte(std::u16string_view text, UINT codePage = CP_ACP);

}  // namespace win32
