// Colour management state of device contexts and pictures drawn through it.
#include "afx/dcicm.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <QImage>
#include <fstream>

#include "afxtestenv.h"
#include "platform/icm/testprofiles.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/paths.h"

namespace {

using namespace velmora::test;

// Gives each test two profile files on disk and a memory context with a 2 by 1 bitmap selected.
// The tests draw one pixel through the context and compare it with what LittleCMS computes from
// the same files.
class DcIcmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    m_dir = UseTestColorDir();
    m_adobe = WriteTestProfile(m_dir / "dc-adobe.icc", kTestAdobe, "Adobe RGB (1998)", 2.1);
    m_srgb = WriteTestProfile(m_dir / "dc-srgb.icc", kTestSrgb, "sRGB", 2.1);
    m_dc = CreateCompatibleDC(nullptr);
    m_bitmap = CreateCompatibleBitmap(m_dc, 2, 1);
    SelectObject(m_dc, m_bitmap);
  }
  void TearDown() override {
    // The context goes first because GDI does not delete a bitmap that is still selected into a
    // context.
    DeleteDC(m_dc);
    DeleteObject(m_bitmap);
  }
  std::u16string Path(const std::filesystem::path& p) { return win32::FromOsPath(p.string()); }
  // Builds a colour space that refers to the sRGB file by name. The caller owns the handle and has
  // to delete it.
  HCOLORSPACE SrgbSpace() {
    LOGCOLORSPACEW log{};
    log.lcsSignature = LCS_SIGNATURE;
    log.lcsVersion = 0x400;
    log.lcsSize = sizeof log;
    log.lcsCSType = LCS_CALIBRATED_RGB;
    log.lcsIntent = LCS_GM_GRAPHICS;
    const std::u16string file = Path(m_srgb);
    // The structure was zeroed above, so the copied path is already terminated.
    std::copy(file.begin(), file.end(), log.lcsFilename);
    return CreateColorSpaceW(&log);
  }
  // What LittleCMS makes of the pixel on its own.
  QRgb Direct(QRgb pixel, const std::filesystem::path* proof) {
    // Computes the reference value from the sRGB file to the Adobe file. With a proof path the
    // result is also simulated through that third profile; with null it is a plain relative
    // colorimetric transform.
    cmsHPROFILE in = cmsOpenProfileFromFile(m_srgb.c_str(), "r");
    cmsHPROFILE out = cmsOpenProfileFromFile(m_adobe.c_str(), "r");
    cmsHPROFILE target = proof ? cmsOpenProfileFromFile(proof->c_str(), "r") : nullptr;
    cmsHTRANSFORM t =
        target ? cmsCreateProofingTransform(in, TYPE_BGRA_8, out, TYPE_BGRA_8, target,
                                            INTENT_RELATIVE_COLORIMETRIC, INTENT_RELATIVE_COLORIMETRIC,
                                            cmsFLAGS_SOFTPROOFING)
               : cmsCreateTransform(in, TYPE_BGRA_8, out, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    // The transform works in place. A QRgb lies in little-endian memory as blue, green, red,
    // alpha, which is what TYPE_BGRA_8 reads.
    cmsDoTransform(t, &pixel, &pixel, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    if (target) cmsCloseProfile(target);
    return pixel;
  }
  // Draws a single pixel at the origin and reads it back. COLORREF keeps red in the low byte and
  // QRgb keeps blue there, so the channels are taken apart and put together again.
  QRgb DrawOne(QRgb pixel) {
    QImage image(1, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, pixel);
    RECT r{0, 0, 1, 1};
    EXPECT_TRUE(afx::IcmDrawImage(m_dc, r, image));
    const COLORREF c = GetPixel(m_dc, 0, 0);
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
  }
  // Allows one step per channel for differences in rounding.
  static void ExpectNear(QRgb expected, QRgb actual) {
    EXPECT_NEAR(qRed(expected), qRed(actual), 1);
    EXPECT_NEAR(qGreen(expected), qGreen(actual), 1);
    EXPECT_NEAR(qBlue(expected), qBlue(actual), 1);
  }

  std::filesystem::path m_dir, m_adobe, m_srgb;
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
};

TEST_F(DcIcmTest, FreshContextHasStandardState) {
  EXPECT_NE(nullptr, GetColorSpace(m_dc));
  WCHAR small[4];
  // The size counts characters, and 4 is too few for the path. The failed call leaves the needed
  // length in size, terminator included, so the second call fits exactly and the resize then drops
  // the terminator.
  DWORD size = 4;
  EXPECT_FALSE(GetICMProfileW(m_dc, &size, small));
  EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
  std::u16string name(size, u'\0');
  ASSERT_TRUE(GetICMProfileW(m_dc, &size, name.data()));
  name.resize(size - 1);
  EXPECT_EQ(icm::StandardProfilePath(), name);

  EXPECT_FALSE(SetICMProfileW(m_dc, u"/no/such/profile.icm"));
  EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_EQ(nullptr, GetColorSpace(reinterpret_cast<HDC>(m_bitmap))) << "a bitmap is no context";
}

TEST_F(DcIcmTest, DamagedDeviceProfilesAreRefusedAndTheOldOneStays) {
  // A good profile is set first, so that the end of the test can tell whether a refusal replaced
  // it.
  ASSERT_TRUE(SetICMProfileW(m_dc, Path(m_adobe).c_str()));
  for (const auto& [name, bytes] : DamagedTestProfiles()) {
    const std::filesystem::path file = m_dir / "dc-damaged.icc";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the context opens it. Every round overwrites the same file.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
    // Clears the code left by the previous round, which would otherwise satisfy the check below by
    // itself.
    SetLastError(0);
    EXPECT_FALSE(SetICMProfileW(m_dc, Path(file).c_str())) << name;
    EXPECT_EQ(DWORD(ERROR_INVALID_PROFILE), GetLastError()) << name;
  }
  WCHAR name[1024];
  DWORD size = 1024;
  ASSERT_TRUE(GetICMProfileW(m_dc, &size, name));
  EXPECT_EQ(Path(m_adobe), std::u16string(name));
}

TEST_F(DcIcmTest, DrawingHonoursTheContextsProfiles) {
  const QRgb pixel = qRgb(200, 40, 90);
  HCOLORSPACE space = SrgbSpace();
  // SetColorSpace answers the space it replaces: first the stock one, then on the repeated call
  // the space just set.
  const HCOLORSPACE stock = SetColorSpace(m_dc, space);
  EXPECT_NE(nullptr, stock);
  EXPECT_EQ(space, SetColorSpace(m_dc, space));
  ASSERT_TRUE(SetICMProfileW(m_dc, Path(m_adobe).c_str()));

  SetICMMode(m_dc, ICM_OFF);
  EXPECT_EQ(pixel, DrawOne(pixel)) << "management off leaves the pixels alone";

  SetICMMode(m_dc, ICM_ON);
  const QRgb managed = DrawOne(pixel);
  ExpectNear(Direct(pixel, nullptr), managed);
  // Without this check the test would also pass if the two profiles happened to leave the pixel
  // unchanged.
  EXPECT_NE(pixel, managed);

  // The colour space stays usable after its handle is gone.
  DeleteColorSpace(space);
  ExpectNear(Direct(pixel, nullptr), DrawOne(pixel));

  // Proofing through a target context's profile.
  const std::filesystem::path narrow = WriteTestProfile(
      m_dir / "dc-narrow.icc", TestSpace{1.8, 0.5, 0.4, 0.3, 0.5, 0.2, 0.15, 0.3127, 0.329}, "n", 2.1);
  // The second context only lends its profile as the proofing target; the drawing still goes to
  // m_dc.
  HDC proof = CreateCompatibleDC(m_dc);
  ASSERT_TRUE(SetICMProfileW(proof, Path(narrow).c_str()));
  ASSERT_TRUE(ColorMatchToTarget(m_dc, proof, CS_ENABLE));
  ExpectNear(Direct(pixel, &narrow), DrawOne(pixel));
  // Disabling has to bring back the unproofed result, so the plain reference is compared once more
  // before the proof context is deleted.
  ASSERT_TRUE(ColorMatchToTarget(m_dc, proof, CS_DISABLE));
  ExpectNear(Direct(pixel, nullptr), DrawOne(pixel));
  DeleteDC(proof);
}

}  // namespace
