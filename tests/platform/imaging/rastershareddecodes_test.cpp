// JPEG pictures of the same bytes loaded while a print job holds the sharing: decoded once at
// each size whatever the number of rasters and threads, with the pixels of a decode of their
// own, each raster still changed on its own, and nothing shared once the hold is gone.
#include <QImage>
#include <QImageWriter>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rasterfixture.h"
#include "support/testsupport.h"

using namespace yvoImage;

namespace {

// A 256 x 192 JPEG whose colours move with the seed.
std::string SharedJpeg(const velmora::test::TempDir& dir, int seed) {
  QImage image(256, 192, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x + seed * 29) & 255, y, (x ^ y) + seed));
  const std::string path = (dir / ("shared" + std::to_string(seed) + ".jpg")).string();
  QImageWriter writer(QString::fromStdString(path), "jpeg");
  EXPECT_TRUE(writer.write(image));
  return path;
}

CComPtr<IRaster> SharedLoad(const std::string& path) {
  CComPtr<IRaster> raster;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                   reinterpret_cast<void**>(&raster)));
  const std::u16string name(path.begin(), path.end());
  BSTR text = SysAllocStringLen(name.data(), UINT(name.size()));
  EXPECT_EQ(S_OK, raster->LoadFile(text));
  SysFreeString(text);
  return raster;
}

// Drawn at under half its size: a DCT-scaled decode.
QImage SharedDraft(IRaster* raster) { return CRaster::FromInterface(raster)->PixelsForDrawing(60, 40); }

}  // namespace

TEST_F(RasterTest, PicturesOfOneJobAreDecodedOnceAtEachSize) {
  velmora::test::TempDir dir;
  const std::string path = SharedJpeg(dir, 1);
  // What a raster of its own gives, without sharing.
  const QImage ownDraft = SharedDraft(SharedLoad(path));
  const QImage ownWhole = Pixels(SharedLoad(path));

  std::shared_ptr<void> job = CRaster::HoldSharedDecodes();
  const uint64_t before = CRaster::GetJpegDecodeCount();
  std::vector<CComPtr<IRaster>> pages;
  for (int i = 0; i < 3; ++i) pages.push_back(SharedLoad(path));
  for (IRaster* page : pages) EXPECT_EQ(SharedDraft(page), ownDraft);
  EXPECT_EQ(CRaster::GetJpegDecodeCount() - before, 1u);
  // The whole picture is one more decode, for every raster.
  for (IRaster* page : pages) EXPECT_EQ(Pixels(page), ownWhole);
  EXPECT_EQ(CRaster::GetJpegDecodeCount() - before, 2u);
  // A raster loaded after the others had their pixels still shares them.
  EXPECT_EQ(SharedDraft(SharedLoad(path)), ownDraft);
  EXPECT_EQ(Pixels(SharedLoad(path)), ownWhole);
  EXPECT_EQ(CRaster::GetJpegDecodeCount() - before, 2u);
  // Another picture is decoded on its own.
  EXPECT_NE(SharedDraft(SharedLoad(SharedJpeg(dir, 2))), ownDraft);
  EXPECT_EQ(CRaster::GetJpegDecodeCount() - before, 3u);

  // One raster turned changes none of the others.
  ASSERT_EQ(S_OK, As<IImageTools>(pages[0])->Flip(VARIANT_FALSE, VARIANT_TRUE));
  EXPECT_NE(Pixels(pages[0]), ownWhole);
  EXPECT_EQ(Pixels(pages[1]), ownWhole);
  EXPECT_EQ(SharedDraft(SharedLoad(path)), ownDraft);

  // Once the job is over every raster decodes its own again.
  pages.clear();
  job.reset();
  const uint64_t after = CRaster::GetJpegDecodeCount();
  SharedDraft(SharedLoad(path));
  SharedDraft(SharedLoad(path));
  EXPECT_EQ(CRaster::GetJpegDecodeCount() - after, 2u);
}

TEST_F(RasterTest, PagesDrawnOnSeveralThreadsWaitForOneDecode) {
  velmora::test::TempDir dir;
  const std::string path = SharedJpeg(dir, 3);
  const QImage own = SharedDraft(SharedLoad(path));
  std::shared_ptr<void> job = CRaster::HoldSharedDecodes();
  std::vector<CComPtr<IRaster>> pages;
  for (int i = 0; i < 8; ++i) pages.push_back(SharedLoad(path));
  const uint64_t before = CRaster::GetJpegDecodeCount();
  std::vector<QImage> drawn(pages.size());
  std::vector<std::thread> workers;
  for (size_t i = 0; i < pages.size(); ++i)
    workers.emplace_back([&, i] { drawn[i] = SharedDraft(pages[i]); });
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(CRaster::GetJpegDecodeCount() - before, 1u);
  for (const QImage& image : drawn) EXPECT_EQ(image, own);
}

