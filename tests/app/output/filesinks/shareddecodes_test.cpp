// A picture that several pages of one print job draw is decoded once for the job, whether the
// pages are drawn one after the other or beside each other, and decoded again by the next job.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <memory>
#include <string>

#include "com/atlbase.h"
#include "com/comdef.h"
#include "core/colormanagement.h"
#include "imaging/designimage.h"
#include "imaging/raster.h"
#include "output/pagecache.h"
#include "output/printsettings.h"
#include "output/printtobitmap.h"
#include "output/renderpipeline.h"
#include "outputtestenv.h"
#include "pages/page.h"
#include "render/rendertest.h"
#include "win32/paths.h"

namespace {

namespace fs = std::filesystem;
using namespace yvoImage;

class SharedDecodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outputtest::ResetPrintProfile();
    rendertest::Gui();
    RegisterEngineClasses();
    CPageCache::Destroy();
    root = fs::temp_directory_path() / ("filesinks-shareddecodes-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    for (int i = 0; i < 2; ++i) {
      QImage picture(900, 600, QImage::Format_RGB32);
      for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
          picture.setPixel(x, y, qRgb((x + 90 * i) & 255, (y * 2) & 255, (x ^ y) & 255));
      pictures.push_back(root / ("picture" + std::to_string(i) + ".jpg"));
      ASSERT_TRUE(picture.save(QString::fromStdString(pictures.back().string()), "JPEG", 90));
    }
    ColorManagementSettings::Current() = {1, 0, 0};
    CPrint& print = CPrint::Settings();
    print.m_outputType = CPrint::kToBitmap;
    print.m_folderBitmap = CString((root / "bitmaps").u16string());
    print.m_bitmapDpi = 100;
    print.m_bitmapFormat = kFormatJpeg;
    print.m_bitmapQuality = 2;
    print.m_cutMarksOn = false;
    print.m_toFileRerender = false;
    print.m_filenameUse = 2;
    print.m_filenameExt = CString(u"jpg");
    print.m_printCutter = false;
  }
  void TearDown() override {
    CRenderPipeline::SetDepth(-1);
    CPageCache::Destroy();
    fs::remove_all(root);
  }

  // Page n: the shared picture, at one size in a place of the page's own, and with it the
  // other picture on the first page only. Each page loads its pictures from their files.
  std::shared_ptr<CPage> Page(int n) {
    CComPtr<IImage> composite = rendertest::MakeEngineObject<IImage>(CLSID_CompositeImage);
    const ImageSize size{Inch, 4, 5, 0};
    composite->SetSize(&size);
    CComPtr<IImageComposite> items;
    composite->QueryInterface(uuidof<IImageComposite>(), reinterpret_cast<void**>(&items));
    for (int i = 0; i < (n == 0 ? 2 : 1); ++i) {
      const TYvoFrame<> frame{Inch, 1.0 + 0.3 * n + 2.0 * i, 1.5 + 0.2 * n, 1.8, 2.4, 0};
      rendertest::AddPictureFile(items, pictures[size_t(i)], frame);
    }
    return MakePage<rendertest::EnginePicturePage>(composite);
  }

  // JPEG decodes made by a job of four pages.
  uint64_t PrintJob() {
    const uint64_t before = CRaster::GetJpegDecodeCount();
    CPrintToBitmap sink(nullptr);
    EXPECT_TRUE(sink.Start(nullptr, 4));
    for (int n = 0; n < 4; ++n) {
      std::shared_ptr<CPage> page = Page(n);
      EXPECT_TRUE(sink.PrintOnePage(page.get(), 1, -1)) << CStringToUtf8(sink.GetErrorMessage());
    }
    EXPECT_TRUE(sink.Stop(true)) << CStringToUtf8(sink.GetErrorMessage());
    EXPECT_EQ(sink.GetRenderCount(), 4);
    return CRaster::GetJpegDecodeCount() - before;
  }

  fs::path root;
  std::vector<fs::path> pictures;
};

TEST_F(SharedDecodeTest, APictureOfSeveralPagesIsDecodedOncePerJob) {
  for (const int depth : {0, 3}) {
    SCOPED_TRACE(depth);
    CRenderPipeline::SetDepth(depth);
    // The shared picture once, the first page's other picture once; the next job alike.
    EXPECT_EQ(PrintJob(), 2u);
    EXPECT_EQ(PrintJob(), 2u);
  }
  // The pages drew the picture.
  int drawn = 0;
  for (const auto& file : fs::directory_iterator(root / "bitmaps")) {
    const QImage page(QString::fromStdString(file.path().string()));
    ASSERT_EQ(page.size(), QSize(400, 500)) << file.path();
    EXPECT_NE(page.pixel(130, 170), qRgb(255, 255, 255)) << file.path();
    ++drawn;
  }
  EXPECT_EQ(drawn, 16);
}

}  // namespace
