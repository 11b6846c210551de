/*
 * Lays a page out inside a preview rectangle, with optional outline and folded corner, and fills
 * it either by drawing the page or from an image drawn earlier. RenderPreviewLaidOut does the
 * shared work: it fits the shown part, builds the mapping, paints the paper, calls back for the
 * picture and then draws the frame over it. The public functions differ in the callback and style
 * they hand it. The order matters, since the background under the fold is saved before the paper
 * covers it and restored after the picture.
 */
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <functional>

#include "afx/dialog.h"
#include "afx/gdi.h"
#include "output/render.h"
#include "pages/page.h"

using yvoImage::TYvoFrame;
using yvoImage::TYvoFrameMapping;
using yvoImage::TYvoSize;

namespace {

// Pixel limits taken from the dialog font's average character width. A width of 8 gives a
// threshold of 20, a corner of 14 and a margin of 4.
struct RenderPreviewCaps {
  int threshold;
  int corner;
  int margin;
};

// Made on first use, once the application and its dialog font exist.
const RenderPreviewCaps& RenderPreviewSizes() {
  static const RenderPreviewCaps caps = [] {
    const double base = LOWORD(GetDialogBaseUnits());
    return RenderPreviewCaps{int(base * 10 * 0.25), int(base * 7 * 0.25), int(base * 2 * 0.25)};
  }();
  return caps;
}

// A closed outline through the points with the context's pen.
void RenderOutline(CDC& dc, std::initializer_list<POINT> points) {
  const POINT* p = points.begin();
  dc.MoveTo(p->x, p->y);
  for (++p; p != points.end(); ++p) dc.LineTo(p->x, p->y);
}

// Draws the page's picture through the mapping into the page frame, clipped to it.
using RenderPreviewPicture =
    std::function<void(const TYvoFrameMapping& mapping, const TYvoFrame<>& pageFrame, RenderClip& clip)>;

// Style 0 draws no outline, 1 a plain one, 2 one widened by the margin and 3 adds the folded
// corner. Without a DC, or with a page side of zero, it returns with nothing drawn and out
// untouched.
void RenderPreviewLaidOut(RenderDevice& device, const RECT& rect, CPage& page, const TYvoSize& shown,
                          int style, int subjectNumber, RECT* out, const RenderPreviewPicture& picture) {
  CDC* dc = device.GetDC() ? CDC::FromHandle(device.GetDC()) : nullptr;
  if (!dc) return;
  const RenderPreviewCaps& caps = RenderPreviewSizes();
  const LONG w = rect.right - rect.left;
  const LONG h = rect.bottom - rect.top;
  // A tenth of the shorter side, and no fold unless both sides pass the threshold. At 200 x 300
  // with a character width of 8 that is 20, then capped to 14.
  int corner = w > caps.threshold && h > caps.threshold ? int(std::min(0.1f * float(w), 0.1f * float(h))) : 0;
  corner = std::min(corner, caps.corner);
  const int margin = std::min(int(std::min(0.04f * float(h), 0.04f * float(w))), caps.margin);
  const RECT inner{rect.left + margin, rect.top + margin, rect.right - margin, rect.bottom - margin};

  const TYvoSize size = page.GetDesignInfo();
  if (size.width == 0 || size.height == 0) return;
  // A size of exactly 1 x 1 without an angle stands for the whole page, whatever its units.
  const TYvoSize part = shown.width == 1.0 && shown.height == 1.0 && shown.angle == 0 ? size : shown;
  const double pageWidth = yvoImage::ConvertFrameUnits(size.width, size.units, part.units);
  const double pageHeight = yvoImage::ConvertFrameUnits(size.height, size.units, part.units);

  const TYvoFrame<> innerFrame = RenderFrameFromRect(inner);
  const RECT fitted = innerFrame.Fit({yvoImage::Device, part.width, part.height, 0}).Normalize().GetIntRect();
  TYvoFrameMapping mapping;
  mapping.SetMapping({part.units, part.width / 2, part.height / 2, part.width, part.height, 0}, fitted);
  // The page keeps its full size around the centre of the shown part, so it can reach beyond
  // fitted: a part 4 wide of a page 8 wide makes the paper twice as wide as fitted.
  const TYvoFrame<> pageFrame{part.units, part.width / 2, part.height / 2, pageWidth, pageHeight, 0};
  RECT paper = RenderMapFrame(mapping, pageFrame).Normalize().GetIntRect();
  if (style == 2 || style == 3) {
    paper.left -= margin;
    paper.top -= margin;
    paper.right += margin;
    paper.bottom += margin;
  }

  // What lies under the folded corner shows through it afterwards.
  const RECT square{paper.right - corner, paper.top, paper.right, paper.top + corner};
  CDC saved;
  CBitmap savedBits;
  CBitmap* savedOld = nullptr;
  const bool fold = style == 3 && corner > 0;
  // If the memory DC or bitmap can't be made, savedOld stays null and the flap is drawn without
  // restoring the background.
  if (fold && saved.CreateCompatibleDC(dc) && savedBits.CreateCompatibleBitmap(dc, corner, corner)) {
    savedOld = saved.SelectObject(&savedBits);
    saved.BitBlt(0, 0, corner, corner, dc, square.left, square.top, SRCCOPY);
  }

  // A subject number other than 0 leaves the existing background in place of white paper.
  if (subjectNumber == 0) dc->FillSolidRect(&paper, RGB(255, 255, 255));
  RenderClip clip;
  clip.kind = RenderClip::kFrame;
  clip.frame = pageFrame;
  picture(mapping, pageFrame, clip);

  CPen grey(PS_SOLID, 1, RGB(128, 128, 128));
  CPen* oldPen = dc->SelectObject(&grey);
  const LONG l = paper.left, t = paper.top, r = paper.right, b = paper.bottom;
  if (style == 2 || style == 3) {
    // Right and bottom of a RECT lie outside it, so the lines run on the last pixels inside.
    RenderOutline(*dc, {{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}, {l, t}});
    if (fold) {
      // This also wipes the part of the outline that crosses the corner. With r = 100, t = 0 and a
      // corner of 14, the flap then joins 85, 0 to 85, 14 and 99, 14, leaving the background
      // visible above its slope.
      if (savedOld) dc->BitBlt(square.left, square.top, corner, corner, &saved, 0, 0, SRCCOPY);
      const POINT triangle[] = {{r - corner - 1, t}, {r - corner - 1, t + corner}, {r - 1, t + corner}};
      CBrush fill(RGB(250, 250, 250));
      CBrush* oldBrush = dc->SelectObject(&fill);
      CGdiObject* penBefore = dc->SelectStockObject(NULL_PEN);
      dc->Polygon(triangle, 3);
      // Brings the grey pen back after the borderless fill, as the flap's own outline needs it.
      dc->SelectObject(penBefore);
      dc->SelectObject(oldBrush);
      RenderOutline(*dc, {triangle[0], triangle[1], triangle[2], triangle[0]});
    }
  } else if (style == 1) {
    RenderOutline(*dc, {{l - 1, t - 1}, {r - 1, t - 1}, {r - 1, b - 1}, {l - 1, b - 1}, {l - 1, t - 1}});
  }
  dc->SelectObject(oldPen);
  // A bitmap must not be deleted while selected into a DC, and savedBits is destroyed before
  // saved.
  if (savedOld) saved.SelectObject(savedOld);
  // The caller gets the rectangle of the shown part, not the paper or its widened outline.
  if (out) *out = fitted;
}

}  // namespace

