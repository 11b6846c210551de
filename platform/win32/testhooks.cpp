#include "win32/testhooks.h"

#include <atomic>
#include <mutex>

namespace win32 {

namespace {

std::mutex g_lock;
std::optional<SYSTEMTIME> g_systemTime;
std::optional<SYSTEMTIME> g_localTime;
std::optional<std::u16string> g_computerName;
std::optional<std::u16string> g_userName;
std::atomic<DWORD (*)()> g_ticks{nullptr};

template <class T, class V>
void Put(std::optional<T>& slot, const V* value) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (value)
    slot = T(*value);
  else
    slot.reset();
}

// Copies while the lock is held; a reference would let the reader see the slot while a setter
// changes it.
template <class T>
std::optional<T> Get(const std::optional<T>& slot) {
  std::lock_guard<std::mutex> guard(g_lock);
  return slot;
}

}  // namespace

void SetSystemTimeForTesting(const SYSTEMTIME* utc) { Put(g_systemTime, utc); }
void SetLocalTimeForTesting(const SYSTEMTIME* local) { Put(g_localTime, local); }

// Put would pass on only *name, a single character, so the whole string is built here.
void SetComputerNameForTesting(const char16_t* name) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (name)
    g_computerName = std::u16string(name);
  else
    g_computerName.reset();
}

void SetUserNameForTesting(const char16_t* name) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (name)
    g_userName = std::u16string(name);
  else
    g_userName.reset();
}

std::optional<SYSTEMTIME> SystemTimeOverride() { return Get(g_systemTime); }
std::optional<SYSTEMTIME> LocalTimeOverride() { return Get(g_localTime); }
std::optional<std::u16string> ComputerNameOverride() { return Get(g_computerName); }
std::optional<std::u16string> UserNameOverride() { return Get(g_userName); }

void SetTickCountForTesting(DWORD (*ticks)()) { g_ticks = ticks; }
DWORD (*TickCountOverride())() { return g_ticks; }

}  // namespace win32
