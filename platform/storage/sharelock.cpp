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
// open and a plain file handle exclude each other as on Windows.
constexpr off_t kBase = 0x7FFFFFFFFFFFFF00LL;
enum : off_t {
  kAccessRead = 0,
  kAccessWrite = 1,
  kDenyRead = 3,
  kDenyWrite = 4,
  kDenyDelete = 5,
  kDirect = 16
};

bool Lock(int fd, off_t which, short type) {
  struct flock fl = {};
  fl.l_type = type;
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

}  // namespace

void ReleaseShareLocks(int fd) {
  struct flock fl = {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = kBase;
  fl.l_len = kDirect + 1;
  ::fcntl(fd, F_OFD_SETLK, &fl);
}

HRESULT AcquireShareLocks(int fd, const ShareMode& m) {
  // Each open first records itself, then looks for conflicts; of two racing opens at least the
  // later one sees the other. A refusal caused by such a race is retried.
  for (int attempt = 0;; ++attempt) {
    bool ok = true;
    if (m.read) ok = ok && Lock(fd, kAccessRead, F_RDLCK);
    if (m.write) ok = ok && Lock(fd, kAccessWrite, F_RDLCK);
    if (m.denyRead) ok = ok && Lock(fd, kDenyRead, F_RDLCK);
    if (m.denyWrite) ok = ok && Lock(fd, kDenyWrite, F_RDLCK);
    // Like Windows, an open compound file cannot be deleted or renamed by others.
    ok = ok && Lock(fd, kDenyDelete, F_RDLCK);
    if (!m.transacted) ok = ok && Lock(fd, kDirect, F_RDLCK);
    if (!ok && errno != EAGAIN && errno != EACCES) {
      ReleaseShareLocks(fd);
      return STG_E_LOCKVIOLATION;
    }
    bool conflict =
        !ok || (m.read && HeldByOther(fd, kDenyRead)) || (m.write && HeldByOther(fd, kDenyWrite)) ||
        (m.denyRead && HeldByOther(fd, kAccessRead)) || (m.denyWrite && HeldByOther(fd, kAccessWrite));
    if (!conflict) return S_OK;
    bool directOther = HeldByOther(fd, kDirect);
    ReleaseShareLocks(fd);
    if (attempt == 2) return (m.transacted && !directOther) ? STG_E_LOCKVIOLATION : STG_E_SHAREVIOLATION;
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + attempt * 3));
  }
}

}  // namespace stg
