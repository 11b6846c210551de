#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <typeinfo>
#include <utility>
#include <vector>

#include "afx/gdi.h"
#include "com/atlbase.h"
#include "com/comptr.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/drawingland.h"
#include "imaging/effects.h"
#include "imaging/raster.h"
#include "win32/workerpool.h"

namespace {

using namespace yvoImage;

QGuiApplication& DrawingGui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

template <class T>
CComPtr<T> DrawingMake(REFCLSID clsid) {
  CComPtr<T> object;
  EXPECT_EQ(S_OK,
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<T>(), reinterpret_cast<void**>(&object)));
  return object;
}

// A raster of one colour, or of two halves (left, right).
CComPtr<IRaster> DrawingRaster(int width, int height, QRgb left, QRgb right) {
  CComPtr<IRaster> raster = DrawingMake<IRaster>(CLSID_Raster);
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, x < width / 2 ? left : right);
  CRaster::FromInterface(raster)->SetPixels(image);
  return raster;
}

CComPtr<IImage> DrawingHolder(IUnknown* picture, IUnknown* background, IUnknown* mask) {
  CComPtr<IImage> holder = DrawingMake<IImage>(CLSID_ImageHolder);
  CComPtr<IPictureHolder> source;
  holder->QueryInterface(uuidof<IPictureHolder>(), reinterpret_cast<void**>(&source));
  source->SetSource(picture);
  CComPtr<IHolderParts> parts;
  holder->QueryInterface(uuidof<IHolderParts>(), reinterpret_cast<void**>(&parts));
  parts->SetBackground(background);
  parts->SetMask(mask);
  return holder;
}

constexpr QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255),
               kBlack = qRgb(0, 0, 0);

// A 4 x 2 inch composite: a quarter-turned red holder around (1, 1), a green picture masked to its
// left half over a blue background at (3, 0.5), and a free-turned red raster at (3, 1.5).
CComPtr<IImage> DrawingComposite() {
  CComPtr<IImage> composite = DrawingMake<IImage>(CLSID_CompositeImage);
  const ImageSize size{Inch, 4, 2, 0};
  composite->SetSize(&size);
  CComPtr<IImageComposite> items;
  composite->QueryInterface(uuidof<IImageComposite>(), reinterpret_cast<void**>(&items));
  VARIANT end;
  end.vt = VT_EMPTY;
  const TYvoFrame<> turned{Inch, 1, 1, 1.6, 0.8, 0.25};
  items->AddItem(end, nullptr, &turned, nullptr,
                 DrawingHolder(DrawingRaster(4, 2, kRed, kRed), nullptr, nullptr));
  const TYvoFrame<> masked{Inch, 3, 0.5, 1, 0.8, 0};
  items->AddItem(end, nullptr, &masked, nullptr,
                 DrawingHolder(DrawingRaster(2, 2, kGreen, kGreen), DrawingRaster(2, 2, kBlue, kBlue),
                               DrawingRaster(2, 2, qRgb(255, 255, 255), kBlack)));
  const TYvoFrame<> free{Inch, 3, 1.5, 0.6, 0.6, 0.125};
  items->AddItem(end, nullptr, &free, nullptr, DrawingRaster(2, 2, kRed, kRed));
  return composite;
}

// Draws into a context of the size, black unless another fill is given, and answers its picture.
QImage DrawingDraw(IImage* image, int width, int height, DWORD fill = BLACKNESS) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  PatBlt(dc, 0, 0, width, height, fill);
  const RECT target{0, 0, width, height};
  EXPECT_EQ(S_OK, image->Draw(dc, &target, nullptr, SRCCOPY));
  SelectObject(dc, previous);
  QImage picture = afx::BitmapImage(bitmap);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return picture.convertToFormat(QImage::Format_RGB32);
}

