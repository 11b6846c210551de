// The COM interfaces the program uses besides IUnknown and IDispatch (oleaut/unknown.h):
// class factories, error info, streams, persistence, property bags, running objects,
// connection points. Slot order is that of the published interfaces.
#pragma once

#include "com/uuidof.h"
#include "oleaut/oleauto.h"
#include "win32/errors.h"
#include "win32/types.h"

#ifndef STDMETHOD
// The name goes inside the macro's parentheses and the parameter list follows them:
// STDMETHOD(Flush)() PURE; becomes virtual HRESULT STDMETHODCALLTYPE Flush() = 0;. One guard
// covers all five macros, so a header that defines STDMETHOD earlier must define the other four
// too.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0
#endif
#ifndef STDAPI
// C linkage keeps C++ name mangling off the exported name, which GetProcAddress needs to find an
// entry point such as DllGetClassObject by its plain name.
#define STDAPI extern "C" HRESULT STDAPICALLTYPE
#define STDAPI_(type) extern "C" type STDAPICALLTYPE
#endif

// ---- class factories -------------------------------------------------------------------
struct IClassFactory : public IUnknown {
  // pUnkOuter is null unless the new object is to be aggregated, and then riid must be IUnknown.
  // The pointer returned carries a reference that the caller releases.
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) PURE;
  // Calls count: each TRUE needs its own FALSE before the server may unload.
  STDMETHOD(LockServer)(BOOL fLock) PURE;

 protected:
  // Protected, so that nobody deletes through an interface pointer; an object ends by Release. Not
  // declared virtual, because a virtual destructor would take slots in the vtable and shift those
  // of derived interfaces. The other interfaces here follow the same pattern.
  ~IClassFactory() = default;
};
typedef IClassFactory* LPCLASSFACTORY;
VELMORA_INTERFACE_IID(IClassFactory, "00000001-0000-0000-C000-000000000046");

// ---- error info ------------------------------------------------------------------------
struct IErrorInfo : public IUnknown {
  // Yields the IID of the interface that raised the error, not a class id.
  STDMETHOD(GetGUID)(GUID* pGUID) PURE;
  // The strings handed out by this interface belong to the caller, who frees them with
  // SysFreeString.
  STDMETHOD(GetSource)(BSTR* pBstrSource) PURE;
  STDMETHOD(GetDescription)(BSTR* pBstrDescription) PURE;
  STDMETHOD(GetHelpFile)(BSTR* pBstrHelpFile) PURE;
  STDMETHOD(GetHelpContext)(DWORD* pdwHelpContext) PURE;

 protected:
  ~IErrorInfo() = default;
};
VELMORA_INTERFACE_IID(IErrorInfo, "1CF2B120-547D-101B-8E65-08002B2BD119");

// The writing side of an error object. After filling it in, the code that raises the error queries
// it for IErrorInfo and passes that to SetErrorInfo.
struct ICreateErrorInfo : public IUnknown {
  STDMETHOD(SetGUID)(REFGUID rguid) PURE;
  STDMETHOD(SetSource)(LPOLESTR szSource) PURE;
  STDMETHOD(SetDescription)(LPOLESTR szDescription) PURE;
  STDMETHOD(SetHelpFile)(LPOLESTR szHelpFile) PURE;
  STDMETHOD(SetHelpContext)(DWORD dwHelpContext) PURE;

 protected:
  ~ICreateErrorInfo() = default;
};
VELMORA_INTERFACE_IID(ICreateErrorInfo, "22F03340-547D-101B-8E65-08002B2BD119");

struct ISupportErrorInfo : public IUnknown {
  // S_OK means yes and S_FALSE means no. Both pass SUCCEEDED, so compare with S_OK.
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) PURE;

 protected:
  ~ISupportErrorInfo() = default;
};
VELMORA_INTERFACE_IID(ISupportErrorInfo, "DF0B3D60-548F-101B-8E65-08002B2BD119");

