/*
 * Gives each clipboard format name one number, counting up from 0xC000 under a lock; entries are
 * never removed, so the map's size yields the next free number.
 */
#include "afx/clipboard.h"

#include <map>
#include <mutex>
#include <string>

#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

UINT RegisterClipboardFormatW(LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  static std::mutex lock;
  static std::map<std::u16string, UINT> formats;
  std::u16string key(name);
  CharUpperBuffW(key.data(), (DWORD)key.size());
  std::lock_guard<std::mutex> guard(lock);
  if (auto it = formats.find(key); it != formats.end()) return it->second;
  // With 0x3FFF names stored the next gets 0xFFFF; with 0x4000 the range is used up.
  if (formats.size() > 0xFFFFu - 0xC000u) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  const UINT format = 0xC000u + (UINT)formats.size();
  formats.emplace(std::move(key), format);
  return format;
}
