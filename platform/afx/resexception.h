// The class library's resource exception: a window class or other system resource could not
// be had.
#pragma once

#include "afx/afxexception.h"

class CResourceException : public CException {
 public:
  using CException::CException;
  BOOL GetErrorMessage(LPWSTR error, UINT maxError, UINT* helpContext = nullptr) const override;
};

[[noreturn]] void AfxThrowResourceException();
