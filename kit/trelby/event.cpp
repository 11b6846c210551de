/*
 * Registers events in one map from handle to shared pointer, and Set, Reset, Wait and IsValid look
 * the handle up there before touching the event. A null or unregistered handle therefore does
 * nothing or yields false. The registry lock covers only the map; each event's own mutex covers
 * its flag and is taken after the registry lock is released, so a long wait does not hold up other
 * events.
 */
#include "trelby/event.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace qel {

struct _event_t {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
};

namespace {

// Live events; a waiter keeps its event alive while another thread destroys the handle.
struct EventRegistry {
  std::mutex lock;
  std::map<CEvent::_handle_t, std::shared_ptr<_event_t>> live;
};

// Kept through static destruction while an event is still registered; freed with the library
// once none is left.
EventRegistry*& EventRegistrySlot() {
  static EventRegistry* registry = new EventRegistry;
  return registry;
}

EventRegistry& TheEventRegistry() {
  EventRegistry*& registry = EventRegistrySlot();
  // The slot is null once the owner below has freed the registry, so a call made later during
  // shutdown gets a fresh one.
  if (!registry) registry = new EventRegistry;
  return *registry;
}

struct EventRegistryOwner {
  ~EventRegistryOwner() {
    EventRegistry*& registry = EventRegistrySlot();
    if (registry && registry->live.empty()) {
      delete registry;
      registry = nullptr;
    }
  }
} g_eventRegistryOwner;

std::shared_ptr<_event_t> Find(CEvent::_handle_t handle) {
  if (!handle) return nullptr;
  EventRegistry& r = TheEventRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.live.find(handle);
  return it == r.live.end() ? nullptr : it->second;
}

}  // namespace

CEvent::_handle_t CEvent::Create(bool initiallySignalled, const char*, int) {
  auto event = std::make_shared<_event_t>();
  event->signalled = initiallySignalled;
  EventRegistry& r = TheEventRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.live[event.get()] = event;
  return event.get();
}

void CEvent::Destroy(_handle_t& handle) {
  _handle_t h = handle;
  handle = nullptr;
  if (!h) return;
  // Declared before the guard and so destroyed after it: if this is the last reference, the event
  // is freed with the registry unlocked. Waiters are not woken here, so Set must come first when a
  // thread waits without limit.
  std::shared_ptr<_event_t> event;
  EventRegistry& r = TheEventRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.live.find(h);
  if (it != r.live.end()) {
    event = std::move(it->second);
    r.live.erase(it);
  }
}

void CEvent::Set(_handle_t handle) {
  auto event = Find(handle);
  if (!event) return;
  std::lock_guard<std::mutex> guard(event->mutex);
  event->signalled = true;
  event->changed.notify_all();
}

void CEvent::Reset(_handle_t handle) {
  auto event = Find(handle);
  if (!event) return;
  std::lock_guard<std::mutex> guard(event->mutex);
  event->signalled = false;
}

bool CEvent::Wait(_handle_t handle, int milliseconds) {
  auto event = Find(handle);
  if (!event) return false;
  std::unique_lock<std::mutex> lock(event->mutex);
  if (milliseconds < 0) {
    event->changed.wait(lock, [&] { return event->signalled; });
    return true;
  }
  // The predicate absorbs spurious wake-ups, and a time of 0 just polls. The flag stays set after
  // a successful wait until Reset.
  return event->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [&] { return event->signalled; });
}

bool CEvent::IsValid(_handle_t handle) { return Find(handle) != nullptr; }

}  // namespace qel
