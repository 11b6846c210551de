// Attribute operations: inherited reads, the work-record rules of writes, the modify bit,
// subtree writes and the backprint text.
#include "zykfixture.h"

namespace zyktest {
namespace {

// A loaded batch with two orders; the first holds two frames, each with a frame job of job 1.
class Atty : public ZykTest {
 protected:
  // The records are built top down because an order job needs the batch job of the same number,
  // and a frame job needs its order job. BatchWork hands back the number in job, which the lower
  // jobs then reuse. The log is cleared last, so a test that counts lines doesn't see those of the
  // setup.
  void SetUp() override {
    ZykTest::SetUp();
    batch = Batch();
    order = Order(batch);
    other = Order(batch);
    batchWork = BatchWork(batch, 1, &job);
    orderWork = OrderWork(order, 1, job);
    for (int i = 0; i < 2; ++i) {
      frames.push_back(Frame(order));
      frameWorks.push_back(FrameWork(frames.back(), 1, job));
    }
    log.Clear();
  }
  _HVEXA *batch = nullptr, *order = nullptr, *other = nullptr, *batchWork = nullptr, *orderWork = nullptr;
  std::vector<_HVEXA*> frames, frameWorks;
  int job = 0;
};

// A read starts at the record and climbs until it finds the attribute, so the nearest value wins.
// Starting from a frame, the order answers first with 4711; once the order has lost its value, the
// batch answers with 815.
TEST_F(Atty, ReadsInheritUpTheTreeButNotForEvents) {
  std::string value;
  ASSERT_EQ(0, ZykAtty::GetAtty(*driver, frames[0], kDealerNumber, value));
  EXPECT_EQ(value, "4711");  // the order's
  // The order's own value has to go, otherwise it would hide the one written to the batch next.
  ASSERT_EQ(0, driver->DelAtty(order, kDealerNumber));
  ASSERT_EQ(0, driver->SetAtty(batch, kDealerNumber, "815"));
  ASSERT_EQ(0, ZykAtty::GetAtty(*driver, frames[0], kDealerNumber, value));
  EXPECT_EQ(value, "815");

  // Job records inherit from the job above them, so the frame job sees the count of the order job.
  ASSERT_EQ(0, driver->SetAtty(orderWork, kPrintsRequestedCFormat, 4));
  int count = 0;
  ASSERT_EQ(0, ZykAtty::GetAtty(*driver, frameWorks[0], kPrintsRequestedCFormat, count));
  EXPECT_EQ(count, 4);

  // The batch still holds 815 here, so VEXA_E_NOATTY shows that the search stops at the event
  // itself. An invalid handle gets its own code instead of passing as "not found".
  _HVEXA* event = List(batch, BatchEventRecord).at(0);
  EXPECT_EQ(ZykAtty::GetAtty(*driver, event, kDealerNumber, value), VEXA_E_NOATTY);
  EXPECT_EQ(ZykAtty::GetAtty(*driver, kBogus, kDealerNumber, value), VEXA_E_BADHANDLE);
}

// A write to a made count passes the difference upwards, not the new value. Going from 2 to 5 adds
// 3, so the order job moves from 10 to 13 and the batch job from 20 to 23.
TEST_F(Atty, MadeCountChangesClimbTheWorkChain) {
  ASSERT_EQ(0, ZykAtty::SetAtty(*driver, frameWorks[0], kPrintsMadeCFormat, 2));
  // These two totals are written straight through the engine after the first count, so whatever
  // that first write passed up is overwritten and the sums below start from known values.
  ASSERT_EQ(0, driver->SetAtty(orderWork, kPrintsMadeCFormat, 10));
  ASSERT_EQ(0, driver->SetAtty(batchWork, kPrintsMadeCFormat, 20));
  ASSERT_EQ(0, ZykAtty::SetAtty(*driver, frameWorks[0], kPrintsMadeCFormat, 5));
  EXPECT_EQ(Int(frameWorks[0], kPrintsMadeCFormat), 5);
  EXPECT_EQ(Int(orderWork, kPrintsMadeCFormat), 13);
  EXPECT_EQ(Int(batchWork, kPrintsMadeCFormat), 23);
  EXPECT_EQ(ZykAtty::SetAtty(*driver, frames[0], kPrintsMadeCFormat, 1), ZYK_E_NOTWORKRECORD);
}

// Completing an order job works downwards first: a frame job without a made count takes its
// requested count, and that change climbs like any other. Afterwards the batch job is completed
// too, because no open order job of that number is left.
TEST_F(Atty, CompletingAnOrderJobCompletesItsFrameJobsFirst) {
  ASSERT_EQ(0, driver->SetAtty(frameWorks[0], kPrintsRequestedCFormat, 3));
  ASSERT_EQ(0, driver->SetAtty(frameWorks[1], kPrintsRequestedCFormat, 2));
  // Written through the engine, this 1 doesn't climb. The order job therefore ends at 3, from the
  // fill of the first frame job alone, and not at 4.
  ASSERT_EQ(0, driver->SetAtty(frameWorks[1], kPrintsMadeCFormat, 1));
  ASSERT_FALSE(Has(orderWork, kCompletedAt));
  ASSERT_EQ(0, ZykAtty::SetAtty(*driver, orderWork, kWorkCompletionFlag, true));
  EXPECT_EQ(Int(frameWorks[0], kPrintsMadeCFormat), 3);  // filled from the request
  EXPECT_EQ(Int(frameWorks[1], kPrintsMadeCFormat), 1);  // present counts stay
  EXPECT_EQ(Int(orderWork, kPrintsMadeCFormat), 3);      // the fill climbed
  EXPECT_TRUE(Has(orderWork, kCompletedAt));
  EXPECT_TRUE(Flag(batchWork, kWorkCompletionFlag));  // the only order job of job 1

  // Reopening goes the other way: one open frame job is enough to take the flag from the order job
  // and the batch job above it.
  ASSERT_EQ(0, ZykAtty::SetAtty(*driver, frameWorks[0], kWorkCompletionFlag, false));
  EXPECT_FALSE(Flag(orderWork, kWorkCompletionFlag));
  EXPECT_FALSE(Flag(batchWork, kWorkCompletionFlag));
  EXPECT_EQ(ZykAtty::SetAtty(*driver, order, kWorkCompletionFlag, true), ZYK_E_NOTWORKRECORD);
}

// A flag the engine refuses (here: the definitions no longer know it) must fail the operation
// and set nothing off.
TEST_F(Atty, RefusedFlagWritesReportTheirCode) {
  // The order job gives up its value before the definition goes, so the write below would have to
  // create the attribute anew.
  ASSERT_EQ(0, driver->DelAtty(orderWork, kWorkCompletionFlag));
  ASSERT_EQ(0, driver->DelAttyDefinition(kWorkCompletionFlag));
  ASSERT_EQ(0, driver->DelAttyDefinition(kQuestionable));
  EXPECT_EQ(ZykAtty::SetAtty(*driver, orderWork, kWorkCompletionFlag, true), VEXA_E_NOATTYDEFINITION);
  // These are the side effects a successful write would have had: a completion time on the order
  // job, a completed batch job and, for the second write, the mark on the batch.
  EXPECT_FALSE(Has(orderWork, kCompletedAt));
  EXPECT_FALSE(Flag(batchWork, kWorkCompletionFlag));
  EXPECT_EQ(ZykAtty::SetAtty(*driver, order, kQuestionable, true), VEXA_E_NOATTYDEFINITION);
  EXPECT_FALSE(Has(batch, kQuestionable));
}

// Which attributes may be written depends on the kind of record, and each refusal has its own
// code. Removal is refused for batches and batch events but accepted for an order.
TEST_F(Atty, RecordKindRules) {
  EXPECT_EQ(ZykAtty::SetAtty(*driver, batch, kRemoved, true), ZYK_E_REMOVEBATCH);
  EXPECT_EQ(ZykAtty::SetAtty(*driver, List(batch, BatchEventRecord).at(0), kRemoved, true), ZYK_E_BATCHEVENT);
  EXPECT_EQ(0, ZykAtty::SetAtty(*driver, other, kRemoved, true));
  // The log isn't cleared between the calls, so lines of the refused writes above can still be
  // found here. A bool value is logged as a number, true as 1.
  EXPECT_TRUE(LogHas("ZykAtty::SetAtty: Failed, ErrorCode=10070"));
  EXPECT_TRUE(LogHas("\tValue:  1"));

  EXPECT_EQ(ZykAtty::SetAtty(*driver, frames[0], kQuestionable, true), ZYK_E_NOTBATCHORORDER);
  // Only a true value is passed from the order to the batch; writing false leaves the batch
  // without the attribute.
  ASSERT_EQ(0, ZykAtty::SetAtty(*driver, order, kQuestionable, false));
  EXPECT_FALSE(Has(batch, kQuestionable));
  ASSERT_EQ(0, ZykAtty::SetAtty(*driver, order, kQuestionable, true));
  EXPECT_TRUE(Flag(batch, kQuestionable));

  // The count must exist before its override bit can be set. A frame count of 1 would have to
  // climb into this fixed total, so the write to the frame job is refused.
  ASSERT_EQ(0, driver->SetAtty(orderWork, kPrintsMadeCFormat, 0));
  ASSERT_EQ(0, driver->SetAttyOverrideBit(orderWork, kPrintsMadeCFormat, true));
  EXPECT_EQ(ZykAtty::SetAtty(*driver, frameWorks[0], kPrintsMadeCFormat, 1), ZYK_E_OVERRIDDEN);
}

// The first write creates the attribute and leaves the bit off; a later write to the same
// attribute turns it on. The variable starts as true so that the first check can't pass on an
// untouched value.
TEST_F(Atty, ModifyBitIsSetOnlyOnAnExistingAttribute) {
  bool on = true;
  ASSERT_EQ(0, ZykAtty::SetAtty(*driver, frames[0], kImageID, "a.jpg"));
  ASSERT_EQ(0, driver->GetAttyModifyBit(frames[0], kImageID, on));
  EXPECT_FALSE(on);
  ASSERT_EQ(0, ZykAtty::SetAtty(*driver, frames[0], kImageID, "b.jpg"));
  ASSERT_EQ(0, driver->GetAttyModifyBit(frames[0], kImageID, on));
  EXPECT_TRUE(on);
  // The UTF-16 overload follows the same path, and its text reads back as the same narrow string.
  ASSERT_EQ(0, ZykAtty::SetAtty(*driver, frames[0], kImageID, u"c.jpg"));
  ASSERT_EQ(0, driver->GetAttyModifyBit(frames[0], kImageID, on));
  EXPECT_TRUE(on);
  EXPECT_EQ(Text(frames[0], kImageID), "c.jpg");

  // Clearing is called on the batch but reaches the frames below it. An order isn't accepted as a
  // starting point.
  ASSERT_EQ(0, ZykAtty::ClearModifyBit(*driver, batch));
  ASSERT_EQ(0, driver->GetAttyModifyBit(frames[0], kImageID, on));
  EXPECT_FALSE(on);
  EXPECT_EQ(ZykAtty::ClearModifyBit(*driver, order), VEXA_E_NOTBATCH);
}

// The write visits the children before the record itself, which the log proves: after the call's
// own line come frame 1, frame 2 and then the order. A frame of the neighbouring order stays
// untouched.
TEST_F(Atty, RecursiveWriteOnAnOrderStaysInThatOrderBottomUp) {
  _HVEXA* elsewhere = Frame(other);
  // Cleared once the extra frame exists, so that the lines counted below come from the recursive
  // call.
  log.Clear();
  ASSERT_EQ(0, ZykAtty::SetAttyRecursive(*driver, order, kImageID, "x.jpg"));
  for (_HVEXA* f : frames) EXPECT_EQ(Text(f, kImageID), "x.jpg");
  EXPECT_EQ(Text(order, kImageID), "x.jpg");
  EXPECT_FALSE(Has(elsewhere, kImageID));
  std::vector<std::string> written;
  for (const std::string& line : log.Lines())
    if (line.rfind("\tRecord: ", 0) == 0) written.push_back(line.substr(9));
  ASSERT_EQ(written.size(), 4u);  // the recursive call's own line, then each target
  EXPECT_EQ(written[1], driver->ToStringID(frames[0]));
  EXPECT_EQ(written[2], driver->ToStringID(frames[1]));
  EXPECT_EQ(written[3], driver->ToStringID(order));

  // Started on a batch job, the write goes to the order and frame jobs below it, not to orders and
  // frames.
  ASSERT_EQ(0, ZykAtty::SetAttyRecursive(*driver, batchWork, kPrintsRequestedCFormat, 2));
  EXPECT_EQ(Int(frameWorks[1], kPrintsRequestedCFormat), 2);
  EXPECT_EQ(Int(orderWork, kPrintsRequestedCFormat), 2);
  EXPECT_EQ(ZykAtty::SetAttyRecursive(*driver, List(batch, BatchEventRecord).at(0), kImageID, 1),
            ZYK_E_BATCHEVENT);
}

// Adds a fixed clock to the loaded batch, so that date tokens give the same text on each run.
class Backprint : public Atty {
 protected:
  void SetUp() override {
    Atty::SetUp();
    // One minute before midnight UTC: a date taken in a time zone east of UTC would come out as
    // the 8th and fail the test.
    ZykAtty::SetClock([]() -> std::time_t { return 1709855940; });  // 2024-03-07 23:59 UTC
  }
  void TearDown() override {
    // The clock belongs to the class and not to a driver, so it would outlive this test if it were
    // left in place.
    ZykAtty::SetClock(nullptr);
    Atty::TearDown();
  }
  // The template is stored on the order job but the text is asked for on the frame job, so each
  // call also relies on inheritance. Within this fixture the name hides the reader of the same
  // name used elsewhere. EXPECT is used because ASSERT can't return from a function with a result.
  std::u16string Text(const char16_t* templ, const ZykAtty::Pairs& pairs = {}) {
    EXPECT_EQ(0, driver->SetAtty(orderWork, kBackprintText, templ));
    std::u16string text;
    EXPECT_EQ(0, ZykAtty::GetFixedBackprintText(*driver, frameWorks[0], pairs, text));
    return text;
  }
};

// Tokens are case-sensitive, so %d stays as it is. A pair from the caller goes before the built-in
// meaning, while tokens without a pair are still filled in: %D becomes "day" and %M stays 03. Of
// two pairs for the same token, the first one counts.
TEST_F(Backprint, TokensFromTheClockAndTheRecords) {
  EXPECT_EQ(Text(u"%D.%M.%A"), u"07.03.2024");
  EXPECT_EQ(Text(u"%P %Y %d"), u"Mar 24 %d");
  EXPECT_EQ(Text(u"%O/%K"), u"123456-1/4711");
  EXPECT_EQ(Text(u"%D.%M", {{u"%D", u"day"}}), u"day.03");
  EXPECT_EQ(Text(u"[%Q]", {{u"%Q", u"q"}, {u"%Q", u"second"}}), u"[q]");
}

// Inserted text isn't searched again. Otherwise the %O inside "x%Oy" would be replaced over and
// over, or be turned into the order number by the built-in token.
TEST_F(Backprint, AReplacementHoldingItsOwnTokenEnds) {
  EXPECT_EQ(Text(u"%O-%O", {{u"%O", u"x%Oy"}}), u"x%Oy-x%Oy");
  EXPECT_EQ(Text(u"%O"), u"123456-1");
}

// The output is emptied on both failures, which is why it is filled with "old" before each call.
// No template has been stored at this point, since that happens in the Text helper.
TEST_F(Backprint, OnlyWorkRecordsWithATemplate) {
  std::u16string text = u"old";
  EXPECT_EQ(ZykAtty::GetFixedBackprintText(*driver, order, {}, text), ZYK_E_NOTWORKRECORD);
  EXPECT_TRUE(text.empty());
  text = u"old";
  EXPECT_EQ(ZykAtty::GetFixedBackprintText(*driver, frameWorks[0], {}, text), ZYK_E_NOBACKPRINT);
  EXPECT_TRUE(text.empty());
}

// Outputs the caller doesn't need may be null. An unknown number resets the others, so type and
// name lose what the first lookup put there.
TEST_F(Atty, DefinitionLookups) {
  unsigned int type = 0, size = 0;
  std::u16string name;
  ASSERT_EQ(0, ZykAtty::GetAttyDefinition(*driver, kWorkNumber, &type, &size, &name));
  EXPECT_EQ(type, 2u);
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(name, u"WorkNumber");
  EXPECT_NE(0, ZykAtty::GetAttyDefinition(*driver, 32000, &type, nullptr, &name));
  EXPECT_EQ(type, 0u);
  EXPECT_TRUE(name.empty());
}

}  // namespace
}  // namespace zyktest
