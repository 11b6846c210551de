// Texts laid out in their frames: alignment, wrapping, sizing and fitting, measured by the ink they
// leave on a white page (Liberation fonts stand for the design's faces).
#include "imaging/textlayout.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <cstring>
#include <string>

#include "afx/gdi.h"
#include "com/atlbase.h"
#include "com/comptr.h"
#include "imaging/designimage.h"
#include "imaging/effects.h"
#include "imaging/textcontent.h"
#include "imaging/textitem.h"

namespace {

using namespace yvoImage;

void TextsGui() {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = qGuiApp ? qGuiApp : new QGuiApplication(argc, argv);
  (void)app;
  ASSERT_EQ(S_OK, RegisterEngineClasses());
}

template <class T>
CComPtr<T> TextsAs(IUnknown* object) {
  CComPtr<T> result;
  if (object) object->QueryInterface(uuidof<T>(), reinterpret_cast<void**>(&result));
  return result;
}

struct TextSpec {
  std::u16string text;
  LONG alignment = 0;
  double relativeHeight = 0;  // 0: the size mode stays automatic
  LONG fit = kTextFitNone;
  LONG wrap = kTextWrapWords;
  const char16_t* face = u"Arial";
  LONG fontHeight = 256;
};

CComPtr<ITextItem> TextsMake(const TextSpec& spec) {
  CComPtr<ITextItem> text;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_Text, nullptr, CLSCTX_ALL, uuidof<ITextItem>(),
                                   reinterpret_cast<void**>(&text)));
  TextFontRecord font;
  font.height = spec.fontHeight;
  std::char_traits<char16_t>::copy(font.faceName, spec.face, std::char_traits<char16_t>::length(spec.face));
  EXPECT_EQ(S_OK, text->SetFont(&font));
  BSTR chars = SysAllocStringLen(spec.text.data(), UINT(spec.text.size()));
  EXPECT_EQ(S_OK, text->SetText(chars, LONG(spec.text.size())));
  SysFreeString(chars);
  if (spec.relativeHeight > 0) {
    const TextSizeUnit height{Relative, spec.relativeHeight};
    EXPECT_EQ(S_OK, text->SetSizeMode(0));
    EXPECT_EQ(S_OK, text->SetTextHeight(&height));
  }
  TextParaFormat para;
  para.mask = kParaAlignment;
  para.alignment = spec.alignment;
  EXPECT_EQ(S_OK, TextsAs<ITextParagraphs>(text)->SetParaFormat(0, LONG(spec.text.size()) + 1, &para));
  EXPECT_EQ(S_OK, TextsAs<IImageTextFit>(text)->SetFitMode(spec.fit));
  EXPECT_EQ(S_OK, TextsAs<ITextLayout>(text)->SetWrapMode(spec.wrap));
  return text;
}

// A 4 x 2 inch page drawn at 50 pixels an inch; the text's frame is 3 x 1 inch around (2, 1),
// pixels 25 to 175 across and 25 to 75 down.
constexpr int kTextsDpi = 50;
const QRect kTextsFrame(25, 25, 150, 50);

CComPtr<IImage> TextsPage(IUnknown* text, double frameWidth = 3, double frameHeight = 1) {
  CComPtr<IImage> page;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_CompositeImage, nullptr, CLSCTX_ALL, uuidof<IImage>(),
                                   reinterpret_cast<void**>(&page)));
  const ImageSize size{Inch, 4, 2, 0};
  EXPECT_EQ(S_OK, page->SetSize(&size));
  VARIANT end;
  VariantInit(&end);
  const TYvoFrame<> place{Inch, 2, 1, frameWidth, frameHeight, 0};
  EXPECT_EQ(S_OK, TextsAs<IImageComposite>(page)->AddItem(end, nullptr, &place, nullptr, text));
  return page;
}

QImage TextsDraw(IImage* page) {
  const int width = 4 * kTextsDpi, height = 2 * kTextsDpi;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  PatBlt(dc, 0, 0, width, height, WHITENESS);
  const RECT target{0, 0, width, height};
  EXPECT_EQ(S_OK, page->Draw(dc, &target, nullptr, SRCCOPY));
  SelectObject(dc, previous);
  QImage picture = afx::BitmapImage(bitmap);
  DeleteDC(dc);
  DeleteObject(bitmap);
  return picture.convertToFormat(QImage::Format_RGB32);
}

