// Loading shared libraries the Windows way. An HMODULE is the dynamic loader's handle; the
// executable's is what GetModuleHandleW(nullptr) answers.
#pragma once

#include "win32/types.h"

// void(*)() converts to any function pointer type without a cast-function-type warning.
typedef void (*FARPROC)();

#define DONT_RESOLVE_DLL_REFERENCES 0x00000001u
#define LOAD_LIBRARY_AS_DATAFILE 0x00000002u
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008u
#define LOAD_IGNORE_CODE_AUTHZ_LEVEL 0x00000010u
#define LOAD_LIBRARY_AS_IMAGE_RESOURCE 0x00000020u
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100u
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000u

#define GET_MODULE_HANDLE_EX_FLAG_PIN 0x00000001u
#define GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT 0x00000002u
#define GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS 0x00000004u

// A missing library gives ERROR_MOD_NOT_FOUND, a file that is no library ERROR_BAD_EXE_FORMAT.
// Dependencies next to a library are found through its $ORIGIN run path, which is what
// LOAD_WITH_ALTERED_SEARCH_PATH asks for; the other flags are accepted.
HMODULE LoadLibraryW(LPCWSTR fileName);
HMODULE LoadLibraryA(LPCSTR fileName);
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE reserved, DWORD flags);
inline HMODULE LoadLibrary(LPCWSTR fileName) { return LoadLibraryW(fileName); }
inline HMODULE LoadLibraryEx(LPCWSTR fileName, HANDLE reserved, DWORD flags) {
  return LoadLibraryExW(fileName, reserved, flags);
}
BOOL FreeLibrary(HMODULE module);
// A missing symbol (or an ordinal) gives ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);

// null: the executable. A name: a library already loaded, matched by its path or, without
// a folder, by its file name regardless of case. No reference is added.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
inline HMODULE GetModuleHandle(LPCWSTR moduleName) { return GetModuleHandleW(moduleName); }
// GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS: moduleName is an address inside the module.
BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module);
// Full path of the executable (null) or a loaded library. A short buffer gets the
// truncated, terminated path, the answer is its size and the error ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);
inline DWORD GetModuleFileName(HMODULE module, LPWSTR fileName, DWORD size) {
  return GetModuleFileNameW(module, fileName, size);
}

namespace win32 {
// The module whose code or data holds the address (no reference added), null when none.
HMODULE ModuleFromAddress(const void* address);
}  // namespace win32
