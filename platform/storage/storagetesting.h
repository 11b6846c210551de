// Fault injection for tests of the storage layer; not part of the public interface.
#pragma once

#include "win32/types.h"

namespace stg::testing {

// The next root commit in this process stops after the new file is written and flushed, just
// before it would be renamed into place, and fails with hr (the new file is removed).
void FailNextCommitBeforeRename(HRESULT hr);
// The next root commit in this process calls hook when the new file is written, flushed and
// about to be renamed into place: for tests that stop or kill a writer there.
void RunBeforeNextRename(void (*hook)());
// Memory budget for changed bytes of roots opened afterwards (0 sends every change to the spool,
// ~size_t(0) restores the usual one).
void SetMemoryBudget(size_t bytes);
// The n-th call (from 0) that changes the disk in the next commits of this process (making the new
// file, each write or copy into it, setting its size, flushing it, renaming it) fails with errno
// err, as a crash or a failing disk would stop the commit there. n < 0 disarms it.
void FailCommitCall(int n, int err);

}  // namespace stg::testing
