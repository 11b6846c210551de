/*
 * Turns a design item into a closure that paints it at a requested pixel size. DrawingItemPainter
 * finds the item's kind by asking for its interfaces, and the helper for that kind reads text,
 * colours and settings at once, on the calling thread. The returned closure captures those values
 * or shared copies of them, not the item, so later changes to the item don't reach it. When
 * called, it takes a blank image from ItemsBlank and works out its geometry from that image's
 * size. What cannot be encoded leaves the image transparent, while an item with no painter here
 * gives an empty function that callers must test before calling.
 */
#include "imaging/drawingitems.h"

#include <qrencode.h>

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "afx/qtbridge.h"
#include "imaging/barcodes.h"
#include "imaging/curvedtext.h"
#include "imaging/designitems.h"
#include "imaging/textcontent.h"
#include "imaging/textlayout.h"
#include "imaging/textobject.h"

namespace yvoImage {

namespace {

// Quiet zones: ten modules beside a linear code, four around a QR code.
constexpr int kItemsLinearQuiet = 10;
constexpr int kItemsQrQuiet = 4;

// A COLORREF keeps red in its lowest byte, then green, then blue, so 0x0000FF is pure red.
QColor ItemsColour(COLORREF colour, int alpha = 255) {
  return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF), alpha);
}

// The length comes from the BSTR's own count, so embedded null characters survive; a null BSTR
// reads as empty text.
std::u16string ItemsText(BSTR text) {
  return std::u16string(text ? text : u"", text ? SysStringLen(text) : 0);
}

// Null when there is no object or it lacks the interface. The returned pointer owns the reference
// QueryInterface added and releases it when it goes out of scope.
template <class Interface>
CComPtr<Interface> ItemsAs(IUnknown* object) {
  CComPtr<Interface> result;
  if (object) object->QueryInterface(uuidof<Interface>(), reinterpret_cast<void**>(&result));
  return result;
}

// Pixels per point: the composite's units measure the page; a picture drawn on its own is
// taken at 72 pixels per inch.
double ItemsPixelsPerPoint(const EffectScale& scale) {
  // With units of Inch and 300 pixels to the unit, a point is 1/72 * 300, about 4.17 pixels, so 12
  // point type is 50 pixels high.
  if (scale.units == Inch || scale.units == Millimetre || scale.units == Twip)
    return ConvertFrameUnits(1.0 / 72.0, Inch, scale.units) * scale.pixels;
  return 1.0;
}

