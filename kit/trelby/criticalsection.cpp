#include "trelby/criticalsection.h"

#include <mutex>
#include <unordered_set>

namespace qel {

struct _section_t {
  std::recursive_mutex mutex;
};

namespace {

// Live sections. Kept through static destruction while a section is still registered, so that
// sections used then stay safe; freed with the library once none is left.
struct Registry {
  std::mutex lock;
  // Looked up on every enter and leave: hashed, as a program holds thousands of sections.
  std::unordered_set<CCriticalSection::_handle_t> live;
};

Registry*& RegistrySlot() {
  static Registry* registry = new Registry;
  return registry;
}

Registry& TheRegistry() {
  Registry*& registry = RegistrySlot();
  // Only a use after the library's own end gets here with none: it keeps a new one.
  if (!registry) registry = new Registry;
  return *registry;
}

struct RegistryOwner {
  ~RegistryOwner() {
    Registry*& registry = RegistrySlot();
    if (registry && registry->live.empty()) {
      delete registry;
      registry = nullptr;
    }
  }
} g_registryOwner;

bool IsRegistered(CCriticalSection::_handle_t handle) {
  if (!handle) return false;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.live.count(handle) != 0;
}

}  // namespace

CCriticalSection::_handle_t CCriticalSection::Create(const char*, int) {
  auto* section = new _section_t;
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.live.insert(section);
  return section;
}

void CCriticalSection::Destroy(_handle_t& handle, const char*, int) {
  _handle_t h = handle;
  handle = nullptr;
  if (!h) return;
  Registry& r = TheRegistry();
  {
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.live.erase(h) == 0) return;
  }
  delete h;
}

// The registry's lock is held only for the lookup, never while a section is entered.
void CCriticalSection::Enter(_handle_t handle, const char*, int) {
  if (IsRegistered(handle)) handle->mutex.lock();
}

void CCriticalSection::Leave(_handle_t handle, const char*, int) {
  if (IsRegistered(handle)) handle->mutex.unlock();
}

bool CCriticalSection::TryEnter(_handle_t handle) { return IsRegistered(handle) && handle->mutex.try_lock(); }

bool CCriticalSection::IsValid(_handle_t handle) { return IsRegistered(handle); }

CAutoCriticalSection::CAutoCriticalSection(CCriticalSection::_handle_t handle, const char* file, int line)
    : m_handle(handle) {
  CCriticalSection::Enter(m_handle, file, line);
}

CAutoCriticalSection::~CAutoCriticalSection() { CCriticalSection::Leave(m_handle, __FILE__, __LINE__); }

}  // namespace qel