// ---- streams ---------------------------------------------------------------------------
#define STGM_DIRECT 0x00000000L
#define STGM_TRANSACTED 0x00010000L
#define STGM_SIMPLE 0x08000000L
// Zero, like STGM_DIRECT and STGM_FAILIFTHERE, so it can't be tested with &; read access is the
// absence of the write and read-write bits.
#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
#define STGM_SHARE_DENY_NONE 0x00000040L
// The sharing values are a number in bits 4 to 6, not separate flags: 0x30 is also 0x10 | 0x20.
// Mask with 0x70 and compare. A full mode takes one value from each group: read-write, exclusive
// and create give 0x2 | 0x10 | 0x1000 = 0x1012.
#define STGM_SHARE_DENY_READ 0x00000030L
#define STGM_SHARE_DENY_WRITE 0x00000020L
#define STGM_SHARE_EXCLUSIVE 0x00000010L
#define STGM_PRIORITY 0x00040000L
#define STGM_DELETEONRELEASE 0x04000000L
#define STGM_NOSCRATCH 0x00100000L
#define STGM_CREATE 0x00001000L
#define STGM_CONVERT 0x00020000L
#define STGM_FAILIFTHERE 0x00000000L
#define STGM_NOSNAPSHOT 0x00200000L
#define STGM_DIRECT_SWMR 0x00400000L

enum STGTY { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
enum STREAM_SEEK { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
// STATFLAG_NONAME leaves pwcsName null, which spares the caller freeing it.
enum STATFLAG { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 };
// glibc's <fcntl.h> defines LOCK_WRITE (128, for mandatory locks). Including it here lets its
// include guard keep the macro from returning after the #undef, whichever order a file
// includes the two in, so LOCK_WRITE always names the enumerator below.
#include <fcntl.h>
#undef LOCK_WRITE
// Single bits, because STATSTG::grfLocksSupported combines them; a lock call passes just one.
enum LOCKTYPE { LOCK_WRITE = 1, LOCK_EXCLUSIVE = 2, LOCK_ONLYONCE = 4 };
enum STGC {
  STGC_DEFAULT = 0,
  STGC_OVERWRITE = 1,
  STGC_ONLYIFCURRENT = 2,
  STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4,
  STGC_CONSOLIDATE = 8
};

// pwcsName is allocated with CoTaskMemAlloc; the caller frees it.
struct STATSTG {
  // Null when Stat was called with STATFLAG_NONAME.
  LPOLESTR pwcsName;
  // Holds an STGTY value.
  DWORD type;
  ULARGE_INTEGER cbSize;
  FILETIME mtime;
  FILETIME ctime;
  FILETIME atime;
  DWORD grfMode;
  DWORD grfLocksSupported;
  CLSID clsid;
  DWORD grfStateBits;
  DWORD reserved;
};

struct ISequentialStream : public IUnknown {
  // Success doesn't mean cb bytes arrived: at the end of the stream fewer are delivered.
  // ReadClassStm therefore compares the count as well as the result. pcbRead may be null when the
  // caller doesn't need it.
  STDMETHOD(Read)(void* pv, ULONG cb, ULONG* pcbRead) PURE;
  STDMETHOD(Write)(const void* pv, ULONG cb, ULONG* pcbWritten) PURE;

 protected:
  ~ISequentialStream() = default;
};
VELMORA_INTERFACE_IID(ISequentialStream, "0C733A30-2A1C-11CE-ADE5-00AA0044773D");

// The two inherited methods come first in the vtable, so a pointer to this interface also serves
// as an ISequentialStream.
struct IStream : public ISequentialStream {
  // dlibMove is signed when counted from the current position or the end. Moving by 0 from
  // STREAM_SEEK_CUR reports the position without changing it, and plibNewPosition may be null.
  STDMETHOD(Seek)(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) PURE;
  // Changes the length only; the seek position stays where it was.
  STDMETHOD(SetSize)(ULARGE_INTEGER libNewSize) PURE;
  // Copies from this stream's current position to that of pstm and advances both.
  STDMETHOD(CopyTo)
  (IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) PURE;
  STDMETHOD(Commit)(DWORD grfCommitFlags) PURE;
  STDMETHOD(Revert)() PURE;
  // UnlockRegion has to repeat the same offset, length and type; part of a locked range can't be
  // released by itself.
  STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;
  // The clone shares the bytes but has its own seek position, which starts at that of the
  // original.
  STDMETHOD(Clone)(IStream** ppstm) PURE;

