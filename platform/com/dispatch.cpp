/*
 * Resolves names to dispatch identifiers and runs calls against a table that ends at a null name.
 * DispatchInvoke picks the row by identifier and kind of call, then DispatchCall runs its invoker
 * and turns member failures into exception information. The invoker uses ConvertDispatchArgs to
 * get typed copies of the arguments and ClearDispatchArgs to free them after the call.
 */
#include "com/dispatch.h"

namespace velmora::com {

namespace {

char16_t Fold(char16_t c) {
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  // Covers the accented Latin-1 letters, such as 0xE9 to 0xC9. 0xF7 is the division sign, not a
  // letter, and subtracting 32 would make it equal to the multiplication sign 0xD7.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
  return c;
}

bool SameName(const char16_t* a, const char16_t* b) {
  for (; *a && *b; ++a, ++b)
    if (Fold(*a) != Fold(*b)) return false;
  // The loop stops at the first terminator, so this holds just when both strings ended: "Name"
  // against "Names" compares 0 with 's' and fails.
  return *a == *b;
}

}  // namespace

HRESULT DispatchGetIDsOfNames(const DispatchEntry* entries, REFIID riid, LPOLESTR* names, UINT count,
                              DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (!names || !ids) return E_POINTER;
  if (count == 0) return S_OK;
  HRESULT hr = S_OK;
  // Doubles as the not-found mark tested after the loop, so a row whose dispid is DISPID_UNKNOWN
  // would be reported as unknown.
  ids[0] = DISPID_UNKNOWN;
  for (const DispatchEntry* e = entries; e->name; ++e)
    if (names[0] && SameName(e->name, names[0])) {
      ids[0] = e->dispid;
      break;
    }
  if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  // Parameters are not named in the table.
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT ConvertDispatchArgs(DISPPARAMS* params, const VARTYPE* types, UINT count, VARIANT* converted,
                            UINT* argErr) {
  // All elements are initialised before any conversion, so that the clean-up after a failure part
  // way can clear the whole array.
  for (UINT i = 0; i < count; ++i) VariantInit(&converted[i]);
  for (UINT i = 0; i < count; ++i) {
    // With count 3, i = 0 reads rgvarg[2] and i = 2 reads rgvarg[0], so converted ends up in
    // declaration order. The caller must have checked that rgvarg holds count elements.
    UINT at = count - 1 - i;  // rgvarg holds the last argument first
    const VARIANT& source = params->rgvarg[at];
    // VT_VARIANT is no target for VariantChangeType; such a parameter gets a copy with any
    // by-reference value followed.
    HRESULT hr = types[i] == VT_VARIANT ? VariantCopyInd(&converted[i], &source)
                                        : VariantChangeType(&converted[i], &source, 0, types[i]);
    if (FAILED(hr)) {
      ClearDispatchArgs(converted, count);
      if (argErr) *argErr = at;
      return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
    }
  }
  return S_OK;
}

void ClearDispatchArgs(VARIANT* converted, UINT count) {
  for (UINT i = 0; i < count; ++i) VariantClear(&converted[i]);
}

HRESULT DispatchInvoke(void* self, const DispatchEntry* entries, DISPID dispid, REFIID riid, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  if (!params) params = &none;
  if (params->cArgs && !params->rgvarg) return E_INVALIDARG;
  bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  // Only a property put names its argument, and only as DISPID_PROPERTYPUT.
  if (params->cNamedArgs > 1 ||
      (params->cNamedArgs == 1 &&
       (!put || !params->rgdispidNamedArgs || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)))
    return DISP_E_NONAMEDARGS;
  const DispatchEntry* match = nullptr;
  for (const DispatchEntry* e = entries; e->name; ++e) {
    if (e->dispid != dispid) continue;
    // A put by reference also looks for a DISPATCH_PROPERTYPUT row. Rows for get and put may share
    // a dispid, so a row of the wrong kind is passed over and the search goes on.
    WORD wanted = put ? DISPATCH_PROPERTYPUT : WORD(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET));
    // Callers that do not know whether a name is a method or a property ask for both.
    if (e->flags & wanted) {
      match = e;
      break;
    }
  }
  if (!match) return DISP_E_MEMBERNOTFOUND;
  // Leaves the result empty if the member fails or returns no value. VariantInit does not free
  // earlier contents.
  if (result) VariantInit(result);
  return DispatchCall(match->invoke, self, params, put ? nullptr : result, excepInfo, argErr);
}

HRESULT DispatchCall(DispatchInvoker invoke, void* self, DISPPARAMS* params, VARIANT* result,
                     EXCEPINFO* excepInfo, UINT* argErr) {
  // Drops error information left by an earlier call, which would otherwise be reported as this
  // member's.
  SetErrorInfo(0, nullptr);
  const HRESULT hr = invoke(self, params, result, argErr);
  // These three codes describe the caller's arguments and pass through unchanged, even when the
  // member itself returns them.
  if (FAILED(hr) && hr != DISP_E_BADPARAMCOUNT && hr != DISP_E_TYPEMISMATCH && hr != DISP_E_OVERFLOW) {
    if (excepInfo) {
      std::memset(excepInfo, 0, sizeof *excepInfo);
      excepInfo->scode = hr;
      IErrorInfo* info = nullptr;
      // GetErrorInfo hands over the thread's error object, hence the Release below. Without one,
      // just scode is set and the other fields stay zero.
      if (GetErrorInfo(0, &info) == S_OK && info) {
        info->GetSource(&excepInfo->bstrSource);
        info->GetDescription(&excepInfo->bstrDescription);
        info->GetHelpFile(&excepInfo->bstrHelpFile);
        info->GetHelpContext(&excepInfo->dwHelpContext);
        info->Release();
      }
    }
    return DISP_E_EXCEPTION;
  }
  return hr;
}

}  // namespace velmora::com
