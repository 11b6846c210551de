// A holder's filter treats its picture, not its background, and its aspect terms cut the picture
// before it fills the hole.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <functional>
#include <string>

#include "afx/gdi.h"
#include "com/atlbase.h"
#include "com/comptr.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/drawingholder.h"
#include "imaging/holderfaces.h"
#include "imaging/holderparts.h"
#include "imaging/raster.h"

namespace {

using namespace yvoImage;

// Qt allows one application object per process, so an existing one is reused and a new one is made
// only when there is none. The arguments are static because QGuiApplication keeps a reference to
// argc and needs argv for its whole life. Class registration runs on every call, and each test
// calls this before it creates an object by class id.
void FiltersGui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = qGuiApp ? qGuiApp : new QGuiApplication(argc, argv);
  (void)app;
  RegisterEngineClasses();
}

// A failed creation is reported by EXPECT_EQ, which lets the test run on, so the result has to be
// non-null before it is used.
template <class T>
CComPtr<T> FiltersMake(REFCLSID clsid) {
  CComPtr<T> object;
  EXPECT_EQ(S_OK,
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<T>(), reinterpret_cast<void**>(&object)));
  return object;
}

CComPtr<IRaster> FiltersRaster(const QImage& image) {
  CComPtr<IRaster> raster = FiltersMake<IRaster>(CLSID_Raster);
  CRaster::FromInterface(raster)->SetPixels(image);
  return raster;
}

// With no background given, null is passed to SetBackground. The picture is wrapped in a raster of
// its own, so each holder made here has separate pixels to filter.
CComPtr<IImage> FiltersHolder(const QImage& picture, IUnknown* background = nullptr) {
  CComPtr<IImage> holder = FiltersMake<IImage>(CLSID_ImageHolder);
  CComQIPtr<IPictureHolder> source = holder.p;
  source->SetSource(FiltersRaster(picture));
  CComQIPtr<IHolderParts> parts = holder.p;
  parts->SetBackground(background);
  return holder;
}

// Draws into a memory bitmap cleared to black, so device pixels the image leaves alone read as
// black. The result is RGB32 because QImage comparison also compares formats, and the tests
// compare it with RGB32 swatches.
QImage FiltersDraw(IImage* image, int width, int height) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  PatBlt(dc, 0, 0, width, height, BLACKNESS);
  const RECT target{0, 0, width, height};
  EXPECT_EQ(S_OK, image->Draw(dc, &target, nullptr, SRCCOPY));
  // The bitmap has to leave the context before its pixels are read and before it is deleted; GDI
  // does not delete a bitmap that is still selected.
  SelectObject(dc, previous);
  QImage picture = afx::BitmapImage(bitmap).convertToFormat(QImage::Format_RGB32);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return picture;
}

CComPtr<IUnknown> FiltersBlackWhite(float density, float contrast) {
  CComPtr<IBlackWhiteFilter> filter = FiltersMake<IBlackWhiteFilter>(CLSID_BlackWhiteFilter);
  filter->put_Density(density);
  filter->put_Contrast(contrast);
  return CComPtr<IUnknown>(filter.p);
}

// The hue is set through a second interface, ISepiaHue, queried from the same filter object. The
// tests expect 30 to give a warm tint and 240 a blue one.
CComPtr<IUnknown> FiltersSepia(USHORT hue, float density, float contrast) {
  CComPtr<ISepiaFilter> filter = FiltersMake<ISepiaFilter>(CLSID_SepiaFilter);
  filter->put_Density(density);
  filter->put_Contrast(contrast);
  CComQIPtr<ISepiaHue>(filter.p)->put_Hue(hue);
  return CComPtr<IUnknown>(filter.p);
}

// The arguments run saturation, contrast, density, while the two helpers above take density before
// contrast.
CComPtr<IUnknown> FiltersCross(float saturation, float contrast, float density) {
  CComPtr<ICrossProcessFilter> filter = FiltersMake<ICrossProcessFilter>(CLSID_CrossProcessFilter);
  filter->put_Saturation(saturation);
  filter->put_Contrast(contrast);
  filter->put_Density(density);
  return CComPtr<IUnknown>(filter.p);
}

// Four columns of one pixel each: black, dark red, mid grey-blue and white.
QImage FiltersSwatch() {
  QImage image(4, 1, QImage::Format_RGB32);
  image.setPixel(0, 0, qRgb(0, 0, 0));
  image.setPixel(1, 0, qRgb(150, 30, 30));
  image.setPixel(2, 0, qRgb(100, 120, 160));
  image.setPixel(3, 0, qRgb(255, 255, 255));
  return image;
}

// The filter is held as a factory, so it is created only when its case runs and no two cases share
// one.
struct FilterCase {
  const char* name;
  std::function<CComPtr<IUnknown>()> filter;
  std::function<void(const QImage&)> check;  // the swatch as drawn, one pixel per column
};

