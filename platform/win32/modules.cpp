/*
 * Maps module handles, symbol lookup and module paths onto dlopen, dlsym and the loader's link
 * maps. Wide and ANSI names are turned into UTF-8 paths with forward slashes before they reach the
 * loader, and paths on their way out are converted back. A load takes a loader reference that
 * FreeLibrary gives back, while lookups by name or address hand out a handle without one. The
 * executable has an empty name in the link map, so it is treated apart: its handle comes from
 * MainModule and its path from /proc/self/exe.
 */
#include "win32/modules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

namespace {

// readlink writes no terminator, so the string is built from the count it returns. A failure gives
// an empty path, which the file name functions report as ERROR_MOD_NOT_FOUND.
std::string ExecutablePath() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return n > 0 ? std::string(buffer.data(), size_t(n)) : std::string();
}

// Opened once and kept, so other functions can recognise the executable by comparing handles.
HMODULE MainModule() {
  static HMODULE main = ::dlopen(nullptr, RTLD_LAZY);
  return main;
}

// The loader's handle of an already loaded library, without keeping a reference.
HMODULE LoadedHandle(const char* path) {
  // RTLD_NOLOAD answers null instead of loading the file, but a hit does raise the reference
  // count, hence the dlclose that follows.
  void* handle = ::dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);  // the library stays loaded: someone else holds it
  return handle;
}

// Goes from the handle to its link map and the name recorded there. An empty result means that the
// loader does not know the handle.
std::string ModulePath(HMODULE module) {
  if (!module || module == MainModule()) return ExecutablePath();
  link_map* map = nullptr;
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
  if (!map->l_name || !*map->l_name) return ExecutablePath();
  // A library loaded by a relative path keeps that path; callers expect a full one.
  if (map->l_name[0] != '/') {
    if (char* full = ::realpath(map->l_name, nullptr)) {
      std::string path(full);
      std::free(full);
      return path;
    }
  }
  return map->l_name;
}

// Compares byte by byte. The casts matter because tolower is undefined for negative char values,
// which UTF-8 bytes can be.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

