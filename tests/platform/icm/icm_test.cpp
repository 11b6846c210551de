/*
 * Checks the colour management layer against LittleCMS: profiles come from files in the test
 * colour directory or from logical colour spaces, go into icm::Transform, and the converted pixels
 * are compared. The large-picture tests take calls of at most 4096 pixels as the reference and
 * hold whole pictures, padded rows, bands and threads against it byte for byte. Other tests cover
 * the handles of colour spaces, the sharing of profiles between them, and the listing of profiles
 * by class and colour space. The fixture sets the colour directory before each test, and file
 * names are resolved against it.
 */
#include "icm/icm.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "platform/icm/testprofiles.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/misc.h"
#include "win32/paths.h"

namespace {

using namespace velmora::test;

// endpoints holds X, Y, Z of red, then of green, then of blue, the order in which Endpoints fills
// it.
LOGCOLORSPACEW CalibratedLog(const double endpoints[9], double gamma, LONG intent) {
  LOGCOLORSPACEW log{};
  // Zeroed as a whole, so that the members not set here compare equal when a test uses memcmp.
  log.lcsSignature = LCS_SIGNATURE;
  log.lcsVersion = 0x400;
  log.lcsSize = sizeof log;
  log.lcsCSType = LCS_CALIBRATED_RGB;
  log.lcsIntent = intent;
  // The nine coordinates are consecutive FXPT2DOT30 members, so one pointer can step through all
  // three colours.
  FXPT2DOT30* e = &log.lcsEndpoints.ciexyzRed.ciexyzX;
  // 30 fraction bits: 0.5 becomes 0x20000000, and what lies below the last bit is cut off.
  for (int i = 0; i < 9; ++i) e[i] = FXPT2DOT30(endpoints[i] * double(1 << 30));
  // 16 fraction bits: 2.19921875 is exactly 144128, while 2.2 is cut to 144179.
  log.lcsGammaRed = log.lcsGammaGreen = log.lcsGammaBlue = DWORD(gamma * 65536.0);
  return log;
}

// The colorant columns LittleCMS itself makes for a working space.
void Endpoints(const TestSpace& s, double out[9]) {
  cmsHPROFILE p = MakeTestProfile(s, "x", 2.1);
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  for (int i = 0; i < 3; ++i) {
    // The tag belongs to the profile, so its values are copied out before the profile is closed.
    auto* xyz = static_cast<cmsCIEXYZ*>(cmsReadTag(p, tags[i]));
    out[3 * i] = xyz->X;
    out[3 * i + 1] = xyz->Y;
    out[3 * i + 2] = xyz->Z;
  }
  cmsCloseProfile(p);
}

class IcmTest : public ::testing::Test {
 protected:
  void SetUp() override { m_dir = UseTestColorDir(); }
  std::filesystem::path m_dir;
};

TEST_F(IcmTest, ColourDirectoryAndStandardProfile) {
  DWORD size = 0;
  // Without a buffer the call fails but leaves the needed size, in bytes, in size; hence the
  // division by two for WCHARs.
  EXPECT_FALSE(GetColorDirectoryW(nullptr, nullptr, &size));
  EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  std::vector<WCHAR> buffer(size / 2);
  ASSERT_TRUE(GetColorDirectoryW(nullptr, buffer.data(), &size));
  EXPECT_EQ(win32::FromOsPath(m_dir.string()), std::u16string(buffer.data()));

  const std::u16string standard = icm::StandardProfilePath();
  EXPECT_EQ(win32::FromOsPath((m_dir / "sRGB Color Space Profile.icm").string()), standard);
  icm::Profile profile = icm::OpenProfile(standard);
  ASSERT_TRUE(profile);
  EXPECT_EQ(cmsSigRgbData, cmsGetColorSpace(profile.get()));
  // Compares the profile objects themselves, not their contents.
  EXPECT_EQ(profile, icm::OpenProfile(standard)) << "an unchanged file is read once";
}

TEST_F(IcmTest, ColourSpaceHandles) {
  double endpoints[9];
  Endpoints(kTestAdobe, endpoints);
  LOGCOLORSPACEW log = CalibratedLog(endpoints, 2.19921875, LCS_GM_GRAPHICS);
  HCOLORSPACE space = CreateColorSpaceW(&log);
  ASSERT_TRUE(space);
  LOGCOLORSPACEW back{};
  ASSERT_TRUE(GetLogColorSpaceW(space, &back, sizeof back));
  // Compares every byte of the structure, the file name included.
  EXPECT_EQ(0, std::memcmp(&log, &back, sizeof log));
  EXPECT_EQ(INTENT_RELATIVE_COLORIMETRIC, icm::IntentOfColorSpace(space));
  EXPECT_TRUE(icm::ProfileOfColorSpace(space));
  EXPECT_TRUE(DeleteColorSpace(space));
  // The first call used up the handle, so deleting it again must fail.
  EXPECT_FALSE(DeleteColorSpace(space));

  LOGCOLORSPACEW bad = log;
  // The signature is the only field changed, so the refusal can only come from it.
  bad.lcsSignature = 0;
  EXPECT_EQ(nullptr, CreateColorSpaceW(&bad));
  EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
}

// A calibrated colour space gives the pixels LittleCMS gives for the same working space.
TEST_F(IcmTest, TransformMatchesLittleCmsDirectly) {
  double srgbEnds[9];
  Endpoints(kTestSrgb, srgbEnds);
  LOGCOLORSPACEW log = CalibratedLog(srgbEnds, 2.2, LCS_GM_GRAPHICS);
  HCOLORSPACE space = CreateColorSpaceW(&log);
  const std::filesystem::path adobe =
      WriteTestProfile(m_dir / "adobe-test.icc", kTestAdobe, "Adobe RGB (1998)", 2.1);
  // A null third profile means no proofing.
  auto transform = icm::Transform::Create(icm::ProfileOfColorSpace(space),
                                          icm::OpenProfile(win32::FromOsPath(adobe.string())), nullptr,
                                          INTENT_RELATIVE_COLORIMETRIC);
  ASSERT_TRUE(transform);
  // Two pixels in the order blue, green, red, alpha; 77 and 255 are the alpha values.
  std::vector<BYTE> pixels = {30, 200, 120, 77, 255, 0, 0, 255};
  std::vector<BYTE> expected = pixels;
  transform->Apply(pixels.data(), 2);

  cmsHPROFILE in = MakeTestProfile(kTestSrgb, "s", 2.1);
  cmsHPROFILE out = cmsOpenProfileFromFile(adobe.c_str(), "r");
  cmsHTRANSFORM direct = cmsCreateTransform(in, TYPE_BGRA_8, out, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC,
                                            cmsFLAGS_COPY_ALPHA);
  cmsDoTransform(direct, expected.data(), expected.data(), 2);
  cmsDeleteTransform(direct);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  // One level of difference is allowed: the colour space carries endpoints and gamma cut to fixed
  // point, while the profile used directly was made from kTestSrgb itself.
  for (size_t i = 0; i < pixels.size(); ++i) EXPECT_NEAR(expected[i], pixels[i], 1) << i;
  EXPECT_EQ(77, pixels[3]) << "alpha is kept";
  auto proofing = icm::Transform::Create(icm::ProfileOfColorSpace(space),
                                         icm::OpenProfile(win32::FromOsPath(adobe.string())),
                                         icm::ProfileOfColorSpace(space), INTENT_RELATIVE_COLORIMETRIC);
  ASSERT_TRUE(proofing);
  // Runs on the pixels already converted above, which is enough because only the alpha value is
  // checked here.
  proofing->Apply(pixels.data(), 2);
  EXPECT_EQ(77, pixels[3]) << "alpha is kept while proofing";
  DeleteColorSpace(space);
}

// Large pictures are converted through the transform's table of colours: every colour, in
// every row layout and from several threads at once, comes out as LittleCMS gives it pixel by
// pixel, with alpha kept, for a plain and a proofing transform.
TEST_F(IcmTest, LargePicturesGiveLittleCmsPixels) {
  double srgbEnds[9];
  Endpoints(kTestSrgb, srgbEnds);
  LOGCOLORSPACEW log = CalibratedLog(srgbEnds, 2.2, LCS_GM_IMAGES);
  HCOLORSPACE space = CreateColorSpaceW(&log);
  const std::filesystem::path adobe =
      WriteTestProfile(m_dir / "adobe-table.icc", kTestAdobe, "Adobe RGB (1998)", 2.1);
  const icm::Profile device = icm::OpenProfile(win32::FromOsPath(adobe.string()));
  const icm::Profile source = icm::ProfileOfColorSpace(space);
  // Every colour once, alpha varying.
  std::vector<BYTE> all(size_t(1) << 26);
  for (size_t c = 0; c < all.size() / 4; ++c) {
    // The low 24 bits of c are the colour: c = 0x010203 gives blue 3, green 2, red 1.
    all[c * 4] = BYTE(c), all[c * 4 + 1] = BYTE(c >> 8), all[c * 4 + 2] = BYTE(c >> 16);
    all[c * 4 + 3] = BYTE(c * 7);
  }
  // The empty profile gives the plain transform, the second one a proofing transform.
  for (const icm::Profile& proof : {icm::Profile(), source}) {
    SCOPED_TRACE(proof ? "proofing" : "plain");
    auto transform = icm::Transform::Create(source, device, proof, INTENT_PERCEPTUAL);
    ASSERT_TRUE(transform);
    // Pixel by pixel in calls too small for the table.
    std::vector<BYTE> expected = all;
    // 2^24 is a multiple of 4096, so no shorter call is left over at the end.
    for (size_t at = 0; at < expected.size(); at += 4096 * 4) transform->Apply(expected.data() + at, 4096);
    std::vector<BYTE> whole = all;
    transform->Apply(whole.data(), whole.size() / 4);
    EXPECT_TRUE(whole == expected) << "one call over every colour";
    // Rows with padding, from eight threads sharing the transform.
    constexpr int kWidth = 1000, kHeight = 300, kStride = kWidth * 4 + 12;
    // One picture per thread; the threads have nothing in common but the transform. A row takes
    // 4012 bytes, 12 of them padding.
    std::vector<std::vector<BYTE>> pictures(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < pictures.size(); ++t) {
      pictures[t].assign(size_t(kStride) * kHeight, 0x5A);
      // Each row starts at another colour, differing from thread to thread; the remainder keeps
      // the 4000 copied bytes inside the list of all colours.
      for (int y = 0; y < kHeight; ++y)
        std::memcpy(&pictures[t][size_t(y) * kStride], &all[(size_t(y) * 7919 + t * 1000003) * 4 % (all.size() - kWidth * 4)],
                    kWidth * 4);
    }
    // Taken before the threads start, since they convert the pictures in place and the reference
    // needs the original pixels.
    std::vector<std::vector<BYTE>> before = pictures;
    for (auto& picture : pictures)
      threads.emplace_back([&] { transform->ApplyRows(picture.data(), kWidth, kHeight, kStride); });
    // All threads have to be done before a picture is read again.
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 0; t < pictures.size(); ++t) {
      // A row of 1000 pixels is a small call, so this is the pixel by pixel result. The padding is
      // never passed to it and must still hold 0x5A in the threads' pictures too.
      std::vector<BYTE> one = before[t];
      for (int y = 0; y < kHeight; ++y) transform->Apply(&one[size_t(y) * kStride], kWidth);
      EXPECT_TRUE(pictures[t] == one) << "thread " << t << ": rows and their padding";
    }
    // A picture converted band by band, with its rows packed or padded, comes out as one call
    // gives it; a band leaves the rows outside it and the padding as they were.
    for (const int stride : {kWidth * 4, kStride}) {
      SCOPED_TRACE(stride);
      std::vector<BYTE> picture(size_t(stride) * kHeight, 0x5A);
      for (int y = 0; y < kHeight; ++y)
        std::memcpy(&picture[size_t(y) * stride], &all[size_t(y) * 7919 * 4 % (all.size() - kWidth * 4)],
                    kWidth * 4);
      std::vector<BYTE> whole = picture, banded = picture, part = picture;
      transform->ApplyRows(whole.data(), kWidth, kHeight, size_t(stride));
      // The bands meet without gap or overlap, since last is the row after the band; {7, 8} is a
      // single row.
      for (const auto& [first, last] : {std::pair{0, 7}, {7, 8}, {8, 150}, {150, kHeight}})
        transform->ApplyBand(banded.data(), kWidth, kHeight, size_t(stride), first, last);
      EXPECT_TRUE(banded == whole);
      // Converts rows 100 to 119 only. The three comparisons below take the rows before them, the
      // band itself and the rows after it.
      transform->ApplyBand(part.data(), kWidth, kHeight, size_t(stride), 100, 120);
      const size_t from = size_t(100) * stride, to = size_t(120) * stride;
      EXPECT_TRUE(std::equal(part.begin(), part.begin() + from, picture.begin()));
      EXPECT_TRUE(std::equal(part.begin() + from, part.begin() + to, whole.begin() + from));
      EXPECT_TRUE(std::equal(part.begin() + to, part.end(), picture.begin() + to));
    }
  }
  DeleteColorSpace(space);
}

