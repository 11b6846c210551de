// The driver framework's small services: error information, localised strings and paths.
// Text inside a driver is narrow text in the ANSI code page.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "com/combase.h"

namespace pixdrop {

// Paper choice found nothing: the text of string 205 explains it.
inline constexpr HRESULT E_PIXDROP_NOSIZE = HRESULT(0x80040200L);

// Clears the thread's error info and returns code; a code that reports no failure (a last
// error of 0) becomes E_FAIL, so that a failed step is never taken for success.
HRESULT ClearErrorInfo(HRESULT code);
// ClearErrorInfo of the thread's last error.
HRESULT LastErrorResult();
// Error info with the text as its only description; returns code (or the failure making it).
HRESULT SetErrorText(HRESULT code, const std::string& text);
// String id of the driver's table with %1, %2 ... filled from the inserts.
HRESULT SetErrorFromResource(HRESULT code, UINT id, std::initializer_list<const char*> inserts = {});

// The module whose resources the framework reads: the driver library it is linked into.
HMODULE DriverModule();
// String id in the thread locale's language, falling back through the language's neutral and
// default forms, English and any language. Nothing with ERROR_RESOURCE_NAME_NOT_FOUND.
std::optional<std::u16string> LoadStringThreadLocale(UINT id, HMODULE module = DriverModule());
std::optional<std::string> LoadStringThreadLocaleA(UINT id, HMODULE module = DriverModule());

// folder unchanged when empty or ending in a separator, else folder + "\".
std::string AppendPathSeparator(const std::string& folder);
// Creates every missing folder of path, outer first; false with the last error set.
bool CreateDirectoryPath(const std::string& path);
// Control characters, bytes from 0x80 and " \ / : | < > ? * become "_".
std::string SanitizeFileName(const std::string& text);
// A name taken from the job (its document name) that becomes part of a file or folder name:
// control characters and " \ / : | < > ? * become "_", so that it can neither name another folder,
// start a line of a device file nor hold a character a device's file name cannot; letters of any
// language stay as the device expects them.
std::string PathSafeName(const std::string& text);
// A value for a device file: without control characters (and without "~" where the format
// quotes texts with it), so that no value can start a line or command of its own.
std::string DeviceText(const std::string& text, bool dropTilde = false);

// BSTR <-> narrow text through the ANSI code page.
std::string Narrow(const BSTR text);
BSTR AllocBstr(const std::string& text);

}  // namespace pixdrop
