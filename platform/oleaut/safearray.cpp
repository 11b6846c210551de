// SAFEARRAY. Bounds are kept in reverse order of dimensions and the first index varies fastest in
// memory (column-major), so raw element data matches what Windows hands out and what files store.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "oleaut/oleauto.h"

namespace {

// Kept in front of every descriptor we allocate: the element type and the interface ID.
struct Prefix {
  // Set to IID_IUnknown or IID_IDispatch by SafeArrayAllocDescriptorEx and replaced by
  // SafeArraySetIID; for other element types it starts out zeroed.
  GUID iid;
  DWORD vt;
  // Brings the struct from 20 to 24 bytes, so that a descriptor with 8-byte alignment can follow
  // it directly.
  DWORD pad;
};
static_assert(sizeof(Prefix) % alignof(SAFEARRAY) == 0);

// Steps back over the bytes that SafeArrayAllocDescriptor lays in front of the descriptor. It
// holds only for descriptors from that allocator; a SAFEARRAY built in any other way has no Prefix
// before it.
Prefix* PrefixOf(SAFEARRAY* psa) { return reinterpret_cast<Prefix*>(psa) - 1; }

// SAFEARRAY already contains one bound, so three dimensions add two more. cDims must be at least
// 1, because the unsigned subtraction would wrap on 0.
size_t DescriptorSize(UINT cDims) { return sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND); }

// Returns 0 for a type that cannot be an element, which SafeArrayAllocDescriptorEx turns into
// E_INVALIDARG.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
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
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
      return sizeof(void*);
    case VT_VARIANT:
      return sizeof(VARIANT);
    case VT_DECIMAL:
      return sizeof(DECIMAL);
    default:
      return 0;
  }
}

// Multiplies the lengths of all dimensions, testing by division before each step. SIZE_MAX is the
// mark for overflow, which SafeArrayAllocData checks for; a dimension without elements makes the
// product 0.
size_t CellCount(const SAFEARRAY* psa) {
  size_t n = 1;
  for (USHORT i = 0; i < psa->cDims; ++i) {
    size_t c = psa->rgsabound[i].cElements;
    if (c && n > SIZE_MAX / c) return SIZE_MAX;
    n *= c;
  }
  return n;
}

// Turns one index per dimension into a cell number, or returns false if an index is out of bounds.
// With lengths 3 and 4 and lower bounds 0, the indices (2, 1) give 2 + 1 * 3 = cell 5. A dimension
// without elements rejects every index.
bool CellOffset(const SAFEARRAY* psa, const LONG* rgIndices, size_t* cell) {
  size_t offset = 0, stride = 1;
  for (USHORT i = 0; i < psa->cDims; ++i) {
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - i];
    // Subtracted in 64 bits, since an index near the top of LONG minus a negative lower bound
    // would overflow 32.
    int64_t rel = int64_t(rgIndices[i]) - b.lLbound;
    if (rel < 0 || rel >= int64_t(b.cElements)) return false;
    offset += size_t(rel) * stride;
    stride *= b.cElements;
  }
  *cell = offset;
  return true;
}

BYTE* CellPtr(SAFEARRAY* psa, size_t cell) {
  return static_cast<BYTE*>(psa->pvData) + cell * psa->cbElements;
}

// Gives up what the cells own and leaves each one empty, so releasing the same cells again does no
// harm. The feature flags decide how a cell is treated; plain data is just zeroed. Both
// SafeArrayDestroyData and a shrinking SafeArrayRedim rely on this.
void ReleaseCells(SAFEARRAY* psa, size_t first, size_t count) {
  if (!psa->pvData) return;
  for (size_t i = first; i < first + count; ++i) {
    BYTE* p = CellPtr(psa, i);
    if (psa->fFeatures & FADF_BSTR) {
      BSTR* b = reinterpret_cast<BSTR*>(p);
      SysFreeString(*b);
      *b = nullptr;
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
      IUnknown** u = reinterpret_cast<IUnknown**>(p);
      if (*u) (*u)->Release();
      *u = nullptr;
    } else if (psa->fFeatures & FADF_VARIANT) {
      VariantClear(reinterpret_cast<VARIANT*>(p));
    } else {
      std::memset(p, 0, psa->cbElements);
    }
  }
}

