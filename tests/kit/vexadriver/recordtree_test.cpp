// The record tree: child lists, creation and deletion, handles, flags, names and the batch lock.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "recordfixture.h"
#include "trelby/variant.h"
#include "vexadriver/records/implorder.h"

namespace vexatest {
namespace {

// Tests call Build themselves, because some of them need an empty batch or a tree of their own.
// The arrays keep the handles by order number: frames[1] lies under orders[1], and jobs[1] under
// frames[1].
class RecordTree : public RecordTest {
 protected:
  // Batch with two orders, each holding one frame with one frame work record.
  void Build() {
    batch = NewBatch();
    for (int o = 0; o < 2; ++o) {
      orders[o] = Create(batch.get(), OrderSection);
      frames[o] = Create(Rec(orders[o]), FrameSection);
      jobs[o] = Create(Rec(frames[o]), FrameWorkRecord);
    }
    // Created after both orders on purpose: the child list still names these two before the
    // orders, which shows that kind goes before time of creation.
    event = Create(batch.get(), BatchEventRecord);
    work = Create(batch.get(), BatchWorkRecord);
    orderEvent = Create(Rec(orders[0]), OrderEventRecord);
    orderWork = Create(Rec(orders[0]), OrderWorkRecord);
  }

  std::vector<_HVEXA*> List(const ImplRecord* record, unsigned int kind, int expectedCode = 0) {
    // The list starts with a null entry, so a call that appends to old content or leaves the list
    // alone on an error is noticed.
    std::vector<_HVEXA*> list{nullptr};
    EXPECT_EQ(expectedCode, record->GetChildList(static_cast<VexaRecordID_t>(kind), list, nullptr));
    return list;
  }

