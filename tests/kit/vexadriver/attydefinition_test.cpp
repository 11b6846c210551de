// Attribute definition files: parsing, file names, folder loading, value checks and check flags.
#include <gtest/gtest.h>

#include <filesystem>

#include "driverfixture.h"
#include "vexadriver/records/implatty.h"
#include "vexadriver/records/implbatch.h"
#include "vexadriver/versions/versionmanager_atty.h"

namespace vexatest {
namespace {

// Each test gets its own temporary folder, log and empty definition set. Within one test the
// folder is shared by its loads, so a second load under the same name overwrites the first file.
class AttyDefinitionTest : public ::testing::Test {
 protected:
  // Loads one file of the given name and text into a fresh set.
  int Load(const std::string& name, const std::string& text) {
    velmora::test::WriteFileBytes(dir.path() / name, text);
    // Definitions of an earlier case must not survive into the next one: the tables reuse ids,
    // such as 12 in two rows, and a repeated id keeps its first entry within a file.
    set = VersionManager_AttyDefinition();
    return set.LoadVersion(gcToWString((dir.path() / name).string()).c_str(), log);
  }
  std::u16string Folder() const { return gcToWString(dir.path().string()); }

  velmora::test::TempDir dir;
  CaptureLog log;
  VersionManager_AttyDefinition set;
};

TEST_F(AttyDefinitionTest, LinesDefineNameTypeAndSize) {
  struct Case {
    const char* line;
    int id;
    const char* name;
    unsigned int type;
    unsigned int size;
  };
  // The type column is matched by name, and quotes around the attribute name are dropped. An id
  // keeps its low 16 bits, so 65550 - 65536 = 14 is the id to ask for. A line that ends after the
  // name is still accepted, with type and size 0.
  const Case cases[] = {
      {"12\t\"BatchNumber\"\tdigitalstring\t6\t-\t-", 12, "BatchNumber", VAT_DigitalString, 6},
      {"12\tBatchNumber\tucs\t6\t-\t-", 12, "BatchNumber", VAT_StringPlus, 6},
      {"  \t13\t\tName\t\t\tCardinal\t2   \r", 13, "Name", VAT_Cardinal, 2},  // runs of tabs, blanks around
      {"65550\tWrapped\tBoolean\t1", 14, "Wrapped", VAT_Boolean, 1},          // low 16 bits of the id
      {"15\tOnlyName", 15, "OnlyName", 0, 0},                                 // missing columns
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(0, Load("atty_4_2.txt", std::string("# Version: 8.35\n") + c.line + "\n"));
    // Starting at 99 shows that the call writes both results, also where the expected values are
    // 0.
    unsigned int type = 99, size = 99;
    EXPECT_EQ(0, set.GetAttyInformation(c.id, type, size));
    EXPECT_EQ(c.name, set.GetAttyName(c.id));
    EXPECT_EQ(c.type, type);
    EXPECT_EQ(c.size, size);
  }
}

TEST_F(AttyDefinitionTest, FirstLineCarriesTheFileVersion) {
  struct Case {
    const char* first;
    int code;
    unsigned int major, minor;
  };
  // The leading # is required, the blank after it is not, and text behind the number is ignored.
  // Without a version the load fails with 10201 and the file version reads 0.0, even though the
  // attribute line below is valid.
  const Case cases[] = {
      {"# Version: 8.33", 0, 8, 33},  {"#Version: 8.33", 0, 8, 33}, {"# Version: 8.35 UniCode", 0, 8, 35},
      {"Version: 8.33", 10201, 0, 0}, {"# id\tname", 10201, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    ASSERT_EQ(c.code, Load("atty_4_2.txt", std::string(c.first) + "\n1\tOne\tCardinal\t1\n"));
    EXPECT_EQ(c.major, set.GetFileVersion().major);
    EXPECT_EQ(c.minor, set.GetFileVersion().minor);
  }
}

TEST_F(AttyDefinitionTest, InvalidLinesAreNamedAndFailTheFile) {
  log.Clear();
  EXPECT_EQ(10201,
            Load("atty_4_2.txt",
                 "# Version: 8.35\n# comment\n\n2\tA\tfloat\t1\nx\tB\tCardinal\t1\n5\tC\tCardinal\tbig\n"
                 "6\tD\tCardinal\t1\n6\tLater\tInteger\t2\n"));
  const std::vector<std::string> expected{"\tError: Line 3 is invalid.", "\tError: Line 4 is invalid.",
                                          "\tError: Line 5 is invalid.", "\tError: This file is invalid"};
  // Comparing the whole list shows that the repeated id 6 is dropped without a message, unlike the
  // three invalid lines.
  EXPECT_EQ(expected, log.From("\tError: Line 3 is invalid."));
  // The rest of the file was still read; a repeated id keeps its first line.
  EXPECT_EQ("D", set.GetAttyName(6));
}

TEST_F(AttyDefinitionTest, ValuesColumnGivesIntervalsAndLists) {
  struct Case {
    const char* type;
    const char* values;
    CVariant value;
    int expected;
  };
  // Intervals are alternatives to each other, and so are lists, but where a column has both, the
  // value must satisfy each kind. With [-10,-5][5,10]{7,-7} the value 7 passes, while 8 lies in an
  // interval and still gives 10028. An interval whose first bound is no number admits nothing but
  // still counts as a restriction, so 3 fails [x,5][6,9]. For a Boolean, 5 counts as true and so
  // meets [1,1].
  const Case cases[] = {
      {"Integer\t1", "[0,3][127]", CVariant(2), 0},
      {"Integer\t1", "[0,3][127]", CVariant(127), 10028},  // one item adds no interval
      {"Integer\t1", "[0,3][127]", CVariant(-1), 10028},
      {"Cardinal\t2", "[21-255]", CVariant(7u), 0},             // one item: no restriction
      {"Cardinal\t2", "[10,20]x[30,40", CVariant(35u), 10028},  // an unclosed group is skipped
      {"Cardinal\t2", "[10,20]x[30,40", CVariant(15u), 0},
      {"String\t5", "{A,B}{C}", CVariant("C"), 0},
      {"String\t5", "{A,B}{C}", CVariant("a"), 10028},  // case counts
      {"String\t5", "{A,,B}", CVariant("B"), 0},
      {"Integer\t2", "[-10,-5][5,10]{7,-7}", CVariant(-7), 0},
      {"Integer\t2", "[-10,-5][5,10]{7,-7}", CVariant(7), 0},
      {"Integer\t2", "[-10,-5][5,10]{7,-7}", CVariant(8), 10028},  // interval but not list
      {"Integer\t2", "[x,5][6,9]", CVariant(3), 10028},            // a bound that is no number opens nothing
      {"Integer\t2", "[x,5][6,9]", CVariant(6u), 0},
      {"Integer\t4", "[-2147483648,-1]", CVariant(-2147483647 - 1), 0},
      {"Cardinal\t4", "[4000000000,4294967295]", CVariant(4294967295u), 0},
      {"Cardinal\t4", "[4000000000,4294967295]", CVariant(-1), 0},  // read as its unsigned value
      {"Cardinal\t4", "[4000000000,4294967295]", CVariant(7u), 10028},
      {"Boolean\t1", "[1,1]", CVariant(true), 0},
      {"Boolean\t1", "[1,1]", CVariant(false), 10028},
      {"Boolean\t1", "[1,1]", CVariant(5), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.values) + " " + c.value.ToString());
    ASSERT_EQ(
        0, Load("atty_4_2.txt", std::string("# Version: 8.35\n20\tX\t") + c.type + "\t" + c.values + "\n"));
    EXPECT_EQ(c.expected, set.CheckAtty(20, c.value));
  }
}

// A number or truth value is judged without a variant as the variant of it is judged: every kind,
// width, list and interval (also one whose bound is no number), and an undefined id.
TEST_F(AttyDefinitionTest, NumbersAreJudgedAsTheirVariants) {
  // Besides ordinary definitions this holds a Cardinal of 3 bytes and a Boolean of 2. The file
  // still loads with 0, because a size that does not suit its type is judged when a value is
  // checked and not when the line is read.
  ASSERT_EQ(0, Load("atty_4_2.txt",
                    "# Version: 8.35\n"
                    "1\tA\tInteger\t1\t-\t-\n"
                    "2\tB\tInteger\t2\t[-10,-5][5,10]{7,-7}\t-\n"
                    "3\tC\tInteger\t4\t[x,5][6,9]\t-\n"
                    "4\tD\tCardinal\t1\t{0,7,255}\t-\n"
                    "5\tE\tCardinal\t2\t[10,20]\t-\n"
                    "6\tF\tCardinal\t4\t[4000000000,4294967295]\t-\n"
                    "7\tG\tCardinal\t3\t-\t-\n"
                    "8\tH\tBoolean\t1\t-\t-\n"
                    "9\tI\tBoolean\t1\t{1}\t-\n"
                    "10\tJ\tBoolean\t2\t-\t-\n"
                    "11\tK\tBoolean\t1\t[1,1]\t-\n"
                    "12\tL\tString\t3\t{12,007}\t-\n"
                    "13\tM\tDateTime\t7\t-\t-\n"
                    "14\tN\tInteger\t1\t[0,127]\t-\n"));
  // Values sit on both sides of the width limits, such as 127 and 128, -128 and -129, or 255 and
  // 256, and at the ends of the int range, where a conversion between signed and unsigned would
  // show.
  const int ints[] = {0, 1, -1, 5, 7, -7, 8, 12, 127, 128, -128, -129, 255, 256, 32767, -32769, 2147483647,
                      -2147483647 - 1};
  const unsigned int unsigneds[] = {0u, 1u, 7u, 15u, 255u, 256u, 65535u, 65536u, 4000000000u, 4294967295u};
  // Id 15 is not in the file and covers the undefined case.
  for (int id = 1; id <= 15; ++id) {
    SCOPED_TRACE("id " + std::to_string(id));
    // The two calls are compared with each other and not with fixed codes, so a rule changed in
    // CheckAtty has to be changed in CheckAttyValue as well.
    for (int v : ints) EXPECT_EQ(set.CheckAtty(id, CVariant(v)), set.CheckAttyValue(id, v)) << v;
    for (unsigned int v : unsigneds) EXPECT_EQ(set.CheckAtty(id, CVariant(v)), set.CheckAttyValue(id, v)) << v;
    for (bool v : {false, true}) EXPECT_EQ(set.CheckAtty(id, CVariant(v)), set.CheckAttyValue(id, v)) << v;
  }
}

TEST_F(AttyDefinitionTest, OnlyExactFileNamesAreDefinitionFiles) {
  struct Case {
    const char* name;
    int code;
    VexaVersion version;
  };
  // The version comes from the file name, not from the text, which says 1.0 in every case. Leading
  // zeros do not count, so 4_05 is 4.5, and the major number keeps its low 8 bits: 260 - 256 = 4.
  // Anything before atty_ or after .txt makes the name fail with -1.
  const Case cases[] = {
      {"atty_4_05.txt", 0, {4, 5}}, {"atty_260_1.txt", 0, {4, 1}}, {"atty_x.txt", -1, {}},
      {"my_atty_1_0.txt", -1, {}},  {"atty_4_2.txt.bak", -1, {}},  {"atty_4_2.txt~", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.code, Load(c.name, "# Version: 1.0\n1\tOne\tCardinal\t1\n"));
    if (c.code == 0) {
      EXPECT_EQ(c.version, set.GetVexaVersion());
    }
  }
}

TEST_F(AttyDefinitionTest, FolderLoadSkipsBackupsAndChoosesTheGreatestVersion) {
  const std::string real = "# Version: 8.35\n1\tReal\tCardinal\t1\n";
  velmora::test::WriteFileBytes(dir.path() / "atty_4_05.txt", real);
  velmora::test::WriteFileBytes(dir.path() / "atty_4_2.txt", real);
  // From here on come files that must not appear among the versions. The backup would bring in
  // another name for id 1, attybits_4_7 would win as the greatest version, atty_3_0 has no version
  // line, and the last one lies in a subfolder. None of them makes the folder load fail.
  velmora::test::WriteFileBytes(dir.path() / "atty_4_2.txt.bak", "# Version: 9.0\n1\tBackup\tCardinal\t1\n");
  velmora::test::WriteFileBytes(dir.path() / "attybits_4_7.txt", "[OverrideBit_1]\n");
  velmora::test::WriteFileBytes(dir.path() / "atty_3_0.txt", "no version line\n");
  velmora::test::WriteFileBytes(dir.path() / "sub" / "atty_1_0.txt", real);

  VersionManager_Atty manager;
  ASSERT_EQ(0, manager.LoadVersions(Folder().c_str(), log));
  // Versions are listed from the greatest down, and the greatest becomes the default.
  EXPECT_EQ((std::vector<VexaVersion>{{4, 5}, {4, 2}}), manager.GetSupportedVersions());
  EXPECT_EQ(VexaVersion(4, 5), manager.GetDefaultVersion());
  EXPECT_EQ("Real", manager.GetAttyName(VexaVersion(4, 2), 1));
  EXPECT_EQ(0, manager.SetDefaultVersion(VexaVersion(4, 2)));
  // No file for 4.3 was loaded, so the call is refused and the default chosen just before stays in
  // place.
  EXPECT_EQ(10204, manager.SetDefaultVersion(VexaVersion(4, 3)));
  EXPECT_EQ(VexaVersion(4, 2), manager.GetDefaultVersion());
  const std::vector<std::string> listing{
      "\tListing all supported versions:", "\t\tVexaVersion 4.5 (used as default version)",
      "\t\tVexaVersion 4.2"};
  // The listing was logged during the load, before the default was changed to 4.2, so it still
  // names 4.5 as the default.
  std::vector<std::string> logged = log.From("\tListing all supported versions:");
  // Cuts off whatever was logged after the listing. If fewer lines came back, it pads with empty
  // ones, and the comparison fails.
  logged.resize(3);
  EXPECT_EQ(listing, logged);

  // A reload starts from nothing.
  std::filesystem::remove(dir.path() / "atty_4_05.txt");
  ASSERT_EQ(0, manager.LoadVersions(Folder().c_str(), log));
  // 4.5 went with its file, and 4.2 appears once although it has now been loaded twice.
  EXPECT_EQ(std::vector<VexaVersion>{VexaVersion(4, 2)}, manager.GetSupportedVersions());
}

TEST_F(AttyDefinitionTest, FolderFailures) {
  VersionManager_Atty manager;
  // Three failures are told apart: no folder name gives 1011, a folder without definition files
  // 10200, and a folder that does not exist 10202. The manager holds no version after them, which
  // is why the queries below answer 10204.
  EXPECT_EQ(1011, manager.LoadVersions(nullptr, log));
  EXPECT_EQ(10200, manager.LoadVersions(Folder().c_str(), log));
  EXPECT_EQ(10202, manager.LoadVersions((Folder() + u"/missing").c_str(), log));
  unsigned int type = 0, size = 0;
  EXPECT_EQ(10204, manager.GetAttyInformation(VexaVersion(), 1, type, size));
  EXPECT_EQ(10204, manager.CheckAtty(VexaVersion(), 1, CVariant(1)));
}

TEST_F(AttyDefinitionTest, CheckAttyLimitsByTypeAndSize) {
  struct Case {
    unsigned int type;
    unsigned int size;
    CVariant value;
    int expected;
  };
  // The size of a Unicode attribute counts bytes: 50 characters of 2 bytes fill the 100 exactly,
  // and 51 need 102.
  const std::u16string wide50(50, u'w'), wide51(51, u'w');
  // A value that does not fit the size gives 10024, one that cannot be read as the type gives
  // 10025. A Cardinal of 3 bytes gives 1000 even for the value 1, since the definition itself is
  // unusable.
  const Case cases[] = {
      {VAT_Cardinal, 1, CVariant(255u), 0},
      {VAT_Cardinal, 1, CVariant(256u), 10024},
      {VAT_Cardinal, 2, CVariant(65535u), 0},
      {VAT_Cardinal, 2, CVariant(65536u), 10024},
      {VAT_Cardinal, 4, CVariant(4294967295u), 0},
      {VAT_Cardinal, 1, CVariant("abc"), 10025},
      {VAT_Cardinal, 3, CVariant(1u), 1000},
      {VAT_Integer, 1, CVariant(-128), 0},
      {VAT_Integer, 1, CVariant(127), 0},
      {VAT_Integer, 1, CVariant(128), 10024},
      {VAT_Integer, 1, CVariant(-129), 10024},
      {VAT_Integer, 2, CVariant(-32768), 0},
      {VAT_Integer, 2, CVariant(32768), 10024},
      {VAT_String, 10, CVariant("0123456789"), 0},
      {VAT_String, 10, CVariant("0123456789A"), 10024},
      {VAT_Unicode, 100, CVariant(wide50.c_str()), 0},
      {VAT_Unicode, 100, CVariant(wide51.c_str()), 10024},
      {VAT_Boolean, 1, CVariant(true), 0},
      {VAT_Binary, 8, CVariant(1), 10025},
      {VAT_DateTime, 7, CVariant("01.02.2024 10:20:30"), 0},
      {VAT_DateTime, 7, CVariant("no date"), 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tsAttyType2AlphaString(c.type) + " size " + std::to_string(c.size) + " " +
                 c.value.ToString());
    // A set for each case keeps the fixture's own set empty, which the check of the undefined id
    // after the loop relies on.
    VersionManager_AttyDefinition definitions;
    ASSERT_EQ(0, definitions.AddAttyDefinition(20, "X", c.type, c.size));
    EXPECT_EQ(c.expected, definitions.CheckAtty(20, c.value));
  }
  EXPECT_EQ(10205, set.CheckAtty(21, CVariant(1)));
}

TEST_F(AttyDefinitionTest, AddedDefinitionsAreChecked) {
  struct Case {
    int id;
    const char* name;
    unsigned int type;
    unsigned int size;
    int expected;
  };
  // Accepted ids run from 1 to 32767 and string sizes from 1 to 65535, with both ends of each
  // range tried from outside. A null name is treated like an empty one, and types 0 and 12 are
  // refused.
  const Case cases[] = {
      {0, "X", VAT_Cardinal, 1, 10007},
      {32768, "X", VAT_Cardinal, 1, 10007},
      {1, "", VAT_Cardinal, 1, 1002},
      {1, nullptr, VAT_Cardinal, 1, 1002},
      {1, "X", 0, 1, 10026},
      {1, "X", 12, 1, 10026},
      {1, "X", VAT_String, 0, 10024},
      {1, "X", VAT_String, 65536, 10024},
      {1, "X", VAT_String, 65535, 0},
      {32767, "X", VAT_Cardinal, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.expected, set.AddAttyDefinition(c.id, c.name, c.type, c.size));
  }
  // Replacing a loaded entry keeps its list.
  ASSERT_EQ(0, Load("atty_4_2.txt", "# Version: 8.35\n5\tOld\tString\t5\t{A,B}\n"));
  ASSERT_EQ(0, set.AddAttyDefinition(5, "New", VAT_String, 10));
  EXPECT_EQ("New", set.GetAttyName(5));
  // C would fit the new size of 10, so only the list {A,B} from the replaced entry can refuse it.
  EXPECT_EQ(10028, set.CheckAtty(5, CVariant("C")));
}

// Ids that share their low bits, added until the look-up grows several times, some deleted, and
// the set copied, assigned and moved: every id answers with its own entry or as undefined.
TEST_F(AttyDefinitionTest, DefinitionsAreFoundByIdAfterAddsDeletesAndCopies) {
  std::vector<int> ids;
  // Gives 300 different ids in three groups. Within a group they differ by multiples of 64 and so
  // share their low six bits: 3, 67, 131 and so on. The largest is 3 + 64 * 99 + 2 = 6341.
  for (int i = 0; i < 300; ++i) ids.push_back(3 + 64 * (i % 100) + (i / 100));
  ids.push_back(32767);
  for (int id : ids) ASSERT_EQ(0, set.AddAttyDefinition(id, "X", VAT_String, 1 + id % 500));
  // Deletes every third entry, the largest id 32767 at index 300 among them.
  for (std::size_t i = 0; i < ids.size(); i += 3) ASSERT_EQ(0, set.DelAttyDefinition(ids[i]));
  // Id 195 comes back with another type and size, so an answer left over from the deleted entry
  // would show.
  ASSERT_EQ(0, set.AddAttyDefinition(ids[3], "Again", VAT_Cardinal, 2));

  VersionManager_AttyDefinition copied(set);
  VersionManager_AttyDefinition assigned;
  assigned = set;
  std::vector<VersionManager_AttyDefinition> moved;
  // No space is reserved, so the vector has to relocate its earlier elements as it grows.
  for (int i = 0; i < 5; ++i) moved.push_back(set);
  // Emptying the source shows that the copies do not depend on its entries.
  set = VersionManager_AttyDefinition();
  for (const VersionManager_AttyDefinition* s : {&copied, &assigned, &moved.front(), &moved.back()}) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      SCOPED_TRACE(ids[i]);
      unsigned int type = 0, size = 0;
      const int code = s->GetAttyInformation(ids[i], type, size);
      if (i == 3) {
        EXPECT_EQ(0, code);
        EXPECT_EQ(unsigned(VAT_Cardinal), type);
        EXPECT_EQ(2u, size);
      } else if (i % 3 == 0) {
        EXPECT_EQ(10205, code);
      } else {
        EXPECT_EQ(0, code);
        EXPECT_EQ(unsigned(1 + ids[i] % 500), size);
      }
    }
    unsigned int type = 0, size = 0;
    // 6403 has the same low six bits as the first group but was never added, so a look-up that
    // compared only those bits would find a wrong entry.
    EXPECT_EQ(10205, s->GetAttyInformation(3 + 64 * 100, type, size));
  }
  unsigned int type = 0, size = 0;
  EXPECT_EQ(10205, set.GetAttyInformation(ids[1], type, size));
}

