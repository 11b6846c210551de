/*
 * Decides whether a block of memory is an ICC profile that can serve a given role. CheckProfile
 * turns away null or oversized input, the tag table is then walked with every tag declined, and
 * last LittleCMS must open the profile and build a transform between it and sRGB. Each stage runs
 * only if the one before it passed.
 */
#include <lcms2.h>

#include <cstring>

#include "icm/iccread.h"
#include "icm/icm.h"
#include "win32/errors.h"
#include "win32/lasterror.h"

namespace {

class MemoryBytes : public yvo::iccReader {
 public:
  MemoryBytes(const BYTE* data, size_t size) : m_data(data), m_size(size) {}
  int32_t Read(uint32_t offset, void** buffer, uint32_t size) override {
    if (!buffer) return -1;
    // Subtracting after the first test avoids a sum that could wrap: with m_size 200, offset 150
    // and size 60, 60 > 50 is refused.
    if (offset > m_size || size > m_size - offset) return -2;
    if (*buffer)
      std::memcpy(*buffer, m_data + offset, size);
    else
      *buffer = const_cast<BYTE*>(m_data + offset);
    return 0;
  }

 private:
  const BYTE* m_data;
  size_t m_size;
};

// Only the walk's own checks of the tag table are wanted.
class SkipEveryTag : public yvo::iccReadFn {
 public:
  int32_t Header(BYTE*) override { return 0; }
  int32_t Tag(uint32_t, const BYTE*, uint32_t) override { return 2; }
};

bool SoundTagTable(const BYTE* data, size_t size) {
  // The 128-byte header and the 4-byte tag count are the least a profile holds; the test also
  // makes the four size bytes below readable.
  if (size < 132) return false;
  const uint32_t declared =
      uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
  // A profile cut short still passes LittleCMS, which drops the tags it cannot reach.
  if (declared < 132 || declared > size) return false;
  // The reader ends at the declared length, not at size, so bytes after the profile stay out of
  // reach.
  MemoryBytes bytes(data, declared);
  SkipEveryTag skip;
  return IccReadProfile(bytes, 0, skip) == 0;
}

bool Joins(cmsHPROFILE from, cmsHPROFILE to) {
  const cmsUInt32Number fromFormat = cmsFormatterForColorspaceOfProfile(from, 2, FALSE);
  const cmsUInt32Number toFormat = cmsFormatterForColorspaceOfProfile(to, 2, FALSE);
  if (!fromFormat || !toFormat) return false;
  cmsHTRANSFORM transform = cmsCreateTransform(from, fromFormat, to, toFormat, INTENT_PERCEPTUAL, 0);
  if (!transform) return false;
  cmsDeleteTransform(transform);
  return true;
}

bool Usable(const void* data, size_t size, icm::ProfileRole role) {
  if (!SoundTagTable(static_cast<const BYTE*>(data), size)) return false;
  cmsHPROFILE profile = cmsOpenProfileFromMem(data, cmsUInt32Number(size));
  if (!profile) return false;
  const cmsColorSpaceSignature space = cmsGetColorSpace(profile);
  bool ok = space == cmsSigRgbData || space == cmsSigCmykData || space == cmsSigGrayData;
  if (ok) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // Source tries only profile to sRGB and Device only sRGB to profile; a role that is neither
    // passes with either direction.
    const bool in = role != icm::ProfileRole::Source && Joins(srgb, profile);
    const bool out = role != icm::ProfileRole::Device && !in && Joins(profile, srgb);
    ok = in || out;
    cmsCloseProfile(srgb);
  }
  cmsCloseProfile(profile);
  return ok;
}

}  // namespace

namespace icm {

bool CheckProfile(const void* data, size_t size, ProfileRole role) {
  // The limit keeps the cast to cmsUInt32Number in Usable from cutting the size.
  if (data && size <= 0xFFFFFFFFu && Usable(data, size, role)) return true;
  SetLastError(ERROR_INVALID_PROFILE);
  return false;
}

}  // namespace icm