// Pictures no raster holds any more are kept for a while only: the few most recent.
TEST_F(RasterTest, SharedPicturesNoPageHoldsAreBounded) {
  velmora::test::TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i) paths.push_back(SharedJpeg(dir, 10 + i));
  std::shared_ptr<void> job = CRaster::HoldSharedDecodes();
  for (const std::string& path : paths) SharedDraft(SharedLoad(path));
  const uint64_t before = CRaster::GetJpegDecodeCount();
  SharedDraft(SharedLoad(paths.back()));
  EXPECT_EQ(CRaster::GetJpegDecodeCount() - before, 0u);
  SharedDraft(SharedLoad(paths.front()));
  EXPECT_EQ(CRaster::GetJpegDecodeCount() - before, 1u);
}

// The scaled decodes that pictures keep are bounded in bytes, the least recently drawn let go
// first; one let go is made again, to the same pixels, and what a drawing still holds of it stays.
TEST_F(RasterTest, ScaledDecodesBeyondTheBoundAreMadeAgainAlike) {
  velmora::test::TempDir dir;
  QImage image(2400, 1600, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) row[x] = qRgb(x & 255, (y * 3) & 255, (x ^ y) & 255);
  }
  const std::string path = (dir / "bounded.jpg").string();
  ASSERT_TRUE(QImageWriter(QString::fromStdString(path), "jpeg").write(image));
  // Half its size, 1200 x 800, about 4 MB a decode: twenty rasters of their own hold more than
  // the bound.
  const QRectF middle(700, 0, 900, 1600);
  for (const QRectF* used : {static_cast<const QRectF*>(nullptr), &middle}) {
    SCOPED_TRACE(used ? "columns" : "whole");
    const auto draft = [used](IRaster* raster) {
      return CRaster::FromInterface(raster)->PixelsForDrawing(1000, 700, used);
    };
    std::vector<CComPtr<IRaster>> rasters;
    std::vector<QImage> first;
    const uint64_t before = CRaster::GetJpegDecodeCount();
    for (int i = 0; i < 20; ++i) {
      rasters.push_back(SharedLoad(path));
      first.push_back(draft(rasters.back()));
      ASSERT_EQ(first.back().size(), QSize(1200, 800));
    }
    EXPECT_EQ(CRaster::GetJpegDecodeCount() - before, 20u);
    // The most recent is kept, the oldest was let go.
    EXPECT_EQ(draft(rasters.back()), first.back());
    EXPECT_EQ(CRaster::GetJpegDecodeCount() - before, 20u);
    const QImage again = draft(rasters.front());
    EXPECT_EQ(CRaster::GetJpegDecodeCount() - before, 21u);
    EXPECT_EQ(again, first.front());
    EXPECT_EQ(first.front(), first.back());
  }
}

// A decode of some columns leaves every other column zero, also where its memory held another
// picture's columns a moment before: pictures of one size take turns with other crops.
TEST_F(RasterTest, ColumnDecodesLeaveOtherColumnsZeroWhateverCameBefore) {
  velmora::test::TempDir dir;
  std::vector<std::string> paths;
  for (int seed = 0; seed < 2; ++seed) {
    QImage image(2400, 1600, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
      QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) row[x] = qRgb((x + seed * 40) & 255, (y * 3) & 255, (x ^ y) & 255);
    }
    paths.push_back((dir / ("crop" + std::to_string(seed) + ".jpg")).string());
    ASSERT_TRUE(QImageWriter(QString::fromStdString(paths.back()), "jpeg").write(image));
  }
  // Drawn at 1000 x 700 the decode is 1200 x 800, half the picture; its columns are the used
  // ones halved, widened by a margin of 32 and the reader's alignment (at most 16).
  const QRectF left(100, 0, 700, 1600), right(1400, 0, 900, 1600), middle(900, 0, 400, 1600);
  const struct {
    QRectF before, after;
  } cases[] = {{right, left}, {left, right}, {left, middle}, {middle, left}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after.left());
    for (int turn = 0; turn < 2; ++turn) {
      // The first picture's decode is let go with its raster before the second is decoded.
      CComPtr<IRaster> raster = SharedLoad(paths[size_t(turn)]);
      const QImage draft =
          CRaster::FromInterface(raster)->PixelsForDrawing(1000, 700, turn == 0 ? &c.before : &c.after);
      ASSERT_EQ(QSize(1200, 800), draft.size());
      if (turn == 0) continue;
      const int first = int(c.after.left() / 2) - 48, last = int(c.after.right() / 2) + 48;
      int written = 0;
      for (int y = 0; y < draft.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(draft.constScanLine(y));
        for (int x = 0; x < draft.width(); ++x) {
          if (x >= first && x < last) {
            written += row[x] != 0 ? 1 : 0;
            continue;
          }
          ASSERT_EQ(0u, row[x]) << "column " << x << " row " << y;
        }
      }
      EXPECT_GT(written, 0);
    }
  }
}
