// The sharpening of written output as a profile section: "On", "Kernel" and "Strength" under
// "Sharpen\<parent>".
#pragma once

#include "document/images/imageorientation.h"
#include "win32/cstring.h"

// Missing keys read {off, 3, 50}; a kernel other than 3, 5 or 7 reads as 3.
void LoadSharpenValues(const CString& parent, SharpenValues& values);
void SaveSharpenValues(const CString& parent, const SharpenValues& values);
