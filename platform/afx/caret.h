// The system caret: one per thread, owned by the window that created it. It is drawn as a
// solid bar over the owner and blinks while shown.
#pragma once

#include "afx/gdi.h"

// A width or height of 0 takes the system's caret width (1 pixel) or the owner's line height.
// The bitmap form is not offered; its argument must be null. Replaces any earlier caret.
BOOL CreateCaret(HWND owner, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
// Shows and hides nest as on Windows: a caret is visible after as many shows as hides.
BOOL ShowCaret(HWND owner);
BOOL HideCaret(HWND owner);
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(LPPOINT point);

namespace afx {
// The caret's owner (null when there is none), whether it is shown and its size.
HWND CaretOwner();
bool IsCaretShown();
SIZE CaretSize();
}  // namespace afx
