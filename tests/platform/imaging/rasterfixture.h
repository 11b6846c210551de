// Rasters made through the engine's class, with their pixels set and read directly.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <functional>

#include "com/comptr.h"
#include "imaging/raster.h"
#include "imaging/yvoimage.h"

// Gives tests rasters that are created through COM yet can be filled and inspected as plain
// QImages. SetUp registers the engine classes first, because NewRaster finds its class by CLSID;
// MakeRaster then paints an image pixel by pixel and hands it to the object behind the interface,
// and Pixels reads it back the same way.
class RasterTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses()); }

  static CComPtr<yvoImage::IRaster> NewRaster() {
    CComPtr<yvoImage::IRaster> raster;
    // EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<yvoImage::IRaster>(),
                                     reinterpret_cast<void**>(&raster)));
    return raster;
  }

  static CComPtr<yvoImage::IRaster> MakeRaster(int w, int h, const std::function<QRgb(int, int)>& pixel,
                                               bool alpha = false) {
    // RGB32 ignores the alpha of the colours given, so transparent pixels need alpha set to true.
    QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) image.setPixel(x, y, pixel(x, y));
    CComPtr<yvoImage::IRaster> raster = NewRaster();
    yvoImage::CRaster::FromInterface(raster)->SetPixels(image);
    return raster;
  }

  static const QImage& Pixels(yvoImage::IRaster* raster) {
    return yvoImage::CRaster::FromInterface(raster)->Pixels();
  }

  template <class I>
  static CComPtr<I> As(IUnknown* object) {
    CComPtr<I> result;
    EXPECT_EQ(S_OK, object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&result)));
    return result;
  }
};

// A distinct colour for every pixel of a small picture.
inline QRgb Distinct(int x, int y) { return qRgb(10 + 40 * x, 20 + 50 * y, (x * 7 + y * 13) % 256); }
