/*
 * Answers the user and machine names from POSIX account and host data, keeps a random sequence per
 * thread, scales integers through 64 bits and runs a small heap on top of malloc. The name
 * functions fetch a UTF-16 string first, where an override from the test hooks wins, and then
 * measure the caller's buffer against it. The heap functions share one block layout: a header
 * holds the requested size and the caller gets the address just behind it. Such a pointer must
 * therefore go back through LocalReAlloc or LocalFree, not to free itself.
 */
#include "win32/misc.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/testhooks.h"

namespace {

// Tries the account of the effective user first, then USER and LOGNAME. The result is empty when
// none of them gives a name, which GetUserNameW turns into ERROR_NOT_FOUND.
std::u16string UserName() {
  if (auto fixed = win32::UserNameOverride()) return *fixed;
  std::vector<char> buffer(16384);
  struct passwd pwd;
  struct passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &pwd, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
    return win32::Utf8ToUtf16(found->pw_name);
  for (const char* var : {"USER", "LOGNAME"}) {
    const char* v = std::getenv(var);
    if (v && *v) return win32::Utf8ToUtf16(v);
  }
  return u"";
}

std::u16string ComputerName() {
  if (auto fixed = win32::ComputerNameOverride()) return *fixed;
  // Zeroed, and with its last byte withheld from gethostname, so a name that was cut short is
  // still terminated.
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::strcpy(host, "localhost");
  std::string name(host);
  // Without a dot, find answers npos and substr keeps the whole name.
  name = name.substr(0, name.find('.'));
  std::u16string wide = win32::Utf8ToUtf16(name);
  if (wide.size() > MAX_COMPUTERNAME_LENGTH) wide.resize(MAX_COMPUTERNAME_LENGTH);
  for (auto& c : wide) c = win32::ToUpper(c);
  return wide;
}

thread_local unsigned int t_randState = 1;

// LocalAlloc blocks carry their size in front, 16 bytes to keep the alignment of malloc.
constexpr size_t kHeader = 16;

}  // namespace

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string name = UserName();
  if (name.empty()) {
    SetLastError(ERROR_NOT_FOUND);
    return FALSE;
  }
  DWORD needed = (DWORD)name.size() + 1;
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = 0;
  *size = needed;
  return TRUE;
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string name = ComputerName();
  if (!buffer || *size < name.size() + 1) {
    *size = (DWORD)name.size() + 1;
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = 0;
  *size = (DWORD)name.size();
  return TRUE;
}

int ms_rand() {
  // The unsigned arithmetic wraps modulo 2^32 by design. From seed 1 the state becomes 2745024,
  // and its bits 16 to 30 give 41 as the first number.
  t_randState = t_randState * 214013u + 2531011u;
  return (int)((t_randState >> 16) & 0x7FFF);
}

void ms_srand(unsigned int seed) { t_randState = seed; }

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long product = (long long)number * numerator;
  long long d = denominator;
  // Round half away from zero on the magnitude, then put the sign back.
  bool negative = (product < 0) != (d < 0);
  // Negating after the cast to unsigned stays defined for every value, which negating the signed
  // one would not.
  unsigned long long p = product < 0 ? 0ull - (unsigned long long)product : (unsigned long long)product;
  unsigned long long q = d < 0 ? 0ull - (unsigned long long)d : (unsigned long long)d;
  // Adding half the divisor before dividing does the rounding: 7 * 1 / 2 gives (7 + 1) / 2 = 4,
  // and -7 * 1 / 2 gives -4.
  unsigned long long result = (p + q / 2) / q;
  if (negative) {
    if (result > 2147483647ull) return -1;
    return (int)(0ll - (long long)result);
  }
  if (result > 2147483647ull) return -1;
  return (int)result;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  void* block = (flags & LMEM_ZEROINIT) ? std::calloc(1, kHeader + bytes) : std::malloc(kHeader + bytes);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(block, &bytes, sizeof bytes);
  return (char*)block + kHeader;
}

HLOCAL LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags) {
  if (!memory) return LocalAlloc(flags, bytes);
  // Read before realloc, which may release the old block.
  SIZE_T old = LocalSize(memory);
  void* block = std::realloc((char*)memory - kHeader, kHeader + bytes);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Clears just the grown tail: from 10 to 16 bytes, the last 6. When realloc fails, the code
  // returns earlier and the old block still belongs to the caller.
  if ((flags & LMEM_ZEROINIT) && bytes > old) std::memset((char*)block + kHeader + old, 0, bytes - old);
  std::memcpy(block, &bytes, sizeof bytes);
  return (char*)block + kHeader;
}

HLOCAL LocalFree(HLOCAL memory) {
  if (memory) std::free((char*)memory - kHeader);
  return nullptr;
}

// Answers the size last asked for, as stored in the header, not what malloc rounded it up to.
SIZE_T LocalSize(HLOCAL memory) {
  if (!memory) return 0;
  SIZE_T bytes;
  std::memcpy(&bytes, (char*)memory - kHeader, sizeof bytes);
  return bytes;
}
