// How failures show the platform's values: texts as text, not as the bytes of their objects.
#pragma once

#include <ostream>

#include "win32/cstring.h"

void PrintTo(const CString& text, std::ostream* os);
