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

// Extended Code 39 writes each character outside plain Code 39 as a pair of plain ones, by the
// full-ASCII table; the cases are the edges of its ranges.
TEST(LinearBarcodeTest, ExtendedCode39WritesEachCharacterAsItsFullAsciiPair) {
  struct Case {
    char16_t character;
    const char16_t* plain;
  };
  const Case cases[] = {
      {0, u"%U"},   {1, u"$A"},   {25, u"$Y"},  {26, u"$Z"},  {27, u"%A"},  {31, u"%E"},  {' ', u" "},
      {'!', u"/A"}, {',', u"/L"}, {'-', u"-"},  {'.', u"."},  {'/', u"/O"}, {'0', u"0"},  {'9', u"9"},
      {':', u"/Z"}, {';', u"%F"}, {'?', u"%J"}, {'@', u"%V"}, {'A', u"A"},  {'Z', u"Z"},  {'[', u"%K"},
      {'_', u"%O"}, {'`', u"%W"}, {'a', u"+A"}, {'z', u"+Z"}, {'{', u"%P"}, {'~', u"%S"}, {127, u"%T"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> expected = yvoImage::EncodeLinearBarcode(yvoImage::kCode39, c.plain);
    ASSERT_FALSE(expected.empty()) << int(c.character);
    EXPECT_EQ(yvoImage::EncodeLinearBarcode(yvoImage::kCode39Extended, std::u16string(1, c.character)),
              expected)
        << int(c.character);
  }
}

}  // namespace barcodes_test
