#include "storage/sharelock.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "win32/errors.h"
#include "win32/files.h"

namespace stg {

namespace {

// The share-mode bytes of CreateFileW, so that a compound file open and a plain file handle
// exclude each other as on Windows. Transacted opens also record themselves at
// win32::kShareTransacted: a refusal caused by one of them is a lock violation, any other (a
// plain handle, a direct open) a share violation.
bool Mark(int fd, const ShareMode& m, int set) {
  bool ok = true;
  if (m.read) ok = ok && win32::MarkShareSlot(fd, set + win32::kShareHasRead);
  if (m.write) ok = ok && win32::MarkShareSlot(fd, set + win32::kShareHasWrite);
  if (m.denyRead) ok = ok && win32::MarkShareSlot(fd, set + win32::kShareDeniesRead);
  if (m.denyWrite) ok = ok && win32::MarkShareSlot(fd, set + win32::kShareDeniesWrite);
  return ok;
}

bool Conflicts(int fd, const ShareMode& m, int set) {
  const auto held = [&](int slot) { return win32::ShareSlotHeldByOther(fd, set + slot); };
  return (m.read && held(win32::kShareDeniesRead)) || (m.write && held(win32::kShareDeniesWrite)) ||
         (m.denyRead && held(win32::kShareHasRead)) || (m.denyWrite && held(win32::kShareHasWrite));
}

}  // namespace

void ReleaseShareLocks(int fd) { win32::ReleaseShareSlots(fd); }

HRESULT AcquireShareLocks(int fd, const ShareMode& m) {
  // Each open first records itself, then looks for conflicts; of two racing opens at least the
  // later one sees the other. A refusal caused by such a race is retried.
  for (int attempt = 0;; ++attempt) {
    // Like Windows, an open compound file cannot be deleted or renamed by others.
    bool ok = Mark(fd, m, 0) && win32::MarkShareSlot(fd, win32::kShareDeniesDelete) &&
              (!m.transacted || Mark(fd, m, win32::kShareTransacted));
    if (!ok) {
      // Shared locks only fail where the file system has none; go without, as file handles do.
      ReleaseShareLocks(fd);
      return S_OK;
    }
    if (!Conflicts(fd, m, 0)) return S_OK;
    bool byTransacted = m.transacted && Conflicts(fd, m, win32::kShareTransacted);
    ReleaseShareLocks(fd);
    if (attempt == 2) return byTransacted ? STG_E_LOCKVIOLATION : STG_E_SHAREVIOLATION;
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + attempt * 3));
  }
}

}  // namespace stg
