/*
 * Drives the picture cache with a clock the tests set by hand and with rasters whose size and
 * pixels are known. GetProcessed files a source with its colour correction, chroma key and turn;
 * GetImage then gives the keyed or the plain result, and the caller has to attach the reference it
 * gets. The tests follow what an entry holds, how its bytes are counted at three per pixel, or
 * four with alpha, and which entry leaves when the slots or the byte budget run out.
 */
#include "document/images/imagecache.h"

#include <gtest/gtest.h>

#include <QImage>
#include <functional>

#include "com/atlbase.h"
#include "imaging/raster.h"

using yvoImage::CRaster;
using yvoImage::IRaster;

namespace {

// Shared by all tests of the file and read through FakeTick, so an entry's age is whatever a test
// sets; SetUp puts it back to 0.
DWORD g_tick = 0;
DWORD FakeTick() { return g_tick; }

// A raster that claims a size without holding the pixels, for the budget.
class BigRaster : public CRaster {
 public:
  STDMETHODIMP get_Width(LONG* w) override {
    *w = 4000;
    return S_OK;
  }
  STDMETHODIMP get_Height(LONG* h) override {
    *h = 3000;
    return S_OK;
  }
};

class ImageCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    g_tick = 0;
  }

  static CComPtr<IRaster> Raster(int w, int h, const std::function<QRgb(int, int)>& pixel) {
    CComPtr<IRaster> raster;
    EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                     reinterpret_cast<void**>(&raster)));
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image.setPixel(x, y, pixel(x, y));
    CRaster::FromInterface(raster)->SetPixels(image);
    return raster;
  }
  static CComPtr<IRaster> Small() {
    return Raster(2, 2, [](int, int) { return qRgb(255, 0, 0); });
  }
  static CComPtr<IRaster> Big() {
    CComPtr<IRaster> raster;
    EXPECT_EQ(S_OK, velmora::com::CreateObject<BigRaster>(nullptr, uuidof<IRaster>(),
                                                          reinterpret_cast<void**>(&raster)));
    return raster;
  }
  static const QImage& Pixels(IRaster* raster) { return CRaster::FromInterface(raster)->Pixels(); }

  static CChromaKey Profile(const char* name) {
    CChromaKey key;
    key.On = true;
    key.Mode = 1;
    key.Profile = name;
    return key;
  }
};

TEST_F(ImageCacheTest, NothingToDoGivesTheSourceItself) {
  CImageCache cache(32, FakeTick);
  CComPtr<IRaster> source = Small();
  cache.GetProcessed(u"1", source, CColorCorrect{}, CChromaKey{}, 0);
  for (bool withoutKey : {false, true}) {
    CComPtr<IRaster> image;
    image.Attach(cache.GetImage(u"1", withoutKey));
    EXPECT_EQ(source.p, image.p);
  }
  // With no correction, key or turn the result is the source pointer, so nothing is charged for
  // it; only the source's 2 * 2 * 3 = 12 bytes count.
  EXPECT_EQ(0u, cache.Find(u"1")->processedBytes);
  EXPECT_EQ(12u, cache.GetBytesHeld());
  CComPtr<IRaster> got;
  got.Attach(cache.GetSource(u"1"));
  EXPECT_EQ(source.p, got.p);
  EXPECT_EQ(nullptr, cache.GetImage(u"2", false));
  EXPECT_EQ(nullptr, cache.GetSource(u"2"));
}

TEST_F(ImageCacheTest, ParametricKeyWithoutChannelBuildsNoKeyedRaster) {
  CImageCache cache(32, FakeTick);
  CComPtr<IRaster> source = Small();
  CChromaKey key;
  key.On = true;
  cache.GetProcessed(u"1", source, CColorCorrect{}, key, 0);
  CComPtr<IRaster> image;
  image.Attach(cache.GetImage(u"1", false));
  ASSERT_TRUE(image);
  // The key is on but names no channel, so a new raster is built and kept as processed while keyed
  // stays null. GetImage falls back to processed although the keyed result was asked for.
  EXPECT_NE(source.p, image.p);
  EXPECT_EQ(nullptr, cache.Find(u"1")->keyed.p);
  EXPECT_EQ(image.p, cache.Find(u"1")->processed.p);
}

