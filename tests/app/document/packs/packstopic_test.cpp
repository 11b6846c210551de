// The document's packs: the registry's layouts and plates with the job file's pack sets, which
// the program profile keeps.
#include <gtest/gtest.h>

#include "../../orders/fixturebytes.h"
#include "core/archive.h"
#include "designs/designs.h"
#include "document/documentvoj.h"
#include "orders/packs.h"
#include "registry/profile.h"

namespace {

FixtureBytes PackSetsValue() {
  FixtureBytes f;
  f.w(0x0100).l(2);
  f.w(0x0100).id("S1").s("Portraits").l(1).id("Layout A").s("A").s("1");
  f.w(0x0100).id("").s("Nameless").l(0);
  return f;
}

class PacksTopicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test keeps its own profile, so a value written by one is not read by another.
    key =
        CString(u"Velmora Packs ") + CString(::testing::UnitTest::GetInstance()->current_test_info()->name());
    AfxProfile().SetRegistryKey(key.GetString());
    CDesigns& designs = backEnd.GetDesigns();
    DesignReference layout = DesignReference::FromFile(u"/designs/layout a.yvd");
    designs.PackLayoutDesigns().Add(u"Layout A", layout, u"Layout A description", u"KA", u"PA", u"SA", u"",
                                    u"item");
    designs.PlateDesigns().Add(u"Plate P", DesignReference::FromFile(u"/designs/plate p.yvd"), u"Plate P",
                               u"KP", u"PP", u"SP", u"", u"");
  }
  void WriteValue(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> copy = bytes;
    WriteProfileBinary(u"General", u"Packs", copy.data(), UINT(copy.size()));
  }

  CString key;
  CTheDocumentVOJ backEnd{nullptr};
};

TEST_F(PacksTopicTest, WithoutTheProfileValueThereArePacksButNoSets) {
  CPacks& packs = backEnd.GetPacks();
  EXPECT_TRUE(packs.GetSets().empty());
  ASSERT_EQ(packs.GetPacks().size(), 1u);
  EXPECT_EQ(packs.GetPacks()[0].designReference, CString(u"/designs/layout a.yvd"));
  EXPECT_EQ(packs.GetPacks()[0].description, CString(u"Layout A description"));
  EXPECT_TRUE(backEnd.HasPack(u"layout a"));
  EXPECT_FALSE(backEnd.HasPack(u""));
  EXPECT_TRUE(backEnd.HasNamedEntry(u""));
  EXPECT_TRUE(backEnd.HasNamedEntry(u"PLATE P"));
  EXPECT_FALSE(backEnd.HasNamedEntry(u"Plate Q"));
}

TEST_F(PacksTopicTest, SetsLoadOncePerDesignCollectionWithStableIds) {
  WriteValue(PackSetsValue().Bytes());
  CPacks& packs = backEnd.GetPacks();
  ASSERT_EQ(packs.GetSets().size(), 2u);
  EXPECT_EQ(packs.GetSets()[0].id, CString(u"S1"));
  const CString derived = packs.GetSets()[1].id;
  EXPECT_EQ(derived.GetLength(), 22);

  // Loaded once: a changed value is not read again by the same collection.
  WriteValue(FixtureBytes().w(0x0100).l(0).Bytes());
  EXPECT_EQ(backEnd.GetPacks().GetSets().size(), 2u);

  // A new back end (a restart) reads the same ids, so a selected set still exists.
  WriteValue(PackSetsValue().Bytes());
  CTheDocumentVOJ restarted{nullptr};
  ASSERT_EQ(restarted.GetPacks().GetSets().size(), 2u);
  EXPECT_EQ(restarted.GetPacks().GetSets()[1].id, derived);

  // A later scan of the registry reaches the same packs.
  backEnd.GetDesigns().Packs()->AddLayoutDefinition(u"/designs/b.yvd", u"Layout B", u"B", u"", u"", u"", u"");
  EXPECT_TRUE(backEnd.HasPack(u"Layout B"));
}

TEST_F(PacksTopicTest, DamagedValueKeepsTheSetsReadBeforeTheDamage) {
  FixtureBytes value = PackSetsValue();
  WriteValue(value.Cut(value.Size() - 3));
  CPacks& packs = backEnd.GetPacks();
  ASSERT_EQ(packs.GetSets().size(), 1u);
  EXPECT_EQ(packs.GetSets()[0].id, CString(u"S1"));
  // The flag is set all the same: nothing is read again.
  WriteValue(PackSetsValue().Bytes());
  EXPECT_EQ(backEnd.GetPacks().GetSets().size(), 1u);
}

}  // namespace
