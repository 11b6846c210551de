// OLE Automation: BSTR, VARIANT, SAFEARRAY, DECIMAL, CY, DATE and their conversions, with the memory
// layouts and results of the Windows originals, since callers read raw bytes and store values in files.
#pragma once

#include "oleaut/unknown.h"
#include "win32/errors.h"
#include "win32/types.h"

// ---- Locales understood by the conversions ------------------------------------------------------
#ifndef LOCALE_NEUTRAL
#define LOCALE_NEUTRAL 0x0000
#endif
#ifndef LOCALE_INVARIANT
// The guards in this block let a definition from an earlier header stand.
#define LOCALE_INVARIANT 0x007F
#endif
#ifndef LOCALE_USER_DEFAULT
#define LOCALE_USER_DEFAULT 0x0400
#endif
#ifndef LOCALE_SYSTEM_DEFAULT
#define LOCALE_SYSTEM_DEFAULT 0x0800
#endif
#ifndef LOCALE_NOUSEROVERRIDE
// This and LOCALE_USE_NLS are flag bits combined with a locale number: 0x80000400 is the user
// default without the user's overrides. Mask them off before comparing locales.
#define LOCALE_NOUSEROVERRIDE 0x80000000
#endif
#ifndef LOCALE_USE_NLS
#define LOCALE_USE_NLS 0x10000000
#endif

#ifndef DISP_E_ARRAYISLOCKED
// The cast makes the literal a signed HRESULT; its top bit marks failure, which is what FAILED
// tests.
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000DL)
#endif
#ifndef DISP_E_BADVARTYPE
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)
#endif
#ifndef DISP_E_OVERFLOW
#define DISP_E_OVERFLOW ((HRESULT)0x8002000AL)
#endif
#ifndef DISP_E_TYPEMISMATCH
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#endif
#ifndef DISP_E_BADINDEX
#define DISP_E_BADINDEX ((HRESULT)0x8002000BL)
#endif
#ifndef DISP_E_DIVBYZERO
// VarDecDiv returns this for any divisor with a zero mantissa, whatever its scale or sign.
#define DISP_E_DIVBYZERO ((HRESULT)0x80020012L)
#endif

// ---- Scalar types -------------------------------------------------------------------------------
typedef double DATE;
typedef LONGLONG LONG64;
typedef ULONGLONG ULONG64;

// Currency: a 64-bit integer scaled by 10,000.
union CY {
  // The halves view the same eight bytes as int64, low half first, so they match only on a
  // little-endian machine. An amount of 1.5 is stored as int64 15000.
  struct {
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
};
typedef CY CURRENCY;

// 96-bit unsigned mantissa, a power-of-ten scale (0..28) and a sign byte.
struct DECIMAL {
  // Inside a VARIANT these two bytes are the vt field, so copying a whole DECIMAL copies the type
  // tag with it.
  USHORT wReserved;
  union {
    // The value is the mantissa divided by 10^scale, negated if the sign byte is DECIMAL_NEG. For
    // -1.25 the mantissa is 125, scale 2 and sign 0x80.
    struct {
      BYTE scale;
      BYTE sign;
    };
    USHORT signscale;
  };
  ULONG Hi32;
  union {
    // Lo32 comes first so that the pair lines up with Lo64 on a little-endian machine. The full
    // mantissa is Hi32 * 2^64 + Lo64.
    struct {
      ULONG Lo32;
      ULONG Mid32;
    };
    ULONGLONG Lo64;
  };
};
typedef DECIMAL* LPDECIMAL;
#define DECIMAL_NEG ((BYTE)0x80)
// Leaves wReserved alone, so clearing the decVal of a VARIANT keeps its vt. The do/while wrapper
// makes the macro a single statement, usable in an unbraced if; dec is evaluated three times.
#define DECIMAL_SETZERO(dec) \
  do {                       \
    (dec).Lo64 = 0;          \
    (dec).Hi32 = 0;          \
    (dec).signscale = 0;     \
  } while (0)

struct UDATE {
  SYSTEMTIME st;
  USHORT wDayOfYear;
};

// ---- Variant types ------------------------------------------------------------------------------
enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  VT_INT_PTR = 37,
  VT_UINT_PTR = 38,
  VT_FILETIME = 64,
  VT_BLOB = 65,
  VT_STREAM = 66,
  VT_STORAGE = 67,
  VT_STREAMED_OBJECT = 68,
  VT_STORED_OBJECT = 69,
  VT_BLOB_OBJECT = 70,
  VT_CF = 71,
  VT_CLSID = 72,
  VT_VERSIONED_STREAM = 73,
  VT_BSTR_BLOB = 0x0fff,
  // From here on the values are flag bits combined with a base type: an array of VT_I4 is 0x2003,
  // and masking with VT_TYPEMASK gives back 3.
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_ILLEGAL = 0xffff,
  // Equal to VT_TYPEMASK and VT_BSTR_BLOB, so only one of the three can be a case label in a
  // switch.
  VT_ILLEGALMASKED = 0x0fff,
  VT_TYPEMASK = 0x0fff
};