HMODULE Load(const std::string& path, DWORD flags) {
  if (path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // RTLD_NOW makes an unresolved symbol fail the load here, whereas RTLD_LAZY puts off binding
  // functions until their first call.
  const int mode = (flags & DONT_RESOLVE_DLL_REFERENCES) ? RTLD_LAZY : RTLD_NOW;
  HMODULE module = ::dlopen(path.c_str(), mode | RTLD_LOCAL);
  if (module) return module;
  // A file that is there but not loadable is a bad image; anything else is missing.
  struct stat st;
  // dlopen looks up a bare name along its search path, so a stat of that name would test the
  // current directory and say nothing about the library.
  const bool hasFolder = path.find('/') != std::string::npos;
  SetLastError(hasFolder && ::stat(path.c_str(), &st) == 0 ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
  return nullptr;
}

// Shared ending for wide names. A cut name answers size itself, a complete one always less, so the
// caller can tell them apart: "/a/b" with size 3 writes "/a" and answers 3, with size 5 it writes
// everything and answers 4.
DWORD CopyName(const std::u16string& name, LPWSTR buffer, DWORD size) {
  if (name.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (name.size() + 1 > size) {
    std::copy(name.begin(), name.begin() + (size - 1), buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(name.begin(), name.end(), buffer);
  buffer[name.size()] = 0;
  SetLastError(ERROR_SUCCESS);
  return DWORD(name.size());
}

}  // namespace

// The reserved handle is ignored, and of the flags Load looks at DONT_RESOLVE_DLL_REFERENCES
// alone.
HMODULE LoadLibraryExW(LPCWSTR fileName, HANDLE, DWORD flags) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(win32::ToOsPath(fileName), flags);
}

HMODULE LoadLibraryW(LPCWSTR fileName) { return LoadLibraryExW(fileName, nullptr, 0); }

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (!fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Load(win32::AnsiToOsPath(fileName), 0);
}

BOOL FreeLibrary(HMODULE module) {
  if (!module || ::dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  // Names below 0x10000 are ordinals, which shared objects do not have.
  if (!procName || reinterpret_cast<uintptr_t>(procName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // A null module searches through the executable's handle, which also covers the libraries loaded
  // with it at startup.
  void* symbol = ::dlsym(module ? module : MainModule(), procName);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

// A name with a folder goes straight to the loader. A bare name is compared with the file names of
// the loaded objects, and last with the executable's own.
HMODULE GetModuleHandleW(LPCWSTR moduleName) {
  if (!moduleName) return MainModule();
  const std::string name = win32::ToOsPath(moduleName);
  if (name.find('/') != std::string::npos) {
    if (HMODULE module = LoadedHandle(name.c_str())) return module;
  } else {
    struct Search {
      std::string_view name;
      std::string found;
    } search{name, {}};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
          // The callback sees one loaded object at a time; returning 1 ends the walk, so the first
          // match wins. "/usr/lib/libx.so" is compared as "libx.so". The executable's empty name
          // is skipped here and handled after the walk.
          auto* s = static_cast<Search*>(data);
          std::string_view path = info->dlpi_name ? info->dlpi_name : "";
          const auto slash = path.rfind('/');
          const std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
          if (!base.empty() && EqualNoCase(base, s->name)) {
            s->found = path;
            return 1;
          }
          return 0;
        },
        &search);
    // The walk yields a path, not a handle, so the loader is asked again for the handle that
    // belongs to it.
    if (!search.found.empty()) {
      if (HMODULE module = LoadedHandle(search.found.c_str())) return module;
    }
    const std::string exe = ExecutablePath();
    const auto slash = exe.rfind('/');
    if (EqualNoCase(exe.substr(slash + 1), name)) return MainModule();
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

BOOL GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module) {
  if (!module) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // With the address flag moduleName is not a string and must not be read as one. The output is
  // written even on failure, as null.
  HMODULE found = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
                      ? win32::ModuleFromAddress(reinterpret_cast<const void*>(moduleName))
                      : GetModuleHandleW(moduleName);
  *module = found;
  if (!found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // Add the reference Windows adds unless asked not to; the executable needs none.
  if (!(flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && found != MainModule()) {
    // The handle was found without a reference, so opening its path again with RTLD_NOLOAD raises
    // the count. For a pin, RTLD_NODELETE keeps the library in memory even after its last dlclose.
    const std::string path = ModulePath(found);
    ::dlopen(path.c_str(),
             RTLD_LAZY | RTLD_NOLOAD | ((flags & GET_MODULE_HANDLE_EX_FLAG_PIN) ? RTLD_NODELETE : 0));
  }
  return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  return CopyName(win32::FromOsPath(ModulePath(module)), fileName, size);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size) {
  const std::string name = win32::ToAnsi(win32::FromOsPath(ModulePath(module)));
  if (name.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!fileName || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // size is at least 1 here, so size - 1 cannot wrap and leaves room for the terminator. The
  // answers follow the same scheme as CopyName.
  const size_t n = std::min<size_t>(name.size(), size - 1);
  std::memcpy(fileName, name.data(), n);
  fileName[n] = 0;
  SetLastError(n < name.size() ? ERROR_INSUFFICIENT_BUFFER : ERROR_SUCCESS);
  return n < name.size() ? size : DWORD(n);
}

namespace win32 {

HMODULE ModuleFromAddress(const void* address) {
  Dl_info info;
  link_map* map = nullptr;
  // dladdr1 delivers the link map of the object around the address, whose name then leads to the
  // loader's handle.
  if (!address || !::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  if (!map->l_name || !*map->l_name) return MainModule();
  return LoadedHandle(map->l_name);
}

}  // namespace win32