TEST_F(AttyDefinitionTest, CheckFlagsOfHeldAttributes) {
  ASSERT_EQ(0,
            Load("atty_4_2.txt", "# Version: 8.35\n1\tName\tString\t255\n2\tNumber\tInteger\t4\t[0,10]\n"));
  ImplAtty longText(1, VAT_String, 0);
  ASSERT_EQ(0, longText.Set(std::string(300, 'x').c_str()));
  ImplAtty wideInteger(2, VAT_Integer, 3);
  ImplAtty outside(2, VAT_Integer, 4);
  ASSERT_EQ(0, outside.Set(11));
  ImplAtty wrongType(2, VAT_Cardinal, 4);
  ImplAtty unknown(3, VAT_Cardinal, 1);
  ImplBatch record(nullptr, VexaVersion(4, 2));

  // Exact comparison where a single flag is expected; the tests with & allow other flags to be set
  // next to the one they look for.
  EXPECT_EQ(VCF_Size, set.CheckAtty(&record, &longText));
  EXPECT_TRUE(set.CheckAtty(&record, &wideInteger) & VCF_Size);
  EXPECT_EQ(VCF_Value, set.CheckAtty(&record, &outside));
  EXPECT_TRUE(set.CheckAtty(&record, &wrongType) & VCF_Type);
  EXPECT_EQ(VCF_Unknown, set.CheckAtty(&record, &unknown));
  // Without a record nothing is checked, so even the undefined attribute raises no flag.
  EXPECT_EQ(0, set.CheckAtty(nullptr, &unknown));
}

