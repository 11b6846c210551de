// What the canvas shows, compared pixel for pixel with pictures kept in data/canvas: no image; a
// page with its rulers, margins, outline and an item; the grid; cut-mark lines; an item's handles;
// and a marquee and an insertion rectangle while they are dragged. The rulers' labels are masked,
// as their glyphs depend on the fonts installed; inside the page the engine's pixels may differ by
// one in each channel.
//
// To make the pictures again after an intended change of the painting, run
//   VELMORA_WRITE_CANVAS_SHOTS=1 build/bin/test_editor --gtest_filter='CanvasScreenshotTest.*'
// which writes them into tests/app/editor/data/canvas, and look at every one before committing it.
#include <unistd.h>

#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "canvastestenv.h"
#include "core/cutmarks.h"
#include "imaging/holderfaces.h"
#include "output/render.h"
#include "output/renderdevice.h"
#include "pages/page.h"

using namespace yvoImage;

namespace {

using Canvas = CImageCompositeCtrl;

class CanvasScreenshotTest : public CanvasTest {
 protected:
  // A 2 x 1 inch page in a 260 x 160 canvas, with a fill in its left half.
  void ShowPage() {
    MakeCanvas(260, 160);
    page = NewPage(Inch, 2, 1);
    item = AddItem(page, TYvoFrame<>{Inch, 0.6, 0.5, 0.6, 0.4, 0});
    canvas->SetImage(page);
  }
  QPoint PagePoint(double x, double y) const {
    const RECT& r = canvas->GetLayoutRect(Canvas::PageRect);
    return QPoint(r.left + int((r.right - r.left) * x / 2), r.top + int((r.bottom - r.top) * y));
  }
  // Where the rulers' labels are drawn, generously: the glyphs' pixels are not compared.
  std::vector<QRect> GlyphMasks() const {
    std::vector<QRect> masks;
    if (!canvas->RulersShown()) return masks;
    for (bool left : {false, true}) {
      const Canvas::Ruler& ruler = canvas->GetRuler(left);
      const RECT& band = canvas->GetLayoutRect(left ? Canvas::LeftRuler : Canvas::TopRuler);
      for (size_t i = 0; i < ruler.labelPositions.size(); ++i) {
        const POINT at = ruler.labelPositions[i];
        const int extent = 9 * ruler.labels[i].GetLength() + 4;
        const QRect around = left ? QRect(band.left, at.y - extent, band.right - band.left, 2 * extent)
                                  : QRect(at.x - 2, band.top, extent, band.bottom - band.top);
        masks.push_back(around);
      }
    }
    return masks;
  }
  // The canvas as it shows now against the kept picture of the name.
  void ExpectShot(const std::string& name) {
    QRect pageArea;
    if (canvas->GetImage()) {
      const RECT& r = canvas->GetLayoutRect(Canvas::PageRect);
      pageArea = QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    }
    ExpectPicture(name, canvas->GetWidget()->grab().toImage(), GlyphMasks(), pageArea);
  }
  // A picture against the kept one of the name; masked pixels are not compared, and inside the
  // tolerant area the engine's pixels may differ by one in each channel.
  static void ExpectPicture(const std::string& name, const QImage& picture, const std::vector<QRect>& masks,
                            const QRect& tolerant) {
    const QImage shot = picture.convertToFormat(QImage::Format_RGB32);
    const std::filesystem::path file = std::filesystem::path(EDITOR_CANVAS_SHOTS_DIR) / (name + ".png");
    if (std::getenv("VELMORA_WRITE_CANVAS_SHOTS")) {
      std::filesystem::create_directories(file.parent_path());
      ASSERT_TRUE(shot.save(QString::fromStdString(file.string())));
      return;
    }
    QImage expected(QString::fromStdString(file.string()));
    ASSERT_FALSE(expected.isNull()) << file;
    expected = expected.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), expected.size()) << name;
    int differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QPoint p(x, y);
        if (std::any_of(masks.begin(), masks.end(), [&](const QRect& m) { return m.contains(p); })) continue;
        const QRgb a = shot.pixel(p), b = expected.pixel(p);
        const int tolerance = tolerant.contains(p) ? 1 : 0;
        if (std::abs(qRed(a) - qRed(b)) > tolerance || std::abs(qGreen(a) - qGreen(b)) > tolerance ||
            std::abs(qBlue(a) - qBlue(b)) > tolerance) {
          if (!differing++) first = p;
        }
      }
    EXPECT_EQ(differing, 0) << name << ": first at (" << first.x() << ", " << first.y() << ")";
    if (differing) {
      const std::filesystem::path out = std::filesystem::temp_directory_path() /
                                        ("canvas-" + name + "-" + std::to_string(::getpid()) + ".png");
      shot.save(QString::fromStdString(out.string()));
      ADD_FAILURE() << "the picture was " << out;
    }
  }

  CComPtr<IImage> page;
  CComPtr<IUnknown> item;
};

TEST_F(CanvasScreenshotTest, NoImage) {
  MakeCanvas(260, 160);
  ExpectShot("no-image");
}

