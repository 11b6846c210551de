// What each of the four definition managers logs and answers when it loads a folder.
#include <gtest/gtest.h>

#include <functional>

#include "driverfixture.h"
#include "vexadriver/versions/versionmanager_atty.h"
#include "vexadriver/versions/versionmanager_attybits.h"
#include "vexadriver/versions/versionmanager_completion.h"
#include "vexadriver/versions/versionmanager_content.h"

namespace vexatest {
namespace {

using Loader = std::function<int(const char16_t*, const CLogIF&)>;

// The four managers are called through one function type, so a single test can loop over them.
// Each call makes a new manager, and nothing loaded by an earlier step can affect the next.
template <class Manager>
Loader LoaderOf() {
  return [](const char16_t* folder, const CLogIF& log) { return Manager().LoadVersions(folder, log); };
}

// Elapsed times differ from run to run; the line itself is what counts.
std::vector<std::string> WithoutTimes(std::vector<std::string> lines) {
  // rfind with position 0 can match only at the start of a line, so this is a prefix test. The
  // number behind the prefix becomes N, which turns "...[ms]: 12" into "...[ms]: N".
  const std::string time = "\tConsumed time in [ms]: ";
  for (std::string& line : lines)
    if (line.rfind(time, 0) == 0) line = time + "N";
  return lines;
}

struct Kind {
  const char* name;
  Loader load;
  const char* prefix;
  const char* contents;
  const char* loading;
  // A folder without files is an error, 10200, for atty and attybits, but gives 0 for completion
  // and content, which then log an empty listing.
  int emptyCode;
  std::vector<std::string> emptyTail;  // what follows the loading line for a folder without files
  std::vector<std::string> listing;    // two versions, 4.5 the default
};

// The expected texts are compared letter by letter, spelling included. The managers differ in
// where the time goes: completion logs one after each version and none for an empty folder, the
// others log one at the end of the listing.
std::vector<Kind> Kinds() {
  const std::string v45 = "\t\tVexaVersion 4.5 (used as default version)", v42 = "\t\tVexaVersion 4.2";
  const std::string time = "\tConsumed time in [ms]: N";
  return {
      {"atty",
       LoaderOf<VersionManager_Atty>(),
       "atty_",
       "# Version: 1.0\n1\tOne\tCardinal\t1\n",
       "\tLoading all AttyVersionDefinitions from directory ",
       10200,
       {"\tError: No AttyVersionDefinition files found."},
       {"\tListing all supported versions:", v45, v42, time}},
      {"attybits",
       LoaderOf<VersionManager_AttyBits>(),
       "attybits_",
       "[OverrideBit_1]\nAttyID=10\n",
       "\tLoading all AttyBitDefinitions from directory ",
       10200,
       {"\tError: No AttyBitDefinition files found."},
       {"\tListing all supported versions:", v45, v42, time}},
      {"completion",
       LoaderOf<VersionManager_Completion>(),
       "completion_",
       "[BatchSection_00]\nID=X\n",
       "\tLoading all ComletionDefinitions from directory ",
       0,
       {"\tListing all supported completion versions:"},
       {"\tListing all supported completion versions:", v45, time, v42, time}},
      {"content",
       LoaderOf<VersionManager_Content>(),
       "content_",
       "[BatchSection_00]\nAttyID=32\n",
       "\tLoading all ContentVersionDefinitions from directory ",
       0,
       {"\tListing all supported content versions:", time},
       {"\tListing all supported content versions:", v45, v42, time}},
  };
}

TEST(VersionFolders, EachManagerLogsItsFolderLoad) {
  for (const Kind& kind : Kinds()) {
    SCOPED_TRACE(kind.name);
    velmora::test::TempDir dir;
    const std::u16string folder = gcToWString(dir.str());
    CaptureLog log;

    // The empty folder has to be tried first, because the files written below stay there for the
    // rest of the round.
    ASSERT_EQ(kind.emptyCode, kind.load(folder.c_str(), log));
    std::vector<std::string> expected{kind.loading + dir.str()};
    expected.insert(expected.end(), kind.emptyTail.begin(), kind.emptyTail.end());
    EXPECT_EQ(expected, WithoutTimes(log.Lines()));

    // The version comes from the file name: 4_05 is listed as 4.5 and 4_2 as 4.2.
    for (const char* version : {"4_05", "4_2"})
      velmora::test::WriteFileBytes(dir.path() / (std::string(kind.prefix) + version + ".txt"),
                                    kind.contents);
    log.Clear();
    ASSERT_EQ(0, kind.load(folder.c_str(), log));
    // Only the part from the listing on is compared; what is logged while the files are being read
    // is left out.
    EXPECT_EQ(kind.listing, WithoutTimes(log.From(kind.listing.front())));

    log.Clear();
    // A folder that does not exist gives 10202 and an error as the last line, while a null folder
    // name gives 1011.
    EXPECT_EQ(10202, kind.load((folder + u"/missing").c_str(), log));
    EXPECT_EQ("\tError: The given directory seems to be wrong.", log.Lines().back());
    EXPECT_EQ(1011, kind.load(nullptr, log));
  }
}

}  // namespace
}  // namespace vexatest
