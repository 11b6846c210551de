/*
 * Runs threads as detached pthreads, each with a waitable Thread object that becomes signaled when
 * the thread ends. CreateThread starts Trampoline and waits for it to publish its id before
 * handing out a handle; Trampoline holds a suspended thread back until ResumeThread, runs the
 * start routine and has the exit code recorded. This state is guarded by WaitMutex, the lock that
 * waits use, so an ending thread can wake its waiters. Sleeping, ids and thread-local slots map
 * closely onto system and pthread calls.
 */
#include "win32/threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "win32/errors.h"
#include "win32/lasterror.h"

namespace win32 {
void WaitForNotify(std::unique_lock<std::mutex>& lock);  // sync.cpp
}

namespace {

class Thread : public win32::Waitable {
 public:
  bool IsSignaled(DWORD) const override { return finished; }
  // All fields are guarded by WaitMutex().
  DWORD id = 0;
  bool finished = false;
  DWORD exitCode = STILL_ACTIVE;
  DWORD suspendCount = 0;
  int priority = THREAD_PRIORITY_NORMAL;
};

thread_local std::shared_ptr<Thread> t_self;
// Carries the exit code to FinishGuard, both from a normal return and from ExitThread, whose
// unwinding returns no value.
thread_local DWORD t_exitCode = 0;

struct StartInfo {
  std::shared_ptr<Thread> thread;
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
};

// Marks the thread ended however it leaves: by returning or by ExitThread's unwinding.
struct FinishGuard {
  Thread& thread;
  ~FinishGuard() {
    std::lock_guard lock(win32::WaitMutex());
    thread.exitCode = t_exitCode;
    thread.finished = true;
    win32::NotifyWaiters();
  }
};

void* Trampoline(void* argument) {
  // Takes over the record that CreateThread releases once the thread has started.
  std::unique_ptr<StartInfo> info(static_cast<StartInfo*>(argument));
  t_self = info->thread;
  {
    std::unique_lock lock(win32::WaitMutex());
    // Published before the suspend loop. CreateThread waits for a nonzero id, so a thread created
    // suspended would otherwise block its creator until someone resumed it.
    info->thread->id = GetCurrentThreadId();
    win32::NotifyWaiters();
    while (info->thread->suspendCount > 0) win32::WaitForNotify(lock);
  }
  // Built before the start routine runs, so leaving through ExitThread still destroys it. It is
  // declared after info and so destroyed first, while the Thread it refers to is still held.
  FinishGuard guard{*info->thread};
  t_exitCode = info->start(info->parameter);
  return nullptr;
}

std::shared_ptr<Thread> FindThread(HANDLE handle) { return win32::FindHandleAs<Thread>(handle); }

}  // namespace

namespace win32 {

// The object behind GetCurrentThread(); threads this layer did not start get one that
// never signals.
std::shared_ptr<KernelObject> CurrentThreadObject() {
  if (!t_self) {
    auto self = std::make_shared<Thread>();
    self->id = GetCurrentThreadId();
    t_self = self;
  }
  return t_self;
}

}  // namespace win32

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<Thread>();
  if (creationFlags & CREATE_SUSPENDED) thread->suspendCount = 1;
  auto info = std::make_unique<StartInfo>(StartInfo{thread, start, parameter});
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // Smaller requests, including 0, keep the default size because pthread_attr_setstacksize rejects
  // values below the minimum.
  if (stackSize >= SIZE_T(PTHREAD_STACK_MIN)) pthread_attr_setstacksize(&attr, stackSize);
  pthread_t native;
  // Ownership is not given up yet: if creation fails, info still frees the record on return.
  const int rc = pthread_create(&native, &attr, Trampoline, info.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : win32::Win32ErrorFromErrno(rc));
    return nullptr;
  }
  // The new thread owns the record now and may already have freed it, so only the separate thread
  // pointer is used from here on.
  info.release();
  {
    std::unique_lock lock(win32::WaitMutex());
    while (thread->id == 0) win32::WaitForNotify(lock);
    if (threadId) *threadId = thread->id;
  }
  return win32::AddHandle(thread);
}

uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(__stdcall* start)(void*),
                         void* argument, unsigned initFlag, unsigned* threadId) {
  DWORD id = 0;
  HANDLE handle =
      CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stackSize, start, argument, initFlag, &id);
  // The id starts at 0, so a failed creation stores 0 here and returns 0 as the handle.
  if (threadId) *threadId = id;
  return reinterpret_cast<uintptr_t>(handle);
}

void ExitThread(DWORD exitCode) {
  // Must be stored before pthread_exit, since the unwinding it starts runs FinishGuard, which
  // reads it.
  t_exitCode = exitCode;
  // Unwinds to the trampoline, which records the code.
  pthread_exit(nullptr);
}

void _endthreadex(unsigned exitCode) { ExitThread(exitCode); }

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  auto thread = FindThread(handle);
  if (!thread) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(win32::WaitMutex());
  *exitCode = thread->finished ? thread->exitCode : STILL_ACTIVE;
  return TRUE;
}

DWORD ResumeThread(HANDLE handle) {
  auto thread = FindThread(handle);
  if (!thread) return DWORD(-1);
  std::lock_guard lock(win32::WaitMutex());
  const DWORD previous = thread->suspendCount;
  // Only the step to zero lets the thread go: from 2 the count falls to 1, the thread stays held
  // and 2 is returned. A result of 0 means it was not suspended.
  if (previous > 0 && --thread->suspendCount == 0) win32::NotifyWaiters();
  return previous;
}

DWORD SuspendThread(HANDLE handle) {
  // The handle is looked up first, so only a valid thread handle gets ERROR_NOT_SUPPORTED.
  if (!FindThread(handle)) return DWORD(-1);
  SetLastError(ERROR_NOT_SUPPORTED);
  return DWORD(-1);
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
  auto thread = FindThread(handle);
  if (!thread) return FALSE;
  std::lock_guard lock(win32::WaitMutex());
  // The priority is only remembered for GetThreadPriority; it is not passed to the scheduler.
  thread->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE handle) {
  auto thread = FindThread(handle);
  if (!thread) return THREAD_PRIORITY_ERROR_RETURN;
  std::lock_guard lock(win32::WaitMutex());
  return thread->priority;
}

DWORD GetThreadId(HANDLE handle) {
  auto thread = FindThread(handle);
  if (!thread) return 0;
  std::lock_guard lock(win32::WaitMutex());
  return thread->id;
}

DWORD GetCurrentThreadId() {
  // Cached per thread, so the system call is made once in each thread.
  thread_local const DWORD id = DWORD(::syscall(SYS_gettid));
  return id;
}

DWORD GetCurrentProcessId() { return DWORD(::getpid()); }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    // pause returns after a signal handler has run, hence the loop.
    for (;;) pause();
  }
  // Splits into seconds and nanoseconds: 2500 ms becomes 2 s and 500000000 ns.
  timespec ts{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep writes the remaining time back to ts, so the retry sleeps only for
  // the rest.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

DWORD SleepEx(DWORD milliseconds, BOOL) {
  Sleep(milliseconds);
  return 0;
}

BOOL SwitchToThread() { return sched_yield() == 0; }

DWORD TlsAlloc() {
  pthread_key_t key;
  // No destructor is registered, so whatever a thread leaves in its slot is not freed when it
  // ends.
  if (pthread_key_create(&key, nullptr) != 0) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
  }
  return DWORD(key);
}

BOOL TlsFree(DWORD index) {
  if (pthread_key_delete(pthread_key_t(index)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
  LPVOID value = pthread_getspecific(pthread_key_t(index));
  // Null can be a legitimately stored value, so the last error is cleared to tell it from a
  // failure.
  SetLastError(ERROR_SUCCESS);
  return value;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  if (pthread_setspecific(pthread_key_t(index), value) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