// ---- SAFEARRAY ----------------------------------------------------------------------------------
struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};
typedef SAFEARRAYBOUND* LPSAFEARRAYBOUND;

// rgsabound holds the bounds in reverse order: rgsabound[0] is the last dimension given to
// SafeArrayCreate (the one varying slowest in memory), rgsabound[cDims - 1] the first.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  // Size of one element in bytes, not of the whole data block.
  ULONG cbElements;
  // A count, not a flag: locks nest, and each one needs its own unlock.
  ULONG cLocks;
  PVOID pvData;
  // Declared with one entry but used with cDims of them, so the descriptor extends past
  // sizeof(SAFEARRAY). Three dimensions need room for two more bounds, and copying the struct by
  // value would lose them.
  SAFEARRAYBOUND rgsabound[1];
};
typedef SAFEARRAY* LPSAFEARRAY;

// Feature bits for fFeatures, combined with OR. The BSTR, UNKNOWN, DISPATCH and VARIANT bits mark
// elements that hold resources, which must be released one by one rather than just freed as
// memory.
#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800
// Exactly the bits that none of the flags above use.
#define FADF_RESERVED 0xF008

// ---- VARIANT ------------------------------------------------------------------------------------
struct IRecordInfo;

// 16 bytes on 32-bit systems, 24 on 64-bit (the record pair is two pointers); decVal overlays the
// whole head, so vt must be written after decVal.
struct tagVARIANT {
  union {
    struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      // Plain members hold the value itself; the pointer members after pbVal mostly serve
      // VT_BYREF, where the variant refers to storage it does not own.
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        tagVARIANT* pvarVal;
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        // These two pointers are what makes the struct 24 bytes on 64-bit systems: 8 for the head
        // and 16 for the pair.
        struct {
          PVOID pvRecord;
          IRecordInfo* pRecInfo;
        };
      };
    };
    // Its fields fall on the head: wReserved on vt, scale and sign on wReserved1, Hi32 on
    // wReserved2 and wReserved3, and Lo64 on llVal.
    DECIMAL decVal;
  };
};
typedef VARIANT* LPVARIANT;
typedef VARIANTARG* LPVARIANTARG;

// Stops the build if a type in win32/types.h has a size that would break the byte layouts.
static_assert(sizeof(DECIMAL) == 16 && sizeof(CY) == 8);
static_assert(sizeof(VARIANT) == (sizeof(void*) == 8 ? 24 : 16));

