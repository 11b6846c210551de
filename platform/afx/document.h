// The class library's document: the data a frame and its views show, with its title, the path
// it was read from and its modified flag. It holds no window, so data libraries may derive from it.
#pragma once

#include "afx/cmdtarget.h"
#include "win32/cstring.h"

class CDocument : public CCmdTarget {
 public:
  CDocument() = default;
  ~CDocument() override = default;

  const CString& GetTitle() const { return m_strTitle; }
  virtual void SetTitle(LPCWSTR title);
  const CString& GetPathName() const { return m_strPathName; }
  // Also names the document after the path's file name.
  virtual void SetPathName(LPCWSTR path);

  virtual BOOL IsModified() { return m_bModified; }
  virtual void SetModifiedFlag(BOOL modified = TRUE) { m_bModified = modified; }

 protected:
  CString m_strTitle;
  CString m_strPathName;
  BOOL m_bModified = FALSE;
};
