// A profile file handed to a job's colour setting as a source of bytes.
#pragma once

#include "document/colorprofilestreams.h"
#include "win32/handles.h"

// False when the file is refused or cannot be opened, else what take answers for a source over it;
// the file is closed either way.
template <class Take>
bool TakeIcmProfileFile(const CString& path, Take take) {
  HANDLE file = INVALID_HANDLE_VALUE;
  ULONG size = 0;
  if (!OpenIcmProfileFile(path, file, size)) return false;
  struct Closer {
    HANDLE file;
    ~Closer() { CloseHandle(file); }
  } closer{file};
  STREAM_IN in(file, size);
  return take(in);
}
