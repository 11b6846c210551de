/*
 * Deletes the files and folder trees named in a shell operation structure. Both entry points clear
 * the aborted flag, turn away every function but FO_DELETE and split the name list into UTF-16
 * strings. DeleteAll then works through the names in order and goes on after a failure, keeping
 * the first error as the answer.
 */
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/paths.h"
#include "win32/shellapi.h"

namespace {

std::vector<std::u16string> SplitList(LPCWSTR list) {
  std::vector<std::u16string> names;
  if (!list) return names;
  // Each name ends in a zero and an empty name ends the list, so the step is the length plus one:
  // for "a\0bc\0\0" p moves by 2, then by 3, and stops on the last zero.
  for (const char16_t* p = list; *p;) {
    std::u16string name(p);
    p += name.size() + 1;
    names.push_back(std::move(name));
  }
  return names;
}

int DeleteAll(const std::vector<std::u16string>& names) {
  if (names.empty()) return int(ERROR_INVALID_PARAMETER);
  int result = 0;
  for (const std::u16string& name : names) {
    const std::filesystem::path path(win32::ToOsPath(name));
    std::error_code error;
    // remove_all does not treat a missing path as an error, so this check is what yields
    // ERROR_FILE_NOT_FOUND. symlink_status looks at the link itself, so a dangling link still
    // counts as present.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
      if (!result) result = int(ERROR_FILE_NOT_FOUND);
      continue;
    }
    std::filesystem::remove_all(path, error);
    if (error && !result)
      result = error == std::errc::permission_denied ? int(ERROR_ACCESS_DENIED) : int(ERROR_GEN_FAILURE);
  }
  return result;
}

}  // namespace

int SHFileOperationW(LPSHFILEOPSTRUCTW operation) {
  if (!operation) return int(ERROR_INVALID_PARAMETER);
  operation->fAnyOperationsAborted = FALSE;
  if (operation->wFunc != FO_DELETE) return int(ERROR_CALL_NOT_IMPLEMENTED);
  return DeleteAll(SplitList(operation->pFrom));
}

int SHFileOperationA(LPSHFILEOPSTRUCTA operation) {
  if (!operation) return int(ERROR_INVALID_PARAMETER);
  operation->fAnyOperationsAborted = FALSE;
  if (operation->wFunc != FO_DELETE) return int(ERROR_CALL_NOT_IMPLEMENTED);
  std::vector<std::u16string> names;
  if (operation->pFrom)
    for (const char* p = operation->pFrom; *p;) {
      std::string name(p);
      p += name.size() + 1;
      names.push_back(win32::MultiByteToUtf16(name, CP_ACP));
    }
  return DeleteAll(names);
}
