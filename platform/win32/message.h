// FormatMessage: system message texts (English, as Windows words them) and %1-style inserts.
#pragma once

#include <cstdarg>

#include "win32/locale.h"
#include "win32/types.h"

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

// With FORMAT_MESSAGE_ALLOCATE_BUFFER, buffer is really a LPWSTR* (LPSTR*) that receives a
// LocalAlloc'ed text. Without FORMAT_MESSAGE_ARGUMENT_ARRAY, arguments points at a va_list.
// Answers the length written (without the terminator), or 0 with the last error set:
// ERROR_MR_MID_NOT_FOUND for a code without text, ERROR_INSUFFICIENT_BUFFER for a short buffer.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, va_list* arguments);
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments);
inline DWORD FormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                           DWORD size, va_list* arguments) {
  return FormatMessageW(flags, source, messageId, languageId, buffer, size, arguments);
}

namespace win32 {

// The English system text of a Win32 error code or HRESULT, CR LF included; null when none.
// HRESULTs of FACILITY_WIN32 answer the text of their Win32 code.
const char16_t* FindSystemMessage(DWORD messageId);

}  // namespace win32