TEST_F(ImageCacheTest, ParametricKeyByChannelHue) {
  CImageCache cache(32, FakeTick);
  CChromaKey key;
  key.On = true;
  key.Param1 = 1;  // green: the hue parameter plus 120
  cache.GetProcessed(u"1", Raster(2, 1, [](int x, int) { return x ? qRgb(0, 255, 0) : qRgb(255, 0, 0); }),
                     CColorCorrect{}, key, 0);
  CComPtr<IRaster> keyed, plain;
  keyed.Attach(cache.GetImage(u"1", false));
  plain.Attach(cache.GetImage(u"1", true));
  EXPECT_EQ(255, qAlpha(Pixels(keyed).pixel(0, 0)));
  EXPECT_EQ(0, qAlpha(Pixels(keyed).pixel(1, 0)));
  EXPECT_EQ(255, qAlpha(Pixels(plain).pixel(1, 0)));
}

// A quarter turn of 900 units; the regions drawn on the upright picture follow it.
TEST_F(ImageCacheTest, TurnedProfileKeyWithRegions) {
  CImageCache cache(32, FakeTick);
  CChromaKey key = Profile("Green");
  // The region covers the left half, 0..500 of 1000, of the 4x2 source. The quarter turn brings
  // that half to the top of the 2x4 result: (0, 0) is cut out and (0, 3) stays. The picture is red
  // under a green key, so the region alone does the cutting.
  key.Garbage = {{0, 0, 0, 500, 1000}};
  cache.GetProcessed(u"1", Raster(4, 2, [](int, int) { return qRgb(255, 0, 0); }), CColorCorrect{}, key, 900);
  CComPtr<IRaster> keyed, turned;
  keyed.Attach(cache.GetImage(u"1", false));
  turned.Attach(cache.GetImage(u"1", true));
  ASSERT_EQ(QSize(2, 4), Pixels(turned).size());
  ASSERT_EQ(QSize(2, 4), Pixels(keyed).size());
  EXPECT_EQ(0, qAlpha(Pixels(keyed).pixel(0, 0)));
  EXPECT_EQ(255, qAlpha(Pixels(keyed).pixel(0, 3)));
  EXPECT_FALSE(Pixels(turned).hasAlphaChannel());
}

TEST_F(ImageCacheTest, FreeTurnUsesTheProfilesBackground) {
  CImageCache cache(32, FakeTick);
  cache.GetProcessed(u"1", Raster(8, 8, [](int, int) { return qRgb(255, 0, 0); }), CColorCorrect{},
                     Profile("Blue"), 450);
  CComPtr<IRaster> turned;
  turned.Attach(cache.GetImage(u"1", true));
  ASSERT_TRUE(turned);
  // A turn of 450, half of a quarter turn, leaves the corners uncovered, and pixel (0, 0) shows
  // what fills them: blue from the profile, or white when the key is off.
  EXPECT_EQ(qRgb(0, 0, 255), Pixels(turned).pixel(0, 0));

  CChromaKey off = Profile("Blue");
  off.On = false;
  cache.GetProcessed(u"2", Raster(8, 8, [](int, int) { return qRgb(255, 0, 0); }), CColorCorrect{}, off, 450);
  // Attach releases the first result that turned still holds before it takes the new one.
  turned.Attach(cache.GetImage(u"2", true));
  EXPECT_EQ(qRgb(255, 255, 255), Pixels(turned).pixel(0, 0));
}

TEST_F(ImageCacheTest, ColourCorrectionAppliesToBothResults) {
  CImageCache cache(32, FakeTick);
  CColorCorrect cc{0, 0, 0, 20, 0, -20};
  CChromaKey key = Profile("Green");
  cache.GetProcessed(u"1", Raster(1, 1, [](int, int) { return qRgb(64, 64, 64); }), cc, key, 0);
  CComPtr<IRaster> keyed, plain;
  keyed.Attach(cache.GetImage(u"1", false));
  plain.Attach(cache.GetImage(u"1", true));
  EXPECT_EQ(qRgb(128, 128, 128), Pixels(plain).pixel(0, 0));  // grey stays grey under saturation
  // The OR sets alpha to 255, as qRgb does, so that only the colour of the keyed pixel is
  // compared.
  EXPECT_EQ(qRgb(128, 128, 128), Pixels(keyed).pixel(0, 0) | 0xFF000000);
  const CImageCacheEntry* entry = cache.Find(u"1");
  EXPECT_EQ(3u + 4u, entry->processedBytes);  // the keyed raster carries alpha: a third more
  EXPECT_EQ(3u + 7u, cache.GetBytesHeld());
}

