/*
 * Derives a record's global identifier on first use and keeps it in the caller's gid, so later
 * calls return the stored text without hashing again.
 */
#include "core/objectiddigest.h"

#include "core/base64.h"
#include "core/md5.h"
#include "win32/codepage.h"

const CStringA& GetDigestKey(const CObjectID& id, CStringA& gid) {
  // An empty id leaves gid empty, so a later call with a real id can still fill it.
  if (!gid.IsEmpty() || id.IsEmpty()) return gid;
  const std::string narrow = win32::Utf16ToMultiByte(id.View(), CP_ACP);
  if (id.GetLength() == 22) {
    gid = CStringA(narrow);
    return gid;
  }
  uint8_t digest[16];
  MD5Digest(digest, narrow.data(), narrow.size());
  Base64UrlEncode16(gid, digest);
  return gid;
}

const CStringA& CObjectID::GetDigestKey(const CObjectID& id, CStringA& gid) {
  return ::GetDigestKey(id, gid);
}