// The box of the dark pixels, and how many separate bands of rows hold them.
struct TextsInk {
  QRect box;
  int bands = 0;
};

TextsInk TextsInkOf(const QImage& picture) {
  TextsInk ink;
  bool previous = false;
  for (int y = 0; y < picture.height(); ++y) {
    bool any = false;
    for (int x = 0; x < picture.width(); ++x) {
      if (qGray(picture.pixel(x, y)) >= 128) continue;
      any = true;
      ink.box = ink.box.united(QRect(x, y, 1, 1));
    }
    if (any && !previous) ++ink.bands;
    previous = any;
  }
  return ink;
}

TEST(EngineTextLayoutTest, ParagraphsAlignAndWrapInsideTheirFrame) {
  TextsGui();
  const std::u16string longName = u"Alexandra Bernadette Christiansen-Montgomery";
  struct Case {
    const char* what;
    TextSpec spec;
    int anchor;  // -1 left edge, 0 centre, 1 right edge, 2 both edges
    int bands;   // at least
  } cases[] = {
      {"left", {u"Anna Lee", 0, 0.4}, -1, 1},
      {"centre", {u"Anna Lee", 1, 0.4}, 0, 1},
      {"right", {u"Anna Lee", 2, 0.4}, 1, 1},
      {"wrapped, centred", {longName, 1, 0.3}, 0, 2},
      {"wrapped, justified", {u"one two three four five six seven eight nine ten", 3, 0.3}, 2, 2},
  };
  const int slack = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CComPtr<IImage> page = TextsPage(TextsMake(c.spec));
    const QImage picture = TextsDraw(page);
    const TextsInk ink = TextsInkOf(picture);
    ASSERT_FALSE(ink.box.isEmpty());
    EXPECT_TRUE(kTextsFrame.contains(ink.box))
        << ink.box.x() << "," << ink.box.y() << " " << ink.box.width() << "x" << ink.box.height();
    if (c.bands == 1) {
      EXPECT_EQ(ink.bands, 1);
    } else {
      EXPECT_GE(ink.bands, c.bands);
    }
    if (c.anchor == -1 || c.anchor == 2) {
      EXPECT_LE(ink.box.left() - kTextsFrame.left(), slack);
    }
    if (c.anchor == 1 || c.anchor == 2) {
      EXPECT_LE(kTextsFrame.right() - ink.box.right(), slack);
    }
    if (c.anchor == 0) {
      EXPECT_LE(std::abs(ink.box.center().x() - kTextsFrame.center().x()), slack);
    }
    if (c.anchor == -1) {
      EXPECT_GT(kTextsFrame.right() - ink.box.right(), slack);
    }
    // The same text gives the same pixels.
    const QImage again = TextsDraw(page);
    EXPECT_EQ(0, std::memcmp(picture.constBits(), again.constBits(), size_t(picture.sizeInBytes())));
  }
}

TEST(EngineTextLayoutTest, ShrinkToFitShrinksALongNameIntoItsFrame) {
  TextsGui();
  const std::u16string name = u"Maximilian-Alexander-Wolfgang";
  TextSpec spec{name, 0, 0.6, kTextFitNone, kTextWrapNone};
  const TextsInk overflowing = TextsInkOf(TextsDraw(TextsPage(TextsMake(spec))));
  // Cut at the frame's right edge.
  EXPECT_GE(overflowing.box.right(), kTextsFrame.right() - 1);
  spec.fit = kTextFitShrink;
  const TextsInk shrunk = TextsInkOf(TextsDraw(TextsPage(TextsMake(spec))));
  EXPECT_TRUE(kTextsFrame.contains(shrunk.box));
  EXPECT_LT(shrunk.box.right(), kTextsFrame.right() - 1);
  EXPECT_LT(shrunk.box.height(), overflowing.box.height());
  // A short name is left as large as it is.
  spec.text = u"Li";
  const TextsInk small = TextsInkOf(TextsDraw(TextsPage(TextsMake(spec))));
  spec.fit = kTextFitNone;
  const TextsInk unfitted = TextsInkOf(TextsDraw(TextsPage(TextsMake(spec))));
  EXPECT_EQ(small.box, unfitted.box);
  // Growing makes it as large as the frame allows.
  spec.fit = kTextFitGrow;
  const TextsInk grown = TextsInkOf(TextsDraw(TextsPage(TextsMake(spec))));
  EXPECT_GT(grown.box.height(), unfitted.box.height());
  EXPECT_TRUE(kTextsFrame.contains(grown.box));
}