// The drawing passes over picture holders and composites, known by their exact type, without asking
// them for a raster: neither may ever answer one.
TEST(EngineDrawingTest, PictureHoldersAndCompositesAreNoRasters) {
  RegisterEngineClasses();
  const std::pair<CLSID, const std::type_info*> kinds[] = {
      {CLSID_ImageHolder, &typeid(velmora::com::CComObject<CPictureHolder>)},
      {CLSID_CompositeImage, &typeid(velmora::com::CComObject<CCompositeImage>)}};
  for (const auto& [clsid, type] : kinds) {
    SCOPED_TRACE(type->name());
    CComPtr<IUnknown> object = DrawingMake<IUnknown>(clsid);
    ASSERT_TRUE(object);
    EXPECT_TRUE(typeid(*object.p) == *type);
    CComPtr<IRaster> raster;
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(uuidof<IRaster>(), reinterpret_cast<void**>(&raster)));
    EXPECT_EQ(nullptr, CRaster::FromInterface(object));
  }
}

TEST(EngineDrawingTest, CompositeItemsLandThroughTheirFramesAtAnyResolution) {
  DrawingGui();
  RegisterEngineClasses();
  CComPtr<IImage> composite = DrawingComposite();
  for (const int dpi : {10, 25}) {
    SCOPED_TRACE(dpi);
    const QImage picture = DrawingDraw(composite, 4 * dpi, 2 * dpi);
    auto at = [&](double x, double y) { return picture.pixel(int(x * dpi), int(y * dpi)); };
    // Quarter turn: 0.8 wide and 1.6 high around (1, 1).
    EXPECT_EQ(kRed, at(1, 0.3));
    EXPECT_EQ(kRed, at(1, 1.7));
    EXPECT_EQ(kBlack, at(0.35, 1));
    EXPECT_EQ(kBlack, at(1.6, 1));
    // Masked holder: the picture on its left half, the background on its right.
    EXPECT_EQ(kGreen, at(2.7, 0.5));
    EXPECT_EQ(kBlue, at(3.3, 0.5));
    EXPECT_EQ(kBlack, at(2.3, 0.5));
    // An eighth turn: the square's corners point up, down, left and right.
    EXPECT_EQ(kRed, at(3, 1.5));
    EXPECT_EQ(kRed, at(3, 1.5 - 0.38));
    EXPECT_EQ(kBlack, at(3 - 0.27, 1.5 - 0.27));
  }
}

TEST(EngineDrawingTest, DrawingTwiceGivesTheSameBytes) {
  DrawingGui();
  RegisterEngineClasses();
  CComPtr<IImage> composite = DrawingComposite();
  const QImage first = DrawingDraw(composite, 123, 61);
  const QImage second = DrawingDraw(composite, 123, 61);
  ASSERT_EQ(first.sizeInBytes(), second.sizeInBytes());
  EXPECT_EQ(0, std::memcmp(first.constBits(), second.constBits(), size_t(first.sizeInBytes())));
}

struct ClipCase {
  const char* name;
  ItemFrameRecord record;
  QRgb expected[4];  // at x = 0.5, 1.5, 2.5 and 3.5 inches on the middle row
};

ItemFrameRecord DrawingClipRecord(int32_t kind, std::initializer_list<TYvoFrame<>> frames) {
  ItemFrameRecord record;
  record.kind = kind;
  for (const TYvoFrame<>& frame : frames) record.frames[record.count++] = frame;
  return record;
}

// A width x height inch composite holding one item at the frame, with the record (or none).
CComPtr<IImage> DrawingOneItem(double width, double height, const TYvoFrame<>& frame,
                               const ItemFrameRecord* record, IUnknown* item) {
  CComPtr<IImage> composite = DrawingMake<IImage>(CLSID_CompositeImage);
  const ImageSize size{Inch, width, height, 0};
  composite->SetSize(&size);
  CComPtr<IImageComposite> items;
  composite->QueryInterface(uuidof<IImageComposite>(), reinterpret_cast<void**>(&items));
  VARIANT end;
  end.vt = VT_EMPTY;
  items->AddItem(end, nullptr, &frame, record, item);
  return composite;
}

