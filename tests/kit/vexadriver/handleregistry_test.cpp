/*
 * Checks the registry that ties record handles to the driver they belong to, first with made-up
 * handles, then with real batches and their children, then from four threads. A handle enters
 * under a driver key or under an already listed parent; records enter when created and leave when
 * destroyed. The registry is shared by the whole process, so each test removes the drivers it
 * added, or its keys would still be listed in the next one.
 */
#include "vexadriver/driver/handleregistry.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "recordfixture.h"

namespace vexatest {
namespace {

// A few distinct handle values that name no record.
_HVEXA* H(int n) { return reinterpret_cast<_HVEXA*>(static_cast<std::uintptr_t>(n) * 8 + 1); }

TEST(HandleRegistry, HandlesBelongToOneDriver) {
  hmAddDriver(EngineKey(0));
  hmAddDriver(EngineKey(1));
  hmAddHandle(EngineKey(0), H(1));
  hmAddHandle(EngineKey(0), H(1));
  hmAddHandle(H(1), H(2));  // joins the driver that lists its parent
  EXPECT_TRUE(hmLookup(EngineKey(0), H(2)));
  EXPECT_TRUE(hmLookup(H(1)));
  EXPECT_FALSE(hmLookup(EngineKey(1), H(1)));
  hmRemoveHandle(H(1));
  EXPECT_FALSE(hmLookup(H(1))) << "added twice, removed once";

  hmAddHandle(EngineKey(2), H(3));  // driver never added
  hmAddHandle(H(99), H(4));         // parent not registered
  EXPECT_FALSE(hmLookup(H(3)));
  EXPECT_FALSE(hmLookup(H(4)));

  hmRemoveDriver(EngineKey(2));  // not registered: nothing changes
  // H(2) was added through H(1), yet outlives its removal: the parent only picks the driver and
  // does not own the entry.
  EXPECT_TRUE(hmLookup(H(2)));
  // Naming the wrong driver removes nothing, even though H(2) is listed under another one.
  hmRemoveHandle(EngineKey(1), H(2));
  EXPECT_TRUE(hmLookup(H(2)));
  hmRemoveDriver(EngineKey(0));
  hmRemoveDriver(EngineKey(1));
  EXPECT_FALSE(hmLookup(H(2)));

  hmAddDriver(EngineKey(0));
  hmAddHandle(EngineKey(0), H(5));
  EXPECT_TRUE(hmLookup(EngineKey(0), H(5)));
  hmRemoveDriver(EngineKey(0));
}

TEST(HandleRegistry, RecordsResolveOnlyWhileListed) {
  hmAddDriver(EngineKey(0));
  hmAddDriver(EngineKey(1));
  auto batch = std::make_unique<ImplBatch>(EngineKey(1), VexaVersion(4, 2));
  _HVEXA* order = nullptr;
  ASSERT_EQ(0, batch->CreateRecord(OrderSection, order));
  EXPECT_EQ(batch.get(), hmGetRecord(batch->GetHandle()));
  EXPECT_EQ(nullptr, hmGetRecord(EngineKey(0), order)) << "another driver's record";
  EXPECT_NE(nullptr, hmGetRecord(EngineKey(1), order));
  // A handle is not the object's address, so it must go through hmGetRecord and never be cast.
  EXPECT_NE(static_cast<void*>(batch.get()), static_cast<void*>(batch->GetHandle()));

  // A batch made for a driver that is not registered, and its children, are refused.
  ImplBatch orphan(EngineKey(2), VexaVersion(4, 2));
  _HVEXA* orphanOrder = nullptr;
  // Creation succeeds without a registered driver; the record exists but cannot be reached by its
  // handle.
  ASSERT_EQ(0, orphan.CreateRecord(OrderSection, orphanOrder));
  EXPECT_FALSE(hmLookup(orphan.GetHandle()));
  EXPECT_FALSE(hmLookup(orphanOrder));
  EXPECT_EQ(nullptr, hmGetRecord(orphanOrder));

  // Kept aside because the batch cannot be asked for it once destroyed.
  _HVEXA* handle = batch->GetHandle();
  batch.reset();
  EXPECT_FALSE(hmLookup(handle));
  EXPECT_FALSE(hmLookup(order));
  hmRemoveDriver(EngineKey(0));
  hmRemoveDriver(EngineKey(1));
}

// Batches of one engine are worked on from several threads at once; the registry serialises them.
TEST(HandleRegistry, ThreadsCreateAndDeleteRecordsSideBySide) {
  hmAddDriver(EngineKey(0));
  std::vector<std::thread> threads;
  // One slot per thread needs no lock; the slots are read only after the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      ImplBatch batch(EngineKey(0), VexaVersion(4, 2));
      _HVEXA* order = nullptr;
      batch.CreateRecord(OrderSection, order);
      for (int i = 0; i < 500; ++i) {
        _HVEXA* frame = nullptr;
        _HVEXA* job = nullptr;
        hmGetRecord(order)->CreateRecord(FrameSection, frame);
        hmGetRecord(frame)->CreateRecord(FrameWorkRecord, job);
        _HVEXA* kept = job;
        if (!hmLookup(EngineKey(0), job) || hmGetRecord(job) == nullptr) ++failures[t];
        // The lookup runs only after a successful deletion, and checks that the job went together
        // with the frame above it.
        if (hmGetRecord(order)->DeleteRecord(frame) != 0 || hmLookup(kept)) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(std::vector<int>(4, 0), failures);
  hmRemoveDriver(EngineKey(0));
}

}  // namespace
}  // namespace vexatest
