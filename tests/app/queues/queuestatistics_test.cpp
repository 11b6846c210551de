// Counting queued prints by group, and the text export.
#include "queues/queuestatistics.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/myexception.h"
#include "fakequeuestatistics.h"
#include "support/testsupport.h"

namespace {

// Gives one mark per offset, all with the same two flags, so a test states just where the cuts
// fall and in which unit. Offsets of 102, 204 and 306 on a width of 408 leave four pieces of 102.
CCutMarks HardMarksAlongWidth(std::initializer_list<double> offsets, int unit) {
  CCutMarks marks;
  marks.alongWidth = true;
  marks.unit = unit;
  for (double offset : offsets) marks.marks.push_back({offset, true, false});
  return marks;
}

// The key says which pages are of one pack, whatever their page ids. Codes left out stay empty,
// and valid = false makes a pack whose copies must not be counted.
FakePackDescription Pack(const CString& key, const CString& description, const CString& priceCode = {},
                         const CString& sizeCode = {}, bool valid = true) {
  FakePackDescription pack;
  pack.key = key;
  pack.description = description;
  pack.priceCode = priceCode;
  pack.sizeCode = sizeCode;
  pack.valid = valid;
  return pack;
}

// Joins two fakes by page id: source holds the queued entries with copies and flags, pages holds
// the pack an id makes. A test fills both before it calls Compute. The numbers of a row are all
// copies, those not yet printed, and those held.
class QueueStatisticsTest : public ::testing::Test {
 protected:
  CQueueStatisticsTable Compute(int groupBy, bool all = false, bool metric = true) {
    CQueueStatisticsRequest request;
    request.selectedQueue = u"Q1";
    request.all = all;
    request.groupBy = groupBy;
    request.metric = metric;
    return ComputeQueueStatistics(source, pages.Maker(), request);
  }
  FakeQueueSource source;
  FakePackPages pages;
};

TEST_F(QueueStatisticsTest, ZeroCopiesAndInvalidPagesAddNothing) {
  pages.packs[u"1"] = Pack(u"K1", u"Portrait", u"P1", u"S1");
  pages.packs[u"2"] = Pack(u"K2", u"Gone", u"P2", u"S2", false);
  source.AddPage(u"Q1", u"1", 0);
  source.AddPage(u"Q1", u"2", 5);
  source.AddPage(u"Q1", u"3", 5);  // no page can be made
  // An empty table, not rows of zeros: none of the three entries may create its group.
  EXPECT_TRUE(Compute(QUEUE_GROUP_DESCRIPTION).empty());
}

TEST_F(QueueStatisticsTest, UnitGroupsCountEveryPieceTimesCopies) {
  FakePackDescription sheet = Pack(u"K1", u"Sheet");
  sheet.width = 408;
  sheet.height = 152;
  sheet.marks = HardMarksAlongWidth({102, 204, 306}, FRAME_UNIT_MM);
  pages.packs[u"1"] = sheet;
  source.AddPage(u"Q1", u"1", 3);
  const CQueueStatisticsTable table = Compute(QUEUE_GROUP_UNIT);
  ASSERT_EQ(table.size(), 1u);
  // Four pieces times 3 copies make 12; with neither flag set, all 12 are unprinted and none is
  // held.
  EXPECT_EQ(table.at(u"102x152"), (CQueueStatisticsRow{12, 12, 0}));
}

TEST_F(QueueStatisticsTest, UnitGroupsInInchesUseTheShortestNumbers) {
  // A 7.5 x 5 inch sheet cut at 3.5 and 7.5 inches; pieces read shorter side first.
  FakePackDescription sheet = Pack(u"K1", u"Sheet");
  sheet.unit = FRAME_UNIT_INCH;
  sheet.width = 7.5;
  sheet.height = 5;
  sheet.marks = HardMarksAlongWidth({3.5}, FRAME_UNIT_INCH);
  pages.packs[u"1"] = sheet;
  FakePackDescription big = Pack(u"K2", u"Big");
  big.unit = FRAME_UNIT_MM;
  // 152.4 mm and 101.6 mm are 6 and 4 inches, so this pack must read 4x6, without decimals.
  big.width = 152.4;
  big.height = 101.6;
  pages.packs[u"2"] = big;
  FakePackDescription blank = Pack(u"K3", u"Blank");
  // A page without an image has no piece to count: its 2 copies appear in no group.
  blank.hasImage = false;
  pages.packs[u"3"] = blank;
  source.AddPage(u"Q1", u"1", 1);
  source.AddPage(u"Q1", u"2", 2);
  source.AddPage(u"Q1", u"3", 2);
  const CQueueStatisticsTable table = Compute(QUEUE_GROUP_UNIT, false, false);
  EXPECT_EQ(table, (CQueueStatisticsTable{{u"3.5x5", {1, 1, 0}}, {u"4x5", {1, 1, 0}}, {u"4x6", {2, 2, 0}}}));
}

TEST_F(QueueStatisticsTest, PagesOfOnePackComputeTheirGroupsOnce) {
  pages.packs[u"1"] = Pack(u"K1", u"Portrait");
  pages.packs[u"2"] = Pack(u"K1", u"Portrait");
  source.AddPage(u"Q1", u"1", 2);
  source.AddPage(u"Q1", u"2", 1);
  EXPECT_EQ(Compute(QUEUE_GROUP_DESCRIPTION), (CQueueStatisticsTable{{u"Portrait", {3, 3, 0}}}));
  // Both pages carry key K1, so the second takes the group found for the first, while its copy
  // still brings the sum to 3.
  EXPECT_EQ(pages.groupReads, 1);
}

TEST_F(QueueStatisticsTest, HeldAndPrintedDecideTheColumns) {
  pages.packs[u"1"] = Pack(u"K1", u"A");
  pages.packs[u"2"] = Pack(u"K2", u"B");
  pages.packs[u"3"] = Pack(u"K3", u"B");
  source.AddPage(u"Q1", u"1", 2, QUEUE_ENTRY_HELD);
  source.AddPage(u"Q1", u"2", 4, QUEUE_ENTRY_PRINTED);
  source.AddPage(u"Q1", u"3", 1, QUEUE_ENTRY_HELD | QUEUE_ENTRY_PRINTED);
  // Group B adds K2 and K3: 4 + 1 copies, none unprinted since both carry the printed flag, and 1
  // held.
  EXPECT_EQ(Compute(QUEUE_GROUP_DESCRIPTION), (CQueueStatisticsTable{{u"A", {2, 2, 2}}, {u"B", {5, 0, 1}}}));
}

TEST_F(QueueStatisticsTest, GroupByChoosesThePackText) {
  pages.packs[u"1"] = Pack(u"K1", u"Desc", u"PRICE", u"SIZE");
  source.AddPage(u"Q1", u"1", 1);
  EXPECT_EQ(Compute(QUEUE_GROUP_DESCRIPTION).begin()->first, CString(u"Desc"));
  EXPECT_EQ(Compute(QUEUE_GROUP_PRICE_CODE).begin()->first, CString(u"PRICE"));
  EXPECT_EQ(Compute(QUEUE_GROUP_SIZE_CODE).begin()->first, CString(u"SIZE"));
}

TEST_F(QueueStatisticsTest, AllQueuesTakesEveryQueueInTurn) {
  pages.packs[u"1"] = Pack(u"K1", u"b");
  pages.packs[u"2"] = Pack(u"K2", u"B");
  source.AddPage(u"Q1", u"1", 1);
  source.AddPage(u"Q2", u"2", 2);
  source.queueNames = {u"Q1", u"Q2"};
  EXPECT_EQ(Compute(QUEUE_GROUP_DESCRIPTION, false), (CQueueStatisticsTable{{u"b", {1, 1, 0}}}));
  // Ordinal order: capitals first.
  const CQueueStatisticsTable all = Compute(QUEUE_GROUP_DESCRIPTION, true);
  // The names b and B differ just in case and must stay two groups.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all.begin()->first, CString(u"B"));
}

class QueueStatisticsExportTest : public ::testing::Test {
 protected:
  // Binary mode keeps CR LF and the byte order mark as stored. A file that cannot be opened reads
  // as an empty string, so a comparison with expected bytes fails then too.
  std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  velmora::test::TempDir dir;
};

TEST_F(QueueStatisticsExportTest, EmptyTableWritesOnlyTheByteOrderMark) {
  const auto path = dir.path() / "empty.txt";
  ExportQueueStatistics(CString(path.u16string().c_str()), {});
  EXPECT_EQ(ReadBytes(path), "\xEF\xBB\xBF");
}

TEST_F(QueueStatisticsExportTest, LinesQuoteTheGroupAndEndInCrLf) {
  const auto path = dir.path() / "table.txt";
  {
    // The block closes this stream before the export opens the file. The old text is 57 bytes and
    // the export writes 54, so without truncation three old bytes would remain.
    std::ofstream old(path);
    old << "a longer text that must not remain at the end of the file";
  }
  const CQueueStatisticsTable table = {
      {u"", {1, 0, 0}}, {u"8x10 \"deluxe\"", {12, 5, 2}}, {u"\u00e9t\u00e9", {3, 3, 3}}};
  ExportQueueStatistics(CString(path.u16string().c_str()), table);
  // Quotes inside a group are doubled, and each é becomes two UTF-8 bytes.
  EXPECT_EQ(ReadBytes(path),
            "\xEF\xBB\xBF"
            "\"\",1,0,0\r\n"
            "\"8x10 \"\"deluxe\"\"\",12,5,2\r\n"
            "\"\xC3\xA9t\xC3\xA9\",3,3,3\r\n");
}

TEST_F(QueueStatisticsExportTest, FileThatCannotBeOpenedIsReported) {
  const auto path = dir.path() / "missing" / "table.txt";
  try {
    ExportQueueStatistics(CString(path.u16string().c_str()), {{u"A", {1, 1, 1}}});
    ADD_FAILURE() << "no exception";
  } catch (const CMyException& e) {
    EXPECT_TRUE(FAILED(e.GetHResult()));
    EXPECT_NE(std::string(e.what()).find("path"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
