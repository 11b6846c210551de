// Several threads on one driver: work on different batches, a batch deleted while others work,
// and a deletion that waits for the thread holding the batch; and two drivers on the same batches.
// Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "driverfixture.h"

namespace vexatest {
namespace {

TEST_F(DriverTest, TwoWorkersAndADeleterOnDifferentBatches) {
  _HVEXA* batches[3];
  for (_HVEXA*& batch : batches) batch = NewBatch();
  std::atomic<bool> deleted{false};

  // Each worker builds and changes records in its own batch, and lists across all batches.
  auto work = [&](int index) {
    for (int round = 0; round < 40; ++round) {
      _HVEXA* order = nullptr;
      ASSERT_EQ(0, driver->CreateRecord(batches[index], OrderSection, order));
      ASSERT_EQ(0, driver->SetAtty(order, kSequence, round));
      _HVEXA* frame = nullptr;
      ASSERT_EQ(0, driver->CreateRecord(order, FrameSection, frame));
      ASSERT_EQ(0, driver->SetAtty(frame, kComment, u"frame"));
      int value = -1;
      ASSERT_EQ(0, driver->GetAtty(order, kSequence, value));
      ASSERT_EQ(round, value);
      std::vector<_HVEXA*> all;
      ASSERT_EQ(0, driver->GetChildList(nullptr, FrameSection, all, nullptr));
      // Batch lock, then records lock: the walk above only tries batch locks under the records lock.
      VexaVersion version;
      ASSERT_EQ(0, driver->GetVersion(batches[index], version));
      std::vector<CContentError> errors;
      ASSERT_EQ(0, driver->CheckContent(order, true, errors));
      CBinaryBuffer form;
      ASSERT_EQ(0, driver->RawWrite({batches[index]}, form));
      if (round % 2) {
        ASSERT_EQ(0, driver->DeleteRecord(order));
      }
    }
  };
  // The third batch is worked on and then deleted while the workers go on; every call on it
  // either finishes before the deletion or finds its handle gone.
  auto deleter = [&] {
    for (int round = 0; round < 20; ++round) {
      _HVEXA* order = nullptr;
      const int code = driver->CreateRecord(batches[2], OrderSection, order);
      ASSERT_EQ(0, code);
    }
    _HVEXA* batch = batches[2];
    ASSERT_EQ(0, driver->DeleteRecord(batch));
    deleted = true;
    _HVEXA* order = nullptr;
    ASSERT_EQ(10031, driver->CreateRecord(batches[2], OrderSection, order));
  };
  std::thread a(work, 0), b(work, 1), c(deleter);
  a.join();
  b.join();
  c.join();
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(driver->IsHandleValid(batches[2]));
  std::vector<_HVEXA*> orders;
  ASSERT_EQ(0, driver->GetChildList(nullptr, OrderSection, orders, nullptr));
  EXPECT_EQ(40u, orders.size());
}

TEST_F(DriverTest, DeletingABatchWaitsForItsHolder) {
  _HVEXA* batch = NewBatch();
  _HVEXA* order = NewRecord(batch, OrderSection);
  std::atomic<bool> holding{false};
  std::atomic<bool> released{false};
  std::thread holder([&] {
    ASSERT_EQ(0, driver->LockBatch(batch, true));
    holding = true;
    // The holder still works on the batch while the deleter waits.
    for (int i = 0; i < 50; ++i) {
      ASSERT_EQ(0, driver->SetAtty(order, kSequence, i));
      std::this_thread::yield();
    }
    released = true;
    ASSERT_EQ(0, driver->UnlockBatch(batch));
  });
  while (!holding) std::this_thread::yield();
  _HVEXA* deleted = batch;
  ASSERT_EQ(0, driver->DeleteRecord(deleted));
  EXPECT_TRUE(released) << "the deletion returned while another thread held the batch";
  EXPECT_EQ(nullptr, deleted);
  holder.join();
  EXPECT_EQ(10031, driver->SetAtty(order, kSequence, 1));
  EXPECT_EQ(10031, driver->LockBatch(batch, false));
}

// With the log off the deleter goes straight for the batch: the holder must still reach the batch
// it holds, finish its work and let go (a holder that cannot let go leaves both threads waiting).
TEST_F(DriverTest, HolderFinishesItsWorkWhileADeleterWaits) {
  CaptureLog quiet;
  quiet.SetActive(false);
  ASSERT_EQ(0, driver->SetLogger(quiet));
  _HVEXA* batch = NewBatch();
  _HVEXA* order = NewRecord(batch, OrderSection);
  ASSERT_EQ(0, driver->LockBatch(batch, true));
  std::atomic<bool> deletedReturned{false};
  _HVEXA* deleted = batch;
  std::thread deleter([&] {
    EXPECT_EQ(0, driver->DeleteRecord(deleted));
    deletedReturned = true;
  });
  // Once the batch has left the list the deleter is on its way to wait for it.
  for (;;) {
    std::vector<_HVEXA*> listed;
    driver->GetChildList(nullptr, BatchSection, listed, nullptr);
    if (std::find(listed.begin(), listed.end(), batch) == listed.end()) break;
    std::this_thread::yield();
  }
  EXPECT_EQ(0, driver->SetAtty(order, kSequence, 5));
  EXPECT_EQ(5, Int(order, kSequence));
  EXPECT_FALSE(deletedReturned);
  EXPECT_EQ(0, driver->UnlockBatch(batch));
  deleter.join();
  EXPECT_EQ(nullptr, deleted);
  EXPECT_FALSE(driver->IsHandleValid(batch));
  EXPECT_EQ(10031, driver->SetAtty(order, kSequence, 1));
}

TEST_F(DriverTest, WaitersOnADeletedBatchFindItGone) {
  _HVEXA* batch = NewBatch();
  _HVEXA* order = NewRecord(batch, OrderSection);
  ASSERT_EQ(0, driver->LockBatch(batch, true));
  std::atomic<int> started{0};
  std::vector<std::thread> waiters;
  std::atomic<int> refused{0};
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      ++started;
      if (driver->SetAtty(order, kSequence, 1) == 10031) ++refused;
    });
  }
  while (started < 3) std::this_thread::yield();
  _HVEXA* deleted = batch;
  ASSERT_EQ(0, driver->DeleteRecord(deleted));
  for (auto& waiter : waiters) waiter.join();
  // This thread held the batch before any waiter started, so none of them may write into it.
  EXPECT_EQ(3, refused.load());
}