// Texts the design code makes carry a height of 256 in the automatic size mode: they are sized
// from their frame, not drawn at 256 points, at the largest size that fits.
TEST(EngineTextLayoutTest, AutomaticSizeTakesTheLargestSizeThatFits) {
  TextsGui();
  enum Bound { Height, Width, Lines };
  struct Case {
    const char16_t* text;
    const char16_t* face;
    LONG wrap;
    Bound bound;
  } cases[] = {
      {u"Anna", u"Times New Roman", kTextWrapWords, Height},
      {u"Anna", u"Courier New", kTextWrapWords, Height},
      {u"Bartholomew Fitzgerald-Worthington", u"Times New Roman", kTextWrapNone, Width},
      {u"Anna, Ben, Carla, Dominic, Emma, Felix, Greta, Hugo, Ida, Jonas, Karla, Leo, Mia", u"Arial",
       kTextWrapWords, Lines},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(QString::fromUtf16(c.text).toUtf8().constData()));
    TextSpec spec{c.text};
    spec.face = c.face;
    spec.wrap = c.wrap;
    const TextsInk ink = TextsInkOf(TextsDraw(TextsPage(TextsMake(spec))));
    ASSERT_FALSE(ink.box.isEmpty());
    EXPECT_TRUE(kTextsFrame.contains(ink.box));
    if (c.bound == Height) {
      EXPECT_GT(ink.box.height(), kTextsFrame.height() / 2);
    } else if (c.bound == Width) {
      EXPECT_EQ(ink.bands, 1);
      EXPECT_GT(ink.box.width(), kTextsFrame.width() * 8 / 10);
    } else {
      EXPECT_GE(ink.bands, 2);
      EXPECT_GT(ink.box.height(), kTextsFrame.height() * 6 / 10);
    }
  }
}

TEST(EngineTextLayoutTest, CaptionFitMeasuresWithTheDrawnLayout) {
  TextsGui();
  auto measure = [](const std::u16string& text, RECT device, LONG wrap = kTextWrapNone) {
    TextSpec spec{text};
    spec.wrap = wrap;
    double height = -1;
    EXPECT_EQ(S_OK,
              TextsAs<IImageTextFit>(TextsMake(spec))->MeasureFit(nullptr, &device, nullptr, 0, &height));
    return height;
  };
  // Height-bound: two lines share the height; the rectangle's scale does not matter.
  const double one = measure(u"Ab", {0, 0, 100000, 1000});
  const double two = measure(u"Ab\rCd", {0, 0, 100000, 1000});
  EXPECT_NEAR(two / one, 0.5, 0.02);
  EXPECT_NEAR(measure(u"Ab", {0, 0, 10000000, 100000}) / one, 100, 2);
  // Width-bound: twice the characters, half the height.
  const double narrow = measure(u"AbAb", {0, 0, 1000, 100000});
  EXPECT_NEAR(measure(u"AbAbAbAb", {0, 0, 1000, 100000}) / narrow, 0.5, 0.03);
  // A measured height given back as a fraction of the caption's height fits the caption.
  const std::u16string name = u"Christopher Montgomery";
  const double fitted = measure(name, {0, 0, 150, 50});
  TextSpec spec{name, 0, fitted / 50};
  const TextsInk ink = TextsInkOf(TextsDraw(TextsPage(TextsMake(spec))));
  EXPECT_TRUE(kTextsFrame.contains(ink.box));
  EXPECT_GT(ink.box.width(), kTextsFrame.width() * 8 / 10);
}

