/*
 * Converts paths between UTF-16 and the UTF-8 form the system calls take, and does the Windows
 * path work on top of that. The string helpers accept either slash and touch no file; the
 * existence, directory and current directory functions convert first and then ask the system.
 * Joining goes through JoinPaths, and results reach the caller's buffer mostly through CopyOut,
 * which refuses a text that does not fit. The functions that lengthen a path in place get no
 * buffer size and assume room for MAX_PATH characters.
 */
#include "win32/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace {

// The separator a path already uses, "\" when it has none.
char16_t SeparatorOf(std::u16string_view path) {
  // Walks from the end, so the last separator decides: "a/b\c" gives "\".
  for (size_t i = path.size(); i-- > 0;)
    if (win32::IsPathSeparator(path[i])) return path[i];
  return u'\\';
}

// capacity counts the terminator. A text that does not fit leaves the buffer untouched, which
// PathAppendW relies on to keep the old path.
bool CopyOut(const std::u16string& text, LPWSTR buffer, size_t capacity) {
  if (text.size() + 1 > capacity) return false;
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return true;
}

}  // namespace

namespace win32 {

std::string ToOsPath(std::u16string_view path) {
  std::string out = Utf16ToUtf8(path);
  std::replace(out.begin(), out.end(), '\\', '/');  // never part of a multi-byte sequence
  return out;
}

std::u16string AnsiToWide(std::string_view text) { return MultiByteToUtf16(text, CP_ACP); }

std::string AnsiToOsPath(std::string_view path) { return ToOsPath(AnsiToWide(path)); }

std::u16string FromOsPath(std::string_view text) { return Utf8ToUtf16(text); }

std::string ToAnsi(std::u16string_view text) { return Utf16ToMultiByte(text, CP_ACP); }

// The answer is a view into the caller's text and lives no longer than that. After a trailing
// separator it is empty, unlike that of PathFindFileNameW.
std::u16string_view PathFileNamePart(std::u16string_view path) {
  for (size_t i = path.size(); i-- > 0;)
    if (IsPathSeparator(path[i])) return path.substr(i + 1);
  return path;
}

// Drops the separator except at the root: "/a/b" gives "/a", but "/a" gives "/". A path without a
// separator has an empty folder.
std::u16string_view PathFolderPart(std::u16string_view path) {
  for (size_t i = path.size(); i-- > 0;)
    if (IsPathSeparator(path[i])) return path.substr(0, i == 0 ? 1 : i);
  return {};
}

// Puts exactly one separator at the seam: "a\" and "/b" give "a\b", "a/b" and "c" give "a/b/c". An
// empty side adds nothing, not even a separator.
std::u16string JoinPaths(std::u16string_view a, std::u16string_view b) {
  if (a.empty()) return std::u16string(b);
  if (b.empty()) return std::u16string(a);
  std::u16string out(a);
  const bool aEnds = IsPathSeparator(a.back());
  const bool bStarts = IsPathSeparator(b.front());
  if (aEnds && bStarts)
    b.remove_prefix(1);
  else if (!aEnds && !bStarts)
    out += SeparatorOf(a);
  out += b;
  return out;
}

}  // namespace win32

