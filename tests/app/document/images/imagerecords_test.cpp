/*
 * Checks the value rules behind an image record: how database columns become crop, colour,
 * orientation, status and id values, how chroma keys compare and parse, and how copied records
 * share their views. The conversion tests pass literal inputs through free functions and compare
 * the results with expected values written beside them, several from a table of cases. No job file
 * or database is opened, and the tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "document/chromakey.h"
#include "document/images/colorcorrectlut.h"
#include "document/images/imagerowvalues.h"
#include "document/imageslist.h"

namespace {

// The expected values passed in are already within the limits, so clamping on construction would
// leave them as written.
CColorCorrect CC(int r, int g, int b, int i, int c, int s) { return CColorCorrect{r, g, b, i, c, s}; }

}  // namespace

// The range test looks at values rounded to two decimals: crops within -1.5 to 1.5, scale within
// 0.15 to 5. If all three pass, the rounded values are used, so 0.149 gives 0.15. If one fails,
// the raw values are clamped instead, which is why -0.005 stays unrounded beside the crop of -1.6.
TEST(ImageRecords, CropAndScaleRoundOnlyWhenEverythingIsInRange) {
  struct Case {
    double x, y, scale;
    double ex, ey, escale;
  } cases[] = {
      {0.004, 0, 1.0, 0, 0, 1.0},
      {2.004, 0.123, 1.0, 1.5, 0.123, 1.0},  // one out of range: nothing is rounded
      {0, 0, 0.149, 0, 0, 0.15},
      {0, 0, 0.144, 0, 0, 0.15},  // rounds to 0.14, so the unrounded value is clamped
      {-0.005, -1.6, 6.0, -0.005, -1.5, 5.0},
      {-0.125, 1.499, 4.996, -0.13, 1.5, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.scale);
    CCropScale cs = CropScaleFromColumns(c.x, c.y, c.scale, std::nullopt, std::nullopt);
    EXPECT_DOUBLE_EQ(c.ex, cs.CropX);
    EXPECT_DOUBLE_EQ(c.ey, cs.CropY);
    EXPECT_DOUBLE_EQ(c.escale, cs.Scale);
    EXPECT_FALSE(cs.Flag);
    EXPECT_EQ(1, cs.Value1);
    EXPECT_EQ(1, cs.Value2);
  }
  // The last two columns count only as a pair. With both present the flag is set; with 4 alone the
  // 4 is dropped and the value returns to its default of 1.
  CCropScale trimmed = CropScaleFromColumns(0, 0, 1, 4, 6);
  EXPECT_TRUE(trimmed.Flag);
  EXPECT_EQ(4, trimmed.Value1);
  EXPECT_EQ(6, trimmed.Value2);
  CCropScale half = CropScaleFromColumns(0, 0, 1, 4, std::nullopt);
  EXPECT_FALSE(half.Flag);
  EXPECT_EQ(1, half.Value1);
}

// The limits differ by position: the first four values run from -40 to 40, the fifth from -20 to
// 20, and the sixth from -20 to 40. So 41 in sixth place becomes 40, while -21 there becomes -20.
TEST(ImageRecords, ColourCorrectionClampsAsAWhole) {
  struct Case {
    int32_t in[6];
    CColorCorrect out;
  } cases[] = {
      {{40, -40, 0, 40, 20, 40}, CC(40, -40, 0, 40, 20, 40)},
      {{1, 2, 3, 4, 5, 41}, CC(1, 2, 3, 4, 5, 40)},
      {{0, 0, 0, 0, 21, 0}, CC(0, 0, 0, 0, 20, 0)},
      {{-41, 50, 0, -99, -21, -21}, CC(-40, 40, 0, -40, -20, -20)},
  };
  for (const Case& c : cases) {
    const int32_t* i = c.in;
    EXPECT_EQ(c.out, CColorCorrect(i[0], i[1], i[2], i[3], i[4], i[5]));
  }
  // Database doubles are truncated toward zero before the test.
  EXPECT_EQ(CC(40, -40, 0, 0, 20, -20), ColorCorrectFromColumns(40.9, -40.9, 0.5, -0.5, 20.99, -20.99));
}

TEST(ImageRecords, ChromaKeyEqualityLooksAtTheFieldsOfItsKind) {
  CChromaKey a, b;
  a.Mode = b.Mode = 1;
  a.Profile = b.Profile = "Green";
  a.Param2 = 5;
  EXPECT_TRUE(a == b);  // kind 1: parameters do not count
  b.Profile = "green";
  EXPECT_FALSE(a == b);  // profiles compare exactly

  CChromaKey c, d;
  c.Profile = "one";
  d.Profile = "two";
  EXPECT_TRUE(c == d);  // kind 0: the profile does not count
  d.Param5 = 0.06f;
  EXPECT_FALSE(c == d);

  // These keys keep the default kind, where the regions and the on switch count too. The two lists
  // have equal length and differ in one last number, so comparing sizes alone would not pass.
  CChromaKey e, f;
  e.Opaque = {{1, 0, 0, 5, 5}};
  EXPECT_FALSE(e == f);
  f.Opaque = {{1, 0, 0, 5, 6}};
  EXPECT_FALSE(e == f);
  f.Opaque = e.Opaque;
  EXPECT_TRUE(e == f);
  f.On = true;
  EXPECT_FALSE(e == f);
}

// Numbers are taken in groups of five, a leading value and four coordinates. An incomplete group
// yields nothing, so "1 2 3" gives 0, and the group 2 1 1 1 1 in the first text is not counted.
TEST(ImageRecords, ChromaKeyRegionParsing) {
  struct Case {
    const char* text;
    size_t count;
  } cases[] = {
      {" 1 0 0 10 10 0 5 5 20 20 2 1 1 1 1", 2},
      {"1 2 3", 0},
      {" 0 1 1 2 2 -1 0 0 1 1 1 0 0 1 1", 1},  // a negative first value ends the list
      {"1\t0\r\n0 5x 6", 1},                   // "5x" reads as 5
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.count, ParseChromaKeyRegions(c.text).size()) << c.text;
  EXPECT_EQ((CChromaKeyRegion{1, 0, 0, 5, 6}), ParseChromaKeyRegions("1\t0\r\n0 5x 6")[0]);
}

// In a PNG the colour type is byte 25, after the signature, the chunk head, width, height and bit
// depth. A buffer of 26 bytes is therefore the shortest that can be judged, and 25 bytes give
// false. Types 4 and 6 carry an alpha channel.
TEST(ImageRecords, ThumbnailAlphaBit) {
  auto png = [](BYTE colourType, size_t length) {
    std::vector<BYTE> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0,          13, 'I', 'H', 'D',
                           'R',  0,   0,   0,   1,    0,    0,    0,    1, 8, colourType, 0,  0,   0};
    b.resize(length);
    return b;
  };
  struct Case {
    std::vector<BYTE> bytes;
    bool alpha;
  } cases[] = {
      {png(6, 29), true}, {png(4, 26), true}, {png(2, 29), false}, {png(6, 25), false}, {png(3, 29), false}};
  for (const Case& c : cases) EXPECT_EQ(c.alpha, ThumbnailHasAlpha(c.bytes.data(), c.bytes.size()));
  std::vector<BYTE> jpeg = png(6, 29);
  jpeg[1] = 'X';
  EXPECT_FALSE(ThumbnailHasAlpha(jpeg.data(), jpeg.size()));

  // Only the thumbnail is set in this row. Flags passed in are kept and the alpha bit is added to
  // them, and having a thumbnail is enough to avoid the no-picture flag.
  ImageStatusColumns row;
  std::vector<BYTE> alpha = png(6, 29);
  row.thumbnail = alpha.data();
  row.thumbnailLength = alpha.size();
  EXPECT_EQ(kImageThumbnailAlpha | kImageHasIcmSettings, ImageStatusFlags(kImageHasIcmSettings, row));
}

TEST(ImageRecords, StatusFlagsFromARow) {
  ImageStatusColumns none;
  EXPECT_EQ(kImageNoPicture, ImageStatusFlags(0, none));

  ImageStatusColumns row;
  row.fileNameNull = false;
  row.fileName = u"a.jpg";
  row.isOff = row.isTagged = row.isInLab = row.backgroundOn = true;
  row.preference = 2;
  const int32_t flags = ImageStatusFlags(0, row);
  EXPECT_EQ(0x8000 | 0x2 | 0x4 | 0x100 | 0x400 | 0x20, flags);
  // A stored preference answers for its own number alone, so 2 must not also read as 0, 1 or 3.
  for (int p = 0; p < 4; ++p) EXPECT_EQ(p == 2, HasPreference(flags, p)) << p;
}

// Orientations outside 0 to 3 fall back to 0. An id text of 22 characters passes through
// unchanged, while a shorter one is replaced by a 22-character digest that must be the same on
// each call.
TEST(ImageRecords, OrientationAndGid) {
  EXPECT_EQ(3, ImageOrientationFromColumn(3));
  EXPECT_EQ(0, ImageOrientationFromColumn(4));
  EXPECT_EQ(0, ImageOrientationFromColumn(-1));
  EXPECT_EQ(CStringA("abcdefghijklmnopqrstuv"), ImageGidText("abcdefghijklmnopqrstuv"));
  CStringA digest = ImageGidText("12345");
  EXPECT_EQ(22, digest.GetLength());
  EXPECT_EQ(digest, ImageGidText("12345"));
  EXPECT_NE(digest, ImageGidText("12346"));
}

TEST(ImageRecords, CopiesShareViewsUntilOneChanges) {
  CImageRecord a;
  a.ViewCropScale.Set(u"front", CCropScale(0.1, 0.2, 1.5));
  a.Flags = 0x2000;
  CImageRecord b = a;
  // Writing through the copy must give it a table of its own; otherwise "back" would appear in the
  // first record as well.
  b.ViewCropScale.Set(u"back", CCropScale(0, 0, 2));
  EXPECT_EQ(1u, a.ViewCropScale.Get().size());
  EXPECT_EQ(2u, b.ViewCropScale.Get().size());
  EXPECT_EQ(0x2000, b.Flags);
  // Self-assignment must not release the views before they are taken over again.
  a = a;
  EXPECT_EQ(1u, a.ViewCropScale.Get().size());
}
