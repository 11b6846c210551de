// Keys of the job file's queues and pages.
#pragma once

#include "win32/cstring.h"

// The 22-character FormatGID text of a new GUID: with "-" in front it still fits a compound-file
// element name.
CString NewObjectKeyString();
