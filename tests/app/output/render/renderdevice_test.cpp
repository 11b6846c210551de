/*
 * Tests the device classes that draw pictures into a context under colour management: which
 * contexts they accept, which profiles they name, and which colours end up in the pixels. Two
 * static hooks on the device classes are replaced, so a plain memory context can pose as a screen,
 * printer or plotter, and profile reads can be counted or made to return an empty name. Profiles
 * are written to a test directory, and expected colours are computed directly with LittleCMS.
 * Hooks and settings are shared by all devices, so the fixture sets them before a test creates one
 * and puts the hooks back afterwards.
 */
#include "output/renderdevice.h"

#include <filesystem>
#include <functional>
#include <string>

#include "core/colormanagement.h"
#include "core/colorprofile.h"
#include "core/colorspace.h"
#include "core/myexception.h"
#include "document/composites/documenticmcache.h"
#include "output/printsettings.h"
#include "platform/icm/testprofiles.h"
#include "rendertest.h"
#include "win32/paths.h"
// After the program's headers: its intent names are macros here.
#include <lcms2.h>

namespace {

using namespace rendertest;
using velmora::test::kTestAdobe;
using velmora::test::kTestSrgb;

// What the devices are told about any context's technology. A test sets it before creating a
// device.
int g_technology = DT_RASDISPLAY;
int TestTechnology(HDC) { return g_technology; }

int g_profileReads = 0;
bool g_emptyProfile = false;
// A read starts with the 260-character buffer and grows it once for a longer name.
BOOL CountingProfileRead(HDC dc, LPDWORD size, LPWSTR name) {
  // Counts reads, not calls: the second call with a larger buffer belongs to the same read and is
  // left out.
  if (*size == 260) ++g_profileReads;
  if (!g_emptyProfile) return GetICMProfileW(dc, size, name);
  // Even an empty name needs room for its terminating zero. The read then reports success, so the
  // caller has to notice the empty name itself.
  if (*size < 1) return FALSE;
  name[0] = 0;
  return TRUE;
}

// Colour spaces of pictures made from one profile file.
class ProfileSourceSpace : public IcmSourceSpace {
 public:
  // The space is built once here and handed out for whatever picture is asked about.
  explicit ProfileSourceSpace(const CString& path)
      : m_space(MakeProfileColorSpace(std::make_shared<ColorProfile>(path))) {}
  ColorSpacePtr GetColorSpace(IUnknown*) override { return m_space; }

 private:
  ColorSpacePtr m_space;
};

// Starts each test with management on, bitmap as the output kind and a freshly written output
// profile. That profile uses the Adobe test colours, so a conversion from sRGB into it shows in
// the pixels.
class RenderDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Gui();
    // Comes first because the profiles are written into the directory it returns.
    m_dir = velmora::test::UseTestColorDir();
    m_output =
        Text(velmora::test::WriteTestProfile(m_dir / "render-output.icc", kTestAdobe, "Render output", 2.1));
    m_saved = ColorManagementSettings::Current();
    ColorManagementSettings::Current() = {1, 0, 0};  // perceptual
    CPrint::Settings().m_outputType = CPrint::kToBitmap;
    // The printer device converts into this profile, and the display device proofs through it, as
    // long as the output type is bitmap.
    CPrint::Settings().m_profileBitmap = m_output;
    g_technology = DT_RASDISPLAY;
    g_profileReads = 0;
    g_emptyProfile = false;
    IcmRenderDevice::s_technologyOf = &TestTechnology;
    DisplayDevice::s_readIcmProfile = &CountingProfileRead;
  }
  void TearDown() override {
    ColorManagementSettings::Current() = m_saved;
    CPrint::Settings().m_profileBitmap.Empty();
    // Goes back to asking the context itself. The hook is static, so otherwise later tests would
    // keep getting g_technology.
    IcmRenderDevice::s_technologyOf = [](HDC dc) { return GetDeviceCaps(dc, TECHNOLOGY); };
    DisplayDevice::s_readIcmProfile = &GetICMProfileW;
  }
  static CString Text(const std::filesystem::path& p) { return CString(win32::FromOsPath(p.string())); }

  // LittleCMS's own answer for one pixel from sRGB to the output profile, optionally proofed.
  std::array<int, 3> Expected(QRgb pixel, const char* device, const char* proof) {
    // The source is sRGB in either case. A null device makes sRGB the target too, and a null proof
    // gives a plain conversion; with a proof, the colour passes through that profile on its way to
    // the target.
    cmsHPROFILE source = velmora::test::MakeTestProfile(kTestSrgb, "sRGB", 2.1);
    cmsHPROFILE target =
        device ? cmsOpenProfileFromFile(device, "r") : velmora::test::MakeTestProfile(kTestSrgb, "sRGB", 2.1);
    cmsHPROFILE proofing = proof ? cmsOpenProfileFromFile(proof, "r") : nullptr;
    // LittleCMS ignores the proofing profile unless cmsFLAGS_SOFTPROOFING is given.
    cmsHTRANSFORM transform =
        proofing
            ? cmsCreateProofingTransform(source, TYPE_RGB_8, target, TYPE_RGB_8, proofing, INTENT_PERCEPTUAL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_SOFTPROOFING)
            : cmsCreateTransform(source, TYPE_RGB_8, target, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    // TYPE_RGB_8 wants three bytes in the order red, green, blue, while a QRgb is one packed
    // integer.
    const BYTE in[3] = {BYTE(qRed(pixel)), BYTE(qGreen(pixel)), BYTE(qBlue(pixel))};
    BYTE out[3] = {};
    cmsDoTransform(transform, in, out, 1);
    cmsDeleteTransform(transform);
    cmsCloseProfile(source);
    cmsCloseProfile(target);
    if (proofing) cmsCloseProfile(proofing);
    return {out[0], out[1], out[2]};
  }
  static void ExpectNear(COLORREF actual, std::array<int, 3> expected) {
    // One step of tolerance per channel absorbs rounding differences between the device's path and
    // the direct one.
    EXPECT_NEAR(GetRValue(actual), expected[0], 1);
    EXPECT_NEAR(GetGValue(actual), expected[1], 1);
    EXPECT_NEAR(GetBValue(actual), expected[2], 1);
  }
  // Turns a thrown CMyException into its code, and a call that returns normally into S_OK.
  // Exceptions of other types pass through and fail the test.
  static HRESULT HResultOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const CMyException& e) {
      // The message must name renderdevice, which ties the error to the place it was raised and
      // not just to its code.
      EXPECT_NE(nullptr, std::strstr(e.what(), "renderdevice")) << e.what();
      return e.GetHResult();
    }
    return S_OK;
  }

  std::filesystem::path m_dir;
  CString m_output;
  ColorManagementSettings m_saved;
};