// The accessors take a pointer and yield an lvalue, so they serve for reading and assigning. They
// do not look at or set vt; the caller keeps the two in step.
#define V_VT(X) ((X)->vt)
// This and the next two yield the masked bit, such as 0x4000, not 1, so test for nonzero rather
// than comparing with TRUE.
#define V_ISBYREF(X) (V_VT(X) & VT_BYREF)
#define V_ISARRAY(X) (V_VT(X) & VT_ARRAY)
#define V_ISVECTOR(X) (V_VT(X) & VT_VECTOR)
#define V_NONE(X) V_I2(X)
#define V_UI1(X) ((X)->bVal)
#define V_UI1REF(X) ((X)->pbVal)
#define V_I1(X) ((X)->cVal)
#define V_I1REF(X) ((X)->pcVal)
#define V_I2(X) ((X)->iVal)
#define V_I2REF(X) ((X)->piVal)
#define V_UI2(X) ((X)->uiVal)
#define V_UI2REF(X) ((X)->puiVal)
#define V_I4(X) ((X)->lVal)
#define V_I4REF(X) ((X)->plVal)
#define V_UI4(X) ((X)->ulVal)
#define V_UI4REF(X) ((X)->pulVal)
#define V_I8(X) ((X)->llVal)
#define V_I8REF(X) ((X)->pllVal)
#define V_UI8(X) ((X)->ullVal)
#define V_UI8REF(X) ((X)->pullVal)
#define V_INT(X) ((X)->intVal)
#define V_INTREF(X) ((X)->pintVal)
#define V_UINT(X) ((X)->uintVal)
#define V_UINTREF(X) ((X)->puintVal)
#define V_R4(X) ((X)->fltVal)
#define V_R4REF(X) ((X)->pfltVal)
#define V_R8(X) ((X)->dblVal)
#define V_R8REF(X) ((X)->pdblVal)
#define V_BOOL(X) ((X)->boolVal)
#define V_BOOLREF(X) ((X)->pboolVal)
#define V_ERROR(X) ((X)->scode)
#define V_ERRORREF(X) ((X)->pscode)
#define V_CY(X) ((X)->cyVal)
#define V_CYREF(X) ((X)->pcyVal)
#define V_DATE(X) ((X)->date)
#define V_DATEREF(X) ((X)->pdate)
#define V_BSTR(X) ((X)->bstrVal)
#define V_BSTRREF(X) ((X)->pbstrVal)
#define V_UNKNOWN(X) ((X)->punkVal)
#define V_UNKNOWNREF(X) ((X)->ppunkVal)
#define V_DISPATCH(X) ((X)->pdispVal)
#define V_DISPATCHREF(X) ((X)->ppdispVal)
#define V_VARIANTREF(X) ((X)->pvarVal)
#define V_ARRAY(X) ((X)->parray)
#define V_ARRAYREF(X) ((X)->pparray)
#define V_BYREF(X) ((X)->byref)
// Assigning through this overwrites vt with the decimal's wReserved, so set V_VT afterwards.
#define V_DECIMAL(X) ((X)->decVal)
#define V_DECIMALREF(X) ((X)->pdecVal)
#define V_RECORD(X) ((X)->pvRecord)
#define V_RECORDINFO(X) ((X)->pRecInfo)

// VariantChangeType(Ex) flags.
#define VARIANT_NOVALUEPROP 0x01
// These bits are not interchangeable with the VAR_ flags below: 0x10 means local booleans in both
// sets, but 0x02 is VARIANT_ALPHABOOL here and VAR_DATEVALUEONLY there.
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_CALENDAR_HIJRI 0x08
#define VARIANT_LOCALBOOL 0x10
#define VARIANT_CALENDAR_THAI 0x20
#define VARIANT_CALENDAR_GREGORIAN 0x40
#define VARIANT_USE_NLS 0x80

// VarXxxFromYyy flags.
#define VAR_TIMEVALUEONLY ((DWORD)0x00000001)
#define VAR_DATEVALUEONLY ((DWORD)0x00000002)
#define VAR_VALIDDATE ((DWORD)0x00000004)
#define VAR_CALENDAR_HIJRI ((DWORD)0x00000008)
#define VAR_LOCALBOOL ((DWORD)0x00000010)
#define VAR_FORMAT_NOSUBSTITUTE ((DWORD)0x00000020)
#define VAR_FOURDIGITYEARS ((DWORD)0x00000040)

// Results of VarDecCmp / VarCyCmp.
#define VARCMP_LT 0
// The three orderings are consecutive, so subtracting VARCMP_EQ from a result gives -1, 0 or 1.
// Rule out a failure code first.
#define VARCMP_EQ 1
#define VARCMP_GT 2
#define VARCMP_NULL 3

// The DATE range: 0100-01-01 to 9999-12-31 23:59:59.
#define DATE_MIN (-657434.0)
// The fraction is 86399 / 86400, the last whole second of the day.
#define DATE_MAX 2958465.99998843

