/*
 * Hashes a place number and a record's bytes into one MD5 digest and returns it as short key text.
 */
#include "core/storedkey.h"

#include "core/base64.h"
#include "core/md5.h"

CString DeriveStoredKey(int32_t place, const std::vector<BYTE>& bytes) {
  CMD5 md5;
  const uint32_t value = uint32_t(place);
  // Bytes are split out by shifts, lowest first, so the key does not depend on the processor's
  // byte order.
  const uint8_t placeBytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                 uint8_t(value >> 24)};
  md5.Update(placeBytes, sizeof placeBytes);
  if (!bytes.empty()) md5.Update(bytes.data(), bytes.size());
  uint8_t digest[16];
  md5.Final(digest);
  const CStringA text = Base64Encode(digest, sizeof digest, false);
  CString key;
  for (int i = 0; i < text.GetLength(); ++i) {
    const char c = text[i];
    if (c == '=') continue;
    key += char16_t(c == '/' ? '-' : c);
  }
  return key;
}
