/*
 * Turns raw column values of an image row into the fields of an image record: status bits, colour
 * correction, crop and scale, identifier text and chroma key regions. The functions share no state
 * and work from their arguments alone, so they can be called in any order. Only the status flags
 * build on another function here, the thumbnail's alpha test.
 */
#include "document/images/imagerowvalues.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/objectiddigest.h"
#include "document/images/colorcorrectlut.h"

bool ThumbnailHasAlpha(const BYTE* thumbnail, size_t length) {
  static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Byte 25 is the last one read: 8 signature bytes, 8 of chunk length and type, 4 of width, 4 of
  // height and 1 of bit depth come before the colour type.
  if (!thumbnail || length < 26) return false;
  if (std::memcmp(thumbnail, kSignature, sizeof kSignature) != 0) return false;
  return thumbnail[25] == 4 || thumbnail[25] == 6;
}

// Bits are only added, so a bit already set in flags stays set even when the row says otherwise.
// The preference lands in bits 4 and 5 (2 becomes 0x0020) and must be 0 to 3, or it spills into
// other bits.
int32_t ImageStatusFlags(int32_t flags, const ImageStatusColumns& row) {
  if (!row.thumbnail && row.fileName.IsEmpty())
    flags |= kImageNoPicture;
  else if (ThumbnailHasAlpha(row.thumbnail, row.thumbnailLength))
    flags |= kImageThumbnailAlpha;
  if (!row.fileNameNull) flags |= kImageHasFileName;
  if (row.isOff) flags |= 0x0002;
  if (row.isTagged) flags |= 0x0004;
  if (row.isDuplicate) flags |= 0x0008;
  if (row.isInLab) flags |= 0x0100;
  if (row.maskOn) flags |= 0x0200;
  if (row.backgroundOn) flags |= 0x0400;
  return flags | (row.preference << 4);
}

CColorCorrect ColorCorrectFromColumns(double red, double green, double blue, double intensity,
                                      double contrast, double saturation) {
  return CColorCorrect(int32_t(red), int32_t(green), int32_t(blue), int32_t(intensity), int32_t(contrast),
                       int32_t(saturation));
}

CCropScale CropScaleFromColumns(double cropX, double cropY, double scale, std::optional<int32_t> trimX,
                                std::optional<int32_t> trimY) {
  CCropScale cs(cropX, cropY, scale);
  if (trimX && trimY) {
    cs.Flag = true;
    cs.Value1 = *trimX;
    cs.Value2 = *trimY;
  }
  return cs;
}

CStringA ImageGidText(const CStringA& stored) {
  if (stored.GetLength() == 22) return stored;
  CString wide;
  // Going through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9 becomes
  // U+00E9, not U+FFE9.
  for (int i = 0; i < stored.GetLength(); ++i) wide += char16_t(static_cast<unsigned char>(stored[i]));
  CStringA gid;
  GetDigestKey(CObjectID(wide), gid);
  return gid;
}

std::vector<CChromaKeyRegion> ParseChromaKeyRegions(const CStringA& text) {
  std::vector<CChromaKeyRegion> regions;
  std::vector<std::string> tokens;
  std::string token;
  // The loop runs one step past the end and sees a blank there, which flushes the last token.
  for (int i = 0; i <= text.GetLength(); ++i) {
    const char c = i < text.GetLength() ? text[i] : ' ';
    if (c == '\r' || c == '\n' || c == '\t' || c == ' ') {
      if (!token.empty()) tokens.push_back(token);
      token.clear();
    } else {
      token += c;
    }
  }
  // Twelve tokens give two regions; the two left over are dropped.
  for (size_t i = 0; i + 5 <= tokens.size(); i += 5) {
    CChromaKeyRegion area;
    for (int k = 0; k < 5; ++k) area[k] = int32_t(std::strtol(tokens[i + k].c_str(), nullptr, 10));
    // Regions read before the stop are kept.
    if (uint32_t(area[0]) > 1) break;
    regions.push_back(area);
  }
  return regions;
}
