// How pictures take their area (fit, fill, stretch), and what of it a holder saves.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <string>

#include "afx/gdi.h"
#include "com/atlbase.h"
#include "com/comptr.h"
#include "com/streams.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/holderparts.h"
#include "imaging/raster.h"
#include "imaging/vectorgraphic.h"
#include "../savedbytes.h"

namespace {

using namespace yvoImage;

void FillGui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = qGuiApp ? qGuiApp : new QGuiApplication(argc, argv);
  (void)app;
  ASSERT_EQ(S_OK, RegisterEngineClasses());
}

template <class T>
CComPtr<T> FillMake(REFCLSID clsid) {
  CComPtr<T> object;
  EXPECT_EQ(S_OK,
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<T>(), reinterpret_cast<void**>(&object)));
  return object;
}

template <class T>
CComPtr<T> FillAs(IUnknown* object) {
  CComPtr<T> result;
  if (object) object->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(&result));
  return result;
}

constexpr QRgb kFillRed = qRgb(255, 0, 0), kFillGreen = qRgb(0, 255, 0), kFillBlack = qRgb(0, 0, 0);

// A 2:1 picture whose left quarter is green and the rest red.
CComPtr<IRaster> FillRaster() {
  CComPtr<IRaster> raster = FillMake<IRaster>(CLSID_Raster);
  QImage pixels(8, 4, QImage::Format_RGB32);
  pixels.fill(kFillRed);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 2; ++x) pixels.setPixel(x, y, kFillGreen);
  CRaster::FromInterface(raster)->SetPixels(pixels);
  return raster;
}

CComPtr<IImage> FillHolder() {
  CComPtr<IImage> holder = FillMake<IImage>(CLSID_ImageHolder);
  EXPECT_EQ(S_OK, FillAs<IPictureHolder>(holder)->SetSource(FillRaster()));
  return holder;
}

// The item stands 1 inch square in the middle of a 2 x 1 inch page, drawn at 40 dpi.
QImage FillDraw(IUnknown* item) {
  CComPtr<IImage> design = FillMake<IImage>(CLSID_DesignTemplate);
  const ImageSize size{Inch, 2, 1, 0};
  EXPECT_EQ(S_OK, design->SetSize(&size));
  VARIANT end;
  VariantInit(&end);
  const TYvoFrame<> place{Inch, 1, 0.5, 1, 1, 0};
  EXPECT_EQ(S_OK, FillAs<IImageComposite>(design)->AddItem(end, nullptr, &place, nullptr, item));
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 80, 40);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  PatBlt(dc, 0, 0, 80, 40, BLACKNESS);
  const RECT target{0, 0, 80, 40};
  EXPECT_EQ(S_OK, design->Draw(dc, &target, nullptr, SRCCOPY));
  SelectObject(dc, previous);
  QImage picture = afx::BitmapImage(bitmap).convertToFormat(QImage::Format_RGB32);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return picture;
}

LONG FillModeOf(IUnknown* object) {
  LONG mode = 0;
  EXPECT_EQ(S_OK, FillAs<IImage>(object)->GetFillMode(&mode));
  return mode;
}

// Frame pixels: (22, 20) near the left edge at mid height, (40, 3) at the middle near the top.
struct FillCase {
  LONG mode;
  QRgb leftEdge;
  QRgb topMiddle;
};
// Fill covers the square and cuts the green quarter away; fit shows the whole picture in a band
// across the middle; stretch shows it whole over the square.
const FillCase kFillCases[] = {
    {FillCover, kFillRed, kFillRed},
    {FillFit, kFillGreen, kFillBlack},
    {FillStretch, kFillGreen, kFillRed},
};

TEST(EngineFillModeTest, HoldersDrawTheirPictureByTheirFillMode) {
  FillGui();
  CComPtr<IImage> plain = FillHolder();
  EXPECT_EQ(FillCover, FillModeOf(plain));
  for (const FillCase& c : kFillCases) {
    SCOPED_TRACE(c.mode);
    CComPtr<IImage> holder = FillHolder();
    ASSERT_EQ(S_OK, holder->SetFillMode(c.mode));
    QImage picture = FillDraw(holder);
    EXPECT_EQ(c.leftEdge, picture.pixel(22, 20));
    EXPECT_EQ(c.topMiddle, picture.pixel(40, 3));
    // The same through the holder settings of an image hole showing a plain holder.
    CComPtr<IImageHolder> hole = FillMake<IImageHolder>(CLSID_Layout);
    ImageHolderSettings settings;
    ASSERT_EQ(S_OK, hole->GetSettings(&settings));
    EXPECT_EQ(FillCover, settings.fillMode);
    settings.fillMode = c.mode;
    ASSERT_EQ(S_OK, hole->SetSettings(&settings));
    ASSERT_EQ(S_OK, hole->SetContent(FillHolder()));
    picture = FillDraw(hole);
    EXPECT_EQ(c.leftEdge, picture.pixel(22, 20));
    EXPECT_EQ(c.topMiddle, picture.pixel(40, 3));
  }
  EXPECT_EQ(E_INVALIDARG, plain->SetFillMode(0));
  EXPECT_EQ(E_INVALIDARG, plain->SetFillMode(4));
  // Pictures only: a fill has no fill mode.
  CComPtr<IImage> fill = FillMake<IImage>(CLSID_Fill);
  LONG mode = 0;
  EXPECT_EQ(E_NOTIMPL, fill->GetFillMode(&mode));
  EXPECT_EQ(E_NOTIMPL, fill->SetFillMode(FillFit));
}

