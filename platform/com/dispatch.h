// IDispatch served from a table of names and dispatch identifiers, for dual interfaces.
// Arguments arrive as VARIANTs and are converted with VariantChangeType to the types of
// the member function's parameters; a trailing pointer parameter of a value type
// (LONG*, BSTR*, double*, VARIANT* ...) is the result.
//
//   class CJob : public CComObjectRootEx, public IDispatchImpl<CJob, IJob> {
//     BEGIN_DISPATCH_MAP(CJob)
//       DISP_METHOD(u"Count", 1, &CJob::Count)
//       DISP_PROPGET(u"Name", 2, &CJob::get_Name)
//       DISP_PROPPUT(u"Name", 2, &CJob::put_Name)
//     END_DISPATCH_MAP()
//   };
//
// A failing member function's HRESULT becomes DISP_E_EXCEPTION with EXCEPINFO filled
// from the thread's error info (or from the HRESULT alone).
#pragma once

#include <tuple>
#include <type_traits>
#include <utility>

#include "com/combase.h"

namespace velmora::com {

// Common signature for all member functions, with the object's type erased. self must be exactly
// the pointer type that DispThunk casts back to, because a void* cannot be adjusted between base
// classes.
typedef HRESULT (*DispatchInvoker)(void* self, DISPPARAMS* params, VARIANT* result, UINT* argErr);

// One row per kind of call. A readable and writable property takes two rows with the same name and
// dispid, told apart by flags.
struct DispatchEntry {
  const char16_t* name;  // null ends the table
  DISPID dispid;
  WORD flags;  // DISPATCH_METHOD, DISPATCH_PROPERTYGET, DISPATCH_PROPERTYPUT
  DispatchInvoker invoke;
};

HRESULT DispatchGetIDsOfNames(const DispatchEntry* entries, REFIID riid, LPOLESTR* names, UINT count,
                              DISPID* ids);
HRESULT DispatchInvoke(void* self, const DispatchEntry* entries, DISPID dispid, REFIID riid, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);
// Calls one member with the thread's error info cleared; a failure other than an argument error
// becomes DISP_E_EXCEPTION with excepInfo filled, as every Invoke answers it.
HRESULT DispatchCall(DispatchInvoker invoke, void* self, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* excepInfo, UINT* argErr);

// ---- parameter types -------------------------------------------------------------------
template <class T>
struct DispIn {  // pointers other than BSTR are results, not arguments
  // Marks a type that cannot be an argument; the static_assert in InvokeWith tests for it at
  // compile time.
  static constexpr VARTYPE vt = VT_EMPTY;
};
// Get reads the union member without looking at v.vt, which is sound because ConvertDispatchArgs
// has already converted the value to this vt. Strings and interface pointers are lent: the
// converted array still owns them and is cleared after the call, so a member that keeps one must
// copy it or call AddRef.
#define VELMORA_DISP_IN(T, VT, member)                  \
  template <>                                           \
  struct DispIn<T> {                                    \
    static constexpr VARTYPE vt = VT;                   \
    static T Get(const VARIANT& v) { return v.member; } \
  };
VELMORA_DISP_IN(LONG, VT_I4, lVal)
VELMORA_DISP_IN(SHORT, VT_I2, iVal)
VELMORA_DISP_IN(BYTE, VT_UI1, bVal)
VELMORA_DISP_IN(ULONG, VT_UI4, ulVal)
VELMORA_DISP_IN(USHORT, VT_UI2, uiVal)
VELMORA_DISP_IN(LONGLONG, VT_I8, llVal)
VELMORA_DISP_IN(FLOAT, VT_R4, fltVal)
VELMORA_DISP_IN(DOUBLE, VT_R8, dblVal)
VELMORA_DISP_IN(BSTR, VT_BSTR, bstrVal)
VELMORA_DISP_IN(IDispatch*, VT_DISPATCH, pdispVal)
VELMORA_DISP_IN(IUnknown*, VT_UNKNOWN, punkVal)
#undef VELMORA_DISP_IN
template <>
struct DispIn<VARIANT> {
  // Tells ConvertDispatchArgs to copy the argument instead of changing its type.
  static constexpr VARTYPE vt = VT_VARIANT;
  // A plain structure copy, so the contents still belong to the converted array and the member
  // must not clear them.
  static VARIANT Get(const VARIANT& v) { return v; }
};

// Describes how a result type is stored in a VARIANT. A type without a specialisation is no
// result, and a trailing pointer to it is then treated as an argument.
template <class T>
struct DispOut {
  static constexpr bool valid = false;
};
// Put overwrites the target without clearing it, relying on the VariantInit in DispatchInvoke.
// Discard is empty because plain numbers own nothing.
#define VELMORA_DISP_OUT(T, VT, member)    \
  template <>                              \
  struct DispOut<T> {                      \
    static constexpr bool valid = true;    \
    static void Put(VARIANT* r, T value) { \
      r->vt = VT;                          \
      r->member = value;                   \
    }                                      \
    static void Discard(T&) {}             \
  };
VELMORA_DISP_OUT(LONG, VT_I4, lVal)
VELMORA_DISP_OUT(SHORT, VT_I2, iVal)
VELMORA_DISP_OUT(BYTE, VT_UI1, bVal)
VELMORA_DISP_OUT(ULONG, VT_UI4, ulVal)
VELMORA_DISP_OUT(USHORT, VT_UI2, uiVal)
VELMORA_DISP_OUT(LONGLONG, VT_I8, llVal)
VELMORA_DISP_OUT(FLOAT, VT_R4, fltVal)
VELMORA_DISP_OUT(DOUBLE, VT_R8, dblVal)
#undef VELMORA_DISP_OUT
template <>
struct DispOut<BSTR> {
  static constexpr bool valid = true;
  // Ownership of the string moves into the result, so it is not copied here and the caller of
  // Invoke frees it.
  static void Put(VARIANT* r, BSTR value) {
    r->vt = VT_BSTR;
    r->bstrVal = value;
  }
  // Used when the member succeeded but nobody wants the result; SysFreeString accepts null.
  static void Discard(BSTR& value) { SysFreeString(value); }
};
template <>
struct DispOut<IDispatch*> {
  static constexpr bool valid = true;
  // The member's reference moves into the result without an AddRef. A null pointer is still
  // reported as VT_DISPATCH.
  static void Put(VARIANT* r, IDispatch* value) {
    r->vt = VT_DISPATCH;
    r->pdispVal = value;
  }
  static void Discard(IDispatch*& value) {
    if (value) value->Release();
  }
};
template <>
struct DispOut<IUnknown*> {
  static constexpr bool valid = true;
  // Moves the reference in the same way as for IDispatch*.
  static void Put(VARIANT* r, IUnknown* value) {
    r->vt = VT_UNKNOWN;
    r->punkVal = value;
  }
  static void Discard(IUnknown*& value) {
    if (value) value->Release();
  }
};
template <>
struct DispOut<VARIANT> {
  static constexpr bool valid = true;
  // The structure copy carries ownership of any string or object along, so the source must not be
  // cleared afterwards.
  static void Put(VARIANT* r, VARIANT value) { *r = value; }
  static void Discard(VARIANT& value) { VariantClear(&value); }
};

// Strips one pointer level and asks DispOut. LONG* gives LONG and IDispatch** gives IDispatch*,
// which are results; IDispatch* gives the interface itself, which has no specialisation, so it
// stays an argument.
template <class T>
constexpr bool IsDispResult() {
  if constexpr (std::is_pointer_v<T>)
    return DispOut<std::remove_pointer_t<T>>::valid;
  else
    return false;
}

// Converts the arguments (given last first) to the parameter types; on a mismatch
// argErr names the argument's index in rgvarg.
HRESULT ConvertDispatchArgs(DISPPARAMS* params, const VARTYPE* types, UINT count, VARIANT* converted,
                            UINT* argErr);
void ClearDispatchArgs(VARIANT* converted, UINT count);

// Left undefined, so a member that does not match the specialisation below, such as a const one or
// one not returning HRESULT, fails to compile.
template <class Impl, auto M, class F = decltype(M)>
struct DispThunk;

// Generates the invoker for one member function, deriving everything from its parameter list at
// compile time. C may be a base of Impl, as when the member is inherited.
template <class Impl, auto M, class C, class... A>
struct DispThunk<Impl, M, HRESULT (C::*)(A...)> {
  using Params = std::tuple<A...>;
  static constexpr size_t kCount = sizeof...(A);
  // The branch on zero parameters is needed because there is no last tuple element to inspect
  // then.
  static constexpr bool kHasResult = [] {
    if constexpr (kCount == 0)
      return false;
    else
      return IsDispResult<std::tuple_element_t<kCount - 1, Params>>();
  }();
  // Number of arguments the caller must pass. For (LONG, BSTR, LONG*) kCount is 3 and the last is
  // the result, so kIn is 2; for (LONG, BSTR) it is also 2.
  static constexpr size_t kIn = kHasResult ? kCount - 1 : kCount;

