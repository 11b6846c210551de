/*
 * Draws a one-pixel picture through IcmBase into a one-by-one memory context, then checks the
 * pixel and the context's ICM mode, profile and colour space. The fixture builds the context, two
 * profile files and a transform whose answers a test may change before it draws. IcmBase asks that
 * transform about the device, the target and the source, then calls the picture's DrawOnDevice.
 * What it changed in the context lasts as long as the IcmBase object, so the restore test closes
 * its scope before looking.
 */
#include "output/icmbase.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include "afx/dcicm.h"
#include "app/document/fakeengineimage.h"
#include "core/colormanagement.h"
#include "core/colorspace.h"
#include "document/composites/documenticmcache.h"
#include "platform/icm/testprofiles.h"
#include "win32/misc.h"
#include "win32/paths.h"

namespace {

using namespace velmora::test;

QGuiApplication& Gui() {
  // Static because QGuiApplication keeps a reference to argc and uses argv for as long as it
  // lives.
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

// Draws one pixel through the context's colour management, as the engine draws its pictures.
class PixelImage : public FakeEngineImage {
 public:
  QRgb pixel = qRgb(200, 40, 90);
  STDMETHODIMP DrawOnDevice(HDC dc, void*, void*, void*) override {
    // Counted before the draw, so a test can tell a picture that was not reached from one whose
    // draw failed.
    ++drawn;
    QImage image(1, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, pixel);
    return afx::IcmDrawImage(dc, RECT{0, 0, 1, 1}, image) ? S_OK : E_FAIL;
  }
};

// A device over the job's source spaces, with fixed answers about itself.
class TestTransform : public IcmTransform {
 public:
  bool output = true;
  bool deviceSpace = false;
  CString device, target;
  ImageSourceSpace source{nullptr};
  bool IsOutputDevice() override { return output; }
  bool IsDeviceSpace(IUnknown*) override { return deviceSpace; }
  HCOLORSPACE GetSourceColorSpace(IUnknown* image) override { return source.GetColorSpaceHandle(image); }
  CString GetDeviceProfileName() override { return device; }
  CString GetTargetProfileName() override { return target; }
  HCOLORSPACE GetTargetColorSpace() override { return GetWorkingSpace(1)->GetHandle(0); }
};

class IcmBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gui();
    m_dir = UseTestColorDir();
    // The device profile: working space 2 as a profile of its own.
    LOGCOLORSPACEW log{};
    GetLogColorSpaceW(GetWorkingSpace(2)->GetHandle(1), &log, sizeof log);
    PBYTE bytes = nullptr;
    ASSERT_TRUE(CreateProfileFromLogColorSpaceW(&log, &bytes));
    // The call hands back no length, so it is read from the ICC header, whose first four bytes
    // hold the profile size with the high byte first: 00 00 02 0C gives 524.
    const DWORD size = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
    m_ws2 = m_dir / "ws2.icc";
    WriteFileBytes(m_ws2, std::string(reinterpret_cast<char*>(bytes), size));
    LocalFree(bytes);
    m_other = WriteTestProfile(m_dir / "base-srgb.icc", kTestSrgb, "sRGB", 2.1);
    m_dc = CreateCompatibleDC(nullptr);
    m_bitmap = CreateCompatibleBitmap(m_dc, 1, 1);
    SelectObject(m_dc, m_bitmap);
    m_transform.device = Text(m_ws2);
  }
  void TearDown() override {
    // The context goes first, since a bitmap cannot be deleted while it is selected into one.
    DeleteDC(m_dc);
    DeleteObject(m_bitmap);
  }
  static CString Text(const std::filesystem::path& p) { return CString(win32::FromOsPath(p.string())); }
  CString Profile() {
    CString name;
    GetDcProfileName(m_dc, name);
    return name;
  }
  QRgb Pixel() {
    const COLORREF c = GetPixel(m_dc, 0, 0);
    // COLORREF keeps red in the low byte and QRgb keeps blue there, so the channels are repacked.
    // qRgb also sets alpha to 255, which lets the result be compared directly with
    // PixelImage::pixel.
    return qRgb(GetRValue(c), GetGValue(c), GetBValue(c));
  }

  std::filesystem::path m_dir, m_ws2, m_other;
  HDC m_dc = nullptr;
  HBITMAP m_bitmap = nullptr;
  TestTransform m_transform;
};

TEST_F(IcmBaseTest, SrgbPixelLandsAsLittleCmsTransformsIt) {
  // Has to match the relative colorimetric intent of the expected transform below. The setting is
  // shared by the whole process, so the last line puts it back to 0.
  ColorManagementSettings::Current().intent = 1;
  PixelImage image;
  {
    IcmBase device(m_dc, false, true);
    ASSERT_EQ(S_OK, device.DrawImage(m_transform, &image, nullptr, nullptr, nullptr));
  }
  QRgb expected = image.pixel;
  cmsHPROFILE in = MakeTestProfile(kTestSrgb, "s", 2.1);
  cmsHPROFILE out = cmsOpenProfileFromFile(m_ws2.c_str(), "r");
  // BGRA is how a QRgb lies in little-endian memory: 200, 40, 90 is stored as 5A 28 C8 FF. The
  // transform runs in place and leaves the alpha byte as it was.
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGRA_8, out, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsDoTransform(t, &expected, &expected, 1);
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  const QRgb drawn = Pixel();
  EXPECT_NEAR(qRed(expected), qRed(drawn), 1);
  EXPECT_NEAR(qGreen(expected), qGreen(drawn), 1);
  EXPECT_NEAR(qBlue(expected), qBlue(drawn), 1);
  // Without this, a draw that converted nothing could pass whenever the expected colour lay within
  // 1 of the source.
  EXPECT_NE(image.pixel, drawn);
  ColorManagementSettings::Current().intent = 0;
}