// A picture moved or shrunk inside its hole leaves the rest of the hole showing the page, also
// when the holder drawn just before (in a buffer of the same size) covered its whole hole.
TEST(EngineFillModeTest, APictureThatLeavesPartOfItsHoleLetsThePageShowThere) {
  FillGui();
  struct Case {
    HolderCrop crop;
    QPoint bare;     // a frame pixel the moved picture leaves
    QPoint covered;  // one it still covers (red)
  };
  // The 2:1 picture covers the square hole (page pixels 20..59 across) with a quarter of the
  // hole to spare on each side.
  const Case cases[] = {
      {{0.75, 0, 1, 0, 1, 1}, {22, 20}, {50, 20}},
      {{-0.75, 0, 1, 0, 1, 1}, {57, 20}, {40, 20}},
      {{0, 0.25, 1, 0, 1, 1}, {40, 3}, {40, 30}},
      {{0, 0, 0.5, 0, 1, 1}, {40, 3}, {40, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.crop.x << " " << c.crop.y << " " << c.crop.scale);
    const QImage whole = FillDraw(FillHolder());
    ASSERT_EQ(kFillRed, whole.pixel(c.bare));
    CComPtr<IImage> moved = FillHolder();
    ASSERT_EQ(S_OK, FillAs<IHolderParts>(moved)->SetCrop(&c.crop));
    const QImage picture = FillDraw(moved);
    EXPECT_EQ(kFillBlack, picture.pixel(c.bare));
    EXPECT_EQ(kFillRed, picture.pixel(c.covered));
  }
}

// Pictures whose edges fall between pixels, just inside or just outside the hole's edges, land
// as they do through an all-white mask, whose layer is always cleared first: the pixels a
// picture reaches are set, and those it leaves show the page, whatever the buffer held before.
TEST(EngineFillModeTest, PicturesEdgesBetweenPixelsLandAsThroughAWhiteMask) {
  FillGui();
  CComPtr<IRaster> white = FillMake<IRaster>(CLSID_Raster);
  QImage opaque(8, 8, QImage::Format_RGB32);
  opaque.fill(qRgb(255, 255, 255));
  CRaster::FromInterface(white)->SetPixels(opaque);
  // The 2:1 picture reaches a quarter of the hole (10 pixels) past each side; 0.0075 of the hole
  // is 0.3 of a pixel, 0.0175 is 0.7.
  const HolderCrop crops[] = {
      {0.4925, 0, 1, 0, 1, 1},  {0.5, 0, 1, 0, 1, 1},     {0.5075, 0, 1, 0, 1, 1}, {0.5175, 0, 1, 0, 1, 1},
      {-0.5075, 0, 1, 0, 1, 1}, {-0.5175, 0, 1, 0, 1, 1}, {0, 0.0075, 1, 0, 1, 1}, {0, 0.0175, 1, 0, 1, 1},
      {0, -0.0175, 1, 0, 1, 1}, {0, 0, 0.985, 0, 1, 1},   {0, 0, 0.965, 0, 1, 1},
  };

  for (const HolderCrop& crop : crops) {
    SCOPED_TRACE(testing::Message() << crop.x << " " << crop.y << " " << crop.scale);
    FillDraw(FillHolder());
    CComPtr<IImage> plain = FillHolder(), masked = FillHolder();
    ASSERT_EQ(S_OK, FillAs<IHolderParts>(plain)->SetCrop(&crop));
    ASSERT_EQ(S_OK, FillAs<IHolderParts>(masked)->SetCrop(&crop));
    ASSERT_EQ(S_OK, FillAs<IHolderMask>(masked)->put_Mask(white));
    const QImage expected = FillDraw(masked);
    FillDraw(FillHolder());
    EXPECT_TRUE(FillDraw(plain) == expected);
  }
}

TEST(EngineFillModeTest, OnlyAFillModeOtherThanTheDefaultIsSavedAndItSurvivesACopy) {
  FillGui();
  for (REFCLSID clsid : {CLSID_ImageHolder, CLSID_Layout, CLSID_LabelledHolder, CLSID_PageReference}) {
    CComPtr<IImage> untouched = FillMake<IImage>(clsid);
    CComPtr<IImage> item = FillMake<IImage>(clsid);
    const std::string before = SavedBytes(item);
    EXPECT_EQ(before, SavedBytes(untouched));
    ASSERT_EQ(S_OK, item->SetFillMode(FillStretch));
    EXPECT_NE(before, SavedBytes(item));
    CComPtr<IUnknown> copy;
    ASSERT_EQ(S_OK, detail::CloneObject(item, &copy));
    EXPECT_EQ(FillStretch, FillModeOf(copy));
    ImageHolderSettings settings;
    ASSERT_EQ(S_OK, FillAs<IImageHolder>(copy)->GetSettings(&settings));
    EXPECT_EQ(FillStretch, settings.fillMode);
    // Back at the default, the bytes are those of an item never given a mode.
    ASSERT_EQ(S_OK, item->SetFillMode(FillCover));
    EXPECT_EQ(before, SavedBytes(item));
  }
}

TEST(EngineFillModeTest, AHoldersMaskIsSavedAndCopiedWithIt) {
  FillGui();
  CComPtr<IImage> holder = FillHolder();
  const std::string unmasked = SavedBytes(holder);
  CComPtr<IRaster> mask = FillMake<IRaster>(CLSID_Raster);
  QImage grey(5, 3, QImage::Format_RGB32);
  grey.fill(qRgb(128, 128, 128));
  CRaster::FromInterface(mask)->SetPixels(grey);
  ASSERT_EQ(S_OK, FillAs<IHolderMask>(holder)->put_Mask(mask));
  ASSERT_EQ(S_OK, holder->SetFillMode(FillFit));
  CComPtr<IUnknown> copy;
  ASSERT_EQ(S_OK, detail::CloneObject(holder, &copy));
  CComPtr<IUnknown> copiedMask;
  ASSERT_EQ(S_OK, FillAs<IHolderMask>(copy)->get_Mask(&copiedMask));
  ASSERT_TRUE(copiedMask);
  EXPECT_NE(copiedMask.p, static_cast<IUnknown*>(mask.p));
  LONG width = 0, height = 0;
  FillAs<IRaster>(copiedMask)->get_Width(&width);
  FillAs<IRaster>(copiedMask)->get_Height(&height);
  EXPECT_EQ(5, width);
  EXPECT_EQ(3, height);
  EXPECT_EQ(FillFit, FillModeOf(copy));
  // The copy saves as the original, and without the mask and mode as before.
  EXPECT_EQ(SavedBytes(holder), SavedBytes(copy));
  ASSERT_EQ(S_OK, FillAs<IHolderMask>(copy)->put_Mask(nullptr));
  ASSERT_EQ(S_OK, FillAs<IImage>(copy)->SetFillMode(FillCover));
  EXPECT_EQ(unmasked, SavedBytes(copy));
}

}  // namespace

