// Threads, events, waits, critical sections, mutexes, semaphores and TLS of the win32 layer.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/sync.h"
#include "win32/threads.h"

namespace {

// Polls until the condition holds; a generous limit only guards against a hang.
template <class F>
bool Eventually(F condition) {
  // Ten thousand sleeps of about 1 ms give a limit of roughly ten seconds or more. The check after
  // the loop catches a condition that came true during the last sleep.
  for (int i = 0; i < 10000; ++i) {
    if (condition()) return true;
    Sleep(1);
  }
  return condition();
}

// Shared by address between the threads of a test and owning neither member, so it must stay alive
// until they are joined.
struct Waiter {
  HANDLE event;
  std::atomic<int>* released;
};

// Exit code 0 tells JoinAll that the wait succeeded; a failed wait gives 1 and leaves the count
// alone.
DWORD WINAPI WaitThenCount(LPVOID parameter) {
  auto* w = static_cast<Waiter*>(parameter);
  if (WaitForSingleObject(w->event, INFINITE) != WAIT_OBJECT_0) return 1;
  ++*w->released;
  return 0;
}

// The caller owns the returned handles; JoinAll closes them.
std::vector<HANDLE> StartWaiters(Waiter& waiter, int count) {
  std::vector<HANDLE> threads;
  for (int i = 0; i < count; ++i)
    threads.push_back(CreateThread(nullptr, 0, WaitThenCount, &waiter, 0, nullptr));
  return threads;
}

// Waits without a time limit for the whole group, then expects exit code 0 from each thread. The
// vector keeps the closed handle values, so it must not be joined twice.
void JoinAll(std::vector<HANDLE>& threads) {
  ASSERT_EQ(WaitForMultipleObjects(DWORD(threads.size()), threads.data(), TRUE, INFINITE), WAIT_OBJECT_0);
  for (HANDLE t : threads) {
    // No routine joined here returns 99, so a code that was never filled in fails the check.
    DWORD code = 99;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(t);
  }
}

TEST(Win32Sync, ManualResetEventReleasesEveryWaiter) {
  std::atomic<int> released{0};
  Waiter waiter{CreateEventW(nullptr, TRUE, FALSE, nullptr), &released};
  auto threads = StartWaiters(waiter, 4);
  // Threads that reach their wait after this call pass too, because a manual-reset event stays
  // set.
  ASSERT_TRUE(SetEvent(waiter.event));
  JoinAll(threads);
  EXPECT_EQ(released, 4);
  EXPECT_EQ(WaitForSingleObject(waiter.event, 0), WAIT_OBJECT_0);  // stays set
  ASSERT_TRUE(ResetEvent(waiter.event));
  EXPECT_EQ(WaitForSingleObject(waiter.event, 10), DWORD(WAIT_TIMEOUT));
  CloseHandle(waiter.event);
}

TEST(Win32Sync, AutoResetEventReleasesOneWaiterPerSet) {
  std::atomic<int> released{0};
  Waiter waiter{CreateEventW(nullptr, FALSE, FALSE, nullptr), &released};
  auto threads = StartWaiters(waiter, 3);
  for (int n = 1; n <= 3; ++n) {
    ASSERT_TRUE(SetEvent(waiter.event));
    // The next set must wait until this one was used: setting an event that is already set adds
    // nothing, and one thread would then wait forever.
    ASSERT_TRUE(Eventually([&] { return released >= n; }));
    // Gives a wrongly released second thread time to show up in the count.
    Sleep(20);
    EXPECT_EQ(released, n);
  }
  JoinAll(threads);
  EXPECT_EQ(WaitForSingleObject(waiter.event, 0), DWORD(WAIT_TIMEOUT));  // each set was consumed

  // With nobody waiting, the set is kept for the first wait that comes; that wait consumes it.
  SetEvent(waiter.event);
  EXPECT_EQ(WaitForSingleObject(waiter.event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(waiter.event, 0), DWORD(WAIT_TIMEOUT));
  CloseHandle(waiter.event);
}

TEST(Win32Sync, PulseEventReleasesWaitersAndLeavesTheEventReset) {
  for (BOOL manual : {TRUE, FALSE}) {
    SCOPED_TRACE(manual ? "manual reset" : "auto reset");
    HANDLE event = CreateEventW(nullptr, manual, FALSE, nullptr);
    ASSERT_TRUE(PulseEvent(event));  // nobody waits: nothing is kept
    EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT));
    std::atomic<int> released{0};
    Waiter waiter{event, &released};
    auto threads = StartWaiters(waiter, 2);
    // A pulse only reaches threads already waiting, so pulse until both have gone.
    ASSERT_TRUE(Eventually([&] {
      // An auto-reset event lets one thread go per pulse, so it takes at least two pulses; a
      // manual-reset one can free both at once.
      PulseEvent(event);
      return released == 2;
    }));
    JoinAll(threads);
    EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT));
    CloseHandle(event);
  }
}