TEST_F(ImageCacheTest, DroppingProcessedKeepsTheSourceAndStoresTheNewValue) {
  CImageCache cache(32, FakeTick);
  cache.GetProcessed(u"1", Small(), CColorCorrect{}, CChromaKey{}, 900);
  CComPtr<IRaster> image;
  image.Attach(cache.GetImage(u"1", false));
  // 12 bytes for the source and 12 for the turned 2x2 copy; dropping the copy below brings the sum
  // back to 12.
  EXPECT_EQ(24u, cache.GetBytesHeld());
  g_tick = 50;
  cache.DropProcessed3(u"1", 0);
  const CImageCacheEntry* entry = cache.Find(u"1");
  EXPECT_EQ(nullptr, entry->processed.p);
  EXPECT_EQ(0u, entry->processedBytes);
  EXPECT_EQ(0, entry->rotation);
  EXPECT_EQ(50u, entry->lastUse);
  EXPECT_EQ(12u, cache.GetBytesHeld());
  // Each of the three drops replaces one setting: the turn, the colour correction or the key. The
  // source stays, so the next GetImage can build with the new value.
  cache.DropProcessed2(u"1", CColorCorrect{1, 0, 0, 0, 0, 0});
  EXPECT_EQ(1, cache.Find(u"1")->colorCorrect.red);
  cache.DropProcessed(u"1", Profile("Green"));
  EXPECT_TRUE(cache.Find(u"1")->chromaKey.On);

  // No entry: nothing changes.
  cache.DropProcessed3(u"2", 5);
  cache.DropProcessed(u"2", CChromaKey{});
  EXPECT_EQ(1u, cache.GetCount());
  EXPECT_FALSE(cache.Contains(u"2"));
  EXPECT_EQ(12u, cache.GetBytesHeld());

  // Builds a result again, so that ResetProcessed has something to drop.
  image.Attach(cache.GetImage(u"1", false));
  cache.ResetProcessed();
  EXPECT_EQ(1u, cache.GetCount());
  EXPECT_EQ(12u, cache.GetBytesHeld());
  cache.DropEntry(u"1");
  EXPECT_EQ(0u, cache.GetCount());
  EXPECT_EQ(0u, cache.GetBytesHeld());
}

TEST_F(ImageCacheTest, FullCacheEvictsTheLeastRecentlyUsed) {
  CImageCache cache(32, FakeTick);
  for (int i = 1; i <= 32; ++i) {
    g_tick = DWORD(i);
    cache.GetProcessed(CString(std::to_string(i).c_str()), Small(), CColorCorrect{}, CChromaKey{}, 0);
  }
  g_tick = 100;
  CComPtr<IRaster> touched;
  // Reading counts as use: 1 moves from tick 1 to 100, which leaves 2 as the oldest when the
  // thirty-third entry needs a slot.
  touched.Attach(cache.GetImage(u"1", false));
  cache.GetProcessed(u"33", Small(), CColorCorrect{}, CChromaKey{}, 0);
  EXPECT_EQ(32u, cache.GetCount());
  EXPECT_TRUE(cache.Contains(u"1"));
  EXPECT_FALSE(cache.Contains(u"2"));
  EXPECT_EQ(32u * 12u, cache.GetBytesHeld());
}

