// Icons and the pictures of push buttons. An icon resource (RT_ICON) is held here as a 32-bit
// bitmap with alpha: the header and the bottom-up rows, as bitmap resources are.
#pragma once

#include <QImage>

#include "afx/wnd.h"

#ifndef IMAGE_BITMAP
#define IMAGE_BITMAP 0
#endif
#define IMAGE_ICON 1
#define BS_ICON 0x40u
#define BM_GETIMAGE 0x00F6u
#define BM_SETIMAGE 0x00F7u

// Null when the resource is missing or no 32-bit bitmap; DestroyIcon frees it.
HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
BOOL DestroyIcon(HICON icon);
QImage AfxIconImage(HICON icon);

// BM_SETIMAGE and BM_GETIMAGE sent to a push button: the icon (IMAGE_ICON) or bitmap
// (IMAGE_BITMAP) it shows; setting answers the one shown before. The button owns neither.
HANDLE AfxSetButtonImage(CWnd* button, UINT type, HANDLE image);
HANDLE AfxGetButtonImage(CWnd* button, UINT type);

namespace afx {
// What the default window procedure does with the two messages; null for no button.
HANDLE SetButtonImage(QWidget* widget, UINT type, HANDLE image);
HANDLE GetButtonImage(QWidget* widget, UINT type);
}  // namespace afx
