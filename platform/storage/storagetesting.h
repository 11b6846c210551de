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
// Memory budget for changed bytes of roots opened afterwards (0 sends every change to the spool).
void SetMemoryBudget(size_t bytes);

}  // namespace stg::testing