// Copies one cell into an empty or previously filled target cell of the same type.
HRESULT CopyCell(const SAFEARRAY* src, const BYTE* from, USHORT features, BYTE* to) {
  if (features & FADF_BSTR) {
    BSTR value = *reinterpret_cast<BSTR const*>(from);
    BSTR copy = nullptr;
    if (value) {
      // Copies by byte length, so embedded NULs and odd byte counts survive. The copy is made
      // before the target is freed, so a failed allocation leaves the old string in place.
      copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(value), SysStringByteLen(value));
      if (!copy) return E_OUTOFMEMORY;
    }
    BSTR* target = reinterpret_cast<BSTR*>(to);
    SysFreeString(*target);
    *target = copy;
  } else if (features & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* value = *reinterpret_cast<IUnknown* const*>(from);
    IUnknown** target = reinterpret_cast<IUnknown**>(to);
    // AddRef comes before Release: if both cells hold the same object and this is its last
    // reference, the other order would destroy it.
    if (value) value->AddRef();
    if (*target) (*target)->Release();
    *target = value;
  } else if (features & FADF_VARIANT) {
    return VariantCopy(reinterpret_cast<VARIANT*>(to), reinterpret_cast<const VARIANT*>(from));
  } else {
    std::memmove(to, from, src->cbElements);
  }
  return S_OK;
}

// BSTR and interface arrays carry no FADF_HAVEVARTYPE, so SafeArrayGetVartype works out their type
// from these flags rather than from the Prefix.
USHORT FeaturesFor(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
      return FADF_BSTR;
    case VT_UNKNOWN:
      return FADF_UNKNOWN | FADF_HAVEIID;
    case VT_DISPATCH:
      return FADF_DISPATCH | FADF_HAVEIID;
    case VT_VARIANT:
      return FADF_VARIANT | FADF_HAVEVARTYPE;
    default:
      return FADF_HAVEVARTYPE;
  }
}

}  // namespace

HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_POINTER;
  *ppsaOut = nullptr;
  // The count is stored in a USHORT, hence the upper limit.
  if (cDims == 0 || cDims > 0xFFFF) return E_INVALIDARG;
  // Zeroed memory means no data, no locks and no features. cbElements is 0 too, so a caller using
  // this function directly must fill in the element size and the bounds before SafeArrayAllocData.
  auto* block = static_cast<BYTE*>(std::calloc(1, sizeof(Prefix) + DescriptorSize(cDims)));
  if (!block) return E_OUTOFMEMORY;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + sizeof(Prefix));
  psa->cDims = USHORT(cDims);
  *ppsaOut = psa;
  return S_OK;
}

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
  ULONG size = ElementSize(vt);
  if (!size) return E_INVALIDARG;
  HRESULT hr = SafeArrayAllocDescriptor(cDims, ppsaOut);
  if (FAILED(hr)) return hr;
  SAFEARRAY* psa = *ppsaOut;
  psa->cbElements = size;
  psa->fFeatures = FeaturesFor(vt);
  Prefix* prefix = PrefixOf(psa);
  prefix->vt = vt;
  if (vt == VT_UNKNOWN) prefix->iid = IID_IUnknown;
  if (vt == VT_DISPATCH) prefix->iid = IID_IDispatch;
  return S_OK;
}

