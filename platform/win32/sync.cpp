/*
 * Builds events, mutexes, semaphores and waits on one process-wide mutex and one condition
 * variable. Setting, resetting, pulsing and releasing go through ChangeState, which alters the
 * object under WaitMutex and wakes the waiters; each of them rechecks its own objects in
 * WaitForMultipleObjectsEx and takes them under the same lock. Names map to weak pointers, so a
 * name alone does not keep its object alive. Critical sections stand apart from this and rest on
 * recursive pthread mutexes.
 */
#include "win32/sync.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/threads.h"

namespace {

// Allocated once and never destroyed, so threads still waiting while static destructors run at
// exit keep a valid object. WaitMutex and Names follow the same pattern.
std::condition_variable& WaitCondition() {
  static std::condition_variable* condition = new std::condition_variable;
  return *condition;
}

// A manual-reset event stays signaled until it is reset, while an auto-reset one is cleared by the
// first thread that acquires it. waiters_ counts the threads inside a wait, which tells Pulse how
// many must leave before the signal drops. The fields have no lock of their own; callers hold
// WaitMutex.
class Event : public win32::Waitable {
 public:
  Event(bool manualReset, bool signaled) : manualReset_(manualReset), signaled_(signaled) {}
  bool IsSignaled(DWORD) const override { return signaled_; }
  void Acquire(DWORD) override {
    if (!manualReset_) signaled_ = false;
  }
  void AddWaiter() override { ++waiters_; }
  void RemoveWaiter() override {
    --waiters_;
    // Each thread leaving its wait uses up one share of a running pulse, whether it got the object
    // or timed out. With three waiters pulseLeft_ runs 3, 2, 1, 0 and the signal drops at the
    // third.
    if (pulseLeft_ > 0 && --pulseLeft_ == 0) signaled_ = false;
  }
  void Set(bool signaled) {
    signaled_ = signaled;
    // Ends a pulse in progress. Otherwise the waiters still leaving would count it down and clear
    // a signal that SetEvent has just raised.
    pulseLeft_ = 0;
  }
  void Pulse() {
    if (waiters_ == 0) {
      signaled_ = false;
      return;
    }
    // Set until a waiter takes it (auto reset) or every thread waiting now has left its wait.
    signaled_ = true;
    pulseLeft_ = waiters_;
  }

 private:
  const bool manualReset_;
  bool signaled_;
  int waiters_ = 0;
  int pulseLeft_ = 0;
};

// An owner_ of 0 means free. The owning thread also finds the mutex signaled, so it can acquire
// again without blocking on itself, and count_ records how many releases it owes.
class Mutex : public win32::Waitable {
 public:
  bool IsSignaled(DWORD threadId) const override { return owner_ == 0 || owner_ == threadId; }
  void Acquire(DWORD threadId) override {
    owner_ = threadId;
    ++count_;
  }
  bool Release(DWORD threadId) {
    if (owner_ != threadId || count_ == 0) return false;
    // Only the last release frees the mutex: after two acquires the first release leaves count_ at
    // 1 and the owner in place.
    if (--count_ == 0) owner_ = 0;
    return true;
  }

 private:
  DWORD owner_ = 0;
  DWORD count_ = 0;
};

class Semaphore : public win32::Waitable {
 public:
  Semaphore(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}
  bool IsSignaled(DWORD) const override { return count_ > 0; }
  void Acquire(DWORD) override { --count_; }
  bool Release(LONG n, LONG* previous) {
    // Compared by subtraction because count_ + n could overflow. With count_ 3 and maximum_ 5,
    // releasing 2 succeeds and releasing 3 is refused, leaving the count and *previous untouched.
    if (n <= 0 || n > maximum_ - count_) return false;
    if (previous) *previous = count_;
    count_ += n;
    return true;
  }