TEST_F(IcmBaseTest, DisabledManagementLeavesTheContextAlone) {
  // Profile and mode are set to values the fixture does not use, so a change made by the draw
  // would show.
  ASSERT_TRUE(SetICMProfileW(m_dc, Text(m_other)));
  SetICMMode(m_dc, ICM_ON);
  const HCOLORSPACE space = GetColorSpace(m_dc);
  PixelImage image;
  IcmBase device(m_dc, false, false);
  ASSERT_EQ(S_OK, device.DrawImage(m_transform, &image, nullptr, nullptr, nullptr));
  EXPECT_EQ(image.pixel, Pixel());
  // ICM_QUERY returns the mode without setting it. The mode is the one thing that moves here, from
  // on to off; profile and colour space handle stay as they were.
  EXPECT_EQ(ICM_OFF, SetICMMode(m_dc, ICM_QUERY));
  EXPECT_EQ(Text(m_other), Profile());
  EXPECT_EQ(space, GetColorSpace(m_dc));

  IcmBase none(nullptr, false, true);
  EXPECT_EQ(E_FAIL, none.DrawImage(m_transform, &image, nullptr, nullptr, nullptr));
  EXPECT_EQ(E_UNEXPECTED, none.SetupIcm(m_dc, &image)) << "no drawing under way";
}

TEST_F(IcmBaseTest, ImageInThePrintersOwnSpaceSwitchesIcmOff) {
  SetICMMode(m_dc, ICM_ON);
  // The pixel already holds device values, so a conversion would alter them a second time.
  m_transform.deviceSpace = true;
  PixelImage image;
  IcmBase device(m_dc, false, true);
  ASSERT_EQ(S_OK, device.DrawImage(m_transform, &image, nullptr, nullptr, nullptr));
  EXPECT_EQ(ICM_OFF, SetICMMode(m_dc, ICM_QUERY));
  EXPECT_EQ(image.pixel, Pixel());
  EXPECT_EQ(1, image.drawn);
}

TEST_F(IcmBaseTest, StateIsRestoredWhenTheDeviceGoes) {
  ASSERT_TRUE(SetICMProfileW(m_dc, Text(m_other)));
  // Kept in a local so that the handle selected into the context can still be compared after the
  // display device is gone.
  ColorSpacePtr saved = GetWorkingSpace(3);
  SetColorSpace(m_dc, saved->GetHandle(0));
  SetICMMode(m_dc, ICM_OFF);
  const std::filesystem::path narrow = WriteTestProfile(
      m_dir / "base-narrow.icc", TestSpace{1.8, 0.5, 0.4, 0.3, 0.5, 0.2, 0.15, 0.3127, 0.329}, "n", 2.1);
  m_transform.output = false;  // the display, proofing the print
  m_transform.target = Text(narrow);
  PixelImage image;
  {
    IcmBase display(m_dc, true, true);
    ASSERT_EQ(S_OK, display.DrawImage(m_transform, &image, nullptr, nullptr, nullptr));
    // While the device lives, the main context carries the device profile and the proofing context
    // carries the target's, so each must be checked on its own context.
    EXPECT_EQ(ICM_ON, SetICMMode(m_dc, ICM_QUERY));
    EXPECT_EQ(Text(m_ws2), Profile());
    ASSERT_NE(nullptr, display.GetProofingDC());
    CString proofProfile;
    GetDcProfileName(display.GetProofingDC(), proofProfile);
    EXPECT_EQ(Text(narrow), proofProfile);
    // The second draw meets a context that is already switched. Were that state saved over the
    // first, the checks after the block would find ws2.icc and ICM_ON.
    ASSERT_EQ(S_OK, display.DrawImage(m_transform, &image, nullptr, nullptr, nullptr));
  }
  EXPECT_EQ(ICM_OFF, SetICMMode(m_dc, ICM_QUERY));
  EXPECT_EQ(Text(m_other), Profile());
  EXPECT_EQ(saved->GetHandle(0), GetColorSpace(m_dc));
}

TEST_F(IcmBaseTest, ProfileFailuresAreFailingCodes) {
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), SetDcProfile(m_dc, CString(u"/no/such.icc")));
  EXPECT_TRUE(FAILED(SetDcProfile(nullptr, Text(m_other))));
  m_transform.device = CString(u"/no/such.icc");
  PixelImage image;
  IcmBase device(m_dc, false, true);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
            device.DrawImage(m_transform, &image, nullptr, nullptr, nullptr));
  // A missing device profile ends the call before the picture is reached, so nothing is drawn with
  // wrong colours.
  EXPECT_EQ(0, image.drawn);
}

}  // namespace