TEST(EngineTextLayoutTest, LayoutSettingsSurviveCopies) {
  TextsGui();
  TextSpec spec{u"one two three four five six seven eight nine ten", 2, 0.3, kTextFitShrink};
  CComPtr<ITextItem> text = TextsMake(spec);
  ASSERT_EQ(S_OK, TextsAs<ITextLayout>(text)->SetVerticalAlignment(2));
  CComPtr<IImage> copy;
  ASSERT_EQ(S_OK, TextsAs<IImage>(text)->Clone(&copy));
  const QImage original = TextsDraw(TextsPage(text)), copied = TextsDraw(TextsPage(copy));
  EXPECT_EQ(0, std::memcmp(original.constBits(), copied.constBits(), size_t(original.sizeInBytes())));
  // Bottom-aligned and right-aligned.
  const TextsInk ink = TextsInkOf(copied);
  EXPECT_LE(kTextsFrame.bottom() - ink.box.bottom(), 16);
  EXPECT_LE(kTextsFrame.right() - ink.box.right(), 4);
  TextParaFormat para;
  ASSERT_EQ(S_OK, TextsAs<ITextParagraphs>(copy)->GetParaFormat(0, 1, &para));
  EXPECT_EQ(para.alignment, 2);
  LONG fit = -1;
  ASSERT_EQ(S_OK, TextsAs<IImageTextFit>(copy)->GetFitMode(&fit));
  EXPECT_EQ(fit, kTextFitShrink);
}

}  // namespace

namespace {

int TextsCount(const QImage& picture, QRgb colour) {
  int count = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) count += picture.pixel(x, y) == colour;
  return count;
}

TEST(EngineTextLayoutTest, TextsDrawTheirEffects) {
  TextsGui();
  TextSpec spec{u"HH", 1, 0.6};
  CComPtr<ITextItem> text = TextsMake(spec);
  const QRgb blue = qRgb(0, 0, 255);
  EXPECT_EQ(TextsCount(TextsDraw(TextsPage(text)), blue), 0);
  CComPtr<IDropShadowEffect> shadow;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DropShadowEffect, nullptr, CLSCTX_ALL, uuidof<IDropShadowEffect>(),
                                   reinterpret_cast<void**>(&shadow)));
  shadow->put_Opacity(1), shadow->put_Angle(0), shadow->put_Color(RGB(0, 0, 255)), shadow->put_Units(Inch);
  shadow->put_Distance(0.1f), shadow->put_Size(0), shadow->put_Spread(0);
  ASSERT_EQ(S_OK, TextsAs<IEffectList>(text)->Add(TextsAs<IEffect>(shadow)));
  // The shadow shows to the right of each stem of the letters.
  EXPECT_GT(TextsCount(TextsDraw(TextsPage(text)), blue), 50);
}

}  // namespace

namespace {

// One run of text in Arial, centred in its frame, at its size in points.
TextLayoutSource TextsCentred(const std::u16string& text, double points) {
  TextLayoutSource source;
  source.chars = text;
  TextCharFormat format;
  format.height = points;
  format.weight = 400;
  std::char_traits<char16_t>::copy(format.faceName, u"Arial", 5);
  source.runs.push_back({0, int(text.size()), format});
  TextParaFormat para;
  para.mask = kParaAlignment;
  para.alignment = 1;
  source.paragraphs[0] = para;
  source.sizeMode = 0;
  return source;
}

QImage TextsDrawLayout(const TextLayoutSource& source, int width, int height, double pixelsPerPoint) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  const CTextFrameLayout layout(source, width, height, pixelsPerPoint);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  layout.Draw(painter);
  return image;
}

}  // namespace

// A caption large enough to be drawn as outlines (83 pixels high at 300 dots an inch) comes out
// the same whatever the thread drew before it: here smaller texts, whose glyphs the font engine
// renders at fractions of a pixel.
TEST(EngineTextLayoutTest, ALargeTextDrawsAlikeWhateverWasDrawnBeforeIt) {
  TextsGui();
  const double perPoint = 300.0 / 72;
  const TextLayoutSource caption = TextsCentred(u"Class 4A", 20);
  const QImage first = TextsDrawLayout(caption, 2101, 180, perPoint);
  QImage blank(first.size(), first.format());
  blank.fill(Qt::transparent);
  ASSERT_FALSE(first == blank);
  const TextLayoutSource small = TextsCentred(u"Amelia Archer", 9);
  for (const int width : {401, 402, 403, 404}) {
    SCOPED_TRACE(width);
    TextsDrawLayout(small, width, 60, perPoint);
    EXPECT_TRUE(TextsDrawLayout(caption, 2101, 180, perPoint) == first);
  }
}