// Calls on a batch the thread holds reach it through what the thread keeps while holding it: held
// through a record below the batch, more batches at once than are kept, a level let go while
// another stays, and a batch the holder deletes itself (calls then find it gone, and a deleter on
// another thread still waits for the last level).
TEST_F(DriverTest, CallsOnBatchesTheThreadHolds) {
  std::vector<_HVEXA*> batches, orders;
  for (int i = 0; i < 6; ++i) {
    batches.push_back(NewBatch());
    orders.push_back(NewRecord(batches.back(), OrderSection));
  }
  // Through the order for the even ones, twice for the first.
  for (std::size_t i = 0; i < batches.size(); ++i)
    ASSERT_EQ(0, driver->LockBatch(i % 2 ? batches[i] : orders[i], true));
  ASSERT_EQ(0, driver->LockBatch(batches[0], true));
  for (std::size_t i = 0; i < batches.size(); ++i) {
    ASSERT_EQ(0, driver->SetAtty(orders[i], kSequence, static_cast<int>(i) + 10));
    EXPECT_EQ(static_cast<int>(i) + 10, Int(orders[i], kSequence));
  }
  for (std::size_t i = 1; i < batches.size(); ++i)
    ASSERT_EQ(0, driver->UnlockBatch(i % 2 ? batches[i] : orders[i]));

  ASSERT_EQ(0, driver->UnlockBatch(orders[0]));
  std::atomic<bool> deletedReturned{false};
  _HVEXA* deletedElsewhere = batches[0];
  std::thread deleter([&] {
    EXPECT_EQ(0, driver->DeleteRecord(deletedElsewhere));
    deletedReturned = true;
  });
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(0, driver->SetAtty(orders[0], kSequence, i));
    std::this_thread::yield();
  }
  EXPECT_FALSE(deletedReturned) << "deleted while this thread still held a level of the batch";
  ASSERT_EQ(0, driver->UnlockBatch(batches[0]));
  deleter.join();
  EXPECT_EQ(10031, driver->SetAtty(orders[0], kSequence, 1));

  ASSERT_EQ(0, driver->LockBatch(batches[1], true));
  ASSERT_EQ(0, driver->LockBatch(orders[1], true));
  _HVEXA* deleted = batches[1];
  ASSERT_EQ(0, driver->DeleteRecord(deleted));
  EXPECT_EQ(10031, driver->SetAtty(orders[1], kSequence, 1));
  int value = 0;
  EXPECT_EQ(10031, driver->GetAtty(orders[1], kSequence, value));
  EXPECT_EQ(10031, driver->UnlockBatch(orders[1]));
  EXPECT_EQ(10031, driver->UnlockBatch(batches[1]));
  // Another thread takes a batch made afterwards, and those let go above, at once.
  _HVEXA* fresh = NewBatch();
  batches.erase(batches.begin(), batches.begin() + 2);
  batches.push_back(fresh);
  std::thread other([&] {
    for (_HVEXA* batch : batches) {
      EXPECT_EQ(0, driver->LockBatch(batch, false));
      EXPECT_EQ(0, driver->UnlockBatch(batch));
    }
  });
  other.join();
}

