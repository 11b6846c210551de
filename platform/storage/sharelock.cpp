#include "storage/sharelock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "win32/errors.h"

namespace stg {

namespace {

// The same bytes as the share modes of CreateFileW (win32/files.cpp), so that a compound file
// open and a plain file handle exclude each other as on Windows. Transacted opens also record
// themselves in a second set of bytes: a refusal caused by one of them is a lock violation, any
// other (a plain handle, a direct open) a share violation.
constexpr off_t kBase = 0x7FFFFFFFFFFFFF00LL;
enum : off_t { kAccessRead = 0, kAccessWrite = 1, kDenyRead = 3, kDenyWrite = 4, kDenyDelete = 5 };
constexpr off_t kTransacted = 16;

bool Lock(int fd, off_t which) {
  struct flock fl = {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kBase + which;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// True when another open description holds the byte.
bool HeldByOther(int fd, off_t which) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kBase + which;
  fl.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool Mark(int fd, const ShareMode& m, off_t set) {
  bool ok = true;
  if (m.read) ok = ok && Lock(fd, set + kAccessRead);
  if (m.write) ok = ok && Lock(fd, set + kAccessWrite);
  if (m.denyRead) ok = ok && Lock(fd, set + kDenyRead);
  if (m.denyWrite) ok = ok && Lock(fd, set + kDenyWrite);
  return ok;
}

bool Conflicts(int fd, const ShareMode& m, off_t set) {
  return (m.read && HeldByOther(fd, set + kDenyRead)) || (m.write && HeldByOther(fd, set + kDenyWrite)) ||
         (m.denyRead && HeldByOther(fd, set + kAccessRead)) ||
         (m.denyWrite && HeldByOther(fd, set + kAccessWrite));
}

}  // namespace

void ReleaseShareLocks(int fd) {
  struct flock fl = {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kBase;
  fl.l_len = kTransacted + kDenyDelete + 1;
  ::fcntl(fd, F_OFD_SETLK, &fl);
}

HRESULT AcquireShareLocks(int fd, const ShareMode& m) {
  // Each open first records itself, then looks for conflicts; of two racing opens at least the
  // later one sees the other. A refusal caused by such a race is retried.
  for (int attempt = 0;; ++attempt) {
    // Like Windows, an open compound file cannot be deleted or renamed by others.
    bool ok = Mark(fd, m, 0) && Lock(fd, kDenyDelete) && (!m.transacted || Mark(fd, m, kTransacted));
    if (!ok) {
      // Shared locks only fail where the file system has none; go without, as file handles do.
      ReleaseShareLocks(fd);
      return S_OK;
    }
    if (!Conflicts(fd, m, 0)) return S_OK;
    bool byTransacted = m.transacted && Conflicts(fd, m, kTransacted);
    ReleaseShareLocks(fd);
    if (attempt == 2) return byTransacted ? STG_E_LOCKVIOLATION : STG_E_SHAREVIOLATION;
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + attempt * 3));
  }
}

}  // namespace stg
