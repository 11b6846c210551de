// BSTR allocation: a 32-bit byte count, the characters, then a NUL unit.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "oleaut/oleauto.h"
#include "oleaut/sysstring.h"

namespace {

// Allocates room for byteLen bytes plus the terminating NUL unit, with the count in front.
BSTR AllocBytes(const void* data, UINT byteLen) {
  // The bound leaves room for the count and two NUL units, so total cannot wrap even with a 32-bit
  // size_t.
  if (byteLen > UINT_MAX - sizeof(DWORD) - 2 * sizeof(OLECHAR)) return nullptr;
  // Rounded up to whole units so an odd byte count still ends on a NUL unit.
  size_t total = sizeof(DWORD) + byteLen + 2 * sizeof(OLECHAR);
  auto* block = static_cast<BYTE*>(std::malloc(total));
  if (!block) return nullptr;
  DWORD count = byteLen;
  std::memcpy(block, &count, sizeof(count));
  // Callers hold this address, past the count, so free needs BlockOf to step back first.
  BYTE* chars = block + sizeof(DWORD);
  // Null data gives a zeroed string of the requested size, which VarBstrCat then fills in.
  if (data)
    std::memmove(chars, data, byteLen);
  else
    std::memset(chars, 0, byteLen);
  // With byteLen 3, bytes 3 to 6 are zeroed, which covers the whole unit at bytes 4 and 5.
  std::memset(chars + byteLen, 0, 2 * sizeof(OLECHAR));
  return reinterpret_cast<BSTR>(chars);
}

BYTE* BlockOf(BSTR bstr) { return reinterpret_cast<BYTE*>(bstr) - sizeof(DWORD); }

size_t UnitLength(const OLECHAR* psz) {
  size_t n = 0;
  while (psz[n]) ++n;
  return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  size_t n = UnitLength(psz);
  // Keeps the byte count within a UINT before the cast below.
  if (n > UINT_MAX / 2) return nullptr;
  return AllocBytes(psz, static_cast<UINT>(n * sizeof(OLECHAR)));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (ui > UINT_MAX / 2) return nullptr;
  return AllocBytes(strIn, ui * static_cast<UINT>(sizeof(OLECHAR)));
}

// The length is in bytes and nothing is scanned, so embedded NULs and odd counts are kept.
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocBytes(psz, len); }

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (!pbstr) return FALSE;
  // psz may point into *pbstr, so the old string is freed only after the copy.
  BSTR fresh = SysAllocStringLen(psz, len);
  // On failure *pbstr still holds the old string, and the caller still owns it.
  if (!fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  // A null source leaves a null BSTR, not an allocated empty one, and counts as success.
  if (!psz) {
    SysFreeString(*pbstr);
    *pbstr = nullptr;
    return TRUE;
  }
  size_t n = UnitLength(psz);
  if (n > UINT_MAX / 2) return FALSE;
  return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(n));
}

void SysFreeString(BSTR bstrString) {
  if (bstrString) std::free(BlockOf(bstrString));
}

UINT SysStringByteLen(BSTR bstr) {
  if (!bstr) return 0;
  DWORD count;
  std::memcpy(&count, BlockOf(bstr), sizeof(count));
  return count;
}

// The division drops an odd trailing byte: 5 bytes give a length of 2.
UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }

HRESULT VarBstrCat(BSTR bstrLeft, BSTR bstrRight, BSTR* pbstrResult) {
  if (!pbstrResult) return E_INVALIDARG;
  UINT left = SysStringByteLen(bstrLeft), right = SysStringByteLen(bstrRight);
  // Tested by subtraction because left + right itself could wrap.
  if (right > UINT_MAX - left) return E_OUTOFMEMORY;
  BSTR out = SysAllocStringByteLen(nullptr, left + right);
  if (!out) return E_OUTOFMEMORY;
  if (left) std::memcpy(out, bstrLeft, left);
  // The offset is in bytes, so an odd left part is joined without a gap.
  if (right) std::memcpy(reinterpret_cast<BYTE*>(out) + left, bstrRight, right);
  *pbstrResult = out;
  return S_OK;
}

// The common prefix decides first, then the length, so "ab" sorts before "abc".
HRESULT VarBstrCmp(BSTR bstrLeft, BSTR bstrRight, LCID, ULONG) {
  UINT left = SysStringLen(bstrLeft), right = SysStringLen(bstrRight);
  UINT n = left < right ? left : right;
  for (UINT i = 0; i < n; ++i) {
    if (bstrLeft[i] != bstrRight[i]) return bstrLeft[i] < bstrRight[i] ? VARCMP_LT : VARCMP_GT;
  }
  if (left == right) return VARCMP_EQ;
  return left < right ? VARCMP_LT : VARCMP_GT;
}

BSTR AllocSysString(const CString& text) {
  return SysAllocStringLen(text.GetString(), UINT(text.GetLength()));
}

// The returned pointer is the string *pbstr now owns, not a second copy to free.
BSTR SetSysString(const CString& text, BSTR* pbstr) {
  if (!pbstr || !SysReAllocStringLen(pbstr, text.GetString(), UINT(text.GetLength()))) return nullptr;
  return *pbstr;
}
