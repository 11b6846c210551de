// The program's recent-file list.
#pragma once

#include "afx/winapp.h"

// Four entries in "Recent File List"; job-database names ("SQL:...") are kept as typed.
class CMyRecentFileList : public CRecentFileList {
 public:
  CMyRecentFileList() : CRecentFileList(0, u"Recent File List", u"File%d", 4, 30) {}
  void Add(LPCWSTR pathName) override;
};