 protected:
  ~IStream() = default;
};
typedef IStream* LPSTREAM;
VELMORA_INTERFACE_IID(IStream, "0000000C-0000-0000-C000-000000000046");

// Byte array under a compound file opened in memory.
struct ILockBytes : public IUnknown {
  // The offset comes with each call, since a byte array, unlike IStream, keeps no seek position.
  STDMETHOD(ReadAt)(ULARGE_INTEGER ulOffset, void* pv, ULONG cb, ULONG* pcbRead) PURE;
  STDMETHOD(WriteAt)(ULARGE_INTEGER ulOffset, const void* pv, ULONG cb, ULONG* pcbWritten) PURE;
  STDMETHOD(Flush)() PURE;
  STDMETHOD(SetSize)(ULARGE_INTEGER cb) PURE;
  STDMETHOD(LockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(UnlockRegion)(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) PURE;
  STDMETHOD(Stat)(STATSTG* pstatstg, DWORD grfStatFlag) PURE;

 protected:
  ~ILockBytes() = default;
};
VELMORA_INTERFACE_IID(ILockBytes, "0000000A-0000-0000-C000-000000000046");

// ---- persistence -----------------------------------------------------------------------
struct IPersist : public IUnknown {
  // OleSaveToStream writes this id ahead of the object's data, and OleLoadFromStream creates the
  // object from it.
  STDMETHOD(GetClassID)(CLSID* pClassID) PURE;

 protected:
  ~IPersist() = default;
};
VELMORA_INTERFACE_IID(IPersist, "0000010C-0000-0000-C000-000000000046");

struct IPersistStream : public IPersist {
  // S_OK means changed since the last save and S_FALSE unchanged, so SUCCEEDED can't tell the two
  // apart.
  STDMETHOD(IsDirty)() PURE;
  // Starts at the stream's current position and must consume just what Save wrote. The class id in
  // front has already been read by then.
  STDMETHOD(Load)(IStream* pStm) PURE;
  // Must not write the class id, which is the caller's part. fClearDirty is FALSE when saving a
  // copy, so that the object still counts as changed.
  STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) PURE;
  // An upper bound in bytes, used to reserve room before Save.
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) PURE;

 protected:
  ~IPersistStream() = default;
};
VELMORA_INTERFACE_IID(IPersistStream, "00000109-0000-0000-C000-000000000046");

// Derived from IPersist, not from IPersistStream, although the leading slots match. An object has
// to answer QueryInterface for each IID separately.
struct IPersistStreamInit : public IPersist {
  STDMETHOD(IsDirty)() PURE;
  STDMETHOD(Load)(IStream* pStm) PURE;
  STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) PURE;
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pCbSize) PURE;
  // Puts a new object in its default state. A container calls either this or Load, not both.
  STDMETHOD(InitNew)() PURE;

 protected:
  ~IPersistStreamInit() = default;
};
VELMORA_INTERFACE_IID(IPersistStreamInit, "7FD52380-4E07-101B-AE2D-08002B2EC713");

struct IErrorLog : public IUnknown {
  STDMETHOD(AddError)(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) PURE;

 protected:
  ~IErrorLog() = default;
};
VELMORA_INTERFACE_IID(IErrorLog, "3127CA40-446E-11CE-8135-00AA004BB851");

struct IPropertyBag : public IUnknown {
  // On entry the type in pVar says what the caller wants, with VT_EMPTY leaving it to the bag.
  // pErrorLog may be null.
  STDMETHOD(Read)(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) PURE;
  STDMETHOD(Write)(LPCOLESTR pszPropName, VARIANT* pVar) PURE;

