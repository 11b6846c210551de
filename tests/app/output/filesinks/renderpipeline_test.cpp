#include "output/renderpipeline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <atomic>
#include <filesystem>
#include <functional>
#include <new>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com/atlbase.h"
#include "com/comdef.h"
#include "core/colormanagement.h"
#include "imaging/designimage.h"
#include "output/pagecache.h"
#include "output/printprogress.h"
#include "output/printsettings.h"
#include "output/printtobitmap.h"
#include "output/printtopdf.h"
#include "outputtestenv.h"
#include "pages/page.h"
#include "render/rendertest.h"
#include "win32/paths.h"

namespace {

namespace fs = std::filesystem;
using namespace yvoImage;

class RenderPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    outputtest::ResetPrintProfile();
    rendertest::Gui();
    RegisterEngineClasses();
    CPageCache::Destroy();
    root = fs::temp_directory_path() / ("filesinks-pipeline-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    // Pictures of their own: gradients of distinct colours.
    for (int i = 0; i < 4; ++i) {
      QImage picture(900, 600, QImage::Format_RGB32);
      for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
          picture.setPixel(x, y, qRgb((x + 60 * i) & 255, (y * 2 + 40 * i) & 255, (x ^ y) & 255));
      pictures.push_back(root / ("picture" + std::to_string(i) + ".jpg"));
      ASSERT_TRUE(picture.save(QString::fromStdString(pictures.back().string()), "JPEG", 90));
    }
    ColorManagementSettings::Current() = {1, 0, 0};
    CPrint& print = CPrint::Settings();
    print.m_bitmapDpi = 100;
    print.m_pdfDpi = 100;
    print.m_bitmapFormat = kFormatJpeg;
    print.m_bitmapQuality = 2;
    print.m_bitmapRotate = 0;
    print.m_mirror = false;
    print.m_cutMarksOn = false;
    print.m_toFileRerender = false;
    print.m_toFileCopies = true;
    print.m_filenameUse = 2;
    print.m_filenamePre = CString();
    print.m_filenamePost = CString();
    print.m_filenameExt = CString(u"jpg");
    print.m_printCutter = false;
    print.m_lutKey = CString();
    print.m_sharpen = SharpenValues{};
  }
  void TearDown() override {
    CRenderPipeline::SetDepth(-1);
    CPageCache::Destroy();
    fs::remove_all(root);
  }

  // Page n: two of the pictures in holders, turned about by n.
  std::shared_ptr<CPage> Page(int n) {
    CComPtr<IImage> composite = rendertest::MakeEngineObject<IImage>(CLSID_CompositeImage);
    const ImageSize size{Inch, 4, 5, 0};
    composite->SetSize(&size);
    CComPtr<IImageComposite> items;
    composite->QueryInterface(uuidof<IImageComposite>(), reinterpret_cast<void**>(&items));
    for (int i = 0; i < 2; ++i) {
      const fs::path& file = pictures[size_t((n + i) % pictures.size())];
      const TYvoFrame<> frame{Inch, 1.0 + 2.0 * i, 1.5 + 2.0 * i, 1.8 + 0.1 * n, 2.4, 0};
      rendertest::AddPictureFile(items, file, frame);
    }
    return MakePage<rendertest::EnginePicturePage>(composite);
  }

  // The job: five pages, the third a repeat of the first, the fourth in two copies.
  template <class Sink>
  void Print(const fs::path& folder, CPrint::OutputType type) {
    CPrint& print = CPrint::Settings();
    print.m_outputType = type;
    print.m_folderBitmap = print.m_folderPdf = CString(folder.u16string());
    print.m_filenameNextNo = 1;
    CPageCache::Destroy();
    Sink sink(nullptr);
    ASSERT_TRUE(sink.Start(nullptr, 5));
    const int pages[] = {0, 1, 0, 2, 3};
    const int copies[] = {1, 1, 1, 2, 1};
    for (int i = 0; i < 5; ++i) {
      std::shared_ptr<CPage> page = Page(pages[i]);
      ASSERT_TRUE(sink.PrintOnePage(page.get(), copies[i], -1)) << CStringToUtf8(sink.GetErrorMessage());
    }
    ASSERT_TRUE(sink.Stop(true)) << CStringToUtf8(sink.GetErrorMessage());
  }