TEST(Win32Sync, WaitForMultipleObjectsAnyAndAll) {
  HANDLE events[3];
  // Auto-reset events, so a successful wait consumes what it was given.
  for (auto& e : events) e = CreateEventW(nullptr, FALSE, FALSE, nullptr);

  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 20), DWORD(WAIT_TIMEOUT));
  // With events 1 and 2 set, the first wait takes only event 1 and leaves event 2 for the second
  // wait.
  SetEvent(events[2]);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);  // lowest index wins
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);

  // Wait-all with one missing takes nothing.
  SetEvent(events[0]);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 20), DWORD(WAIT_TIMEOUT));
  // Event 0 is still set, which shows that the failed wait-all consumed nothing. Event 1 also
  // remains set from before, so setting 0 and 2 below completes the group.
  EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_OBJECT_0);
  SetEvent(events[0]);
  SetEvent(events[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_OBJECT_0);
  // The wait-all consumed the three events together.
  for (auto e : events) EXPECT_EQ(WaitForSingleObject(e, 0), DWORD(WAIT_TIMEOUT));

  // A set from another thread ends a wait-all that is already waiting.
  struct Setter {
    static DWORD WINAPI Run(LPVOID p) {
      // Gives the main thread time to enter its wait before the events are set one after another.
      Sleep(20);
      auto* e = static_cast<HANDLE*>(p);
      SetEvent(e[0]);
      SetEvent(e[1]);
      SetEvent(e[2]);
      return 0;
    }
  };
  HANDLE setter = CreateThread(nullptr, 0, Setter::Run, events, 0, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, INFINITE), WAIT_OBJECT_0);
  // The setter reads the events array on this stack, so it has to end before the handles are
  // closed.
  WaitForSingleObject(setter, INFINITE);
  CloseHandle(setter);

  // A value no call here returned as a handle; the wait must report failure rather than a timeout.
  HANDLE bogus = reinterpret_cast<HANDLE>(uintptr_t(0x7FFFFFF0));
  EXPECT_EQ(WaitForSingleObject(bogus, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  for (auto e : events) CloseHandle(e);
}

DWORD WINAPI ReturnAfterEvent(LPVOID parameter) {
  WaitForSingleObject(static_cast<HANDLE>(parameter), INFINITE);
  return 7;
}

// ExitThread does not return, so its argument becomes the thread's exit code.
DWORD WINAPI ExitEarly(LPVOID) { ExitThread(42); }

// Reads through the pointer when the thread runs, so the caller's variable must live until the
// thread has been joined.
unsigned __stdcall CrtThread(void* parameter) { return *static_cast<unsigned*>(parameter); }

TEST(Win32Threads, ThreadHandlesSignalTheirEnd) {
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, ReturnAfterEvent, go, 0, &id);
  ASSERT_NE(thread, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(GetThreadId(thread), id);
  // The thread is blocked on the unset event, so its handle is not signalled and its exit code
  // reads STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(thread, 10), DWORD(WAIT_TIMEOUT));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(thread);

  HANDLE suspended = CreateThread(nullptr, 0, ExitEarly, nullptr, CREATE_SUSPENDED, nullptr);
  // ExitEarly would end at once if it ran, so the timeout shows that the thread has not started.
  EXPECT_EQ(WaitForSingleObject(suspended, 20), DWORD(WAIT_TIMEOUT));
  // ResumeThread returns the suspend count from before the call: 1 for a thread created suspended.
  EXPECT_EQ(ResumeThread(suspended), 1u);
  EXPECT_EQ(WaitForSingleObject(suspended, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(suspended, &code));
  EXPECT_EQ(code, 42u);
  CloseHandle(suspended);

  unsigned value = 5, crtId = 0;
  // The handle comes back as an integer with 0 for failure, hence the comparison with 0 and the
  // casts. It needs CloseHandle like the others.
  const uintptr_t crt = _beginthreadex(nullptr, 0, CrtThread, &value, 0, &crtId);
  ASSERT_NE(crt, 0u);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(crt), INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(reinterpret_cast<HANDLE>(crt), &code));
  EXPECT_EQ(code, 5u);
  CloseHandle(reinterpret_cast<HANDLE>(crt));
  CloseHandle(go);
}

// The members around the lock reveal a lock that writes outside its own space: before must still
// be 1 at the end of the test.
struct Guarded {
  int before = 1;
  CRITICAL_SECTION lock;  // by value inside another structure
  LONG counter = 0;
};

// Returns 1 if the lock was free and 0 if another thread held it. A lock it gets is released
// again, so the probe leaves the state unchanged.
DWORD WINAPI TryEnterFromOtherThread(LPVOID parameter) {
  auto* g = static_cast<Guarded*>(parameter);
  if (!TryEnterCriticalSection(&g->lock)) return 0;
  LeaveCriticalSection(&g->lock);
  return 1;
}

// The counter is a plain LONG, so without mutual exclusion additions could get lost and the total
// would fall short of 4 * 20000 = 80000.
DWORD WINAPI AddUnderLock(LPVOID parameter) {
  auto* g = static_cast<Guarded*>(parameter);
  for (int i = 0; i < 20000; ++i) {
    EnterCriticalSection(&g->lock);
    ++g->counter;
    LeaveCriticalSection(&g->lock);
  }
  return 0;
}

// Returns only after the thread has ended, so the parameter may live on the caller's stack.
DWORD RunAndGetCode(LPTHREAD_START_ROUTINE routine, LPVOID parameter) {
  HANDLE t = CreateThread(nullptr, 0, routine, parameter, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  DWORD code = 99;
  GetExitCodeThread(t, &code);
  CloseHandle(t);
  return code;
}

TEST(Win32Sync, CriticalSectionIsRecursiveAndExcludesOthers) {
  Guarded g;
  InitializeCriticalSection(&g.lock);
  // Entering here and once more below makes a depth of 2. The first leave brings it to 1, which
  // still shuts others out; the second frees the lock, and only then does the probe return 1.
  EnterCriticalSection(&g.lock);
  EXPECT_TRUE(TryEnterCriticalSection(&g.lock));  // same thread: recursion
  EXPECT_EQ(g.lock.RecursionCount, 2);
  EXPECT_EQ(RunAndGetCode(TryEnterFromOtherThread, &g), 0u);
  LeaveCriticalSection(&g.lock);
  EXPECT_EQ(RunAndGetCode(TryEnterFromOtherThread, &g), 0u);  // still held once
  LeaveCriticalSection(&g.lock);
  EXPECT_EQ(RunAndGetCode(TryEnterFromOtherThread, &g), 1u);

  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i) threads.push_back(CreateThread(nullptr, 0, AddUnderLock, &g, 0, nullptr));
  JoinAll(threads);
  EXPECT_EQ(g.counter, 80000);
  EXPECT_EQ(g.before, 1);
  DeleteCriticalSection(&g.lock);
}

// Meant for a thread that does not own the mutex: 0 means both the release and the wait were
// refused, 1 that the wait did not time out, 2 that the release did not fail with ERROR_NOT_OWNER.
DWORD WINAPI TryMutex(LPVOID parameter) {
  HANDLE mutex = static_cast<HANDLE>(parameter);
  if (ReleaseMutex(mutex) || GetLastError() != ERROR_NOT_OWNER) return 2;
  return WaitForSingleObject(mutex, 0) == WAIT_TIMEOUT ? 0 : 1;
}

TEST(Win32Sync, MutexSemaphoreAndNamedObjects) {
  // Created already owned, so the wait below makes the ownership count 2. Two releases succeed and
  // the third finds no owner.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // owner re-enters
  EXPECT_EQ(RunAndGetCode(TryMutex, mutex), 0u);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_OWNER));
  CloseHandle(mutex);

  // Starts at 2 of at most 3, so two waits succeed and the third times out.
  HANDLE semaphore = CreateSemaphoreW(nullptr, 2, 3, nullptr);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), DWORD(WAIT_TIMEOUT));
  LONG previous = -1;
  // Releasing 3 from 0 fills the semaphore to its maximum; one more is refused.
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_TOO_MANY_POSTS));
  CloseHandle(semaphore);

  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"velmora-test-event");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  // The same name opens the existing event. Creation still succeeds, so only the last error tells
  // the two cases apart.
  HANDLE b = CreateEventW(nullptr, TRUE, FALSE, u"velmora-test-event");
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ALREADY_EXISTS));
  HANDLE c = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"velmora-test-event");
  ASSERT_NE(c, nullptr);
  // Handles a, b and c share one event: a set through a is seen through b, and the reset through
  // dup below is seen through a.
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  HANDLE dup = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), c, GetCurrentProcess(), &dup, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  EXPECT_FALSE(CloseHandle(c));  // closed by the duplication
  ResetEvent(dup);
  EXPECT_EQ(WaitForSingleObject(a, 0), DWORD(WAIT_TIMEOUT));
  for (HANDLE h : {a, b, dup}) EXPECT_TRUE(CloseHandle(h));
  // The name disappears with the last handle, so it can no longer be opened.
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"velmora-test-event"), nullptr);
  // GetCurrentThread gives a pseudo handle; closing it succeeds and has no effect.
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));
}