// Makes the path absolute with forward slashes, splits it into parts and builds it anew. In
// "/home/u", "../x" becomes "/home/u/../x" and then "/home/x".
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_NAME);
    return 0;
  }
  std::u16string path(fileName);
  for (auto& c : path)
    if (c == u'\\') c = u'/';
  if (path.front() != u'/') {
    std::vector<WCHAR> cwd(4096);
    if (!GetCurrentDirectoryW(DWORD(cwd.size()), cwd.data())) return 0;
    path = win32::JoinPaths(std::u16string(cwd.data()), path);
    for (auto& c : path)
      if (c == u'\\') c = u'/';
  }
  // Fold "." and ".." textually; the file need not exist.
  std::vector<std::u16string> parts;
  // Starts behind the leading slash. Doubled slashes yield empty parts, which are dropped, and
  // ".." at the root has nothing left to remove.
  size_t start = 1;
  const bool trailing = path.size() > 1 && path.back() == u'/';
  while (start <= path.size()) {
    size_t end = path.find(u'/', start);
    if (end == std::u16string::npos) end = path.size();
    std::u16string part = path.substr(start, end - start);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::u16string full = u"/";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) full += u'/';
    full += parts[i];
  }
  // A trailing slash survives the folding, except for the root, which already ends in one.
  if (trailing && !parts.empty()) full += u'/';
  // A short or null buffer answers the size needed with the terminator, success the length without
  // it: "/a/b" gives 5 or 4.
  if (full.size() + 1 > bufferLength || !buffer) return DWORD(full.size() + 1);
  CopyOut(full, buffer, bufferLength);
  if (filePart) {
    // A full path always has a slash, so rfind finds one. Nothing behind it means a folder, and
    // filePart becomes null.
    const size_t slash = full.rfind(u'/');
    *filePart = (slash + 1 < full.size()) ? buffer + slash + 1 : nullptr;
  }
  return DWORD(full.size());
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer) {
  std::vector<char> cwd(4096);
  // ERANGE says that the buffer is too small, so it doubles and tries again; any other error ends
  // the call.
  while (!::getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) {
      win32::SetLastErrorFromErrno(errno);
      return 0;
    }
    cwd.resize(cwd.size() * 2);
  }
  const std::u16string wide = win32::FromOsPath(cwd.data());
  if (!buffer || !CopyOut(wide, buffer, bufferLength)) return DWORD(wide.size() + 1);
  return DWORD(wide.size());
}

