// Type information over a table compiled into the library that serves the types. The table
// is the library's resource TYPELIB 1; LoadTypeLib and LoadRegTypeLib answer an ITypeLib over
// it, and IDispatchTypeImpl serves IDispatch from the same table, so that the names, dispatch
// identifiers and parameter types a client reads are the ones Invoke uses. No binary
// type-library format is written or read.
//
//   const velmora::com::TypeFuncInfo kFuncs[] = {
//     TYPEINFO_METHOD(IJob, Count, 1, 7, u"method Count", u"pCount"),
//   };
//   const velmora::com::TypeInterfaceInfo kJob = {IID_IJob, u"IJob", u"IJob Interface", true,
//                                                 kFuncs, 1};
//   const velmora::com::TypeLibraryInfo kLibrary = {LIBID_JobLib, u"JOBLib", 1, 0, 1033, ...};
//   class CJob : ..., public velmora::com::IDispatchTypeImpl<CJob, IJob, &kLibrary, &kJob> {...};
#pragma once

#include <string>

#include "com/dispatch.h"
#include "com/uuidof.h"

// ---- the type-description records a client reads ------------------------------------------
typedef DWORD HREFTYPE;

enum TYPEKIND {
  TKIND_ENUM = 0,
  TKIND_RECORD,
  TKIND_MODULE,
  TKIND_INTERFACE,
  TKIND_DISPATCH,
  TKIND_COCLASS,
  TKIND_ALIAS,
  TKIND_UNION,
  TKIND_MAX
};
enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32, SYS_MAC, SYS_WIN64 };
enum FUNCKIND { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum INVOKEKIND {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8
};
enum CALLCONV { CC_FASTCALL = 0, CC_CDECL = 1, CC_PASCAL, CC_MACPASCAL, CC_STDCALL, CC_MAX = 9 };
enum DESCKIND { DESCKIND_NONE = 0, DESCKIND_FUNCDESC, DESCKIND_VARDESC, DESCKIND_TYPECOMP };

#define PARAMFLAG_NONE 0x00
#define PARAMFLAG_FIN 0x01
#define PARAMFLAG_FOUT 0x02
#define PARAMFLAG_FLCID 0x04
#define PARAMFLAG_FRETVAL 0x08
#define PARAMFLAG_FOPT 0x10

#define TYPEFLAG_FAPPOBJECT 0x01
#define TYPEFLAG_FCANCREATE 0x02
#define TYPEFLAG_FHIDDEN 0x10
#define TYPEFLAG_FDUAL 0x40
#define TYPEFLAG_FNONEXTENSIBLE 0x80
#define TYPEFLAG_FOLEAUTOMATION 0x100
#define TYPEFLAG_FDISPATCHABLE 0x1000

#define IMPLTYPEFLAG_FDEFAULT 0x1
#define LIBFLAG_FRESTRICTED 0x1
#define LIBFLAG_FHASDISKIMAGE 0x8

#define MEMBERID_NIL DISPID_UNKNOWN

#ifndef TYPE_E_ELEMENTNOTFOUND
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802BL)
#endif
#ifndef TYPE_E_LIBNOTREGISTERED
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801DL)
#endif
#ifndef TYPE_E_CANTLOADLIBRARY
#define TYPE_E_CANTLOADLIBRARY ((HRESULT)0x80029C4AL)
#endif
#ifndef TYPE_E_REGISTRYACCESS
#define TYPE_E_REGISTRYACCESS ((HRESULT)0x8002801CL)
#endif
#ifndef TYPE_E_INVALIDSTATE
#define TYPE_E_INVALIDSTATE ((HRESULT)0x80028029L)
#endif
#ifndef TYPE_E_BADMODULEKIND
#define TYPE_E_BADMODULEKIND ((HRESULT)0x800288BDL)
#endif
#ifndef TYPE_E_WRONGTYPEKIND
#define TYPE_E_WRONGTYPEKIND ((HRESULT)0x8002802AL)
#endif
#ifndef FUNCFLAG_FRESTRICTED
#define FUNCFLAG_FRESTRICTED 0x1
#endif

struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;  // VT_PTR, VT_SAFEARRAY
    HREFTYPE hreftype;  // VT_USERDEFINED
  };
  VARTYPE vt;
};
struct PARAMDESC {
  void* pparamdescex;
  USHORT wParamFlags;
};
struct IDLDESC {
  ULONG_PTR dwReserved;
  USHORT wIDLFlags;
};
struct ELEMDESC {
  TYPEDESC tdesc;
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
};
struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};
struct VARDESC;
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
};
struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};