  // Names in the order the files were named, and their bytes.
  static std::vector<std::pair<std::string, std::string>> Written(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      files.emplace_back(entry.path().filename().string(),
                         std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    std::sort(files.begin(), files.end());
    return files;
  }

  fs::path root;
  std::vector<fs::path> pictures;
};

// Pages drawn and written beside the next ones come out as one page after the other gives them:
// the same files under the same names, byte for byte, and the same PDF.
TEST_F(RenderPipelineTest, PipelinedOutputIsThatOfOnePageAtATime) {
  CRenderPipeline::SetDepth(0);
  Print<CPrintToBitmap>(root / "bitmaps-one", CPrint::kToBitmap);
  Print<CPrintToPdf>(root / "pdf-one", CPrint::kToPdf);
  CRenderPipeline::SetDepth(3);
  Print<CPrintToBitmap>(root / "bitmaps-pipelined", CPrint::kToBitmap);
  Print<CPrintToPdf>(root / "pdf-pipelined", CPrint::kToPdf);

  const auto one = Written(root / "bitmaps-one");
  const auto pipelined = Written(root / "bitmaps-pipelined");
  std::vector<std::string> names;
  for (const auto& file : one) names.push_back(file.first);
  EXPECT_EQ(names, (std::vector<std::string>{"1(1).jpg", "2(1).jpg", "3(1).jpg", "4(2)[1].jpg", "4(2)[2].jpg",
                                             "5(1).jpg"}));
  ASSERT_EQ(one.size(), pipelined.size());
  for (size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(one[i].first, pipelined[i].first);
    EXPECT_TRUE(one[i].second == pipelined[i].second) << one[i].first;
  }
  // The pages drew their pictures.
  const QImage first =
      QImage::fromData(reinterpret_cast<const uchar*>(one[0].second.data()), int(one[0].second.size()));
  ASSERT_EQ(first.size(), QSize(400, 500));
  EXPECT_NE(first.pixel(100, 150), qRgb(255, 255, 255));

  const auto pdfOne = Written(root / "pdf-one");
  const auto pdfPipelined = Written(root / "pdf-pipelined");
  ASSERT_EQ(pdfOne.size(), 1u);
  ASSERT_EQ(pdfPipelined.size(), 1u);
  EXPECT_EQ(pdfOne[0].first, pdfPipelined[0].first);
  // Every object alike; only the file's own identifier in the trailer is new each time.
  const auto objects = [](const std::string& pdf) { return pdf.substr(0, pdf.rfind("trailer")); };
  EXPECT_TRUE(objects(pdfOne[0].second) == objects(pdfPipelined[0].second));
}

// Canvases and buffers that one page lets go and the next takes leave nothing of the first page
// on the next: pages printed in a row, one after the other or beside each other, are those each
// prints in a job alone. A wide page goes before a narrower one that takes its canvas.
TEST_F(RenderPipelineTest, PagesInARowAreThoseOfEachPrintedAlone) {
  CPrint& print = CPrint::Settings();
  // Canvases large enough to be kept for the next page.
  print.m_bitmapDpi = 300;
  print.m_outputType = CPrint::kToBitmap;
  const auto job = [&](const fs::path& folder, const std::vector<int>& pages) {
    print.m_folderBitmap = CString(folder.u16string());
    print.m_filenameNextNo = 1;
    CPageCache::Destroy();
    CPrintToBitmap sink(nullptr);
    ASSERT_TRUE(sink.Start(nullptr, int(pages.size())));
    for (const int n : pages) {
      std::shared_ptr<CPage> page = Page(n);
      ASSERT_TRUE(sink.PrintOnePage(page.get(), 1, -1)) << CStringToUtf8(sink.GetErrorMessage());
    }
    ASSERT_TRUE(sink.Stop(true)) << CStringToUtf8(sink.GetErrorMessage());
  };
  const std::vector<int> row{3, 0, 2, 1, 0};
  std::map<int, std::string> alone;
  for (const int n : {0, 1, 2, 3}) {
    const fs::path folder = root / ("alone-" + std::to_string(n));
    job(folder, {n});
    const auto written = Written(folder);
    ASSERT_EQ(written.size(), 1u);
    alone[n] = written[0].second;
  }
  EXPECT_FALSE(alone[0] == alone[3]);
  // At depth 3 the fifth page takes the first one's canvas.
  for (const int depth : {0, 3}) {
    SCOPED_TRACE(depth);
    CRenderPipeline::SetDepth(depth);
    const fs::path folder = root / ("in-a-row-" + std::to_string(depth));
    job(folder, row);
    const auto written = Written(folder);
    ASSERT_EQ(written.size(), row.size());
    for (size_t i = 0; i < row.size(); ++i) EXPECT_TRUE(written[i].second == alone[row[i]]) << written[i].first;
  }
}

// A page the PDF sink embeds is the very JPEG the bitmap sink writes of it at the same resolution
// and quality, with the page's top at the top: the two hand their drawn pages over each its own
// way.
TEST_F(RenderPipelineTest, APdfPagePictureIsTheBitmapFileOfThePage) {
  for (const int depth : {0, 3}) {
    SCOPED_TRACE(depth);
    CRenderPipeline::SetDepth(depth);
    const fs::path bitmaps = root / ("same-bitmaps" + std::to_string(depth));
    const fs::path pdfs = root / ("same-pdf" + std::to_string(depth));
    Print<CPrintToBitmap>(bitmaps, CPrint::kToBitmap);
    Print<CPrintToPdf>(pdfs, CPrint::kToPdf);
    const auto files = Written(bitmaps);
    const auto pdf = Written(pdfs);
    ASSERT_EQ(pdf.size(), 1u);
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) EXPECT_NE(pdf[0].second.find(file.second), std::string::npos) << file.first;
    const QImage first = QImage::fromData(reinterpret_cast<const uchar*>(files[0].second.data()),
                                          int(files[0].second.size()));
    ASSERT_EQ(first.size(), QSize(400, 500));
    // The first picture fills the frame about (1, 1.5) inches; below it the page is white.
    EXPECT_NE(first.pixel(100, 150), qRgb(255, 255, 255));
    const QRgb below = first.pixel(100, 450);
    EXPECT_TRUE(qRed(below) >= 250 && qGreen(below) >= 250 && qBlue(below) >= 250) << std::hex << below;
  }
}

