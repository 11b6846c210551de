// Files and folders. Share modes hold between handles and between processes: each open
// records its access and what it denies as open-file-description locks on reserved bytes
// at the far end of the file's offset range, so a conflicting open gets
// ERROR_SHARING_VIOLATION wherever it comes from.
#pragma once

#include <cstdio>
#include <string>

#include "win32/handles.h"
#include "win32/types.h"

// Access rights.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_DATA 0x0001u
#define FILE_WRITE_DATA 0x0002u
#define FILE_APPEND_DATA 0x0004u
#define FILE_READ_ATTRIBUTES 0x0080u
#define FILE_WRITE_ATTRIBUTES 0x0100u
#define DELETE 0x00010000u
#define SYNCHRONIZE 0x00100000u
#define FILE_GENERIC_READ 0x00120089u
#define FILE_GENERIC_WRITE 0x00120116u
#define FILE_ALL_ACCESS 0x001F01FFu

// Share modes.
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

namespace win32 {
// Where share modes live, for other layers that open files themselves (compound files):
// each open holds a shared one-byte OFD lock at kShareLockBase + slot for every access it
// has and every share it withholds, and fails when another open description holds the
// opposite byte. Changing these bytes breaks compatibility between running processes.
inline constexpr int64_t kShareLockBase = 0x7FFFFFFFFFFFFF00;
enum ShareLockSlot {
  kShareHasRead = 0,
  kShareHasWrite = 1,
  kShareHasDelete = 2,
  kShareDeniesRead = 3,
  kShareDeniesWrite = 4,
  kShareDeniesDelete = 5,
  // Slots 6-15 are free. Slots 16-20 belong to compound files: a transacted open repeats its
  // has/denies-read/write bytes at kShareTransacted + the slot above, so that a refusal it
  // causes reads as a lock violation rather than a share violation.
  kShareTransacted = 16,
  kShareSlotEnd = kShareTransacted + kShareDeniesWrite + 1,
};

// Places this open description's shared lock on a slot; false only where the file system has
// no such locks.
bool MarkShareSlot(int fd, int slot);
// Whether another open file description holds the slot.
bool ShareSlotHeldByOther(int fd, int slot);
// Drops every slot this open description holds.
void ReleaseShareSlots(int fd);

// Temporaries: a new version of a file is written under a name of its own beside the file and
// renamed over it when complete, so that a writer that dies (power loss, kill -9) leaves the
// file whole, but its temporary behind. The writer marks its temporary in use with a shared
// OFD lock on kTemporaryInUseLock for as long as it has it open; a cleaner removes only a
// temporary on which it can take that byte exclusively, and holds it while it does, so it
// never removes the file of a live writer, in this process or another. The byte lies outside
// the share slots, so dropping those keeps the mark; like them, it must not change.
inline constexpr int64_t kTemporaryInUseLock = kShareLockBase - 1;
// Marks the temporary just created at path, open as fd, as in use by this open description.
// False when a cleaner claimed it first (it is gone or about to be): close it and make
// another. Where the file system has no locks, true without a mark.
bool MarkTemporaryInUse(int fd, const std::string& path);
// Removes the files of folder named prefix followed by suffixLength letters or digits (any
// non-empty suffix when suffixLength is 0) that nobody marks in use. A file it cannot claim
// (no locks on the file system, no right to open it) stays.
void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix, size_t suffixLength = 0);
}  // namespace win32

// Dispositions.
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

// Attributes and flags.
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_DEVICE 0x00000040u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_ATTRIBUTE_SPARSE_FILE 0x00000200u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define FILE_ATTRIBUTE_COMPRESSED 0x00000800u
#define FILE_ATTRIBUTE_OFFLINE 0x00001000u
#define FILE_ATTRIBUTE_NOT_CONTENT_INDEXED 0x00002000u
#define FILE_ATTRIBUTE_ENCRYPTED 0x00004000u
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_POSIX_SEMANTICS 0x01000000u
#define FILE_FLAG_OPEN_REPARSE_POINT 0x00200000u

