/*
 * Fetches system message texts and reads string values from the registry. The message functions
 * let FormatMessage allocate the buffer, hand it to a LocalMemoryHolder and copy out the trimmed
 * text; both wide forms go through FetchWide. Registry reads run from RegKeyHolder::QueryString
 * through QueryRegistryString to QueryRegistryValue, and a failed query comes back as a status
 * code.
 */
#include "core/win32api.h"

#include <new>
#include <vector>

#include "core/myexception.h"
#include "win32/lasterror.h"
#include "win32/message.h"
#include "win32/misc.h"

namespace {

DWORD MessageFlags(va_list* args) {
  // Without an argument list, inserts such as %1 must stay as they are, since there is nothing to
  // fill them from.
  return FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER |
         (args ? 0 : FORMAT_MESSAGE_IGNORE_INSERTS);
}

template <class Char>
size_t TrimmedLength(const Char* text, size_t n) {
  while (n > 0 && (text[n - 1] == Char('\r') || text[n - 1] == Char('\n'))) --n;
  return n;
}

// Fetches the wide text; null when the system has none.
bool FetchWide(DWORD messageId, va_list* args, std::u16string& out) {
  LPWSTR buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores a pointer in buffer, hence the cast of
  // its address; the block must be freed with LocalFree.
  const DWORD n =
      FormatMessageW(MessageFlags(args), nullptr, messageId, 0, reinterpret_cast<LPWSTR>(&buffer), 0, args);
  if (n == 0 || !buffer) return false;
  LocalMemoryHolder holder(buffer);
  try {
    out.assign(buffer, TrimmedLength(buffer, n));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_OUTOFMEMORY);
    return false;
  }
  return true;
}

}  // namespace

bool GetSystemMessageA(QByteArray& text, DWORD messageId, va_list* args) {
  text.clear();
  LPSTR buffer = nullptr;
  const DWORD n =
      FormatMessageA(MessageFlags(args), nullptr, messageId, 0, reinterpret_cast<LPSTR>(&buffer), 0, args);
  if (n == 0 || !buffer) return false;
  LocalMemoryHolder holder(buffer);
  try {
    text = QByteArray(buffer, int(TrimmedLength(buffer, n)));
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_OUTOFMEMORY);
    return false;
  }
  return true;
}

bool GetSystemMessage(CString& text, DWORD messageId, va_list* args) {
  std::u16string out;
  if (!FetchWide(messageId, args, out)) return false;
  text = CString(std::move(out));
  return true;
}

bool GetSystemMessageQ(QString& text, DWORD messageId, va_list* args) {
  text.clear();
  std::u16string out;
  if (!FetchWide(messageId, args, out)) return false;
  text = QString::fromUtf16(out.data(), int(out.size()));
  return true;
}

bool FormatSystemMessage(CStringA& text, DWORD messageId, va_list* args) {
  QByteArray bytes;
  const bool found = GetSystemMessageA(bytes, messageId, args);
  // Assigned on failure too, so the caller then gets an empty text rather than an old one.
  text = CStringA(bytes.constData(), bytes.size());
  return found;
}

QString FormatSystemMessageOrThrow(DWORD messageId, ...) {
  va_list args;
  va_start(args, messageId);
  QString text;
  const bool found = GetSystemMessageQ(text, messageId, &args);
  va_end(args);
  if (!found) {
    const LONG code = LONG(GetLastError());
    // A positive Win32 code becomes a failure HRESULT, for instance 2 gives 0x80070002; zero and
    // negative values pass unchanged.
    const HRESULT hr = code > 0 ? HRESULT(0x80070000u | (DWORD(code) & 0xFFFF)) : HRESULT(code);
    throw CMyException(hr, nullptr, __FILE__, __LINE__);
  }
  return text;
}

LSTATUS RegKeyHolder::Open(HKEY parent, LPCWSTR subkey) {
  // RegOpenKeyW overwrites m_key, so a key still held would leak.
  Close();
  return RegOpenKeyW(parent, subkey, &m_key);
}

void RegKeyHolder::Close() {
  if (m_key) RegCloseKey(m_key);
  // Cleared so that a later Close, including the destructor's, does not close the key twice.
  m_key = nullptr;
}

LSTATUS RegKeyHolder::QueryString(LPCWSTR valueName, CString& text) const {
  return QueryRegistryString(m_key, valueName, text);
}

LSTATUS OpenRegistryKey(RegistryKey& holder, HKEY parent, LPCWSTR subkey) {
  return holder.Open(parent, subkey);
}

// The registry layer here always has the wide query, so there is no narrow fallback to look up.
LSTATUS QueryRegistryValue(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                           LPDWORD bytes) {
  return RegQueryValueExW(key, valueName, reserved, type, data, bytes);
}

LSTATUS QueryRegistryString(HKEY key, LPCWSTR valueName, CString& text) {
  std::vector<BYTE> buffer(512);
  DWORD type = REG_NONE;
  DWORD bytes = DWORD(buffer.size());
  LSTATUS status = QueryRegistryValue(key, valueName, nullptr, &type, buffer.data(), &bytes);
  // bytes now holds the size needed. The query is repeated in a loop because the value can grow
  // between two calls.
  while (status == ERROR_MORE_DATA) {
    if (bytes % 2 != 0) return ERROR_INVALID_DATA;
    buffer.resize(size_t(bytes) + 2);
    bytes = DWORD(buffer.size());
    status = QueryRegistryValue(key, valueName, nullptr, &type, buffer.data(), &bytes);
  }
  if (status != ERROR_SUCCESS) return status;
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes % 2 != 0) return ERROR_INVALID_DATA;
  const char16_t* chars = reinterpret_cast<const char16_t*>(buffer.data());
  size_t n = bytes / 2;
  // The stored size usually counts the terminator: "abc" then takes 8 bytes, so n is 4 and drops
  // to 3. A value without one keeps its length.
  if (n > 0 && chars[n - 1] == 0) --n;
  text = CString(std::u16string(chars, n));
  return ERROR_SUCCESS;
}

LocalMemoryHolder::~LocalMemoryHolder() {
  if (m_block) LocalFree(m_block);
}
