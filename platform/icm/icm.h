// Image colour management as the program knows it from the system: logical colour spaces,
// profiles made from them, the colour directory and profile enumeration, over LittleCMS 2.
// Colour spaces are handles of the process's handle table, deleted with DeleteColorSpace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "win32/types.h"

typedef LONG FXPT2DOT30;

struct CIEXYZ {
  FXPT2DOT30 ciexyzX;
  FXPT2DOT30 ciexyzY;
  FXPT2DOT30 ciexyzZ;
};

struct CIEXYZTRIPLE {
  CIEXYZ ciexyzRed;
  CIEXYZ ciexyzGreen;
  CIEXYZ ciexyzBlue;
};

struct LOGCOLORSPACEW {
  DWORD lcsSignature;
  DWORD lcsVersion;
  DWORD lcsSize;
  LONG lcsCSType;
  LONG lcsIntent;
  CIEXYZTRIPLE lcsEndpoints;  // 2.30 fixed point, D50-relative
  DWORD lcsGammaRed;          // 16.16 fixed point
  DWORD lcsGammaGreen;
  DWORD lcsGammaBlue;
  WCHAR lcsFilename[260];
};
static_assert(sizeof(LOGCOLORSPACEW) == 588, "the stored layout of a logical colour space");

typedef void* HCOLORSPACE;

#define LCS_SIGNATURE 0x50534F43  // "PSOC"
#define LCS_CALIBRATED_RGB 0x00000000L
#define LCS_sRGB 0x73524742L                 // "sRGB"
#define LCS_WINDOWS_COLOR_SPACE 0x57696E20L  // "Win "

#define LCS_GM_BUSINESS 0x00000001L
#define LCS_GM_GRAPHICS 0x00000002L
#define LCS_GM_IMAGES 0x00000004L
#define LCS_GM_ABS_COLORIMETRIC 0x00000008L

#define CS_ENABLE 0x00000001L
#define CS_DISABLE 0x00000002L
#define CS_DELETE_TRANSFORM 0x00000003L

// The file name of the standard profile inside the colour directory.
#define ICM_STANDARD_PROFILE_NAME u"sRGB Color Space Profile.icm"

HCOLORSPACE CreateColorSpaceW(const LOGCOLORSPACEW* logColorSpace);
BOOL DeleteColorSpace(HCOLORSPACE colorSpace);
BOOL GetLogColorSpaceW(HCOLORSPACE colorSpace, LOGCOLORSPACEW* buffer, DWORD size);

// A profile in memory made from a logical colour space; the caller frees it with LocalFree.
BOOL CreateProfileFromLogColorSpaceW(const LOGCOLORSPACEW* logColorSpace, PBYTE* profile);

// The colour directory, without a trailing separator; size in bytes.
BOOL GetColorDirectoryW(LPCWSTR machineName, LPWSTR buffer, PDWORD size);

// Profile enumeration filters.
#define ENUM_TYPE_VERSION 0x0300
#define ET_DEVICECLASS 0x00000200
#define ET_DATACOLORSPACE 0x00000800
#define ET_CONNECTIONSPACE 0x00001000

struct ENUMTYPEW {
  DWORD dwSize;
  DWORD dwVersion;
  DWORD dwFields;
  LPCWSTR pDeviceName;
  DWORD dwMediaType;
  DWORD dwDitheringMode;
  DWORD dwResolution[2];
  DWORD dwCMMType;
  DWORD dwClass;
  DWORD dwDataColorSpace;
  DWORD dwConnectionSpace;
  DWORD dwSignature;
  DWORD dwPlatform;
  DWORD dwProfileFlags;
  DWORD dwManufacturer;
  DWORD dwModel;
  DWORD dwAttributes[2];
  DWORD dwRenderingIntent;
  DWORD dwCreator;
  DWORD dwDeviceClass;
};

// The profile files of the colour directory that pass the filter: their file names, each ending
// in a zero, the list ending in one more; size in bytes. Signatures in the filter are
// host-order integers of the four characters ('mntr' is 0x6D6E7472).
BOOL EnumColorProfilesW(LPCWSTR machineName, const ENUMTYPEW* enumRecord, PBYTE buffer, PDWORD size,
                        PDWORD count);

namespace icm {

// $VELMORA_COLOR_DIR, else the user's data folder's velmora/color (made when missing).
std::u16string ColorDirectory();
// The standard sRGB profile's full path; LittleCMS writes the file when it is missing.
std::u16string StandardProfilePath();

// An open profile, shared; null when it cannot be opened.
using Profile = std::shared_ptr<void>;
// From a file, kept open while any holder needs it; sets the last error on failure. A file that
// CheckProfile refuses in either role gives ERROR_INVALID_PROFILE.
Profile OpenProfile(std::u16string_view path);

// Which way a profile is used: the colour space images come in, the device they go to, or either.
enum class ProfileRole { Any, Source, Device };
// True for a whole ICC profile with a sound tag table, in an RGB, CMYK or grey colour space, that
// LittleCMS joins with sRGB in the role's direction; otherwise false with ERROR_INVALID_PROFILE.
bool CheckProfile(const void* data, size_t size, ProfileRole role);
// The profile a colour space stands for: built from its endpoints and gammas, or read from its
// file.
Profile ProfileOfColorSpace(HCOLORSPACE colorSpace);
// The ICC rendering intent of a colour space's gamut-match value.
int IntentOfColorSpace(HCOLORSPACE colorSpace);

// Pixels of 32 bits in blue, green, red, alpha byte order (QImage's RGB32 and ARGB32 in memory)
// from a source profile to a device profile, optionally through a proofing target.
class Transform {
 public:
  // Null when a profile is missing or LittleCMS cannot join them.
  static std::shared_ptr<Transform> Create(const Profile& source, const Profile& device, const Profile& proof,
                                           int intent);
  ~Transform();
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  // In place; alpha is left as it is.
  void Apply(void* pixels, size_t count) const;
  // In place, rows apart by stride bytes.
  void ApplyRows(void* pixels, int width, int height, size_t stride) const;
  // Rows first to last (not included) of a picture of width x height that starts at pixels,
  // converted as ApplyRows converts the whole picture: bands of one picture converted on several
  // threads give the pixels that one call gives.
  void ApplyBand(void* pixels, int width, int height, size_t stride, int first, int last) const;

 private:
  explicit Transform(void* handle);
  void ApplyDirect(unsigned char* bytes, size_t count) const;
  void ApplyByTable(unsigned char* bytes, size_t count) const;

  void* m_handle;
  // What the transform gives for every colour, made by LittleCMS itself colour by colour as
  // pictures first meet them, and kept with the transform; null where its memory could not be had.
  struct Table;
  std::unique_ptr<Table> m_table;
};

}  // namespace icm
