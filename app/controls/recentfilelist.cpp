#include "controls/recentfilelist.h"

void CMyRecentFileList::Add(LPCWSTR pathName) {
  if (!pathName) return;
  const CString name(pathName);
  if (name.Left(4) != u"SQL:") {
    CRecentFileList::Add(pathName);
    return;
  }
  if (m_names.empty()) return;
  const size_t last = m_names.size() - 1;
  size_t i = 0;
  while (i < last && m_names[i] != name) ++i;
  for (; i > 0; --i) m_names[i] = m_names[i - 1];
  m_names[0] = name;
}
