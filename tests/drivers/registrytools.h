// The plug-in tests' view of registration: the regsvr program run on a library, and the keys it
// leaves under HKEY_CLASSES_ROOT. The including target defines REGSVR_PATH.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "com/typeinfo.h"
#include "oleaut/oleauto.h"
#include "registry/registry.h"

namespace drivertest {

// regsvr with args as typed after the program (a quoted path, "/u " before it to unregister),
// quietly; its exit code.
inline int RunRegsvr(const std::string& args) {
  const std::string cmd = std::string("'") + REGSVR_PATH + "' " + args + " >/dev/null 2>&1";
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
inline int RunRegsvr(const char* path, bool unregister = false) {
  return RunRegsvr(std::string(unregister ? "/u '" : "'") + path + "'");
}

// The default (or named) text value of a key of HKEY_CLASSES_ROOT; "<no key>" or "<no value>".
inline std::u16string ClassesValue(const std::u16string& path, const char16_t* name = nullptr) {
  HKEY key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return u"<no key>";
  char16_t buffer[1024];
  DWORD bytes = sizeof buffer, type = 0;
  const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return u"<no value>";
  return std::u16string(buffer, bytes / 2 - 1);
}

// The registered type library of libid as a reader finds it: its identity, version 1.0, US
// English and its help string; "" when all match, else what differs.
inline std::string RegisteredTypeLibraryMismatch(REFGUID libid, const std::u16string& help) {
  ITypeLib* lib = nullptr;
  if (LoadRegTypeLib(libid, 1, 0, 1033, &lib) != S_OK) return "not loadable";
  std::string mismatch;
  TLIBATTR* attr = nullptr;
  if (lib->GetLibAttr(&attr) == S_OK) {
    if (!(attr->guid == libid)) mismatch += " identity";
    if (attr->lcid != 1033) mismatch += " locale " + std::to_string(attr->lcid);
    if (attr->wMajorVerNum != 1 || attr->wMinorVerNum != 0) mismatch += " version";
    lib->ReleaseTLibAttr(attr);
  } else {
    mismatch += " attributes";
  }
  BSTR text = nullptr;
  if (lib->GetDocumentation(-1, nullptr, &text, nullptr, nullptr) != S_OK ||
      std::u16string(text ? text : u"", text ? SysStringLen(text) : 0) != help)
    mismatch += " help string";
  SysFreeString(text);
  lib->Release();
  return mismatch;
}

}  // namespace drivertest