// An aborted print keeps no page it had not named yet, and no temporary of one.
TEST_F(RenderPipelineTest, AbortDropsThePagesStillBeingWritten) {
  CRenderPipeline::SetDepth(3);
  CPrint& print = CPrint::Settings();
  print.m_outputType = CPrint::kToBitmap;
  print.m_folderBitmap = CString((root / "aborted").u16string());
  print.m_filenameNextNo = 1;
  CPrintToBitmap sink(nullptr);
  ASSERT_TRUE(sink.Start(nullptr, 3));
  for (int i = 0; i < 3; ++i) {
    std::shared_ptr<CPage> page = Page(i);
    ASSERT_TRUE(sink.PrintOnePage(page.get(), 1, -1));
  }
  SetPrintAborted(true);
  sink.Stop(false);
  SetPrintAborted(false);
  EXPECT_TRUE(Written(root / "aborted").empty());

  // The PDF sink: no file, and its temporary is gone with the pages it was drawing.
  print.m_outputType = CPrint::kToPdf;
  print.m_folderPdf = CString((root / "aborted-pdf").u16string());
  CString temporary;
  {
    CPrintToPdf pdf(nullptr);
    ASSERT_TRUE(pdf.Start(nullptr, 3));
    temporary = pdf.GetTempFilePath();
    for (int i = 0; i < 3; ++i) {
      std::shared_ptr<CPage> page = Page(i);
      ASSERT_TRUE(pdf.PrintOnePage(page.get(), 1, -1));
    }
    SetPrintAborted(true);
    pdf.Stop(false);
    SetPrintAborted(false);
    EXPECT_TRUE(pdf.GetResultPath().IsEmpty());
  }
  EXPECT_TRUE(Written(root / "aborted-pdf").empty());
  EXPECT_FALSE(temporary.IsEmpty());
  EXPECT_FALSE(fs::exists(fs::path(temporary.GetString())));
}

// A step the pipeline could not hand on is neither kept nor run; the steps before it finish.
TEST_F(RenderPipelineTest, AStepNotHandedOnIsNotKept) {
  struct Counted : CRenderPipeline::Step {
    Counted(std::atomic<int>& runs, std::atomic<int>& finishes, bool refuse)
        : runs(runs), finishes(finishes), refuse(refuse) {}
    void Run() override { ++runs; }
    void WhenReady(std::function<void()> start) override {
      if (refuse) throw std::bad_alloc();
      CRenderPipeline::Step::WhenReady(std::move(start));
    }
    bool Finish(std::exception_ptr failure) override {
      ++finishes;
      return !failure;
    }
    std::atomic<int>& runs;
    std::atomic<int>& finishes;
    bool refuse;
  };
  CRenderPipeline::SetDepth(2);
  std::atomic<int> runs{0}, finishes{0};
  CRenderPipeline pipeline;
  ASSERT_TRUE(pipeline.Add(std::make_unique<Counted>(runs, finishes, false)));
  EXPECT_THROW(pipeline.Add(std::make_unique<Counted>(runs, finishes, true)), std::bad_alloc);
  EXPECT_FALSE(pipeline.Any([](const CRenderPipeline::Step& step) {
    return static_cast<const Counted&>(step).refuse;
  }));
  ASSERT_TRUE(pipeline.Add(std::make_unique<Counted>(runs, finishes, false)));
  EXPECT_TRUE(pipeline.FinishAll());
  EXPECT_EQ(runs.load(), 2);
  EXPECT_EQ(finishes.load(), 2);
  EXPECT_TRUE(pipeline.IsEmpty());
}

}  // namespace
