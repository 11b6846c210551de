// Error policies handed to the loaders of image and background pictures: told about a failure
// that the operator may retry, they answer whether to try again.
#pragma once

#include "win32/cstring.h"

class OnError {
 public:
  // aborted, when given, learns that the operator chose to abort instead of an exception.
  explicit OnError(bool* aborted = nullptr) : m_aborted(aborted) {}
  virtual ~OnError() = default;

  // True: try again.
  virtual bool AskRetry(const CString& text) { return OnErrorMessage(text); }
  // The question under its older name; policies that answer it keep working.
  virtual bool OnErrorMessage(const CString& text) {
    (void)text;
    return false;
  }

 protected:
  bool* m_aborted;
};

// Asks the operator in a system-modal warning with Abort, Retry and Ignore. Abort sets the
// aborted flag, or without one raises E_ABORT as a COM error.
class OnErrorAbortRetryIgnore : public OnError {
 public:
  using OnError::OnError;
  bool AskRetry(const CString& text) override;
};
