// What the print output tells the printing dialog, and the dialog's abort flag.
#pragma once

#include "win32/cstring.h"

class CPrintProgress {
 public:
  virtual ~CPrintProgress() = default;
  // 0 to 100.
  virtual void SetProgress(int percent) = 0;
  virtual void SetPageText(const CString& text) = 0;
  virtual void SetFileText(const CString& path) = 0;
};

// Process-wide, user-interface thread only: set by the dialog's Abort button, cleared when the
// next printing dialog opens, read between pages.
bool IsPrintAborted();
void SetPrintAborted(bool aborted);
