// Kernel handles: one process-wide table for files, find handles, events, mutexes,
// semaphores and threads.
#pragma once

#include <memory>
#include <mutex>

#include "win32/types.h"

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* PSECURITY_ATTRIBUTES;

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

// Pseudo handles: never in the table, closing them is a no-op.
inline HANDLE GetCurrentProcess() { return (HANDLE)(intptr_t)-1; }
inline HANDLE GetCurrentThread() { return (HANDLE)(intptr_t)-2; }

BOOL CloseHandle(HANDLE handle);
// Within this process only; both process handles must be GetCurrentProcess().
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options);

namespace win32 {

// What a handle stands for. The table keeps a reference per handle, so an object lives
// until its last handle is closed (and any longer reference its owner keeps).
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// Who a handle belongs to. The window layer's drawing objects and device contexts take their
// values from this table too, so that one value never stands for two things: a bitmap given to
// CloseHandle, or an event given to DeleteObject, finds nothing of its kind.
enum class HandleOwner { Kernel, Gdi };

// Enters an object into the table; the answer is never null nor INVALID_HANDLE_VALUE.
HANDLE AddHandle(std::shared_ptr<KernelObject> object);
HANDLE AddHandle(HandleOwner owner, std::shared_ptr<KernelObject> object);
// The owner's object behind a handle, or null; neither touches the last error.
std::shared_ptr<KernelObject> LookupHandle(HandleOwner owner, HANDLE handle);
// Takes the owner's handle out of the table; the object comes back so that the caller releases
// it outside the table's lock.
std::shared_ptr<KernelObject> TakeHandle(HandleOwner owner, HANDLE handle);
// The object behind a handle (GetCurrentThread() included), or null with
// ERROR_INVALID_HANDLE set.
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);
void SetLastErrorInvalidHandle();
template <class T>
std::shared_ptr<T> FindHandleAs(HANDLE handle) {
  auto object = FindHandle(handle);
  if (!object) return nullptr;
  auto typed = std::dynamic_pointer_cast<T>(object);
  if (!typed) SetLastErrorInvalidHandle();
  return typed;
}

// An object WaitForSingleObject/WaitForMultipleObjects can wait on. All signal state is
// guarded by one process-wide mutex so that a wait-all takes every object atomically;
// whoever changes a state calls NotifyWaiters() while holding WaitMutex().
class Waitable : public KernelObject {
 public:
  // Both are called with WaitMutex() held.
  virtual bool IsSignaled(DWORD threadId) const = 0;
  // Consumes the signal on a successful wait (auto-reset events, mutexes, semaphores).
  virtual void Acquire(DWORD threadId) { (void)threadId; }
  // A thread starts or stops waiting on the object, whatever ends its wait.
  virtual void AddWaiter() {}
  virtual void RemoveWaiter() {}
};
std::mutex& WaitMutex();
void NotifyWaiters();

}  // namespace win32
