#include "core/imagepaths.h"

#include "win32/paths.h"

namespace {

using win32::IsPathSeparator;

}  // namespace

bool IsAbsolutePath(const CString& path) {
  const std::u16string_view p = path.View();
  if (p.size() >= 2 && p[0] == u'/' && p[1] != u'/' && p[1] != u'\\') return true;
  if (p.size() < 3) return false;
  if (IsPathSeparator(p[0]) && IsPathSeparator(p[1])) return true;
  return p[1] == u':' && IsPathSeparator(p[2]);
}

bool IsDriveRelativePath(const CString& path) {
  const std::u16string_view p = path.View();
  if (p.size() < 2 || p[1] != u':') return false;
  return p.size() == 2 || !IsPathSeparator(p[2]);
}

bool IsIncompleteUncPath(const CString& path) {
  const std::u16string_view p = path.View();
  if (p.size() < 2 || !IsPathSeparator(p[0]) || !IsPathSeparator(p[1])) return false;
  if (p.size() == 2 || IsPathSeparator(p[2])) return true;
  size_t i = 3;
  while (i < p.size() && !IsPathSeparator(p[i])) ++i;
  if (i == p.size()) return true;  // a server name and nothing after it
  // After the server's separator: another separator leaves the share unnamed; a share name
  // or the end of the text does not.
  return i + 1 < p.size() && IsPathSeparator(p[i + 1]);
}

void StripDotPrefix(CString& path) {
  const std::u16string_view p = path.View();
  if (p.empty() || p[0] != u'.') return;
  if (p.size() > 1 && !IsPathSeparator(p[1])) return;
  size_t i = 1;
  while (i < p.size() && IsPathSeparator(p[i])) ++i;
  path = CString(p.substr(i));
}
