/*
 * Turns a text's characters and format runs into positioned Qt layouts, one per paragraph, and
 * answers drawing and editing questions from them. TextLayoutSourceOf copies the text object's
 * state, and the CTextFrameLayout constructor picks one factor from run heights to pixels and
 * passes it to Build. Build fills m_paragraphs and m_bounds, which the drawing and geometry
 * methods then read. FitTallest repeats Build on a layout of its own to search for the largest
 * size that fits.
 */
#include "imaging/textlayout.h"

#include <QFont>
#include <QGlyphRun>
#include <QTextCharFormat>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "afx/qtbridge.h"
#include "imaging/textobject.h"
#include "imaging/yvoframe.h"

namespace yvoImage {

namespace {

// The small addend undoes rounding loss: 20 * (7 / 20.0) may come out just under 7, and a plain
// floor would then give 6. A height of 10 at factor 4/3 is 13.33 and becomes 13 pixels.
QFont LayoutFont(const TextCharFormat& format, double factor) {
  QFont font(afx::MapFontFamily(QString::fromUtf16(format.faceName)));
  // Whole pixels, rounded down: a size measured to fit still fits when another resolution lands it
  // between two sizes.
  font.setPixelSize(std::max(1, int(std::floor(format.height * factor + 1e-6))));
  font.setBold(format.weight >= 600);
  font.setItalic(format.effects & kCharItalic);
  font.setUnderline(format.effects & kCharUnderline);
  font.setStrikeOut(format.effects & kCharStrikeOut);
  // Without kerning and hinting, glyph positions scale with the size: the same text gives the
  // same pixels on any device of the same resolution.
  font.setKerning(false);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// COLORREF keeps red in its low byte, then green, then blue. The low byte of reserved counts
// transparency, so 0 draws opaque and 255 draws nothing visible.
QColor LayoutColour(const TextCharFormat& format) {
  const COLORREF colour = format.color;
  return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF),
                255 - (format.reserved & 0xFF));
}

Qt::Alignment LayoutAlignment(LONG alignment) {
  switch (alignment) {
    case 1:
      return Qt::AlignHCenter;
    case 2:
      return Qt::AlignRight;
    case 3:
      return Qt::AlignJustify;
    default:
      return Qt::AlignLeft;
  }
}

// Fits compare with half a pixel to spare, so a size found fitting is not refused for rounding.
constexpr double kLayoutSlack = 0.5;

}  // namespace

// The format map holds starts only, so a run ends where the next begins or at the text's end:
// starts 0 and 3 in five characters become [0, 3) and [3, 5). A run starting at the closing mark
// covers no character and is dropped.
TextLayoutSource TextLayoutSourceOf(const CTextObject& text) {
  TextLayoutSource source;
  source.chars = text.Characters();
  const std::map<LONG, TextCharFormat> formats = text.FormatRuns();
  const int length = int(source.chars.size());
  for (auto it = formats.begin(); it != formats.end(); ++it) {
    const auto next = std::next(it);
    const int end = next == formats.end() ? length : std::min<int>(next->first, length);
    // An empty text still has the format of its closing mark, which sizes its one empty line.
    if (it->first < end || (length == 0 && it == formats.begin()))
      source.runs.push_back({int(it->first), end, it->second});
  }
  source.paragraphs = text.Paragraphs();
  text.LayoutSettings(source);
  return source;
}

// Keeps a reference to source, so the source must outlive the layout. Dividing the wanted pixel
// size by the tallest run keeps the runs' proportions: heights 10 and 20 fitted at 40 pixels get
// factor 2 and become 20 and 40.
CTextFrameLayout::CTextFrameLayout(const TextLayoutSource& source, double width, double height,
                                   double pixelsPerPoint)
    : m_source(source), m_width(width), m_height(height) {
  const double tallest = Tallest();
  double factor = pixelsPerPoint;
  if (source.sizeMode != 0) {
    factor = FitTallest(source, width, height, source.wrapMode) / tallest;
  } else if (source.textHeight.value > 0) {
    const TextSizeUnit& h = source.textHeight;
    // A unit not handled below leaves the value as pixels. Half an inch is 36 points, which at 4/3
    // pixels per point makes 48 pixels.
    double pixels = h.value;
    if (h.units == Relative)
      pixels = h.value * height;
    else if (h.units == Inch || h.units == Millimetre || h.units == Twip)
      pixels = ConvertFrameUnits(h.value, h.units, Inch) * 72 * pixelsPerPoint;
    factor = pixels / tallest;
  }
  if (source.scale > 0) factor *= source.scale;
  // Growing replaces the factor, and with it the scale just applied. Shrinking tries the current
  // size first and searches only when that does not fit.
  if (source.fitMode == kTextFitGrow) {
    factor = FitTallest(source, width, height, source.wrapMode) / tallest;
  } else if (source.fitMode == kTextFitShrink && source.sizeMode == 0 && !Build(factor, source.wrapMode)) {
    factor = std::min(factor, FitTallest(source, width, height, source.wrapMode) / tallest);
  }
  Build(factor, source.wrapMode);
}