 private:
  LONG count_;
  const LONG maximum_;
};

// Named objects are shared within the process only.
struct NameTable {
  std::mutex mutex;
  std::map<std::u16string, std::weak_ptr<win32::Waitable>> objects;
};
NameTable& Names() {
  static NameTable* names = new NameTable;
  return *names;
}

// Unnamed objects skip the table. A named one is looked up and created under a single hold of the
// table lock, so two threads asking for the same new name end up with one object.
template <class T, class Make>
HANDLE CreateNamed(LPCWSTR name, Make make) {
  if (!name || !*name) {
    auto object = make();
    SetLastError(ERROR_SUCCESS);
    return win32::AddHandle(object);
  }
  auto& names = Names();
  std::lock_guard lock(names.mutex);
  // An unseen name gets an empty slot here, and a slot whose object has died locks to null in the
  // same way, so the name can be used again.
  auto& slot = names.objects[name];
  if (auto existing = slot.lock()) {
    // All object types share one set of names, so a name held by a live event cannot be used for a
    // mutex or semaphore.
    if (!std::dynamic_pointer_cast<T>(existing)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    HANDLE handle = win32::AddHandle(existing);
    // Both the new and the existing case return a handle, so this code is the only thing that
    // tells them apart.
    SetLastError(ERROR_ALREADY_EXISTS);
    return handle;
  }
  auto object = make();
  slot = object;
  SetLastError(ERROR_SUCCESS);
  return win32::AddHandle(object);
}

BOOL BadParameter() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

}  // namespace

namespace win32 {

std::mutex& WaitMutex() {
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

// Wakes all threads because every wait shares this one condition; a single wake-up could land on a
// thread waiting for some other object and be lost.
void NotifyWaiters() { WaitCondition().notify_all(); }

// The lock must be held on WaitMutex, as in the other waits on this condition. It can return
// without the awaited change, so callers test their own condition in a loop.
void WaitForNotify(std::unique_lock<std::mutex>& lock) { WaitCondition().wait(lock); }

}  // namespace win32

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section->Mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  section->RecursionCount = 0;
  section->OwningThread = nullptr;
  section->SpinCount = 0;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  InitializeCriticalSection(section);
  // The count is only stored; entering goes straight to the pthread mutex.
  section->SpinCount = spinCount;
  return TRUE;
}

BOOL InitializeCriticalSectionEx(LPCRITICAL_SECTION section, DWORD spinCount, DWORD) {
  return InitializeCriticalSectionAndSpinCount(section, spinCount);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutex_lock(&section->Mutex);
  // Owner and count are written only once the mutex is held, so entering threads cannot overwrite
  // each other's values.
  section->OwningThread = reinterpret_cast<HANDLE>(uintptr_t(GetCurrentThreadId()));
  ++section->RecursionCount;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  if (pthread_mutex_trylock(&section->Mutex) != 0) return FALSE;
  section->OwningThread = reinterpret_cast<HANDLE>(uintptr_t(GetCurrentThreadId()));
  ++section->RecursionCount;
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  // Leaving a section the thread does not hold would corrupt the count; ignore it.
  if (section->OwningThread != reinterpret_cast<HANDLE>(uintptr_t(GetCurrentThreadId()))) return;
  // The owner is cleared before unlocking. Afterwards another thread may have entered and stored
  // its id, which a late clear would wipe out. After two enters, the first leave only lowers the
  // count to 1.
  if (--section->RecursionCount == 0) section->OwningThread = nullptr;
  pthread_mutex_unlock(&section->Mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->Mutex); }

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  return CreateNamed<Event>(name, [&] { return std::make_shared<Event>(manualReset, initialState); });
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& names = Names();
  std::lock_guard lock(names.mutex);
  auto it = names.objects.find(name);
  std::shared_ptr<win32::Waitable> object = it == names.objects.end() ? nullptr : it->second.lock();
  // An unknown name, an expired object and an object of another type all end up null here and give
  // the same error.
  if (!std::dynamic_pointer_cast<Event>(object)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return win32::AddHandle(object);
}

namespace {
// The change runs under WaitMutex, so no waiter sees it half done. It returns false when it
// refused to act; then nobody is woken, and the callback itself has set the last error.
template <class T, class Change>
BOOL ChangeState(HANDLE handle, Change change) {
  auto object = win32::FindHandleAs<T>(handle);
  if (!object) return FALSE;
  std::lock_guard lock(win32::WaitMutex());
  if (!change(*object)) return FALSE;
  win32::NotifyWaiters();
  return TRUE;
}
}  // namespace

BOOL SetEvent(HANDLE event) {
  return ChangeState<Event>(event, [](Event& e) {
    e.Set(true);
    return true;
  });
}

BOOL ResetEvent(HANDLE event) {
  return ChangeState<Event>(event, [](Event& e) {
    e.Set(false);
    return true;
  });
}

BOOL PulseEvent(HANDLE event) {
  return ChangeState<Event>(event, [](Event& e) {
    e.Pulse();
    return true;
  });
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  const DWORD self = GetCurrentThreadId();
  // The test below reads the last error CreateNamed leaves behind, so no call that may alter it
  // can be put between the two.
  HANDLE handle = CreateNamed<Mutex>(name, [] { return std::make_shared<Mutex>(); });
  // An existing named mutex is not taken over by initialOwner, as on Windows.
  if (handle && initialOwner && GetLastError() != ERROR_ALREADY_EXISTS) {
    auto mutex = win32::FindHandleAs<Mutex>(handle);
    std::lock_guard lock(win32::WaitMutex());
    mutex->Acquire(self);
    SetLastError(ERROR_SUCCESS);
  }
  return handle;
}

BOOL ReleaseMutex(HANDLE mutex) {
  const DWORD self = GetCurrentThreadId();
  return ChangeState<Mutex>(mutex, [self](Mutex& m) {
    if (m.Release(self)) return true;
    SetLastError(ERROR_NOT_OWNER);
    return false;
  });
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  // Establishes 0 <= count <= maximum, which the subtraction in Semaphore::Release relies on to
  // stay in range.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateNamed<Semaphore>(name,
                                [&] { return std::make_shared<Semaphore>(initialCount, maximumCount); });
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  if (releaseCount <= 0) return BadParameter();
  return ChangeState<Semaphore>(semaphore, [&](Semaphore& s) {
    if (s.Release(releaseCount, previousCount)) return true;
    SetLastError(ERROR_TOO_MANY_POSTS);
    return false;
  });
}

