/*
 * Tests the lock, the event and the folder guard, using further threads where blocking matters.
 * Locks and events are opaque handles passed to static functions; Destroy sets the caller's handle
 * to null, while a copy of it goes stale and has to be refused by later calls.
 * CAutoCriticalSection holds a lock and CDirectoryStack remembers the current folder, both for the
 * length of a scope.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "support/testsupport.h"
#include "trelby/criticalsection.h"
#include "trelby/directorystack.h"
#include "trelby/event.h"

using qel::CAutoCriticalSection;
using qel::CCriticalSection;
using qel::CEvent;

namespace {

// Tries the lock from a new thread, since its owner would simply get in again. launch::async
// forces a real thread and get waits for it. A lock that was obtained is released on that same
// thread, so asking changes nothing.
bool TryFromOtherThread(CCriticalSection::_handle_t h) {
  return std::async(std::launch::async,
                    [h] {
                      bool entered = CCriticalSection::TryEnter(h);
                      if (entered) CCriticalSection::Leave(h, __FILE__, __LINE__);
                      return entered;
                    })
      .get();
}

}  // namespace

TEST(CriticalSection, ReentrantForItsOwnerOnly) {
  CCriticalSection::_handle_t h = CCriticalSection::Create(__FILE__, __LINE__);
  ASSERT_TRUE(CCriticalSection::IsValid(h));
  {
    CAutoCriticalSection outer(h, __FILE__, __LINE__);
    CAutoCriticalSection inner(h, __FILE__, __LINE__);
    EXPECT_TRUE(CCriticalSection::TryEnter(h));
    CCriticalSection::Leave(h, __FILE__, __LINE__);
    // The lock was entered three times and left once, so two levels remain and another thread is
    // still refused.
    EXPECT_FALSE(TryFromOtherThread(h));
  }
  EXPECT_TRUE(TryFromOtherThread(h));
  CCriticalSection::Destroy(h, __FILE__, __LINE__);
}

TEST(CriticalSection, UnknownAndDestroyedHandlesAreIgnored) {
  CCriticalSection::_handle_t h = CCriticalSection::Create(__FILE__, __LINE__);
  // Destroy can clear only the variable it is given; this copy keeps the old value.
  CCriticalSection::_handle_t stale = h;
  CCriticalSection::Destroy(h, __FILE__, __LINE__);
  EXPECT_EQ(h, nullptr);
  CCriticalSection::Destroy(h, __FILE__, __LINE__);
  CCriticalSection::Destroy(stale, __FILE__, __LINE__);
  EXPECT_EQ(stale, nullptr);

  // This value was never handed out and is no usable address, so a handle has to be recognised
  // before anything is read through it.
  auto never = reinterpret_cast<CCriticalSection::_handle_t>(0x1000);
  for (CCriticalSection::_handle_t bad : {never, static_cast<CCriticalSection::_handle_t>(nullptr)}) {
    CCriticalSection::Enter(bad, __FILE__, __LINE__);
    CCriticalSection::Leave(bad, __FILE__, __LINE__);
    EXPECT_FALSE(CCriticalSection::TryEnter(bad));
    EXPECT_FALSE(CCriticalSection::IsValid(bad));
    // Neither the constructor nor the destructor may act on a bad handle.
    CAutoCriticalSection scoped(bad, __FILE__, __LINE__);
  }
}

TEST(CriticalSection, SerialisesThreads) {
  CCriticalSection::_handle_t h = CCriticalSection::Create(__FILE__, __LINE__);
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        CAutoCriticalSection lock(h, __FILE__, __LINE__);
        // A plain int on purpose: without the lock, additions could get lost and the total fall
        // below 4 times 10000.
        ++counter;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  CCriticalSection::Destroy(h, __FILE__, __LINE__);
}

TEST(Event, ManualResetReleasesEveryWaiter) {
  CEvent::_handle_t e = CEvent::Create(false, __FILE__, __LINE__);
  ASSERT_TRUE(CEvent::IsValid(e));
  EXPECT_FALSE(CEvent::Wait(e, 0));
  EXPECT_FALSE(CEvent::Wait(e, 20));

  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (CEvent::Wait(e, -1)) ++released;
    });
  // Some threads may not be waiting yet. The event stays set until Reset, so latecomers pass as
  // well.
  CEvent::Set(e);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 3);
  EXPECT_TRUE(CEvent::Wait(e, 0));
  // The second wait succeeds too, because a successful wait does not use up the signal.
  EXPECT_TRUE(CEvent::Wait(e, 0));
  CEvent::Reset(e);
  EXPECT_FALSE(CEvent::Wait(e, 0));

  CEvent::_handle_t signalled = CEvent::Create(true, __FILE__, __LINE__);
  EXPECT_TRUE(CEvent::Wait(signalled, 0));

  CEvent::Destroy(e);
  EXPECT_EQ(e, nullptr);
  CEvent::_handle_t stale = signalled;
  CEvent::Destroy(signalled);
  EXPECT_FALSE(CEvent::IsValid(stale));
  EXPECT_FALSE(CEvent::Wait(stale, 0));
  // Setting a destroyed event must do nothing.
  CEvent::Set(stale);
}

TEST(DirectoryStack, RestoresTheDirectory) {
  velmora::test::TempDir a, b;
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(a.path());
  {
    qel::CDirectoryStack saved;
    std::filesystem::current_path(b.path());
  }
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(a.path()));
  // The folder must also come back when an exception leaves the scope, through the destructor
  // during unwinding.
  try {
    qel::CDirectoryStack saved;
    std::filesystem::current_path(b.path());
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(a.path()));
  std::filesystem::current_path(before);
}
