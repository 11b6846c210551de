#include "afx/accel.h"

#include <map>

#include "afx/keystate.h"
#include "afx/wnd.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

struct AccelTable {
  std::vector<ACCEL> entries;
};

namespace {
std::map<UINT, AccelTable>& Tables() {
  static std::map<UINT, AccelTable> tables;
  return tables;
}
}  // namespace

AcceleratorRegistrar::AcceleratorRegistrar(UINT id, std::initializer_list<ACCEL> entries) : m_id(id) {
  Tables()[id].entries = entries;
}

AcceleratorRegistrar::~AcceleratorRegistrar() { Tables().erase(m_id); }

HACCEL LoadAccelerators(HINSTANCE, UINT id) {
  auto it = Tables().find(id);
  return it == Tables().end() ? nullptr : &it->second;
}

const std::vector<ACCEL>* AcceleratorEntries(HACCEL table) { return table ? &table->entries : nullptr; }

int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg) {
  if (!hwnd || !table || !msg) return 0;
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return 0;
  // The keys held with this key when it was pressed, not those held now: keys typed while the
  // program was busy (a mode switch, a repaint) are read after Ctrl or Shift went up again.
  BYTE state = 0;
  if (GetKeyState(VK_SHIFT) < 0) state |= FSHIFT;
  if (GetKeyState(VK_CONTROL) < 0) state |= FCONTROL;
  if (GetKeyState(VK_MENU) < 0) state |= FALT;
  for (const ACCEL& entry : table->entries) {
    if (!(entry.fVirt & FVIRTKEY) || entry.key != (WORD)msg->wParam) continue;
    if ((entry.fVirt & (FSHIFT | FCONTROL | FALT)) != state) continue;
    ::SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
    return 1;
  }
  return 0;
}
