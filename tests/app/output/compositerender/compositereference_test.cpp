// A class photo of grouped subjects, with and without relative heights and with and without a
// featured version selected, composed and drawn as a print draws it: the pixels and the identities
// its subjects' blocks and holders carry must stay the bytes recorded here, whatever way the page
// comes to them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <string>

#include "afx/gdi.h"
#include "compositejob.h"
#include "core/md5.h"
#include "imaging/raster.h"
#include "output/renderdevice.h"
#include "output/renderreplacewithcopy.h"

namespace {

using yvoImage::IImage;

QApplication& CompositeReferenceGui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  return app;
}

// Every picture is a gradient of its own, so that a picture scaled, cropped or placed otherwise
// changes the page's pixels.
class GradientJob : public compositejob::Job {
 public:
  CComPtr<yvoImage::IRaster> GetImageRendition(const CString& image, int) override {
    auto it = pictures.find(image);
    if (it == pictures.end()) return nullptr;
    CComPtr<yvoImage::IRaster> raster;
    if (FAILED(CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, yvoImage::IID_IRaster,
                                reinterpret_cast<void**>(&raster))))
      return nullptr;
    const COLORREF c = it->second;
    QImage pixels(36, 48, QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y)
      for (int x = 0; x < pixels.width(); ++x)
        pixels.setPixel(x, y, qRgb((GetRValue(c) + 5 * x) & 255, (GetGValue(c) + 4 * y) & 255,
                                   (GetBValue(c) + 3 * (x + y)) & 255));
    yvoImage::CRaster::FromInterface(raster)->SetPixels(pixels);
    return raster;
  }
};

std::string CompositeReferenceHex(const BYTE digest[16]) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 15];
  }
  return text;
}

// A 200 x 280 mm page at 3 pixels per millimetre.
constexpr int kReferencePixelsPerMm = 3;
constexpr int kReferenceWidth = 200 * kReferencePixelsPerMm;
constexpr int kReferenceHeight = 280 * kReferencePixelsPerMm;

class CompositeReference : public ::testing::Test {
 protected:
  void SetUp() override {
    CompositeReferenceGui();
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    RenderInstallCompositePageHooks();
    compositejob::FillGroupedJob(job, 30, 4);
    // The portrait block: a picture holder and the subject's name under it.
    CComPtr<IImage> portrait = compositejob::NewTemplate(30, 40);
    compositejob::AddItem(portrait, compositejob::NewImage(yvoImage::CLSID_ImageHolder), 2, 2, 26, 30);
    compositejob::AddItem(portrait, compositejob::TextItem(u"{name}"), 2, 33, 26, 6);
    compositejob::AddBlockDesign(job, u"portrait", portrait);
    job.Version().BlockLayout = u"portrait";
    compositejob::AddBlockDesign(job, u"main", compositejob::NewTemplate(40, 60));
    job.Version().MainBlockLayout = u"main";
    int i = 0;
    for (const auto& [id, subject] : job.subjects) {
      job.pictures[subject.image] = RGB((37 * i) & 255, (91 * i + 40) & 255, (53 * i + 90) & 255);
      ++i;
    }
  }

  // The page's kind-0 image drawn whole through an sRGB device, as the page output draws it, and
  // the digest of its pixel rows.
  static std::string PixelDigest(CPage& page) {
    CComPtr<yvoImage::IRaster> raster;
    EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, yvoImage::IID_IRaster,
                                     reinterpret_cast<void**>(&raster)));
    if (!raster) return {};
    EXPECT_EQ(S_OK, raster->Create(kReferenceWidth, kReferenceHeight, 24, 0));
    HDC dc = nullptr;
    EXPECT_EQ(S_OK, raster->GetDC(&dc));
    {
      sRgbDevice device(dc);
      const yvoImage::TYvoFrame<> frame{yvoImage::Millimetre, 100, 140, 200, 280, 0};
      yvoImage::TYvoFrameMapping mapping;
      mapping.SetMapping(frame, RECT{0, 0, kReferenceWidth, kReferenceHeight});
      page.DrawPreview(device, 0, mapping, frame, nullptr, 0, 0);
    }
    raster->ReleaseDC(dc);
    const QImage pixels = yvoImage::CRaster::FromInterface(raster)->Pixels();
    CMD5 md5;
    const int rowBytes = pixels.width() * pixels.depth() / 8;
    for (int y = 0; y < pixels.height(); ++y) md5.Update(pixels.constScanLine(y), size_t(rowBytes));
    BYTE digest[16];
    md5.Final(digest);
    return CompositeReferenceHex(digest);
  }

  // The identities of every subject's block and holders of the kind-0 image, in subject order.
  static std::string IdentityDigest(CCompositePage& page) {
    CMD5 md5;
    const auto add = [&](IUnknown* object) {
      BYTE digest[16] = {};
      CComQIPtr<IImage> image(object);
      if (image) image->GetDigest(digest);
      md5.Update(digest, 16);
    };
    for (const auto& [subject, content] : page.GetPageImage(0).subjectContents) {
      add(content.blockImage);
      for (const auto& [key, holder] : content.areaHolders) add(holder);
      for (const auto& [key, holder] : content.mainHolders) add(holder);
      for (const auto& [key, holder] : content.pageHolders) add(holder);
    }
    BYTE digest[16];
    md5.Final(digest);
    return CompositeReferenceHex(digest);
  }

  GradientJob job;
};

TEST_F(CompositeReference, TheComposedPagesPixelsAndIdentitiesAreTheRecordedOnes) {
  struct Case {
    bool relativeHeights;
    int version;
    const char* pixels;
    const char* identities;
  };
  const Case cases[] = {
      {false, -1, "33e1ecbf61c648442d5f56ade02a13db", "8533988c41840608e96ac9fa171e2111"},
      {true, -1, "c73b47226f17906aafdfa02f38e48486", "8533988c41840608e96ac9fa171e2111"},
      {false, 5, "9efa92bb6acce775a939bf8f3a20c17e", "ebc9ac071f9e6229d30ddaf055abfd1f"},
      {true, 5, "b74eaf209a6a2a5f5f1cb32059bb96a0", "ebc9ac071f9e6229d30ddaf055abfd1f"},
  };
  for (const Case& c : cases) {
    if (c.relativeHeights)
      job.Version().Options |= CComposite::RELATIVE_HEIGHTS;
    else
      job.Version().Options &= ~CComposite::RELATIVE_HEIGHTS;
    auto page = MakePage<CCompositePage>(&job, CCompositePage::KEYS{u"C1", u""}, CString(), 0);
    page->SelectVersion(c.version);
    page->PrepareAll();
    ASSERT_NE(page->GetImage(0), nullptr);
    const std::string pixels = PixelDigest(*page);
    EXPECT_EQ(pixels, c.pixels) << "relative heights " << c.relativeHeights << ", version " << c.version;
    EXPECT_EQ(IdentityDigest(*page), c.identities)
        << "relative heights " << c.relativeHeights << ", version " << c.version;
    // The same page drawn again draws the same pixels.
    EXPECT_EQ(PixelDigest(*page), pixels);
  }
}

}  // namespace
