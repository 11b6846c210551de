// Layout frames draw what is set into them, and holders that show a layout copy and draw.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include "afx/gdi.h"
#include "com/atlbase.h"
#include "com/comptr.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/raster.h"

namespace {

using namespace yvoImage;

// Each test calls this first, because the classes must be registered before FramesMake can create
// them. The application and its arguments are static since QGuiApplication keeps referring to argc
// and argv; one that already exists is reused.
void FramesGui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = qGuiApp ? qGuiApp : new QGuiApplication(argc, argv);
  (void)app;
  ASSERT_EQ(S_OK, RegisterEngineClasses());
}

template <class T>
CComPtr<T> FramesMake(REFCLSID clsid) {
  CComPtr<T> object;
  EXPECT_EQ(S_OK,
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<T>(), reinterpret_cast<void**>(&object)));
  return object;
}

// Gives an empty pointer both for a null object and for one without the interface, so a test can
// also use it to ask what an object is.
template <class T>
CComPtr<T> FramesAs(IUnknown* object) {
  CComPtr<T> result;
  if (object) object->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(&result));
  return result;
}

// A picture holder showing a raster of one colour, as a page makes for a subject.
CComPtr<IImage> FramesPicture(QRgb colour) {
  CComPtr<IRaster> raster = FramesMake<IRaster>(CLSID_Raster);
  // One flat colour, so scaling the picture to its frame cannot change the pixel a test samples.
  QImage pixels(4, 4, QImage::Format_RGB32);
  pixels.fill(colour);
  CRaster::FromInterface(raster)->SetPixels(pixels);
  CComPtr<IImage> holder = FramesMake<IImage>(CLSID_ImageHolder);
  EXPECT_EQ(S_OK, FramesAs<IPictureHolder>(holder)->SetSource(raster));
  return holder;
}

// The content may itself be a hole, so nested calls build a chain from the inside out.
CComPtr<IImage> FramesHole(REFCLSID clsid, IUnknown* content) {
  CComPtr<IImage> hole = FramesMake<IImage>(clsid);
  EXPECT_EQ(S_OK, FramesAs<IImageHolder>(hole)->SetContent(content));
  return hole;
}

// A 3 x 1 inch pack design whose frames stand 0.8 inch square at x = 0.5, 1.5 and 2.5.
CComPtr<IImage> FramesDesign(const std::vector<CComPtr<IImage>>& frames) {
  CComPtr<IImage> design = FramesMake<IImage>(CLSID_DesignTemplate);
  const ImageSize size{Inch, 3, 1, 0};
  EXPECT_EQ(S_OK, design->SetSize(&size));
  CComPtr<IImageComposite> items = FramesAs<IImageComposite>(design);
  for (size_t i = 0; i < frames.size(); ++i) {
    VARIANT end;
    VariantInit(&end);
    // The place gives the frame's centre: frame 0 spans 0.1 to 0.9 inch across, frame 1 spans 1.1
    // to 1.9, which leaves 0.2 inch of bare page between them.
    const TYvoFrame<> place{Inch, 0.5 + double(i), 0.5, 0.8, 0.8, 0};
    EXPECT_EQ(S_OK, items->AddItem(end, nullptr, &place, nullptr, frames[i]));
  }
  return design;
}

QImage FramesDraw(IImage* image, int width, int height) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  // The page starts black, so a black pixel later means that nothing was drawn there.
  PatBlt(dc, 0, 0, width, height, BLACKNESS);
  const RECT target{0, 0, width, height};
  EXPECT_EQ(S_OK, image->Draw(dc, &target, nullptr, SRCCOPY));
  // The bitmap has to leave the DC before it is read and deleted, as GDI does not delete a bitmap
  // that is still selected.
  SelectObject(dc, previous);
  QImage picture = afx::BitmapImage(bitmap);
  DeleteDC(dc);
  DeleteObject(bitmap);
  // RGB32 pixels read back with full alpha, as qRgb makes them, so colours can be compared
  // exactly.
  return picture.convertToFormat(QImage::Format_RGB32);
}

constexpr QRgb kFramesRed = qRgb(255, 0, 0), kFramesGreen = qRgb(0, 255, 0), kFramesBlue = qRgb(0, 0, 255),
               kFramesBlack = qRgb(0, 0, 0);