BOOL SetCurrentDirectoryW(LPCWSTR path) {
  if (!path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string os = win32::ToOsPath(path);
  if (::chdir(os.c_str()) != 0) {
    // Saved first, because the stat below may overwrite errno.
    const int err = errno;
    struct stat st;
    // ENOTDIR has two causes. If stat succeeds, the path itself names something that is no
    // directory; if it fails, a component on the way there is the culprit and the errno mapping
    // applies.
    if (err == ENOTDIR && ::stat(os.c_str(), &st) == 0)
      SetLastError(ERROR_DIRECTORY);
    else
      win32::SetLastErrorFromErrno(err, os.c_str());
    return FALSE;
  }
  return TRUE;
}

BOOL PathFileExistsW(LPCWSTR path) {
  if (!path) return FALSE;
  struct stat st;
  // stat follows symbolic links, so a link whose target is gone counts as missing.
  return ::stat(win32::ToOsPath(path).c_str(), &st) == 0;
}

BOOL PathIsDirectoryW(LPCWSTR path) {
  if (!path) return FALSE;
  struct stat st;
  return ::stat(win32::ToOsPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Null and empty paths count as relative. "\x", "C:\x" and also "C:x" do not.
BOOL PathIsRelativeW(LPCWSTR path) {
  if (!path || !*path) return TRUE;
  if (win32::IsPathSeparator(path[0])) return FALSE;
  // A drive letter with a colon is rooted in Windows terms.
  const char16_t c = path[0];
  return !(((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) && path[1] == u':');
}

// Answers a pointer into the given path, not a copy. A colon also ends the folder, so "C:x" gives
// "x".
LPWSTR PathFindFileNameW(LPCWSTR path) {
  const size_t n = wcslen16(path);
  size_t start = 0;
  // A trailing separator does not end the name ("a\b\" gives "b\").
  for (size_t i = 0; i + 1 < n; ++i)
    if (win32::IsPathSeparator(path[i]) || path[i] == u':') start = i + 1;
  return const_cast<LPWSTR>(path + start);
}

// Finds the last dot of the last component: "a.tar.gz" gives ".gz". A separator or space after a
// dot cancels it, so "a.b\c" has no extension. The answer is then the terminator, not null, which
// lets PathRenameExtensionW append there.
LPWSTR PathFindExtensionW(LPCWSTR path) {
  const size_t n = wcslen16(path);
  size_t dot = n;
  for (size_t i = 0; i < n; ++i) {
    if (win32::IsPathSeparator(path[i]) || path[i] == u' ')
      dot = n;
    else if (path[i] == u'.')
      dot = i;
  }
  return const_cast<LPWSTR>(path + dot);
}

// Cuts in place at the last separator: "a\b\c" becomes "a\b". A path without one becomes empty,
// and the answer tells whether the text changed.
BOOL PathRemoveFileSpecW(LPWSTR path) {
  const size_t n = wcslen16(path);
  size_t cut = std::u16string::npos;
  for (size_t i = 0; i < n; ++i)
    if (win32::IsPathSeparator(path[i])) cut = i;
  if (cut == std::u16string::npos) {
    const BOOL changed = n > 0;
    path[0] = 0;
    return changed;
  }
  // Keep the root separator of "\x", "/x" and "C:\x".
  if (cut == 0 || (cut == 2 && path[1] == u':')) ++cut;
  // The root alone stays as it is: for "\" the cut moves to 1, which equals n, and the answer is
  // FALSE.
  const BOOL changed = cut < n;
  path[cut] = 0;
  return changed;
}

LPWSTR PathAddBackslashW(LPWSTR path) {
  const size_t n = wcslen16(path);
  if (n > 0 && win32::IsPathSeparator(path[n - 1])) return path + n;
  // The new separator and the terminator must fit as well, hence n + 2. On success the answer
  // points at the terminator, ready for appending.
  if (n + 2 > MAX_PATH) return nullptr;
  path[n] = SeparatorOf(std::u16string_view(path, n));
  path[n + 1] = 0;
  return path + n + 1;
}

LPWSTR PathRemoveBackslashW(LPWSTR path) {
  const size_t n = wcslen16(path);
  // A path of one character is left alone, so the root "/" is not emptied.
  if (n > 1 && win32::IsPathSeparator(path[n - 1])) {
    path[n - 1] = 0;
    return path + n - 1;
  }
  return path + n;
}

// The joined text is a separate string, so path is read completely before it is overwritten.
BOOL PathAppendW(LPWSTR path, LPCWSTR more) {
  const std::u16string joined = win32::JoinPaths(path, more);
  return CopyOut(joined, path, MAX_PATH);
}

LPWSTR PathCombineW(LPWSTR dest, LPCWSTR dir, LPCWSTR file) {
  if (!dest) return nullptr;
  std::u16string joined;
  // A rooted file replaces dir altogether. The result is built before dest is written, so dest may
  // be the same buffer as dir or file.
  if (file && !PathIsRelativeW(file))
    joined = file;
  else
    joined = win32::JoinPaths(dir ? dir : u"", file ? file : u"");
  if (!CopyOut(joined, dest, MAX_PATH)) {
    dest[0] = 0;
    return nullptr;
  }
  return dest;
}

BOOL PathRenameExtensionW(LPWSTR path, LPCWSTR ext) {
  LPWSTR dot = PathFindExtensionW(path);
  // keep is the length up to the dot, or the whole length without an extension. ext is copied as
  // given and must bring its own dot: "a.txt" with ".md" keeps 1 character and gives "a.md".
  const size_t keep = size_t(dot - path);
  const size_t extLength = wcslen16(ext);
  if (keep + extLength + 1 > MAX_PATH) return FALSE;
  std::copy(ext, ext + extLength + 1, dot);
  return TRUE;
}

void PathStripPathW(LPWSTR path) {
  LPWSTR name = PathFindFileNameW(path);
  // Source and target overlap, but copying forwards to a lower address is well defined. The extra
  // 1 moves the terminator along.
  if (name != path) std::copy(name, name + wcslen16(name) + 1, path);
}