TEST(EngineFilterTest, FiltersTreatThePicture) {
  FiltersGui();
  auto grey = [](QRgb p) { return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p); };
  const FilterCase cases[] = {
      {"black and white keeps the luma", [] { return FiltersBlackWhite(1, 1); },
       [&](const QImage& out) {
         for (int x = 0; x < 4; ++x) EXPECT_TRUE(grey(out.pixel(x, 0))) << x;
         EXPECT_EQ(qRgb(0, 0, 0), out.pixel(0, 0));
         // The sum is 65880, so the luma is 65.88 and must be rounded to 66; cutting off the
         // fraction would give 65.
         EXPECT_EQ(qRgb(66, 66, 66), out.pixel(1, 0));  // (150 * 299 + 30 * 587 + 30 * 114) / 1000
         EXPECT_EQ(qRgb(255, 255, 255), out.pixel(3, 0));
       }},
      {"density darkens, contrast flattens", [] { return FiltersBlackWhite(0.5f, 0); },
       [&](const QImage& out) {
         // No contrast collapses all four tones into one grey, black included, and half density
         // puts it at 255 * 0.5 = 127.5, rounded up to 128.
         for (int x = 0; x < 4; ++x) EXPECT_EQ(qRgb(128, 128, 128), out.pixel(x, 0)) << x;
       }},
      {"half density", [] { return FiltersBlackWhite(0.5f, 1); },
       [&](const QImage& out) { EXPECT_EQ(qRgb(128, 128, 128), out.pixel(3, 0)); }},
      {"sepia tints the middle tones only", [] { return FiltersSepia(30, 1, 1); },
       [&](const QImage& out) {
         EXPECT_EQ(qRgb(0, 0, 0), out.pixel(0, 0));
         EXPECT_EQ(qRgb(255, 255, 255), out.pixel(3, 0));
         // The source pixel (100, 120, 160) has blue as its strongest channel, so the order red,
         // green, blue can only come from the tint.
         const QRgb mid = out.pixel(2, 0);
         EXPECT_GT(qRed(mid), qGreen(mid));
         EXPECT_GT(qGreen(mid), qBlue(mid));
       }},
      {"a blue hue tints blue", [] { return FiltersSepia(240, 1, 1); },
       [&](const QImage& out) {
         const QRgb mid = out.pixel(2, 0);
         EXPECT_GT(qBlue(mid), qRed(mid));
       }},
      {"cross processing: blue shadows, yellow highlights", [] { return FiltersCross(1, 1, 1); },
       [&](const QImage& out) {
         // The ends of the scale shift in opposite ways: black gains blue but no red, while white
         // keeps full red and loses blue.
         EXPECT_EQ(0, qRed(out.pixel(0, 0)));
         EXPECT_GT(qBlue(out.pixel(0, 0)), 20);
         EXPECT_EQ(255, qRed(out.pixel(3, 0)));
         EXPECT_LT(qBlue(out.pixel(3, 0)), 240);
       }},
      {"cross processing without saturation is grey", [] { return FiltersCross(0, 1, 1); },
       [&](const QImage& out) {
         for (int x = 0; x < 4; ++x) EXPECT_TRUE(grey(out.pixel(x, 0))) << x;
       }},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IImage> holder = FiltersHolder(FiltersSwatch());
    ASSERT_EQ(S_OK, CComQIPtr<IFilterHost>(holder.p)->put_Filter(c.filter()));
    const QImage out = FiltersDraw(holder, 4, 1);
    c.check(out);
    // Drawing again must give the same pixels, so the filter may not alter the stored picture. If
    // it did, half density would take white to 128 and then to about 64.
    EXPECT_EQ(out, FiltersDraw(holder, 4, 1));
  }
  // Without a filter the picture lands as it is.
  EXPECT_EQ(FiltersSwatch(), FiltersDraw(FiltersHolder(FiltersSwatch()), 4, 1));
}

TEST(EngineFilterTest, TheBackgroundIsNotTreated) {
  FiltersGui();
  QImage red(2, 2, QImage::Format_RGB32);
  red.fill(qRgb(255, 0, 0));
  QImage green(2, 2, QImage::Format_RGB32);
  green.fill(qRgb(0, 200, 0));
  CComPtr<IImage> holder = FiltersHolder(green, FiltersRaster(red));
  CComQIPtr<IHolderParts> parts = holder.p;
  HolderCrop crop;
  // The current crop is read first so that only the scale changes and the other terms keep their
  // values.
  parts->GetCrop(&crop);
  crop.scale = 0.5;  // the picture covers the middle half; the background shows around it
  parts->SetCrop(&crop);
  CComQIPtr<IFilterHost>(holder.p)->put_Filter(FiltersBlackWhite(1, 1));
  const QImage out = FiltersDraw(holder, 20, 20);
  // The picture covers device pixels 5 to 14 each way, so (1, 1) shows background and (10, 10)
  // picture. A treated red background would come out as grey 76, from 255 * 299 / 1000.
  EXPECT_EQ(qRgb(255, 0, 0), out.pixel(1, 1));
  EXPECT_EQ(qRgb(117, 117, 117), out.pixel(10, 10));  // 200 * 587 / 1000
}

