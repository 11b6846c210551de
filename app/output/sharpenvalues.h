// The sharpening of written output as a profile section: "On", "Kernel" and "Strength" under
// "Sharpen\<parent>".
#pragma once

#include "document/images/imageorientation.h"
#include "win32/cstring.h"

// SharpenValues::Load and Save on the section "Sharpen\<parent>".
void LoadSharpenValues(const CString& parent, SharpenValues& values);
void SaveSharpenValues(const CString& parent, const SharpenValues& values);
