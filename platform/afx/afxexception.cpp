/*
 * Gives each exception type its text, shows that text in a message box and maps exceptions to COM
 * codes. ReportError calls the virtual GetErrorMessage, so a derived class only has to supply its
 * text; a FALSE answer brings up a general message instead.
 */
#include "afx/afxexception.h"

#include <algorithm>
#include <string>

#include "win32/message.h"

namespace {

BOOL CopyText(const std::u16string& text, LPWSTR error, UINT maxError) {
  if (!error || maxError == 0) return FALSE;
  // The zero size is ruled out above, as maxError - 1 would wrap around. With maxError 5, "Out of
  // memory." is cut to "Out " plus the terminator.
  const size_t n = std::min<size_t>(text.size(), maxError - 1);
  text.copy(error, n);
  error[n] = 0;
  return TRUE;
}

std::u16string SystemText(DWORD code) {
  const char16_t* text = win32::FindSystemMessage(code);
  std::u16string s = text ? text : u"";
  while (!s.empty() && (s.back() == u'\r' || s.back() == u'\n')) s.pop_back();
  return s;
}

}  // namespace

BOOL CException::GetErrorMessage(LPWSTR error, UINT maxError, UINT* helpContext) const {
  if (helpContext) *helpContext = 0;
  if (error && maxError) error[0] = 0;
  return FALSE;
}

int CException::ReportError(UINT type, UINT) const {
  char16_t text[512];
  const std::u16string message =
      GetErrorMessage(text, 512) ? std::u16string(text) : u"No error message is available.";
  return AfxMessageBox(message, type | MB_ICONERROR);
}

void CException::Delete() {
  // An exception built with autoDelete FALSE outlives this call and stays with its owner.
  if (m_bAutoDelete > 0) delete this;
}

BOOL CMemoryException::GetErrorMessage(LPWSTR error, UINT maxError, UINT* helpContext) const {
  if (helpContext) *helpContext = 0;
  return CopyText(u"Out of memory.", error, maxError);
}

BOOL CNotSupportedException::GetErrorMessage(LPWSTR error, UINT maxError, UINT* helpContext) const {
  if (helpContext) *helpContext = 0;
  return CopyText(u"Unsupported operation was attempted.", error, maxError);
}

BOOL COleException::GetErrorMessage(LPWSTR error, UINT maxError, UINT* helpContext) const {
  if (helpContext) *helpContext = 0;
  const std::u16string text = SystemText(DWORD(m_sc));
  // A code without system text falls back to the base, which empties the buffer and answers FALSE.
  if (text.empty()) return CException::GetErrorMessage(error, maxError, helpContext);
  return CopyText(text, error, maxError);
}

SCODE COleException::Process(const CException* e) {
  // A null pointer fails all three casts and ends as E_UNEXPECTED.
  if (auto ole = dynamic_cast<const COleException*>(e)) return ole->m_sc;
  if (dynamic_cast<const CMemoryException*>(e)) return E_OUTOFMEMORY;
  if (dynamic_cast<const CNotSupportedException*>(e)) return E_NOTIMPL;
  return E_UNEXPECTED;
}

// Thrown as a pointer, so a handler must catch a pointer type, not a reference.
void AfxThrowMemoryException() { throw new CMemoryException(); }
void AfxThrowNotSupportedException() { throw new CNotSupportedException(); }
void AfxThrowOleException(SCODE sc) { throw new COleException(sc); }
