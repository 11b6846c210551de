// Share modes between opens of one file, in this process and others: each open records its
// access and what it denies as shared open-file-description locks on reserved bytes far beyond
// any real file size, and checks that no other open's bytes conflict with its own.
#pragma once

#include "win32/types.h"

namespace stg {

struct ShareMode {
  bool read = true;
  bool write = false;
  bool denyRead = false;
  bool denyWrite = false;
  // Direct opens conflict like plain file handles; only transacted opens against each other
  // report a lock violation.
  bool transacted = false;
};

// S_OK, or STG_E_LOCKVIOLATION / STG_E_SHAREVIOLATION when another open excludes this one.
HRESULT AcquireShareLocks(int fd, const ShareMode& mode);
void ReleaseShareLocks(int fd);

}  // namespace stg
