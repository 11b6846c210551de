/*
 * Turns the operator's answer into a retry flag; when an aborted flag was given, Abort and Ignore
 * both return false, so the caller must look at the flag to tell them apart.
 */
#include "document/onerror.h"

#include "afx/dialoghook.h"
#include "com/comdef.h"

bool OnErrorAbortRetryIgnore::AskRetry(const CString& text) {
  const int answer = AfxMessageBox(std::u16string(text.GetString(), size_t(text.GetLength())),
                                   MB_ABORTRETRYIGNORE | MB_ICONWARNING | MB_SYSTEMMODAL);
  if (answer == IDRETRY) return true;
  if (answer == IDABORT) {
    if (!m_aborted) _com_issue_error(E_ABORT);
    *m_aborted = true;
  }
  return false;
}
