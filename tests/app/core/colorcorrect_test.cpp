/*
 * Checks the conversion between integer correction steps and float factors, and the archived form
 * of a correction. A record is a two-byte schema followed by four-byte floats, five in the first
 * version and six once saturation is included. Floats builds such records by hand, while Write and
 * Read pass through an in-memory archive, so the layout is compared byte for byte and damaged
 * records can be fed in.
 */
#include "core/colorcorrect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "core/archive.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Floats(WORD schema, std::initializer_list<float> values) {
  Bytes b(reinterpret_cast<const uint8_t*>(&schema), reinterpret_cast<const uint8_t*>(&schema) + 2);
  for (float f : values) {
    uint8_t raw[4];
    std::memcpy(raw, &f, 4);
    b.insert(b.end(), raw, raw + 4);
  }
  return b;
}

Bytes Write(const CColorCorrect& cc) {
  ArchiveMemory ar(64);
  WriteColorCorrect(ar, cc);
  return Bytes(ar.GetData(), ar.GetData() + ar.GetSize());
}

// The starting value matters: a field the record does not hold keeps what cc had before.
CColorCorrect Read(const Bytes& bytes, CColorCorrect cc = {}) {
  ArchiveMemory ar(bytes.data(), int(bytes.size()));
  ReadColorCorrect(ar, cc);
  return cc;
}

TEST(ColorCorrect, FactorsAndSteps) {
  // Gains are uneven around 1: upwards a step is 1/20, downwards 1/80. So 40 gives 1 + 40/20 = 3,
  // and -40 gives 1 - 40/80 = 0.5.
  const struct {
    int32_t step;
    float factor;
  } gains[] = {{20, 2.0f}, {40, 3.0f}, {-20, 0.75f}, {-40, 0.5f}, {0, 1.0f}};
  for (const auto& g : gains) {
    EXPECT_FLOAT_EQ(GainFactor(g.step), g.factor) << g.step;
    EXPECT_EQ(GainStep(g.factor), g.step) << g.step;
  }
  // 0.0125 * 20 is a quarter step and rounds to 0. Below 1, -0.00625 * 80 is exactly half a step
  // and goes to -1.
  EXPECT_EQ(GainStep(1.0125f), 0);
  EXPECT_EQ(GainStep(0.99375f), -1);
  // Contrast and saturation are linear around 0 with 1/50 per step, so 10 gives 0.2 and 40 gives
  // 0.8.
  EXPECT_FLOAT_EQ(ContrastFactor(10), 0.2f);
  EXPECT_EQ(ContrastStep(0.2f), 10);
  EXPECT_FLOAT_EQ(ContrastFactor(-20), -0.4f);
  EXPECT_EQ(ContrastStep(-0.4f), -20);
  EXPECT_FLOAT_EQ(SaturationFactor(40), 0.8f);
  EXPECT_EQ(SaturationStep(SaturationFactor(-20)), -20);
}

TEST(ColorCorrect, VersionFollowsSaturation) {
  CColorCorrect cc;
  cc.red = 20;
  cc.contrast = 10;
  // With saturation 0 the older schema is written, 2 + 5 * 4 = 22 bytes. A non-zero saturation
  // switches to 0x0200 and adds a sixth float.
  const Bytes v1 = Write(cc);
  EXPECT_EQ(v1, Floats(0x0100, {2.0f, 1.0f, 1.0f, 1.0f, 0.2f}));
  EXPECT_EQ(v1.size(), 22u);
  EXPECT_EQ(Read(v1), cc);

  cc.saturation = 5;
  const Bytes v2 = Write(cc);
  EXPECT_EQ(v2, Floats(0x0200, {2.0f, 1.0f, 1.0f, 1.0f, 0.2f, SaturationFactor(5)}));
  EXPECT_EQ(Read(v2), cc);
}

TEST(ColorCorrect, VersionOneKeepsTheSaturationItHad) {
  CColorCorrect before;
  before.saturation = 7;
  // Schema 0x0105 is still read as the five-float layout, so the low byte need not be zero. Blue
  // 3.0 becomes (3 - 1) * 20 = 40.
  const CColorCorrect after = Read(Floats(0x0105, {1.0f, 1.0f, 3.0f, 1.0f, 0.0f}), before);
  EXPECT_EQ(after.blue, 40);
  EXPECT_EQ(after.saturation, 7);
}

