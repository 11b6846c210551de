// Options, start and stop, the connection test, the batch table and the refused-attribute lists.
#include <cstdlib>

#include "linkwell/batchtablefile.h"
#include "linkwell/lwcommon.h"
#include "linkwell/refuseattyini.h"
#include "lwfixture.h"

namespace lwtest {
namespace {

using velmora::test::WriteFileBytes;

// Runs in a process of its own: the interface's state lives as long as the library.
int FreshStartFailures() {
  // Each unexpected return code adds one, so zero means that the whole sequence behaved. A sum is
  // used because the result must leave the child process as its exit code.
  vexatest::KitFolders folders;
  int failures = 0;
  failures += StartLW() != 4;
  failures += StopLW() != 4;
  const std::u16string prot = folders.Path("Prot"), data = folders.Path("Data");
  const char16_t* p = data.c_str();
  // Prot gets a folder of its own because the log is looked for there; the other seven paths can
  // share one folder.
  failures += SetPathOptions(p, p, p, prot.c_str(), p, p, p, p) != 0;
  failures += SetConnectionOptions(u"127.0.0.1", u"1", 1, 1) != 0;
  // The refused call leaves the third option group unset, so the StartLW below still answers 4
  // although paths and connection were accepted.
  failures += SetClientOptions(1, 1, nullptr, 1, nullptr, u"1", nullptr, true) != 2;  // no software version
  failures += StartLW() != 4;
  failures += std::filesystem::exists(folders.Dir("Prot") / "LwLog.log");
  failures += SetPathOptions(p, nullptr, p, p, p, p, p, p) != 2;
  return failures;
}

// The threadsafe style runs the test binary again for the child, so no earlier test has started
// the library or set options there. The empty pattern accepts whatever is written to stderr; only
// exit code 0 counts.
TEST(LinkwellFresh, StartBeforeAllThreeOptionCallsIsRefusedAndWritesNoLog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(FreshStartFailures()), ::testing::ExitedWithCode(0), "");
}

// The fixture has already started the library, so the StartLW here is the second start. It answers
// 0 but adds no further "StartLW..." line.
TEST_F(LwTest, StartTwiceStopTwiceAndStartAgain) {
  const auto before = LogLines();
  EXPECT_EQ(1, std::count(before.begin(), before.end(), "StartLW..."));
  EXPECT_EQ(0, StartLW());
  const auto again = LogLines();
  EXPECT_EQ(1, std::count(again.begin(), again.end(), "StartLW..."));
  EXPECT_EQ("Init...", again.back());

  EXPECT_EQ(0, StopLW());
  // Once stopped, a second stop and CreateBatch both answer 4, the code for a library that is not
  // running. A new start makes batches possible again.
  EXPECT_EQ(4, StopLW());
  HBATCH batch = nullptr;
  EXPECT_EQ(4, CreateBatch(0, 3, 0, &batch));
  EXPECT_EQ(0, StartLW());
  batch = NewBatch();
  EXPECT_NE(batch, nullptr);
  EXPECT_TRUE(fs::exists(folders.Dir("Prot") / "VexaDriver.txt"));
}

// The running server must see exactly one "ER" request. After StopServer the same call has to fail
// and log it; the exact code is left open.
TEST_F(LwTest, CheckConnectionAnswersTheServerAndItsAbsence) {
  const std::u16string service = gcToWString(port);
  EXPECT_EQ(0, CheckConnection(u"127.0.0.1", service.c_str(), 0));
  EXPECT_EQ(1u, callback.Requests("ER").size());
  StopServer();
  EXPECT_NE(0, CheckConnection(u"127.0.0.1", service.c_str(), 3));
  EXPECT_TRUE(LogHas("\t...failed."));
}

TEST(LinkwellTimeOut, ConnectionTestWaitsAtLeastThreeSeconds) {
  // Values below 3, negative ones included, are raised to 3, while 10 passes unchanged.
  for (auto [given, used] :
       std::vector<std::pair<int, unsigned>>{{-1, 3}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {10, 10}})
    EXPECT_EQ(used, lw::CheckTimeOut(given)) << given;
}

class LwStartTest : public LwTest {
 protected:
  // The flag has to be cleared in the constructor because SetUp reads it. The options are then
  // set, but each test can prepare the folders before it calls StartLW itself.
  LwStartTest() { startInSetUp = false; }
  fs::path Table() { return folders.Dir("Serialize") / "Lw.btf"; }
};

// Of the four lines only 5 and 6 survive: 7 is already flagged d and 9 has no .b00 file. The
// rewritten table is on disk as soon as StartLW returns.
TEST_F(LwStartTest, AttachKeepsLinesWithFilesAndCompactsAtOnce) {
  WriteFileBytes(Table(), "5=l\r\n6=r\r\n7=d\r\n9=l\r\n");
  WriteFileBytes(folders.Dir("Data") / "5.b00", "x");
  WriteFileBytes(folders.Dir("Data") / "6.b00", "x");
  ASSERT_EQ(0, StartLW());
  EXPECT_EQ("5=l\r\n6=r\r\n", FileText(Table()));
  // The nines show what the call writes: the count becomes 2 and the unused third slot is cleared
  // to 0.
  int numbers[3] = {9, 9, 9};
  unsigned count = 9;
  EXPECT_EQ(0, GetLocalBatchNumbers(numbers, 3, &count));
  EXPECT_EQ(2u, count);
  EXPECT_EQ((std::vector<int>{5, 6, 0}), std::vector<int>(numbers, numbers + 3));
}

// A failed attach to the table makes StartLW answer 2 and leaves the library stopped, which the 4
// from CreateBatch confirms.
TEST_F(LwStartTest, ATableThatCannotBeMadeStopsTheStart) {
  fs::create_directories(Table());  // a folder where the file belongs
  EXPECT_EQ(2, StartLW());
  EXPECT_TRUE(LogHas("\tAttach couldn't attach to \\"));
  HBATCH batch = nullptr;
  EXPECT_EQ(4, CreateBatch(0, 3, 0, &batch));
}

TEST_F(LwStartTest, MissingRefusedListRefusesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // SetUp has copied the list with the other definition files, so it is taken away before the
  // first start.
  fs::remove(folders.Dir("Version") / "RefuseAtty.ini");
  // Lists read by an earlier start stay, so the first start of a process of its own shows it.
  auto refusesNothing = [this] {
    // The checks are chained with &&, so a failed start keeps the later calls from running. The
    // missing list is logged, yet the start succeeds and attribute 30 can be set.
    HBATCH batch = nullptr;
    const bool ok = StartLW() == 0 && LogHas("\tCRefuseAttyIni::Attach couldn't attach.") &&
                    CreateBatch(0, 3, 0, &batch) == 0 && SetBatchAttyWStr(batch, 30, u"7") == 0;
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(refusesNothing(), ::testing::ExitedWithCode(0), "");
}

// The table class on its own folder.
class BatchTableTest : public ::testing::Test {
 protected:
  // Adds an empty-looking batch file of one byte for each number and leaves earlier ones alone, so
  // tests can call it repeatedly. AddBatch and Attach accept only numbers that have such a file.
  void Files(std::initializer_list<int> numbers) {
    for (int n : numbers) WriteFileBytes(dir.path() / "data" / (std::to_string(n) + ".b00"), "x");
    fs::create_directories(dir.path() / "data");
  }
  bool Attach(CBatchTableFile& table) {
    return table.Attach(TablePath(), gcToWString((dir.path() / "data").string()));
  }
  std::u16string TablePath() { return gcToWString((dir.path() / "Lw.btf").string()); }
  std::string Content() { return FileText(dir.path() / "Lw.btf"); }

  velmora::test::TempDir dir;
};

TEST_F(BatchTableTest, OriginsPositionsAndRemovalInPlace) {
  Files({5, 6, 17});
  WriteFileBytes(dir.path() / "Lw.btf", "5=l\r\n6=r\r\n");
  CBatchTableFile table;
  ASSERT_TRUE(Attach(table));
  EXPECT_EQ(CBatchTableFile::Local, table.GetOrigin(5));
  EXPECT_EQ(CBatchTableFile::Requested, table.GetOrigin(6));
  EXPECT_EQ(CBatchTableFile::None, table.GetOrigin(7));
  table.AddBatch(17, CBatchTableFile::Local);
  table.AddBatch(18, CBatchTableFile::Local);     // no file: not entered
  table.AddBatch(5, CBatchTableFile::Requested);  // present: kept as it was
  EXPECT_EQ("5=l\r\n6=r\r\n17=l\r\n", Content());
  // The position is that of the flag letter, not of the line: two lines of 5 bytes end at offset
  // 10, and "17=" takes 10 to 12, which puts the l at 13.
  EXPECT_EQ(13, table.GetPosition(17));
  // With 14 live entries one removed line is no reason to compact: the flag is overwritten in place.
  for (int n = 100; n < 111; ++n) {
    Files({n});
    table.AddBatch(n, CBatchTableFile::Requested);
  }
  const std::string before = Content();
  table.RemoveBatch(6);
  std::string expected = before;
  expected[7] = 'd';
  EXPECT_EQ(expected, Content());
  EXPECT_EQ(1, table.GetDeletedLines());
}

TEST_F(BatchTableTest, CompactsWhenRemovedLinesReachAFifth) {
  // The fifth is measured against live lines: 2 removed to 10 live is exactly a fifth and
  // compacts, 2 to 12 is below it and does not.
  for (auto [live, compacted] : std::vector<std::pair<int, bool>>{{10, true}, {12, false}}) {
    // The second round must not find batch files or table lines of the first.
    fs::remove_all(dir.path() / "data");
    fs::remove(dir.path() / "Lw.btf");
    std::string text;
    for (int n = 1; n <= live + 2; ++n) {
      Files({n});
      text += std::to_string(n) + "=l\r\n";
    }
    WriteFileBytes(dir.path() / "Lw.btf", text);
    CBatchTableFile table;
    ASSERT_TRUE(Attach(table));
    table.RemoveBatch(1);
    table.RemoveBatch(2);
    EXPECT_EQ(compacted, Content().find("=d") == std::string::npos) << live;
    EXPECT_EQ(compacted ? 0 : 2, table.GetDeletedLines()) << live;
    int numbers[3] = {7, 7, 7};
    // Three slots cannot hold 10 or 12 numbers, so the call fails and clears the array instead of
    // filling it in part.
    EXPECT_FALSE(table.GetBatchNumbers(numbers, 3));
    EXPECT_EQ((std::vector<int>{0, 0, 0}), std::vector<int>(numbers, numbers + 3));
  }
}

// Makes the renaming step of a compaction fail while the rest of the table class works as usual.
class FailingRename : public CBatchTableFile {
 protected:
  bool _Rename(const std::string&, const std::string&) override { return false; }
};

TEST_F(BatchTableTest, AFailedCompactionKeepsTheTable) {
  Files({1, 2});
  // One removed line to two live ones is above a fifth, so Attach tries to compact and runs into
  // the failing rename.
  WriteFileBytes(dir.path() / "Lw.btf", "1=l\r\n2=r\r\n3=d\r\n");
  FailingRename table;
  EXPECT_FALSE(Attach(table));
  EXPECT_EQ("1=l\r\n2=r\r\n3=d\r\n", Content());
  // The two entries are Lw.btf and the data folder, so a temporary file left in place would raise
  // the count.
  EXPECT_EQ(2, std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));  // no leftovers
  table.RemoveBatch(2);
  EXPECT_EQ("1=l\r\n2=d\r\n3=d\r\n", Content());
  EXPECT_EQ(CBatchTableFile::None, table.GetOrigin(2));
}

TEST(RefuseAttyIni, SectionsAnyCaseValuesAboveZero) {
  velmora::test::TempDir dir;
  // Covers a lower-case section name, blanks inside the brackets, a trailing comment, values that
  // are zero, negative or not numeric, and a section that belongs to none of the lists.
  WriteFileBytes(dir.path() / "r.ini",
                 "[refusebatchatty]\r\nAttyID=30\t# c\r\nAttyID=0\r\nAttyID=-3\r\nAttyID=x\r\nAttyID=12\r\n"
                 "[OtherAtty]\r\nAttyID=77\r\n"
                 "[ RefuseFrameAtty ]\r\nAttyID=48\r\n[RefuseGeneralAtty]\r\nAttyID=217\r\nAttyID=11\r\n");
  CRefuseAttyIni ini;
  ASSERT_TRUE(ini.Attach(gcToWString((dir.path() / "r.ini").string())));
  // The values come back in ascending order, not in file order: 30 stands before 12 in the file.
  EXPECT_EQ((std::vector<int>{12, 30}), ini.Batch());
  EXPECT_EQ((std::vector<int>{48}), ini.Frame());
  EXPECT_EQ((std::vector<int>{11, 217}), ini.General());
  EXPECT_TRUE(ini.Order().empty());
  EXPECT_FALSE(ini.IsBatchAllowed(30));
  // Each list refuses for its own section only, so 30 is barred for the batch but allowed for the
  // order.
  EXPECT_TRUE(ini.IsOrderAllowed(30));
  EXPECT_FALSE(ini.Attach(gcToWString((dir.path() / "missing.ini").string())));
}

}  // namespace
}  // namespace lwtest