// Each thread goes through its own driver to both drivers' batches: the batch lock alone guards a
// batch, whichever driver is called, and the content check's driver lock never meets the other's.
TEST_F(DriverTest, TwoDriversWorkOnTheSameBatchesFromTwoThreads) {
  SecondDriver second;
  _HVEXA* batches[2] = {NewBatch(), nullptr};
  ASSERT_EQ(0, second->CreateRecord(nullptr, BatchSection, batches[1]));
  auto work = [&](VexaDriver* through, int lane) {
    for (int round = 0; round < 30; ++round) {
      for (_HVEXA* batch : batches) {
        _HVEXA* order = nullptr;
        ASSERT_EQ(0, through->CreateRecord(batch, OrderSection, order));
        ASSERT_EQ(0, through->SetAtty(order, kSequence, round));
        // Held across calls, the batch keeps the other thread's changes out between them.
        ASSERT_EQ(0, through->LockBatch(batch, true));
        ASSERT_EQ(0, through->SetAtty(batch, kFilmWidth, lane));
        std::this_thread::yield();
        int width = -1;
        ASSERT_EQ(0, through->GetAtty(batch, kFilmWidth, width));
        ASSERT_EQ(lane, width);
        ASSERT_EQ(0, through->UnlockBatch(batch));
        std::vector<CContentError> errors;
        ASSERT_EQ(0, through->CheckContent(batch, true, errors));
        CBinaryBuffer form;
        ASSERT_EQ(0, through->RawWrite({batch}, form));
        if (round % 2) {
          ASSERT_EQ(0, through->DeleteRecord(order));
        }
      }
    }
  };
  std::thread a(work, driver.get(), 1), b(work, second.driver.get(), 2);
  a.join();
  b.join();
  for (_HVEXA* batch : batches) {
    std::vector<_HVEXA*> orders;
    ASSERT_EQ(0, driver->GetChildList(batch, OrderSection, orders, nullptr));
    EXPECT_EQ(30u, orders.size());
  }
}

TEST_F(DriverTest, DeletingThroughAnotherDriverWaitsForTheHolder) {
  SecondDriver second;
  _HVEXA* batch = NewBatch();
  _HVEXA* order = NewRecord(batch, OrderSection);
  std::atomic<bool> holding{false};
  std::atomic<bool> released{false};
  std::thread holder([&] {
    ASSERT_EQ(0, driver->LockBatch(batch, true));
    holding = true;
    for (int i = 0; i < 50; ++i) {
      ASSERT_EQ(0, driver->SetAtty(order, kSequence, i));
      std::this_thread::yield();
    }
    released = true;
    ASSERT_EQ(0, driver->UnlockBatch(batch));
  });
  while (!holding) std::this_thread::yield();
  _HVEXA* deleted = batch;
  ASSERT_EQ(0, second->DeleteRecord(deleted));
  EXPECT_TRUE(released) << "the deletion returned while another thread held the batch";
  holder.join();
  EXPECT_EQ(nullptr, deleted);
  EXPECT_FALSE(driver->IsHandleValid(batch));
  std::vector<_HVEXA*> listed;
  EXPECT_EQ(0, driver->GetChildList(nullptr, BatchSection, listed, nullptr));
  EXPECT_TRUE(listed.empty());
}

// Three threads, through both drivers, delete the same batch twice and one of its orders at once:
// the batch is destroyed once, the other deletion of it is refused, and no loser reads the batch
// while the winner tears it down (ThreadSanitizer sees that read).
TEST_F(DriverTest, SimultaneousDeletionsOfABatchThroughTwoDrivers) {
  SecondDriver second;
  for (int round = 0; round < 1000; ++round) {
    _HVEXA* batch = NewBatch();
    _HVEXA* order = NewRecord(batch, OrderSection);
    std::atomic<int> ready{0};
    int codes[3] = {-1, -1, -1};
    auto remove = [&](VexaDriver* through, _HVEXA* handle, int slot) {
      ++ready;
      while (ready < 3) std::this_thread::yield();
      codes[slot] = through->DeleteRecord(handle);
    };
    std::thread a(remove, driver.get(), batch, 0), b(remove, second.driver.get(), batch, 1),
        c(remove, second.driver.get(), order, 2);
    a.join();
    b.join();
    c.join();
    ASSERT_EQ(10031, std::max(codes[0], codes[1])) << "round " << round;
    ASSERT_EQ(0, std::min(codes[0], codes[1])) << "round " << round;
    ASSERT_TRUE(codes[2] == 0 || codes[2] == 10031) << codes[2];
    std::vector<_HVEXA*> listed;
    ASSERT_EQ(0, driver->GetChildList(nullptr, BatchSection, listed, nullptr));
    ASSERT_TRUE(listed.empty());
  }
}

}  // namespace
}  // namespace vexatest
