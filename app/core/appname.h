// The application's name: the caption of error boxes and the name of its reports.
#pragma once

#include "win32/cstring.h"

CString ApplicationName();
// Set by the application object at start-up.
void SetApplicationName(const CString& name);
