// Paths: Windows callers use "\" and "/" alike; the operating system gets "/" and UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

namespace win32 {

inline bool IsPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// UTF-16 path -> UTF-8 with "/" separators, for the operating system.
std::string ToOsPath(std::u16string_view path);
// Narrow text in the ANSI code page (Windows-1252) -> UTF-16.
std::u16string AnsiToWide(std::string_view text);
// Narrow path in the ANSI code page -> OS form.
std::string AnsiToOsPath(std::string_view path);
// UTF-8 text from the operating system -> UTF-16 (separators untouched).
std::u16string FromOsPath(std::string_view osPath);
// UTF-16 -> ANSI code page (Windows-1252), "?" for what it cannot hold.
std::string ToAnsi(std::u16string_view text);

// The part after the last separator ("a\b\c.txt" gives "c.txt"; "a\b\" gives "").
std::u16string_view PathFileNamePart(std::u16string_view path);
// The part before the last separator, without it ("a\b\c.txt" gives "a\b"; "/x" gives "/").
std::u16string_view PathFolderPart(std::u16string_view path);
// a and b joined by exactly one separator (the one a already uses, else "\").
std::u16string JoinPaths(std::u16string_view a, std::u16string_view b);

}  // namespace win32

// Full path of a file name relative to the current folder, "." and ".." folded, separators
// as "/". Answers the length written, or the size needed (with the terminator) when the
// buffer is too small; filePart, when given, points at the name part in the buffer.
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
inline DWORD GetFullPathName(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
  return GetFullPathNameW(fileName, bufferLength, buffer, filePart);
}
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR path);
inline DWORD GetCurrentDirectory(DWORD bufferLength, LPWSTR buffer) {
  return GetCurrentDirectoryW(bufferLength, buffer);
}
inline BOOL SetCurrentDirectory(LPCWSTR path) { return SetCurrentDirectoryW(path); }

// Shell path helpers over fixed buffers of MAX_PATH characters, as callers size them.
BOOL PathFileExistsW(LPCWSTR path);
BOOL PathIsDirectoryW(LPCWSTR path);
BOOL PathIsRelativeW(LPCWSTR path);
LPWSTR PathFindFileNameW(LPCWSTR path);
// The "." of the extension, or the terminating null when the name has none.
LPWSTR PathFindExtensionW(LPCWSTR path);
BOOL PathRemoveFileSpecW(LPWSTR path);
LPWSTR PathAddBackslashW(LPWSTR path);
LPWSTR PathRemoveBackslashW(LPWSTR path);
BOOL PathAppendW(LPWSTR path, LPCWSTR more);
LPWSTR PathCombineW(LPWSTR dest, LPCWSTR dir, LPCWSTR file);
BOOL PathRenameExtensionW(LPWSTR path, LPCWSTR ext);
void PathStripPathW(LPWSTR path);
inline BOOL PathFileExists(LPCWSTR path) { return PathFileExistsW(path); }
inline BOOL PathIsDirectory(LPCWSTR path) { return PathIsDirectoryW(path); }
inline BOOL PathIsRelative(LPCWSTR path) { return PathIsRelativeW(path); }
inline LPWSTR PathFindFileName(LPCWSTR path) { return PathFindFileNameW(path); }
inline LPWSTR PathFindExtension(LPCWSTR path) { return PathFindExtensionW(path); }
inline BOOL PathRemoveFileSpec(LPWSTR path) { return PathRemoveFileSpecW(path); }
inline LPWSTR PathAddBackslash(LPWSTR path) { return PathAddBackslashW(path); }
inline LPWSTR PathRemoveBackslash(LPWSTR path) { return PathRemoveBackslashW(path); }
inline BOOL PathAppend(LPWSTR path, LPCWSTR more) { return PathAppendW(path, more); }
inline LPWSTR PathCombine(LPWSTR dest, LPCWSTR dir, LPCWSTR file) { return PathCombineW(dest, dir, file); }
inline BOOL PathRenameExtension(LPWSTR path, LPCWSTR ext) { return PathRenameExtensionW(path, ext); }
inline void PathStripPath(LPWSTR path) { PathStripPathW(path); }