// Sizes below 1 are raised to 1, because a QImage without area is null and cannot be painted on.
// The fill is needed since a new QImage holds uninitialised pixels. Closures measure by the image,
// not by the size asked for, and so never divide or scale by zero.
QImage ItemsBlank(int width, int height) {
  QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// ---- linear barcodes and QR codes ------------------------------------------------------
DrawingItemPaint ItemsLinear(IBarcode* barcode, IUnknown* object) {
  LONG symbology = 0;
  BSTR text = nullptr;
  COLORREF colour = 0;
  LONG alignment = 1;
  barcode->get_Symbology(&symbology);
  barcode->get_Text(&text);
  barcode->get_BarColor(&colour);
  // An object without the alignment interface keeps the initial 1, which centres the code.
  if (CComPtr<IBarcodeAlignment> align = ItemsAs<IBarcodeAlignment>(object)) align->get_Alignment(&alignment);
  const std::vector<uint8_t> modules = EncodeLinearBarcode(symbology, ItemsText(text));
  // The getter hands over the string, so it is freed here, after the encoder has worked from a
  // copy.
  SysFreeString(text);
  return [modules, colour, alignment](int width, int height) {
    QImage image = ItemsBlank(width, height);
    if (modules.empty()) return image;
    int total = 2 * kItemsLinearQuiet;
    for (uint8_t m : modules) total += m;
    // Whole pixels per module keep every bar the same width.
    const int unit = std::max(1, image.width() / total);
    const int used = unit * total;
    // Alignment 0 is left, 2 is right, anything else is centred. Modules adding up to 80 give a
    // total of 100 with the quiet zones; in a frame 350 wide the unit is 3, the code uses 300
    // pixels, and the first bar starts at 25 + 30 = 55.
    int x = alignment == 0 ? 0 : alignment == 2 ? image.width() - used : (image.width() - used) / 2;
    x += unit * kItemsLinearQuiet;
    QPainter painter(&image);
    for (size_t i = 0; i < modules.size(); ++i) {
      const int w = unit * modules[i];
      // The entries are widths in modules that alternate between bar and gap, starting with a bar;
      // gaps are left transparent.
      if (i % 2 == 0) painter.fillRect(x, 0, w, image.height(), ItemsColour(colour));
      x += w;
    }
    return image;
  };
}

DrawingItemPaint ItemsQr(IBarcode2D* code) {
  BSTR text = nullptr;
  COLORREF colour = 0;
  code->get_Text(&text);
  code->get_BarColor(&colour);
  const QByteArray utf8 = QString::fromUtf16(text ? text : u"", text ? int(SysStringLen(text)) : 0).toUtf8();
  SysFreeString(text);
  // Shared, so copying the closure does not copy the matrix.
  auto matrix = std::make_shared<std::vector<uint8_t>>();
  int size = 0;
  if (!utf8.isEmpty()) {
    // Version 0 lets the library take the smallest symbol that holds the text at level M. It
    // returns null when it cannot encode, which leaves size at 0 and the image blank.
    if (QRcode* qr = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M)) {
      size = qr->width;
      matrix->assign(qr->data, qr->data + size_t(size) * size_t(size));
      QRcode_free(qr);
    }
  }
  return [matrix, size, colour](int width, int height) {
    QImage image = ItemsBlank(width, height);
    if (size == 0) return image;
    const int total = size + 2 * kItemsQrQuiet;
    // The shorter side sets the unit, so modules stay square. A code of 21 modules totals 29 with
    // its quiet zones; in a 100 x 60 frame the unit is 2, left is 21 + 8 = 29 and top is 1 + 8 =
    // 9.
    const int unit = std::max(1, std::min(image.width(), image.height()) / total);
    const int left = (image.width() - unit * total) / 2 + unit * kItemsQrQuiet;
    const int top = (image.height() - unit * total) / 2 + unit * kItemsQrQuiet;
    QPainter painter(&image);
    // Only the lowest bit of a module's byte tells dark from light; the library uses the other
    // bits for the module's role in the symbol.
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        if ((*matrix)[size_t(y * size + x)] & 1)
          painter.fillRect(left + x * unit, top + y * unit, unit, unit, ItemsColour(colour));
    return image;
  };
}

// ---- fills -----------------------------------------------------------------------------
DrawingItemPaint ItemsFill(IFill* fill) {
  LONG type = 0;
  float opacity = 1, angle = 0;
  COLORREF from = 0, to = 0;
  fill->get_Type(&type);
  fill->get_Opacity(&opacity);
  fill->get_Angle(&angle);
  fill->get_FromColor(&from);
  fill->get_ToColor(&to);
  const int alpha = std::clamp(int(std::lround(opacity * 255)), 0, 255);
  return [=](int width, int height) {
    QImage image = ItemsBlank(width, height);
    QPainter painter(&image);
    // Every type but 1 is a flat fill in the first colour.
    if (type != 1) {
      painter.fillRect(image.rect(), ItemsColour(from, alpha));
      return image;
    }
    // A fountain runs from the first colour to the second across the frame, turned by the
    // angle (counter-clockwise, in turns).
    const double cx = image.width() / 2.0, cy = image.height() / 2.0;
    const double turn = angle * 2 * M_PI;
    const double dx = std::cos(turn), dy = -std::sin(turn);
    // Half the frame's extent along the gradient's direction, so the end colours fall on the
    // frame's edges or corners. In a 200 x 100 frame, angle 0 runs from (0, 50) to (200, 50), and
    // a quarter turn has reach 50 and runs up from (100, 100) to (100, 0).
    const double reach = std::fabs(dx) * cx + std::fabs(dy) * cy;
    QLinearGradient gradient(cx - dx * reach, cy - dy * reach, cx + dx * reach, cy + dy * reach);
    gradient.setColorAt(0, ItemsColour(from, alpha));
    gradient.setColorAt(1, ItemsColour(to, alpha));
    painter.fillRect(image.rect(), gradient);
    return image;
  };
}

