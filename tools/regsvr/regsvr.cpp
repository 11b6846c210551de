// Registers or unregisters a plug-in by hand: loads the library and calls its
// DllRegisterServer or DllUnregisterServer.
//
//   regsvr [/u | -u] [/s | -s] <library>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "com/combase.h"
#include "win32/codepage.h"
#include "win32/lasterror.h"
#include "win32/message.h"
#include "win32/modules.h"

namespace {

// Each stage that can fail has its own exit status, so a calling script can tell them apart.
enum ExitCode { kOk = 0, kUsage = 1, kLoadFailed = 3, kNoEntry = 4, kCallFailed = 5 };

// Converts in two passes, the first only to measure. The length is passed explicitly, so no
// terminator is counted; empty or failing input gives an empty string.
std::u16string Widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::u16string out(size_t(n > 0 ? n : 0), u'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
  return out;
}

// Here -1 makes the conversion include the terminator: abc measures 4, and the final resize brings
// it back to 3. The minimum size of 1 keeps the string terminated when the conversion fails.
std::string Narrow(const char16_t* s) {
  int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n > 0 ? n : 1), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Returns an empty string when the system has no text for the code. Inserts are ignored because no
// arguments are supplied for them, and trailing line breaks are cut so that the text fits into a
// message line.
std::string SystemText(DWORD code) {
  WCHAR buf[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                           512, nullptr);
  while (n > 0 && (buf[n - 1] == u'\r' || buf[n - 1] == u'\n')) --n;
  buf[n] = 0;
  return Narrow(buf);
}

int Usage() {
  std::fprintf(stderr,
               "Usage: regsvr [/u | -u] [/s | -s] <library>\n"
               "  Registers the plug-in library, or unregisters it with /u.\n"
               "  /s prints nothing on success.\n");
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false, silent = false;
  std::string library;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "/u" || a == "-u" || a == "/U" || a == "-U") {
      unregister = true;
    } else if (a == "/s" || a == "-s" || a == "/S" || a == "-S") {
      silent = true;
    } else if (a == "/?" || a == "-h" || a == "--help") {
      return Usage();
    } else if (library.empty() && !a.empty() && (a[0] != '-' && (a[0] != '/' || a.size() > 2))) {
      // A slash starts both switches and absolute paths, so length decides: /x has two characters
      // and is rejected as an unknown switch, while /opt/plugin.so is taken as the library. A
      // second library is rejected too.
      library = a;
    } else {
      std::fprintf(stderr, "regsvr: unexpected argument '%s'\n", a.c_str());
      return Usage();
    }
  }
  if (library.empty()) return Usage();

  // The class keys keep the library's absolute path, so load it by that path.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(library, ec);
  // If no absolute path can be formed, the argument is used as given.
  std::string path = ec ? library : absolute.lexically_normal().string();
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";

  HMODULE module = LoadLibraryW(Widen(path).c_str());
  if (!module) {
    // Read at once, before another call can replace the error code.
    DWORD err = GetLastError();
    std::fprintf(stderr, "regsvr: the library %s could not be loaded: %s\n", path.c_str(),
                 SystemText(err).c_str());
    return kLoadFailed;
  }
  // This entry point is optional. A library that has it receives the host's runtime before its
  // registration code runs.
  if (auto bind = reinterpret_cast<LPFNBINDHOST>(GetProcAddress(module, "VelmoraComBindHost")))
    bind(velmora::com::HostRuntime());
  // Both entry points have the same signature, so one function type serves for registering and
  // unregistering.
  auto fn = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(module, entry));
  if (!fn) {
    std::fprintf(stderr, "regsvr: %s was loaded, but it has no entry point %s; it is not a plug-in.\n",
                 path.c_str(), entry);
    FreeLibrary(module);
    return kNoEntry;
  }
  // COM is initialized around the call for registration code that uses it.
  CoInitialize(nullptr);
  HRESULT hr = fn();
  CoUninitialize();
  // The library stays loaded until the program ends, a moment later: unloaded, the thread storage
  // its registration touched is left behind for the exit to trip over.
  if (FAILED(hr)) {
    // Without a system text the message ends in a full stop after the code; otherwise a colon and
    // the text follow.
    std::string text = SystemText(DWORD(hr));
    std::fprintf(stderr, "regsvr: %s in %s failed with 0x%08X%s%s\n", entry, path.c_str(), unsigned(hr),
                 text.empty() ? "." : ": ", text.c_str());
    return kCallFailed;
  }
  if (!silent) std::printf("%s in %s succeeded.\n", entry, path.c_str());
  return kOk;
}
