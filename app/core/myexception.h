// The program's own exception: an HRESULT and a message naming the failure and its place.
#pragma once

#include <QString>
#include <exception>
#include <memory>
#include <string>

#include "win32/cstring.h"
#include "win32/types.h"

// The program's own interface-specific codes; the system has no texts for them.
#define E_FILE_INVALID ((HRESULT)0x80040200L)
#define E_CANNOT_CREATE_BITMAP ((HRESULT)0x80040201L)
#define E_CANNOT_FIND_IMAGE_FILE ((HRESULT)0x80040202L)
#define E_CANNOT_OPEN_IMAGE_FILE ((HRESULT)0x80040203L)

class CMyException : public std::exception {
 public:
  // The throw-site form: the system text of hr (or name when the system has none, or "Error"),
  // a space and "file(line)" with the file's folders left out.
  CMyException(HRESULT hr, const char* name, const char* file, int line);
  CMyException(HRESULT hr, const char* text);
  // Converted to the local 8-bit code page.
  CMyException(HRESULT hr, const CString& text);
  CMyException(HRESULT hr, const QString& text);

  const char* what() const noexcept override { return m_message->c_str(); }
  HRESULT GetHResult() const { return m_hr; }

  HRESULT m_hr;

 private:
  // Copies share one text.
  std::shared_ptr<const std::string> m_message;
};

// "file(line)" with the file's folders left out, as throw sites name their place.
std::string SourcePlace(const char* file, int line);

// True for the interface-specific codes from 0x200 up, which have no system text.
bool IsProgramDefinedHResult(HRESULT hr);

#define THROW_MY_EXCEPTION(hr) throw CMyException((hr), #hr, __FILE__, __LINE__)
