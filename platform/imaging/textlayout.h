// How a text object lays its characters out in a frame: paragraphs aligned left, centred, right or
// justified, words wrapped at the frame's width, the text sized by its size mode and fitted by its
// fit mode, and the block placed at the top, middle or bottom. Drawing and measuring share it, so
// a fitted height is the height the text is drawn at.
#pragma once

#include <QPainter>
#include <QRectF>
#include <QTextLayout>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "imaging/textitem.h"

namespace yvoImage {

class CTextObject;

enum TextFitMode : LONG {
  kTextFitNone = 0,    // the text keeps its size and may overflow its frame
  kTextFitShrink = 1,  // a text too large for its frame is made smaller until it fits
  kTextFitGrow = 2,    // the text takes the largest size at which it fits its frame
};

enum TextWrapMode : LONG {
  kTextWrapWords = 0,  // lines break between words at the frame's width
  kTextWrapNone = 1,   // lines break only where the text does
};

// What a layout needs of a text object, copied so that it can be laid out on another thread.
struct TextLayoutSource {
  struct Run {
    int start;
    int end;
    TextCharFormat format;
  };
  std::u16string chars;
  std::vector<Run> runs;
  // Paragraph index to its format; paragraphs without an entry are left-aligned, single-spaced.
  std::map<LONG, TextParaFormat> paragraphs;
  LONG sizeMode = 1;
  TextSizeUnit textHeight{0, 0.0};
  double scale = 0;
  LONG verticalAlignment = 0;
  LONG wrapMode = kTextWrapWords;
  LONG fitMode = kTextFitNone;
};

TextLayoutSource TextLayoutSourceOf(const CTextObject& text);

// The text laid out in a frame of width × height pixels. Run heights become pixel sizes of
// their fonts by one factor: with the size mode automatic the text takes the largest size at
// which it fits the frame (wrapped as its wrap mode says); otherwise the explicit text height sets the
// tallest run (a Relative height as a fraction of the frame's height), or, without one, run heights are
// points at pixelsPerPoint. The scale, when set, multiplies the factor; the fit mode then
// shrinks or grows it.
class CTextFrameLayout {
 public:
  CTextFrameLayout(const TextLayoutSource& source, double width, double height, double pixelsPerPoint);

  void Draw(QPainter& painter) const;
  // The laid-out text's box, in frame pixels.
  QRectF Bounds() const { return m_bounds; }

  // Editing geometry in frame pixels: a character position's box (its caret at the left edge),
  // the position nearest a point, and the lines counted over all paragraphs.
  QRectF CharRect(int index) const;
  int HitTest(QPointF point) const;
  int LineCount() const;
  int LineOf(int index, QRectF* lineRect) const;

  // The largest pixel size of the tallest run, up to limit when one is given, at which the text,
  // wrapped by wrapMode, fits width × height.
  static double FitTallest(const TextLayoutSource& source, double width, double height, LONG wrapMode,
                           int limit = 0);

 private:
  struct Paragraph {
    int start;
    int end;
    std::unique_ptr<QTextLayout> layout;
  };
  struct MeasureOnly {};
  CTextFrameLayout(const TextLayoutSource& source, double width, double height, MeasureOnly)
      : m_source(source), m_width(width), m_height(height) {}
  // Lays the text out with run heights scaled by factor; true when it fits the frame.
  bool Build(double factor, LONG wrapMode);
  double Tallest() const;

  const TextLayoutSource& m_source;
  double m_width;
  double m_height;
  double m_factor = 1;
  std::vector<Paragraph> m_paragraphs;
  QRectF m_bounds;
};

}  // namespace yvoImage
