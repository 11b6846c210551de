// Pictures are decoded and composed on worker threads and JPEGs drawn small are decoded scaled;
// none of it may show except as the speed.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "afx/gdi.h"
#include "com/atlbase.h"
#include "com/comptr.h"
#include "imaging/deferreddrawing.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/drawingland.h"
#include "imaging/effects.h"
#include "imaging/holderparts.h"
#include "imaging/raster.h"

namespace {

using namespace yvoImage;

void WorkersGui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = qGuiApp ? qGuiApp : new QGuiApplication(argc, argv);
  (void)app;
  RegisterEngineClasses();
}

template <class T>
CComPtr<T> WorkersMake(REFCLSID clsid) {
  CComPtr<T> object;
  EXPECT_EQ(S_OK,
            CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<T>(), reinterpret_cast<void**>(&object)));
  return object;
}

struct WorkersBstr {
  explicit WorkersBstr(const QString& s)
      : b(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(s.utf16()), UINT(s.size()))) {}
  ~WorkersBstr() { SysFreeString(b); }
  BSTR b;
};

// Smooth colour ramps, so a scaled decode stays near the whole one.
QImage WorkersRamp(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, 128));
  return image;
}

QString WorkersJpeg(const QTemporaryDir& folder, const QString& name, const QImage& image) {
  const QString path = folder.filePath(name);
  QImageWriter writer(path, "jpeg");
  writer.setQuality(92);
  EXPECT_TRUE(writer.write(image));
  return path;
}

CComPtr<IRaster> WorkersLoad(const QString& path) {
  CComPtr<IRaster> raster = WorkersMake<IRaster>(CLSID_Raster);
  EXPECT_EQ(S_OK, raster->LoadFile(WorkersBstr(path).b));
  return raster;
}

CComPtr<IRaster> WorkersRaster(const QImage& image) {
  CComPtr<IRaster> raster = WorkersMake<IRaster>(CLSID_Raster);
  CRaster::FromInterface(raster)->SetPixels(image);
  return raster;
}

CComPtr<IImage> WorkersHolder(IUnknown* picture, IUnknown* background = nullptr, IUnknown* mask = nullptr) {
  CComPtr<IImage> holder = WorkersMake<IImage>(CLSID_ImageHolder);
  CComPtr<IPictureHolder> source;
  holder->QueryInterface(uuidof<IPictureHolder>(), reinterpret_cast<void**>(&source));
  source->SetSource(picture);
  CComPtr<IHolderParts> parts;
  holder->QueryInterface(uuidof<IHolderParts>(), reinterpret_cast<void**>(&parts));
  parts->SetBackground(background);
  parts->SetMask(mask);
  return holder;
}

struct WorkersCanvas {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap;
  HGDIOBJ previous;
  WorkersCanvas(int width, int height) : bitmap(CreateCompatibleBitmap(dc, width, height)) {
    previous = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, width, height, BLACKNESS);
  }
  ~WorkersCanvas() {
    SelectObject(dc, previous);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  QImage Picture() const { return afx::BitmapImage(bitmap).convertToFormat(QImage::Format_RGB32); }
};

QImage WorkersDraw(IImage* image, int width, int height) {
  WorkersCanvas canvas(width, height);
  const RECT target{0, 0, width, height};
  EXPECT_EQ(S_OK, image->Draw(canvas.dc, &target, nullptr, SRCCOPY));
  return canvas.Picture();
}

bool WorkersSame(const QImage& a, const QImage& b) {
  return a.size() == b.size() && a.format() == b.format() &&
         std::memcmp(a.constBits(), b.constBits(), size_t(a.sizeInBytes())) == 0;
}

int WorkersLargestDifference(const QImage& a, const QImage& b) {
  int largest = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q))});
    }
  return largest;
}