 protected:
  ~IPropertyBag() = default;
};
VELMORA_INTERFACE_IID(IPropertyBag, "55272A00-42CB-11CE-8135-00AA004BB851");

struct IPersistPropertyBag : public IPersist {
  // Stands before Load here but last in IPersistStreamInit, so the two vtables aren't
  // interchangeable.
  STDMETHOD(InitNew)() PURE;
  STDMETHOD(Load)(IPropertyBag* pPropBag, IErrorLog* pErrorLog) PURE;
  // With fSaveAllProperties FALSE, the object may leave out properties that still have their
  // default value.
  STDMETHOD(Save)(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) PURE;

 protected:
  ~IPersistPropertyBag() = default;
};
VELMORA_INTERFACE_IID(IPersistPropertyBag, "37D84F60-42CB-11CE-8135-00AA004BB851");

// ---- running objects -------------------------------------------------------------------
struct IBindCtx;
struct IRunnableObject : public IUnknown {
  STDMETHOD(GetRunningClass)(LPCLSID lpClsid) PURE;
  // The bind context may be null, as OleRun passes it.
  STDMETHOD(Run)(IBindCtx* pbc) PURE;
  // Returns a BOOL, where nonzero means running. Checking it like an HRESULT would turn the answer
  // round, as S_OK is 0.
  STDMETHOD_(BOOL, IsRunning)() PURE;
  // Locks count, and fLastUnlockCloses matters only when the last one is released.
  STDMETHOD(LockRunning)(BOOL fLock, BOOL fLastUnlockCloses) PURE;
  STDMETHOD(SetContainedObject)(BOOL fContained) PURE;

 protected:
  ~IRunnableObject() = default;
};
VELMORA_INTERFACE_IID(IRunnableObject, "00000126-0000-0000-C000-000000000046");

// ---- enumerators -----------------------------------------------------------------------
struct IEnumGUID : public IUnknown {
  // S_OK when all celt items were delivered, S_FALSE when fewer were left, with the number in
  // pceltFetched. That pointer may be null only when celt is 1.
  STDMETHOD(Next)(ULONG celt, GUID* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumGUID** ppenum) PURE;

 protected:
  ~IEnumGUID() = default;
};
// Aliases, not derived interfaces: the enumerators of classes and categories share one vtable and
// one IID, hence the two macros below.
typedef IEnumGUID IEnumCLSID;
typedef IEnumGUID IEnumCATID;
VELMORA_INTERFACE_IID(IEnumGUID, "0002E000-0000-0000-C000-000000000046");
#define IID_IEnumCLSID IID_IEnumGUID
#define IID_IEnumCATID IID_IEnumGUID

// ---- connection points -----------------------------------------------------------------
struct CONNECTDATA {
  // Carries a reference when delivered by IEnumConnections::Next; the caller releases it.
  IUnknown* pUnk;
  // The value Advise gave for this sink and Unadvise takes back.
  DWORD dwCookie;
};
typedef CONNECTDATA* LPCONNECTDATA;

struct IEnumConnections : public IUnknown {
  STDMETHOD(Next)(ULONG cConnections, LPCONNECTDATA rgcd, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cConnections) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumConnections** ppEnum) PURE;

 protected:
  ~IEnumConnections() = default;
};
VELMORA_INTERFACE_IID(IEnumConnections, "B196B287-BAB4-101A-B69C-00AA00341D07");

// Declared ahead because a connection point and its container refer to each other.
struct IConnectionPointContainer;
struct IConnectionPoint : public IUnknown {
  STDMETHOD(GetConnectionInterface)(IID* pIID) PURE;
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) PURE;
  // Queries the sink for the point's own interface and keeps a reference to it. If the sink also
  // holds the source, neither goes away until Unadvise breaks the cycle.
  STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) PURE;
  STDMETHOD(Unadvise)(DWORD dwCookie) PURE;
  STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) PURE;

 protected:
  ~IConnectionPoint() = default;
};
VELMORA_INTERFACE_IID(IConnectionPoint, "B196B286-BAB4-101A-B69C-00AA00341D07");