TEST(ColorCorrect, RefusesUnknownVersionsAndShortData) {
  try {
    Read(Floats(0x0300, {1, 1, 1, 1, 0, 0}));
    FAIL();
  } catch (const Archive::BadSchema& e) {
    // The message must carry, on a new line, the source file name and a line number that does not
    // start with 0.
    EXPECT_TRUE(std::regex_search(e.what(), std::regex("\\ncolorcorrect\\.cpp\\([1-9][0-9]*\\): ")))
        << e.what();
  }
  // The schema promises six factors but only five follow.
  Bytes shortData = Floats(0x0200, {1, 1, 1, 1, 0});
  EXPECT_THROW(Read(shortData), Archive::EndOfFile);
}

// Damaged factors: no number is refused, a huge one reads as its range's end (and is not turned
// into an integer it does not fit).
TEST(ColorCorrect, DamagedFactorsAreRefusedOrHeldToTheRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf, -inf}) {
    for (int at = 0; at < 6; ++at) {
      std::vector<float> f = {1, 1, 1, 1, 0, 0};
      f[size_t(at)] = bad;
      EXPECT_THROW(Read(Floats(0x0200, {f[0], f[1], f[2], f[3], f[4], f[5]})), Archive::BadSchema)
          << at << " " << bad;
    }
  }
  const CColorCorrect high = Read(Floats(0x0200, {1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f}));
  // The ranges are -40 to 40 for the four gains, -20 to 20 for contrast and -20 to 40 for
  // saturation.
  EXPECT_EQ(high, CColorCorrect(40, 40, 40, 40, 20, 40));
  const CColorCorrect low = Read(Floats(0x0200, {-1e30f, -1e30f, -1e30f, -1e30f, -1e30f, -1e30f}));
  EXPECT_EQ(low, CColorCorrect(-40, -40, -40, -40, -20, -20));
  // The step functions do not apply those ranges themselves: they stop at the limits of int32_t,
  // and NaN gives 0. The narrower limits come with reading a record.
  EXPECT_EQ(GainStep(1e30f), INT32_MAX);
  EXPECT_EQ(ContrastStep(-1e30f), INT32_MIN);
  EXPECT_EQ(SaturationStep(nan), 0);
}

}  // namespace

TEST(ColorCorrect, EngineValuesAndFactors) {
  EXPECT_EQ(CColorCorrect(0, 0, 0, 20, 10, 40), GeneralCorrectionFromEngine(2.0f, 0.2f, 0.8f));
  // The unclamped steps would be -0.9 * 80 = -72, -5 * 50 = -250 and 3 * 50 = 150.
  EXPECT_EQ(CColorCorrect(0, 0, 0, -40, -20, 40), GeneralCorrectionFromEngine(0.1f, -5.0f, 3.0f)) << "clamped";
  // -0.01 * 50 is half a step below zero and goes to -1.
  EXPECT_EQ(CColorCorrect(0, 0, 0, 0, 0, -1), GeneralCorrectionFromEngine(1.0f, 0.0f, -0.01f));
  // Equal red, green and blue steps cancel out and leave factors of 1. Only differences between
  // them count: 40, 0, 0 below acts as 20, -10, -10, giving 1 + 20/20 = 2 and 1 - 10/80 = 0.875.
  const std::array<float, 6> equal = GeneralCorrectionToEngine(CColorCorrect(10, 10, 10, 20, -20, 5));
  EXPECT_EQ(1.0f, equal[0]);
  EXPECT_EQ(1.0f, equal[1]);
  EXPECT_EQ(1.0f, equal[2]);
  EXPECT_EQ(2.0f, equal[3]);
  EXPECT_FLOAT_EQ(-0.4f, equal[4]);
  EXPECT_FLOAT_EQ(0.1f, equal[5]);
  const std::array<float, 6> red = GeneralCorrectionToEngine(CColorCorrect(40, 0, 0, 0, 0, 0));
  EXPECT_EQ(2.0f, red[0]);          // mix 20
  EXPECT_FLOAT_EQ(0.875f, red[1]);  // mix -10
  EXPECT_FLOAT_EQ(0.875f, red[2]);
}