// Falls back to 1 when there are no runs or only zero heights, because callers divide by the
// result.
double CTextFrameLayout::Tallest() const {
  double tallest = 0;
  for (const TextLayoutSource::Run& run : m_source.runs) tallest = std::max(tallest, run.format.height);
  return tallest > 0 ? tallest : 1.0;
}

bool CTextFrameLayout::Build(double factor, LONG wrapMode) {
  m_factor = factor;
  m_paragraphs.clear();
  const std::u16string& chars = m_source.chars;
  // The running top carries on across paragraphs, so line positions count from the top of the
  // whole block and one vertical offset serves every layout at the end.
  double top = 0, widest = 0;
  double left = m_width, right = 0;
  size_t start = 0;
  for (LONG index = 0;; ++index) {
    size_t stop = chars.find(u'\r', start);
    // The last paragraph has no mark of its own. An empty text, or one ending in a carriage
    // return, still gets an empty last paragraph.
    if (stop == std::u16string::npos) stop = chars.size();
    QString text = QString::fromUtf16(chars.data() + start, int(stop - start));
    // A line feed of its own breaks the line but not the paragraph.
    text.replace(QChar(u'\n'), QChar(QChar::LineSeparator));
    TextParaFormat para;
    if (auto found = m_source.paragraphs.find(index); found != m_source.paragraphs.end())
      para = found->second;
    QVector<QTextLayout::FormatRange> ranges;
    const TextCharFormat* first = nullptr;
    for (const TextLayoutSource::Run& run : m_source.runs) {
      // The first run reaching past the paragraph's start gives the layout its own font, which
      // sizes an empty paragraph, where no format range applies.
      if (!first && run.end > int(start)) first = &run.format;
      const int from = std::max(run.start, int(start)), to = std::min(run.end, int(stop));
      if (from >= to) continue;
      QTextLayout::FormatRange range;
      range.start = from - int(start);
      range.length = to - from;
      range.format.setFont(LayoutFont(run.format, factor));
      range.format.setForeground(LayoutColour(run.format));
      ranges.push_back(range);
    }
    if (!first && !m_source.runs.empty()) first = &m_source.runs.back().format;
    Paragraph paragraph{int(start), int(stop), std::make_unique<QTextLayout>(text)};
    QTextLayout& layout = *paragraph.layout;
    if (first) layout.setFont(LayoutFont(*first, factor));
    QTextOption option(LayoutAlignment(para.alignment));
    option.setWrapMode(wrapMode == kTextWrapNone ? QTextOption::NoWrap : QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.setFormats(ranges);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(m_width);
      line.setPosition(QPointF(0, top));
      const double spacing = para.lineSpacing > 0 ? para.lineSpacing / 100.0 : 1.0;
      // Spacing is a percentage and goes below the line: a 20-pixel line at 150 advances by 30.
      top += line.height() * spacing;
      widest = std::max(widest, line.naturalTextWidth());
      const QRectF ink = line.naturalTextRect();
      if (ink.width() > 0) {
        left = std::min(left, ink.left());
        right = std::max(right, ink.right());
      }
    }
    layout.endLayout();
    m_paragraphs.push_back(std::move(paragraph));
    if (stop >= chars.size()) break;
    start = stop + 1;
    if (start < chars.size() && chars[start] == u'\n') ++start;
  }
  // An overflowing block gets a negative offset: 140 pixels in a frame of 100 start at -20 when
  // centred and at -40 when placed at the bottom.
  const double offset = m_source.verticalAlignment == 1   ? (m_height - top) / 2
                        : m_source.verticalAlignment == 2 ? m_height - top
                                                          : 0;
  for (Paragraph& paragraph : m_paragraphs) paragraph.layout->setPosition(QPointF(0, offset));
  m_bounds = right > left ? QRectF(left, offset, right - left, top) : QRectF(0, offset, 0, top);
  return top <= m_height + kLayoutSlack && widest <= m_width + kLayoutSlack;
}