  template <size_t... I>
  static HRESULT Call(Impl* object, VARIANT* args, VARIANT* result, std::index_sequence<I...>) {
    if constexpr (kHasResult) {
      using Out = std::remove_pointer_t<std::tuple_element_t<kCount - 1, Params>>;
      // Zeroed, so a member that succeeds without writing its result yields 0, null or an empty
      // VARIANT.
      Out out{};
      HRESULT hr = (object->*M)(DispIn<std::tuple_element_t<I, Params>>::Get(args[I])..., &out);
      // On success the value either moves to the caller or is discarded, so nothing it owns is
      // lost. After a failure it is left alone, as COM methods return nothing to free in that
      // case.
      if (SUCCEEDED(hr) && result)
        DispOut<Out>::Put(result, out);
      else if (SUCCEEDED(hr))
        DispOut<Out>::Discard(out);
      return hr;
    } else {
      (void)args;
      (void)result;
      return (object->*M)(DispIn<std::tuple_element_t<I, Params>>::Get(args[I])...);
    }
  }

  static HRESULT Invoke(void* self, DISPPARAMS* params, VARIANT* result, UINT* argErr) {
    return InvokeWith(self, params, result, argErr, std::make_index_sequence<kIn>());
  }

  template <size_t... I>
  static HRESULT InvokeWith(void* self, DISPPARAMS* params, VARIANT* result, UINT* argErr,
                            std::index_sequence<I...> seq) {
    // The extra VT_EMPTY keeps the array from having zero length when the member takes no
    // arguments; the check below and the conversion cover just the first kIn elements.
    static constexpr VARTYPE types[kIn + 1] = {DispIn<std::tuple_element_t<I, Params>>::vt..., VT_EMPTY};
    static_assert(((types[I] != VT_EMPTY) && ...), "a parameter type the dispatch table cannot convert");
    // The match is exact, with no optional arguments: kIn = 2 refuses both 1 and 3. The new value
    // of a property put counts as one of cArgs.
    if (params->cArgs != kIn) return DISP_E_BADPARAMCOUNT;
    VARIANT args[kIn + 1];
    HRESULT hr = ConvertDispatchArgs(params, types, UINT(kIn), args, argErr);
    // args needs no clearing here, since ConvertDispatchArgs has already done so on failure.
    if (FAILED(hr)) return hr;
    hr = Call(static_cast<Impl*>(self), args, result, seq);
    // Runs whether or not the member succeeded. The result lives outside args, so it survives
    // this.
    ClearDispatchArgs(args, UINT(kIn));
    return hr;
  }
};

}  // namespace velmora::com