TEST_F(RenderDeviceTest, KindsKeepOnlyTheContextsTheyDrawOn) {
  struct Case {
    int technology;
    bool display;
    bool printer;
  };
  // Both classes accept a raster display. Plotters and raster printers suit the printer device
  // alone, and a metafile suits neither.
  const Case cases[] = {{DT_PLOTTER, false, true},
                        {DT_RASDISPLAY, true, true},
                        {DT_RASPRINTER, false, true},
                        {5 /* metafile */, false, false}};
  MemoryDc dc(4, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.technology);
    g_technology = c.technology;
    DisplayDevice display(dc);
    ThePrinterDevice printer(dc, 1);
    // This class keeps its context whatever the technology is.
    sRgbDevice plain(dc);
    EXPECT_EQ(c.display, display.GetDC() != nullptr);
    EXPECT_EQ(c.printer, printer.GetDC() != nullptr);
    EXPECT_NE(nullptr, plain.GetDC());
    // Created anew for each case, so its count of drawings starts at zero.
    ColorImage image;
    sRgbSourceSpace source;
    RECT target{0, 0, 4, 4};
    // The raster operation travels through a pointer parameter, as a number and not as an address.
    void* rop = reinterpret_cast<void*>(uintptr_t(SRCCOPY));
    // A device that dropped its context answers E_FAIL and never reaches the picture. The count
    // below confirms it: 2 drawings for the raster display, 1 for a printer or plotter, 0 for the
    // metafile.
    EXPECT_EQ(c.display ? S_OK : E_FAIL, display.Transform(source, &image, &target, nullptr, rop));
    EXPECT_EQ(c.printer ? S_OK : E_FAIL, printer.Transform2(source, &image, &target, nullptr, rop, 0));
    EXPECT_EQ(int(c.display) + int(c.printer), image.drawn);
  }
}

