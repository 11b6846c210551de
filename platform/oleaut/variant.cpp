// VARIANT life cycle and VariantChangeType.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "oleaut/varnumber.h"

using namespace oleaut;

namespace {

// VT_EMPTY, VT_NULL and VT_VARIANT are left out on purpose: IsValidVt has separate rules for them,
// and IsValidTarget admits the first two itself.
bool IsScalarBase(VARTYPE base) {
  switch (base) {
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
      return true;
    default:
      return false;
  }
}

// EMPTY and NULL carry no data, so there is nothing to point at or make an array of. VARIANT is
// the reverse: it is valid only by reference or as an array's element type, never as the plain
// type of a value.
bool IsValidVt(VARTYPE vt) {
  if (vt & (VT_VECTOR | VT_RESERVED)) return false;
  VARTYPE base = vt & VT_TYPEMASK;
  bool byref = vt & VT_BYREF, array = vt & VT_ARRAY;
  if (base == VT_EMPTY || base == VT_NULL) return !byref && !array;
  if (base == VT_VARIANT) return byref || array;
  return IsScalarBase(base);
}

// Bytes of a plain value held by reference.
size_t ValueSize(VARTYPE base) {
  switch (base) {
    case VT_I1:
    case VT_UI1:
      return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return 4;
    // Dereference deals with arrays, strings, objects and DECIMAL before it asks for a size, so
    // only the eight-byte types, such as VT_R8, VT_CY and VT_I8, end up here.
    default:
      return 8;
  }
}

// The length is taken in bytes, not characters, so embedded nulls and an odd byte count survive
// the copy. A null BSTR stays null and counts as success.
HRESULT CopyBstr(BSTR from, BSTR* to) {
  *to = nullptr;
  if (!from) return S_OK;
  *to = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(from), SysStringByteLen(from));
  return *to ? S_OK : E_OUTOFMEMORY;
}

// Copies a value that is not held by reference into an empty VARIANT.
HRESULT CopyValue(VARIANT* dest, const VARIANT* src) {
  // The whole structure is copied first, which also carries a DECIMAL, whose bytes overlap the
  // type field. After that only the pointers that dest must own are replaced or given a reference.
  std::memcpy(static_cast<void*>(dest), src, sizeof(VARIANT));
  VARTYPE vt = src->vt;
  HRESULT hr = S_OK;
  // A by-reference VARIANT does not own its target, so the copy simply shares the pointer.
  if (vt & VT_BYREF) return S_OK;
  if (vt & VT_ARRAY) {
    hr = SafeArrayCopy(src->parray, &dest->parray);
  } else if (vt == VT_BSTR) {
    hr = CopyBstr(src->bstrVal, &dest->bstrVal);
  } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (dest->punkVal) dest->punkVal->AddRef();
  }
  // Marking dest empty keeps a later VariantClear from releasing something the failed copy never
  // came to own.
  if (FAILED(hr)) dest->vt = VT_EMPTY;
  return hr;
}

// Reads the value a by-reference VARIANT points to into an empty VARIANT.
HRESULT Dereference(VARIANT* dest, const VARIANT* src) {
  // VT_ARRAY stays in base, so a reference to an array of VARIANTs goes to the array branch below
  // and not to the VT_VARIANT one.
  VARTYPE base = src->vt & ~VT_BYREF;
  if (!src->byref) return E_INVALIDARG;
  if (base == VT_VARIANT) {
    const VARIANT* inner = src->pvarVal;
    // Only one level of reference is followed. A VARIANT that points to another by-reference
    // VARIANT is refused, so a successful result is never by reference itself.
    if (inner->vt & VT_BYREF) return E_INVALIDARG;
    if (!IsValidVt(inner->vt)) return DISP_E_BADVARTYPE;
    return CopyValue(dest, inner);
  }
  // Callers may pass an uninitialized dest. From here on a failure leaves it VT_EMPTY, because the
  // type is set only at the end.
  VariantInit(dest);
  HRESULT hr = S_OK;
  if (base & VT_ARRAY) {
    hr = SafeArrayCopy(*src->pparray, &dest->parray);
  } else if (base == VT_BSTR) {
    hr = CopyBstr(*src->pbstrVal, &dest->bstrVal);
  } else if (base == VT_UNKNOWN || base == VT_DISPATCH) {
    // Both interface types share one slot of the union, so the IUnknown view serves for either.
    // The added reference belongs to dest.
    dest->punkVal = *src->ppunkVal;
    if (dest->punkVal) dest->punkVal->AddRef();
  } else if (base == VT_DECIMAL) {
    dest->decVal = *src->pdecVal;
  } else {
    std::memcpy(&dest->llVal, src->byref, ValueSize(base));
  }
  if (FAILED(hr)) return hr;
  // This has to follow the assignments above: storing decVal writes over the bytes that hold vt.
  dest->vt = base;
  return S_OK;
}