// Opens a function holding a static table, which END_DISPATCH_MAP must close. Inside a member
// function body the class is complete, so rows may name members declared further down. Class has
// to be the T given to IDispatchImpl, as the thunks cast self to it.
#define BEGIN_DISPATCH_MAP(Class)                                     \
  typedef Class _DispClass;                                           \
  static const ::velmora::com::DispatchEntry* _GetDispatchEntries() { \
    static const ::velmora::com::DispatchEntry entries[] = {
#define DISP_FUNCTION_ENTRY(name, id, flags, member) \
  {name, id, flags, &::velmora::com::DispThunk<_DispClass, member>::Invoke},
#define DISP_METHOD(name, id, member) DISP_FUNCTION_ENTRY(name, id, DISPATCH_METHOD, member)
#define DISP_PROPGET(name, id, member) DISP_FUNCTION_ENTRY(name, id, DISPATCH_PROPERTYGET, member)
#define DISP_PROPPUT(name, id, member) DISP_FUNCTION_ENTRY(name, id, DISPATCH_PROPERTYPUT, member)
// The row with the null name stops the searches in DispatchGetIDsOfNames and DispatchInvoke, which
// get no row count.
#define END_DISPATCH_MAP()   \
  { nullptr, 0, 0, nullptr } \
  }                          \
  ;                          \
  return entries;            \
  }

// IDispatch for T (which derives from it) over T's dispatch map. No type information is
// offered.
template <class T, class Interface>
class IDispatchImpl : public Interface {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    return iTInfo == 0 ? E_NOTIMPL : DISP_E_BADINDEX;
  }
  // The locale is ignored, so a name resolves the same way for every caller.
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    return ::velmora::com::DispatchGetIDsOfNames(T::_GetDispatchEntries(), riid, names, count, ids);
  }
  STDMETHODIMP Invoke(DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excepInfo, UINT* argErr) override {
    // The cast to T* comes before the conversion to void*, because this base may lie at an offset
    // inside T and the thunk casts straight back to T.
    return ::velmora::com::DispatchInvoke(static_cast<T*>(this), T::_GetDispatchEntries(), dispid, riid,
                                          flags, params, result, excepInfo, argErr);
  }

 protected:
  // Protected, so an object cannot be deleted through a pointer to this base.
  ~IDispatchImpl() = default;
};