// A 2 x 2 inch composite holding a red raster that overflows it by a frame's width on every side,
// with the given record for that raster, placed at the left of a 4 x 2 inch composite with the
// given record for it.
CComPtr<IImage> DrawingOverflowPage(const ItemFrameRecord* innerRecord, const ItemFrameRecord* outerRecord) {
  const TYvoFrame<> overflowing{Inch, 1, 1, 6, 6, 0};
  const TYvoFrame<> left{Inch, 1, 1, 2, 2, 0};
  return DrawingOneItem(4, 2, left, outerRecord,
                        DrawingOneItem(2, 2, overflowing, innerRecord, DrawingRaster(2, 2, kRed, kRed)));
}

// A 2 x 2 inch composite whose red raster overflows it by a frame's width on every side, placed at
// the left of a 4 x 2 inch one: its item record decides how much of the overflow shows.
TEST(EngineDrawingTest, ItemRecordsConfineWhatAnItemShows) {
  DrawingGui();
  RegisterEngineClasses();
  const ClipCase cases[] = {
      {"unconfined", DrawingClipRecord(0, {}), {kRed, kRed, kRed, kRed}},
      {"own frame", DrawingClipRecord(1, {}), {kRed, kRed, kBlack, kBlack}},
      {"listed frames",
       DrawingClipRecord(2, {{Inch, 0.5, 1, 1, 2, 0}, {Inch, 2.5, 1, 1, 2, 0}}),
       {kRed, kBlack, kRed, kBlack}},
      {"turned frame", DrawingClipRecord(2, {{Inch, 2.5, 1, 1, 2, 0.25}}), {kBlack, kRed, kRed, kBlack}},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IImage> outer = DrawingOverflowPage(nullptr, &c.record);

    for (const int dpi : {10, 16}) {
      const QImage picture = DrawingDraw(outer, 4 * dpi, 2 * dpi);
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(c.expected[i], picture.pixel(int((0.5 + i) * dpi), dpi))
            << "at " << i << ".5 inch, " << dpi;
    }
  }
}