struct ITypeLib;
struct ITypeComp;

struct ITypeInfo : public IUnknown {
  STDMETHOD(GetTypeAttr)(TYPEATTR** ppTypeAttr) PURE;
  STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) PURE;
  STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** ppFuncDesc) PURE;
  STDMETHOD(GetVarDesc)(UINT index, VARDESC** ppVarDesc) PURE;
  STDMETHOD(GetNames)(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) PURE;
  STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* pRefType) PURE;
  STDMETHOD(GetImplTypeFlags)(UINT index, INT* pImplTypeFlags) PURE;
  STDMETHOD(GetIDsOfNames)(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) PURE;
  STDMETHOD(Invoke)
  (PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
   EXCEPINFO* pExcepInfo, UINT* puArgErr) PURE;
  STDMETHOD(GetDocumentation)
  (MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext, BSTR* pBstrHelpFile) PURE;
  STDMETHOD(GetDllEntry)
  (MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName, BSTR* pBstrName, WORD* pwOrdinal) PURE;
  STDMETHOD(GetRefTypeInfo)(HREFTYPE hRefType, ITypeInfo** ppTInfo) PURE;
  STDMETHOD(AddressOfMember)(MEMBERID memid, INVOKEKIND invKind, PVOID* ppv) PURE;
  STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) PURE;
  STDMETHOD(GetMops)(MEMBERID memid, BSTR* pBstrMops) PURE;
  STDMETHOD(GetContainingTypeLib)(ITypeLib** ppTLib, UINT* pIndex) PURE;
  STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* pTypeAttr) PURE;
  STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* pFuncDesc) PURE;
  STDMETHOD_(void, ReleaseVarDesc)(VARDESC* pVarDesc) PURE;

 protected:
  ~ITypeInfo() = default;
};
VELMORA_INTERFACE_IID(ITypeInfo, "00020401-0000-0000-C000-000000000046");

struct ITypeLib : public IUnknown {
  STDMETHOD_(UINT, GetTypeInfoCount)() PURE;
  STDMETHOD(GetTypeInfo)(UINT index, ITypeInfo** ppTInfo) PURE;
  STDMETHOD(GetTypeInfoType)(UINT index, TYPEKIND* pTKind) PURE;
  STDMETHOD(GetTypeInfoOfGuid)(REFGUID guid, ITypeInfo** ppTinfo) PURE;
  STDMETHOD(GetLibAttr)(TLIBATTR** ppTLibAttr) PURE;
  STDMETHOD(GetTypeComp)(ITypeComp** ppTComp) PURE;
  STDMETHOD(GetDocumentation)
  (INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext, BSTR* pBstrHelpFile) PURE;
  STDMETHOD(IsName)(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) PURE;
  STDMETHOD(FindName)
  (LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo, MEMBERID* rgMemId, USHORT* pcFound) PURE;
  STDMETHOD_(void, ReleaseTLibAttr)(TLIBATTR* pTLibAttr) PURE;

 protected:
  ~ITypeLib() = default;
};
VELMORA_INTERFACE_IID(ITypeLib, "00020402-0000-0000-C000-000000000046");