// Seeking.
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER ((DWORD)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001
#define FILE_TYPE_CHAR 0x0002
#define FILE_TYPE_PIPE 0x0003

// Moving.
#define MOVEFILE_REPLACE_EXISTING 0x00000001u
#define MOVEFILE_COPY_ALLOWED 0x00000002u
#define MOVEFILE_DELAY_UNTIL_REBOOT 0x00000004u
#define MOVEFILE_WRITE_THROUGH 0x00000008u

// Only Offset/OffsetHigh are used: I/O is synchronous and happens at that offset.
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
typedef OVERLAPPED* LPOVERLAPPED;

struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwReserved0;
  DWORD dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATAW;
typedef WIN32_FIND_DATAW WIN32_FIND_DATA;
typedef WIN32_FIND_DATAW* LPWIN32_FIND_DATA;

struct WIN32_FILE_ATTRIBUTE_DATA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
};
typedef WIN32_FILE_ATTRIBUTE_DATA* LPWIN32_FILE_ATTRIBUTE_DATA;
enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel };

// Opening a file answers INVALID_HANDLE_VALUE on failure. CREATE_ALWAYS and OPEN_ALWAYS on
// an existing file succeed with the last error ERROR_ALREADY_EXISTS. A file whose
// read-only attribute is set refuses write access even to a privileged user.
HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
inline HANDLE CreateFile(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                         LPSECURITY_ATTRIBUTES security, DWORD creationDisposition, DWORD flagsAndAttributes,
                         HANDLE templateFile) {
  return CreateFileW(fileName, desiredAccess, shareMode, security, creationDisposition, flagsAndAttributes,
                     templateFile);
}
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD moveMethod);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
// The creation time cannot be set on Linux and is ignored; null arguments leave a time alone.
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* lastAccess,
                 const FILETIME* lastWrite);
DWORD GetFileType(HANDLE file);

// Deleting or moving needs no open handle on the file that withholds FILE_SHARE_DELETE.
BOOL DeleteFileW(LPCWSTR fileName);
BOOL DeleteFileA(LPCSTR fileName);
inline BOOL DeleteFile(LPCWSTR fileName) { return DeleteFileW(fileName); }
// Fails with ERROR_ALREADY_EXISTS when the target exists; moves files across file systems.
BOOL MoveFileW(LPCWSTR existing, LPCWSTR target);
BOOL MoveFileA(LPCSTR existing, LPCSTR target);
inline BOOL MoveFile(LPCWSTR existing, LPCWSTR target) { return MoveFileW(existing, target); }
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR target, DWORD flags);
BOOL MoveFileExA(LPCSTR existing, LPCSTR target, DWORD flags);
inline BOOL MoveFileEx(LPCWSTR existing, LPCWSTR target, DWORD flags) {
  return MoveFileExW(existing, target, flags);
}
// failIfExists: ERROR_FILE_EXISTS when the target exists. Copies data, times and the
// read-only attribute.
BOOL CopyFileW(LPCWSTR existing, LPCWSTR target, BOOL failIfExists);
BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists);
inline BOOL CopyFile(LPCWSTR existing, LPCWSTR target, BOOL failIfExists) {
  return CopyFileW(existing, target, failIfExists);
}
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
inline BOOL CreateDirectory(LPCWSTR path, LPSECURITY_ATTRIBUTES security) {
  return CreateDirectoryW(path, security);
}
BOOL RemoveDirectoryW(LPCWSTR path);
BOOL RemoveDirectoryA(LPCSTR path);
inline BOOL RemoveDirectory(LPCWSTR path) { return RemoveDirectoryW(path); }

// $TMPDIR or /tmp, always with a trailing "/". Answers the length, or the size needed
// (with the terminator) when the buffer is too small.
DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer);
DWORD GetTempPathA(DWORD bufferLength, LPSTR buffer);
inline DWORD GetTempPath(DWORD bufferLength, LPWSTR buffer) { return GetTempPathW(bufferLength, buffer); }
// "<path>\<up to 3 characters of prefix><4 hex digits>.tmp" into a buffer of MAX_PATH.
// With unique 0 a free number is found and the empty file created; otherwise the name is
// only made. Answers the number, 0 on failure.
UINT GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName);
UINT GetTempFileNameA(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR tempFileName);
inline UINT GetTempFileName(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR tempFileName) {
  return GetTempFileNameW(path, prefix, unique, tempFileName);
}