// The last parameter, the alertable flag, has no effect. Handles are resolved first, then one loop
// checks, takes or sleeps with WaitMutex held except while asleep.
DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, BOOL) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<win32::Waitable>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    // The shared pointer keeps the object alive for the whole wait, even if its handle is closed
    // meanwhile.
    auto object = win32::FindHandleAs<win32::Waitable>(handles[i]);
    if (!object) return WAIT_FAILED;
    objects.push_back(std::move(object));
  }
  const DWORD self = GetCurrentThreadId();
  // Fixed once, so wake-ups meant for other objects do not lengthen the wait. An INFINITE wait
  // never consults it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::unique_lock lock(win32::WaitMutex());
  // Registered before the first sleep under the same lock, so a PulseEvent that comes later counts
  // this thread.
  for (auto& object : objects) object->AddWaiter();
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    if (waitAll) {
      bool all = true;
      // Checks everything before acquiring anything. As the lock is held throughout, no other
      // thread can take an object between the check and the acquires.
      for (auto& object : objects) all = all && object->IsSignaled(self);
      if (all) {
        for (auto& object : objects) object->Acquire(self);
        result = WAIT_OBJECT_0;
        break;
      }
    } else {
      bool found = false;
      // The lowest signaled index wins and only that object is acquired: if objects 1 and 2 are
      // both signaled, the result is WAIT_OBJECT_0 + 1 and object 2 stays as it was.
      for (DWORD i = 0; i < count && !found; ++i) {
        if (objects[i]->IsSignaled(self)) {
          objects[i]->Acquire(self);
          result = WAIT_OBJECT_0 + i;
          found = true;
        }
      }
      if (found) break;
    }
    // A zero timeout gives a single check without sleeping; the timed wait below also ends through
    // this line.
    if (milliseconds == 0) break;
    if (milliseconds == INFINITE) {
      WaitCondition().wait(lock);
    } else if (WaitCondition().wait_until(lock, deadline) == std::cv_status::timeout) {
      milliseconds = 0;  // one last look, then time out
    }
  }
  for (auto& object : objects) object->RemoveWaiter();
  // Acquiring or a pulse ending may have changed states others wait for.
  if (result != WAIT_TIMEOUT) win32::NotifyWaiters();
  return result;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  return WaitForMultipleObjectsEx(count, handles, waitAll, milliseconds, FALSE);
}

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable) {
  return WaitForMultipleObjectsEx(1, &handle, FALSE, milliseconds, alertable);
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjectsEx(1, &handle, FALSE, milliseconds, FALSE);
}