// An item confined inside a confined item shows only where both confinements let it: a red raster
// overflows a 2 x 2 inch composite whose own item record confines it, placed at the left of a
// 4 x 2 inch composite whose record for it lists the left half of its frame.
TEST(EngineDrawingTest, NestedItemRecordsConfineToWhatBothLet) {
  DrawingGui();
  RegisterEngineClasses();
  const struct {
    const char* name;
    ItemFrameRecord inner;
    QRgb expected[5];  // at (0.5, 1), (1.5, 1), (0.5, 0.3), (0.5, 1.7) and (2.5, 1) inches
  } cases[] = {
      {"upright band", DrawingClipRecord(2, {{Inch, 1, 1, 2, 1, 0}}), {kRed, kBlack, kBlack, kBlack, kBlack}},
      {"turned square",
       DrawingClipRecord(2, {{Inch, 1, 1, 1.2, 1.2, 0.125}}),
       {kRed, kBlack, kBlack, kBlack, kBlack}},
      {"own frame", DrawingClipRecord(1, {}), {kRed, kBlack, kRed, kRed, kBlack}},
  };
  const ItemFrameRecord leftHalf = DrawingClipRecord(2, {{Inch, 0.5, 1, 1, 2, 0}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CComPtr<IImage> outer = DrawingOverflowPage(&c.inner, &leftHalf);

    const std::pair<double, double> points[] = {{0.5, 1}, {1.5, 1}, {0.5, 0.3}, {0.5, 1.7}, {2.5, 1}};
    for (const int dpi : {10, 16}) {
      const QImage picture = DrawingDraw(outer, 4 * dpi, 2 * dpi);
      for (int i = 0; i < 5; ++i)
        EXPECT_EQ(c.expected[i], picture.pixel(int(points[i].first * dpi), int(points[i].second * dpi)))
            << "at (" << points[i].first << ", " << points[i].second << ") inch, " << dpi;
    }
  }
}

// A block clipped to its own frame draws what the same block clipped to that frame given twice in
// a list draws while its picture stays within the frame: the single upright frame may be left out
// where it takes no pixel off, the list never is. The block sits between whole pixels; its picture
// lies well inside it, within less than a pixel of its sides, or on them. (Where a picture reaches
// past the frame the two clips may cut its edge a pixel apart.)
TEST(EngineDrawingTest, AnOwnFrameClipDrawsAsTheSameClipListed) {
  DrawingGui();
  RegisterEngineClasses();
  const TYvoFrame<> block{Inch, 1.03, 1.01, 1.9, 1.7, 0};
  const struct {
    const char* name;
    TYvoFrame<> picture;  // in the block's 2 x 2 inch terms
  } cases[] = {
      {"well inside", {Inch, 1, 1, 1, 1, 0}},
      {"just inside", {Inch, 1, 1, 1.97, 1.96, 0}},
      {"on the sides", {Inch, 1, 1, 2, 2, 0}},
      {"turned inside", {Inch, 1, 1, 1, 0.6, 0.125}},
  };
  const auto draw = [&](const TYvoFrame<>& picture, bool listed, int dpi) {
    const ItemFrameRecord record = listed ? DrawingClipRecord(2, {block, block}) : DrawingClipRecord(1, {});
    const CComPtr<IImage> outer = DrawingOneItem(
        4, 2, block, &record, DrawingOneItem(2, 2, picture, nullptr, DrawingRaster(6, 4, kRed, kGreen)));
    return DrawingDraw(outer, 4 * dpi, 2 * dpi);
  };
  for (const auto& c : cases)
    for (const int dpi : {10, 16, 33})
      EXPECT_EQ(draw(c.picture, false, dpi), draw(c.picture, true, dpi)) << c.name << " at " << dpi;
}

TEST(EngineDrawingTest, MirroredDrawingIsTheDrawingTurnedOver) {
  DrawingGui();
  RegisterEngineClasses();
  CComPtr<IImage> composite = DrawingComposite();
  const int width = 40, height = 20;
  const QImage plain = DrawingDraw(composite, width, height);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  PatBlt(dc, 0, 0, width, height, BLACKNESS);
  RECT target{0, 0, width, height};
  EXPECT_EQ(S_OK, composite->Render(dc, &target, nullptr, reinterpret_cast<void*>(uintptr_t(SRCCOPY)), 0x21));
  SelectObject(dc, previous);
  const QImage mirrored = afx::BitmapImage(bitmap).convertToFormat(QImage::Format_RGB32);
  DeleteDC(dc);
  DeleteObject(bitmap);
  // Pixel for pixel: the holder's halves trade places, the turned items turn the other way.
  EXPECT_EQ(plain.mirrored(true, false), mirrored);
  EXPECT_EQ(kGreen, mirrored.pixel(width - 1 - 27, 5));
}

struct EffectCase {
  const char* name;
  std::function<CComPtr<IEffect>()> make;
  double x, y;  // inches
  QRgb expected;
};

template <class T>
CComPtr<IEffect> DrawingEffect(REFCLSID clsid, const std::function<void(T*)>& set) {
  CComPtr<T> effect = DrawingMake<T>(clsid);
  set(effect);
  CComPtr<IEffect> result;
  effect->QueryInterface(uuidof<IEffect>(), reinterpret_cast<void**>(&result));
  return result;
}

// A red holder 1 inch square at (1, 1) on a black 4 x 2 inch composite, with one effect each;
// lengths in inches, drawn at 10 and 20 dpi.
TEST(EngineDrawingTest, HolderEffectsLandAroundAndOverThePicture) {
  DrawingGui();
  RegisterEngineClasses();
  const EffectCase cases[] = {
      {"no effect", nullptr, 1.75, 1, kBlack},
      {"drop shadow to the right",
       [] {
         return DrawingEffect<IDropShadowEffect>(CLSID_DropShadowEffect, [](IDropShadowEffect* e) {
           e->put_Opacity(1), e->put_Angle(0), e->put_Color(RGB(0, 0, 255)), e->put_Units(Inch);
           e->put_Distance(0.5f), e->put_Size(0), e->put_Spread(0);
         });
       },
       1.75, 1, kBlue},
      {"drop shadow stays beneath", nullptr, 1.25, 1, kRed},
      {"shadow cast upwards",
       [] {
         return DrawingEffect<IDropShadowEffect>(CLSID_DropShadowEffect, [](IDropShadowEffect* e) {
           e->put_Opacity(1), e->put_Angle(0.25f), e->put_Color(RGB(0, 0, 255)), e->put_Units(Inch);
           e->put_Distance(0.3f), e->put_Size(0), e->put_Spread(0);
         });
       },
       1, 0.35, kBlue},
      {"outline outside",
       [] {
         return DrawingEffect<IOutlineEffect>(CLSID_OutlineEffect, [](IOutlineEffect* e) {
           e->put_Position(0), e->put_Opacity(1), e->put_Color(RGB(0, 255, 0)), e->put_Units(Inch);
           e->put_Size(0.2f);
         });
       },
       1.6, 1, kGreen},
      {"outline inside",
       [] {
         return DrawingEffect<IOutlineEffect>(CLSID_OutlineEffect, [](IOutlineEffect* e) {
           e->put_Position(2), e->put_Opacity(1), e->put_Color(RGB(0, 255, 0)), e->put_Units(Inch);
           e->put_Size(0.2f);
         });
       },
       1.4, 1, kGreen},
      {"outer glow",
       [] {
         return DrawingEffect<IOuterGlowEffect>(CLSID_OuterGlowEffect, [](IOuterGlowEffect* e) {
           e->put_Opacity(1), e->put_Color(RGB(0, 255, 0)), e->put_Units(Inch), e->put_Size(0);
           e->put_Spread(0.3f);
         });
       },
       1, 1.7, kGreen},
      {"inner glow at the edge",
       [] {
         return DrawingEffect<IInnerGlowEffect>(CLSID_InnerGlowEffect, [](IInnerGlowEffect* e) {
           e->put_Opacity(1), e->put_Color(RGB(0, 255, 0)), e->put_Mode(0), e->put_Units(Inch);
           e->put_Choke(0.2f), e->put_Size(0);
         });
       },
       0.55, 1, kGreen},
      {"inner glow leaves the middle", nullptr, 1, 1, kRed},
  };
  std::function<CComPtr<IEffect>()> last;
  for (const EffectCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A case without an effect of its own looks again at the previous one.
    const auto make = c.make ? c.make : last;
    last = make;
    CComPtr<IImage> holder = DrawingHolder(DrawingRaster(2, 2, kRed, kRed), nullptr, nullptr);
    if (make) {
      CComPtr<IEffectList> effects;
      ASSERT_EQ(S_OK, holder->QueryInterface(uuidof<IEffectList>(), reinterpret_cast<void**>(&effects)));
      ASSERT_EQ(S_OK, effects->Add(make()));
    }
    const TYvoFrame<> frame{Inch, 1, 1, 1, 1, 0};
    const CComPtr<IImage> composite = DrawingOneItem(4, 2, frame, nullptr, holder);
    for (const int dpi : {10, 20}) {
      const QImage picture = DrawingDraw(composite, 4 * dpi, 2 * dpi);
      EXPECT_EQ(c.expected, picture.pixel(int(c.x * dpi), int(c.y * dpi))) << dpi << " dpi";
    }
  }
}

TEST(EngineDrawingTest, BevelLightsTheSideTowardsItsLight) {
  DrawingGui();
  RegisterEngineClasses();
  CComPtr<IImage> holder = DrawingHolder(DrawingRaster(2, 2, kRed, kRed), nullptr, nullptr);
  CComPtr<IEffectList> effects;
  ASSERT_EQ(S_OK, holder->QueryInterface(uuidof<IEffectList>(), reinterpret_cast<void**>(&effects)));
  effects->Add(DrawingEffect<IBevelEmbossEffect>(CLSID_BevelEmbossEffect, [](IBevelEmbossEffect* e) {
    e->put_Style(0), e->put_Opacity(1), e->put_Angle(0), e->put_Units(Inch), e->put_Depth(0.1f);
    e->put_Size(0.1f), e->put_Soften(0), e->put_Highlight(RGB(255, 255, 255)), e->put_Shadow(RGB(0, 0, 0));
  }));
  const QImage picture = DrawingDraw(holder, 20, 20);
  // Lit from the right: the right edge pales, the left one darkens, the middle keeps its red.
  EXPECT_GT(qGreen(picture.pixel(19, 10)), 60);
  EXPECT_LT(qRed(picture.pixel(0, 10)), 200);
  EXPECT_EQ(kRed, picture.pixel(10, 10));
  EXPECT_EQ(picture, DrawingDraw(holder, 20, 20));
}

// Counts the set-ups the engine asks for, one per picture, before each lands.
class CountingCallback : public IRenderIcmCallback {
 public:
  HRESULT SetupIcm(HDC, IImage* image) override {
    ++calls;
    if (image) ++withImage;
    return S_OK;
  }
  int calls = 0;
  int withImage = 0;
};

TEST(EngineDrawingTest, TheCallbackPreparesEveryPicture) {
  DrawingGui();
  RegisterEngineClasses();
  CComPtr<IImage> composite = DrawingComposite();
  CComPtr<IRenderWithCallback> render;
  ASSERT_EQ(S_OK,
            composite->QueryInterface(uuidof<IRenderWithCallback>(), reinterpret_cast<void**>(&render)));
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 40, 20);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  CountingCallback callback;
  const RECT target{0, 0, 40, 20};
  EXPECT_EQ(S_OK, render->Draw(dc, &target, nullptr, SRCCOPY, 0, &callback));
  EXPECT_EQ(3, callback.calls);
  EXPECT_EQ(2, callback.withImage);  // the holders; the bare raster has no image of its own
  SelectObject(dc, previous);
  DeleteDC(dc);
  DeleteObject(bitmap);
}