// ---- the table ---------------------------------------------------------------------------
namespace velmora::com {

struct TypeFuncInfo {
  const char16_t* name;
  DISPID dispid;
  SHORT vtableSlot;  // counted from the interface's first slot (QueryInterface is 0)
  const char16_t* help;
  const char16_t* paramNames;  // separated by blanks, the result value last
  const VARTYPE* paramTypes;   // VT_EMPTY ends; the result value's type is the pointee's
  bool hasRetval;              // the last parameter is [out, retval]
  DispatchInvoker invoke;      // self: the interface pointer
};

struct TypeInterfaceInfo {
  IID iid;
  const char16_t* name;
  const char16_t* help;
  bool dual;  // derived from IDispatch, callable through the vtable and Invoke
  const TypeFuncInfo* funcs;
  UINT funcCount;
  // Describe the interface whole, as a scripting client expects it: the dispatch view lists
  // IUnknown's and IDispatch's methods first, both views name their base interface (IDispatch,
  // itself based on IUnknown), and members without variables or entry points say so instead of
  // answering E_NOTIMPL.
  bool complete = false;
};

struct TypeCoclassInfo {
  CLSID clsid;
  const char16_t* name;
  const char16_t* help;
  const TypeInterfaceInfo* const* interfaces;  // the first is the default
  UINT interfaceCount;
};

struct TypeLibraryInfo {
  GUID libid;
  const char16_t* name;
  WORD majorVersion;
  WORD minorVersion;
  LCID lcid;
  const char16_t* help;
  const TypeCoclassInfo* coclasses;
  UINT coclassCount;
  const TypeInterfaceInfo* const* interfaces;
  UINT interfaceCount;
};

// The resource under which a library's table is registered.
inline constexpr const char16_t* kTypeLibResourceType = u"TYPELIB";

// The type of a parameter as the table records it: a result pointer records its pointee.
template <class T>
constexpr VARTYPE TypeParamVt() {
  if constexpr (std::is_pointer_v<T> && !std::is_same_v<T, BSTR> && DispOut<std::remove_pointer_t<T>>::valid)
    return DispIn<std::remove_pointer_t<T>>::vt;
  else
    return DispIn<T>::vt;
}

template <auto M, class F = decltype(M)>
struct TypeSignature;
template <auto M, class C, class... A>
struct TypeSignature<M, HRESULT (C::*)(A...)> {
  static constexpr VARTYPE types[] = {TypeParamVt<A>()..., VT_EMPTY};
  static constexpr bool hasRetval = DispThunk<C, M>::kHasResult;
  static constexpr DispatchInvoker invoke = &DispThunk<C, M>::Invoke;
};

// An ITypeLib over a table that outlives it.
HRESULT CreateTypeLibFromTable(const TypeLibraryInfo* table, ITypeLib** lib);
// The dispatch view of an interface of the table (the view a dual interface's GetTypeInfo gives).
HRESULT CreateTypeInfoFromTable(const TypeLibraryInfo* table, REFIID iid, ITypeInfo** info);
// The module registered for that version of the library (TypeLib\{libid}\<major>.<minor>\0\win32);
// empty when there is none.
std::u16string RegisteredTypeLibPath(REFGUID libid, WORD major, WORD minor);

// IDispatch's two calls over an interface's table entry; self is the interface pointer.
HRESULT TypeTableGetIDsOfNames(const TypeInterfaceInfo& type, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT TypeTableInvoke(void* self, const TypeInterfaceInfo& type, DISPID dispid, WORD flags,
                        DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

// IDispatch for T's dual interface I from the table that also answers its type information.
template <class T, class I, const TypeLibraryInfo* kLibrary, const TypeInterfaceInfo* kType>
class IDispatchTypeImpl : public I {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    if (iTInfo != 0) return DISP_E_BADINDEX;
    return CreateTypeInfoFromTable(kLibrary, kType->iid, ppTInfo);
  }
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return TypeTableGetIDsOfNames(*kType, names, count, ids);
  }
  STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excepInfo, UINT* argErr) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return TypeTableInvoke(static_cast<I*>(static_cast<T*>(this)), *kType, dispid, flags, params, result,
                           excepInfo, argErr);
  }

 protected:
  ~IDispatchTypeImpl() = default;
};

}  // namespace velmora::com

// As TYPEINFO_METHOD, with the parameter types given as declared (VT_EMPTY-terminated, the
// result value's pointee last) where the signature cannot tell them: INT and LONG are one type.
#define TYPEINFO_METHOD_TYPED(I, Method, dispid, slot, help, paramNames, types) \
  {                                                                             \
    u## #Method, dispid, slot, help, paramNames, types,                         \
        ::velmora::com::TypeSignature<&I::Method>::hasRetval,                   \
        ::velmora::com::TypeSignature<&I::Method>::invoke                       \
  }

// One method of interface I: its dispatch identifier, vtable slot, help string and parameter
// names (blank-separated); the types come from the member's own signature.
#define TYPEINFO_METHOD(I, Method, dispid, slot, help, paramNames)                                 \
  {                                                                                                \
    u## #Method, dispid, slot, help, paramNames, ::velmora::com::TypeSignature<&I::Method>::types, \
        ::velmora::com::TypeSignature<&I::Method>::hasRetval,                                      \
        ::velmora::com::TypeSignature<&I::Method>::invoke                                          \
  }

// module path: the library holding the table as resource TYPELIB 1.
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);
// The path registered under TypeLib\{libid}\<major>.<minor>\0\win32.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib);
// TypeLib\{libid}\<version> (help string) with FLAGS, HELPDIR and 0\win32, and
// Interface\{iid} for each dual interface.
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);
// Removes what RegisterTypeLib wrote for the registered library of that version.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);