TEST_F(RenderDeviceTest, ProfileQuestionsFailWithTheirCodesAndCacheOnlySuccess) {
  MemoryDc dc(2, 2);
  sRgbDevice plain(dc);
  ThePrinterDevice printer(dc, 1);
  EXPECT_EQ(E_UNEXPECTED, HResultOf([&] { plain.GetDefaultProfileName(); }));
  EXPECT_EQ(E_UNEXPECTED, HResultOf([&] { printer.GetDefaultProfileName(); }));
  EXPECT_EQ(CString(ICM_STANDARD_PROFILE_NAME), plain.GetDeviceProfileName());
  EXPECT_TRUE(printer.GetProofProfileName().IsEmpty());  // outputs proof nothing

  // The printer created above has not been asked for its device profile yet. Devices of their own
  // are used in this block, because asking it now would make it keep the standard name.
  CPrint::Settings().m_profileBitmap.Empty();
  {
    // No profile chosen: output goes through the standard one.
    ThePrinterDevice unchosen(dc, 1);
    DisplayDevice display(dc);
    EXPECT_EQ(CString(ICM_STANDARD_PROFILE_NAME), unchosen.GetDeviceProfileName());
    EXPECT_EQ(CString(ICM_STANDARD_PROFILE_NAME), display.GetProofProfileName());
  }
  // Created while no profile is chosen, yet it reports the one set on the next line: the name is
  // looked up at the first question, not in the constructor.
  DisplayDevice display(dc);
  CPrint::Settings().m_profileBitmap = m_output;
  EXPECT_EQ(m_output, printer.GetDeviceProfileName());
  EXPECT_EQ(m_output, display.GetProofProfileName());
  EXPECT_NE(nullptr, display.GetProofColorSpace());
  CPrint::Settings().m_profileBitmap.Empty();
  EXPECT_EQ(m_output, printer.GetDeviceProfileName());  // cached for the device's life

  // Switched on before the new device asks for its profile. The read succeeds with an empty name,
  // which must surface as an error and not as a profile called "".
  g_emptyProfile = true;
  DisplayDevice empty(dc);
  EXPECT_EQ(HRESULT(0x800707E0), HResultOf([&] { empty.GetDeviceProfileName(); }));
}

TEST_F(RenderDeviceTest, DisplayReadsALongProfilePathWholeAndOnlyOnce) {
  // Builds a path of exactly 300 characters, beyond the 260-character buffer. Each round adds 24
  // with the separator, so a folder still under 270 ends at 293 at most. The shortest file name,
  // "/p.icc", then makes 299, which leaves room for the padding to stop on 300.
  std::filesystem::path folder = m_dir;
  while (folder.string().size() < 270) folder /= "folder-with-a-long-name";
  std::filesystem::create_directories(folder);
  std::string name = "p";
  while ((folder / (name + ".icc")).string().size() < 300) name += "x";
  const std::filesystem::path file =
      velmora::test::WriteTestProfile(folder / (name + ".icc"), kTestSrgb, "sRGB long", 2.1);
  ASSERT_EQ(300u, file.string().size());
  MemoryDc dc(2, 2);
  ASSERT_TRUE(SetICMProfileW(dc, Text(file)));
  DisplayDevice display(dc);
  ColorImage image;
  sRgbSourceSpace source;
  RECT target{0, 0, 2, 2};
  void* rop = reinterpret_cast<void*>(uintptr_t(SRCCOPY));
  ASSERT_EQ(S_OK, display.Transform(source, &image, &target, nullptr, rop));
  // Two drawings and a question for the name all need the profile, yet the count below allows a
  // single read.
  ASSERT_EQ(S_OK, display.Transform2(source, &image, &target, nullptr, rop, 0));
  EXPECT_EQ(Text(file), display.GetDeviceProfileName());
  EXPECT_EQ(1, g_profileReads);
}

