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

namespace {

// A path longer than `length`: the first folder, "...", and as many trailing folders and the
// file name as fit; a file name too long on its own is shown alone.
CString ShortenPath(const CString& path, int length) {
  if (path.GetLength() <= length) return path;
  const std::u16string& text = path.GetStdString();
  const size_t nameAt = text.find_last_of(u"/\\");
  if (nameAt == std::u16string::npos) return path;
  const std::u16string name = text.substr(nameAt + 1);
  if ((int)name.size() >= length) return CString(name);
  const size_t rootEnd = text.find_first_of(u"/\\", text[0] == u'/' || text[0] == u'\\' ? 1 : 0);
  const std::u16string root = text.substr(0, rootEnd + 1);
  const char16_t separator = text[nameAt];
  std::u16string tail = text.substr(nameAt);  // separator and name
  for (size_t at = nameAt; at > rootEnd;) {
    const size_t before = text.find_last_of(u"/\\", at - 1);
    if (before == std::u16string::npos || before < rootEnd) break;
    const std::u16string longer = text.substr(before, at - before) + tail;
    if ((int)(root.size() + 3 + longer.size()) > length) break;
    tail = longer;
    at = before;
  }
  if ((int)(root.size() + 3 + tail.size()) > length)
    return CString(std::u16string(u"...") + separator + name);
  return CString(root + u"..." + tail);
}

}  // namespace

CString CMyRecentFileList::GetMenuText(int index) const {
  if (index < 0 || index >= GetSize() || m_names[index].IsEmpty()) return CString();
  const CString& name = m_names[index];
  // A job-database name is no path: it is shown as it was added.
  CString shown = name.Left(4) == u"SQL:" ? name : ShortenPath(name, m_maxDisplayLength);
  shown.Replace(u"&", u"&&");
  CString text;
  text.Format(u"&%d ", index + 1);
  return text + shown;
}
