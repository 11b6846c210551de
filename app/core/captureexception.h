// Classifies the exception in flight inside a catch-all handler and turns it into an HRESULT with
// a text, or into the thread's COM error info.
#pragma once

#include <QString>

#include "win32/cstring.h"
#include "win32/types.h"

class CaptureException {
 public:
  // Only inside a catch handler. With deleteMfcException, a caught class-library exception is
  // deleted when the record goes.
  explicit CaptureException(bool deleteMfcException);
  ~CaptureException();
  CaptureException(const CaptureException&) = delete;
  CaptureException& operator=(const CaptureException&) = delete;

  HRESULT Describe(CString& text) const;
  HRESULT Describe(QString& text) const;
  // Sets (or clears) the calling thread's error info and answers what a COM method returns.
  HRESULT SetErrorInfo() const;

  // The caught object (null for an exception outside the known families).
  const void* GetObject() const { return m_object; }

  struct Operations {
    HRESULT (*describe)(const void* object, CString& text);
    HRESULT (*describeQt)(const void* object, QString& text);
    HRESULT (*setErrorInfo)(const void* object);
  };

 private:
  const void* m_object = nullptr;
  bool m_delete = false;
  bool m_mfc = false;
  const Operations* m_ops = nullptr;
};

// Sets the thread's error info to a description; on failure clears it and answers the failure,
// else answers hr.
HRESULT SetErrorInfoText(HRESULT hr, const QString& text);
