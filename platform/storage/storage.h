// Structured storage: compound files (version 3, 512-byte sectors) behind IStorage and IStream.
//
// Transacted roots keep every change out of the file until Commit, which writes a complete new
// file beside the old one, flushes it and renames it into place; Revert drops the changes. Direct
// roots keep their changes the same way and write them through at the root's Commit and when the
// last reference to the root is released, so a crash never leaves a half-written file either.
// Share modes hold between processes (open-file-description locks). Stream bytes are read from
// the file on demand; changed bytes spool beside the file (small writes gather in memory first).
#pragma once

#include "com/objidl.h"

typedef LPOLESTR* SNB;

enum STGMOVE { STGMOVE_MOVE = 0, STGMOVE_COPY = 1, STGMOVE_SHALLOWCOPY = 2 };

struct IEnumSTATSTG : public IUnknown {
  STDMETHOD(Next)(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumSTATSTG** ppenum) PURE;

 protected:
  ~IEnumSTATSTG() = default;
};
typedef IEnumSTATSTG* LPENUMSTATSTG;
VELMORA_INTERFACE_IID(IEnumSTATSTG, "0000000D-0000-0000-C000-000000000046");

struct IStorage : public IUnknown {
  STDMETHOD(CreateStream)
  (const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2, IStream** ppstm) PURE;
  STDMETHOD(OpenStream)
  (const OLECHAR* pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2, IStream** ppstm) PURE;
  STDMETHOD(CreateStorage)
  (const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2, IStorage** ppstg) PURE;
  STDMETHOD(OpenStorage)
  (const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude, DWORD reserved,
   IStorage** ppstg) PURE;
  STDMETHOD(CopyTo)(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* pstgDest) PURE;
  STDMETHOD(MoveElementTo)
  (const OLECHAR* pwcsName, IStorage* pstgDest, const OLECHAR* pwcsNewName, DWORD grfFlags) PURE;
  STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
  STDMETHOD(Revert)() PURE;
  STDMETHOD(EnumElements)(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) PURE;
  STDMETHOD(DestroyElement)(const OLECHAR* pwcsName) PURE;
  STDMETHOD(RenameElement)(const OLECHAR* pwcsOldName, const OLECHAR* pwcsNewName) PURE;
  STDMETHOD(SetElementTimes)
  (const OLECHAR* pwcsName, const FILETIME* pctime, const FILETIME* patime, const FILETIME* pmtime) PURE;
  STDMETHOD(SetClass)(REFCLSID clsid) PURE;
  STDMETHOD(SetStateBits)(DWORD grfStateBits, DWORD grfMask) PURE;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;

 protected:
  ~IStorage() = default;
};
typedef IStorage* LPSTORAGE;
VELMORA_INTERFACE_IID(IStorage, "0000000B-0000-0000-C000-000000000046");

// pwcsName null: a temporary file, deleted on the last Release. Without STGM_CREATE an existing
// file gives STG_E_FILEALREADYEXISTS.
HRESULT StgCreateDocfile(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen);
// Bytes that are no compound file give STG_E_FILEALREADYEXISTS; a damaged header
// STG_E_INVALIDHEADER and damaged structures STG_E_DOCFILECORRUPT. A file held by another
// open whose share mode excludes this one: STG_E_LOCKVIOLATION when both are transacted,
// otherwise STG_E_SHAREVIOLATION.
HRESULT StgOpenStorage(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                       DWORD reserved, IStorage** ppstgOpen);
// Read-only opens of a compound file held in a byte array (its bytes are copied at open).
HRESULT StgOpenStorageOnILockBytes(ILockBytes* plkbyt, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                                   DWORD reserved, IStorage** ppstgOpen);
// S_OK for a compound file, S_FALSE for any other file, STG_E_FILENOTFOUND when there is none.
HRESULT StgIsStorageFile(const OLECHAR* pwcsName);
