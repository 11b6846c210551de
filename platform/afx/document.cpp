/*
 * Keeps a document's title and path; setting a path retitles it with what follows the last slash,
 * backslash or colon.
 */
#include "afx/document.h"

void CDocument::SetTitle(LPCWSTR title) { m_strTitle = title ? title : u""; }

void CDocument::SetPathName(LPCWSTR path) {
  m_strPathName = path ? path : u"";
  // Stays -1 without a separator, so Mid starts at 0 and the whole path becomes the title.
  int cut = -1;
  for (int i = 0; i < m_strPathName.GetLength(); ++i) {
    const WCHAR c = m_strPathName[i];
    if (c == u'\\' || c == u'/' || c == u':') cut = i;
  }
  SetTitle(m_strPathName.Mid(cut + 1));
}
