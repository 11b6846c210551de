// The byte forms that page and picture identities are hashed in: narrow kind prefixes with one
// zero byte, texts as UTF-16LE code units without terminator, integers as 4 little-endian bytes
// and reals as their 8 little-endian bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/md5.h"
#include "oleaut/oleauto.h"
#include "win32/cstring.h"

inline void PageDigestByte(CMD5& md5, uint8_t byte) { md5.Update(&byte, 1); }

inline void PageDigestPrefix(CMD5& md5, const char* prefix) { md5.Update(prefix, std::strlen(prefix) + 1); }

inline void PageDigestInt(CMD5& md5, int32_t value) {
  const uint32_t v = uint32_t(value);
  const uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  md5.Update(bytes, 4);
}

inline void PageDigestDouble(CMD5& md5, double value) {
  uint64_t v = 0;
  std::memcpy(&v, &value, 8);
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(v >> (8 * i));
  md5.Update(bytes, 8);
}

inline void PageDigestText(CMD5& md5, const CString& text) {
  // In runs of bytes rather than a call per unit: digests are made per subject and per element.
  const char16_t* units = text.GetString();
  const int length = text.GetLength();
  uint8_t bytes[128];
  for (int start = 0; start < length;) {
    const int run = length - start < 64 ? length - start : 64;
    for (int i = 0; i < run; ++i) {
      bytes[2 * i] = uint8_t(units[start + i]);
      bytes[2 * i + 1] = uint8_t(units[start + i] >> 8);
    }
    md5.Update(bytes, size_t(run) * 2);
    start += run;
  }
}

// A detail value as text; an absent or unconvertible value counts as empty.
inline CString PageVariantText(const VARIANT& value) {
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) return CString();
  if (value.vt == VT_BSTR) return CString(value.bstrVal ? value.bstrVal : u"");
  VARIANT text;
  VariantInit(&text);
  CString result;
  if (SUCCEEDED(VariantChangeType(&text, const_cast<VARIANT*>(&value), 0, VT_BSTR)) && text.bstrVal)
    result = CString(text.bstrVal);
  VariantClear(&text);
  return result;
}
