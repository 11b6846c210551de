/*
 * Converts GUIDs to and from their 38-character braced text, creates random ones, and supplies the
 * task allocator on top of malloc. The public string functions wrap GuidToString and
 * GuidFromString, adding null handling and error codes. CLSIDFromString also accepts a ProgID,
 * which it passes on to CLSIDFromProgID.
 */
#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "com/combase.h"

namespace velmora::com {

std::u16string GuidToString(REFGUID g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(g.Data1),
                unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return std::u16string(buf, buf + 38);
}

// Needs exactly 38 characters including both braces; hex digits may be in either case. out is
// written only once everything has parsed, so a failure leaves it unchanged.
bool GuidFromString(std::u16string_view s, GUID& out) {
  if (s.size() != 38 || s.front() != u'{' || s.back() != u'}') return false;
  s = s.substr(1, 36);
  // Reads a fixed number of digits, each shifting the value by four bits: "1A" gives 1 * 16 + 10 =
  // 26.
  auto hex = [&](size_t at, int digits, uint64_t& v) {
    v = 0;
    for (int i = 0; i < digits; ++i) {
      char16_t c = s[at + i];
      int d = c >= u'0' && c <= u'9'   ? c - u'0'
              : c >= u'a' && c <= u'f' ? c - u'a' + 10
              : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                       : -1;
      if (d < 0) return false;
      v = v * 16 + unsigned(d);
    }
    return true;
  };
  if (s[8] != u'-' || s[13] != u'-' || s[18] != u'-' || s[23] != u'-') return false;
  uint64_t v;
  GUID g;
  if (!hex(0, 8, v)) return false;
  g.Data1 = uint32_t(v);
  if (!hex(9, 4, v)) return false;
  g.Data2 = uint16_t(v);
  if (!hex(14, 4, v)) return false;
  g.Data3 = uint16_t(v);
  if (!hex(19, 2, v)) return false;
  g.Data4[0] = uint8_t(v);
  if (!hex(21, 2, v)) return false;
  g.Data4[1] = uint8_t(v);
  // The last six bytes sit at offsets 24, 26 and so on up to 34, with no dashes between them.
  for (int i = 0; i < 6; ++i) {
    if (!hex(24 + 2 * size_t(i), 2, v)) return false;
    g.Data4[2 + i] = uint8_t(v);
  }
  out = g;
  return true;
}

}  // namespace velmora::com

HRESULT CoCreateGuid(GUID* pguid) {
  if (!pguid) return E_INVALIDARG;
  BYTE b[16];
  size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    // If the system call fails, all 16 bytes are drawn again from random_device, including those
    // already received.
    if (n <= 0) {
      std::random_device rd;
      for (BYTE& x : b) x = BYTE(rd());
      got = sizeof b;
      break;
    }
    got += size_t(n);
  }
  std::memcpy(pguid, b, 16);
  pguid->Data3 = uint16_t((pguid->Data3 & 0x0FFF) | 0x4000);  // random, version 4
  // Forces the top two bits to 10, the standard variant: 0xFF becomes 0xBF.
  pguid->Data4[0] = uint8_t((pguid->Data4[0] & 0x3F) | 0x80);
  return S_OK;
}

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  // The count includes the terminator. A buffer that is too small is left untouched and gives 0.
  if (!lpsz || cchMax < CHARS_IN_GUID) return 0;
  std::u16string s = velmora::com::GuidToString(rguid);
  std::memcpy(lpsz, s.c_str(), CHARS_IN_GUID * sizeof(OLECHAR));
  return CHARS_IN_GUID;
}

// The caller frees the string with CoTaskMemFree.
HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc(CHARS_IN_GUID * sizeof(OLECHAR)));
  if (!*out) return E_OUTOFMEMORY;
  StringFromGUID2(rclsid, *out, CHARS_IN_GUID);
  return S_OK;
}

HRESULT StringFromIID(REFIID riid, LPOLESTR* out) { return StringFromCLSID(riid, out); }

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (!lpiid) return E_INVALIDARG;
  if (!lpsz) {
    *lpiid = GUID_NULL;
    return S_OK;
  }
  return velmora::com::GuidFromString(lpsz, *lpiid) ? S_OK : E_INVALIDARG;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (!pclsid) return E_INVALIDARG;
  if (!lpsz || !*lpsz) {
    *pclsid = GUID_NULL;
    return S_OK;
  }
  // An opening brace commits to the GUID form: malformed text fails with a cleared result and is
  // not tried as a ProgID.
  if (lpsz[0] == u'{') {
    if (velmora::com::GuidFromString(lpsz, *pclsid)) return S_OK;
    *pclsid = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  return CLSIDFromProgID(lpsz, pclsid);
}

// Zero is raised to one byte, so a null result means out of memory, and a realloc to zero keeps a
// valid block.
LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) { return std::realloc(pv, cb ? cb : 1); }
void CoTaskMemFree(LPVOID pv) { std::free(pv); }
