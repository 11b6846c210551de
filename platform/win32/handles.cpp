#include "win32/handles.h"

#include <unordered_map>

#include "win32/errors.h"
#include "win32/lasterror.h"

namespace win32 {
std::shared_ptr<KernelObject> CurrentThreadObject();  // threads.cpp
}

namespace {

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<win32::KernelObject>> objects;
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
  auto& table = Table();
  std::lock_guard lock(table.mutex);
  const uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
  if (handle == GetCurrentThread()) return CurrentThreadObject();
  auto& table = Table();
  {
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it != table.objects.end()) return it->second;
  }
  SetLastErrorInvalidHandle();
  return nullptr;
}

void SetLastErrorInvalidHandle() { SetLastError(ERROR_INVALID_HANDLE); }

}  // namespace win32

BOOL CloseHandle(HANDLE handle) {
  if (IsPseudo(handle)) return TRUE;
  std::shared_ptr<win32::KernelObject> object;  // released outside the table's lock
  auto& table = Table();
  {
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    object = std::move(it->second);
    table.objects.erase(it);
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
  auto object = win32::FindHandle(source);
  if (!object) return FALSE;
  if (target) *target = win32::AddHandle(object);
  if (options & DUPLICATE_CLOSE_SOURCE) CloseHandle(source);
  return TRUE;
}