TEST(EngineDrawingTest, OpaquePicturesCopiedOntoThePageLandAsThePainterLandsThem) {
  DrawingGui();
  constexpr int kWidth = 64, kHeight = 48;
  std::mt19937 random(7);
  auto noise = [&random](QImage image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, 0xFF000000u | (random() & 0xFFFFFFu));
    return image;
  };
  const QImage page = noise(QImage(kWidth, kHeight, QImage::Format_BGR888));
  const QImage picture = noise(QImage(21, 12, QImage::Format_ARGB32));
  QImage seeThrough = picture, halfSeeThrough = picture;
  seeThrough.setPixel(20, 11, 0x00123456u);
  halfSeeThrough.setPixel(3, 0, 0x80123456u);
  const QImage opaque = picture.convertToFormat(QImage::Format_RGB32);
  struct Case {
    const char* name;
    const QImage& pixels;
    bool turned;  // the page's rows bottom up, as a section's are
    QRectF target;
    bool copied;
    std::function<void(QPainter&)> extra;
  };
  const Case cases[] = {
      {"on whole pixels", picture, false, {5, 7, 21, 12}, true, nullptr},
      {"turned over", picture, true, {5, 7, 21, 12}, true, nullptr},
      {"in the corners", picture, true, {0, 0, 21, 12}, true, nullptr},
      {"flush with the far edges", picture, false, {43, 36, 21, 12}, true, nullptr},
      {"without alpha", opaque, true, {9, 3, 21, 12}, true, nullptr},
      {"moved by the painter",
       picture,
       true,
       {-10, -6, 21, 12},
       true,
       [](QPainter& on) { on.translate(30, 20); }},
      {"between pixels", picture, false, {5.5, 7, 21, 12}, false, nullptr},
      {"between rows, turned", picture, true, {5, 7.25, 21, 12}, false, nullptr},
      {"stretched", picture, true, {5, 7, 22, 12}, false, nullptr},
      {"seen through", seeThrough, true, {5, 7, 21, 12}, false, nullptr},
      {"half seen through", halfSeeThrough, false, {5, 7, 21, 12}, false, nullptr},
      {"past the page", picture, false, {50, 7, 21, 12}, false, nullptr},
      {"inside the clip",
       picture,
       true,
       {5, 7, 21, 12},
       true,
       [](QPainter& on) { on.setClipRegion(QRegion(5, 7, 21, 12) + QRegion(0, 0, 3, 3)); }},
      {"clipped", picture, true, {5, 7, 21, 12}, false, [](QPainter& on) { on.setClipRect(0, 0, 12, 40); }},
      {"clipped by a row",
       picture,
       true,
       {5, 7, 21, 12},
       false,
       [](QPainter& on) { on.setClipRect(5, 7, 21, 11); }},
      {"turned a quarter",
       picture,
       true,
       {5, 7, 21, 12},
       false,
       [](QPainter& on) {
         on.translate(30, 20);
         on.rotate(90);
         on.translate(-30, -20);
       }},
      {"mirrored", picture, false, {-26, 7, 21, 12}, false, [](QPainter& on) { on.scale(-1, 1); }},
      {"faded", picture, false, {5, 7, 21, 12}, false, [](QPainter& on) { on.setOpacity(0.5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage copied = page, painted = page, refused = page;
    bool tookCopy = false;
    for (QImage* image : {&copied, &painted}) {
      QPainter painter(image);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
      if (c.turned) painter.setTransform(QTransform(1, 0, 0, -1, 0, kHeight));
      if (c.extra) c.extra(painter);
      if (image == &copied) {
        tookCopy = DrawingCopyOpaque(painter, c.pixels, c.target);
        if (tookCopy) continue;
        refused = copied.copy();  // the painter goes on drawing into the pixels it shares
      }
      painter.drawImage(c.target, c.pixels);
    }
    EXPECT_EQ(c.copied, tookCopy);
    EXPECT_TRUE(copied == painted);
    EXPECT_FALSE(copied == page);
    // What was drawn before the painter had to draw is what the painter draws there.
    if (!tookCopy)
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
          if (refused.pixel(x, y) != page.pixel(x, y)) {
            ASSERT_EQ(painted.pixel(x, y), refused.pixel(x, y)) << x << "," << y;
          }
  }
}

// Rows are copied several pixels at a time with a tail one by one: every width around those
// steps, at every byte offset of a 24-bit page, leaves the pixels beside the picture as they were
// and lands each of its own as the painter does.
TEST(EngineDrawingTest, OpaqueRowsOfEveryWidthLandOnlyOnTheirOwnPixels) {
  DrawingGui();
  std::mt19937 random(5);
  auto noise = [&random](QImage image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, 0xFF000000u | (random() & 0xFFFFFFu));
    return image;
  };
  const QImage page = noise(QImage(40, 6, QImage::Format_BGR888));
  for (const int width : {1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 16, 17, 19, 20, 21, 33}) {
    const QImage picture = noise(QImage(width, 2, QImage::Format_RGB32));
    for (int left = 0; left < 4; ++left) {
      SCOPED_TRACE(testing::Message() << "width " << width << " at " << left);
      QImage copied = page, painted = page;
      const QRectF target(left, 2, width, 2);
      {
        QPainter painter(&copied);
        ASSERT_TRUE(DrawingCopyOpaque(painter, picture, target));
      }
      {
        QPainter painter(&painted);
        painter.drawImage(target, picture);
      }
      EXPECT_TRUE(copied == painted);
    }
  }
}

// A holder's picture is looked at several pixels at a time, with a tail one by one, to learn
// whether every pixel is opaque: a single transparent pixel anywhere in a row, at every width
// around those steps and in the first row or a later one, lets a white page show through there,
// and every other pixel of the picture still lands.
TEST(EngineDrawingTest, OneTransparentPixelAnywhereLetsThePageShowThere) {
  DrawingGui();
  RegisterEngineClasses();
  std::mt19937 random(13);
  // Drawn at one pixel an inch on a white page, the picture's pixels land one for one.
  constexpr QRgb kWhite = qRgb(255, 255, 255);
  for (const int width : {1, 7, 8, 9, 15, 16, 17, 33}) {
    QImage opaque(width, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < width; ++x) opaque.setPixel(x, y, 0xFF000000u | (random() & 0x7F7F7Fu));
    // (-1, -1): every pixel opaque.
    std::vector<std::pair<int, int>> holes{{-1, -1}};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < width; ++x) holes.emplace_back(x, y);
    for (const auto& [holeX, holeY] : holes) {
      SCOPED_TRACE(testing::Message() << "width " << width << ", transparent at " << holeX << "," << holeY);
      QImage pixels = opaque;
      if (holeX >= 0) pixels.setPixel(holeX, holeY, 0x00000000u);
      CComPtr<IRaster> raster = DrawingMake<IRaster>(CLSID_Raster);
      CRaster::FromInterface(raster)->SetPixels(pixels);
      const TYvoFrame<> frame{Inch, 1 + width / 2.0, 2, double(width), 2, 0};
      const CComPtr<IImage> composite =
          DrawingOneItem(width + 2, 4, frame, nullptr, DrawingHolder(raster, nullptr, nullptr));
      const QImage page = DrawingDraw(composite, width + 2, 4, WHITENESS);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x) {
          const QRgb expected = x == holeX && y == holeY ? kWhite : opaque.pixel(x, y);
          ASSERT_EQ(expected, page.pixel(1 + x, 1 + y)) << x << "," << y;
        }
    }
  }
}