// Code 1 means the slot did not start out null in a new thread, so another thread's value showed
// through; 2 means the thread's own value did not come back.
DWORD WINAPI TlsInThread(LPVOID parameter) {
  const DWORD index = *static_cast<DWORD*>(parameter);
  if (TlsGetValue(index) != nullptr) return 1;
  int local = 0;
  TlsSetValue(index, &local);
  return TlsGetValue(index) == &local ? 0 : 2;
}

// Adds 50000 - 20000 = 30000 per thread, so four threads reach 120000 if no step is lost.
DWORD WINAPI AddInterlocked(LPVOID parameter) {
  auto* value = static_cast<volatile LONG*>(parameter);
  for (int i = 0; i < 50000; ++i) InterlockedIncrement(value);
  for (int i = 0; i < 20000; ++i) InterlockedDecrement(value);
  return 0;
}

TEST(Win32Threads, TlsAndInterlocked) {
  DWORD index = TlsAlloc();
  ASSERT_NE(index, TLS_OUT_OF_INDEXES);
  int mine = 0;
  ASSERT_TRUE(TlsSetValue(index, &mine));
  EXPECT_EQ(RunAndGetCode(TlsInThread, &index), 0u);
  // A successful TlsGetValue clears the last error, which lets a caller tell a stored null from a
  // failure. The old code set here makes the clearing visible.
  SetLastError(ERROR_INVALID_DATA);
  EXPECT_EQ(TlsGetValue(index), &mine);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
  EXPECT_TRUE(TlsFree(index));

  volatile LONG value = 0;
  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i)
    threads.push_back(CreateThread(nullptr, 0, AddInterlocked, (LPVOID)&value, 0, nullptr));
  JoinAll(threads);
  EXPECT_EQ(value, 120000);
  // The new value comes before the one to compare with, and the old value is returned whether or
  // not it matched.
  EXPECT_EQ(InterlockedCompareExchange(&value, 5, 1), 120000);  // no match: unchanged
  EXPECT_EQ(value, 120000);
  EXPECT_EQ(InterlockedCompareExchange(&value, 5, 120000), 120000);
  // Exchange returns the old 5 and leaves 9, whereas increment returns the new value, 10.
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedIncrement(&value), 10);
  EXPECT_EQ(GetCurrentProcessId(), DWORD(getpid()));
}

}  // namespace
