// The program's recent-file list.
#pragma once

#include "afx/winapp.h"

// Four entries in "Recent File List"; job-database names ("SQL:...") are kept as typed.
class CMyRecentFileList : public CRecentFileList {
 public:
  CMyRecentFileList() : CRecentFileList(0, u"Recent File List", u"File%d", 4, 30) {}
  void Add(LPCWSTR pathName) override;
  // The File menu's text of an entry: "&1 " and the name, a file's folders shortened to fit the
  // display length; empty for an empty entry.
  CString GetMenuText(int index) const;
};
