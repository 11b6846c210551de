/*
 * Keeps one name for the whole program, created on first use.
 */
#include "core/appname.h"

namespace {
CString& Name() {
  static CString name(u"Bundrix");
  return name;
}
}  // namespace

CString ApplicationName() { return Name(); }

void SetApplicationName(const CString& name) { Name() = name; }
