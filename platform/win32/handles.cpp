/*
 * Maps handle values to shared kernel objects through one process-wide table guarded by a mutex.
 * Adding stores a reference under a fresh value, looking up copies it and taking removes it, so an
 * object lives until its last handle and last borrowed reference are gone. An entry also records
 * its owner, and asking under another owner fails as if the value were unknown. The pseudo handles
 * for the current process and thread are dealt with before the table is consulted.
 */
#include "win32/handles.h"

#include <unordered_map>

#include "win32/errors.h"
#include "win32/lasterror.h"

namespace win32 {
std::shared_ptr<KernelObject> CurrentThreadObject();  // threads.cpp
}

namespace {

struct Entry {
  win32::HandleOwner owner;
  std::shared_ptr<win32::KernelObject> object;
};

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<uintptr_t, Entry> objects;
  // Values are not reused, so a stale handle never reaches a newer object.
  uintptr_t next = 4;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // outlives static destructors that close handles
  return *table;
}

bool IsPseudo(HANDLE handle) { return handle == GetCurrentProcess() || handle == GetCurrentThread(); }

}  // namespace

namespace win32 {

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
  return AddHandle(HandleOwner::Kernel, std::move(object));
}

HANDLE AddHandle(HandleOwner owner, std::shared_ptr<KernelObject> object) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  // The first handle is 4, the next 8, so a null handle never names an entry.
  const uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, Entry{owner, std::move(object)});
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HandleOwner owner, HANDLE handle) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.objects.end() || it->second.owner != owner) return nullptr;
  // The copy is made under the lock, so the object stays usable even if another thread closes the
  // handle right afterwards.
  return it->second.object;
}

std::shared_ptr<KernelObject> TakeHandle(HandleOwner owner, HANDLE handle) {
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.objects.end() || it->second.owner != owner) return nullptr;
  // Moved out so that the last reference drops in the caller, after the mutex is released; a
  // destructor that closes handles would otherwise lock it twice.
  std::shared_ptr<KernelObject> object = std::move(it->second.object);
  table.objects.erase(it);
  return object;
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
  if (handle == GetCurrentThread()) return CurrentThreadObject();
  if (auto object = LookupHandle(HandleOwner::Kernel, handle)) return object;
  SetLastErrorInvalidHandle();
  return nullptr;
}

void SetLastErrorInvalidHandle() { SetLastError(ERROR_INVALID_HANDLE); }

}  // namespace win32

BOOL CloseHandle(HANDLE handle) {
  if (IsPseudo(handle)) return TRUE;
  if (!win32::TakeHandle(win32::HandleOwner::Kernel, handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, LPHANDLE target,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options) {
  (void)desiredAccess;
  (void)inheritHandle;
  if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (source == GetCurrentProcess()) {
    if (target) *target = GetCurrentProcess();
    return TRUE;
  }
  // For the current-thread pseudo handle this finds the calling thread's object, so the duplicate
  // is a real handle that other threads can use for it.
  auto object = win32::FindHandle(source);
  if (!object) return FALSE;
  if (target) *target = win32::AddHandle(object);
  if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
  return TRUE;
}