namespace {

using namespace yvoImage;

CComPtr<IImage> VectorHolderOf(const char* file, HRESULT* loaded) {
  CComPtr<IVectorGraphic> reader = FillMake<IVectorGraphic>(CLSID_VectorGraphic);
  const QString path = QString(METAFILE_DATA_DIR "/") + file;
  BSTR name = SysAllocString(reinterpret_cast<const OLECHAR*>(path.utf16()));
  *loaded = reader->LoadFile(name);
  SysFreeString(name);
  CComPtr<IImage> holder = FillMake<IImage>(CLSID_ImageHolder2);
  EXPECT_EQ(S_OK, FillAs<IPictureHolder2>(holder)->SetSource(reader));
  return holder;
}

TEST(EngineVectorGraphicTest, MetafilesLoadAndDrawByTheirFillMode) {
  FillGui();
  for (const char* file : {"rect.wmf", "rect.emf"}) {
    SCOPED_TRACE(file);
    HRESULT loaded = E_FAIL;
    CComPtr<IImage> holder = VectorHolderOf(file, &loaded);
    ASSERT_EQ(S_OK, loaded);
    for (const FillCase& c : kFillCases) {
      SCOPED_TRACE(c.mode);
      ASSERT_EQ(S_OK, holder->SetFillMode(c.mode));
      const QImage picture = FillDraw(holder);
      EXPECT_EQ(c.leftEdge, picture.pixel(22, 20));
      EXPECT_EQ(c.topMiddle, picture.pixel(40, 3));
    }
    // A copy carries the metafile and the mode.
    CComPtr<IUnknown> copy;
    ASSERT_EQ(S_OK, detail::CloneObject(holder, &copy));
    EXPECT_EQ(FillStretch, FillModeOf(copy));
    const QImage copied = FillDraw(copy);
    EXPECT_EQ(kFillGreen, copied.pixel(22, 20));
    EXPECT_EQ(kFillRed, copied.pixel(40, 3));
  }
}

TEST(EngineVectorGraphicTest, OtherFilesAreNoMetafiles) {
  FillGui();
  HRESULT loaded = S_OK;
  VectorHolderOf("make_metafiles.py", &loaded);
  EXPECT_NE(S_OK, loaded);
  VectorHolderOf("missing.wmf", &loaded);
  EXPECT_NE(S_OK, loaded);
}

}  // namespace