TEST_F(RenderDeviceTest, PrinterDeviceTransformsIntoTheOutputProfile) {
  const QRgb pixel = qRgb(200, 40, 90);
  const std::string output = (m_dir / "render-output.icc").string();
  sRgbSourceSpace srgb;
  // A picture already in the output profile has nothing to convert, so its colour must come
  // through unchanged.
  ProfileSourceSpace own(m_output);
  struct Case {
    const char* name;
    bool enabled;
    IcmSourceSpace* source;
    std::array<int, 3> expected;
  };
  // With management on, only the picture whose space differs from the output's changes colour.
  // Switched off, the sRGB picture keeps its numbers too.
  const Case cases[] = {{"sRGB picture", true, &srgb, Expected(pixel, output.c_str(), nullptr)},
                        {"picture in the output profile", true, &own, {200, 40, 90}},
                        {"management off", false, &srgb, {200, 40, 90}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColorManagementSettings::Current().enabled = c.enabled;
    MemoryDc dc(3, 3);
    // Remembered to prove that the device leaves the context as it found it. The inner block ends
    // the device's life before the comparison, so a restore made in its destructor counts as well.
    const int mode = SetICMMode(dc, ICM_QUERY);
    const HCOLORSPACE space = GetColorSpace(dc);
    {
      ThePrinterDevice printer(dc, 1);
      ColorImage image(pixel);
      RECT target{0, 0, 3, 3};
      ASSERT_EQ(S_OK, printer.Transform2(*c.source, &image, &target, nullptr,
                                         reinterpret_cast<void*>(uintptr_t(SRCCOPY)), 0));
      ExpectNear(dc.Pixel(1, 1), c.expected);
    }
    EXPECT_EQ(mode, SetICMMode(dc, ICM_QUERY));
    EXPECT_EQ(space, GetColorSpace(dc));
  }
}

// A first print with colour management on and no profile chosen anywhere: every output kind
// draws through the standard profile, so an sRGB picture keeps its colours.
TEST_F(RenderDeviceTest, OutputWithoutAChosenProfileGoesThroughTheStandardOne) {
  CPrint& print = CPrint::Settings();
  // Several settings can supply a profile, so they are all emptied, along with the selected
  // printer; one left over would be used in place of the standard profile.
  print.m_profileBitmap.Empty();
  print.m_profilePdf.Empty();
  print.m_profileScript.Empty();
  print.m_profilePrinter.Empty();
  print.m_profileDriver.Empty();
  print.m_printer = PrinterSelection();
  const QRgb pixel = qRgb(200, 40, 90);
  sRgbSourceSpace srgb;
  for (const int type : {CPrint::kToPrinter, CPrint::kToBitmap, CPrint::kToPdf, CPrint::kToPixdrop}) {
    SCOPED_TRACE(type);
    print.m_outputType = type;
    // Preset to a wrong answer, so the check below fails if the call does not write to it.
    CPrint::ProfileSource source = CPrint::kProfileChosen;
    EXPECT_EQ(CString(ICM_STANDARD_PROFILE_NAME), print.GetColorProfileInForce(&source));
    EXPECT_EQ(CPrint::kProfileStandard, source);
    MemoryDc dc(3, 3);
    ThePrinterDevice printer(dc, 1);
    ColorImage image(pixel);
    RECT target{0, 0, 3, 3};
    ASSERT_EQ(S_OK, printer.Transform2(srgb, &image, &target, nullptr,
                                       reinterpret_cast<void*>(uintptr_t(SRCCOPY)), 0));
    // From sRGB into the standard profile the numbers stay the same, within the tolerance of one.
    ExpectNear(dc.Pixel(1, 1), {200, 40, 90});
  }
  // A printer's own profile counts as the printer's, a chosen one as chosen.
  print.m_outputType = CPrint::kToPrinter;
  // The same path is used for both cases, so the name cannot tell them apart; the reported source
  // can. Once the printer selection carries a profile itself, that one takes precedence.
  print.m_profilePrinter = m_output;
  CPrint::ProfileSource source = CPrint::kProfileChosen;
  EXPECT_EQ(m_output, print.GetColorProfileInForce(&source));
  EXPECT_EQ(CPrint::kProfileDevice, source);
  print.m_printer.SetColorProfile(m_output);
  print.GetColorProfileInForce(&source);
  EXPECT_EQ(CPrint::kProfileChosen, source);
  // TearDown empties just the bitmap profile, so the printer settings are cleared here to keep
  // them out of later tests.
  print.m_printer = PrinterSelection();
  print.m_profilePrinter.Empty();
  print.m_outputType = CPrint::kToBitmap;
}

// With the intent "none" (-1) the colour spaces are asked for the perceptual one.
TEST_F(RenderDeviceTest, DisplaySoftProofsThroughThePrintProfile) {
  ColorManagementSettings::Current().softProofing = 1;
  // The reference from Expected uses the perceptual intent, so a match shows that -1 was replaced
  // and not passed on.
  ColorManagementSettings::Current().intent = -1;
  const QRgb pixel = qRgb(30, 200, 120);
  MemoryDc dc(2, 2);
  // The screen gets an sRGB profile, which matches the sRGB target that Expected assumes when its
  // device is null. What differs from the original pixel is then the work of the proof.
  const std::filesystem::path screen =
      velmora::test::WriteTestProfile(m_dir / "render-screen.icc", kTestSrgb, "Render screen", 2.1);
  ASSERT_TRUE(SetICMProfileW(dc, Text(screen)));
  {
    DisplayDevice display(dc);
    ColorImage image(pixel);
    sRgbSourceSpace source;
    RECT target{0, 0, 2, 2};
    ASSERT_EQ(S_OK, display.Transform(source, &image, &target, nullptr,
                                      reinterpret_cast<void*>(uintptr_t(SRCCOPY))));
  }
  const std::string output = (m_dir / "render-output.icc").string();
  // No device profile, but the output profile as proof: from sRGB through the print colours and
  // back to an sRGB screen.
  const std::array<int, 3> proofed = Expected(pixel, nullptr, output.c_str());
  ExpectNear(dc.Pixel(0, 0), proofed);
}

}  // namespace
