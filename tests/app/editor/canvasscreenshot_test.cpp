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
    const QImage shot = canvas->GetWidget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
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
    const std::vector<QRect> masks = GlyphMasks();
    QRect page;
    if (canvas->GetImage()) {
      const RECT& r = canvas->GetLayoutRect(Canvas::PageRect);
      page = QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    }
    int differing = 0;
    QPoint first(-1, -1);
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) {
        const QPoint p(x, y);
        if (std::any_of(masks.begin(), masks.end(), [&](const QRect& m) { return m.contains(p); })) continue;
        const QRgb a = shot.pixel(p), b = expected.pixel(p);
        const int tolerance = page.contains(p) ? 1 : 0;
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
      ADD_FAILURE() << "the canvas showed " << out;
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

}  // namespace