TEST_F(CanvasScreenshotTest, RulersMarginsOutlineAndThePage) {
  ShowPage();
  // The margins' grey and the outline's, where no item lies.
  const QImage shot = canvas->GetWidget()->grab().toImage();
  const RECT& r = canvas->GetLayoutRect(Canvas::PageRect);
  EXPECT_EQ(shot.pixelColor(r.right + 2, r.bottom + 2), QColor(194, 194, 194));
  EXPECT_EQ(shot.pixelColor(r.right - 1, (r.top + r.bottom) / 2), QColor(128, 128, 128));
  ExpectShot("page");
}

TEST_F(CanvasScreenshotTest, Grid) {
  GetDesignerSettings().ShowGrid = true;
  ShowPage();
  ExpectShot("grid");
}

TEST_F(CanvasScreenshotTest, CutMarkLines) {
  ShowPage();
  CCutMarks marks;
  marks.alongWidth = true;
  marks.unit = 3;
  marks.marks = {{0.5, false, false}, {1.0, true, false}, {1.5, false, false}};
  canvas->SetCutMarks(marks);
  ExpectShot("cut-marks");
}

TEST_F(CanvasScreenshotTest, Handles) {
  ShowPage();
  Click(PagePoint(0.6, 0.5));
  ASSERT_TRUE(IsSelected(item));
  ExpectShot("handles");
}

TEST_F(CanvasScreenshotTest, AMarqueeMidDrag) {
  ShowPage();
  Press(PagePoint(1.1, 0.2));
  MoveTo(PagePoint(1.4, 0.5));
  MoveTo(PagePoint(1.8, 0.8));
  ExpectShot("marquee");
  Release(PagePoint(1.8, 0.8));
}

TEST_F(CanvasScreenshotTest, AnInsertionRectangleMidDrag) {
  ShowPage();
  canvas->SetInsertMode(1);
  Press(PagePoint(1.1, 0.2));
  MoveTo(PagePoint(1.4, 0.5));
  MoveTo(PagePoint(1.8, 0.8));
  ExpectShot("insertion");
  Release(PagePoint(1.8, 0.8));
}

// A page of the print run that shows the design's composite.
class DesignPage : public CPage {
 public:
  DesignPage(IImage* image, const TYvoSize& size) : CPage(nullptr), m_image(image), m_size(size) {}
  CPageDesignInfo GetDesignInfo() override { return m_size; }
  CComPtr<IImage> GetImage(int) override { return m_image; }

 private:
  CComPtr<IImage> m_image;
  TYvoSize m_size;
};

// The page as the print run draws it on a printer's paper of the page's size.
QImage Printed(IImage* image, const TYvoSize& size, int width, int height) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  CDC::FromHandle(dc)->FillSolidRect(0, 0, width, height, RGB(255, 255, 255));
  {
    ThePrinterDevice device(dc, 2);
    DesignPage page(image, size);
    RenderPageOnPaper(device, RECT{0, 0, width, height}, page, size, 0);
  }
  QImage picture(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      picture.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
    }
  SelectObject(dc, previous);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return picture;
}

// Where the photographs go: an empty hole, a labelled hole and a turned layout frame beside a fill
// show a wash inside an outline on the canvas, each at its place in the stacking; the same page
// printed shows only the fill.
TEST_F(CanvasScreenshotTest, EmptyPicturePlacesShowOnTheCanvasAndNotOnThePrintedPage) {
  MakeCanvas(260, 160);
  page = NewPage(Inch, 2, 1);
  AddItem(page, TYvoFrame<>{Inch, 1.0, 0.5, 0.5, 0.9, 0});
  CComQIPtr<IImageComposite> composite(page);
  const std::pair<CLSID, TYvoFrame<>> places[] = {
      {CLSID_ImageHolder, {Inch, 0.4, 0.5, 0.6, 0.8, 0}},
      {CLSID_LabelledHolder, {Inch, 1.1, 0.6, 0.5, 0.5, 0}},
      {CLSID_Layout, {Inch, 1.65, 0.5, 0.4, 0.6, 0.05}},
  };
  for (const auto& [clsid, frame] : places) {
    CComPtr<IUnknown> object;
    ASSERT_EQ(S_OK,
              CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object)));
    VARIANT end;
    VariantInit(&end);
    ASSERT_EQ(S_OK, composite->AddItem(end, nullptr, &frame, nullptr, object));
  }
  canvas->SetImage(page);
  ExpectShot("places");

  const RECT& r = canvas->GetLayoutRect(Canvas::PageRect);
  const QImage printed = Printed(page, TYvoSize{Inch, 2, 1, 0}, r.right - r.left, r.bottom - r.top);
  ExpectPicture("places-printed", printed, {}, printed.rect());
  // The hole's middle: washed on the canvas, white on paper.
  const QImage shot = canvas->GetWidget()->grab().toImage();
  const QPoint hole(r.left + (r.right - r.left) / 5, (r.top + r.bottom) / 2);
  EXPECT_NE(shot.pixelColor(hole), QColor(255, 255, 255));
  EXPECT_EQ(printed.pixelColor(hole.x() - r.left, hole.y() - r.top), QColor(255, 255, 255));
}

}  // namespace
