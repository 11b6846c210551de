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

// The class identifier as 16 bytes in its in-memory layout; a short read gives
// STG_E_READFAULT.
HRESULT WriteClassStm(LPSTREAM pStm, REFCLSID rclsid);
// The stream's size as its Stat gives it.
HRESULT IStream_Size(IStream* pstm, ULARGE_INTEGER* pui);
HRESULT ReadClassStm(LPSTREAM pStm, CLSID* pclsid);
// An object's persisted form: its class identifier, then what IPersistStream::Save writes
// (a null object writes CLSID_NULL only).
HRESULT OleSaveToStream(IPersistStream* pPStm, LPSTREAM pStm);
// Creates the class named at the stream's position, loads it through IPersistStream
// from the rest and answers iidInterface.
HRESULT OleLoadFromStream(LPSTREAM pStm, REFIID iidInterface, LPVOID* ppvObj);

namespace velmora::com {
// Copies up to cb bytes from the source's position to the target's, as IStream::CopyTo does.
HRESULT CopyStream(IStream* source, IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten);
}  // namespace velmora::com
