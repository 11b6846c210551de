// The shell's file operation, as far as programs here use it: deleting files and whole folder
// trees without asking or showing anything.
#pragma once

#include "win32/types.h"

#define FO_MOVE 0x0001u
#define FO_COPY 0x0002u
#define FO_DELETE 0x0003u
#define FO_RENAME 0x0004u

#define FOF_MULTIDESTFILES 0x0001u
#define FOF_SILENT 0x0004u
#define FOF_RENAMEONCOLLISION 0x0008u
#define FOF_NOCONFIRMATION 0x0010u
#define FOF_ALLOWUNDO 0x0040u
#define FOF_FILESONLY 0x0080u
#define FOF_SIMPLEPROGRESS 0x0100u
#define FOF_NOCONFIRMMKDIR 0x0200u
#define FOF_NOERRORUI 0x0400u

typedef WORD FILEOP_FLAGS;

struct SHFILEOPSTRUCTW {
  HWND hwnd;
  UINT wFunc;
  LPCWSTR pFrom;  // names, each terminated, the list ended by an empty name
  LPCWSTR pTo;
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted;
  LPVOID hNameMappings;
  LPCWSTR lpszProgressTitle;
};
struct SHFILEOPSTRUCTA {
  HWND hwnd;
  UINT wFunc;
  LPCSTR pFrom;
  LPCSTR pTo;
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted;
  LPVOID hNameMappings;
  LPCSTR lpszProgressTitle;
};
typedef SHFILEOPSTRUCTW* LPSHFILEOPSTRUCTW;
typedef SHFILEOPSTRUCTA* LPSHFILEOPSTRUCTA;

// Only FO_DELETE is carried out: every named file, or folder with everything in it, is removed
// (nothing goes to a recycle bin; no confirmation, progress or error is ever shown). Answers 0,
// or the error of the first name that could not be removed; the other functions answer
// ERROR_CALL_NOT_IMPLEMENTED.
int SHFileOperationW(LPSHFILEOPSTRUCTW operation);
int SHFileOperationA(LPSHFILEOPSTRUCTA operation);
inline int SHFileOperation(LPSHFILEOPSTRUCTW operation) { return SHFileOperationW(operation); }
