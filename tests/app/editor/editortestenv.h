// One application object for the editor's tests, on the real event loop.
#pragma once

#include <functional>

#include "afx/afxwin.h"

CWinApp& EditorApp();
void PumpFor(int ms);
