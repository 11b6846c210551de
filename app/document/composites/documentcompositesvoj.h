// What the job file's composites topic offers beyond the back-end slots.
#pragma once

#include "document/sorttext.h"
#include "win32/cstring.h"

// The numbered key of the subject and folder labels: a leading number right-aligned in ten
// places ("_" for an empty text, "?" for text without one), then "/" text "/" second "/" third.
// The same key the subjects topic sorts by.
inline CString FormatNumberedKey(const CString& text, const CString& second, const CString& third) {
  return MakeSortText(text, second, third);
}
