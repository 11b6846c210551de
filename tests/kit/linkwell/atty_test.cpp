// Attributes through the five families: the record reached, refusals, the engine's codes mapped,
// the callers' buffers and the older layouts.
#include "linkwell/lwcommon.h"
#include "lwfixture.h"

namespace lwtest {
namespace {

// Attribute numbers are not tied to one family: kFilmSizeWidth is set below through both the batch
// and the order calls, and kBackprintText is used with images, batches and jobs.
enum : int {
  kDealerNumber = 6,
  kBatchNumber = 11,
  kPrintLength = 40,
  kImageID = 48,
  kFilmSizeWidth = 73,
  kFilmCategory = 74,
  kBackprintText = 91,
  kOrderReference = 341,
};

// Tests start with a new batch and its first order. The order is a plain record pointer that this
// fixture does not own, so it must not be used once its record has been deleted.
class AttyTest : public LwTest {
 protected:
  void SetUp() override {
    LwTest::SetUp();
    batch = NewBatch();
    order = List(batch, OrderSection).front();
  }
  HBATCH batch = nullptr;
  _HVEXA* order = nullptr;
};

// The order calls take a batch handle and pick the record themselves. A write lands on the first
// order only, leaving the second order and the batch without the value.
TEST_F(AttyTest, OrderFamilyReachesTheFirstOrderAndFallsBackToTheBatch) {
  _HVEXA* second = nullptr;
  ASSERT_EQ(0, ZykRecords::CreateOrder(*mirror, R(batch), second));
  EXPECT_EQ(0, SetOrderAttyWStr(batch, kOrderReference, u"Order 7"));
  EXPECT_EQ("Order 7", Text(order, kOrderReference));
  EXPECT_EQ("<none>", Text(second, kOrderReference));
  EXPECT_EQ("<none>", Text(batch, kOrderReference));

  // The order has no category of its own, so the 3 read through the order call comes from the
  // batch.
  ASSERT_EQ("<none>", Text(order, kFilmCategory));
  int category = 0;
  EXPECT_EQ(0, GetOrderAttyInt(batch, kFilmCategory, &category));
  EXPECT_EQ(3, category);

  // With both orders gone there is no record to reach, and the calls answer 401. The setter still
  // logs its name line, and nothing more.
  ASSERT_EQ(0, mirror->DeleteRecord(second));
  ASSERT_EQ(0, mirror->DeleteRecord(order));
  const auto lines = LogLines().size();
  EXPECT_EQ(401, SetOrderAttyInt(batch, 11015, 1));
  EXPECT_EQ(lines + 1, LogLines().size());
  EXPECT_EQ("SetOrderAtty, AttyID: 11015", LogLines().back());
  // Starting from 7 shows that a failed read sets the output to zero.
  int value = 7;
  EXPECT_EQ(401, GetOrderAttyInt(batch, 11015, &value));
  EXPECT_EQ(0, value);
}

TEST_F(AttyTest, ShippedRefusalsLeaveTheRecordAsItWas) {
  HIMAGE image = NewImage(batch);
  const std::string reference = Text(image, kImageID);
  EXPECT_EQ(500, SetImageAttyStr(image, kImageID, "VRK://other.jpg"));
  EXPECT_EQ(500, SetBatchAttyInt(batch, kBatchNumber, 1));
  EXPECT_EQ(500, SetOrderAttyInt(batch, 30, 1));
  EXPECT_EQ(reference, Text(image, kImageID));
  EXPECT_EQ(123456, BatchNumber(batch));
}

TEST_F(AttyTest, TheEnginesCodesAreMapped) {
  HIMAGE image = NewImage(batch);
  int value = 0;
  EXPECT_EQ(501, GetImageAttyInt(image, kBackprintText, &value));
  EXPECT_EQ(2, SetImageAttyInt(image, 40000, 1));  // no definition: no mapping of its own
  // The same refused width gives the same code through both families, and the log carries the
  // mapped code, not the engine's own.
  EXPECT_EQ(503, SetBatchAttyInt(batch, kFilmSizeWidth, 300));
  EXPECT_EQ(503, SetOrderAttyInt(batch, kFilmSizeWidth, 300));
  EXPECT_TRUE(LogHas("\t...failed. Errorcode: 503"));
}

TEST_F(AttyTest, StringGettersNeedRoomForTheTerminator) {
  ASSERT_EQ(0, SetBatchAttyWStr(batch, kDealerNumber, u"4711"));
  // Four characters and the terminator need exactly five places. With room for four the call
  // answers 6 and zeroes the whole buffer instead of leaving a shortened text.
  std::vector<char> narrow(5, 'x');
  EXPECT_EQ(0, GetBatchAttyStr(batch, kDealerNumber, narrow.data(), 5));
  EXPECT_STREQ("4711", narrow.data());
  narrow.assign(4, 'x');
  EXPECT_EQ(6, GetBatchAttyStr(batch, kDealerNumber, narrow.data(), 4));
  EXPECT_EQ(std::string(4, '\0'), std::string(narrow.begin(), narrow.end()));
  std::vector<char16_t> wide(5, u'x');
  EXPECT_EQ(0, GetBatchAttyWStr(batch, kDealerNumber, wide.data(), 5));
  EXPECT_EQ(u"4711", std::u16string(wide.data()));
  wide.assign(4, u'x');
  EXPECT_EQ(6, GetBatchAttyWStr(batch, kDealerNumber, wide.data(), 4));
  EXPECT_EQ(std::u16string(4, u'\0'), std::u16string(wide.begin(), wide.end()));
  // Unlike the short buffer, a 501 leaves the caller's buffer untouched, so the fill character
  // survives.
  wide.assign(4, u'x');
  EXPECT_EQ(501, GetBatchAttyWStr(batch, kBackprintText, wide.data(), 4));
  EXPECT_EQ(u'x', wide[0]);
  // The overloaded names reach the same members.
  unsigned number = 0;
  EXPECT_EQ(0, GetBatchAtty(batch, kBatchNumber, &number));
  EXPECT_EQ(123456u, number);
}

TEST_F(AttyTest, JobsAndEventsAfterAStop) {
  HIMAGE image = NewImage(batch);
  HJOB job = nullptr;
  ASSERT_EQ(0, AddImageJob(image, 1, 3, 1024, 2, &job));
  EXPECT_EQ(0, SetJobAttyInt(job, kPrintLength, 1500));
  EXPECT_EQ(0, SetJobAttyWStr(job, kBackprintText, u"Back"));
  int length = 0;
  EXPECT_EQ(0, GetJobAttyInt(job, kPrintLength, &length));
  EXPECT_EQ(1500, length);
  // An image handle passed as a job is recognised and refused with 300.
  EXPECT_EQ(300, SetJobAttyInt(reinterpret_cast<HJOB>(image), kPrintLength, 1));
  HEVENT event = nullptr;
  ASSERT_EQ(0, AddBatchEvent(batch, 6, u"M", u"text", &event));
  char text[8] = {};
  EXPECT_EQ(0, GetEventAttyStr(event, 251, text, sizeof text));
  EXPECT_STREQ("text", text);

  // After the stop the old handles no longer lead to records, and the answer depends on the call:
  // even the setter and getter for images differ, with 600 and 4.
  StopLW();
  const auto lines = LogLines().size();
  int value = 0;
  EXPECT_EQ(200, GetEventAttyInt(event, 150, &value));
  EXPECT_EQ(600, SetImageAttyInt(image, 286, 1));
  EXPECT_EQ(4, GetImageAttyInt(image, 286, &value));
  EXPECT_EQ(100, SetOrderAttyInt(batch, 11015, 1));
  EXPECT_EQ(lines + 1, LogLines().size());  // only SetOrderAtty's name line
}

TEST_F(AttyTest, OlderLayouts) {
  HIMAGE image = NewImage(batch);
  HJOB frameWork = nullptr, orderWork = nullptr;
  ASSERT_EQ(0, AddImageJob(image, 1, 3, 1024, 2, &frameWork));
  ASSERT_EQ(0, AddOrderJob(batch, 1, 3, 1024, 2, &orderWork));
  // Only the order job gets a length, and it is set before the version is lowered, because job
  // writes are refused from then on.
  ASSERT_EQ(0, SetJobAttyInt(orderWork, kPrintLength, 1800));
  _HVEXA* batchWork = List(batch, BatchWorkRecord).front();

  ASSERT_EQ(0, mirror->SetVersion(R(batch), VexaVersion(4, 5)));
  int length = 0;
  EXPECT_EQ(0, GetJobAttyInt(frameWork, kPrintLength, &length));
  // The frame job was given no length, so in this layout the 1800 is read from the order job.
  EXPECT_EQ(1800, length);
  EXPECT_EQ(101, SetJobAttyInt(frameWork, kPrintLength, 1));
  EXPECT_EQ(101, SetImageAttyInt(image, 286, 1));
  EXPECT_EQ(101, SetOrderAttyInt(batch, kOrderReference, 1));

  ASSERT_EQ(0, mirror->SetVersion(R(batch), VexaVersion(4, 1)));
  // The batch's work record was fetched as a record, so its pointer is cast to serve as a job
  // handle.
  EXPECT_EQ(501, GetJobAttyInt(reinterpret_cast<HJOB>(batchWork), kBackprintText, &length));
  EXPECT_EQ(101, SetBatchAttyInt(batch, kDealerNumber, 1));
  EXPECT_EQ(101, SetJobAttyInt(reinterpret_cast<HJOB>(batchWork), kPrintLength, 1));
  HJOB jobs[4] = {};
  unsigned count = 0;
  // Listing jobs still works in the oldest layout used here, although the writes tried on it are
  // refused.
  EXPECT_EQ(0, GetJobList(batch, 0, jobs, 4, &count));
}

// Several engine codes may share one result: 10028 and 10029 both become 503. The last pair shows
// that a code without a mapping of its own falls back to 2.
TEST(LinkwellAttyCodes, EngineCodesMapOntoTheInterfacesCodes) {
  for (auto [engine, mapped] : std::vector<std::pair<int, int>>{
           {10007, 502}, {10027, 501}, {10028, 503}, {10029, 503}, {10205, 2}, {1, 2}})
    EXPECT_EQ(mapped, lw::MapAttyError(engine)) << engine;
}

}  // namespace
}  // namespace lwtest
