// Keyboard state, the warning sound and the mouse cursor, as input handlers ask for them.
#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include "afx/afxmsg.h"

// The high bit is set while the key is held: the modifiers of the input being handled
// (VK_SHIFT, VK_CONTROL, VK_MENU) and the mouse buttons.
SHORT GetKeyState(int virtualKey);

#ifndef MB_OK
#define MB_OK 0x00000000u
#endif
#define MB_ICONHAND 0x00000010u
#define MB_ICONEXCLAMATION 0x00000030u
BOOL MessageBeep(UINT type);

#define IDC_SIZENWSE ((LPCWSTR)(uintptr_t)32642)
#define IDC_SIZENESW ((LPCWSTR)(uintptr_t)32643)
#define IDC_SIZEWE ((LPCWSTR)(uintptr_t)32644)
#define IDC_SIZENS ((LPCWSTR)(uintptr_t)32645)
// The system's cursors by identifier with a null instance; a number the program registered with
// afx::RegisterResourceCursor gives its own cursor with any instance.
HCURSOR LoadCursor(HINSTANCE instance, LPCWSTR name);
// Shows the cursor over the window under the mouse; answers the one shown before.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Confining the pointer is remembered only: no platform under test lets a program hold it.
BOOL ClipCursor(const RECT* rect);

namespace afx {
// Holds keys down for input made by the program itself (synthetic events carry no state of
// the keyboard): while it lives, GetKeyState reports these keys held as well.
class ScopedKeysHeld {
 public:
  explicit ScopedKeysHeld(std::initializer_list<int> virtualKeys);
  ~ScopedKeysHeld();
  ScopedKeysHeld(const ScopedKeysHeld&) = delete;
  ScopedKeysHeld& operator=(const ScopedKeysHeld&) = delete;

 private:
  std::vector<int> m_keys;
};
// The program's own cursor resources: the number and the pointer shape it shows (a
// Qt::CursorShape).
void RegisterResourceCursor(UINT id, int shape);
// Hears every MessageBeep instead of the speaker (a test counts them); null restores the sound.
void SetBeepHook(std::function<void(UINT type)> hook);
}  // namespace afx
