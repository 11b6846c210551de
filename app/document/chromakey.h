// Chroma-key settings of an image.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "win32/cstring.h"

class Archive;

// Five integers; the first is at most 1.
using CChromaKeyRegion = std::array<int32_t, 5>;

struct CChromaKey {
  int32_t Mode = 0;  // 0 parametric keying, 1 keying by a named profile
  bool On = false;
  // The parametric settings, passed on unchanged.
  int32_t Param1 = 0;
  int16_t Param2 = 0;
  int16_t Param3 = 10;
  int16_t Param4 = 3;
  float Param5 = 0.05f;
  float Param6 = 0.2f;
  CStringA Profile;
  std::vector<CChromaKeyRegion> Opaque;
  std::vector<CChromaKeyRegion> Garbage;

  bool IsOn() const { return On; }
  // Mode 1 counts as default exactly when the profile is empty.
  bool IsDefault() const;
  bool operator==(const CChromaKey& other) const;
};

// Each area as " %i %i %i %i %i".
CStringA FormatChromaAreas(const std::vector<CChromaKeyRegion>& areas);
// Stops at the first group of fewer than five numbers or whose first number is above 1.
std::vector<CChromaKeyRegion> ParseChromaAreas(const CStringA& text);

// Areas force the profile form, which carries no parametric values: such a key reads back in
// mode 1 with the parametric values it had before.
Archive& ReadChromaKey(Archive& ar, CChromaKey& key);
Archive& WriteChromaKey(Archive& ar, const CChromaKey& key);
