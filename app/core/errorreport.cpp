/*
 * Turns caught exceptions into error boxes and passes internal errors to an installed reporter or
 * to the standard error stream. A COM error is first reduced to caption and text by
 * FormatComError. Whatever is still empty then gets a fallback, down to the application name for
 * the caption.
 */
#include "core/errorreport.h"

#include <cstdio>
#include <string>

#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "core/appname.h"
#include "core/myexception.h"
#include "core/win32api.h"
#include "win32/codepage.h"
#include "win32/message.h"

namespace {

#ifndef STG_E_UNKNOWN
constexpr DWORD kUnknownFailure = 0x800300FD;
#else
constexpr DWORD kUnknownFailure = DWORD(STG_E_UNKNOWN);
#endif

void ShowErrorBox(const CString& text, const CString& caption) {
  MessageBoxW(nullptr, text.GetString(), caption.GetString(), ERROR_BOX_STYLE);
}

// Takes ownership: the string is copied by its stored length, so embedded nulls survive, and then
// freed. Null gives empty text.
CString TakeBstr(BSTR text) {
  CString s = text ? CString(text, int(SysStringLen(text))) : CString();
  SysFreeString(text);
  return s;
}

}  // namespace

CString GetUnexpectedErrorText() {
  char16_t buffer[512];
  // Inserts are ignored because no arguments are passed for them.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                 kUnknownFailure, 0, buffer, 512, nullptr);
  if (n == 0) return CString(u"An unexpected error occurred");
  return CString(buffer, int(n));
}

ComErrorText FormatComError(const _com_error& e) {
  ComErrorText result;
  const HRESULT hr = e.Error();
  GUID guid = GUID_NULL;
  // ErrorInfo hands out a counted reference, which the Release at the end of this block gives
  // back.
  if (IErrorInfo* info = e.ErrorInfo()) {
    BSTR source = nullptr;
    CString sourceText = SUCCEEDED(info->GetSource(&source)) ? TakeBstr(source) : CString();
    RegistryKey key;
    if (OpenRegistryKey(key, HKEY_CLASSES_ROOT, sourceText.GetString()) == ERROR_SUCCESS)
      QueryRegistryString(key, nullptr, result.caption);
    // The source was no ProgID with a friendly name, so it is tried as a class identifier under
    // CLSID; failing that, the raw source becomes the caption.
    if (result.caption.IsEmpty() && !sourceText.IsEmpty()) {
      RegistryKey clsid;
      if (OpenRegistryKey(clsid, HKEY_CLASSES_ROOT, u"CLSID") == ERROR_SUCCESS &&
          OpenRegistryKey(key, clsid, sourceText.GetString()) == ERROR_SUCCESS)
        QueryRegistryString(key, nullptr, result.caption);
    }
    if (result.caption.IsEmpty()) result.caption = sourceText;
    BSTR description = nullptr;
    if (SUCCEEDED(info->GetDescription(&description))) result.text = TakeBstr(description);
    if (FAILED(info->GetGUID(&guid))) guid = GUID_NULL;
    info->Release();
  }
  if (result.text.IsEmpty()) {
    if (!IsProgramDefinedHResult(hr)) {
      result.text = CString(e.ErrorMessage());
    } else {
      // The token carries the interface GUID and the code, so an hr of 0x80040200 ends it in
      // "}#80040200#". Without error info the GUID part is all zeros.
      result.text.Format(u"#{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}#%08X#", guid.Data1, guid.Data2,
                         guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                         guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7], DWORD(hr));
    }
  }
  return result;
}

void ReportException(const std::exception& e) {
  const char* what = e.what();
  CString text = (what && *what) ? CString(win32::MultiByteToUtf16(what, CP_ACP)) : GetUnexpectedErrorText();
  ShowErrorBox(text, ApplicationName());
}

void ReportComError(const _com_error& e) {
  ComErrorText t = FormatComError(e);
  ShowErrorBox(t.text, t.caption.IsEmpty() ? ApplicationName() : t.caption);
}

void ReportUnknownException() { ShowErrorBox(GetUnexpectedErrorText(), ApplicationName()); }

namespace {
InternalErrorReporter& Reporter() {
  static InternalErrorReporter reporter = nullptr;
  return reporter;
}
}  // namespace

// Null brings back the report on the standard error stream.
void SetInternalErrorReporter(InternalErrorReporter reporter) { Reporter() = reporter; }

void ReportInternalError(const char* sourceFile, unsigned line, const CString& message) {
  // The installed reporter receives the path uncut; the shortening below, "src/core/a.cpp" to
  // "a.cpp", is for the stream text.
  if (InternalErrorReporter reporter = Reporter()) return reporter(sourceFile, line, message);
  std::string source(sourceFile ? sourceFile : "");
  const size_t slash = source.find_last_of("/\\");
  if (slash != std::string::npos) source.erase(0, slash + 1);
  std::fprintf(stderr, "Internal error: %s(%u): %s\n", source.c_str(), line, CStringA(message).GetString());
}
