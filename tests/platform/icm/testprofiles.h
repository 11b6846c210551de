// Profiles for colour-management tests, made by LittleCMS in the test's own folder.
#pragma once

#include <lcms2.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/testsupport.h"

namespace velmora::test {

// Points the colour directory at a folder of this test process (once).
inline std::filesystem::path UseTestColorDir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = ProcessTempRoot() / "color";
    std::filesystem::create_directories(d);
    setenv("VELMORA_COLOR_DIR", d.c_str(), 1);
    return d;
  }();
  return dir;
}

// A matrix-shaper RGB profile of a working space (primaries and white as xy, one gamma).
struct TestSpace {
  double gamma;
  double rx, ry, gx, gy, bx, by, wx, wy;
};
inline constexpr TestSpace kTestSrgb{2.2, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
inline constexpr TestSpace kTestAdobe{2.19921875, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.329};

inline cmsHPROFILE MakeTestProfile(const TestSpace& s, const char* description, double version) {
  cmsCIExyY white{s.wx, s.wy, 1.0};
  cmsCIExyYTRIPLE primaries{{s.rx, s.ry, 1.0}, {s.gx, s.gy, 1.0}, {s.bx, s.by, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, s.gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  cmsSetProfileVersion(profile, version);
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", description);
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  return profile;
}

// Version 2 stores the description as "desc", version 4 as "mluc".
inline std::filesystem::path WriteTestProfile(const std::filesystem::path& path, const TestSpace& s,
                                              const char* description, double version) {
  cmsHPROFILE profile = MakeTestProfile(s, description, version);
  cmsSaveProfileToFile(profile, path.c_str());
  cmsCloseProfile(profile);
  return path;
}

}  // namespace velmora::test
