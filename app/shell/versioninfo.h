#pragma once
// The program's version resource, which the splash and the About box read for their title and
// copyright lines.
#include <cstdint>

#include "afx/afxwin.h"

// Registers the version resource for the program's own file (once); answers its registration.
uintptr_t RegisterProgramVersion();
// The product version the build gives the program, as "major.minor.patch".
CString ProgramVersionText();
