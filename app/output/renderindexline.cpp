/*
 * Places one line of text against the visible image of a page and paints it in device coordinates.
 * Paper and page sizes are brought to inches, RenderAlignCentre gives the page's centre, and the
 * target's dots per inch turn that into a rectangle. The free strips around it decide the side and
 * height of the line, which fix its box. The painter's state changes only after that, between a
 * save and a restore.
 */
#include "output/renderindexline.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "afx/gdi.h"
#include "output/printto.h"
#include "output/render.h"
#include "pages/page.h"

namespace {

enum class IndexSide { Below, Above, Right, Left };

struct IndexBox {
  QRectF rect;
  IndexSide side;
};

}  // namespace

// False also comes back without a painter, with a paper size of zero or less, or when no part of
// the page lies on the sheet; drawn is then left as it was.
bool RenderIndexLine(RenderDevice& device, const RECT& target, CPage& page, const yvoImage::TYvoSize& paper,
                     const CString& text, const PrintRunTexts& geometry, RECT* drawn) {
  if (text.IsEmpty()) return false;
  QPainter* painter = afx::PainterOf(device.GetDC());
  if (!painter) return false;
  const double paperWidth = yvoImage::ConvertFrameUnits(paper.width, paper.units, yvoImage::Inch);
  const double paperHeight = yvoImage::ConvertFrameUnits(paper.height, paper.units, yvoImage::Inch);
  if (paperWidth <= 0 || paperHeight <= 0) return false;
  const yvoImage::TYvoSize size = page.GetDesignInfo();
  const double pageWidth = yvoImage::ConvertFrameUnits(size.width, size.units, yvoImage::Inch);
  const double pageHeight = yvoImage::ConvertFrameUnits(size.height, size.units, yvoImage::Inch);
  // Takes the same printer info as RenderPlace, so the line follows the page when the alignment
  // moves it.
  const yvoImage::TYvoPoint centre =
      RenderAlignCentre(device.GetPrinterInfo(), paperWidth, paperHeight, pageWidth, pageHeight);
  const double dotsX = (target.right - target.left) / paperWidth;
  const double dotsY = (target.bottom - target.top) / paperHeight;
  const QRectF sheet(target.left, target.top, target.right - target.left, target.bottom - target.top);
  QRectF image(target.left + (centre.x - pageWidth / 2) * dotsX,
               target.top + (centre.y - pageHeight / 2) * dotsY, pageWidth * dotsX, pageHeight * dotsY);
  // A page larger than its paper is cut to the sheet, so the line keeps to the visible edge and no
  // side's room is negative.
  image = image.intersected(sheet);
  if (image.isEmpty()) return false;

  // The height counts in 72nds of an inch: 12 at 300 dots per inch is 12 * 300 / 72 = 50 dots.
  const double line = std::max(1, geometry.indexLineHeight) * dotsY / 72.0;
  const double gapShare = std::max(0, geometry.indexLineGap) / 100.0;
  const auto room = [&](IndexSide side) {
    switch (side) {
      case IndexSide::Below:
        return sheet.bottom() - image.bottom();
      case IndexSide::Above:
        return image.top() - sheet.top();
      case IndexSide::Right:
        return sheet.right() - image.right();
      case IndexSide::Left:
        return image.left() - sheet.left();
    }
    return 0.0;
  };
  std::vector<IndexSide> sides;
  if (geometry.indexLinePosition == 1)
    sides = {IndexSide::Right, IndexSide::Left};
  else if (geometry.indexLinePosition == 2)
    sides = {IndexSide::Below, IndexSide::Above};
  else
    sides = {IndexSide::Below, IndexSide::Above, IndexSide::Right, IndexSide::Left};

  // The first side with room for the whole line and its gap, else the roomiest one if the line
  // keeps a third of its height there.
  IndexSide side = sides.front();
  double height = 0;
  for (IndexSide candidate : sides)
    if (room(candidate) >= line * (1 + gapShare)) {
      side = candidate;
      height = line;
      break;
    }
  if (height <= 0) {
    const auto roomiest = std::max_element(sides.begin(), sides.end(),
                                           [&](IndexSide a, IndexSide b) { return room(a) < room(b); });
    // Line and gap share the room. For a 50 dot line and a gap share of 0.5, 60 dots of room give
    // 60 / 1.5 = 40, kept with a gap of 20; 20 dots give 13.3, under a third of the line, so
    // height stays 0.
    const double fitted = room(*roomiest) / (1 + gapShare);
    if (fitted >= line / 3) {
      side = *roomiest;
      height = fitted;
    }
  }
  const bool inside = height <= 0;
  const bool across = side == IndexSide::Right || side == IndexSide::Left;
  // side is still the first preference here; the cap keeps the white band to a quarter of the
  // image.
  if (inside) height = std::min(line, (across ? image.width() : image.height()) / 4);
  const double gap = inside ? 0 : height * gapShare;
  QRectF box;
  switch (side) {
    case IndexSide::Below:
      box = inside ? QRectF(image.left(), image.bottom() - height, image.width(), height)
                   : QRectF(image.left(), image.bottom() + gap, image.width(), height);
      break;
    case IndexSide::Above:
      box = inside ? QRectF(image.left(), image.top(), image.width(), height)
                   : QRectF(image.left(), image.top() - gap - height, image.width(), height);
      break;
    case IndexSide::Right:
      box = inside ? QRectF(image.right() - height, image.top(), height, image.height())
                   : QRectF(image.right() + gap, image.top(), height, image.height());
      break;
    case IndexSide::Left:
      box = inside ? QRectF(image.left(), image.top(), height, image.height())
                   : QRectF(image.left() - gap - height, image.top(), height, image.height());
      break;
  }

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setRenderHint(QPainter::TextAntialiasing, true);
  painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (inside) painter->fillRect(box, Qt::white);
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(std::max(1, int(std::floor(height * 0.8))));
  painter->setFont(font);
  painter->setPen(Qt::black);
  // Across the side the text runs along the image's edge: downwards on the right, upwards on
  // the left.
  painter->translate(box.center());
  if (side == IndexSide::Right) painter->rotate(90);
  if (side == IndexSide::Left) painter->rotate(-90);
  const double length = across ? box.height() : box.width();
  // The origin is now the box's centre, so one rectangle, length along the text and height across
  // it, covers the box exactly whichever way the painter was turned.
  const QRectF local(-length / 2, -height / 2, length, height);
  const QFontMetricsF metrics(font);
  const QString shown =
      metrics.elidedText(QString::fromStdU16String(text.GetStdString()), Qt::ElideRight, length);
  const Qt::Alignment align = geometry.indexLineAlign == 1   ? Qt::AlignRight
                              : geometry.indexLineAlign == 2 ? Qt::AlignHCenter
                                                             : Qt::AlignLeft;
  painter->drawText(local, int(align | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
  painter->restore();
  if (drawn) {
    // QRect's right and bottom name the last pixel inside, RECT's the first one outside, hence the
    // added 1.
    const QRect whole = box.toAlignedRect();
    *drawn = RECT{whole.left(), whole.top(), whole.right() + 1, whole.bottom() + 1};
  }
  return true;
}
