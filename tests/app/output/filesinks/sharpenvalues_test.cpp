/*
 * Checks that sharpening settings survive each way they are stored: as a binary archive record, as
 * profile keys and inside an image record. Two helpers turn a value into archive bytes and back,
 * so the archive tests can compare exact bytes or feed in damaged ones. The profile tests save,
 * load and read single keys to pin down section names and fallbacks. Strength falls back to 100 in
 * a newly built value but to 50 when loaded from a profile section without keys.
 */
#include "output/sharpenvalues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/archive.h"
#include "document/imageslist.h"
#include "outputtestenv.h"
#include "registry/profile.h"

namespace {

std::vector<BYTE> SharpenBytes(const SharpenValues& values) {
  ArchiveMemory ar(64);
  WriteSharpenValues(ar, values);
  return std::vector<BYTE>(ar.GetData(), ar.GetData() + ar.GetPosition());
}

SharpenValues SharpenFrom(const std::vector<BYTE>& bytes) {
  // An empty vector may return a null data pointer, so a real byte stands in while the length
  // stays 0.
  static const BYTE none = 0;
  ArchiveMemory ar(bytes.empty() ? &none : bytes.data(), int(bytes.size()));
  SharpenValues values;
  ReadSharpenValues(ar, values);
  return values;
}

class SharpenValuesTest : public ::testing::Test {
 protected:
  // Keys saved by one test would otherwise hide the defaults that another expects from an empty
  // section.
  void SetUp() override { outputtest::ResetPrintProfile(); }
};

TEST_F(SharpenValuesTest, ArchiveFormIsMarkerSchemaAndThreeValues) {
  const std::vector<BYTE> bytes = SharpenBytes({true, 5, 80});
  // Numbers are stored low byte first: 0x05 0x00 is kernel 5 and 0x50 0x00 is strength 80.
  EXPECT_EQ(bytes, std::vector<BYTE>({0x2A, 0x00, 0x01, 0x01, 0x05, 0x00, 0x50, 0x00}));
  const SharpenValues back = SharpenFrom(bytes);
  EXPECT_TRUE(back.On);
  EXPECT_EQ(back.Kernel, 5);
  EXPECT_EQ(back.Strength, 80);

  // Any minor version of schema 1 is read; the kernel is taken as stored.
  const SharpenValues minor = SharpenFrom({0x2A, 0xFF, 0x01, 0x00, 0x04, 0x00, 0x10, 0x00});
  EXPECT_FALSE(minor.On);
  EXPECT_EQ(minor.Kernel, 4);
  EXPECT_EQ(minor.Strength, 16);
}

TEST_F(SharpenValuesTest, DamagedRecordsAreRejected) {
  struct Case {
    std::vector<BYTE> bytes;
    bool badSchema;
  };
  // The first three records have full length, so only the marker or schema can fail them. The next
  // two break off before and inside the strength, and the last has no marker to read.
  const Case cases[] = {
      {{0x2B, 0x00, 0x01, 0x01, 0x05, 0x00, 0x50, 0x00}, true},
      {{0x00, 0x00, 0x01, 0x01, 0x05, 0x00, 0x50, 0x00}, true},
      {{0x2A, 0x00, 0x02, 0x01, 0x05, 0x00, 0x50, 0x00}, true},
      {{0x2A, 0x00, 0x01, 0x01, 0x05, 0x00}, false},
      {{0x2A, 0x00, 0x01, 0x01, 0x05, 0x00, 0x50}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    if (c.badSchema) {
      try {
        SharpenFrom(c.bytes);
        ADD_FAILURE() << "accepted a record starting " << int(c.bytes[0]);
      } catch (const Archive::BadSchema& e) {
        EXPECT_NE(e.Message().find("sharpenvalues"), std::string::npos) << e.Message();
      }
    } else {
      EXPECT_THROW(SharpenFrom(c.bytes), Archive::EndOfFile) << c.bytes.size();
    }
  }
}

TEST_F(SharpenValuesTest, ProfileSectionDefaultsDifferFromANewRecord) {
  const SharpenValues fresh;
  EXPECT_FALSE(fresh.On);
  EXPECT_EQ(fresh.Kernel, 3);
  EXPECT_EQ(fresh.Strength, 100);

  // Starting from values unlike the defaults shows that loading overwrites all three fields even
  // when no key exists.
  SharpenValues loaded{true, 7, 99};
  LoadSharpenValues(u"Print", loaded);
  EXPECT_FALSE(loaded.On);
  EXPECT_EQ(loaded.Kernel, 3);
  EXPECT_EQ(loaded.Strength, 50);

  SaveSharpenValues(u"Print", {true, 7, 20});
  // The free functions put the section under Sharpen, while the Save and Load members use the path
  // as given.
  EXPECT_EQ(GetProfileIntW(u"Sharpen\\Print", u"On", -1), 1);
  SharpenValues again;
  LoadSharpenValues(u"Print", again);
  EXPECT_TRUE(again.On);
  EXPECT_EQ(again.Kernel, 7);
  EXPECT_EQ(again.Strength, 20);
}

TEST_F(SharpenValuesTest, RecordLoadsAndSavesAnySection) {
  SharpenValues{true, 5, 80}.Save(u"Output\\Sharpen");
  EXPECT_EQ(GetProfileIntW(u"Output\\Sharpen", u"Kernel", -1), 5);
  SharpenValues loaded;
  loaded.Load(u"Output\\Sharpen");
  EXPECT_TRUE(loaded.On);
  EXPECT_EQ(loaded.Kernel, 5);
  EXPECT_EQ(loaded.Strength, 80);

  WriteProfileInt(u"Output\\Sharpen", u"Kernel", 9);
  loaded.Load(u"Output\\Sharpen");
  // A stored kernel of 9 loads as 3, whereas the archive reader above keeps even a 4.
  EXPECT_EQ(loaded.Kernel, 3);
  loaded.Load(u"Output\\Missing");
  EXPECT_EQ((std::vector<int>{loaded.On, loaded.Kernel, loaded.Strength}), (std::vector<int>{0, 3, 50}));
}

TEST_F(SharpenValuesTest, ImageRecordWithoutSettingsGivesTheDefaults) {
  CImageRecord record;
  record.StoredBlock.Value = 2;  // ignored while the flag is clear
  const IcmSettings none = IcmSettings::Get(record);
  EXPECT_EQ(none.orientation, 0u);
  EXPECT_FALSE(none.sharpen.On);
  EXPECT_EQ(none.sharpen.Strength, 100);

  IcmSettings set;
  set.orientation = 2;
  // Only one flip is set, so swapping the two on the way through the record would show.
  set.flipVertical = true;
  set.sharpen = {true, 7, 30};
  IcmSettings::Apply(record, set);
  EXPECT_NE(record.Flags & 0x2000, 0);
  const IcmSettings back = IcmSettings::Get(record);
  EXPECT_EQ(back.orientation, 2u);
  EXPECT_TRUE(back.flipVertical);
  EXPECT_FALSE(back.flipHorizontal);
  EXPECT_TRUE(back.sharpen.On);
  EXPECT_EQ(back.sharpen.Kernel, 7);
  EXPECT_EQ(back.sharpen.Strength, 30);
}

}  // namespace
