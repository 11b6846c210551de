/*
 * Serves the rest of the driver framework with error reporting, localised strings, folder creation
 * and text clean-up. The error functions leave the thread's COM error object matching the HRESULT
 * they return, and resource messages pass through SetErrorFromResource into SetErrorText. String
 * loading first lists the languages a string block exists in, picks one, and then reads the entry
 * out of the raw block. The narrow variants wrap the UTF-16 ones and convert through the ANSI code
 * page. No state is kept here; failures travel by return value or the thread's last error.
 */
#include "framework/driverutil.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "oleaut/oleauto.h"
#include "win32/codepage.h"
#include "win32/files.h"
#include "win32/lasterror.h"
#include "win32/locale.h"
#include "win32/message.h"
#include "win32/resources.h"

namespace pixdrop {

HRESULT ClearErrorInfo(HRESULT code) {
  SetErrorInfo(0, nullptr);
  return FAILED(code) ? code : E_FAIL;
}

// GetLastError is evaluated as the argument, before ClearErrorInfo makes a call that could change
// it. A last error of 0 converts to S_OK, which ClearErrorInfo then turns into E_FAIL.
HRESULT LastErrorResult() { return ClearErrorInfo(HRESULT_FROM_WIN32(GetLastError())); }

HRESULT SetErrorText(HRESULT code, const std::string& text) {
  ICreateErrorInfo* create = nullptr;
  HRESULT hr = CreateErrorInfo(&create);
  if (FAILED(hr)) return hr;
  const std::u16string wide = win32::MultiByteToUtf16(text, CP_ACP);
  hr = create->SetDescription(const_cast<LPOLESTR>(wide.c_str()));
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(hr)) hr = create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
  create->Release();
  if (FAILED(hr)) return hr;
  // SetErrorInfo takes its own reference, so the local one is released right after.
  SetErrorInfo(0, info);
  info->Release();
  return code;
}

HRESULT SetErrorFromResource(HRESULT code, UINT id, std::initializer_list<const char*> inserts) {
  char format[1024];
  if (LoadStringA(DriverModule(), id, format, sizeof format) == 0) format[0] = 0;
  std::vector<DWORD_PTR> args;
  for (const char* insert : inserts) args.push_back(reinterpret_cast<DWORD_PTR>(insert));
  // The closing 0 keeps the array non-empty when there are no inserts, so args.data() still points
  // at an element.
  args.push_back(0);
  char text[1024];
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, format, 0, 0,
                                 text, sizeof text, reinterpret_cast<va_list*>(args.data()));
  // When formatting yields nothing, the unformatted resource text is reported instead, so the
  // description does not depend on the inserts.
  return SetErrorText(code, n ? std::string(text, n) : std::string(format));
}

namespace {
void Anchor() {}
}  // namespace

// Anchor is linked into the same binary as this code, so its address identifies that library and
// not the host's executable.
HMODULE DriverModule() { return ResourceModuleFromAddress(reinterpret_cast<const void*>(&Anchor)); }

namespace {

const char16_t* FindInBlock(HMODULE module, UINT id, LANGID language, int& length) {
  // String resources are stored in blocks of 16 that are numbered from 1. Id 205 is in block 205 /
  // 16 + 1 = 13, at position 205 % 16 = 13.
  HRSRC block = FindResourceExW(module, RT_STRING, MAKEINTRESOURCE(id / 16 + 1), language);
  if (!block) return nullptr;
  auto p = static_cast<const char16_t*>(LockResource(LoadResource(module, block)));
  const char16_t* end = p + SizeofResource(module, block) / sizeof(char16_t);
  // Each entry is a length unit followed by that many UTF-16 units without a terminator, so
  // earlier entries have to be stepped over one by one. An unused id takes a single 0 unit; it is
  // treated as missing below.
  for (UINT i = 0; i < id % 16 && p < end; ++i) p += 1 + *p;
  if (p >= end || *p == 0) return nullptr;
  length = *p;
  return p + 1;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR param) {
  reinterpret_cast<std::vector<LANGID>*>(param)->push_back(language);
  return TRUE;
}

}  // namespace

