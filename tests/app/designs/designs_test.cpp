/*
 * Checks frame unit conversion against fixed pairs, then writes composite settings to a memory
 * archive and reads them back, also from a stream with a wrong schema and from one cut short.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/archive.h"
#include "core/convertframeunits.h"
#include "designs/composite.h"

namespace {

TEST(ConvertFrameUnits, Pairs) {
  const struct {
    double value;
    int from, to;
    long double expected;
  } cases[] = {
      {1, 3, 4, 25.4L},   {1, 3, 5, 1440.0L},
      {25.4, 4, 3, 1.0L}, {1, 4, 5, 56.69291338582677L},
      {1440, 5, 3, 1.0L}, {56.69291338582677, 5, 4, 1.0L},
      {7, 4, 4, 7.0L},    {7, 1, 3, 7.0L},
  };
  // 1 in unit 4 is 1440 / 25.4 = 56.6929 in unit 5. Equal units, and the pair from 1 to 3, return
  // the value unchanged.
  for (const auto& c : cases)
    EXPECT_NEAR(double(ConvertFrameUnits(c.value, c.from, c.to)), double(c.expected), 1e-9);
}

TEST(CompositeSettings, JobFileForm) {
  CCompositeSettings settings;
  settings.UnmatchedWhat = 2;
  settings.UnmatchedGetCopy = true;
  ArchiveMemory ar(4000);
  WriteCompositeSettings(ar, settings);
  // UnmatchedWhat, 2, as four bytes with the lowest first, then one byte for UnmatchedGetCopy.
  const std::vector<uint8_t> tail = {0x02, 0, 0, 0, 0x01};
  ASSERT_GT(ar.GetSize(), tail.size() + 2);
  EXPECT_EQ(ar.GetData()[0], 0x00);
  EXPECT_EQ(ar.GetData()[1], 0x01);
  EXPECT_EQ(std::vector<uint8_t>(ar.GetData() + ar.GetSize() - tail.size(), ar.GetData() + ar.GetSize()),
            tail);
  ar.Seek(0, 0);
  CCompositeSettings back;
  ReadCompositeSettings(ar, back);
  EXPECT_TRUE(back == settings);
  EXPECT_EQ(back.sort.keys[0].Type, 1);
  EXPECT_EQ(back.sort.keys[1].Type, 1);

  const std::vector<uint8_t> bad = {0x00, 0x02};
  ArchiveMemory badAr(bad.data(), 2);
  EXPECT_THROW(ReadCompositeSettings(badAr, back), Archive::BadSchema);
  // Dropping the last byte loses just the final flag, which must already raise EndOfFile.
  const std::vector<uint8_t> cut(ar.GetData(), ar.GetData() + ar.GetSize() - 1);
  ArchiveMemory cutAr(cut.data(), int(cut.size()));
  EXPECT_THROW(ReadCompositeSettings(cutAr, back), Archive::EndOfFile);
}

}  // namespace