// Needs the bounds and cbElements set beforehand, as the size is computed from them.
HRESULT SafeArrayAllocData(SAFEARRAY* psa) {
  if (!psa || !psa->cbElements) return E_INVALIDARG;
  size_t cells = CellCount(psa);
  if (cells == SIZE_MAX || (cells && psa->cbElements > SIZE_MAX / cells)) return E_OUTOFMEMORY;
  size_t bytes = cells * psa->cbElements;
  // Zero bytes are a valid empty cell for each supported type: a null BSTR or interface, a
  // VT_EMPTY variant, the number 0. An array without cells still gets one byte, so that a null
  // pvData keeps meaning that no data was allocated.
  void* data = std::calloc(1, bytes ? bytes : 1);
  if (!data) return E_OUTOFMEMORY;
  psa->pvData = data;
  return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  if (!rgsabound) return nullptr;
  SAFEARRAY* psa;
  if (FAILED(SafeArrayAllocDescriptorEx(vt, cDims, &psa))) return nullptr;
  // Reverses the caller's order: lengths given as 3, 4 are stored as 4, 3. The other functions
  // undo this by indexing from cDims.
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[i] = rgsabound[cDims - 1 - i];
  if (FAILED(SafeArrayAllocData(psa))) {
    SafeArrayDestroyDescriptor(psa);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound = {cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

// Releases the cells first, while the memory still exists. With the static, auto or embedded flag
// the block is not ours to free, so it stays attached with emptied cells.
HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  ReleaseCells(psa, 0, CellCount(psa));
  if (!(psa->fFeatures & (FADF_STATIC | FADF_AUTO | FADF_EMBEDDED))) {
    std::free(psa->pvData);
    psa->pvData = nullptr;
  }
  return S_OK;
}

// The allocation begins at the Prefix, so that address goes to free, not psa. pvData is not
// touched here, which is why SafeArrayDestroy destroys the data first.
HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  std::free(PrefixOf(psa));
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  HRESULT hr = SafeArrayDestroyData(psa);
  if (FAILED(hr)) return hr;
  return SafeArrayDestroyDescriptor(psa);
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

// nDim counts from 1 for the leftmost dimension, which is stored last.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // The upper bound is inclusive: lower bound 1 with 5 elements gives 5, and with none it gives 0,
  // one below the lower bound.
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
  *plUbound = LONG(int64_t(b.lLbound) + int64_t(b.cElements) - 1);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  // Adds first and takes the lock back if the count was already 65535. The count blocks destroying
  // and resizing, not access by other threads.
  ULONG before = __atomic_fetch_add(&psa->cLocks, 1, __ATOMIC_ACQ_REL);
  if (before >= 0xFFFF) {
    __atomic_fetch_sub(&psa->cLocks, 1, __ATOMIC_ACQ_REL);
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  ULONG locks = __atomic_load_n(&psa->cLocks, __ATOMIC_ACQUIRE);
  // A failed exchange reloads locks, so the test for 0 is repeated with the current count and the
  // counter cannot wrap below zero.
  do {
    if (locks == 0) return E_UNEXPECTED;
  } while (!__atomic_compare_exchange_n(&psa->cLocks, &locks, locks - 1, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE));
  return S_OK;
}

// The lock taken here stays until SafeArrayUnaccessData, and until then the array can be neither
// resized nor destroyed.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
  return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

// Takes no lock, so the pointer is good only until the data is resized or destroyed; a caller that
// needs more must hold a lock itself.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (!psa || !rgIndices || !ppvData) return E_INVALIDARG;
  size_t cell;
  if (!CellOffset(psa, rgIndices, &cell)) return DISP_E_BADINDEX;
  *ppvData = CellPtr(psa, cell);
  return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices || !pv) return E_INVALIDARG;
  size_t cell;
  if (!CellOffset(psa, rgIndices, &cell)) return DISP_E_BADINDEX;
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  const BYTE* from = CellPtr(psa, cell);
  auto* to = static_cast<BYTE*>(pv);
  // The caller's target holds nothing yet: start it empty rather than freeing what is there.
  if (psa->fFeatures & FADF_BSTR)
    *reinterpret_cast<BSTR*>(to) = nullptr;
  else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH))
    *reinterpret_cast<IUnknown**>(to) = nullptr;
  else if (psa->fFeatures & FADF_VARIANT)
    VariantInit(reinterpret_cast<VARIANT*>(to));
  hr = CopyCell(psa, from, psa->fFeatures, to);
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices) return E_INVALIDARG;
  // For BSTR and interface arrays a null pv is itself a value and empties the cell. For other
  // types there would be nothing to read from.
  if (!pv && !(psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH))) return E_INVALIDARG;
  size_t cell;
  if (!CellOffset(psa, rgIndices, &cell)) return DISP_E_BADINDEX;
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  // CopyCell expects the address of a cell. For the pointer types &pv serves as one, since the
  // variable pv holds just what such a cell would hold.
  BYTE* to = CellPtr(psa, cell);
  // BSTR and interface arrays take the value itself, every other type a pointer to it.
  if (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH))
    hr = CopyCell(psa, reinterpret_cast<const BYTE*>(&pv), psa->fFeatures, to);
  else
    hr = CopyCell(psa, static_cast<const BYTE*>(pv), psa->fFeatures, to);
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayCopyData(SAFEARRAY* psaSource, SAFEARRAY* psaTarget) {
  if (!psaSource || !psaTarget) return E_INVALIDARG;
  if (psaSource->cDims != psaTarget->cDims || psaSource->cbElements != psaTarget->cbElements ||
      (psaSource->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT)) !=
          (psaTarget->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT)))
    return E_INVALIDARG;
  // Only the lengths have to agree. Lower bounds may differ, and the target keeps its own.
  for (USHORT i = 0; i < psaSource->cDims; ++i)
    if (psaSource->rgsabound[i].cElements != psaTarget->rgsabound[i].cElements) return E_INVALIDARG;
  if (!psaSource->pvData || !psaTarget->pvData) return E_INVALIDARG;
  size_t cells = CellCount(psaSource);
  for (size_t i = 0; i < cells; ++i) {
    HRESULT hr = CopyCell(psaSource, CellPtr(psaSource, i), psaSource->fFeatures, CellPtr(psaTarget, i));
    // There is no rollback: cells copied before the failure stay in the target.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  SAFEARRAY* copy;
  HRESULT hr = SafeArrayAllocDescriptor(psa->cDims, &copy);
  if (FAILED(hr)) return hr;
  // Takes over Prefix, flags and bounds in one go. Until pvData is cleared below, the copy points
  // at the source's data, so nothing may fail or free in between.
  std::memcpy(PrefixOf(copy), PrefixOf(psa), sizeof(Prefix) + DescriptorSize(psa->cDims));
  copy->fFeatures &= USHORT(~(FADF_STATIC | FADF_AUTO | FADF_EMBEDDED));
  copy->cLocks = 0;
  copy->pvData = nullptr;
  if (psa->pvData) {
    hr = SafeArrayAllocData(copy);
    if (SUCCEEDED(hr)) hr = SafeArrayCopyData(psa, copy);
    if (FAILED(hr)) {
      // Works for a half-finished copy too, because cells not yet reached are still zero.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}

// Changes only the last dimension, stored at rgsabound[0]. It varies slowest in memory, so
// existing cells keep their place and the change happens at the end: going from 3 x 4 to 3 x 5
// keeps cells 0 to 11 and adds 12 to 14.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
  if (!psa || !psaboundNew) return E_INVALIDARG;
  if (psa->cLocks || (psa->fFeatures & FADF_FIXEDSIZE)) return DISP_E_ARRAYISLOCKED;
  size_t inner = 1;
  for (USHORT i = 1; i < psa->cDims; ++i) {
    size_t c = psa->rgsabound[i].cElements;
    if (c && inner > SIZE_MAX / c) return E_OUTOFMEMORY;
    inner *= c;
  }
  size_t oldCells = inner * psa->rgsabound[0].cElements;
  size_t newCount = psaboundNew->cElements;
  if (newCount && inner > SIZE_MAX / newCount / (psa->cbElements ? psa->cbElements : 1)) return E_OUTOFMEMORY;
  size_t newCells = inner * newCount;
  if (psa->pvData) {
    // Cells to be cut off must be released before realloc drops their memory. If realloc then
    // fails, the bounds are unchanged and those cells are simply empty.
    if (newCells < oldCells) ReleaseCells(psa, newCells, oldCells - newCells);
    if (newCells != oldCells) {
      size_t bytes = newCells * psa->cbElements;
      void* data = std::realloc(psa->pvData, bytes ? bytes : 1);
      if (!data) return E_OUTOFMEMORY;
      psa->pvData = data;
      if (newCells > oldCells)
        std::memset(CellPtr(psa, oldCells), 0, (newCells - oldCells) * psa->cbElements);
    }
  }
  psa->rgsabound[0] = *psaboundNew;
  return S_OK;
}

// FADF_HAVEVARTYPE is tested before the flags of single types, so a VARIANT array made here
// answers from its Prefix.
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  if (psa->fFeatures & FADF_RECORD)
    *pvt = VT_RECORD;
  else if (psa->fFeatures & FADF_HAVEVARTYPE)
    *pvt = VARTYPE(PrefixOf(psa)->vt);
  else if (psa->fFeatures & FADF_BSTR)
    *pvt = VT_BSTR;
  else if (psa->fFeatures & FADF_UNKNOWN)
    *pvt = VT_UNKNOWN;
  else if (psa->fFeatures & FADF_DISPATCH)
    *pvt = VT_DISPATCH;
  else if (psa->fFeatures & FADF_VARIANT)
    *pvt = VT_VARIANT;
  else
    return E_INVALIDARG;
  return S_OK;
}

// Only records the ID; elements already stored are not checked against it.
HRESULT SafeArraySetIID(SAFEARRAY* psa, REFGUID guid) {
  if (!psa || !(psa->fFeatures & FADF_HAVEIID)) return E_INVALIDARG;
  PrefixOf(psa)->iid = guid;
  return S_OK;
}

HRESULT SafeArrayGetIID(SAFEARRAY* psa, GUID* pguid) {
  if (!psa || !pguid || !(psa->fFeatures & FADF_HAVEIID)) return E_INVALIDARG;
  *pguid = PrefixOf(psa)->iid;
  return S_OK;
}

// Packs the bytes unconverted into the BSTR, so two array elements make up one OLECHAR.
HRESULT BstrFromVector(SAFEARRAY* psa, BSTR* pbstr) {
  if (!psa || !pbstr) return E_INVALIDARG;
  *pbstr = nullptr;
  VARTYPE vt;
  if (psa->cDims != 1 || FAILED(SafeArrayGetVartype(psa, &vt)) || (vt != VT_UI1 && vt != VT_I1))
    return E_INVALIDARG;
  ULONG count = psa->rgsabound[0].cElements;
  BSTR b = SysAllocStringByteLen(static_cast<LPCSTR>(psa->pvData), count);
  if (!b) return E_OUTOFMEMORY;
  *pbstr = b;
  return S_OK;
}

// The reverse of BstrFromVector: a byte array with lower bound 0 that holds the raw bytes of the
// string, without its terminator. Zero bytes give an empty array.
HRESULT VectorFromBstr(BSTR bstr, SAFEARRAY** ppsa) {
  if (!ppsa) return E_INVALIDARG;
  UINT bytes = SysStringByteLen(bstr);
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, bytes);
  if (!psa) return E_OUTOFMEMORY;
  if (bytes) std::memcpy(psa->pvData, bstr, bytes);
  *ppsa = psa;
  return S_OK;
}
