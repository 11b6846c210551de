#include "win32/lasterror.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "win32/errors.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;

DWORD* Slot();
}  // namespace

// Exported by the program (see velmora_export_host_symbols), so that the copies of this library
// inside plug-ins keep the last error in the program's slot for the thread, as one process
// has one last error per thread.
extern "C" __attribute__((visibility("default"), used)) DWORD* VelmoraWin32LastErrorSlot() { return Slot(); }

namespace {
std::atomic<win32::LastErrorSlotAccessor> g_boundSlot{nullptr};

// Whether an accessor is this copy's own. Its address alone does not tell: in a shared library
// the exported name may resolve to the program's definition.
bool IsOwnAccessor(win32::LastErrorSlotAccessor accessor) {
  Dl_info theirs{}, ours{};
  return ::dladdr(reinterpret_cast<void*>(accessor), &theirs) &&
         ::dladdr(reinterpret_cast<void*>(&Slot), &ours) && theirs.dli_fbase == ours.dli_fbase;
}

// The program's accessor when the program exports one and it is not this copy's own.
win32::LastErrorSlotAccessor ProgramSlot() {
  static const win32::LastErrorSlotAccessor accessor = [] {
    void* program = ::dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    auto found = reinterpret_cast<win32::LastErrorSlotAccessor>(
        program ? ::dlsym(program, "VelmoraWin32LastErrorSlot") : nullptr);
    if (program) ::dlclose(program);
    return found && !IsOwnAccessor(found) ? found : nullptr;
  }();
  return accessor;
}

// Resolved while the library loads, not at a first SetLastError that may run anywhere.
[[maybe_unused]] const bool g_programSlotResolved = ProgramSlot() != nullptr;

DWORD* Slot() {
  if (auto bound = g_boundSlot.load(std::memory_order_acquire)) return bound();
  if (auto program = ProgramSlot()) return program();
  return &t_lastError;
}

// True when the folder that would hold osPath exists, i.e. only the last part is missing.
bool ParentExists(const char* osPath) {
  std::string path(osPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return true;  // relative to the current folder
  const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
}  // namespace

DWORD GetLastError() { return *Slot(); }
void SetLastError(DWORD code) { *Slot() = code; }

namespace win32 {

void BindLastErrorSlot(LastErrorSlotAccessor host) {
  if (host && !IsOwnAccessor(host)) g_boundSlot.store(host, std::memory_order_release);
}

DWORD Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
      return ERROR_BUSY;
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EIO:
      return ERROR_IO_DEVICE;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case EMLINK:
      return ERROR_TOO_MANY_LINKS;
    case ESPIPE:
      return ERROR_SEEK;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ENOSYS:
    case EOPNOTSUPP:
      return ERROR_NOT_SUPPORTED;
    case EAGAIN:
      return ERROR_LOCK_VIOLATION;
    case ETIMEDOUT:
      return ERROR_TIMEOUT;
    default:
      return ERROR_GEN_FAILURE;
  }
}

void SetLastErrorFromErrno(int err, const char* osPath) {
  if (err == ENOENT && osPath && !ParentExists(osPath)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return;
  }
  SetLastError(Win32ErrorFromErrno(err));
}

}  // namespace win32