// The position of a paragraph's mark belongs to the paragraph it ends. Positions outside the text
// are clamped into the paragraph found, and the box is at least a pixel wide, so the end of the
// text has one too.
QRectF CTextFrameLayout::CharRect(int index) const {
  if (m_paragraphs.empty()) return QRectF();
  const Paragraph* found = &m_paragraphs.back();
  for (const Paragraph& paragraph : m_paragraphs)
    if (index <= paragraph.end) {
      found = &paragraph;
      break;
    }
  const QTextLayout& layout = *found->layout;
  const int length = layout.text().size();
  const int position = std::clamp(index - found->start, 0, length);
  QTextLine line = layout.lineForTextPosition(position);
  if (!line.isValid()) line = layout.lineAt(std::max(0, layout.lineCount() - 1));
  if (!line.isValid()) return QRectF(0, layout.position().y(), 1, 1);
  const double x = line.cursorToX(position);
  const double next = position < length ? line.cursorToX(position + 1) : x + 1;
  return QRectF(x, layout.position().y() + line.y(), std::max(1.0, next - x), line.height());
}

// Walks the lines downward and stops at the first whose bottom lies below the point, so a point
// above the text hits the first line and one beneath it the last.
int CTextFrameLayout::HitTest(QPointF point) const {
  int best = 0;
  for (const Paragraph& paragraph : m_paragraphs) {
    const QTextLayout& layout = *paragraph.layout;
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine line = layout.lineAt(i);
      best = paragraph.start + line.xToCursor(point.x());
      if (point.y() < layout.position().y() + line.y() + line.height()) return best;
    }
  }
  return best;
}

int CTextFrameLayout::LineCount() const {
  int count = 0;
  for (const Paragraph& paragraph : m_paragraphs) count += std::max(1, paragraph.layout->lineCount());
  return count;
}

// The number is zero-based and counts an empty paragraph as LineCount does. After a paragraph of
// two lines, the second line of the next one is 2 + 1 = 3.
int CTextFrameLayout::LineOf(int index, QRectF* lineRect) const {
  int before = 0;
  for (size_t p = 0; p < m_paragraphs.size(); ++p) {
    const Paragraph& paragraph = m_paragraphs[p];
    const QTextLayout& layout = *paragraph.layout;
    if (index <= paragraph.end || p + 1 == m_paragraphs.size()) {
      const int position = std::clamp(index - paragraph.start, 0, layout.text().size());
      QTextLine line = layout.lineForTextPosition(position);
      int number = 0;
      if (line.isValid()) {
        number = line.lineNumber();
      } else if (layout.lineCount() > 0) {
        number = layout.lineCount() - 1;
        line = layout.lineAt(number);
      }
      if (lineRect)
        *lineRect =
            line.isValid() ? QRectF(0, layout.position().y() + line.y(), m_width, line.height()) : QRectF();
      return before + number;
    }
    before += std::max(1, layout.lineCount());
  }
  return 0;
}

// Draws in frame pixels, so the painter must already be moved to the frame's top left corner. The
// size tested is rounded as in LayoutFont.
void CTextFrameLayout::Draw(QPainter& painter) const {
  // Texts too small to be drawn as outlines skip the glyph runs.
  const QTransform transform = painter.combinedTransform();
  const bool outlines = afx::DrawnAsOutlines(std::floor(Tallest() * m_factor + 1e-6), transform);
  for (const Paragraph& paragraph : m_paragraphs) {
    if (outlines)
      for (const QGlyphRun& run : paragraph.layout->glyphRuns()) afx::ForgetGlyphOffset(run.rawFont(), transform);
    paragraph.layout->draw(&painter, QPointF(0, 0));
  }
}

double CTextFrameLayout::FitTallest(const TextLayoutSource& source, double width, double height,
                                    LONG wrapMode, int limit) {
  // The measuring constructor is needed here: the public one calls this function and would
  // recurse.
  CTextFrameLayout probe(source, width, height, MeasureOnly{});
  const double tallest = probe.Tallest();
  // Pixel sizes are whole, so the search runs over whole sizes of the tallest run.
  int low = 1, high = std::max(1, int(std::ceil(height)));
  if (limit > 0) high = std::min(high, limit);
  if (!probe.Build(1.0 / tallest, wrapMode)) return 1;
  // Here low is a size known to fit. The middle is rounded up: between 4 and 5 it is 5, whereas
  // rounding down would try 4 again and never end.
  while (low < high) {
    const int middle = low + (high - low + 1) / 2;
    if (probe.Build(middle / tallest, wrapMode))
      low = middle;
    else
      high = middle - 1;
  }
  return low;
}

}  // namespace yvoImage