// The table gives what LittleCMS gives pixel by pixel for every pair of the test profiles and every
// intent: colours on both sides of every block edge, smooth ramps, pictures of odd widths with
// padded rows, and pixels that do not start on a four-byte boundary.
TEST_F(IcmTest, TableGivesLittleCmsPixelsForEveryProfileAndLayout) {
  const std::u16string srgbPath = icm::StandardProfilePath();
  const std::filesystem::path adobe2 = WriteTestProfile(m_dir / "adobe-layout2.icc", kTestAdobe, "Adobe 2", 2.1);
  const std::filesystem::path adobe4 = WriteTestProfile(m_dir / "adobe-layout4.icc", kTestAdobe, "Adobe 4", 4.3);
  const std::filesystem::path srgb4 = WriteTestProfile(m_dir / "srgb-layout4.icc", kTestSrgb, "sRGB 4", 4.3);
  const icm::Profile standard = icm::OpenProfile(srgbPath);
  const icm::Profile adobeV2 = icm::OpenProfile(win32::FromOsPath(adobe2.string()));
  const icm::Profile adobeV4 = icm::OpenProfile(win32::FromOsPath(adobe4.string()));
  const icm::Profile srgbV4 = icm::OpenProfile(win32::FromOsPath(srgb4.string()));
  ASSERT_TRUE(standard && adobeV2 && adobeV4 && srgbV4);
  struct Case {
    const char* name;
    icm::Profile source, device, proof;
    int intent;
  };
  // A null proof gives a plain transform. The four intents each appear at least once, and the last
  // case adds proofing.
  const Case cases[] = {
      {"standard to Adobe v2, perceptual", standard, adobeV2, nullptr, INTENT_PERCEPTUAL},
      {"standard to Adobe v4, relative", standard, adobeV4, nullptr, INTENT_RELATIVE_COLORIMETRIC},
      {"Adobe v2 to standard, saturation", adobeV2, standard, nullptr, INTENT_SATURATION},
      {"sRGB v4 to Adobe v2, absolute", srgbV4, adobeV2, nullptr, INTENT_ABSOLUTE_COLORIMETRIC},
      {"Adobe v4 to sRGB v4 proofing Adobe v2", adobeV4, srgbV4, adobeV2, INTENT_PERCEPTUAL},
  };
  // Both sides of every block edge in every channel: 64 values each, 2^18 colours.
  std::vector<BYTE> edges;
  edges.reserve(size_t(4) << 18);
  std::vector<int> levels;
  // Blocks are 8 levels wide, so this takes 0, 7, 8, 15 and so on up to 255: 32 blocks with two
  // edges each.
  for (int v = 0; v < 256; ++v)
    if (v % 8 == 0 || v % 8 == 7) levels.push_back(v);
  // Alpha is mixed from the three channels, so that it differs between neighbouring colours and a
  // misplaced alpha value shows.
  for (const int r : levels)
    for (const int g : levels)
      for (const int b : levels) edges.insert(edges.end(), {BYTE(b), BYTE(g), BYTE(r), BYTE(r ^ g ^ b)});
  // Ramps, as pictures mostly are: a row of 1021 pixels, 300 rows.
  constexpr int kWidth = 1021, kHeight = 300;
  // Blue rises along the row, green from row to row, red along both, and alpha falls by one per
  // row. 1021 is odd, so the rows do not divide into even groups of pixels.
  std::vector<BYTE> ramps;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      ramps.insert(ramps.end(), {BYTE(x * 255 / (kWidth - 1)), BYTE(y * 255 / (kHeight - 1)), BYTE((x + 2 * y) / 5),
                                 BYTE(255 - y % 256)});
  // Colours the table meets for the first time many at once and again before they are made:
  // black and white over and over, then runs of one colour, then a colour new at every pixel, all
  // in one call to a fresh table.
  std::vector<BYTE> repeats;
  // Up to pixel 1000 black and white alternate; up to 40000 runs of up to 300 equal pixels follow;
  // after that each pixel is new. There fresh goes from 0 to 29999, and blue and green hold its
  // low and high byte, so no two of these colours are equal.
  for (int i = 0; i < 70000; ++i) {
    const int run = i / 300, fresh = i - 40000;
    const BYTE v = i < 1000 ? BYTE(i % 2 ? 255 : 0) : i < 40000 ? BYTE(run * 37) : BYTE(fresh);
    const BYTE red = i < 1000 ? v : i < 40000 ? BYTE(run) : BYTE(fresh * 7);
    repeats.insert(repeats.end(), {v, i < 40000 ? v : BYTE(fresh >> 8), red, BYTE(i)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // LittleCMS itself: calls too small for the table.
    const auto direct = [&](const icm::Transform& transform, std::vector<BYTE> pixels) {
      // Works on its own copy of the pixels and returns it, so the pictures stay usable for the
      // next case. The last call may be shorter: the 306300 pixels of the ramps leave 3196 after
      // 74 full calls.
      for (size_t at = 0; at < pixels.size(); at += 4096 * 4)
        transform.Apply(pixels.data() + at, std::min<size_t>(4096, (pixels.size() - at) / 4));
      return pixels;
    };
    {
      // A transform of its own, used for nothing before, since the point is how a table behaves at
      // its first large call. The reference is made only afterwards.
      const auto fresh = icm::Transform::Create(c.source, c.device, c.proof, c.intent);
      ASSERT_TRUE(fresh);
      std::vector<BYTE> pixels = repeats;
      fresh->Apply(pixels.data(), pixels.size() / 4);
      EXPECT_TRUE(pixels == direct(*fresh, repeats)) << "colours met again before they were made";
    }
    const auto transform = icm::Transform::Create(c.source, c.device, c.proof, c.intent);
    ASSERT_TRUE(transform);
    for (const std::vector<BYTE>* pixels : {&edges, &ramps}) {
      const std::vector<BYTE> expected = direct(*transform, *pixels);
      // Offset 0 is the aligned case; 1 to 3 shift the pixels to each other position within four
      // bytes.
      for (const size_t offset : {size_t(0), size_t(1), size_t(2), size_t(3)}) {
        SCOPED_TRACE(offset);
        std::vector<BYTE> moved(pixels->size() + offset, 0xA5);
        std::copy(pixels->begin(), pixels->end(), moved.begin() + ptrdiff_t(offset));
        transform->Apply(moved.data() + offset, pixels->size() / 4);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), moved.begin() + ptrdiff_t(offset)));
      }
    }
    // The ramps in rows with padding, whole and in bands, starting off a four-byte boundary.
    for (const size_t stride : {size_t(kWidth) * 4, size_t(kWidth) * 4 + 6}) {
      SCOPED_TRACE(stride);
      // One extra byte, because the picture starts at index 1.
      std::vector<BYTE> picture(stride * kHeight + 1, 0x3C);
      for (int y = 0; y < kHeight; ++y)
        std::copy_n(ramps.begin() + ptrdiff_t(size_t(y) * kWidth * 4), kWidth * 4, picture.begin() + ptrdiff_t(1 + y * stride));
      std::vector<BYTE> expected = picture;
      // Row by row with 1021 pixels stays a small call, and only pixels are passed; comparing
      // whole vectors below therefore also covers the padding and the byte in front.
      for (int y = 0; y < kHeight; ++y) transform->Apply(expected.data() + 1 + y * stride, kWidth);
      std::vector<BYTE> whole = picture, banded = picture;
      transform->ApplyRows(whole.data() + 1, kWidth, kHeight, stride);
      EXPECT_TRUE(whole == expected);
      // Starts with a band of a single row and ends at the last row, covering each row once.
      for (const auto& [first, last] : {std::pair{0, 1}, {1, 77}, {77, kHeight}})
        transform->ApplyBand(banded.data() + 1, kWidth, kHeight, stride, first, last);
      EXPECT_TRUE(banded == expected);
    }
  }
}

