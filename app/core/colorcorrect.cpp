/*
 * Converts colour steps to the engine's float factors and back, and reads and writes them as
 * archive records. Gains are centred on 1 and run from 0.5 to 3; contrast and saturation are
 * centred on 0. Each pair of functions shares its scale, so a factor made from an in-range step
 * rounds back to that step. The record stores each channel's own gain, while the engine gets the
 * three balance steps mixed.
 */
#include "core/colorcorrect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/archive.h"

namespace {

// Saturates: a factor from outside can be far beyond what an integer holds.
int32_t RoundStep(float value) {
  if (std::isnan(value)) return 0;
  // The cast drops the fraction, so half a unit is added away from zero first: 2.5 becomes 3 and
  // -2.5 becomes -3.
  const float rounded = value > 0 ? value + 0.5f : value - 0.5f;
  if (rounded >= 2147483648.0f) return INT32_MAX;
  if (rounded <= -2147483648.0f) return INT32_MIN;
  return int32_t(rounded);
}

// A stored factor that is no number is damage; one beyond the record's range comes back as the
// range's end, as the record's own clamping rules keep it.
float StoredFactor(float factor, float lowest, float highest) {
  if (!std::isfinite(factor)) throw Archive::BadSchema(__FILE__, __LINE__);
  return std::clamp(factor, lowest, highest);
}

}  // namespace

// Clamping each value alone gives the same record as keeping an in-range set whole.
CColorCorrect::CColorCorrect(int32_t red, int32_t green, int32_t blue, int32_t intensity, int32_t contrast,
                             int32_t saturation)
    : red(std::clamp(red, -40, 40)),
      green(std::clamp(green, -40, 40)),
      blue(std::clamp(blue, -40, 40)),
      intensity(std::clamp(intensity, -40, 40)),
      contrast(std::clamp(contrast, -20, 20)),
      saturation(std::clamp(saturation, -20, 40)) {}

float GainFactor(int32_t step) {
  // Upward a step is worth 0.05, downward 0.0125: 10 gives 1.5, 40 gives 3, -20 gives 0.75, -40
  // gives 0.5.
  if (step >= 0) return float(step + step) / 40.0f + 1.0f;
  return 1.0f - (float(step) * 0.5f) / -40.0f;
}

int32_t GainStep(float factor) {
  if (factor >= 1.0f) return RoundStep((factor - 1.0f) * 40.0f * 0.5f);
  return RoundStep((1.0f - factor) * -40.0f * 2.0f);
}

float ContrastFactor(int32_t step) {
  // A step is worth 0.02 on both sides: 10 gives 0.2, -20 gives -0.4.
  if (step >= 0) return float(step) / 20.0f * 0.4f;
  return float(step) / -20.0f * -0.4f;
}

int32_t ContrastStep(float factor) {
  if (factor >= 0) return RoundStep(factor * 20.0f / 0.4f);
  return RoundStep(factor * -20.0f / -0.4f);
}

float SaturationFactor(int32_t step) {
  if (step >= 0) return float(step) / 40.0f * 0.8f;
  return float(step) / -20.0f * -0.4f;
}

int32_t SaturationStep(float factor) {
  if (factor >= 0) return RoundStep(factor * 40.0f / 0.8f);
  return RoundStep(factor * -20.0f / -0.4f);
}

CColorCorrect GeneralCorrectionFromEngine(float intensity, float contrast, float saturation) {
  // The constructor does the clamping: intensity 5 gives step 80, which is kept as 40.
  return CColorCorrect(0, 0, 0, GainStep(intensity), ContrastStep(contrast), SaturationStep(saturation));
}

std::array<float, 6> GeneralCorrectionToEngine(const CColorCorrect& cc) {
  // The gain form over a mix that may be a fraction of a step.
  auto gain = [](double mix) {
    const float m = float(mix);
    return m >= 0 ? (m + m) / 40.0f + 1.0f : 1.0f - (m * 0.5f) / -40.0f;
  };
  const double r = cc.red, g = cc.green, b = cc.blue;
  std::array<float, 6> factors;
  // Half of the channel's own step less a quarter of each other: red 40 alone mixes to 20, -10 and
  // -10, giving gains 2, 0.875 and 0.875; equal steps mix to 0, gain 1.
  factors[0] = gain(r * 0.5 - g * 0.25 - b * 0.25);
  factors[1] = gain(g * 0.5 - r * 0.25 - b * 0.25);
  factors[2] = gain(b * 0.5 - r * 0.25 - g * 0.25);
  factors[3] = GainFactor(cc.intensity);
  factors[4] = ContrastFactor(cc.contrast);
  factors[5] = SaturationFactor(cc.saturation);
  return factors;
}

Archive& ReadColorCorrect(Archive& ar, CColorCorrect& cc) {
  const WORD schema = ar.ReadSchema();
  // Only the high byte decides the layout; the low byte is not looked at.
  const int major = HIBYTE(schema);
  if (major != 1 && major != 2) throw Archive::BadSchema(__FILE__, __LINE__);
  float f[6];
  for (int i = 0; i < 5; ++i) ar.ReadDword(f[i]);
  const float gainLow = GainFactor(-40), gainHigh = GainFactor(40);
  cc.red = GainStep(StoredFactor(f[0], gainLow, gainHigh));
  cc.green = GainStep(StoredFactor(f[1], gainLow, gainHigh));
  cc.blue = GainStep(StoredFactor(f[2], gainLow, gainHigh));
  cc.intensity = GainStep(StoredFactor(f[3], gainLow, gainHigh));
  cc.contrast = ContrastStep(StoredFactor(f[4], ContrastFactor(-20), ContrastFactor(20)));
  if (major == 2) {
    ar.ReadDword(f[5]);
    cc.saturation = SaturationStep(StoredFactor(f[5], SaturationFactor(-20), SaturationFactor(40)));
  }
  return ar;
}

Archive& WriteColorCorrect(Archive& ar, const CColorCorrect& cc) {
  // This test must match the one before the last factor, because the version tells the reader
  // whether a sixth float follows.
  ar.WriteSchema(cc.saturation != 0 ? 0x0200 : 0x0100);
  ar.WriteFloat(GainFactor(cc.red));
  ar.WriteFloat(GainFactor(cc.green));
  ar.WriteFloat(GainFactor(cc.blue));
  ar.WriteFloat(GainFactor(cc.intensity));
  ar.WriteFloat(ContrastFactor(cc.contrast));
  if (cc.saturation != 0) ar.WriteFloat(SaturationFactor(cc.saturation));
  return ar;
}
