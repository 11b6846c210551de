// Filled items drawn at 300 dpi: symbols read back by an independent reader (zbarimg), texts
// against a fixture drawn with the same fonts, fills by their colours.
#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>

#include "app/output/fill/filltest.h"
#include "imaging/raster.h"
#include "output/render.h"
#include "output/renderfill.h"

namespace renderdraw_test {

using filltest::Create;
using yvoImage::TYvoFrame;

constexpr int kDpi = 300;

// Takes an item the whole way from template to pixels: Draw puts it on a page, fills the page from
// the source and renders it, and Read passes the picture to the external reader.
class RenderDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fonts and text painting need the application object, so it has to exist before anything is
    // drawn.
    filltest::Gui();
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    ASSERT_TRUE(folder.isValid());
  }

  // A page of that size in inches holding the item over all of it, filled and drawn.
  QImage Draw(IUnknown* item, double width, double height, const TYvoFrame<>* frame = nullptr) {
    CComPtr<yvoImage::IImage> page = Create<yvoImage::IImage>(yvoImage::CLSID_DesignTemplate);
    yvoImage::ImageSize size{yvoImage::Inch, width, height, 0};
    EXPECT_EQ(S_OK, page->SetSize(&size));
    // A frame is placed by its centre, so half the width and height make it cover the page.
    const TYvoFrame<> whole{yvoImage::Inch, width / 2, height / 2, width, height, 0};
    CComQIPtr<yvoImage::IImageComposite> composite(page);
    EXPECT_EQ(S_OK, composite->AddItem(_variant_t(), nullptr, frame ? frame : &whole, nullptr, item));
    RenderApplyInfoSource(page, source, false, 0);
    // The cast cuts off decimals, so 0.5 is added to round to the nearest pixel: 1.5 inches give
    // 450.5, which becomes 450. A product a hair under 450 would otherwise lose a pixel.
    CComPtr<yvoImage::IRaster> raster =
        RenderImageToBitmap(nullptr, page, LONG(width * kDpi + 0.5), LONG(height * kDpi + 0.5));
    EXPECT_TRUE(raster);
    // EXPECT_TRUE does not end the function, so a null raster has to be caught here before it is
    // used.
    if (!raster) return QImage();
    return yvoImage::CRaster::FromInterface(raster)->Pixels().convertToFormat(QImage::Format_RGB32);
  }

  // What zbarimg reads in the picture, without its symbology prefix.
  std::string Read(const QImage& image) {
    // The counter gives every picture of a test its own file, so a reading cannot come from an
    // earlier symbol.
    const QString path = folder.filePath(QStringLiteral("symbol%1.png").arg(++m_count));
    EXPECT_TRUE(image.save(path));
    QStringList arguments{QStringLiteral("--raw"), QStringLiteral("-q")};
    arguments << path;
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), arguments);
    // This also fails when zbarimg is not installed or cannot start; the text read is then empty.
    EXPECT_TRUE(zbar.waitForFinished(30000));
    // The reader ends its output with a line break, which trimming removes. Blanks at the ends of
    // a symbol's text would go too, so expected texts must not rely on them.
    return zbar.readAllStandardOutput().trimmed().toStdString();
  }

  filltest::FakeSource source;
  QTemporaryDir folder;

 private:
  int m_count = 0;
};

TEST_F(RenderDrawTest, LinearBarcodesAreReadBackAsTheirFilledText) {
  struct Case {
    LONG symbology;
    const char16_t* text;
    const char* read;
  };
  source.fields[u"Code"] = u"4711";
  // In the second case the small letters come back as + pairs and the plus sign as /K, so "+x"
  // reads as "/K+X". In the last, A and B are Codabar's start and stop characters, and the reader
  // returns them with the text.
  const Case cases[] = {
      {0, u"LAB-@Code", "LAB-4711"},
      // The reader hands out the full-ASCII pairs as they are.
      {1, u"Lab @Code+x", "L+A+B 4711/K+X"},
      {2, u"Order #@Code/b", "Order #4711/b"},
      {3, u"0012@Code", "00124711"},
      {4, u"A31@Code$7B", "A314711$7B"},
  };
  for (const Case& c : cases) {
    auto barcode = Create<yvoImage::IBarcode>(yvoImage::CLSID_Barcode);
    ASSERT_EQ(S_OK, barcode->put_Symbology(c.symbology));
    BSTR text = SysAllocString(c.text);
    ASSERT_EQ(S_OK, barcode->put_Text(text));
    SysFreeString(text);
    // Centred on the 5 by 1.5 inch page, this leaves (5 - 4.6) / 2 = 0.2 inches, or 60 pixels, of
    // white on each side. Linear barcode readers need such a quiet zone to find the ends.
    const TYvoFrame<> frame{yvoImage::Inch, 2.5, 0.75, 4.6, 1.1, 0};
    EXPECT_EQ(c.read, Read(Draw(barcode, 5, 1.5, &frame))) << c.symbology;
  }
}

