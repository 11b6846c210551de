// The class library's exception objects: thrown by pointer, deleted by the catcher with Delete().
#pragma once

#include "afx/dialoghook.h"
#include "win32/errors.h"
#include "win32/types.h"

class CException {
 public:
  explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
  virtual ~CException() = default;
  CException(const CException&) = delete;
  CException& operator=(const CException&) = delete;

  // Copies at most maxError - 1 characters and a terminator; FALSE when there is no text.
  virtual BOOL GetErrorMessage(LPWSTR error, UINT maxError, UINT* helpContext = nullptr) const;
  // Shows the error text in a message box and answers the box's result.
  virtual int ReportError(UINT type = MB_OK, UINT messageId = 0) const;
  // Frees an exception that was made on the heap to be thrown.
  void Delete();

  BOOL m_bAutoDelete;
};

class CMemoryException : public CException {
 public:
  using CException::CException;
  BOOL GetErrorMessage(LPWSTR error, UINT maxError, UINT* helpContext = nullptr) const override;
};

class CNotSupportedException : public CException {
 public:
  using CException::CException;
  BOOL GetErrorMessage(LPWSTR error, UINT maxError, UINT* helpContext = nullptr) const override;
};

class COleException : public CException {
 public:
  explicit COleException(SCODE sc = E_FAIL, BOOL autoDelete = TRUE) : CException(autoDelete), m_sc(sc) {}
  BOOL GetErrorMessage(LPWSTR error, UINT maxError, UINT* helpContext = nullptr) const override;
  // The COM error code that stands for an exception: an OLE exception's own code,
  // E_OUTOFMEMORY for memory, E_NOTIMPL for not supported, E_UNEXPECTED for the rest.
  static SCODE Process(const CException* e);

  SCODE m_sc;
};

[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowNotSupportedException();
[[noreturn]] void AfxThrowOleException(SCODE sc);
