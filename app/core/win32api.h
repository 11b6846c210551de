// System message texts and registry key holders.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdarg>

#include "registry/registry.h"
#include "win32/cstring.h"

// System message text of a code, trailing CR and LF removed; inserts are ignored when no argument
// list is given. False when the system has no text (the byte and Qt forms then leave their output
// empty, the wide form leaves it unchanged) or memory ran out (last error ERROR_OUTOFMEMORY).
bool GetSystemMessageA(QByteArray& text, DWORD messageId, va_list* args = nullptr);
bool GetSystemMessage(CString& text, DWORD messageId, va_list* args = nullptr);
bool GetSystemMessageQ(QString& text, DWORD messageId, va_list* args = nullptr);
// The 8-bit form used for the texts of HRESULTs in exception messages.
bool FormatSystemMessage(CStringA& text, DWORD messageId, va_list* args = nullptr);

// The text of a message with its inserts; throws CMyException built from the last error.
QString FormatSystemMessageOrThrow(DWORD messageId, ...);

// Holds one open registry key and closes it when destroyed.
class RegKeyHolder {
 public:
  RegKeyHolder() = default;
  RegKeyHolder(const RegKeyHolder&) = delete;
  RegKeyHolder& operator=(const RegKeyHolder&) = delete;
  ~RegKeyHolder() { Close(); }

  // Closes the key held before, then opens the subkey for reading.
  LSTATUS Open(HKEY parent, LPCWSTR subkey);
  LSTATUS QueryString(LPCWSTR valueName, CString& text) const;
  void Close();
  HKEY Get() const { return m_key; }
  operator HKEY() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};
using RegistryKey = RegKeyHolder;

LSTATUS OpenRegistryKey(RegistryKey& holder, HKEY parent, LPCWSTR subkey);
// Queries one value as RegQueryValueExW does: type, size in bytes and data (UTF-16 for the text
// types); ERROR_MORE_DATA with the size needed when the buffer is too small, ERROR_FILE_NOT_FOUND
// for a missing value.
LSTATUS QueryRegistryValue(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                           LPDWORD bytes);
// A REG_SZ or REG_EXPAND_SZ value (not expanded), one terminating zero dropped; other types and odd
// byte sizes give ERROR_INVALID_DATA and leave the text alone.
LSTATUS QueryRegistryString(HKEY key, LPCWSTR valueName, CString& text);

// Frees a LocalAlloc block when destroyed.
class LocalMemoryHolder {
 public:
  explicit LocalMemoryHolder(void* block = nullptr) : m_block(block) {}
  LocalMemoryHolder(const LocalMemoryHolder&) = delete;
  LocalMemoryHolder& operator=(const LocalMemoryHolder&) = delete;
  ~LocalMemoryHolder();
  void* Get() const { return m_block; }

 private:
  void* m_block;
};