TEST(EngineJpegTest, ALoadedJpegAnswersLikeAnImmediateDecode) {
  WorkersGui();
  QTemporaryDir folder;
  const QString path = WorkersJpeg(folder, QStringLiteral("ramp.jpg"), WorkersRamp(320, 200));
  QImageReader reader(path);
  reader.setAutoTransform(false);
  const QImage whole = reader.read().convertToFormat(QImage::Format_RGB32);

  CComPtr<IRaster> raster = WorkersLoad(path);
  LONG width = 0, height = 0;
  VARIANT_BOOL alpha = VARIANT_TRUE;
  raster->get_Width(&width);
  raster->get_Height(&height);
  raster->get_HasAlpha(&alpha);
  EXPECT_EQ(320, width);
  EXPECT_EQ(200, height);
  EXPECT_EQ(VARIANT_FALSE, alpha);
  // A copy taken before the pixels were needed has the same pixels.
  CComPtr<IRaster> copy = WorkersMake<IRaster>(CLSID_Raster);
  ASSERT_EQ(S_OK, copy->CopyFrom(raster));
  EXPECT_TRUE(WorkersSame(whole, CRaster::FromInterface(raster)->Pixels()));
  EXPECT_TRUE(WorkersSame(whole, CRaster::FromInterface(copy)->Pixels()));
  // Changing the picture changes what it answers.
  ASSERT_EQ(S_OK, CRaster::FromInterface(raster)->Orient(1));
  raster->get_Width(&width);
  EXPECT_EQ(200, width);

  // A file that only starts like a JPEG is refused at once, as before.
  QFile broken(folder.filePath(QStringLiteral("broken.jpg")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
  broken.close();
  CComPtr<IRaster> refused = WorkersMake<IRaster>(CLSID_Raster);
  EXPECT_EQ(E_FAIL, refused->LoadFile(WorkersBstr(broken.fileName()).b));
}

// At under half its size a JPEG is decoded scaled, close to the whole decode; at half its size
// and more it is the whole decode.
TEST(EngineJpegTest, AJpegDrawnSmallIsDecodedScaled) {
  WorkersGui();
  QTemporaryDir folder;
  const QString path = WorkersJpeg(folder, QStringLiteral("ramp.jpg"), WorkersRamp(800, 600));
  QImageReader reader(path);
  reader.setAutoTransform(false);
  const QImage whole = reader.read().convertToFormat(QImage::Format_RGB32);
  CComPtr<IImage> reference = WorkersHolder(WorkersRaster(whole));
  CComPtr<IRaster> loaded = WorkersLoad(path);
  CComPtr<IImage> holder = WorkersHolder(loaded);

  const QImage small = WorkersDraw(holder, 120, 90);
  EXPECT_LE(WorkersLargestDifference(small, WorkersDraw(reference, 120, 90)), 6);
  EXPECT_TRUE(WorkersSame(small, WorkersDraw(holder, 120, 90)));
  // Its pixels, once asked for, are still the whole decode.
  EXPECT_TRUE(WorkersSame(whole, CRaster::FromInterface(loaded)->Pixels()));

  CComPtr<IImage> large = WorkersHolder(WorkersLoad(path));
  EXPECT_TRUE(WorkersSame(WorkersDraw(large, 400, 300), WorkersDraw(reference, 400, 300)));
}

// A worker composes its pictures in one buffer whose painter stays open, the smaller ones in its
// corner: a picture composed after others, larger or smaller, masked, on a background or plain,
// comes out as on a thread that composes nothing else.
TEST(EngineWorkersTest, APictureComposedAfterOthersIsComposedAsOnAFreshThread) {
  WorkersGui();
  QImage mask(4, 4, QImage::Format_RGB32);
  mask.fill(qRgb(255, 255, 255));
  mask.setPixel(1, 2, qRgb(0, 0, 0));
  mask.setPixel(2, 1, qRgb(90, 90, 90));
  QImage ground(2, 2, QImage::Format_RGB32);
  ground.fill(qRgb(0, 0, 200));
  const std::vector<CComPtr<IImage>> holders{
      WorkersHolder(WorkersRaster(WorkersRamp(9, 7)), WorkersRaster(ground), WorkersRaster(mask)),
      WorkersHolder(WorkersRaster(WorkersRamp(5, 11))),
      WorkersHolder(WorkersRaster(WorkersRamp(13, 6)), WorkersRaster(ground)),
  };
  for (const CComPtr<IImage>& holder : holders) {
    QImage fresh;
    std::thread([&] { fresh = WorkersDraw(holder, 60, 60); }).join();
    for (const int size : {60, 90, 45})
      for (const CComPtr<IImage>& before : holders) WorkersDraw(before, size, size + 7);
    EXPECT_TRUE(WorkersSame(fresh, WorkersDraw(holder, 60, 60)));
  }
  // A very wide picture and then a very tall one, each small enough for a scratch: one scratch
  // holding both would take a quarter of a million pixels squared.
  constexpr int kLong = 512 * 512;
  QImage tall;
  std::thread([&] { tall = WorkersDraw(holders[1], 1, kLong); }).join();
  WorkersDraw(holders[1], kLong, 1);
  EXPECT_TRUE(WorkersSame(tall, WorkersDraw(holders[1], 1, kLong)));
}

// A JPEG drawn small into a hole that shows part of it is decoded only under that part (and a
// margin): what lands is what the whole scaled decode gives, wherever the crop moves or enlarges
// the picture and whatever its chroma subsampling, including parts against its edges.
TEST(EngineJpegTest, AJpegShownInPartDrawsAsFromTheWholeDecode) {
  WorkersGui();
  QTemporaryDir folder;
  // Fine detail everywhere, so that a pixel made from other samples shows.
  QImage detail(1600, 800, QImage::Format_RGB32);
  for (int y = 0; y < detail.height(); ++y)
    for (int x = 0; x < detail.width(); ++x)
      detail.setPixel(x, y, qRgb((x * 7) ^ (y * 3), (x * y) >> 5, (x + 3 * y) * 5));
  struct Case {
    const char* subsampling;
    HolderCrop crop;
    int width, height;  // the hole in pixels
    QSize decoded;      // the scaled decode the drawing asks for
  };
  // A 1 x 2 hole shows a quarter of the 2 x 1 picture's width; offsets move what shows against
  // the picture's edges, an enlargement asks for a larger decode.
  const Case cases[] = {
      {"4:2:0", {}, 100, 200, {400, 200}},
      {"4:2:0", {0.35, 0, 1, 0, 1, 1}, 100, 200, {400, 200}},
      {"4:2:0", {-0.4, 0.1, 1.5, 0, 1, 1}, 100, 200, {600, 300}},
      {"4:2:2", {0.2, 0, 1, 0, 1, 1}, 60, 200, {400, 200}},
      {"4:2:2", {0.15, 0, 1.5, 0, 1, 1}, 60, 200, {600, 300}},
      {"4:4:4", {-0.1, 0, 1, 0, 1, 1}, 100, 200, {400, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subsampling) + " " + std::to_string(c.crop.x) + " " + std::to_string(c.crop.scale));
    const QString path = folder.filePath(QStringLiteral("detail.jpg"));
    {
      QImageWriter writer(path, "jpeg");
      writer.setQuality(90);
      writer.setSubType(QByteArray(c.subsampling));
      ASSERT_TRUE(writer.write(detail));
    }
    const auto draw = [&](IRaster* picture) {
      CComPtr<IImage> holder = WorkersHolder(picture);
      CComPtr<IHolderParts> parts;
      holder->QueryInterface(uuidof<IHolderParts>(), reinterpret_cast<void**>(&parts));
      EXPECT_EQ(S_OK, parts->SetCrop(&c.crop));
      return WorkersDraw(holder, c.width, c.height);
    };
    // Decoded whole at the scale the drawing takes, before the drawing asks for its cut.
    CComPtr<IRaster> whole = WorkersLoad(path);
    const QImage wholeDraft = CRaster::FromInterface(whole)->PixelsForDrawing(c.decoded.width(), c.decoded.height());
    ASSERT_EQ(c.decoded, wholeDraft.size());
    const QImage expected = draw(whole);
    const uint64_t before = CRaster::GetJpegDecodeCount();
    EXPECT_TRUE(WorkersSame(expected, draw(WorkersLoad(path))));
    EXPECT_EQ(1u, CRaster::GetJpegDecodeCount() - before);
  }
}

// An empty composite of the size in inches, and its list of items.
CComPtr<IImage> WorkersComposite(double width, double height, CComPtr<IImageComposite>& items) {
  CComPtr<IImage> composite = WorkersMake<IImage>(CLSID_CompositeImage);
  const ImageSize size{Inch, width, height, 0};
  composite->SetSize(&size);
  composite->QueryInterface(uuidof<IImageComposite>(), reinterpret_cast<void**>(&items));
  return composite;
}

// Sixteen holders of a 4 x 4 inch composite, made on workers, land exactly as each drawn alone.
CComPtr<IImage> WorkersGrid(std::vector<CComPtr<IImage>>& holders) {
  CComPtr<IImageComposite> items;
  CComPtr<IImage> composite = WorkersComposite(4, 4, items);
  VARIANT end;
  end.vt = VT_EMPTY;
  for (int i = 0; i < 16; ++i) {
    QImage picture(7 + i, 5 + i % 3, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(i * 15, x * 30, y * 40));
    QImage mask(4, 4, QImage::Format_RGB32);
    mask.fill(qRgb(255, 255, 255));
    mask.setPixel(i % 4, i / 4, qRgb(0, 0, 0));
    QImage ground(2, 2, QImage::Format_RGB32);
    ground.fill(qRgb(0, 0, 255 - i));
    holders.push_back(WorkersHolder(WorkersRaster(picture), WorkersRaster(ground), WorkersRaster(mask)));
    const TYvoFrame<> frame{Inch, 0.5 + i % 4, 0.5 + i / 4, 0.8, 0.8, 0};
    items->AddItem(end, nullptr, &frame, nullptr, holders.back());
  }
  return composite;
}

// Notes, when each picture is prepared, whether it and the one before it have landed.
class WorkersOrderCallback : public IRenderIcmCallback {
 public:
  explicit WorkersOrderCallback(const std::vector<CComPtr<IImage>>& holders) : m_holders(holders) {}
  HRESULT SetupIcm(HDC dc, IImage* image) override {
    const size_t i = order.size();
    order.push_back(i < m_holders.size() && m_holders[i].p == image);
    const int x = int(i % 4) * 100 + 50, y = int(i / 4) * 100 + 50;
    pending.push_back(GetPixel(dc, x, y) == RGB(0, 0, 0));
    if (i > 0) {
      const int px = int((i - 1) % 4) * 100 + 50, py = int((i - 1) / 4) * 100 + 50;
      landed.push_back(GetPixel(dc, px, py) != RGB(0, 0, 0));
    }
    return S_OK;
  }
  std::vector<bool> order, pending, landed;

 private:
  const std::vector<CComPtr<IImage>>& m_holders;
};

TEST(EngineWorkersTest, ManyPicturesLandInOrderAsEachDrawnAlone) {
  WorkersGui();
  std::vector<CComPtr<IImage>> holders;
  CComPtr<IImage> composite = WorkersGrid(holders);
  WorkersCanvas alone(400, 400);
  for (int i = 0; i < 16; ++i) {
    const RECT frame{(i % 4) * 100 + 10, (i / 4) * 100 + 10, (i % 4) * 100 + 90, (i / 4) * 100 + 90};
    ASSERT_EQ(S_OK, holders[size_t(i)]->Draw(alone.dc, &frame, nullptr, SRCCOPY));
  }
  const QImage together = WorkersDraw(composite, 400, 400);
  EXPECT_TRUE(WorkersSame(alone.Picture(), together));

  CComPtr<IRenderWithCallback> render;
  ASSERT_EQ(S_OK,
            composite->QueryInterface(uuidof<IRenderWithCallback>(), reinterpret_cast<void**>(&render)));
  WorkersCanvas canvas(400, 400);
  WorkersOrderCallback callback(holders);
  const RECT target{0, 0, 400, 400};
  ASSERT_EQ(S_OK, render->Draw(canvas.dc, &target, nullptr, SRCCOPY, 0, &callback));
  EXPECT_EQ(std::vector<bool>(16, true), callback.order);
  EXPECT_EQ(std::vector<bool>(16, true), callback.pending);
  EXPECT_EQ(std::vector<bool>(15, true), callback.landed);
  EXPECT_TRUE(WorkersSame(together, canvas.Picture()));
}

// A picture whose mask lets the page show through lands blended over it by the mask's grey.
TEST(EngineWorkersTest, APartlyTransparentPictureLandsBlendedByItsMask) {
  WorkersGui();
  QImage picture(8, 8, QImage::Format_RGB32);
  picture.fill(qRgb(250, 0, 100));
  QImage mask(8, 8, QImage::Format_RGB32);
  mask.fill(qRgb(128, 128, 128));
  for (int x = 0; x < 4; ++x) mask.setPixel(x, 0, qRgb(255, 255, 255));
  const CComPtr<IImage> holder = WorkersHolder(WorkersRaster(picture), nullptr, WorkersRaster(mask));
  const QImage drawn = WorkersDraw(holder, 40, 40);
  // The canvas is black: what shows is the picture's colour times the mask's opacity.
  const QRgb half = drawn.pixel(20, 30);
  EXPECT_NEAR(qRed(half), 125, 3);
  EXPECT_NEAR(qBlue(half), 50, 3);
  EXPECT_EQ(qRgb(250, 0, 100), drawn.pixel(2, 1));
}

// Pictures whose frames meet at a fraction of a pixel cover, between them, every pixel whose
// centre lies in either frame, each pixel once: none is left showing the page between them and
// neither reaches into the other's.
TEST(EngineWorkersTest, PicturesMeetingAtAFractionOfAPixelLeaveNoGapAndDoNotOverlap) {
  WorkersGui();
  CComPtr<IImageComposite> items;
  CComPtr<IImage> composite = WorkersComposite(4, 1, items);
  VARIANT end;
  end.vt = VT_EMPTY;
  const QRgb colours[] = {qRgb(250, 0, 0), qRgb(0, 250, 0), qRgb(0, 0, 250)};
  // Three frames side by side, 1.1 inch wide from 0.31 inch on.
  std::vector<CComPtr<IImage>> holders;
  for (int i = 0; i < 3; ++i) {
    QImage picture(5, 5, QImage::Format_RGB32);
    picture.fill(colours[i]);
    holders.push_back(WorkersHolder(WorkersRaster(picture)));
    const TYvoFrame<> frame{Inch, 0.86 + 1.1 * i, 0.5, 1.1, 0.6, 0};
    ASSERT_EQ(S_OK, items->AddItem(end, nullptr, &frame, nullptr, holders.back()));
  }
  // 101.25 pixels an inch across: the frames are 111.375 pixels wide, and cover 112, 111 and 112
  // pixels.
  const int width = 405, height = 100;
  const double perInch = width / 4.0;
  const QImage drawn = WorkersDraw(composite, width, height);
  for (int x = 0; x < width; ++x) {
    const double centre = x + 0.5;
    QRgb expected = qRgb(0, 0, 0);
    for (int i = 0; i < 3; ++i)
      if (centre >= (0.31 + 1.1 * i) * perInch && centre < (0.31 + 1.1 * (i + 1)) * perInch) expected = colours[i];
    ASSERT_EQ(expected, drawn.pixel(x, 50)) << "column " << x;
  }
  for (int y = 0; y < height; ++y) {
    const double centre = y + 0.5;
    const QRgb expected = centre >= 20 && centre < 80 ? colours[1] : qRgb(0, 0, 0);
    ASSERT_EQ(expected, drawn.pixel(200, y)) << "row " << y;
  }
}

// Prepares nothing: a drawing with a callback lands every picture on the calling thread, in order.
class WorkersNoCallback : public IRenderIcmCallback {
 public:
  HRESULT SetupIcm(HDC, IImage*) override { return S_OK; }
};

// Pictures that no other picture reaches are put on the page by the workers that make them, the
// others here in order: the page comes out as if every picture had landed in order on one thread,
// drawing after drawing. A small picture over a large, slower one, and a picture where another's
// shadow falls, still end up on top; a picture fitted inside its hole leaves the page showing
// around it, and one under a grey mask is blended with the page.
TEST(EngineWorkersTest, PicturesApartLandAsInOrderWhoeverPutsThemDown) {
  WorkersGui();
  struct Case {
    const char* name;
    bool shadow;
  };
  for (const Case& c : {Case{"pictures over others", false}, Case{"a shadow reaching a picture", true}}) {
    SCOPED_TRACE(c.name);
    CComPtr<IImageComposite> items;
    CComPtr<IImage> composite = WorkersComposite(8, 8, items);
    VARIANT end;
    end.vt = VT_EMPTY;
    std::vector<CComPtr<IImage>> holders;
    const auto add = [&](const QImage& picture, const TYvoFrame<>& frame) {
      holders.push_back(WorkersHolder(WorkersRaster(picture)));
      ASSERT_EQ(S_OK, items->AddItem(end, nullptr, &frame, nullptr, holders.back()));
    };
    // Forty-two pictures a fifth of an inch apart.
    for (int i = 0; i < 42; ++i)
      add(WorkersRamp(12 + i, 9 + i % 5), {Inch, 0.5 + (i % 7), 0.5 + (i / 7), 0.6, 0.6, 0});
    // Three pictures fitted inside their holes, one under a grey mask.
    for (int i = 0; i < 3; ++i) {
      add(WorkersRamp(20, 8), {Inch, 4.5 + i, 6.5, 0.6, 0.6, 0});
      ASSERT_EQ(S_OK, holders.back()->SetFillMode(FillFit));
    }
    CComPtr<IHolderParts> parts;
    ASSERT_EQ(S_OK, holders.back()->QueryInterface(uuidof<IHolderParts>(), reinterpret_cast<void**>(&parts)));
    QImage grey(4, 4, QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    ASSERT_EQ(S_OK, parts->SetMask(WorkersRaster(grey)));
    // Two tall pictures fitted inside holes of odd pixel widths: each row is part picture, part
    // hole, at places that fall between groups of pixels.
    for (int i = 0; i < 2; ++i) {
      add(WorkersRamp(8, 20), {Inch, 7.5, 4.5 + i, 0.62 + 0.04 * i, 0.6, 0});
      ASSERT_EQ(S_OK, holders.back()->SetFillMode(FillFit));
    }
    // Pictures with see-through pixels of their own: a transparent column and a notch inside one
    // fitted in its hole, and transparent first and last columns on one that covers its hole.
    for (int i = 0; i < 2; ++i) {
      QImage holed = WorkersRamp(24, 10).convertToFormat(QImage::Format_ARGB32);
      for (int y = 0; y < holed.height(); ++y) {
        holed.setPixel(i == 0 ? 11 : 0, y, qRgba(0, 0, 0, 0));
        holed.setPixel(i == 0 ? 17 : 23, y, qRgba(0, 0, 0, 0));
      }
      holed.setPixel(5, 3, qRgba(0, 0, 0, 0));
      add(holed, {Inch, 7.5, 1.5 + i, i == 0 ? 0.7 : 0.5, 0.6, 0});
      if (i == 0) ASSERT_EQ(S_OK, holders.back()->SetFillMode(FillFit));
    }
    // Pictures moved or shrunk inside their holes: partly out of the hole to the right, down so
    // that the hole's middle row is left empty, and shrunk to a third around the middle.
    const std::pair<HolderCrop, double> moved[] = {
        {{0.35, 0, 1}, 0.5}, {{0, 0.4, 0.5}, 3.5}, {{0.1, -0.05, 0.33}, 6.5}};
    for (const auto& [crop, y] : moved) {
      add(WorkersRamp(20, 16), {Inch, 7.5, y, 0.6, 0.6, 0});
      CComPtr<IHolderParts> cropped;
      ASSERT_EQ(S_OK, holders.back()->QueryInterface(uuidof<IHolderParts>(), reinterpret_cast<void**>(&cropped)));
      ASSERT_EQ(S_OK, cropped->SetCrop(&crop));
    }
    // A large picture, then a small one over it.
    add(WorkersRamp(600, 300), {Inch, 2, 6.8, 3.6, 1.2, 0});
    add(WorkersRamp(8, 8), {Inch, 1.2, 6.8, 0.4, 0.4, 0});
    if (c.shadow) {
      // A shadow a third of an inch to the side of its picture, then pictures on either side, one
      // where it falls.
      add(WorkersRamp(10, 10), {Inch, 5, 7.5, 0.4, 0.4, 0});
      CComPtr<IEffectList> effects;
      ASSERT_EQ(S_OK, holders.back()->QueryInterface(uuidof<IEffectList>(), reinterpret_cast<void**>(&effects)));
      CComPtr<IDropShadowEffect> shadow = WorkersMake<IDropShadowEffect>(CLSID_DropShadowEffect);
      shadow->put_Opacity(1), shadow->put_Angle(0), shadow->put_Color(RGB(0, 0, 255)), shadow->put_Units(Inch);
      shadow->put_Distance(0.3f), shadow->put_Size(0), shadow->put_Spread(0);
      CComPtr<IEffect> effect;
      shadow->QueryInterface(uuidof<IEffect>(), reinterpret_cast<void**>(&effect));
      ASSERT_EQ(S_OK, effects->Add(effect));
      add(WorkersRamp(10, 10), {Inch, 4.4, 7.5, 0.4, 0.4, 0});
      add(WorkersRamp(10, 10), {Inch, 5.6, 7.5, 0.4, 0.4, 0});
    }
    CComPtr<IRenderWithCallback> render;
    ASSERT_EQ(S_OK,
              composite->QueryInterface(uuidof<IRenderWithCallback>(), reinterpret_cast<void**>(&render)));
    // On a grey page, where a picture's transparent pixels put down as black would show.
    const RECT target{0, 0, 400, 400};
    const auto draw = [&](IRenderIcmCallback* callback) {
      WorkersCanvas canvas(400, 400);
      FillRect(canvas.dc, &target, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
      EXPECT_EQ(S_OK, render->Draw(canvas.dc, &target, nullptr, SRCCOPY, 0, callback));
      return canvas.Picture();
    };
    WorkersNoCallback none;
    const QImage expected = draw(&none);
    // Which picture a worker finishes first differs from drawing to drawing.
    for (int round = 0; round < 20; ++round) ASSERT_TRUE(WorkersSame(expected, draw(nullptr))) << "round " << round;
  }
}

// A drawing deferred on the printing thread has its pictures made on the pool from the moment it
// is planned, before it runs, and says so on a worker when they are; run, it lands what drawing
// at once gives, though the larger pictures, later in the page and over the earlier ones, are
// made first. One dropped unrun stops its makers and leaves its context as it was.
TEST(EngineWorkersTest, ADeferredDrawingsPicturesAreMadeBeforeItRuns) {
  WorkersGui();
  QTemporaryDir folder;
  std::vector<QString> paths;
  for (int i = 0; i < 6; ++i) {
    QImage picture = WorkersRamp(640, 480);
    picture.setPixel(i, i, qRgb(255, 0, 0));
    paths.push_back(WorkersJpeg(folder, QStringLiteral("p%1.jpg").arg(i), picture));
  }
  const auto page = [&paths] {
    CComPtr<IImage> composite = WorkersMake<IImage>(CLSID_CompositeImage);
    const ImageSize size{Inch, 3, 2, 0};
    composite->SetSize(&size);
    CComPtr<IImageComposite> items;
    composite->QueryInterface(uuidof<IImageComposite>(), reinterpret_cast<void**>(&items));
    VARIANT end;
    end.vt = VT_EMPTY;
    for (size_t i = 0; i < paths.size(); ++i) {
      const double side = 0.6 + 0.2 * double(i);
      const TYvoFrame<> frame{Inch, 0.5 + double(i % 3), 0.5 + double(i / 3), side, side, 0};
      items->AddItem(end, nullptr, &frame, nullptr, WorkersHolder(WorkersLoad(paths[i])));
    }
    return composite;
  };
  const QImage expected = WorkersDraw(page(), 150, 100);
  const RECT target{0, 0, 150, 100};

  WorkersCanvas canvas(150, 100);
  CComPtr<IImage> deferredPage = page();
  const uint64_t before = CRaster::GetJpegDecodeCount();
  CDeferredDrawing deferred;
  ASSERT_EQ(S_OK, deferredPage->Draw(canvas.dc, &target, nullptr, SRCCOPY));
  deferred.Close();
  EXPECT_FALSE(deferred.IsEmpty());
  // Made by the pool alone, nothing here running the drawing; told on a worker once all are.
  std::promise<std::thread::id> made;
  deferred.WhenMade([&made] { made.set_value(std::this_thread::get_id()); });
  EXPECT_NE(std::this_thread::get_id(), made.get_future().get());
  EXPECT_EQ(paths.size(), CRaster::GetJpegDecodeCount() - before);
  EXPECT_EQ(GetPixel(canvas.dc, 75, 50), RGB(0, 0, 0));
  ASSERT_EQ(S_OK, deferred.Run());
  EXPECT_TRUE(WorkersSame(expected, canvas.Picture()));

  // While a print run waits for its last pages, the landing may begin before every picture is
  // made; it lands the same.
  {
    const CDrawingSpread spread;
    WorkersCanvas early(150, 100);
    CComPtr<IImage> earlyPage = page();
    CDeferredDrawing landedEarly;
    ASSERT_EQ(S_OK, earlyPage->Draw(early.dc, &target, nullptr, SRCCOPY));
    landedEarly.Close();
    std::promise<void> started;
    landedEarly.WhenMade([&started] { started.set_value(); });
    started.get_future().wait();
    ASSERT_EQ(S_OK, landedEarly.Run());
    EXPECT_TRUE(WorkersSame(expected, early.Picture()));
  }

  // With nothing deferred there is nothing to wait for.
  CDeferredDrawing empty;
  empty.Close();
  std::promise<void> none;
  empty.WhenMade([&none] { none.set_value(); });
  none.get_future().wait();

  WorkersCanvas untouched(150, 100);
  {
    CComPtr<IImage> dropped = page();
    CDeferredDrawing drop;
    ASSERT_EQ(S_OK, dropped->Draw(untouched.dc, &target, nullptr, SRCCOPY));
  }
  QImage black(150, 100, QImage::Format_RGB32);
  black.fill(qRgb(0, 0, 0));
  EXPECT_TRUE(WorkersSame(black, untouched.Picture()));
}

}  // namespace
