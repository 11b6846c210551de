/*
 * Reads the lookup table made from colour correction settings and checks chosen entries of its
 * four curves. Curves keeps the SAFEARRAY locked for as long as a test indexes it. Contrast and
 * intensity are read off the master curve, colour balance off the other three, and saturation
 * comes from a separate factor.
 */
#include "document/images/colorcorrectlut.h"

#include <gtest/gtest.h>

namespace {

// Curve k (0 master, 1 red, 2 green, 3 blue), entry i.
struct Curves {
  explicit Curves(const CColorCorrect& cc) : v(ColorCorrectToLutVariant(cc)) {
    EXPECT_EQ(VT_ARRAY | VT_UI1, v.vt);
    EXPECT_EQ(2u, SafeArrayGetDim(v.parray));
    SafeArrayAccessData(v.parray, reinterpret_cast<void**>(&data));
  }
  ~Curves() {
    // The lock has to go first: VariantClear cannot destroy an array that is still being accessed.
    SafeArrayUnaccessData(v.parray);
    VariantClear(&v);
  }
  int operator()(int k, int i) const { return data[k * 256 + i]; }
  VARIANT v;
  BYTE* data = nullptr;
};

}  // namespace

TEST(ColorCorrectLut, NeutralIsIdentity) {
  Curves c(CColorCorrect{});
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 256; i += 17) EXPECT_EQ(i, c(k, i)) << k;
  // Equal balance steps cancel out.
  Curves balanced(CColorCorrect{10, 10, 10, 0, 0, 0});
  for (int k = 1; k < 4; ++k) EXPECT_EQ(100, balanced(k, 100));
}

TEST(ColorCorrectLut, ContrastClipsOrCompressesTheMasterCurve) {
  Curves strong(CColorCorrect{0, 0, 0, 0, 20, 0});
  EXPECT_EQ(0, strong(0, 0));
  // 20 percent of 255 is 51: contrast 20 cuts that much off each end (51 gives 0, 204 gives 255),
  // and -20 squeezes the output into 51..204.
  EXPECT_EQ(0, strong(0, 51));
  EXPECT_EQ(255, strong(0, 204));
  EXPECT_EQ(255, strong(0, 255));
  EXPECT_EQ(128, strong(0, 128));
  Curves weak(CColorCorrect{0, 0, 0, 0, -20, 0});
  EXPECT_EQ(51, weak(0, 0));
  EXPECT_EQ(204, weak(0, 255));
}

TEST(ColorCorrectLut, IntensityIsAGammaOnTheMasterCurve) {
  Curves bright(CColorCorrect{0, 0, 0, 20, 0, 0});
  // Gain 2 means exponent 1/2: 255 * sqrt(64 / 255) is about 127.7, rounded to 128.
  EXPECT_EQ(128, bright(0, 64));
  EXPECT_EQ(255, bright(0, 255));
  Curves red(CColorCorrect{40, 0, 0, 0, 0, 0});
  EXPECT_GT(red(1, 64), 64);  // red mix 20: gain 2
  EXPECT_LT(red(2, 64), 64);  // green and blue mix -10
  EXPECT_EQ(red(2, 64), red(3, 64));
}

TEST(ColorCorrectLut, SaturationFactor) {
  EXPECT_FLOAT_EQ(0.8f, ColorCorrectSaturationFactor(CColorCorrect{0, 0, 0, 0, 0, 40}));
  EXPECT_FLOAT_EQ(-0.4f, ColorCorrectSaturationFactor(CColorCorrect{0, 0, 0, 0, 0, -20}));
  EXPECT_FLOAT_EQ(0.0f, ColorCorrectSaturationFactor(CColorCorrect{}));
}