// A source value on its way to a numeric target; kind tells which of the other fields is filled.
// Text stays in parsed form until the target is known, so it is rounded once, at the target's own
// precision: no places for integers, four for CY, 28 for DECIMAL.
struct Number {
  enum Kind { ExactValue, Real, Text } kind = ExactValue;
  Exact exact;
  double real = 0;
  ParsedNumber parsed;
};

// Sorts the source by how exactly it can be held. Integers, BOOL, CY and DECIMAL become Exact,
// floating types and dates become Real, and a BSTR is parsed with the locale's separators.
// VT_NULL, objects and errors end in a type mismatch.
HRESULT NumberOf(const VARIANT* s, LCID lcid, Number* n) {
  switch (s->vt) {
    case VT_EMPTY:
      n->exact = ExactFromInt(0);
      return S_OK;
    case VT_I1:
      n->exact = ExactFromInt(s->cVal);
      return S_OK;
    case VT_UI1:
      n->exact = ExactFromInt(s->bVal);
      return S_OK;
    case VT_I2:
      n->exact = ExactFromInt(s->iVal);
      return S_OK;
    case VT_UI2:
      n->exact = ExactFromInt(s->uiVal);
      return S_OK;
    case VT_I4:
      n->exact = ExactFromInt(s->lVal);
      return S_OK;
    case VT_UI4:
      n->exact = ExactFromInt(s->ulVal);
      return S_OK;
    case VT_INT:
      n->exact = ExactFromInt(s->intVal);
      return S_OK;
    case VT_UINT:
      n->exact = ExactFromInt(s->uintVal);
      return S_OK;
    case VT_I8:
      n->exact = ExactFromInt(s->llVal);
      return S_OK;
    case VT_UI8:
      n->exact = ExactFromInt(s->ullVal);
      return S_OK;
    // boolVal is signed, so VARIANT_TRUE enters as -1 and converts to -1 in signed targets.
    case VT_BOOL:
      n->exact = ExactFromInt(s->boolVal);
      return S_OK;
    case VT_CY:
      n->exact = ExactFromCy(s->cyVal);
      return S_OK;
    case VT_DECIMAL:
      // The scale comes from the caller's memory and is checked here, since ExactFromDec takes it
      // over unchecked.
      if (s->decVal.scale > 28) return E_INVALIDARG;
      n->exact = ExactFromDec(s->decVal);
      return S_OK;
    case VT_R4:
      n->kind = Number::Real;
      n->real = s->fltVal;
      return S_OK;
    case VT_R8:
      n->kind = Number::Real;
      n->real = s->dblVal;
      return S_OK;
    case VT_DATE:
      n->kind = Number::Real;
      n->real = s->date;
      return S_OK;
    case VT_BSTR:
      n->kind = Number::Text;
      return ParseNumber(s->bstrVal ? s->bstrVal : u"", GetLocaleFormat(lcid, 0), &n->parsed);
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// Each path rounds ties to the even neighbour before the range check: 2.5 gives 2 and 3.5 gives 4,
// whether the source is a double, a DECIMAL or text.
HRESULT ToInteger(const Number& n, I128 lo, I128 hi, I128* out) {
  switch (n.kind) {
    case Number::Real:
      return IntFromDouble(n.real, lo, hi, out);
    case Number::Text: {
      Exact e;
      HRESULT hr = ExactFromParsed(n.parsed, 0, &e);
      if (FAILED(hr)) return hr;
      return IntFromExact(e, lo, hi, out);
    }
    default:
      return IntFromExact(n.exact, lo, hi, out);
  }
}

HRESULT ToDouble(const Number& n, double* out) {
  switch (n.kind) {
    case Number::Real:
      *out = n.real;
      return S_OK;
    case Number::Text:
      return DoubleFromParsed(n.parsed, out);
    default:
      *out = DoubleFromExact(n.exact);
      return S_OK;
  }
}

// Integers take the default branch through NumberOf. The type of out is set only once the BSTR
// exists, so a failure leaves out empty.
HRESULT ToText(VARIANT* out, const VARIANT* s, LCID lcid, USHORT flags) {
  char16_t decimal = GetLocaleFormat(lcid, 0).decimal;
  std::u16string text;
  switch (s->vt) {
    case VT_EMPTY:
      break;
    case VT_BOOL:
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
        text = s->boolVal ? u"True" : u"False";
      else
        text = TextFromInt(s->boolVal);
      break;
    // Seven digits are what a float holds reliably. With the 15 used for VT_R8, the float nearest
    // 0.1 would print as 0.100000001490116.
    case VT_R4:
      text = TextFromDouble(s->fltVal, 7, decimal);
      break;
    case VT_R8:
      text = TextFromDouble(s->dblVal, 15, decimal);
      break;
    case VT_CY:
      text = TextFromExact(ExactFromCy(s->cyVal), decimal);
      break;
    case VT_DECIMAL:
      if (s->decVal.scale > 28) return E_INVALIDARG;
      text = TextFromExact(ExactFromDec(s->decVal), decimal);
      break;
    case VT_DATE: {
      HRESULT hr = VarBstrFromDate(s->date, lcid, 0, &out->bstrVal);
      if (SUCCEEDED(hr)) out->vt = VT_BSTR;
      return hr;
    }
    default: {
      Number n;
      HRESULT hr = NumberOf(s, lcid, &n);
      // Only exact values can be printed below, so everything else is reported as a type mismatch,
      // whatever code NumberOf gave.
      if (FAILED(hr) || n.kind != Number::ExactValue) return DISP_E_TYPEMISMATCH;
      text = TextFromExact(n.exact, decimal);
      break;
    }
  }
  HRESULT hr = MakeBstr(text, &out->bstrVal);
  if (SUCCEEDED(hr)) out->vt = VT_BSTR;
  return hr;
}

// The contract for both functions: s is not by reference, out has been initialized to VT_EMPTY,
// and out receives its type only when its value is in place, so there is nothing to release after
// a failure. depth counts the default properties already followed.
HRESULT Coerce(VARIANT* out, const VARIANT* s, LCID lcid, USHORT flags, VARTYPE vt, int depth);

// An object converts to a plain value through its default property.
HRESULT CoerceDispatch(VARIANT* out, const VARIANT* s, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
  IDispatch* disp = s->pdispVal;
  // Asking for IUnknown needs no default property. The reference from QueryInterface passes to
  // out, and a null object converts to a null pointer with success.
  if (vt == VT_UNKNOWN) {
    IUnknown* unk = nullptr;
    if (disp) {
      HRESULT hr = disp->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk));
      if (FAILED(hr)) return hr;
    }
    out->punkVal = unk;
    out->vt = VT_UNKNOWN;
    return S_OK;
  }
  // With depth above zero the object was itself the default property of another object. Stopping
  // here prevents an endless chain of objects that return objects.
  if (!disp || (flags & VARIANT_NOVALUEPROP) || depth > 0) return DISP_E_TYPEMISMATCH;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT value;
  VariantInit(&value);
  HRESULT hr =
      disp->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  VARIANT plain;
  VariantInit(&plain);
  // A by-reference result is read into a copy that plain owns; otherwise the value itself is moved
  // there.
  if (value.vt & VT_BYREF) {
    hr = Dereference(&plain, &value);
  } else {
    std::memcpy(static_cast<void*>(&plain), &value, sizeof(VARIANT));
    // After the byte copy both variables hold the same pointers. Resetting value without releasing
    // anything makes plain the sole owner, so the two clears below cannot free the same thing
    // twice.
    VariantInit(&value);
  }
  // A property that already has the wanted type is copied as it is; any other goes back through
  // Coerce one level deeper.
  if (SUCCEEDED(hr))
    hr = plain.vt == vt ? VariantCopy(out, &plain) : Coerce(out, &plain, lcid, flags, vt, depth + 1);
  VariantClear(&plain);
  VariantClear(&value);
  return hr;
}

