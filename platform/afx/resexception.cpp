/*
 * Supplies the resource exception's fixed message, cut to fit the caller's buffer, and the
 * function that throws it.
 */
#include "afx/resexception.h"

#include <algorithm>

BOOL CResourceException::GetErrorMessage(LPWSTR error, UINT maxError, UINT* helpContext) const {
  if (helpContext) *helpContext = 0;
  if (!error || !maxError) return FALSE;
  static const char16_t text[] = u"A required resource was unavailable.";
  // One place is kept for the terminator: a buffer of 10 gets nine characters and a zero.
  const size_t count = std::min<size_t>(maxError - 1, sizeof(text) / 2 - 1);
  std::copy(text, text + count, error);
  error[count] = 0;
  return TRUE;
}

// Thrown as a pointer, so handlers must catch CResourceException* or a base pointer.
void AfxThrowResourceException() { throw new CResourceException(); }
