// The sort text of a subject or folder: a prefix that orders leading numbers by value, then the
// text, the label and the key, each behind a "/".
#pragma once

#include "win32/cstring.h"

CString MakeSortText(const CString& text, const CString& label, const CString& key);
