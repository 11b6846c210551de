// What the print output tells the printing dialog, and the dialog's abort flag.
#pragma once

#include "win32/cstring.h"

class CPage;
class QImage;
class QRect;

class CPrintProgress {
 public:
  virtual ~CPrintProgress() = default;
  // 0 to 100.
  virtual void SetProgress(int percent) = 0;
  virtual void SetPageText(const CString& text) = 0;
  virtual void SetFileText(const CString& path) = 0;
  // While on, the page preview shows each page as the output drew it for printing
  // (ShowDrawnPage) instead of the page drawing itself again, which would make its pictures a
  // second time.
  virtual void SetDrawnPreviews(bool) {}
  // The page as the output drew it: area of drawn (only valid during the call) is the page,
  // turned about its upright axis when mirrored. A null drawing has the page draw its preview.
  virtual void ShowDrawnPage(CPage&, const QImage&, const QRect&, bool) {}
};

// Process-wide, user-interface thread only: set by the dialog's Abort button, cleared when the
// next printing dialog opens, read between pages.
bool IsPrintAborted();
void SetPrintAborted(bool aborted);
