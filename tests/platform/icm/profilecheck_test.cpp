// Profiles are checked before they are used: damaged bytes are refused with ERROR_INVALID_PROFILE
// in every role and by OpenProfile, sound RGB and grey profiles pass.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <filesystem>
#include <fstream>

#include "icm/icm.h"
#include "platform/icm/testprofiles.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

namespace {

using namespace velmora::test;

// The temporary stream is destroyed at the end of its statement, which flushes and closes the file
// before the path reaches OpenProfile. An older file of the same name is emptied first.
std::u16string Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
  return path.u16string();
}

TEST(ProfileCheck, DamagedProfilesAreRefusedInEveryRoleAndWhenOpened) {
  const std::filesystem::path dir = UseTestColorDir();
  for (const auto& [name, bytes] : DamagedTestProfiles()) {
    for (icm::ProfileRole role :
         {icm::ProfileRole::Any, icm::ProfileRole::Source, icm::ProfileRole::Device}) {
      // Clearing the last error first means that the code read below was set by this call and is
      // not left over from the previous role or profile.
      SetLastError(0);
      EXPECT_FALSE(icm::CheckProfile(bytes.data(), bytes.size(), role)) << name << " role " << int(role);
      EXPECT_EQ(DWORD(ERROR_INVALID_PROFILE), GetLastError()) << name;
    }
    SetLastError(0);
    EXPECT_EQ(nullptr, icm::OpenProfile(Write(dir / "damaged.icc", bytes))) << name;
    EXPECT_EQ(DWORD(ERROR_INVALID_PROFILE), GetLastError()) << name;
  }
}

TEST(ProfileCheck, SoundProfilesPass) {
  const std::filesystem::path dir = UseTestColorDir();
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE gray = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  // The grey profile keeps its own copy of the curve, so the curve can be freed before the profile
  // is saved.
  cmsFreeToneCurve(curve);
  cmsUInt32Number size = 0;
  // With a null buffer this call only reports the needed size; the second call fills a string of
  // exactly that length.
  cmsSaveProfileToMem(gray, nullptr, &size);
  std::string grayBytes(size, '\0');
  cmsSaveProfileToMem(gray, grayBytes.data(), &size);
  cmsCloseProfile(gray);
  // The third case pads the file to 70000 bytes while the size in its header still gives the
  // shorter profile, so trailing bytes alone must not cause a refusal.
  const std::pair<const char*, std::string> cases[] = {{"RGB version 2", TestProfileBytes()},
                                                       {"RGB version 4", TestProfileBytes(0, 4.3)},
                                                       {"RGB with bytes after it", TestProfileBytes(70000)},
                                                       {"grey", grayBytes}};
  for (const auto& [name, bytes] : cases) {
    for (icm::ProfileRole role : {icm::ProfileRole::Any, icm::ProfileRole::Source, icm::ProfileRole::Device})
      EXPECT_TRUE(icm::CheckProfile(bytes.data(), bytes.size(), role)) << name << " role " << int(role);
    EXPECT_NE(nullptr, icm::OpenProfile(Write(dir / (std::string(name) + ".icc"), bytes))) << name;
  }
}

}  // namespace
