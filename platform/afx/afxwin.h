// The class library in one include: windows, messages, the application, device contexts,
// dialogs and controls, frames, message boxes.
#pragma once

#include "afx/afxexception.h"
#include "afx/afxmsg.h"
#include "afx/afxtypes.h"
#include "afx/cmdtarget.h"
#include "afx/dialog.h"
#include "afx/dialoghook.h"
#include "afx/frame.h"
#include "afx/gdi.h"
#include "afx/menu.h"
#include "afx/winapp.h"
#include "afx/wnd.h"
#include "afx/wndproc.h"
