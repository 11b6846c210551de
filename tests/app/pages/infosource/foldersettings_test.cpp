/*
 * Checks that folder lists and single folder strings survive a save and a load through a
 * registry-backed profile. The fixture's tests write through the folder functions or straight
 * through the profile and then read back by the other route, so they pin the stored layout as well
 * as the round trip: one section per list, holding Count and then Path1, Path2 and so on. Registry
 * state outlasts a run, which is why SetUp asks for the sections to be deleted first. The last
 * test needs no profile and covers list comparison and section naming.
 */
#include "pages/infosource/foldersettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class FolderSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    profile.SetRegistryKey(u"Velmora");
    profile.SetProfileName(u"FolderSettingsTest");
    // In the MFC convention a null entry name asks for the whole section to go, not one value. The
    // four lists have sections of their own under Paths, so they are named separately.
    profile.WriteProfileString(u"Paths", nullptr, nullptr);
    for (const char16_t* name : {u"Images", u"Graphics", u"Backgrounds", u"Designs"})
      profile.WriteProfileString(FolderSectionName(u"Paths", name), nullptr, nullptr);
  }

  // The section's values, read straight from the registry.
  std::vector<std::u16string> ValueNames(LPCWSTR section) {
    std::vector<std::u16string> names;
    HKEY key = profile.GetSectionKey(section);
    if (!key) return names;
    for (DWORD i = 0;; ++i) {
      char16_t name[256];
      // RegEnumValueW reads length as the buffer size and overwrites it with the name's length, so
      // it has to be set again on each pass. The returned length leaves out the terminator and can
      // size the string directly.
      DWORD length = 256;
      if (RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.emplace_back(name, length);
    }
    RegCloseKey(key);
    // Registry enumeration promises no order; sorting makes the result comparable with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  CWinAppProfile profile;
};

TEST_F(FolderSettingsTest, EverythingRoundTripsThroughTheProfile) {
  FolderSettings saved;
  saved.images = {u"C:\\Images", u"relative\\images", u""};
  saved.graphics = {u"/srv/graphics"};
  saved.backgrounds = {};
  saved.designs = {u"D:\\Designs", u"Designs2"};
  saved.designFiles = u"C:\\Design Files";
  saved.designGraphics = u"C:\\Art";
  saved.imageMasks = u"";
  SaveFolderSettings(saved, profile);

  // The default of -1 cannot be mistaken for the expected 2. Path numbers start at 1, so the
  // second folder is Path2.
  EXPECT_EQ(profile.GetProfileInt(u"Paths\\Designs", u"Count", -1), 2u);
  EXPECT_EQ(profile.GetProfileString(u"Paths\\Designs", u"Path2"), CString(u"Designs2"));
  EXPECT_EQ(profile.GetProfileString(u"Paths", u"Design Graphics"), CString(u"C:\\Art"));

  FolderSettings loaded;
  // Old content is planted where the saved value is empty, to show that loading replaces it and
  // does not append or skip.
  loaded.backgrounds = {u"stale"};
  loaded.imageMasks = u"stale";
  LoadFolderSettings(loaded, profile);
  EXPECT_EQ(loaded.images, saved.images);
  EXPECT_EQ(loaded.graphics, saved.graphics);
  EXPECT_EQ(loaded.backgrounds, saved.backgrounds);
  EXPECT_EQ(loaded.designs, saved.designs);
  EXPECT_EQ(loaded.designFiles, saved.designFiles);
  EXPECT_EQ(loaded.designGraphics, saved.designGraphics);
  EXPECT_EQ(loaded.imageMasks, CString());
}

TEST_F(FolderSettingsTest, ShrinkingAListLeavesNoStaleFolders) {
  const LPCWSTR section = u"Paths\\Images";
  WriteFolderList({u"a", u"b", u"c", u"d", u"e"}, section, profile);
  // Going from five folders to two has to delete Path3 to Path5 as well as lower Count.
  WriteFolderList({u"x", u"y"}, section, profile);
  EXPECT_EQ(ValueNames(section), (std::vector<std::u16string>{u"Count", u"Path1", u"Path2"}));
  FolderList list{u"old"};
  ReadFolderList(list, section, profile);
  EXPECT_EQ(list, (FolderList{u"x", u"y"}));
}

TEST_F(FolderSettingsTest, CountDecidesWhatIsRead) {
  const LPCWSTR section = u"Paths\\Graphics";
  FolderList list{u"old"};
  profile.WriteProfileString(section, u"Path1", u"orphan");
  ReadFolderList(list, section, profile);
  EXPECT_TRUE(list.empty());  // no "Count": an empty list

  profile.WriteProfileInt(section, u"Count", 3);
  // Path1 is still there from above and Path2 was not written, so the gap reads as an empty string
  // and keeps its place.
  profile.WriteProfileString(section, u"Path3", u"third");
  ReadFolderList(list, section, profile);
  EXPECT_EQ(list, (FolderList{u"orphan", u"", u"third"}));

  // A damaged count neither reads nor deletes without bound.
  profile.WriteProfileInt(section, u"Count", -1);
  ReadFolderList(list, section, profile);
  EXPECT_TRUE(list.empty());
  profile.WriteProfileInt(section, u"Count", 0x7FFFFFFF);
  ReadFolderList(list, section, profile);
  EXPECT_EQ(list.size(), 10000u);
  // The stored count is still 0x7FFFFFFF here, yet the rewrite has to find and delete Path3.
  WriteFolderList({u"only"}, section, profile);
  EXPECT_EQ(ValueNames(section), (std::vector<std::u16string>{u"Count", u"Path1"}));
}

TEST(FolderListsEqual, IgnoresCaseButNotLengthOrPlace) {
  struct Case {
    FolderList a;
    FolderList b;
    bool equal;
  };
  const Case cases[] = {
      {{u"C:\\Designs", u"x"}, {u"c:\\DESIGNS", u"X"}, true},
      {{}, {}, true},
      {{u"a"}, {u"a", u"b"}, false},
      {{u"a", u"b"}, {u"b", u"a"}, false},
      {{u"a"}, {u"a "}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FolderListsEqual(c.a, c.b), c.equal);
    // The swapped call catches a comparison that walks just the first list: {a} is a prefix of {a,
    // b}.
    EXPECT_EQ(FolderListsEqual(c.b, c.a), c.equal);
  }
  EXPECT_EQ(FolderSectionName(u"Paths", u"Designs"), CString(u"Paths\\Designs"));
}

}  // namespace
