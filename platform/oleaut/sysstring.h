// BSTRs from CString text: the members CString::AllocSysString and SetSysString, as free
// functions so that the win32 layer does not depend on this one.
#pragma once

#include "oleaut/oleauto.h"
#include "win32/cstring.h"

// A new BSTR holding the whole text (embedded NULs included); NULL when out of memory.
BSTR AllocSysString(const CString& text);
// Replaces *pbstr with the text and returns it; on failure *pbstr stays and NULL is returned.
BSTR SetSysString(const CString& text, BSTR* pbstr);
