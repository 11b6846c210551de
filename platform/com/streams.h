// Streams over memory and over files.
#pragma once

#include "com/combase.h"
#include "com/hglobal.h"

// A stream over a global memory block (a new empty one when hGlobal is null). Seeking
// past the end is allowed; a later write fills the gap with zeros. Clones share the
// block; with fDeleteOnRelease the block is freed with the last stream on it.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm);
HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal);

// A stream over a file. STGM_CREATE creates or truncates; otherwise fCreate creates a
// missing file and fails on an existing one, and without it the file must exist.
// Paths may use '\' or '/'.
HRESULT SHCreateStreamOnFileEx(LPCWSTR pszFile, DWORD grfMode, DWORD dwAttributes, BOOL fCreate,
                               IStream* pstmTemplate, IStream** ppstm);
HRESULT SHCreateStreamOnFileW(LPCWSTR pszFile, DWORD grfMode, IStream** ppstm);

namespace velmora::com {
// Copies up to cb bytes from the source's position to the target's, as IStream::CopyTo does.
HRESULT CopyStream(IStream* source, IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten);
}  // namespace velmora::com
