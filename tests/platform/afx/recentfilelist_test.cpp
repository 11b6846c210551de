// The recent-file list: newest first, a path already listed moves up, relative paths are made
// absolute, and names that differ only by case are different files.
#include <gtest/gtest.h>

#include "afx/winapp.h"

namespace {

std::vector<CString> Names(const CRecentFileList& list) {
  std::vector<CString> names;
  for (int i = 0; i < list.GetSize(); ++i) names.push_back(list[i]);
  return names;
}

TEST(RecentFileList, NewestFirstAndAListedPathMovesUp) {
  CRecentFileList list(0, u"Recent File List", u"File%d", 3);
  for (const char16_t* path :
       {u"/jobs/a.voj", u"/jobs/b.voj", u"/jobs/A.voj", u"/jobs/b.voj", u"/jobs/c.voj"})
    list.Add(path);
  EXPECT_EQ(Names(list), (std::vector<CString>{u"/jobs/c.voj", u"/jobs/b.voj", u"/jobs/A.voj"}));
  list.Add(u"/jobs/A.voj");
  EXPECT_EQ(Names(list), (std::vector<CString>{u"/jobs/A.voj", u"/jobs/c.voj", u"/jobs/b.voj"}));
}

}  // namespace
