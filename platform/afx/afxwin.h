// The class library in one include: windows, messages, the application, device contexts,
// dialogs and controls, frames, pop-up menus, message boxes.
//
// Growing it: a new window kind derives from CWnd and makes its own widget in CreateWidget
// (views, splitters and bars are CWnd children of a CFrameWnd that lays them out on WM_SIZE);
// a new control class is one more name in afx::CreateControlWidget plus a wrapper class; a new
// message is one more ON_WM_... entry in cmdtarget.h with its handler in CWnd; accelerators and
// the menu bar's keys go in the frame's PreTranslateMessage, which sees every key first.
#pragma once

#include "afx/afxexception.h"
#include "afx/afxmsg.h"
#include "afx/afxtypes.h"
#include "afx/classproc.h"
#include "afx/clipboard.h"
#include "afx/cmdtarget.h"
#include "afx/dialog.h"
#include "afx/dialoghook.h"
#include "afx/frame.h"
#include "afx/gdi.h"
#include "afx/loadimage.h"
#include "afx/menu.h"
#include "afx/scrollbar.h"
#include "afx/syscolor.h"
#include "afx/winapp.h"
#include "afx/wnd.h"
#include "afx/wndproc.h"
