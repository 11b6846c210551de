// Window classes and the clipboard format set up once per process.
#pragma once

#include "afx/wnd.h"

// "yvoButtonListCtl": a copy of the grid's class "wyrGridCtl" with the default procedure, the
// arrow cursor and the button-face background; fails while the grid's class is not registered.
bool RegisterButtonListClass();

// Puts StaticBitmapWndProc in front of the "Static" class's procedure, once. Runs during the
// program's static initialisation.
void SubclassStaticClass();
// Picture controls of the program's own templates show their bitmap resource with its greys
// in the current 3-D colours; everything else goes to the class's previous procedure.
LRESULT CALLBACK StaticBitmapWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers "vm_wyr_TextImage", the text and image control's selection with its formats, and
// keeps its identifier; runs during the program's static initialisation.
void RegisterTextImageClipboardFormat();
// The identifier kept; 0 before registration.
UINT TextImageClipboardFormat();