// While a print run waits for its last pages, a large picture's passes over its rows are shared
// with idle workers: every row is passed once, and the landing gives what the painter gives,
// also where a row far down lets the page show through. Otherwise the caller passes all rows.
TEST(EngineDrawingTest, PassesSpreadOverIdleWorkersCoverEveryRowOnceAndLandAlike) {
  DrawingGui();
  constexpr int kWidth = 600, kHeight = 500;
  const auto bands = [](int width, int rows) {
    std::mutex lock;
    std::vector<std::pair<int, int>> seen;
    DrawingByRows(width, rows, [&](int first, int last) {
      std::lock_guard<std::mutex> guard(lock);
      seen.emplace_back(first, last);
    });
    std::sort(seen.begin(), seen.end());
    return seen;
  };
  using Bands = std::vector<std::pair<int, int>>;
  EXPECT_EQ((Bands{{0, kHeight}}), bands(kWidth, kHeight));
  std::mt19937 random(11);
  auto noise = [&random](QImage image) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, 0xFF000000u | (random() & 0xFFFFFFu));
    return image;
  };
  const QImage page = noise(QImage(kWidth + 20, kHeight + 20, QImage::Format_BGR888));
  const QImage picture = noise(QImage(kWidth, kHeight, QImage::Format_ARGB32));
  QImage lateSeeThrough = picture;
  lateSeeThrough.setPixel(kWidth - 1, kHeight - 3, 0x40123456u);
  // The pool's workers started and waiting.
  win32::CWorkerPool& pool = win32::CWorkerPool::Instance();
  for (int i = 0; i < 10000 && pool.GetIdleCount() < pool.GetSize(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const yvoImage::CDrawingSpread spread;
  const Bands spreadBands = bands(kWidth, kHeight);
  ASSERT_FALSE(spreadBands.empty());
  if (pool.GetSize() > 1) {
    EXPECT_LT(1u, spreadBands.size());
  }
  EXPECT_EQ(0, spreadBands.front().first);
  EXPECT_EQ(kHeight, spreadBands.back().second);
  for (size_t i = 1; i < spreadBands.size(); ++i) EXPECT_EQ(spreadBands[i - 1].second, spreadBands[i].first);
  // Too small a picture is not worth a second core.
  EXPECT_EQ((Bands{{0, 100}}), bands(100, 100));
  for (const QImage* pixels : {&picture, static_cast<const QImage*>(&lateSeeThrough)}) {
    QImage copied = page, painted = page;
    const QRectF target(10, 10, kWidth, kHeight);
    bool tookCopy = false;
    for (QImage* image : {&copied, &painted}) {
      QPainter painter(image);
      painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
      if (image == &copied && (tookCopy = DrawingCopyOpaque(painter, *pixels, target))) continue;
      painter.drawImage(target, *pixels);
    }
    EXPECT_EQ(pixels == &picture, tookCopy);
    EXPECT_TRUE(copied == painted);
  }
}

}  // namespace
