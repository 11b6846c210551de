// The COM runtime: initialisation, class lookup and creation, in-process servers,
// GUID text forms, task memory and the thread's error info.
//
// Classes are looked up first among the class objects registered inside the process
// (CoRegisterClassObject), then in HKEY_CLASSES_ROOT\CLSID\{...}\InprocServer32, whose
// default value is the absolute path of a plug-in library exporting DllGetClassObject,
// DllCanUnloadNow, DllRegisterServer and DllUnregisterServer with C linkage.
#pragma once

#include <string>
#include <string_view>

#include "com/objidl.h"

enum CLSCTX {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_INPROC_SERVER16 = 0x8,
  CLSCTX_REMOTE_SERVER = 0x10,
};
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

enum COINIT {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8,
};

enum REGCLS {
  REGCLS_SINGLEUSE = 0,
  REGCLS_MULTIPLEUSE = 1,
  REGCLS_MULTI_SEPARATE = 2,
  REGCLS_SUSPENDED = 4,
  REGCLS_SURROGATE = 8,
};

#define CHARS_IN_GUID 39  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" and its zero

#ifndef RPC_E_CHANGED_MODE
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106L)
#endif
#ifndef CO_E_OBJNOTREG
#define CO_E_OBJNOTREG ((HRESULT)0x800401FBL)
#endif
#ifndef CO_E_OBJISREG
#define CO_E_OBJISREG ((HRESULT)0x800401FCL)
#endif
#ifndef CO_E_CLASS_CREATE_FAILED
#define CO_E_CLASS_CREATE_FAILED ((HRESULT)0x80080001L)
#endif
#ifndef CO_E_SERVER_EXEC_FAILURE
#define CO_E_SERVER_EXEC_FAILURE ((HRESULT)0x80080005L)
#endif

// Signatures of a plug-in library's exports.
typedef HRESULT(STDAPICALLTYPE* LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID*);
typedef HRESULT(STDAPICALLTYPE* LPFNCANUNLOADNOW)();
typedef HRESULT(STDAPICALLTYPE* LPFNREGISTERSERVER)();

// Initialisation is counted per thread: the first call answers S_OK, later ones S_FALSE,
// and each successful call needs its CoUninitialize. Nothing here depends on it; the count
// exists for callers that check it.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit);
void CoUninitialize();
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
HRESULT CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD flags,
                              LPDWORD lpdwRegister);
HRESULT CoRevokeClassObject(DWORD dwRegister);
// Asks every plug-in library loaded by the runtime whether it can be unloaded and
// unloads those that answer S_OK.
void CoFreeUnusedLibraries();
void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved);

// Runs an object that implements IRunnableObject; any other object is already running.
HRESULT OleRun(LPUNKNOWN pUnknown);

HRESULT CoCreateGuid(GUID* pguid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case; answers the characters written
// with the zero (39), or 0 when cchMax is too small.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// Text allocated with CoTaskMemAlloc.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
HRESULT StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
// Braced form; a text that is no GUID gives CO_E_CLASSSTRING. CLSIDFromString also
// takes a ProgID.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

// The calling thread's error info. SetErrorInfo takes a reference; GetErrorInfo hands
// the reference over and clears the thread's slot, answering S_FALSE when there is none.
HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);

namespace velmora::com {

// Formats a GUID the registry way (braced, upper case).
std::u16string GuidToString(REFGUID guid);
// Parses the braced form; false when the text is not one.
bool GuidFromString(std::u16string_view text, GUID& guid);

}  // namespace velmora::com

// ---- one runtime per process ----------------------------------------------------------
// A plug-in links its own copy of this library. So that error info, class objects
// registered by the host and created objects are shared, the loader hands a newly loaded
// plug-in the host's runtime through its export VelmoraComBindHost (defined by
// VELMORA_COM_PLUGIN_EXPORTS in com/atlbase.h); the plug-in's copy then forwards to it.
struct VelmoraComHost {
  uint32_t cbSize;
  HRESULT (*createErrorInfo)(ICreateErrorInfo**);
  HRESULT (*setErrorInfo)(ULONG, IErrorInfo*);
  HRESULT (*getErrorInfo)(ULONG, IErrorInfo**);
  HRESULT (*getClassObject)(REFCLSID, DWORD, LPVOID, REFIID, LPVOID*);
  DWORD* (*lastErrorSlot)();  // VelmoraWin32LastErrorSlot
};
typedef void (*LPFNBINDHOST)(const VelmoraComHost*);

namespace velmora::com {
// The runtime this copy serves (its own, or the host's once bound).
const VelmoraComHost* HostRuntime();
void BindHost(const VelmoraComHost* host);
}  // namespace velmora::com
