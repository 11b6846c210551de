// Clipboard formats of the process.
#pragma once

#include "win32/types.h"

// One identifier (0xC000 to 0xFFFF) per name, compared without regard to case, for the life
// of the process. Null or empty names, and names beyond the range, fail with 0.
UINT RegisterClipboardFormatW(LPCWSTR name);
inline UINT RegisterClipboardFormat(LPCWSTR name) { return RegisterClipboardFormatW(name); }
