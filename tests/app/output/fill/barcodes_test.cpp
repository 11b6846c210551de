#include "imaging/barcodes.h"

#include <gtest/gtest.h>

#include <numeric>

namespace barcodes_test {

int Modules(const std::vector<uint8_t>& widths) { return std::accumulate(widths.begin(), widths.end(), 0); }

TEST(LinearBarcodeTest, TextsASymbologyCannotCarryGiveNoBars) {
  struct Case {
    int32_t symbology;
    const char16_t* text;
  };
  const Case refused[] = {
      {yvoImage::kCode39, u"abc"},
      {yvoImage::kCode39, u"A*B"},
      {yvoImage::kCode39Extended, u"\u00e9"},
      {yvoImage::kCode128, u"caf\u00e9"},
      {yvoImage::kCode128, u"tab\t"},
      {yvoImage::kInterleaved2of5, u"12a4"},
      {yvoImage::kInterleaved2of5, u""},
      {yvoImage::kCodabar, u"A1A1A"},
      {yvoImage::kCodabar, u"12E"},
      {9, u"123"},
  };
  for (const Case& c : refused)
    EXPECT_TRUE(yvoImage::EncodeLinearBarcode(c.symbology, c.text).empty()) << c.symbology;
}

TEST(LinearBarcodeTest, SymbolsHaveTheirWidths) {
  // Code 39: start, one character and stop, nine elements each and a gap between them.
  EXPECT_EQ(29u, yvoImage::EncodeLinearBarcode(yvoImage::kCode39, u"A").size());
  // Every Code 128 symbol is 11 modules wide, the stop 13: start, character, check and stop.
  for (char16_t c = 32; c < 128; ++c)
    EXPECT_EQ(46, Modules(yvoImage::EncodeLinearBarcode(yvoImage::kCode128, std::u16string(1, c)))) << int(c);
  // An odd count of digits gets a leading zero: start, two pairs of ten elements, stop.
  EXPECT_EQ(yvoImage::EncodeLinearBarcode(yvoImage::kInterleaved2of5, u"0123"),
            yvoImage::EncodeLinearBarcode(yvoImage::kInterleaved2of5, u"123"));
  EXPECT_EQ(27u, yvoImage::EncodeLinearBarcode(yvoImage::kInterleaved2of5, u"123").size());
  // Codabar without its own start and stop gets A at both ends.
  EXPECT_EQ(yvoImage::EncodeLinearBarcode(yvoImage::kCodabar, u"A12A"),
            yvoImage::EncodeLinearBarcode(yvoImage::kCodabar, u"12"));
}

}  // namespace barcodes_test