  std::unique_ptr<ImplBatch> batch;
  _HVEXA* orders[2] = {};
  _HVEXA* frames[2] = {};
  _HVEXA* jobs[2] = {};
  _HVEXA *event = nullptr, *work = nullptr, *orderEvent = nullptr, *orderWork = nullptr;
};

TEST_F(RecordTree, ChildListsKeepTreeAndCreationOrder) {
  Build();
  // With kind 0 the batch names itself, then its direct children, then the subtree of each order
  // in turn: event, work, frame, and the frame's work record. An order asked the same way leaves
  // itself out.
  EXPECT_EQ((std::vector<_HVEXA*>{batch->GetHandle(), event, work, orders[0], orders[1], orderEvent,
                                  orderWork, frames[0], jobs[0], frames[1], jobs[1]}),
            List(batch.get(), 0));
  EXPECT_EQ((std::vector<_HVEXA*>{jobs[0], jobs[1]}), List(batch.get(), FrameWorkRecord));
  EXPECT_EQ((std::vector<_HVEXA*>{batch->GetHandle()}), List(batch.get(), BatchSection));
  // Asking for the description kind returns the handles of the frame sections that hold it.
  EXPECT_EQ((std::vector<_HVEXA*>{frames[0], frames[1]}), List(batch.get(), FrameDescription));
  EXPECT_EQ((std::vector<_HVEXA*>{orderEvent, orderWork, frames[0], jobs[0]}), List(Rec(orders[0]), 0));
  // A kind that cannot occur below the record gives 10034 and an empty list, while kind 0 on a
  // record without children is no error and merely gives an empty list.
  EXPECT_EQ(std::vector<_HVEXA*>{}, List(Rec(frames[0]), BatchWorkRecord, 10034));
  EXPECT_EQ(std::vector<_HVEXA*>{}, List(Rec(jobs[0]), FrameWorkRecord, 10034));
  EXPECT_EQ(std::vector<_HVEXA*>{}, List(Rec(jobs[0]), 0));
}

TEST_F(RecordTree, CreateRecordOnlyUnderItsParentKind) {
  Build();
  // Starts with a live handle to show what a refusal does to it: the batch leaves it as it was,
  // but after the refusals by the frame and the frame work record it is null.
  _HVEXA* out = orders[0];
  EXPECT_EQ(10030, batch->CreateRecord(FrameSection, out));
  EXPECT_EQ(orders[0], out);
  EXPECT_EQ(10030, Rec(frames[0])->CreateRecord(OrderSection, out));
  EXPECT_EQ(10030, Rec(jobs[0])->CreateRecord(FrameWorkRecord, out));
  EXPECT_EQ(nullptr, out);
  ASSERT_EQ(0, Rec(orders[1])->CreateRecord(FrameSection, out));
  EXPECT_EQ(FrameSection, Rec(out)->GetRecordID());
  EXPECT_EQ(Rec(orders[1]), Rec(out)->GetParent());
  EXPECT_EQ(batch.get(), Rec(out)->GetRoot());
}

TEST_F(RecordTree, DeletingAnOrderUnregistersItsSubtree) {
  Build();
  // DeleteRecord sets the variable it is given to null, so a copy is passed and orders[0] keeps
  // the old value for the checks below.
  _HVEXA* order = orders[0];
  const std::vector<_HVEXA*> subtree = {orders[0], orderEvent, orderWork, frames[0], jobs[0]};
  ASSERT_EQ(0, batch->DeleteRecord(order));
  EXPECT_EQ(nullptr, order);
  for (_HVEXA* handle : subtree) {
    EXPECT_FALSE(hmLookup(handle));
    EXPECT_EQ(nullptr, hmGetRecord(handle));
  }
  EXPECT_EQ((std::vector<_HVEXA*>{orders[1]}), List(batch.get(), OrderSection));
  EXPECT_EQ(2, batch->GetRecordFlags(VFT_StateFlags));

  _HVEXA* stale = orders[0];
  // A handle that is no longer registered gives 10031. A live one that is not a direct child gives
  // 10033, as for jobs[1], which lies two levels below its order, and for a record asked to delete
  // itself. The variable is then left unchanged.
  EXPECT_EQ(10031, batch->DeleteRecord(stale));
  _HVEXA* foreign = jobs[1];
  EXPECT_EQ(10033, batch->DeleteRecord(foreign));
  EXPECT_EQ(10033, Rec(jobs[1])->DeleteRecord(foreign));
  EXPECT_EQ(jobs[1], foreign);
}

// A handle outlives its record only as a refused value, however often memory is reused.
TEST_F(RecordTree, HandleOfADeletedRecordIsNeverValidAgain) {
  Build();
  ImplRecord* order = Rec(orders[1]);
  std::vector<_HVEXA*> gone;
  // Creating and deleting one frame at a time gives the allocator every chance to return the same
  // memory, so a handle made from the bare address would soon repeat.
  for (int i = 0; i < 200; ++i) {
    _HVEXA* frame = Create(order, FrameSection);
    _HVEXA* copy = frame;
    ASSERT_EQ(0, order->DeleteRecord(frame));
    gone.push_back(copy);
  }
  _HVEXA* live = Create(order, FrameSection);
  for (_HVEXA* handle : gone) {
    EXPECT_NE(live, handle);
    EXPECT_FALSE(hmLookup(handle));
    _HVEXA* h = handle;
    EXPECT_EQ(10031, order->DeleteRecord(h));
  }
  EXPECT_TRUE(hmLookup(EngineKey(), live));
}

TEST_F(RecordTree, UndefinedAttributeIsNotCreated) {
  batch = NewBatch();
  // The definitions refuse the id with 10205 before the record is touched: no attribute appears
  // and the state flags stay 0. Reading or deleting an attribute the record does not hold gives
  // 10027 instead.
  EXPECT_EQ(10205, batch->SetAtty(9999, 1, v42, defs));
  EXPECT_TRUE(batch->GetAttyList().empty());
  EXPECT_EQ(0, batch->GetRecordFlags(VFT_StateFlags));
  int value = 0;
  EXPECT_EQ(10027, batch->GetAtty(9999, value));
  EXPECT_EQ(10027, batch->DelAtty(9999));
}

TEST_F(RecordTree, AttributeFlagsSurviveGrowthAndDeletion) {
  Build();
  ImplRecord* frame = Rec(frames[0]);
  // Twenty attributes make the storage grow, and the user flag differs for each, from 10 for id
  // 1000 to 29 for id 1019. If deleting 1002 moved values without their flags, the comparison by
  // id below would fail.
  for (int id = 1000; id < 1020; ++id) {
    Set(frame, id, static_cast<unsigned int>(id));
    frame->SetAttyFlags(VFT_UserFlags, id, static_cast<unsigned char>(id - 990));
    frame->SetAttyFlags(VFT_CheckFlags, id, 0x40);
  }
  ASSERT_EQ(0, frame->DelAtty(1002));
  const std::vector<int> ids = frame->GetAttyList();
  ASSERT_EQ(19u, ids.size());
  EXPECT_EQ(1003, ids[2]);
  for (int id : ids) {
    EXPECT_EQ(1, frame->GetAttyFlags(VFT_StateFlags, id));
    EXPECT_EQ(id - 990, frame->GetAttyFlags(VFT_UserFlags, id));
    EXPECT_EQ(0x40, frame->GetAttyFlags(VFT_CheckFlags, id));
    unsigned int value = 0;
    EXPECT_EQ(0, frame->GetAtty(id, value));
    EXPECT_EQ(static_cast<unsigned int>(id), value);
  }
}

TEST_F(RecordTree, FlagsClimbTheTree) {
  Build();
  ImplRecord* job = Rec(jobs[0]);
  job->SetRecordFlags(VFT_UserFlags, 5);
  for (const ImplRecord* r : std::vector<const ImplRecord*>{job, Rec(frames[0]), Rec(orders[0]), batch.get()})
    EXPECT_EQ(5, r->GetRecordFlags(VFT_UserFlags));
  EXPECT_EQ(0, Rec(orders[1])->GetRecordFlags(VFT_UserFlags));

  // Creating a frame work record marked the frame and everything above as modified.
  EXPECT_EQ(2, Rec(frames[1])->GetRecordFlags(VFT_StateFlags));
  // Each level is cleared by itself, because a state that is already set hides what climbs up from
  // below. With all three at 0, the 1 seen next must come from the new attribute.
  batch->SetRecordFlags(VFT_StateFlags, 0);
  Rec(orders[0])->SetRecordFlags(VFT_StateFlags, 0);
  Rec(frames[0])->SetRecordFlags(VFT_StateFlags, 0);
  Set(job, kWorkNumber, 1u);  // a new attribute: created
  EXPECT_EQ(1, Rec(frames[0])->GetRecordFlags(VFT_StateFlags));
  EXPECT_EQ(1, batch->GetRecordFlags(VFT_StateFlags));
  EXPECT_EQ(0, job->SetAttyManualBit(kWorkNumber, true));
  EXPECT_EQ(1, batch->GetRecordFlags(VFT_StateFlags)) << "a set state is not overwritten";
}

TEST_F(RecordTree, RawSetAttyReplacesValueButKeepsFlags) {
  Build();
  Set(batch.get(), kWorkNumber, 5u);
  batch->SetAttyFlags(VFT_UserFlags, kWorkNumber, 7);
  unsigned int position = 0;
  // Low byte first, this reads as id 0x007C (kWorkNumber), type 1, length 4, value 9. The raw path
  // takes no definitions, so the size becomes the 4 of the data although the definition says 2.
  ASSERT_EQ(0, batch->RawSetAtty(Bytes({0x7C, 0x00, 0x01, 0x04, 0x00, 0x09, 0x00, 0x00, 0x00}), position));
  unsigned int value = 0;
  unsigned int type = 0, size = 0;
  CVariant variant;
  ASSERT_EQ(0, batch->GetAtty(kWorkNumber, variant, type, size));
  EXPECT_EQ(4u, size);
  ASSERT_TRUE(variant.Get(value));
  EXPECT_EQ(9u, value);
  EXPECT_EQ(7, batch->GetAttyFlags(VFT_UserFlags, kWorkNumber));
  EXPECT_EQ(1u, batch->GetAttyList().size());
}

TEST_F(RecordTree, NamesAndDumps) {
  auto b = NewBatch();
  Set(b.get(), 11, "123");
  ImplRecord* order = Rec(Create(b.get(), OrderSection));
  Set(order, kSequence, 1u);
  ImplRecord* frame = Rec(Create(order, FrameSection));
  Set(frame, kSequence, 2u);
  EXPECT_EQ("BatchSection_123 / OrderSection_1 / FrameSection_2", frame->ToStringID());
  // A batch is named by attribute 11, the records below it by kSequence. This one has no sequence
  // number, so its name ends at the underscore.
  EXPECT_EQ("BatchSection_123 / OrderSection_1 / FrameSection_2 / FrameWorkRecord_",
            Rec(Create(frame, FrameWorkRecord))->ToStringID());
  // Created after the order, yet its section comes before the order's in the dump.
  Set(Rec(Create(b.get(), BatchEventRecord)), kSequence, 1u);
  EXPECT_EQ(
      "8000 VexaVersionHeader 4.2\n"
      "  8200 BatchSection\n"
      "    8020 BatchDescription\n"
      "         11 size=3   type=3 bits=000 data=\"123\"\n"
      "    8600 BatchEventSection\n"
      "      8006 BatchEventRecord\n"
      "          217 size=2   type=1 bits=000 data=\"1\"\n"
      "    8400 OrderSection\n"
      "      8040 OrderDescription\n"
      "          217 size=2   type=1 bits=000 data=\"1\"\n"
      "      8500 FrameSection\n"
      "        8050 FrameDescription\n"
      "            217 size=2   type=1 bits=000 data=\"2\"\n"
      "        8005 FrameWorkRecord\n",
      b->ToString(0, 63));
  EXPECT_EQ("8123", tsRecordID2DigitString(static_cast<VexaRecordID_t>(0x8123)));
  // An unknown id is printed in hex digits by one function and in decimal by the other: 0x8123 is
  // 32768 + 291 = 33059.
  EXPECT_EQ("<unknown record id 33059>", tsRecordID2AlphaString(static_cast<VexaRecordID_t>(0x8123)));
}

TEST_F(RecordTree, BatchLockIsReentrantAndSeenFromOtherThreads) {
  Build();
  EXPECT_FALSE(batch->IsLocked());
  ASSERT_EQ(0, batch->Lock(true));
  // The same thread may lock again, but each lock counts, so two calls of Unlock follow before
  // another thread can get in.
  EXPECT_EQ(0, batch->Lock(false));
  EXPECT_FALSE(batch->IsLocked()) << "the holder does not see its own lock";
  // launch::async forces a second thread, and get() waits for it, so its checks are over before
  // the lock state changes again.
  std::async(std::launch::async, [&] {
    EXPECT_TRUE(batch->IsLocked());
    EXPECT_EQ(10250, batch->Lock(false));
  }).get();
  batch->Unlock();
  batch->Unlock();
  std::async(std::launch::async, [&] {
    EXPECT_FALSE(batch->IsLocked());
    EXPECT_EQ(0, batch->Lock(false));
    batch->Unlock();
  }).get();
}

}  // namespace
}  // namespace vexatest