TEST_F(AttyDefinitionTest, CandidateFileMayNotBeOlder) {
  velmora::test::WriteFileBytes(dir.path() / "atty_8_1.txt", "# Version: 8.35\n1\tOne\tCardinal\t1\n");
  VersionManager_Atty manager;
  ASSERT_EQ(0, manager.LoadVersions(Folder().c_str(), log));
  struct Case {
    const char* name;
    const char* version;
    int expected;
  };
  // The file name selects the loaded definition, and the version line inside is compared with the
  // loaded 8.35. So 8.33 is older and refused, an equal or newer one passes, and atty_8_2 has no
  // loaded counterpart to compare with.
  const Case cases[] = {{"atty_8_1.txt", "8.33", 10212},
                        {"atty_8_1.txt", "8.35", 0},
                        {"atty_8_1.txt", "9.01", 0},
                        {"atty_8_2.txt", "9.0", 10204}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // A folder of its own keeps the candidate from overwriting the loaded file of the same name.
    const auto path = dir.path() / "candidate" / c.name;
    velmora::test::WriteFileBytes(path, std::string("# Version: ") + c.version + "\n1\tOne\tCardinal\t1\n");
    EXPECT_EQ(c.expected, manager.compareAttyDef(gcToWString(path.string()).c_str(), log));
  }
}

}  // namespace
}  // namespace vexatest
