// The clipboard as a program opens it: one opener at a time, global memory blocks set and read
// by format. The blocks travel through Qt's clipboard (text formats as text, others by number),
// so other windows of the process and other programs see the same data.
#pragma once

#include "win32/types.h"

// FALSE while the clipboard is open already (ERROR_ACCESS_DENIED).
BOOL OpenClipboard(HWND owner);
// Publishes what was set since the clipboard was opened and emptied.
BOOL CloseClipboard();
// Drops the clipboard's data; what is set after it replaces everything on close.
BOOL EmptyClipboard();
// The clipboard owns a block it accepts (and frees it); null when the clipboard is not open or
// the block is not one, in which case the caller still owns it.
HANDLE SetClipboardData(UINT format, HANDLE memory);
// A moveable block with a copy of the data, owned by the clipboard and valid until it is
// closed; null when the format is not offered or the clipboard is not open.
HANDLE GetClipboardData(UINT format);
HWND GetOpenClipboardWindow();