// A print run makes its colour spaces anew for every page: spaces of one kind give one
// profile, so the transforms made from them are made once and shared.
TEST_F(IcmTest, ColourSpacesOfOneKindShareTheirProfile) {
  double srgbEnds[9], adobeEnds[9];
  Endpoints(kTestSrgb, srgbEnds);
  Endpoints(kTestAdobe, adobeEnds);
  LOGCOLORSPACEW standard = CalibratedLog(srgbEnds, 2.2, LCS_GM_IMAGES);
  // Differs from the next entry only in its type, and must still get a profile of its own.
  standard.lcsCSType = LCS_sRGB;
  const LOGCOLORSPACEW logs[] = {standard, CalibratedLog(srgbEnds, 2.2, LCS_GM_IMAGES),
                                 CalibratedLog(srgbEnds, 1.8, LCS_GM_IMAGES),
                                 CalibratedLog(adobeEnds, 2.2, LCS_GM_IMAGES)};
  std::vector<icm::Profile> first;
  for (const LOGCOLORSPACEW& log : logs) {
    // Two handles made from equal descriptions must lead to the same profile object.
    HCOLORSPACE a = CreateColorSpaceW(&log), b = CreateColorSpaceW(&log);
    first.push_back(icm::ProfileOfColorSpace(a));
    ASSERT_TRUE(first.back());
    EXPECT_EQ(first.back(), icm::ProfileOfColorSpace(b));
    DeleteColorSpace(a);
    DeleteColorSpace(b);
  }
  // Compares each pair once, six for the four descriptions: type, gamma and endpoints must each be
  // enough to keep profiles apart.
  for (size_t i = 0; i < first.size(); ++i)
    for (size_t j = i + 1; j < first.size(); ++j) EXPECT_NE(first[i], first[j]) << i << " " << j;
}

