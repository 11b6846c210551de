// The calling thread's last error code, and the translation of POSIX errors into it.
#pragma once

#include "win32/types.h"

DWORD GetLastError();
void SetLastError(DWORD code);

// The calling thread's last-error slot as this copy of the library sees it.
extern "C" DWORD* VelmoraWin32LastErrorSlot();

namespace win32 {

// The Win32 code closest to an errno value. ENOENT gives ERROR_FILE_NOT_FOUND and EEXIST
// ERROR_FILE_EXISTS; use SetLastErrorFromErrno with the path for the finer answer.
DWORD Win32ErrorFromErrno(int err);

// Sets the last error from errno. With the OS path that failed, ENOENT becomes
// ERROR_PATH_NOT_FOUND when the path's folder is missing, as Windows tells the two apart.
void SetLastErrorFromErrno(int err, const char* osPath = nullptr);

// A plug-in links its own copy of this library, yet the process has one last error per
// thread: each copy finds the program's slot through the program's export
// VelmoraWin32LastErrorSlot, or is bound to its loader's accessor.
using LastErrorSlotAccessor = DWORD* (*)();
void BindLastErrorSlot(LastErrorSlotAccessor host);

}  // namespace win32
