/*
 * Splits, joins and completes path texts, creates folders, and asks the system for module,
 * temporary, computer and user names. The splitting functions share LastSeparator and differ in
 * where they let its search begin. Functions that fill a system buffer depend on how each call
 * reports a short buffer, so their loop conditions differ.
 */
#include "core/pathutils.h"

#include <vector>

#include "afx/dialoghook.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/misc.h"
#include "win32/modules.h"
#include "win32/paths.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/' || c == u':'; }
// A colon separates a drive from the rest but is no folder boundary, so it is left out here.
bool IsSlash(char16_t c) { return c == u'\\' || c == u'/'; }

// Index of the last separator before end, or -1.
int LastSeparator(const CString& path, int end) {
  for (int i = end - 1; i >= 0; --i)
    if (IsSeparator(path[i])) return i;
  return -1;
}

bool Exists(const CString& folder) {
  return GetFileAttributesW(folder.GetString()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

CString ConcatString(const char16_t* a, const CString& b) { return CString(a) + b; }

CString PathGetFolder(const CString& path) {
  // "C:\a\b.txt" gives "C:\a", and "C:\b.txt" gives "C:" without the backslash.
  const int sep = LastSeparator(path, path.GetLength());
  return sep < 0 ? CString() : path.Left(sep);
}

CString PathGetFileName(const CString& path) {
  // The search skips the final character, so "C:\a\" gives "a\" rather than an empty name.
  const int sep = LastSeparator(path, path.GetLength() - 1);
  return sep < 0 ? path : path.Mid(sep + 1);
}

CString PathGetExtension(const CString& path) {
  const int sep = LastSeparator(path, path.GetLength());
  const int dot = path.ReverseFind(u'.');
  // In "C:\a.b\file" the dot at 4 lies before the separator at 6, so there is no extension. With
  // neither present both are -1 and the result is empty too.
  return dot > sep ? path.Mid(dot + 1) : CString();
}

CString PathGetFileTitle(const CString& path) {
  int end = path.ReverseFind(u'.');
  // A dot at the very start does not begin an extension: ".profile" keeps its whole text as title.
  if (end <= 0) end = path.GetLength();
  const int sep = LastSeparator(path, end);
  return path.Mid(sep + 1, end - sep - 1);
}

CString AddTrailingBackslash(const CString& path) {
  if (path.IsEmpty() || IsSlash(path[path.GetLength() - 1])) return path;
  return path + u'\\';
}

CString RemoveTrailingBackslash(const CString& path) {
  if (!path.IsEmpty() && IsSlash(path[path.GetLength() - 1])) return path.Left(path.GetLength() - 1);
  return path;
}

CString JoinPath(const CString& a, const CString& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  // A closing colon counts as a separator here, so "C:" and "x" give "C:x" with no backslash
  // added.
  const bool aEnds = IsSeparator(a[a.GetLength() - 1]);
  const bool bStarts = IsSlash(b[0]);
  // Both sides bring a separator, so the one in b is dropped: "a\" and "\b" give "a\b".
  if (aEnds && bStarts) return a + b.Mid(1);
  if (aEnds || bStarts) return a + b;
  return a + u'\\' + b;
}

void SplitPath(CString& path, CString& name) {
  const int sep = LastSeparator(path, path.GetLength());
  // The name must be taken first, because the next line cuts the path it comes from.
  name = path.Mid(sep + 1);
  path = path.Left(sep + 1);
}

bool GetFullPath(CString& path) {
  std::vector<char16_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetFullPathNameW(path.GetString(), DWORD(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return false;
    // On success n is the length without the terminator, so it is below the buffer size; otherwise
    // it is the size needed, and the loop asks again.
    if (n < buffer.size()) {
      path = CString(buffer.data(), int(n));
      return true;
    }
    buffer.resize(n + 1);
  }
}

bool CreateFolderPath(const CString& path) {
  const int length = path.GetLength();
  int root = 0;
  // The root is skipped because it cannot be created: for "C:\a\b" the search starts at 3 and
  // ensures "C:\a", then the whole path.
  if (length >= 3 && path[1] == u':' && IsSlash(path[2])) {
    root = 3;
  } else if (length >= 2 && path[0] == u'\\' && path[1] == u'\\') {
    int i = 2;
    while (i < length && !IsSlash(path[i])) ++i;
    // A network path with a server name alone has no folder to create.
    if (i >= length) return false;
    root = i + 1;
  }
  auto ensure = [](const CString& folder) {
    // The second look covers a folder that someone else created between the first look and the
    // failed creation.
    return folder.IsEmpty() || Exists(folder) || CreateDirectoryW(folder.GetString(), nullptr) ||
           Exists(folder);
  };
  for (int i = root; i < length; ++i)
    if (IsSlash(path[i]) && !ensure(path.Left(i))) return false;
  return ensure(path);
}

CString MakeValidFileName(const CString& text) {
  CString result(text);
  for (char16_t c : {u'"', u'\\', u'/', u':', u'|', u'>', u'<', u'?', u'*'}) result.Replace(c, u'_');
  return result;
}

CString GetModuleFolder() {
  std::vector<char16_t> buffer(MAX_PATH);
  DWORD n;
  // A result as large as the buffer means the path was cut, so the buffer doubles. A failure gives
  // 0, which ends the loop and leads to an empty folder.
  while ((n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()))) >= buffer.size())
    buffer.resize(buffer.size() * 2);
  const CString file(buffer.data(), int(n));
  for (int i = file.GetLength() - 1; i >= 0; --i) {
    // A drive root keeps its backslash, since "C:" alone means the drive's current folder:
    // "C:\app.exe" gives "C:\", "C:\bin\app.exe" gives "C:\bin".
    if (IsSlash(file[i])) return (i > 0 && file[i - 1] == u':') ? file.Left(i + 1) : file.Left(i);
  }
  return CString();
}

bool MakeTempFileName(const CString& folder, const CString& prefix, UINT unique, CString& name) {
  name.Empty();
  CString where = folder;
  if (where.IsEmpty()) {
    std::vector<char16_t> buffer(MAX_PATH + 1);
    // A result above the buffer size is the size needed; 0 is a failure.
    DWORD n;
    while ((n = GetTempPathW(DWORD(buffer.size()), buffer.data())) > buffer.size()) buffer.resize(n);
    if (n == 0) return false;
    where = CString(buffer.data(), int(n));
  }
  char16_t result[MAX_PATH + 1] = {};
  if (GetTempFileNameW(where.GetString(), prefix.GetString(), unique, result) == 0) return false;
  name = CString(result);
  return true;
}

CString GetComputerNameString() {
  char16_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
  // Goes in as the capacity with the terminator and comes back as the length without it.
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(buffer, &size) ? CString(buffer, int(size)) : CString();
}

CString GetUserNameString() {
  char16_t buffer[UNLEN + 1];
  DWORD size = UNLEN + 1;
  // Here the returned size counts the terminator, so the text is taken up to its null instead.
  return GetUserNameW(buffer, &size) ? CString(buffer) : CString();
}

CString BrowseForFolder(HWND owner, const CString& initialFolder, const CString& title) {
  auto chosen = AfxBrowseForFolder(owner, initialFolder.GetStdString(), title.GetStdString());
  if (!chosen || chosen->empty()) return initialFolder;
  return CString(*chosen);
}