// ---- BSTR ---------------------------------------------------------------------------------------
// A BSTR points just past a 32-bit byte count and is always followed by a NUL unit; NULL is empty.
BSTR SysAllocString(const OLECHAR* psz);
// The length is in characters and the source need not end in a NUL. The result belongs to the
// caller and is released with SysFreeString, not free.
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);
// This and SysReAllocStringLen return TRUE or FALSE, not an HRESULT, so SUCCEEDED would accept a
// failure.
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);
void SysFreeString(BSTR bstrString);
UINT SysStringLen(BSTR pbstr);
// Counts bytes without the terminator, while SysStringLen counts characters; neither stops at an
// embedded NUL.
UINT SysStringByteLen(BSTR bstr);

// Writes a new string to *pbstrResult without freeing what was there, so passing one of the
// operands as the result would leak it.
HRESULT VarBstrCat(BSTR bstrLeft, BSTR bstrRight, BSTR* pbstrResult);
// VARCMP_LT/EQ/GT by code units; NULL equals the empty string.
HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID lcid, ULONG dwFlags);

// ---- VARIANT ------------------------------------------------------------------------------------
void VariantInit(VARIANTARG* pvarg);
// Releases what the variant owns, so it needs a valid vt; a fresh variant must go through
// VariantInit first.
HRESULT VariantClear(VARIANTARG* pvarg);
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// Unlike VariantCopy, follows VT_BYREF so that the destination holds the value itself.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags,
                            VARTYPE vt);

// ---- SAFEARRAY ----------------------------------------------------------------------------------
// Bounds and indices are given leftmost dimension first; the leftmost index varies fastest in memory.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// For building an array in steps: allocate the descriptor, fill in the bounds and element size,
// then call SafeArrayAllocData, which sizes the block from them.
HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut);
HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut);
HRESULT SafeArrayAllocData(SAFEARRAY* psa);
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HRESULT SafeArrayDestroyData(SAFEARRAY* psa);
HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// nDim counts from 1, leftmost dimension first, the reverse of rgsabound: with two dimensions,
// nDim 1 is rgsabound[1].
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
// The upper bound is inclusive, so the element count is the upper bound minus the lower bound plus
// 1.
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
// Locks the array and returns its data pointer, so each successful call must be paired with
// SafeArrayUnaccessData.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// With zero lower bounds and sizes 2 by 3, index (1, 2) is element 1 + 2 * 2 = 5. Keep the array
// locked while using the pointer.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
// pv points to the element's value, except for BSTR, IUnknown and IDispatch arrays of PutElement,
// where pv is the string or interface pointer itself.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// Creates a new array with its own descriptor, which the caller destroys; SafeArrayCopyData
// instead fills an existing one.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
HRESULT SafeArrayCopyData(SAFEARRAY* psaSource, SAFEARRAY* psaTarget);
// Changes the last dimension (rgsabound[0]), the only one that can change without moving elements.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
HRESULT SafeArraySetIID(SAFEARRAY* psa, REFGUID guid);
HRESULT SafeArrayGetIID(SAFEARRAY* psa, GUID* pguid);
HRESULT BstrFromVector(SAFEARRAY* psa, BSTR* pbstr);
HRESULT VectorFromBstr(BSTR bstr, SAFEARRAY** ppsa);