// The order of the tests matters. Arrays, Empty and Null, and objects are settled first, then text
// and BOOL targets, so that the numeric part at the end sees only plain values.
HRESULT Coerce(VARIANT* out, const VARIANT* s, LCID lcid, USHORT flags, VARTYPE vt, int depth) {
  VARTYPE from = s->vt;
  // Equal types are copied before any rule is applied, so arrays, errors and objects can all be
  // "converted" to their own type.
  if (from == vt) return VariantCopy(out, s);
  if (vt & VT_ARRAY) {
    if (from == VT_BSTR && vt == (VT_ARRAY | VT_UI1)) {
      HRESULT hr = VectorFromBstr(s->bstrVal, &out->parray);
      if (SUCCEEDED(hr)) out->vt = vt;
      return hr;
    }
    return DISP_E_TYPEMISMATCH;
  }
  // Byte arrays, signed or unsigned, turn into a BSTR. No other change of an array's type is
  // supported.
  if (from & VT_ARRAY) {
    if (vt == VT_BSTR && (from == (VT_ARRAY | VT_UI1) || from == (VT_ARRAY | VT_I1))) {
      HRESULT hr = BstrFromVector(s->parray, &out->bstrVal);
      if (SUCCEEDED(hr)) out->vt = VT_BSTR;
      return hr;
    }
    return DISP_E_TYPEMISMATCH;
  }
  // The value is simply dropped. This comes before the VT_NULL test below, so Null can still
  // become Empty.
  if (vt == VT_EMPTY || vt == VT_NULL) {
    if (from == VT_ERROR || from == VT_UNKNOWN || from == VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    out->vt = vt;
    return S_OK;
  }
  if (from == VT_NULL) return DISP_E_TYPEMISMATCH;
  if (from == VT_DISPATCH) return CoerceDispatch(out, s, lcid, flags, vt, depth);
  if (from == VT_UNKNOWN) {
    if (vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    IDispatch* disp = nullptr;
    // A null pointer skips the query and gives a null VT_DISPATCH, with success.
    if (s->punkVal && FAILED(s->punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp))))
      return DISP_E_TYPEMISMATCH;
    out->pdispVal = disp;
    out->vt = VT_DISPATCH;
    return S_OK;
  }
  // Object sources have returned by now, so this refuses plain values as objects and any
  // conversion to or from an error code.
  if (vt == VT_UNKNOWN || vt == VT_DISPATCH || vt == VT_ERROR || from == VT_ERROR) return DISP_E_TYPEMISMATCH;
  if (vt == VT_BSTR) return ToText(out, s, lcid, flags);
  if (vt == VT_BOOL) {
    if (from == VT_BSTR) {
      HRESULT hr = VarBoolFromStr(s->bstrVal ? s->bstrVal : u"", lcid, 0, &out->boolVal);
      if (SUCCEEDED(hr)) out->vt = VT_BOOL;
      return hr;
    }
    Number n;
    HRESULT hr = NumberOf(s, lcid, &n);
    if (FAILED(hr)) return hr;
    // No rounding takes place: 0.4 is True here, although it converts to 0 as an integer. Text was
    // handled above, so whatever is not Real is in n.exact.
    out->boolVal = (n.kind == Number::Real ? n.real != 0 : !IsZero(n.exact)) ? VARIANT_TRUE : VARIANT_FALSE;
    out->vt = VT_BOOL;
    return S_OK;
  }
  // Date text has its own parser. Numbers become dates further down, where the double is taken as
  // the date value.
  if (vt == VT_DATE && from == VT_BSTR) {
    HRESULT hr = VarDateFromStr(s->bstrVal ? s->bstrVal : u"", lcid, 0, &out->date);
    if (SUCCEEDED(hr)) out->vt = VT_DATE;
    return hr;
  }

  Number n;
  HRESULT hr = NumberOf(s, lcid, &n);
  if (FAILED(hr)) return hr;
  I128 v = 0;
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8: {
      // 128 bits hold the limits of both the signed and the unsigned 64-bit types, so one range
      // check serves all ten targets. lo stays 0 for the unsigned ones.
      I128 lo = 0, hi = 0;
      switch (vt) {
        case VT_I1:
          lo = -128;
          hi = 127;
          break;
        case VT_UI1:
          hi = 255;
          break;
        case VT_I2:
          lo = -32768;
          hi = 32767;
          break;
        case VT_UI2:
          hi = 65535;
          break;
        case VT_I4:
        case VT_INT:
          lo = -2147483648LL;
          hi = 2147483647LL;
          break;
        case VT_UI4:
        case VT_UINT:
          hi = 4294967295LL;
          break;
        case VT_I8:
          lo = -(I128(1) << 63);
          hi = (I128(1) << 63) - 1;
          break;
        default:
          hi = (I128(1) << 64) - 1;
          break;
      }
      // True is all bits set, in unsigned targets too.
      if (from == VT_BOOL && lo == 0 && s->boolVal < 0)
        v = hi;
      else if (FAILED(hr = ToInteger(n, lo, hi, &v)))
        return hr;
      // Clears all eight bytes first, so a narrow result leaves no stray bytes beside it. The
      // casts below lose nothing, because v is already within the target's range.
      out->llVal = 0;
      switch (vt) {
        case VT_I1:
          out->cVal = CHAR(v);
          break;
        case VT_UI1:
          out->bVal = BYTE(v);
          break;
        case VT_I2:
          out->iVal = SHORT(v);
          break;
        case VT_UI2:
          out->uiVal = USHORT(v);
          break;
        case VT_I4:
        case VT_INT:
          out->lVal = LONG(v);
          break;
        case VT_UI4:
        case VT_UINT:
          out->ulVal = ULONG(v);
          break;
        case VT_I8:
          out->llVal = LONGLONG(v);
          break;
        default:
          out->ullVal = ULONGLONG(v);
          break;
      }
      out->vt = vt;
      return S_OK;
    }
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
      double d;
      if (FAILED(hr = ToDouble(n, &d))) return hr;
      if (vt == VT_R4) {
        // Only finite values that are too large are refused; an infinity or NaN passes through to
        // the float.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
        out->fltVal = FLOAT(d);
      } else if (vt == VT_DATE) {
        // Written as a negated range test so that NaN fails too. Dates count in days, so the upper
        // limit lies one second past DATE_MAX and is itself excluded.
        if (!(d >= DATE_MIN && d < DATE_MAX + 1.0 / 86400)) return DISP_E_OVERFLOW;
        out->date = d;
      } else {
        out->dblVal = d;
      }
      out->vt = vt;
      return S_OK;
    }
    case VT_CY: {
      if (n.kind == Number::Real) {
        hr = CyFromDouble(n.real, &out->cyVal);
      } else {
        Exact e = n.exact;
        // Four places is the scale of CY. The text "1.00005" is a tie at that scale and rounds to
        // the even 1.0000.
        if (n.kind == Number::Text && FAILED(hr = ExactFromParsed(n.parsed, 4, &e))) return hr;
        hr = CyFromExact(e, &out->cyVal);
      }
      if (SUCCEEDED(hr)) out->vt = VT_CY;
      return hr;
    }
    case VT_DECIMAL: {
      DECIMAL dec;
      // NumberOf has widened the float to a double, and the 15 digits DecFromDouble keeps would
      // expose its binary error, so the original float is used.
      if (from == VT_R4) {
        hr = VarDecFromR4(s->fltVal, &dec);
      } else if (n.kind == Number::Real) {
        hr = DecFromDouble(n.real, &dec);
      } else {
        Exact e = n.exact;
        if (n.kind == Number::Text && FAILED(hr = ExactFromParsed(n.parsed, 28, &e))) return hr;
        hr = DecFromExact(e, &dec);
      }
      if (FAILED(hr)) return hr;
      // decVal overlaps vt, so the type must be written after it.
      out->decVal = dec;
      out->vt = VT_DECIMAL;
      return S_OK;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

// A result owns its value, so by-reference targets are refused. A bare VT_VARIANT fails as well,
// since it is not a scalar base, but an array of VARIANTs passes.
bool IsValidTarget(VARTYPE vt) {
  if (vt & (VT_BYREF | VT_VECTOR | VT_RESERVED)) return false;
  if (vt & VT_ARRAY) return IsValidVt(vt);
  return vt == VT_EMPTY || vt == VT_NULL || IsScalarBase(vt);
}

}  // namespace

