// Codes typed by a barcode scanner attached as a keyboard: a slash, a percent sign, a kind
// character, the code and Enter. The decoder is fed every WM_CHAR and WM_KEYDOWN before dispatch,
// swallows what belongs to a code and fires the code's event; everything else reaches the focus
// window as it was typed.
#pragma once

#include "afx/afxmsg.h"
#include "core/barcodeevents.h"

// The program-wide source the events are fired on (the application object's).
void SetBarcodeEventSource(EventSource* source);

// WM_CHAR's wParam and lParam; true when the character belongs (or may belong) to a code.
bool BarcodeWedgeFilterChar(WPARAM character, LPARAM keyData);
// WM_KEYDOWN's wParam; true when the key ended a code.
bool BarcodeWedgeEnd(WPARAM virtualKey);
// The 150 ms time-out between the characters of a code.
void CALLBACK BarcodeWedgeTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
