// The settings applied to an image whenever its file is loaded: quarter turns, mirroring, a
// LUT and sharpening, kept in the image's record.
#pragma once

#include <cstdint>

#include "document/lutrecord.h"
#include "win32/cstring.h"

class Archive;
struct CImageRecord;

struct SharpenValues {
  bool On = false;
  int16_t Kernel = 3;
  int16_t Strength = 100;

  // "On", "Kernel" and "Strength" of a profile section; missing keys read {off, 3, 50}, and a
  // kernel other than 3, 5 or 7 reads as 3.
  void Load(const CString& section);
  void Save(const CString& section) const;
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