// A picture of 40 x 10 in columns A (x < 15), B (to 20), C (to 25) and D, shown in a 20 x 10 hole.
TEST(EngineAspectTest, TheAspectCutsThePictureBeforeItFillsTheHole) {
  FiltersGui();
  // The five colours differ, so an unblended device pixel names the column it came from. At the
  // scales used, 1 and 2, column edges fall on whole device pixels.
  constexpr QRgb kA = qRgb(255, 0, 0), kB = qRgb(0, 255, 0), kC = qRgb(0, 0, 255), kD = qRgb(255, 255, 0),
                 kGround = qRgb(90, 90, 90);
  QImage picture(40, 10, QImage::Format_RGB32);
  for (int x = 0; x < 40; ++x)
    for (int y = 0; y < 10; ++y) picture.setPixel(x, y, x < 15 ? kA : x < 20 ? kB : x < 25 ? kC : kD);
  QImage ground(1, 1, QImage::Format_RGB32);
  ground.fill(kGround);
  struct AspectCase {
    const char* name;
    // The two terms of the ratio, width to height. A zero term or a zero enabled flag leaves the
    // picture uncut.
    ULONG first, second;
    LONG enabled;
    // A share of the hole's width, positive to the right: 0.25 of 20 pixels moves the picture by
    // 5.
    double cropX;
    std::string columns;  // the colour of each device column: A, B, C, D or G(round)
  };
  // Uncut, the picture fills the hole at scale 1 and centred, so columns 10 to 29 show, five of
  // each colour. Cut square, only columns 15 to 24 remain, and they are doubled to 20 pixels, ten
  // of B and ten of C. Moving that part right uncovers five pixels of background, not the A
  // columns that were cut away.
  const AspectCase cases[] = {
      {"uncut", 0, 0, 0, 0, "AAAAABBBBBCCCCCDDDDD"},
      {"square", 1, 1, 1, 0, "BBBBBBBBBBCCCCCCCCCC"},
      {"square, not enabled", 1, 1, 0, 0, "AAAAABBBBBCCCCCDDDDD"},
      {"a zero term", 0, 1, 1, 0, "AAAAABBBBBCCCCCDDDDD"},
      {"square moved right: the cut part stays cut", 1, 1, 1, 0.25, "GGGGGBBBBBBBBBBCCCCC"},
      // 8 : 1 cuts rows: the 40 x 5 part covers the hole twice enlarged.
      {"wider than the picture", 8, 1, 1, 0, "BBBBBBBBBBCCCCCCCCCC"},
  };
  for (const AspectCase& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IImage> holder = FiltersHolder(picture, FiltersRaster(ground));
    CComQIPtr<IHolderAspect> aspect = holder.p;
    ASSERT_TRUE(aspect);
    aspect->put_First(c.first);
    aspect->put_Second(c.second);
    aspect->put_Enabled(c.enabled);
    CComQIPtr<IHolderParts> parts = holder.p;
    HolderCrop crop;
    parts->GetCrop(&crop);
    crop.x = c.cropX;
    parts->SetCrop(&crop);
    const QImage out = FiltersDraw(holder, 20, 10);
    std::string columns;
    for (int x = 0; x < 20; ++x) {
      const QRgb p = out.pixel(x, 5);
      // A blended or unexpected colour becomes '?', which matches no expected string, so the
      // failure message shows where it sits.
      columns += p == kA ? 'A' : p == kB ? 'B' : p == kC ? 'C' : p == kD ? 'D' : p == kGround ? 'G' : '?';
    }
    EXPECT_EQ(c.columns, columns);
  }
}

// The drawing asks a picture holder by its exact type: it must be answered as the holder's
// interface map answers, and anything else, or nothing, as before.
TEST(EngineHolderInterfaceTest, AnswersAsTheInterfaceMap) {
  FiltersGui();
  // These objects are created by class id while the table is built, so the registration above has
  // to come first.
  const std::pair<const char*, CComPtr<IUnknown>> objects[] = {
      {"picture holder", FiltersMake<IUnknown>(CLSID_ImageHolder)},
      {"vector holder", FiltersMake<IUnknown>(CLSID_ImageHolder2)},
      {"composite", FiltersMake<IUnknown>(CLSID_CompositeImage)},
      {"text", FiltersMake<IUnknown>(CLSID_Text)},
      {"nothing", nullptr},
  };
  for (const auto& [what, object] : objects) {
    SCOPED_TRACE(what);
    // The argument is a typed null pointer that only carries the interface type into the lambda;
    // it is never dereferenced.
    const auto same = [&](auto* kind) {
      using I = std::remove_pointer_t<decltype(kind)>;
      CComPtr<I> asked;
      if (object) object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&asked));
      // The raw pointers are compared, so both ways must give the same interface address, or both
      // null when the object lacks the interface or there is no object.
      EXPECT_EQ(DrawingHolderInterface<I>(object).p, asked.p) << typeid(I).name();
    };
    same(static_cast<IImage*>(nullptr));
    same(static_cast<IPictureHolder*>(nullptr));
    same(static_cast<IHolderParts*>(nullptr));
    same(static_cast<IHolderAspect*>(nullptr));
    same(static_cast<IFilterHost*>(nullptr));
    same(static_cast<IEffectList*>(nullptr));
  }
}

}  // namespace