struct IEnumConnectionPoints : public IUnknown {
  // Each point delivered carries a reference for the caller to release.
  STDMETHOD(Next)(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) PURE;
  STDMETHOD(Skip)(ULONG cConnections) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumConnectionPoints** ppEnum) PURE;

 protected:
  ~IEnumConnectionPoints() = default;
};
VELMORA_INTERFACE_IID(IEnumConnectionPoints, "B196B285-BAB4-101A-B69C-00AA00341D07");

struct IConnectionPointContainer : public IUnknown {
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) PURE;
  // riid is the outgoing interface, which the sink implements and the container's object calls.
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) PURE;

 protected:
  ~IConnectionPointContainer() = default;
};
VELMORA_INTERFACE_IID(IConnectionPointContainer, "B196B284-BAB4-101A-B69C-00AA00341D07");

// ---- component categories --------------------------------------------------------------
struct CATEGORYINFO {
  CATID catid;
  LCID lcid;
  // The length is fixed by the binary layout and includes the terminator, leaving 127 units of
  // text.
  OLECHAR szDescription[128];
};

struct IEnumCATEGORYINFO : public IUnknown {
  STDMETHOD(Next)(ULONG celt, CATEGORYINFO* rgelt, ULONG* pceltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumCATEGORYINFO** ppenum) PURE;

 protected:
  ~IEnumCATEGORYINFO() = default;
};
VELMORA_INTERFACE_IID(IEnumCATEGORYINFO, "0002E011-0000-0000-C000-000000000046");

struct ICatRegister : public IUnknown {
  STDMETHOD(RegisterCategories)(ULONG cCategories, CATEGORYINFO rgCategoryInfo[]) PURE;
  STDMETHOD(UnRegisterCategories)(ULONG cCategories, CATID rgcatid[]) PURE;
  // Implemented categories say what a class offers; the required ones, registered by the next pair
  // of methods, say what it needs from its container.
  STDMETHOD(RegisterClassImplCategories)(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) PURE;
  STDMETHOD(UnRegisterClassImplCategories)(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) PURE;
  STDMETHOD(RegisterClassReqCategories)(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) PURE;
  STDMETHOD(UnRegisterClassReqCategories)(REFCLSID rclsid, ULONG cCategories, CATID rgcatid[]) PURE;

 protected:
  ~ICatRegister() = default;
};
VELMORA_INTERFACE_IID(ICatRegister, "0002E012-0000-0000-C000-000000000046");

struct ICatInformation : public IUnknown {
  STDMETHOD(EnumCategories)(LCID lcid, IEnumCATEGORYINFO** ppenumCategoryInfo) PURE;
  // The text is allocated with CoTaskMemAlloc and the caller frees it.
  STDMETHOD(GetCategoryDesc)(REFCATID rcatid, LCID lcid, LPWSTR* pszDesc) PURE;
  STDMETHOD(EnumClassesOfCategories)
  (ULONG cImplemented, const CATID rgcatidImpl[], ULONG cRequired, const CATID rgcatidReq[],
   IEnumCLSID** ppenumClsid) PURE;
  // S_OK for a match and S_FALSE for none, so compare with S_OK.
  STDMETHOD(IsClassOfCategories)
  (REFCLSID rclsid, ULONG cImplemented, const CATID rgcatidImpl[], ULONG cRequired,
   const CATID rgcatidReq[]) PURE;
  STDMETHOD(EnumImplCategoriesOfClass)(REFCLSID rclsid, IEnumCATID** ppenumCatid) PURE;
  STDMETHOD(EnumReqCategoriesOfClass)(REFCLSID rclsid, IEnumCATID** ppenumCatid) PURE;

 protected:
  ~ICatInformation() = default;
};
VELMORA_INTERFACE_IID(ICatInformation, "0002E013-0000-0000-C000-000000000046");

// LocalGetClassObject answers for this class without looking in the registry.
DEFINE_GUID_TEXT(CLSID_StdComponentCategoriesMgr, "0002E005-0000-0000-C000-000000000046");
