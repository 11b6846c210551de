// Error boxes for exceptions caught by user-interface handlers.
#pragma once

#include <exception>

#include "win32/cstring.h"

class _com_error;

struct ComErrorText {
  CString caption;  // may be empty
  CString text;
};

// The style of every error box: no owner, topmost, task-modal, error icon.
#define ERROR_BOX_STYLE (MB_TOPMOST | MB_SETFOREGROUND | MB_TASKMODAL | MB_ICONERROR)

void ReportException(const std::exception& e);
void ReportComError(const _com_error& e);
void ReportUnknownException();

// Caption from the error info's source (a ProgID's or class's friendly name when registered),
// text from its description, else the system text or a token naming the error.
ComErrorText FormatComError(const _com_error& e);
// The system's text for an unknown failure, or "An unexpected error occurred".
CString GetUnexpectedErrorText();

// An internal error met while saving: the program's dialogs install the report the user sees;
// without one the report goes to the standard error stream. sourceFile is a path; only its name
// is reported.
using InternalErrorReporter = void (*)(const char* sourceFile, unsigned line, const CString& message);
void SetInternalErrorReporter(InternalErrorReporter reporter);
void ReportInternalError(const char* sourceFile, unsigned line, const CString& message);