TEST_F(RenderDrawTest, QrCodeIsReadBackAsItsFilledText) {
  source.fields[u"Key"] = u"J-2026/0815";
  auto code = Create<yvoImage::IBarcode2D>(yvoImage::CLSID_Barcode2D);
  BSTR text = SysAllocString(u"https://example.org/job?key=@Key");
  ASSERT_EQ(S_OK, code->put_Text(text));
  SysFreeString(text);
  EXPECT_EQ("https://example.org/job?key=J-2026/0815", Read(Draw(code, 1.5, 1.5)));
}

TEST_F(RenderDrawTest, FountainFillShowsItsTwoColours) {
  auto fill = Create<yvoImage::IFill>(yvoImage::CLSID_Fill);
  ASSERT_EQ(S_OK, fill->put_Type(1));
  ASSERT_EQ(S_OK, fill->SetColors(RGB(255, 0, 0), RGB(0, 0, 255)));
  const QImage image = Draw(fill, 2, 1);
  ASSERT_EQ(QSize(600, 300), image.size());
  // Each channel may be off by up to 11, because the outermost pixels need not hold the exact end
  // colours and the middle falls between two steps.
  auto near = [](QRgb pixel, QRgb want) {
    return std::abs(qRed(pixel) - qRed(want)) < 12 && std::abs(qGreen(pixel) - qGreen(want)) < 12 &&
           std::abs(qBlue(pixel) - qBlue(want)) < 12;
  };
  EXPECT_TRUE(near(image.pixel(0, 150), qRgb(255, 0, 0)));
  EXPECT_TRUE(near(image.pixel(599, 150), qRgb(0, 0, 255)));
  // Halfway across, both colours are mixed evenly. Row 10 instead of the middle row shows that the
  // colour changes from left to right and not downwards.
  EXPECT_TRUE(near(image.pixel(300, 10), qRgb(128, 0, 128)));
}

TEST_F(RenderDrawTest, TextIsDrawnByItsRuns) {
  // The styles are fields themselves: the first switches on bold and red for the text after it,
  // the second switches bold off and returns to black.
  source.fields[u"Style"] = u"/B/C:255,0,0";
  source.fields[u"Normal"] = u"/B-/C:0,0,0";
  CComPtr<yvoImage::ITextContent> text = filltest::NewText(u"^Style^Bold ^Normal^text", u"Arial", 12);
  // Sized by its runs' points rather than from its frame.
  ASSERT_EQ(S_OK, CComQIPtr<yvoImage::ITextItem>(text)->SetSizeMode(0));
  const QImage drawn = Draw(text, 3, 0.5);
  ASSERT_EQ(QSize(900, 150), drawn.size());

  // The fixture: 12 points at 300 dpi are 50 pixels.
  QImage fixture(drawn.size(), QImage::Format_RGB32);
  fixture.fill(Qt::white);
  {
    QPainter painter(&fixture);
    // The item asks for Arial and the fixture for Liberation Sans, so the comparison holds only
    // where Arial resolves to that font.
    QFont bold(QStringLiteral("Liberation Sans"));
    bold.setPixelSize(50);
    bold.setBold(true);
    bold.setKerning(false);
    bold.setHintingPreference(QFont::PreferNoHinting);
    QFont normal = bold;
    normal.setBold(false);
    // Both runs stand on one baseline, set by the taller ascent; drawText takes the baseline, not
    // the top of the text.
    const double ascent = std::max(QFontMetricsF(bold).ascent(), QFontMetricsF(normal).ascent());
    painter.setFont(bold);
    painter.setPen(QColor(255, 0, 0));
    painter.drawText(QPointF(0, ascent), QStringLiteral("Bold "));
    // The advance includes the trailing blank, which a bounding box of the ink would leave out,
    // shifting the second run to the left.
    const double x = QFontMetricsF(bold).horizontalAdvance(QStringLiteral("Bold "));
    painter.setFont(normal);
    painter.setPen(QColor(0, 0, 0));
    painter.drawText(QPointF(x, ascent), QStringLiteral("text"));
  }
  int inked = 0, differing = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      const QRgb a = drawn.pixel(x, y), b = fixture.pixel(x, y);
      // Ink is counted in the fixture alone, soft edges included, so the limit below does not
      // depend on what was drawn.
      if (b != qRgb(255, 255, 255)) ++inked;
      if (std::abs(qRed(a) - qRed(b)) > 48 || std::abs(qGreen(a) - qGreen(b)) > 48 ||
          std::abs(qBlue(a) - qBlue(b)) > 48)
        ++differing;
    }
  }
  // Makes sure the fixture really holds text before its ink serves as the measure. Fewer than 2
  // percent as many pixels may differ: with 10000 inked, at most 199.
  ASSERT_GT(inked, 1000);
  EXPECT_LT(differing, inked / 50) << "inked " << inked;
}

}  // namespace renderdraw_test
