// The text and image control's clipboard block: its size and layout, a round trip of runs and
// paragraph formats, and blocks that are cut short or lie about their counts and offsets, which
// give their plain text alone.
#include "controls/textimageclip.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

yvoImage::TextCharFormat Format(double height, COLORREF color) {
  yvoImage::TextCharFormat format;
  format.mask = 0xFFFFFFFFu;
  format.height = height;
  format.color = color;
  std::memcpy(format.faceName, u"Arial", sizeof(u"Arial"));
  return format;
}

yvoImage::TextParaFormat Para(int alignment) {
  yvoImage::TextParaFormat format;
  format.mask = 0xFFFFFFFFu;
  format.alignment = alignment;
  return format;
}

TextImageClip Sample() {
  TextImageClip clip;
  clip.text = u"Class\rof 2026";
  clip.runs = {{0, Format(12, 0x0000FF)}, {5, Format(9, 0)}};
  clip.paragraphs = {{0, Para(1)}, {5, Para(2)}};
  return clip;
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(value >> (8 * i));
}

TEST(TextImageClip, TheBlockHoldsTextRunsAndParagraphsAndReadsBack) {
  const TextImageClip clip = Sample();
  const std::vector<uint8_t> block = EncodeTextImageClip(clip);
  const size_t n = clip.text.size();
  ASSERT_EQ(block.size(), 2 * n + 10 + 100 * 2 + 20 * 2);
  EXPECT_EQ(block[2 * n], 0);
  EXPECT_EQ(block[2 * n + 1], 0);
  EXPECT_EQ(block[2 * n + 2], 2);            // the run count, right after the text's 0
  EXPECT_EQ(block[2 * n + 2 + 4 + 100], 5);  // the second run's offset
  TextImageClip back;
  ASSERT_TRUE(DecodeTextImageClip(block.data(), block.size(), back));
  EXPECT_EQ(back.text, clip.text);
  ASSERT_EQ(back.runs.size(), 2u);
  EXPECT_EQ(back.runs[1].first, 5u);
  EXPECT_EQ(back.runs[0].second.height, 12);
  EXPECT_EQ(back.runs[0].second.color, 0x0000FFu);
  ASSERT_EQ(back.paragraphs.size(), 2u);
  EXPECT_EQ(back.paragraphs[1].second.alignment, 2);
  // A block that the clipboard rounded up reads the same.
  std::vector<uint8_t> padded = block;
  padded.resize(block.size() + 16, 0xCC);
  ASSERT_TRUE(DecodeTextImageClip(padded.data(), padded.size(), back));
  EXPECT_EQ(back.runs.size(), 2u);
  // No text at all is ten bytes.
  EXPECT_EQ(EncodeTextImageClip(TextImageClip()).size(), 10u);
}

TEST(TextImageClip, EveryTruncationGivesThePlainTextOrNothingAndNeverReadsPastTheBlock) {
  const TextImageClip clip = Sample();
  const std::vector<uint8_t> block = EncodeTextImageClip(clip);
  const size_t textBytes = 2 * (clip.text.size() + 1);
  for (size_t size = 0; size < block.size(); ++size) {
    // A copy of exactly this size, so that a read past it is a fault the sanitizers see.
    std::vector<uint8_t> cut(block.begin(), block.begin() + size);
    TextImageClip back;
    const bool read = DecodeTextImageClip(cut.data(), cut.size(), back);
    EXPECT_EQ(read, size >= textBytes) << size;
    if (read) {
      EXPECT_EQ(back.text, clip.text) << size;
    }
    EXPECT_TRUE(back.runs.empty()) << size;
    EXPECT_TRUE(back.paragraphs.empty()) << size;
  }
}

TEST(TextImageClip, ABlockThatLiesAboutItsContentsGivesItsPlainText) {
  const TextImageClip clip = Sample();
  const std::vector<uint8_t> block = EncodeTextImageClip(clip);
  const size_t n = clip.text.size();
  const size_t runCount = 2 * n + 2;
  const size_t firstRun = runCount + 4;
  const size_t paraCount = firstRun + 200;
  const size_t firstPara = paraCount + 4;
  struct Lie {
    const char* what;
    size_t at;
    uint32_t value;
  };
  const Lie lies[] = {
      {"run count far beyond the block", runCount, 0xFFFFFFFFu},
      {"run count one too many", runCount, 3},
      {"paragraph count beyond the block", paraCount, 0x10000000u},
      {"run offset beyond the text", firstRun + 100, uint32_t(n + 1)},
      {"run offsets out of order", firstRun, 7},
      {"paragraph offset beyond the text", firstPara + 20, 0x7FFFFFFFu},
      {"a format record of the wrong size", firstRun + 4, 95},
      {"a paragraph record of the wrong size", firstPara + 4, 4000},
  };
  for (const Lie& lie : lies) {
    std::vector<uint8_t> bad = block;
    Put32(bad, lie.at, lie.value);
    TextImageClip back;
    ASSERT_TRUE(DecodeTextImageClip(bad.data(), bad.size(), back)) << lie.what;
    EXPECT_EQ(back.text, clip.text) << lie.what;
    EXPECT_TRUE(back.runs.empty()) << lie.what;
    EXPECT_TRUE(back.paragraphs.empty()) << lie.what;
  }
  // Text without its terminating 0 inside the block is no block at all.
  const std::vector<uint8_t> unterminated = {'A', 0, 'B', 0, 'C'};
  TextImageClip back;
  EXPECT_FALSE(DecodeTextImageClip(unterminated.data(), unterminated.size(), back));
  EXPECT_FALSE(DecodeTextImageClip(nullptr, 0, back));
}

}  // namespace