// Wildcards "*" and "?" in the last part, matched without regard to case; "." and ".."
// are listed like Windows lists them. Entries come in name order.
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData);
BOOL FindClose(HANDLE find);
inline HANDLE FindFirstFile(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
  return FindFirstFileW(fileName, findData);
}
inline BOOL FindNextFile(HANDLE find, LPWIN32_FIND_DATAW findData) { return FindNextFileW(find, findData); }

// Read-only is a file without any write permission bit; names starting with "." are hidden.
DWORD GetFileAttributesW(LPCWSTR fileName);
DWORD GetFileAttributesA(LPCSTR fileName);
inline DWORD GetFileAttributes(LPCWSTR fileName) { return GetFileAttributesW(fileName); }
BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information);
inline BOOL GetFileAttributesEx(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID information) {
  return GetFileAttributesExW(fileName, level, information);
}
// Only FILE_ATTRIBUTE_READONLY has an effect: it clears every write bit, its absence
// restores the owner's.
BOOL SetFileAttributesW(LPCWSTR fileName, DWORD attributes);
BOOL SetFileAttributesA(LPCSTR fileName, DWORD attributes);
inline BOOL SetFileAttributes(LPCWSTR fileName, DWORD attributes) {
  return SetFileAttributesW(fileName, attributes);
}

// Run-time library access check: mode 0 exists, 2 writable, 4 readable, 6 both. Answers 0,
// or -1 with errno (ENOENT, EACCES, EINVAL).
int _waccess(const char16_t* path, int mode);
int _access(const char* path, int mode);
int _wremove(const char16_t* path);
int _wrename(const char16_t* oldName, const char16_t* newName);
int _wmkdir(const char16_t* path);
int _wrmdir(const char16_t* path);

// Run-time library streams over CreateFileW, so share modes hold for them too. Text mode
// (the default, or "t") writes "\n" as CR LF and reads CR LF back as "\n"; "b" passes bytes
// unchanged. Modes "r", "w", "a" with "+", and "x" for a file that must not exist. On
// failure: null with errno (ENOENT, EACCES for access or sharing, EEXIST, EINVAL).
#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40
FILE* _wfsopen(const char16_t* path, const char16_t* mode, int shareFlag);
FILE* _wfopen(const char16_t* path, const char16_t* mode);
FILE* _fsopen(const char* path, const char* mode, int shareFlag);

// Folder change notifications. The handle is waitable: it is signalled by the first change
// the filter covers and stays so until FindNextChangeNotification, which re-arms it (and
// leaves it signalled when changes came in meanwhile). A watched subtree includes folders
// created later.
#define FILE_NOTIFY_CHANGE_FILE_NAME 0x00000001u
#define FILE_NOTIFY_CHANGE_DIR_NAME 0x00000002u
#define FILE_NOTIFY_CHANGE_ATTRIBUTES 0x00000004u
#define FILE_NOTIFY_CHANGE_SIZE 0x00000008u
#define FILE_NOTIFY_CHANGE_LAST_WRITE 0x00000010u
#define FILE_NOTIFY_CHANGE_LAST_ACCESS 0x00000020u
#define FILE_NOTIFY_CHANGE_CREATION 0x00000040u
#define FILE_NOTIFY_CHANGE_SECURITY 0x00000100u
HANDLE FindFirstChangeNotificationW(LPCWSTR path, BOOL watchSubtree, DWORD filter);
inline HANDLE FindFirstChangeNotification(LPCWSTR path, BOOL watchSubtree, DWORD filter) {
  return FindFirstChangeNotificationW(path, watchSubtree, filter);
}
BOOL FindNextChangeNotification(HANDLE change);
BOOL FindCloseChangeNotification(HANDLE change);