void RenderPagePreview(RenderDevice& device, const RECT& rect, CPage& page, const TYvoSize& shown,
                       LONG drawFlags, int style, int subjectNumber, RECT* out) {
  RenderPreviewLaidOut(device, rect, page, shown, style, subjectNumber, out,
                       [&](const TYvoFrameMapping& mapping, const TYvoFrame<>& pageFrame, RenderClip& clip) {
                         page.DrawPreview(device, 0, mapping, pageFrame, &clip, drawFlags, subjectNumber);
                       });
}

void RenderPagePreviewFromDrawing(RenderDevice& device, const RECT& rect, CPage& page, const TYvoSize& shown,
                                  const QImage& drawn, const QRect& area, bool mirrored, RECT* out) {
  const QRect source = area.intersected(drawn.rect());
  RenderPreviewLaidOut(
      device, rect, page, shown, 3, 0, out,
      [&](const TYvoFrameMapping& mapping, const TYvoFrame<>& pageFrame, RenderClip& clip) {
        QPainter* painter = afx::PainterOf(device.GetDC());
        // With nothing to copy, the white paper, outline and fold still appear.
        if (!painter || source.isEmpty()) return;
        const RECT placed = RenderMapFrame(mapping, pageFrame).Normalize().GetIntRect();
        const RECT shownPart = RenderMapFrame(mapping, clip.frame).Normalize().GetIntRect();
        const QRect target(QPoint(placed.left, placed.top), QPoint(placed.right - 1, placed.bottom - 1));
        if (target.isEmpty()) return;
        // The part of the drawing that is the page, without copying a page's worth of pixels: a
        // sample of twice the shown size first, then a smooth reduction of that.
        const uchar* first = drawn.constBits() + qsizetype(source.y()) * drawn.bytesPerLine() +
                             qsizetype(source.x()) * (drawn.depth() / 8);
        const QImage part(first, source.width(), source.height(), drawn.bytesPerLine(), drawn.format());
        // For a source of 3000 x 2400 and a target of 200 x 160, the fast step gives 400 x 320 and
        // the smooth one halves it. The minimum stops the first step from enlarging a small
        // source.
        QImage small = part.scaled(std::min(source.width(), 2 * target.width()),
                                   std::min(source.height(), 2 * target.height()), Qt::IgnoreAspectRatio,
                                   Qt::FastTransformation)
                           .scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (mirrored) small = small.mirrored(true, false);
        painter->save();
        // Intersecting keeps whatever clip the painter already had.
        painter->setClipRect(
            QRect(QPoint(shownPart.left, shownPart.top), QPoint(shownPart.right - 1, shownPart.bottom - 1)),
            Qt::IntersectClip);
        painter->drawImage(target.topLeft(), small);
        painter->restore();
      });
}

void RenderPagePreviewFramed(RenderDevice& device, const RECT& rect, CPage& page, const TYvoSize& shown,
                             bool folded, int subjectNumber, RECT* out) {
  RenderPagePreview(device, rect, page, shown, 0, folded ? 3 : 2, subjectNumber, out);
}
