// Crop offsets and scale of an image, also kept per view.
#pragma once

#include <cstdint>

class Archive;

struct CCropScale {
  double CropX = 0.0;
  double CropY = 0.0;
  double Scale = 1.0;
  // Kept with the value, never stored.
  bool Flag = false;
  int32_t Value1 = 1;
  int32_t Value2 = 1;

  CCropScale() = default;
  // Rounded to hundredths when that lands in range (scale 0.15 to 5, offsets -1.5 to 1.5);
  // otherwise the given values are clamped unrounded.
  CCropScale(double x, double y, double scale);
  // Stores the values unrounded when all lie in range; false (and nothing changed) otherwise.
  bool SetIfValid(double x, double y, double scale);

  friend bool operator==(const CCropScale&, const CCropScale&) = default;
};

// The stored form: schema word and the three values; the flag and integers take defaults.
Archive& ReadCropScale(Archive& ar, CCropScale& cs);
Archive& WriteCropScale(Archive& ar, const CCropScale& cs);