TEST_F(IcmTest, ProfileFromLogColourSpace) {
  double ends[9];
  Endpoints(kTestAdobe, ends);
  LOGCOLORSPACEW log = CalibratedLog(ends, 2.19921875, LCS_GM_IMAGES);
  PBYTE bytes = nullptr;
  ASSERT_TRUE(CreateProfileFromLogColorSpaceW(&log, &bytes));
  // The call gives no length, so it is taken from the profile, whose first four bytes hold its
  // size, most significant first.
  const DWORD size = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
  cmsHPROFILE p = cmsOpenProfileFromMem(bytes, size);
  ASSERT_TRUE(p);
  auto* red = static_cast<cmsCIEXYZ*>(cmsReadTag(p, cmsSigRedColorantTag));
  // The endpoint has been through two fixed-point formats; the coarser one, with 16 fraction bits,
  // has steps of about 0.000015, well within the tolerance.
  EXPECT_NEAR(ends[0], red->X, 1e-4);
  cmsCloseProfile(p);
  // The caller owns the block that the call allocated.
  LocalFree(bytes);
}

TEST_F(IcmTest, EnumeratesProfilesByClassAndSpace) {
  // A directory of its own, so that profiles already in m_dir do not add to the count.
  const std::filesystem::path dir = m_dir / "enum";
  std::filesystem::create_directories(dir);
  setenv("VELMORA_COLOR_DIR", dir.c_str(), 1);
  // Two real profiles, one with an upper-case extension, beside a file that has the extension but
  // not the contents and one with another extension. Only the first two may be listed.
  WriteTestProfile(dir / "b.icm", kTestSrgb, "b", 2.1);
  WriteTestProfile(dir / "a.ICC", kTestAdobe, "a", 4.3);
  WriteFileBytes(dir / "c.icm", "not a profile");
  WriteFileBytes(dir / "d.txt", "x");
  ENUMTYPEW filter{};
  filter.dwSize = sizeof filter;
  filter.dwVersion = ENUM_TYPE_VERSION;
  // Names the filter fields that count: colour space and device class.
  filter.dwFields = ET_DATACOLORSPACE | ET_DEVICECLASS;
  filter.dwDataColorSpace = 0x52474220;  // 'RGB '
  filter.dwClass = 0x6D6E7472;           // 'mntr'
  // Two bytes are too few for the list, so the first call fails and puts the size needed into
  // size.
  DWORD size = 2, count = 0;
  BYTE small[2];
  EXPECT_FALSE(EnumColorProfilesW(nullptr, &filter, small, &size, &count));
  std::vector<BYTE> buffer(size);
  ASSERT_TRUE(EnumColorProfilesW(nullptr, &filter, buffer.data(), &size, &count));
  EXPECT_EQ(2u, count);
  const auto* names = reinterpret_cast<const char16_t*>(buffer.data());
  // The names are listed with a.ICC first although b.icm was written before it. Each ends with a
  // zero and one more closes the list: 13 characters, of which the last is left out of the
  // comparison.
  EXPECT_EQ(std::u16string(u"a.ICC\0b.icm\0", 12), std::u16string(names, size / 2 - 1));
  filter.dwClass = 0x70727472;  // 'prtr'
  // None of the profiles is of this class; finding nothing is a success with a count of 0, not an
  // error.
  ASSERT_TRUE(EnumColorProfilesW(nullptr, &filter, buffer.data(), &size, &count));
  EXPECT_EQ(0u, count);
  // Points the variable back to the fixture's directory.
  setenv("VELMORA_COLOR_DIR", m_dir.c_str(), 1);
}

}  // namespace