// Equal ticks go by identifier order: short numbers by value, before any other text.
TEST_F(ImageCacheTest, EqualTicksEvictInIdentifierOrder) {
  // The tick stays 0 throughout, so only the ids decide: 9, 10, a, b. The arrival of a pushes out
  // 9, and c pushes out 10.
  CImageCache cache(3, FakeTick);
  for (const char16_t* id : {u"b", u"10", u"9"})
    cache.GetProcessed(id, Small(), CColorCorrect{}, CChromaKey{}, 0);
  cache.GetProcessed(u"a", Small(), CColorCorrect{}, CChromaKey{}, 0);
  EXPECT_FALSE(cache.Contains(u"9"));
  cache.GetProcessed(u"c", Small(), CColorCorrect{}, CChromaKey{}, 0);
  EXPECT_FALSE(cache.Contains(u"10"));
  EXPECT_TRUE(cache.Contains(u"a"));
  EXPECT_TRUE(cache.Contains(u"b"));
}

TEST_F(ImageCacheTest, OneOversizedPictureStaysUntilASecondArrives) {
  CImageCache cache(32, FakeTick);
  g_tick = 1;
  cache.GetProcessed(u"big", Big(), CColorCorrect{}, CChromaKey{}, 0);
  // 36,000,000 bytes exceed the budget, but the only entry is kept; otherwise GetImage below would
  // find nothing. The next arrival makes it the older of two, and it goes.
  EXPECT_EQ(4000u * 3000u * 3u, cache.GetBytesHeld());
  EXPECT_GT(cache.GetBytesHeld(), cache.GetBudget());
  CComPtr<IRaster> image;
  image.Attach(cache.GetImage(u"big", false));
  EXPECT_TRUE(image);
  EXPECT_TRUE(cache.Contains(u"big"));
  g_tick = 2;
  cache.GetProcessed(u"small", Small(), CColorCorrect{}, CChromaKey{}, 0);
  EXPECT_FALSE(cache.Contains(u"big"));
  EXPECT_EQ(1u, cache.GetCount());
  EXPECT_EQ(12u, cache.GetBytesHeld());
}

TEST_F(ImageCacheTest, FailedBuildIsRetried) {
  CImageCache cache(32, FakeTick);
  CComPtr<IRaster> empty;  // no pixels: the turn fails
  ASSERT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<IRaster>(),
                                   reinterpret_cast<void**>(&empty)));
  cache.GetProcessed(u"1", empty, CColorCorrect{}, CChromaKey{}, 900);
  EXPECT_EQ(nullptr, cache.GetImage(u"1", false));
  // A failed build leaves no result and no bytes in the entry, so the next GetImage tries again.
  // It succeeds because the cache holds the raster itself and not a copy, and so sees the pixels
  // set below.
  EXPECT_EQ(0u, cache.Find(u"1")->processedBytes);
  EXPECT_EQ(nullptr, cache.Find(u"1")->processed.p);

  CRaster::FromInterface(empty)->SetPixels(QImage(4, 2, QImage::Format_RGB32));
  CComPtr<IRaster> image;
  image.Attach(cache.GetImage(u"1", false));
  ASSERT_TRUE(image);
  EXPECT_EQ(QSize(2, 4), Pixels(image).size());
}

TEST_F(ImageCacheTest, EstimatesAndRegionTexts) {
  EXPECT_EQ(0u, EstimatePictureBytes(nullptr));
  EXPECT_EQ(4000u * 3000u * 3u, EstimatePictureBytes(Big()));
  EXPECT_EQ(CStringA(""), FormatIntList5({}));
  // Each number gets a leading space, five to a region, and nothing else marks where one region
  // ends.
  EXPECT_EQ(CStringA(" 1 0 0 10 10 0 -5 5 20 20"), FormatIntList5({{1, 0, 0, 10, 10}, {0, -5, 5, 20, 20}}));
}

TEST_F(ImageCacheTest, DroppingAllEmptiesTheCache) {
  CImageCache cache(16, FakeTick);
  cache.GetProcessed(u"1", Small(), CColorCorrect{}, CChromaKey{}, 0);
  // The turn matters here: with 0 the result would be the source itself and there would be no
  // built raster to drop.
  cache.GetProcessed(u"2", Small(), CColorCorrect{}, CChromaKey{}, 900);
  CComPtr<IRaster> image;
  image.Attach(cache.GetImage(u"2", false));
  cache.DropAllProcessed();
  EXPECT_EQ(0u, cache.GetCount());
  EXPECT_EQ(0u, cache.GetBytesHeld());
  EXPECT_TRUE(image);  // a raster handed out keeps its own reference
}

}  // namespace
