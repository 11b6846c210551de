// How the job database's image columns become the values of an image record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "document/chromakey.h"
#include "document/cropscale.h"
#include "win32/cstring.h"
#include "win32/types.h"

// Status bits of an image record that only the job database fills.
constexpr int32_t kImageNoPicture = 0x0001;
constexpr int32_t kImageThumbnailAlpha = 0x0800;
constexpr int32_t kImageHasIcmSettings = 0x2000;
constexpr int32_t kImageHasFileName = 0x8000;

// A thumbnail whose first 26 bytes are a PNG signature and header with colour type 4 or 6.
bool ThumbnailHasAlpha(const BYTE* thumbnail, size_t length);

// The columns of an Images row that the status flags come from.
struct ImageStatusColumns {
  const BYTE* thumbnail = nullptr;  // null for a NULL column
  size_t thumbnailLength = 0;
  bool fileNameNull = true;
  CString fileName;
  bool isOff = false;
  bool isTagged = false;
  bool isDuplicate = false;
  bool isInLab = false;
  bool maskOn = false;
  bool backgroundOn = false;
  int32_t preference = 0;
};

// Starts from the record's flags (bit 13 may be set already) and adds the row's.
int32_t ImageStatusFlags(int32_t flags, const ImageStatusColumns& row);

// Whether the masked preference bits equal a given preference (0 to 3).
inline bool HasPreference(int32_t flags, int32_t preference) { return (flags & 0x30) == (preference << 4); }

// 0 to 3 are kept; anything else becomes 0.
inline int32_t ImageOrientationFromColumn(int32_t value) { return value >= 0 && value <= 3 ? value : 0; }

// Doubles of the database truncated toward zero, then kept or clamped as a whole.
struct CColorCorrect;
CColorCorrect ColorCorrectFromColumns(double red, double green, double blue, double intensity,
                                      double contrast, double saturation);

// The crop and scale of a row: trims only when both are present.
CCropScale CropScaleFromColumns(double cropX, double cropY, double scale, std::optional<int32_t> trimX,
                                std::optional<int32_t> trimY);

// Region lists as the job database keeps them: five integers at a time, split at CR, LF, tab
// and blank; the list ends at a short group or at a first value above 1 taken as unsigned, so
// a negative one ends it too.
std::vector<CChromaKeyRegion> ParseChromaKeyRegions(const CStringA& text);

// A stored global identifier of exactly 22 characters as it is, else the digest key of the text.
CStringA ImageGidText(const CStringA& stored);
