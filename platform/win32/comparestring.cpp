/*
 * Turns the sign of a dictionary comparison into the codes 1, 2 and 3, which leaves 0 free to mean
 * failure.
 */
#include "win32/comparestring.h"

#include <string>

#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

int CompareStringW(DWORD, DWORD flags, LPCWSTR a, int lengthA, LPCWSTR b, int lengthB) {
  if (!a || !b) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The dictionary comparison reads terminated text, so counted pieces are copied out first.
  const std::u16string left = lengthA < 0 ? std::u16string(a) : std::u16string(a, size_t(lengthA));
  const std::u16string right = lengthB < 0 ? std::u16string(b) : std::u16string(b, size_t(lengthB));
  // Only NORM_IGNORECASE is tested among the flags. A counted piece with a zero inside it compares
  // only up to that zero.
  const int order = (flags & NORM_IGNORECASE) ? lstrcmpiW(left.c_str(), right.c_str())
                                              : lstrcmpW(left.c_str(), right.c_str());
  return order < 0 ? CSTR_LESS_THAN : order > 0 ? CSTR_GREATER_THAN : CSTR_EQUAL;
}
