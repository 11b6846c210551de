/*
 * Builds the text that what() returns once, when the exception is made. The throw-site constructor
 * joins a system or fallback text with the source place; the other constructors take the caller's
 * text, wide text being converted first.
 */
#include "core/myexception.h"

#include "core/stringutils.h"
#include "core/win32api.h"
#include "win32/codepage.h"

namespace {
std::string FileNameOf(const char* path) {
  std::string p = path ? path : "";
  const size_t slash = p.find_last_of("\\/");
  return slash == std::string::npos ? p : p.substr(slash + 1);
}
}  // namespace

std::string SourcePlace(const char* file, int line) {
  return FileNameOf(file) + "(" + std::to_string(line) + ")";
}

bool IsProgramDefinedHResult(HRESULT hr) {
  // 0x80040200 has facility 4 (FACILITY_ITF) and code 0x200, so it counts; 0x80004005 has facility
  // 0 and does not.
  return HRESULT_FACILITY(hr) == FACILITY_ITF && HRESULT_CODE(hr) >= 0x200;
}

CMyException::CMyException(HRESULT hr, const char* name, const char* file, int line) : m_hr(hr) {
  std::string text = name ? name : "";
  // The system is not asked about these codes, so the name from the throw site stays the text.
  if (!IsProgramDefinedHResult(hr)) {
    CStringA system;
    if (FormatSystemMessage(system, DWORD(hr)) && !system.IsEmpty()) text = system.GetStdString();
  }
  if (text.empty()) text = "Error";
  m_message = std::make_shared<const std::string>(text + " " + SourcePlace(file, line));
}

CMyException::CMyException(HRESULT hr, const char* text)
    : m_hr(hr), m_message(std::make_shared<const std::string>(text ? text : "")) {}

CMyException::CMyException(HRESULT hr, const CString& text)
    : m_hr(hr),
      m_message(std::make_shared<const std::string>(win32::Utf16ToMultiByte(text.View(), CP_ACP))) {}

CMyException::CMyException(HRESULT hr, const QString& text) : CMyException(hr, ToCString(text)) {}