// Pass black for a frame expected to draw nothing. At 20 dpi the design is 60 x 20 pixels: (0.5,
// 0.5) reads pixel (10, 10), the middle of the first frame, and (1.5, 0.05) reads (30, 1), just
// above the second, which begins at row 2.
void FramesExpectThree(IImage* design, QRgb first, QRgb second, QRgb third) {
  const int dpi = 20;
  const QImage picture = FramesDraw(design, 3 * dpi, dpi);
  auto at = [&](double x, double y) { return picture.pixel(int(x * dpi), int(y * dpi)); };
  EXPECT_EQ(first, at(0.5, 0.5));
  EXPECT_EQ(second, at(1.5, 0.5));
  EXPECT_EQ(third, at(2.5, 0.5));
  // Between the frames and above them the page stays as it was.
  EXPECT_EQ(kFramesBlack, at(1.0, 0.5));
  EXPECT_EQ(kFramesBlack, at(2.0, 0.5));
  EXPECT_EQ(kFramesBlack, at(1.5, 0.05));
}

TEST(EngineLayoutFramesTest, EachFrameDrawsItsPictureAtItsPlace) {
  FramesGui();
  // The middle frame holds its pack layout, which holds the picture.
  CComPtr<IImage> design = FramesDesign({
      FramesHole(CLSID_Layout, FramesPicture(kFramesRed)),
      FramesHole(CLSID_Layout, FramesHole(CLSID_Layout, FramesPicture(kFramesGreen))),
      FramesHole(CLSID_Layout, FramesPicture(kFramesBlue)),
  });
  FramesExpectThree(design, kFramesRed, kFramesGreen, kFramesBlue);
}

TEST(EngineLayoutFramesTest, AFrameHoldingItselfDrawsNothingAndEnds) {
  FramesGui();
  CComPtr<IImage> frame = FramesMake<IImage>(CLSID_Layout);
  ASSERT_EQ(S_OK, FramesAs<IImageHolder>(frame)->SetContent(frame));
  // The pictures on either side show that the design still draws its other items around the frame
  // that holds itself.
  CComPtr<IImage> design = FramesDesign({FramesPicture(kFramesRed), frame, FramesPicture(kFramesBlue)});
  FramesExpectThree(design, kFramesRed, kFramesBlack, kFramesBlue);
  // Undoes the cycle, so a reference the frame holds to itself cannot keep it alive after the
  // test.
  ASSERT_EQ(S_OK, FramesAs<IImageHolder>(frame)->SetContent(nullptr));
}

// Picture holders standing for frames get their layout as their picture; a page then copies each
// holder before it fills it, as it copies every item it fills.
TEST(EngineLayoutFramesTest, HoldersShowingALayoutCopyAndDrawTheirFilling) {
  FramesGui();
  const QRgb colours[] = {kFramesRed, kFramesGreen, kFramesBlue};
  std::vector<CComPtr<IImage>> frames;
  for (int i = 0; i < 3; ++i) {
    // Each frame is a chain of three: a picture holder, the layout it shows, and an empty design
    // inside that layout.
    CComPtr<IImage> layout = FramesHole(CLSID_Layout, FramesMake<IImage>(CLSID_DesignTemplate));
    frames.push_back(FramesHole(CLSID_ImageHolder, layout));
  }
  CComPtr<IImage> design = FramesDesign(frames);
  CComPtr<IImageComposite> items = FramesAs<IImageComposite>(design);
  for (int i = 0; i < 3; ++i) {
    BYTE key[16];
    // Only success matters here: a key must be obtainable for a holder whose content is a layout.
    // The bytes are not compared.
    ASSERT_EQ(S_OK, frames[size_t(i)]->GetContentKey(key)) << i;
    CComPtr<IImage> copy;
    ASSERT_EQ(S_OK, frames[size_t(i)]->Clone(&copy)) << i;
    CComPtr<IUnknown> shown;
    ASSERT_EQ(S_OK, FramesAs<IImageHolder>(copy)->GetContent(&shown));
    EXPECT_TRUE(FramesAs<IImageHolder>(shown)) << "the copy shows a layout of its own";
    VARIANT item;
    VariantInit(&item);
    item.vt = VT_UNKNOWN;
    // A borrowed pointer without its own reference: the frames vector keeps the holder alive, so
    // the VARIANT must not be cleared.
    item.punkVal = frames[size_t(i)];
    ASSERT_EQ(S_OK, items->ReplaceItem(item, copy));
    if (i != 1) {
      // The copy is filled after it has joined the design, so the colours checked below appear
      // only if the design draws this very object. The picture takes the place of the layout as
      // the copy's content.
      ASSERT_EQ(S_OK, FramesAs<IImageHolder>(copy)->SetContent(FramesPicture(colours[i])));
    }
  }
  // The unfilled middle holder shows its (empty) layout.
  FramesExpectThree(design, kFramesRed, kFramesBlack, kFramesBlue);
  // A clone of the whole design must carry both kinds of holder, the filled ones and the one still
  // showing its layout.
  CComPtr<IImage> whole;
  ASSERT_EQ(S_OK, design->Clone(&whole));
  FramesExpectThree(whole, kFramesRed, kFramesBlack, kFramesBlue);
}

}  // namespace
