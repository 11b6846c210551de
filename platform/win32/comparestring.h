// Locale comparison of two wide texts with the answers 1 (less), 2 (equal) and 3 (greater).
#pragma once

#include "win32/types.h"

#define NORM_IGNORECASE 0x00000001
#define CSTR_LESS_THAN 1
#define CSTR_EQUAL 2
#define CSTR_GREATER_THAN 3

// A length of -1 reads up to the terminating zero. The user's locale is the only one kept, so
// the locale argument does not change the order; 0 with ERROR_INVALID_PARAMETER for null text.
int CompareStringW(DWORD locale, DWORD flags, LPCWSTR a, int lengthA, LPCWSTR b, int lengthB);
