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
#include "imaging/designitems.h"
#include "imaging/textcontent.h"
#include "imaging/textobject.h"

namespace yvoImage {

namespace {

// Quiet zones: ten modules beside a linear code, four around a QR code.
constexpr int kItemsLinearQuiet = 10;
constexpr int kItemsQrQuiet = 4;

QColor ItemsColour(COLORREF colour, int alpha = 255) {
  return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF), alpha);
}

std::u16string ItemsText(BSTR text) {
  return std::u16string(text ? text : u"", text ? SysStringLen(text) : 0);
}

template <class Interface>
CComPtr<Interface> ItemsAs(IUnknown* object) {
  CComPtr<Interface> result;
  if (object) object->QueryInterface(uuidof<Interface>(), reinterpret_cast<void**>(&result));
  return result;
}

// Pixels per point: the composite's units measure the page; a picture drawn on its own is
// taken at 72 pixels per inch.
double ItemsPixelsPerPoint(const EffectScale& scale) {
  if (scale.units == Inch || scale.units == Millimetre || scale.units == Twip)
    return ConvertFrameUnits(1.0 / 72.0, Inch, scale.units) * scale.pixels;
  return 1.0;
}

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
  if (CComPtr<IBarcodeAlignment> align = ItemsAs<IBarcodeAlignment>(object)) align->get_Alignment(&alignment);
  const std::vector<uint8_t> modules = EncodeLinearBarcode(symbology, ItemsText(text));
  SysFreeString(text);
  return [modules, colour, alignment](int width, int height) {
    QImage image = ItemsBlank(width, height);
    if (modules.empty()) return image;
    int total = 2 * kItemsLinearQuiet;
    for (uint8_t m : modules) total += m;
    // Whole pixels per module keep every bar the same width.
    const int unit = std::max(1, image.width() / total);
    const int used = unit * total;
    int x = alignment == 0 ? 0 : alignment == 2 ? image.width() - used : (image.width() - used) / 2;
    x += unit * kItemsLinearQuiet;
    QPainter painter(&image);
    for (size_t i = 0; i < modules.size(); ++i) {
      const int w = unit * modules[i];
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
  auto matrix = std::make_shared<std::vector<uint8_t>>();
  int size = 0;
  if (!utf8.isEmpty()) {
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
    const int unit = std::max(1, std::min(image.width(), image.height()) / total);
    const int left = (image.width() - unit * total) / 2 + unit * kItemsQrQuiet;
    const int top = (image.height() - unit * total) / 2 + unit * kItemsQrQuiet;
    QPainter painter(&image);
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
    if (type != 1) {
      painter.fillRect(image.rect(), ItemsColour(from, alpha));
      return image;
    }
    // A fountain runs from the first colour to the second across the frame, turned by the
    // angle (counter-clockwise, in turns).
    const double cx = image.width() / 2.0, cy = image.height() / 2.0;
    const double turn = angle * 2 * M_PI;
    const double dx = std::cos(turn), dy = -std::sin(turn);
    const double reach = std::fabs(dx) * cx + std::fabs(dy) * cy;
    QLinearGradient gradient(cx - dx * reach, cy - dy * reach, cx + dx * reach, cy + dy * reach);
    gradient.setColorAt(0, ItemsColour(from, alpha));
    gradient.setColorAt(1, ItemsColour(to, alpha));
    painter.fillRect(image.rect(), gradient);
    return image;
  };
}

// ---- texts -----------------------------------------------------------------------------
struct ItemsTextRun {
  int start;
  int end;
  TextCharFormat format;
};

QFont ItemsFont(const TextCharFormat& format, double pixelsPerPoint) {
  QFont font(afx::MapFontFamily(QString::fromUtf16(format.faceName)));
  font.setPixelSize(std::max(1, int(std::lround(format.height * pixelsPerPoint))));
  font.setBold(format.weight >= 600);
  font.setItalic(format.effects & kCharItalic);
  font.setUnderline(format.effects & kCharUnderline);
  font.setStrikeOut(format.effects & kCharStrikeOut);
  font.setKerning(false);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// Lines end at carriage returns (a line feed after one belongs to it); each run is drawn in its
// face, size, effects, colour and opacity, lines one below the other from the top left.
DrawingItemPaint ItemsTextPaint(CTextObject* text, const EffectScale& scale) {
  const std::u16string chars = text->Characters();
  std::vector<ItemsTextRun> runs;
  const std::map<LONG, TextCharFormat> formats = text->FormatRuns();
  for (auto it = formats.begin(); it != formats.end(); ++it) {
    const auto next = std::next(it);
    const int end = next == formats.end() ? int(chars.size()) : std::min<int>(next->first, int(chars.size()));
    if (it->first < end) runs.push_back({int(it->first), end, it->second});
  }
  const double perPoint = ItemsPixelsPerPoint(scale);
  return [chars, runs, perPoint](int width, int height) {
    QImage image = ItemsBlank(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    double top = 0;
    size_t line = 0;
    while (line <= chars.size()) {
      size_t stop = chars.find(u'\r', line);
      if (stop == std::u16string::npos) stop = chars.size();
      double ascent = 0, descent = 0;
      for (const ItemsTextRun& run : runs) {
        const bool overlaps = std::max(run.start, int(line)) < std::min(run.end, int(stop));
        const bool holdsEmptyLine = stop == line && run.start <= int(line) && int(line) < run.end;
        if (!overlaps && !holdsEmptyLine) continue;
        const QFontMetricsF metrics(ItemsFont(run.format, perPoint));
        ascent = std::max(ascent, metrics.ascent());
        descent = std::max(descent, metrics.descent() + metrics.leading());
      }
      double x = 0;
      for (const ItemsTextRun& run : runs) {
        const int from = std::max(run.start, int(line)), to = std::min(run.end, int(stop));
        if (from >= to) continue;
        const QFont font = ItemsFont(run.format, perPoint);
        const QString part = QString::fromUtf16(chars.data() + from, to - from);
        const uint16_t word = run.format.reserved;
        painter.setFont(font);
        painter.setPen(ItemsColour(run.format.color, 255 - (word & 0xFF)));
        painter.drawText(QPointF(x, top + ascent), part);
        x += QFontMetricsF(font).horizontalAdvance(part);
      }
      top += ascent + descent;
      if (stop >= chars.size()) break;
      line = stop + 1;
      if (line < chars.size() && chars[line] == u'\n') ++line;
    }
    return image;
  };
}

}  // namespace

DrawingItemPaint DrawingItemPainter(IUnknown* object, const EffectScale& scale) {
  if (!object) return {};
  if (CComPtr<ITextObject> text = ItemsAs<ITextObject>(object)) {
    if (auto* own = dynamic_cast<CTextObject*>(text.p)) return ItemsTextPaint(own, scale);
    return {};
  }
  if (CComPtr<IBarcode> barcode = ItemsAs<IBarcode>(object)) return ItemsLinear(barcode, object);
  if (CComPtr<IBarcode2D> code = ItemsAs<IBarcode2D>(object)) return ItemsQr(code);
  if (CComPtr<IFill> fill = ItemsAs<IFill>(object)) return ItemsFill(fill);
  return {};
}

}  // namespace yvoImage