// Old contents are overwritten without being looked at or released, so use this on fresh memory
// and VariantClear on a VARIANT that holds a value.
void VariantInit(VARIANTARG* pvarg) {
  if (!pvarg) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

// Releases only what the VARIANT owns: a by-reference value is forgotten and its target left
// alone. An invalid type is refused before any pointer is touched.
HRESULT VariantClear(VARIANTARG* pvarg) {
  if (!pvarg) return E_INVALIDARG;
  VARTYPE vt = pvarg->vt;
  if (!IsValidVt(vt)) return DISP_E_BADVARTYPE;
  if (!(vt & VT_BYREF)) {
    if (vt & VT_ARRAY) {
      HRESULT hr = SafeArrayDestroy(pvarg->parray);
      // When the array cannot be destroyed, the VARIANT keeps it and its type, so the caller still
      // owns it.
      if (FAILED(hr)) return hr;
    } else if (vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
      if (pvarg->punkVal) pvarg->punkVal->Release();
    }
  }
  pvarg->vt = VT_EMPTY;
  pvarg->llVal = 0;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (!pvargDest || !pvargSrc) return E_INVALIDARG;
  if (!IsValidVt(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  // Must come before the clear, which would release the very value about to be copied.
  if (pvargDest == pvargSrc) return S_OK;
  HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) return hr;
  // The old value is already gone here, so a failed copy leaves the destination empty.
  return CopyValue(pvargDest, pvargSrc);
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (!pvarDest || !pvargSrc) return E_INVALIDARG;
  if (!IsValidVt(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (!(pvargSrc->vt & VT_BYREF)) return VariantCopy(pvarDest, pvargSrc);
  // Read first: the destination may be the source itself.
  VARIANT value;
  HRESULT hr = Dereference(&value, pvargSrc);
  if (FAILED(hr)) return hr;
  hr = VariantClear(pvarDest);
  if (FAILED(hr)) {
    VariantClear(&value);
    return hr;
  }
  // Ownership moves with the bytes, so value must not be cleared afterwards.
  std::memcpy(static_cast<void*>(pvarDest), &value, sizeof(VARIANT));
  return S_OK;
}

// Works on local copies throughout, so pvargDest may be the same VARIANT as pvarSrc, or the one it
// refers to.
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                            VARTYPE vt) {
  if (!pvargDest || !pvarSrc) return E_INVALIDARG;
  if (!IsValidVt(pvarSrc->vt) || !IsValidTarget(vt)) return DISP_E_BADVARTYPE;
  VARIANT plain;
  VariantInit(&plain);
  const VARIANT* source = pvarSrc;
  if (pvarSrc->vt & VT_BYREF) {
    HRESULT hr = Dereference(&plain, pvarSrc);
    if (FAILED(hr)) return hr;
    source = &plain;
  }
  VARIANT result;
  VariantInit(&result);
  HRESULT hr = Coerce(&result, source, lcid, wFlags, vt, 0);
  // Frees the copy made for a by-reference source; for other sources plain is still empty and this
  // does nothing. The result never shares ownership with it.
  VariantClear(&plain);
  if (FAILED(hr)) return hr;
  // The destination changes only when the conversion succeeded.
  hr = VariantClear(pvargDest);
  // The destination could not be released, so the converted value is dropped to avoid a leak.
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  std::memcpy(static_cast<void*>(pvargDest), &result, sizeof(VARIANT));
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}
