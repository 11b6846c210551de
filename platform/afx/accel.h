// Accelerator tables: C++ tables registered under their resource identifiers; a frame offers
// each key to its table before the key is dispatched.
#pragma once

#include <initializer_list>
#include <vector>

#include "afx/afxmsg.h"
#include "afx/afxtypes.h"

#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};

struct AccelTable;
typedef AccelTable* HACCEL;

class AcceleratorRegistrar {
 public:
  AcceleratorRegistrar(UINT id, std::initializer_list<ACCEL> entries);
  ~AcceleratorRegistrar();
  AcceleratorRegistrar(const AcceleratorRegistrar&) = delete;
  AcceleratorRegistrar& operator=(const AcceleratorRegistrar&) = delete;

 private:
  UINT m_id;
};

// The registered table, or null.
HACCEL LoadAccelerators(HINSTANCE instance, UINT id);
const std::vector<ACCEL>* AcceleratorEntries(HACCEL table);
// A virtual-key press (WM_KEYDOWN, WM_SYSKEYDOWN) matching an entry with the current shift,
// control and alt state sends the entry's command to the window as WM_COMMAND (high word 1).
int TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg);
