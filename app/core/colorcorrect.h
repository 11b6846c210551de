// The colour correction of an image: six signed step counts, and their stored form.
#pragma once

#include <array>
#include <cstdint>

class Archive;

struct CColorCorrect {
  int32_t red = 0;         // -40 .. 40
  int32_t green = 0;       // -40 .. 40
  int32_t blue = 0;        // -40 .. 40
  int32_t intensity = 0;   // -40 .. 40
  int32_t contrast = 0;    // -20 .. 20
  int32_t saturation = 0;  // -20 .. 40

  CColorCorrect() = default;
  // Values within their ranges are kept as given; otherwise every value is clamped to its range.
  CColorCorrect(int32_t red, int32_t green, int32_t blue, int32_t intensity, int32_t contrast,
                int32_t saturation);

  friend bool operator==(const CColorCorrect&, const CColorCorrect&) = default;
};

// Step counts and the engine's factors; factor to step rounds half away from zero.
float GainFactor(int32_t step);
int32_t GainStep(float factor);
float ContrastFactor(int32_t step);
int32_t ContrastStep(float factor);
float SaturationFactor(int32_t step);
int32_t SaturationStep(float factor);

// A record from the engine's adjustment values (colour balance 0); when any step falls outside
// its range, each is clamped into its own.
CColorCorrect GeneralCorrectionFromEngine(float intensity, float contrast, float saturation);
// The engine's factors: red, green and blue channel gains (the balance mixed across the three
// channels, so equal steps cancel), the intensity gain, the contrast and the saturation factor.
std::array<float, 6> GeneralCorrectionToEngine(const CColorCorrect& cc);

// Version 1 carries five factors; version 2 adds the saturation and is written only when it is
// not 0. Reading a version 1 record leaves the saturation as it was. A stored factor that is not
// finite is refused as damage (Archive::BadSchema); one beyond its range reads as the range's end.
Archive& ReadColorCorrect(Archive& ar, CColorCorrect& cc);
Archive& WriteColorCorrect(Archive& ar, const CColorCorrect& cc);