// ---- Conversions --------------------------------------------------------------------------------
HRESULT VarDecFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DECIMAL* pdecOut);
// The VarBstrFrom functions hand back a new string that the caller must free.
HRESULT VarBstrFromDec(const DECIMAL* pdecIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarCyFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, CY* pcyOut);
HRESULT VarBstrFromCy(CY cyIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarR8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DOUBLE* pdblOut);
HRESULT VarR4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, FLOAT* pfltOut);
HRESULT VarI4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, LONG* plOut);
HRESULT VarUI4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, ULONG* pulOut);
HRESULT VarI2FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, SHORT* psOut);
HRESULT VarI8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, LONG64* pi64Out);
HRESULT VarBoolFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, VARIANT_BOOL* pboolOut);
HRESULT VarDateFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DATE* pdateOut);
HRESULT VarBstrFromR8(DOUBLE dblIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromR4(FLOAT fltIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromI4(LONG lIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromUI4(ULONG ulIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromI8(LONG64 i64In, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromBool(VARIANT_BOOL boolIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromDate(DATE dateIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);

HRESULT VarI4FromR8(DOUBLE dblIn, LONG* plOut);
HRESULT VarI4FromDec(const DECIMAL* pdecIn, LONG* plOut);
HRESULT VarI4FromCy(CY cyIn, LONG* plOut);
HRESULT VarI8FromDec(const DECIMAL* pdecIn, LONG64* pi64Out);
// A double carries 53 bits of precision against up to 96 in the mantissa, so long decimals lose
// digits.
HRESULT VarR8FromDec(const DECIMAL* pdecIn, DOUBLE* pdblOut);
HRESULT VarR8FromCy(CY cyIn, DOUBLE* pdblOut);
HRESULT VarDecFromR8(DOUBLE dblIn, DECIMAL* pdecOut);
HRESULT VarDecFromR4(FLOAT fltIn, DECIMAL* pdecOut);
// An integer of up to 64 bits fits the 96-bit mantissa at scale 0, so these integer conversions
// need no rounding.
HRESULT VarDecFromI4(LONG lIn, DECIMAL* pdecOut);
HRESULT VarDecFromUI4(ULONG ulIn, DECIMAL* pdecOut);
HRESULT VarDecFromI8(LONG64 i64In, DECIMAL* pdecOut);
HRESULT VarDecFromUI8(ULONG64 ui64In, DECIMAL* pdecOut);
HRESULT VarDecFromCy(CY cyIn, DECIMAL* pdecOut);
// A CY has four fraction digits, so finer ones cannot survive, and its range is far smaller than a
// DECIMAL's.
HRESULT VarCyFromDec(const DECIMAL* pdecIn, CY* pcyOut);
HRESULT VarCyFromR8(DOUBLE dblIn, CY* pcyOut);
HRESULT VarCyFromI4(LONG lIn, CY* pcyOut);
// Scaling by 10,000 means that whole amounts beyond 922337203685477 do not fit.
HRESULT VarCyFromI8(LONG64 i64In, CY* pcyOut);

// Decimal arithmetic; results keep as many fraction digits as fit in 96 bits (rounding half to even).
HRESULT VarDecCmp(const DECIMAL* pdecLeft, const DECIMAL* pdecRight);
HRESULT VarDecAdd(const DECIMAL* pdecLeft, const DECIMAL* pdecRight, DECIMAL* pdecResult);
HRESULT VarDecSub(const DECIMAL* pdecLeft, const DECIMAL* pdecRight, DECIMAL* pdecResult);
HRESULT VarDecMul(const DECIMAL* pdecLeft, const DECIMAL* pdecRight, DECIMAL* pdecResult);
HRESULT VarDecDiv(const DECIMAL* pdecLeft, const DECIMAL* pdecRight, DECIMAL* pdecResult);
// A negative cDecimals is rejected with E_INVALIDARG, so this cannot round to tens or hundreds.
HRESULT VarDecRound(const DECIMAL* pdecIn, int cDecimals, DECIMAL* pdecResult);
HRESULT VarDecNeg(const DECIMAL* pdecIn, DECIMAL* pdecResult);
HRESULT VarDecAbs(const DECIMAL* pdecIn, DECIMAL* pdecResult);
HRESULT VarDecFix(const DECIMAL* pdecIn, DECIMAL* pdecResult);
HRESULT VarDecInt(const DECIMAL* pdecIn, DECIMAL* pdecResult);
HRESULT VarCyCmp(CY cyLeft, CY cyRight);

// ---- DATE ---------------------------------------------------------------------------------------
// Days since 1899-12-30; before that day the fraction still counts forward (-1.25 is 1899-12-29 06:00).
INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime);
// The SYSTEMTIME and DOS functions return TRUE or FALSE, whereas the UDATE pair returns an
// HRESULT.
INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime);
HRESULT VarDateFromUdate(UDATE* pudateIn, ULONG dwFlags, DATE* pdateOut);
HRESULT VarUdateFromDate(DATE dateIn, ULONG dwFlags, UDATE* pudateOut);
// The packed DOS format counts years from 1980 and stores seconds in steps of two, so odd seconds
// do not survive a round trip.
INT DosDateTimeToVariantTime(USHORT wDosDate, USHORT wDosTime, DOUBLE* pvtime);
INT VariantTimeToDosDateTime(DOUBLE vtime, USHORT* pwDosDate, USHORT* pwDosTime);
