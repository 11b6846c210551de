// Profiles for colour-management tests, made by LittleCMS in the test's own folder.
#pragma once

#include <lcms2.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/testsupport.h"

namespace velmora::test {

// Points the colour directory at a folder of this test process (once).
inline std::filesystem::path UseTestColorDir() {
  // The initialiser of the static runs on the first call, so the folder is made and the variable
  // set once; later calls just return the path. The last argument of setenv replaces a value
  // inherited from the environment.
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
// Both spaces share the same white point. The gamma 2.19921875 of the second is 2 + 51/256, which
// a fixed-point number with eight fraction bits holds exactly.
inline constexpr TestSpace kTestSrgb{2.2, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
inline constexpr TestSpace kTestAdobe{2.19921875, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.329};

// The caller owns the returned handle and must close it with cmsCloseProfile, as WriteTestProfile
// and TestProfileBytes do.
inline cmsHPROFILE MakeTestProfile(const TestSpace& s, const char* description, double version) {
  cmsCIExyY white{s.wx, s.wy, 1.0};
  cmsCIExyYTRIPLE primaries{{s.rx, s.ry, 1.0}, {s.gx, s.gy, 1.0}, {s.bx, s.by, 1.0}};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, s.gamma);
  // One curve serves all three channels. The profile copies it, so a single free after the
  // creation is enough.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  // The version has to be set before the description is written, because LittleCMS chooses the
  // stored type of that tag from the version at the time of the write.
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

// The stored bytes of a test profile, padded to padTo bytes with a pattern after the profile.
inline std::string TestProfileBytes(size_t padTo = 0, double version = 2.1) {
  cmsHPROFILE profile = MakeTestProfile(kTestSrgb, "test RGB", version);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  // Padding only adds bytes: a padTo of 0, or one below the profile's size, returns the profile
  // unchanged. The pattern depends on the position, so byte 600 becomes 4203 & 0xFF = 0x6B.
  for (size_t i = bytes.size(); i < padTo; ++i) bytes.push_back(char((i * 7 + 3) & 0xFF));
  return bytes;
}

// What a colour-management check must refuse, each with a name for the failure message.
inline std::vector<std::pair<const char*, std::string>> DamagedTestProfiles() {
  const std::string whole = TestProfileBytes();
  // Numbers in a profile are big-endian. The casts to uint8_t stop a byte of 0x80 or more from
  // being sign-extended into the higher bits; the bytes 00 00 02 24 give 548.
  auto be32 = [](const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint8_t(b[at + 3]);
  };
  auto put32 = [](std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (24 - 8 * i));
  };
  // The tag count stands at byte 128, after the header, and the table starts at 132 with 12 bytes
  // per entry: signature, offset, size. The third entry is therefore at 132 + 24 = 156.
  auto entryOf = [&](const char* signature) {
    for (uint32_t i = 0; i < be32(whole, 128); ++i)
      if (std::memcmp(whole.data() + 132 + 12 * i, signature, 4) == 0) return size_t(132 + 12 * i);
    return size_t(0);
  };
  std::vector<std::pair<const char*, std::string>> cases;
  cases.emplace_back("an empty file", "");
  cases.emplace_back("a text file", "Lab printer profile, see the folder on the server for the real one.\n");
  cases.emplace_back("the header alone", whole.substr(0, 128));
  // The header still states the full size, which is now 40 bytes more than the data holds.
  cases.emplace_back("a profile cut short", whole.substr(0, whole.size() - 40));
  std::string count = whole;
  put32(count, 128, 0x10000);
  cases.emplace_back("a tag count of 65536", count);
  count = whole;
  // The 200 added entries would make the tag table 2400 bytes longer.
  put32(count, 128, be32(whole, 128) + 200);
  cases.emplace_back("a tag count beyond the file", count);
  std::string offset = whole;
  // Adding 4 steps over the signature to the entry's offset field.
  put32(offset, entryOf("rXYZ") + 4, uint32_t(whole.size()) + 64);
  cases.emplace_back("a tag offset past the end", offset);
  offset = whole;
  put32(offset, entryOf("rXYZ") + 4, be32(whole, entryOf("rXYZ") + 4) + 2);
  cases.emplace_back("a tag offset off its four-byte boundary", offset);
  offset = whole;
  // The offset is aligned and inside the file, so the fault shows only in the type of the data
  // found there.
  put32(offset, entryOf("rXYZ") + 4, be32(whole, entryOf("rTRC") + 4));
  cases.emplace_back("a colorant tag pointing at a curve", offset);
  std::string signature = whole;
  // Byte 36 begins the four-letter file signature that the header of an ICC profile must carry.
  signature[36] = 'x';
  cases.emplace_back("a header without its signature", signature);
  // These bytes are an intact profile; what sets it apart from the sound cases is its colour
  // space, which is neither RGB nor grey.
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(lab, nullptr, &size);
  std::string labBytes(size, '\0');
  cmsSaveProfileToMem(lab, labBytes.data(), &size);
  cmsCloseProfile(lab);
  cases.emplace_back("a Lab profile", labBytes);
  return cases;
}

}  // namespace velmora::test