// ---- texts -----------------------------------------------------------------------------
// Each run in its face, size, effects, colour and opacity, laid out in the frame by the text's
// paragraph formats, wrapping, sizing and fitting.
DrawingItemPaint ItemsTextPaint(CTextObject* text, const EffectScale& scale) {
  // The layout source is taken from the text here, but lines are laid out inside the closure,
  // since the frame's pixel size is known only there.
  auto source = std::make_shared<const TextLayoutSource>(TextLayoutSourceOf(*text));
  const double perPoint = ItemsPixelsPerPoint(scale);
  return [source, perPoint](int width, int height) {
    QImage image = ItemsBlank(width, height);
    const CTextFrameLayout layout(*source, image.width(), image.height(), perPoint);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    layout.Draw(painter);
    return image;
  };
}

// ---- curved texts ----------------------------------------------------------------------
QFont ItemsCurvedFont(const TextCharFormat& format, double pixels) {
  QFont font(afx::MapFontFamily(QString::fromUtf16(format.faceName)));
  // The small addition keeps a size such as 11.9999999, left by floating-point arithmetic, from
  // dropping to 11. Qt needs a pixel size above 0.
  font.setPixelSize(std::max(1, int(std::floor(pixels + 1e-6))));
  font.setBold(format.weight >= 600);
  font.setItalic(format.effects & kCharItalic);
  font.setUnderline(format.effects & kCharUnderline);
  font.setStrikeOut(format.effects & kCharStrikeOut);
  font.setKerning(false);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// The characters stand on the upper half of the ellipse that touches the frame's left, top and
// right sides and is centred on its bottom edge; the alignment places them along that arc and
// the kerning factor scales each advance.
DrawingItemPaint ItemsCurvedPaint(CCurvedText* curved, const EffectScale& scale) {
  struct Glyph {
    char16_t ch;
    TextCharFormat format;
  };
  auto glyphs = std::make_shared<std::vector<Glyph>>();
  const CTextObject* content = curved->Content();
  const std::map<LONG, TextCharFormat> runs = content->FormatRuns();
  const std::u16string& chars = content->Characters();
  double tallest = 0;
  for (size_t i = 0; i < chars.size(); ++i) {
    // Line breaks get no glyph, so the text stays on one arc, but they still count in i, which
    // must match the run positions.
    if (chars[i] == u'\r' || chars[i] == u'\n') continue;
    auto it = runs.upper_bound(LONG(i));
    // The run in force is the last one starting at or before i, so a run has to start at or before
    // the first character.
    const TextCharFormat format = std::prev(it)->second;
    glyphs->push_back(Glyph{chars[i], format});
    tallest = std::max(tallest, format.height);
  }
  const TextSizeUnit height = curved->Height();
  const double kerning = curved->Kerning();
  const LONG alignment = curved->Alignment();
  const double perPoint = ItemsPixelsPerPoint(scale);
  return [=](int width, int frameHeight) {
    QImage image = ItemsBlank(width, frameHeight);
    if (glyphs->empty() || tallest <= 0) return image;
    // An explicit height relative to the frame sets the tallest run; otherwise runs are points.
    const double factor =
        height.units == Relative && height.value > 0 ? height.value * image.height() / tallest : perPoint;
    const double cx = image.width() / 2.0, cy = image.height();
    const double inset = tallest * factor * 0.25;
    // The baseline lies inside the frame to leave room for the glyphs. With a tallest run of 40
    // pixels in a 400 x 200 frame, rx is 190 and ry is 160, which puts the top of the arc at y =
    // 40.
    const double rx = std::max(1.0, cx - inset), ry = std::max(1.0, cy - tallest * factor);
    // The arc from the left end to the right end, sampled by length.
    constexpr int kSamples = 720;
    std::vector<QPointF> points;
    // Runs parallel to points: lengths[k] is the distance along the arc to points[k], hence the
    // leading 0. It never decreases, as the binary search below requires.
    std::vector<double> lengths{0};
    for (int k = 0; k <= kSamples; ++k) {
      const double t = M_PI - M_PI * k / kSamples;
      points.emplace_back(cx + rx * std::cos(t), cy - ry * std::sin(t));
      if (k > 0) {
        const QPointF d = points[size_t(k)] - points[size_t(k) - 1];
        lengths.push_back(lengths.back() + std::hypot(d.x(), d.y()));
      }
    }
    std::vector<double> advances;
    double total = 0;
    for (const Glyph& glyph : *glyphs) {
      const QFontMetricsF metrics(ItemsCurvedFont(glyph.format, glyph.format.height * factor));
      advances.push_back(metrics.horizontalAdvance(QChar(glyph.ch)) * kerning);
      total += advances.back();
    }
    const double arc = lengths.back();
    double at = alignment == 1 ? (arc - total) / 2 : alignment == 2 ? arc - total : 0;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (size_t i = 0; i < glyphs->size(); ++i) {
      const double middle = at + advances[i] / 2;
      at += advances[i];
      // Middles beyond either end are clamped to the arc, so the search always finds a sample.
      const auto found = std::lower_bound(lengths.begin(), lengths.end(), std::clamp(middle, 0.0, arc));
      const size_t k = std::min(size_t(found - lengths.begin()), points.size() - 1);
      // The slope comes from the segment ending at k, or from the first segment when k is 0.
      const QPointF from = points[k > 0 ? k - 1 : 0], to = points[k > 0 ? k : 1];
      const double angle = std::atan2(to.y() - from.y(), to.x() - from.x()) * 180 / M_PI;
      const Glyph& glyph = (*glyphs)[i];
      const QFont font = ItemsCurvedFont(glyph.format, glyph.format.height * factor);
      painter.save();
      painter.translate(points[k]);
      painter.rotate(angle);
      painter.setFont(font);
      // The low byte of reserved is transparency: 0 paints opaque, 255 invisible.
      painter.setPen(ItemsColour(glyph.format.color, 255 - (glyph.format.reserved & 0xFF)));
      const QFontMetricsF metrics(font);
      afx::ForgetGlyphOffset(font, painter.combinedTransform());
      // The glyph is centred on its point by its unscaled advance; the kerning factor changes only
      // the spacing.
      painter.drawText(QPointF(-metrics.horizontalAdvance(QChar(glyph.ch)) / 2, 0), QString(QChar(glyph.ch)));
      painter.restore();
    }
    return image;
  };
}

}  // namespace

// The first interface that answers decides the kind, so the order matters for an object with
// several. Texts and curved texts must also be this program's own classes, because their painters
// read the class itself rather than the interface; others get an empty function.
DrawingItemPaint DrawingItemPainter(IUnknown* object, const EffectScale& scale) {
  if (!object) return {};
  if (CComPtr<ITextObject> text = ItemsAs<ITextObject>(object)) {
    if (auto* own = dynamic_cast<CTextObject*>(text.p)) return ItemsTextPaint(own, scale);
    return {};
  }
  if (CComPtr<IBarcode> barcode = ItemsAs<IBarcode>(object)) return ItemsLinear(barcode, object);
  if (CComPtr<IBarcode2D> code = ItemsAs<IBarcode2D>(object)) return ItemsQr(code);
  if (CComPtr<IFill> fill = ItemsAs<IFill>(object)) return ItemsFill(fill);
  if (CComPtr<ICurvedText> curved = ItemsAs<ICurvedText>(object)) {
    if (auto* own = dynamic_cast<CCurvedText*>(curved.p)) return ItemsCurvedPaint(own, scale);
    return {};
  }
  return {};
}

}  // namespace yvoImage