std::optional<std::u16string> LoadStringThreadLocale(UINT id, HMODULE module) {
  std::vector<LANGID> present;
  // Collects the languages of the whole 16-string block, not of this one id. If the chosen
  // language's block has an empty slot for id, the load fails and no further language is tried.
  EnumResourceLanguagesW(module, RT_STRING, MAKEINTRESOURCE(id / 16 + 1), &CollectLanguage,
                         reinterpret_cast<LONG_PTR>(&present));
  const LANGID thread = LANGIDFROMLCID(GetThreadLocale());
  const WORD primary = PRIMARYLANGID(thread);
  auto has = [&](LANGID l) { return std::find(present.begin(), present.end(), l) != present.end(); };
  auto anyOf = [&](WORD p) -> std::optional<LANGID> {
    for (LANGID l : present)
      if (PRIMARYLANGID(l) == p) return l;
    return std::nullopt;
  };
  std::optional<LANGID> chosen;
  // For a thread in Austrian German (0x0C07) this tries 0x0C07, then neutral 0x0007, then default
  // 0x0407; after that any other German will do. The first hit wins because each later step checks
  // that chosen is still empty.
  for (LANGID l :
       {thread, LANGID(MAKELANGID(primary, SUBLANG_NEUTRAL)), LANGID(MAKELANGID(primary, SUBLANG_DEFAULT))})
    if (!chosen && has(l)) chosen = l;
  if (!chosen) chosen = anyOf(primary);
  for (LANGID l : {LANGID(MAKELANGID(LANG_ENGLISH, SUBLANG_NEUTRAL)), LANGID(0x0409)})
    if (!chosen && has(l)) chosen = l;
  if (!chosen) chosen = anyOf(LANG_ENGLISH);
  if (!chosen && has(0)) chosen = LANGID(0);
  if (!chosen && !present.empty()) chosen = present.front();
  int length = 0;
  const char16_t* text = chosen ? FindInBlock(module, id, *chosen, length) : nullptr;
  if (!text) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return std::nullopt;
  }
  // The entry has no terminating zero, so the length has to be passed along.
  return std::u16string(text, size_t(length));
}

std::optional<std::string> LoadStringThreadLocaleA(UINT id, HMODULE module) {
  auto wide = LoadStringThreadLocale(id, module);
  if (!wide) return std::nullopt;
  return win32::Utf16ToMultiByte(*wide, CP_ACP);
}

std::string AppendPathSeparator(const std::string& folder) {
  if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder;
  return folder + "\\";
}

// Walks the path from the root, growing the prefix by one component each round. "C:\a\b" starts
// behind "C:" and checks "C:\a", then "C:\a\b". For "\\server\share\x" the first prefix is
// "\\server\share", since a server name alone cannot be created as a folder.
bool CreateDirectoryPath(const std::string& path) {
  auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
  size_t pos = 0;
  if (path.size() >= 3 && path[1] == ':' && isSeparator(path[2])) {
    pos = 2;
  } else if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    pos = path.find_first_of("\\/", 2);
    if (pos == std::string::npos) {
      SetLastError(ERROR_INVALID_DRIVE);
      return false;
    }
  }
  while (pos < path.size()) {
    if (isSeparator(path[pos])) {
      ++pos;
      // A trailing separator names no further component.
      if (pos == path.size()) break;
    }
    size_t end = path.find_first_of("\\/", pos);
    if (end == std::string::npos) end = path.size();
    const std::string prefix = path.substr(0, end);
    // ERROR_ALREADY_EXISTS is accepted because another process may create the folder between the
    // check and the call.
    if (_access(prefix.c_str(), 0) != 0 && !CreateDirectoryA(prefix.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
    pos = end;
  }
  return true;
}

std::string SanitizeFileName(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Plain char may be signed; the cast keeps bytes from 0x80 up from comparing as negative
    // numbers.
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b >= 0x80 || std::strchr("\"\\/:|<>?*", c)) c = '_';
  }
  return out;
}

std::string PathSafeName(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\"\\/:|<>?*", c)) c = '_';
  return out;
}

std::string DeviceText(const std::string& text, bool dropTilde) {
  std::string out;
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || (dropTilde && c == '~')) continue;
    out += c;
  }
  return out;
}

// A null BSTR counts as an empty string. The length comes from SysStringLen, so embedded zeros do
// not cut the text short.
std::string Narrow(const BSTR text) {
  if (!text) return std::string();
  return win32::Utf16ToMultiByte(std::u16string_view(text, SysStringLen(text)), CP_ACP);
}

// The caller owns the result and frees it with SysFreeString; it is null when memory runs out.
BSTR AllocBstr(const std::string& text) {
  const std::u16string wide = win32::MultiByteToUtf16(text, CP_ACP);
  return SysAllocStringLen(wide.data(), UINT(wide.size()));
}

}  // namespace pixdrop
