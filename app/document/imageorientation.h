// The settings applied to an image whenever its file is loaded: quarter turns, mirroring, a
// LUT and sharpening, kept in the image's record.
#pragma once

#include <cstdint>

#include "document/lutrecord.h"

class Archive;
struct CImageRecord;

struct SharpenValues {
  bool On = false;
  int16_t Kernel = 3;
  int16_t Strength = 100;
};

// '*', schema 0x0100, on, kernel and strength.
Archive& ReadSharpenValues(Archive& ar, SharpenValues& values);
Archive& WriteSharpenValues(Archive& ar, const SharpenValues& values);

struct ImageOrientation {
  uint32_t orientation = 0;  // quarter turns, 0 to 3
  bool flipVertical = false;
  bool flipHorizontal = false;
  CLutRecord lut;
  SharpenValues sharpen;

  bool IsSet() const;
  // The defaults unless the record carries stored settings.
  static ImageOrientation Get(const CImageRecord& record);
  static void Apply(CImageRecord& record, const ImageOrientation& orientation);
};

// The document model's name for the same settings.
using IcmSettings = ImageOrientation;
