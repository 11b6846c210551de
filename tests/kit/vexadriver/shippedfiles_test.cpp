// The definition files the kit ships: their bytes, and what the four managers make of them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shippedfixture.h"

namespace vexatest {
namespace {

TEST(ShippedFiles, RegenerateByteForByteWithTheirSizes) {
  const struct {
    const char* name;
    std::uintmax_t size;
  } files[] = {{"atty_4_05.txt", 25813},   {"atty_4_2.txt", 27786},       {"attybits_4_05.txt", 1683},
               {"attybits_4_2.txt", 1683}, {"completion_4_05.txt", 3122}, {"completion_4_2.txt", 3122},
               {"content_4_05.txt", 8009}, {"content_4_2.txt", 8009},     {"RefuseAtty.ini", 469}};
  velmora::test::TempDir out;
  // The generator writes a fresh set into the temporary folder. Paths stand in single quotes for
  // the shell, so they may contain spaces but no single quote.
  const std::string command =
      "/usr/bin/python3 '" + (ShippedFolder() / "makedefinitionfiles.py").string() + "' '" + out.str() + "'";
  ASSERT_EQ(0, std::system(command.c_str()));
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    const std::string shipped = velmora::test::ReadFileBytes(ShippedFolder() / file.name);
    EXPECT_EQ(file.size, shipped.size());
    // Compared as a bool, so a mismatch does not print whole files into the test log.
    EXPECT_TRUE(shipped == velmora::test::ReadFileBytes(out / file.name));
    // CR LF line ends only.
    for (size_t i = 0; i < shipped.size(); ++i)
      if (shipped[i] == '\n') {
        // The test for i > 0 comes first, so a line feed at the very start fails the check instead
        // of reading before the string.
        ASSERT_TRUE(i > 0 && shipped[i - 1] == '\r') << "at byte " << i;
      }
  }
  // find gives 0 only when the file begins with this text, so the check covers the first line
  // including its line end.
  EXPECT_EQ(
      0u,
      velmora::test::ReadFileBytes(ShippedFolder() / "atty_4_2.txt").find("# Version: 8.35 UniCode \r\n"));
  EXPECT_EQ(0u, velmora::test::ReadFileBytes(ShippedFolder() / "atty_4_05.txt").find("# Version: 8.33\r\n"));
  EXPECT_EQ(0u,
            velmora::test::ReadFileBytes(ShippedFolder() / "RefuseAtty.ini").find("# RefuseAtty.ini\r\n"));
}

using ShippedDefinitions = ShippedTest;

TEST_F(ShippedDefinitions, BothVersionsLoadInAllFourManagersWith398Ids) {
  // Takes a copy and sorts it, so the test does not depend on the order in which a manager reports
  // its versions.
  auto sorted = [](std::vector<VexaVersion> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  const std::vector<VexaVersion> both{VexaVersion(4, 2), VexaVersion(4, 5)};
  EXPECT_EQ(both, sorted(driver->GetAttyVersionManager().GetSupportedVersions()));
  // The driver has already loaded the attribute definitions; the other three managers are loaded
  // here from the same folder, where the files of all four lie side by side.
  VersionManager_AttyBits attyBits;
  VersionManager_Completion completion;
  VersionManager_Content content;
  const std::u16string version = folders.Path("Version");
  ASSERT_EQ(0, attyBits.LoadVersions(version.c_str(), log));
  ASSERT_EQ(0, completion.LoadVersions(version.c_str(), log));
  ASSERT_EQ(0, content.LoadVersions(version.c_str(), log));
  EXPECT_EQ(both, sorted(attyBits.GetSupportedVersions()));
  EXPECT_EQ(both, sorted(completion.GetSupportedVersions()));
  EXPECT_EQ(both, sorted(content.GetSupportedVersions()));
  for (const VexaVersion& v : both) {
    const std::vector<int> ids = driver->GetAttyVersionManager().GetAttyList(v);
    // Both versions give the same count, with 1 as the first id and 11999 as the last.
    EXPECT_EQ(398u, ids.size());
    EXPECT_EQ(1, ids.front());
    EXPECT_EQ(11999, ids.back());
  }
  for (const auto& set : content.GetDefinitions()) EXPECT_EQ(24u, set.GetRuleSets().size());
}

TEST_F(ShippedDefinitions, ValueRangesAndWidthsAsShipped) {
  const VexaVersion v45(4, 5), v42(4, 2);
  // Code 10028 means a value outside the allowed ones, 10024 a text that is too long. Id 259 is
  // 100 bytes wide in 4.2: 50 UTF-16 characters of two bytes fill it exactly, and the 51st would
  // need 102. In 4.5 the limit is also 50 characters, tried here with narrow text.
  const struct {
    VexaVersion version;
    int id;
    CVariant value;
    int code;
  } cases[] = {
      {v45, 216, CVariant(0), 10028},  // WorkType starts at 1 in 4.5 ...
      {v42, 216, CVariant(0), 0},      // ... and at 0 in 4.2
      {v45, 216, CVariant(127), 0},
      {v45, 55, CVariant(3), 0},
      {v45, 55, CVariant(127), 10028},  // "[0,3][127]": the second group has one item
      {v45, 348, CVariant(3u), 0},
      {v45, 348, CVariant(21u), 10028},  // "[0,3][21-255]": the second group is one item
      {v45, 11036, CVariant(21u), 0},
      {v45, 11036, CVariant(4u), 10028},
      {v45, 110, CVariant(22), 10028},
      {v45, 110, CVariant(50), 0},
      {v45, 259, CVariant(std::string(50, 'a').c_str()), 0},
      {v45, 259, CVariant(std::string(51, 'a').c_str()), 10024},
      {v42, 259, CVariant(std::u16string(50, u'a').c_str()), 0},
      {v42, 259, CVariant(std::u16string(51, u'a').c_str()), 10024},
  };
  // The message prints id and version, since the code alone would not tell which row failed.
  for (const auto& c : cases) {
    EXPECT_EQ(c.code, driver->GetAttyVersionManager().CheckAtty(c.version, c.id, c.value))
        << "id " << c.id << " in " << c.version.GetMajor() << "." << c.version.GetMinor();
  }
  unsigned int type = 0, size = 0;
  ASSERT_EQ(0, driver->GetAttyVersionManager().GetAttyInformation(v42, 259, type, size));
  EXPECT_EQ(VAT_StringPlus, type);
  // The size is the width in bytes, twice the 50 characters accepted above.
  EXPECT_EQ(100u, size);
  EXPECT_EQ("WorkType", driver->GetAttyVersionManager().GetAttyName(v45, 216));
}

}  // namespace
}  // namespace vexatest
