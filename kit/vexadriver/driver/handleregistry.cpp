#include "vexadriver/driver/handleregistry.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "vexadriver/records/implbatch.h"

namespace qel {
namespace {

struct Registry {
  // Every record's handle is looked up here on each call that names it: hashed.
  std::map<const VexaDriver*, std::unordered_set<const _HVEXA*>> drivers;
  std::unordered_map<const _HVEXA*, ImplRecord*> records;
  // The batch handle at the top of each listed handle's tree.
  std::unordered_map<const _HVEXA*, _HVEXA*> roots;
  // Weak, so that the driver owning a batch alone decides how long it lives.
  std::unordered_map<const _HVEXA*, std::weak_ptr<ImplBatch>> batches;
  std::uint64_t lastSerial = 0;
  // Taken on every call that names a record, never while taking it again: a plain mutex, which
  // lives and goes with the registry.
  std::mutex lock;
};

// Kept while the library is loaded, so neither the first use nor the removal of the last
// driver races with another thread's creation or destruction of the registry and its lock.
// Freed with the library when no driver is left; a driver still registered then keeps it.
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
  // Made at load time, so that it goes after every use of the registry during static destruction.
  RegistryOwner() { RegistrySlot(); }
  ~RegistryOwner() {
    Registry*& registry = RegistrySlot();
    if (!registry || !registry->drivers.empty()) return;
    delete registry;
    registry = nullptr;
  }
} g_registryOwner;

#define REGISTRY_LOCK std::lock_guard<std::mutex> registryLock(TheRegistry().lock)

const VexaDriver* _Lister(const Registry& r, const _HVEXA* handle) {
  for (const auto& [driver, handles] : r.drivers)
    if (handles.count(handle)) return driver;
  return nullptr;
}

bool _ListedAnywhere(const Registry& r, const _HVEXA* handle) { return _Lister(r, handle) != nullptr; }

}  // namespace

void hmAddDriver(const VexaDriver* driver) {
  REGISTRY_LOCK;
  TheRegistry().drivers.try_emplace(driver);
}

void hmRemoveDriver(const VexaDriver* driver) {
  REGISTRY_LOCK;
  Registry& r = TheRegistry();
  auto it = r.drivers.find(driver);
  if (it == r.drivers.end()) return;
  for (const _HVEXA* handle : it->second) r.roots.erase(handle);
  r.drivers.erase(it);
}

void hmAddHandle(const VexaDriver* driver, _HVEXA* handle) {
  REGISTRY_LOCK;
  Registry& r = TheRegistry();
  auto it = r.drivers.find(driver);
  if (it == r.drivers.end()) return;
  it->second.insert(handle);
  r.roots[handle] = handle;
}

void hmAddHandle(_HVEXA* parent, _HVEXA* handle) {
  REGISTRY_LOCK;
  Registry& r = TheRegistry();
  for (auto& [driver, handles] : r.drivers) {
    if (handles.count(parent)) {
      handles.insert(handle);
      auto root = r.roots.find(parent);
      r.roots[handle] = root != r.roots.end() ? root->second : parent;
      return;
    }
  }
}

void hmRemoveHandle(const VexaDriver* driver, _HVEXA* handle) {
  REGISTRY_LOCK;
  Registry& r = TheRegistry();
  auto it = r.drivers.find(driver);
  if (it != r.drivers.end() && it->second.erase(handle)) r.roots.erase(handle);
}

void hmRemoveHandle(_HVEXA* handle) {
  REGISTRY_LOCK;
  Registry& r = TheRegistry();
  for (auto& [driver, handles] : r.drivers) {
    if (handles.erase(handle)) {
      r.roots.erase(handle);
      return;
    }
  }
}

bool hmLookup(const VexaDriver* driver, const _HVEXA* handle) {
  REGISTRY_LOCK;
  auto it = TheRegistry().drivers.find(driver);
  return it != TheRegistry().drivers.end() && it->second.count(handle) != 0;
}

bool hmLookup(const _HVEXA* handle) {
  REGISTRY_LOCK;
  return _ListedAnywhere(TheRegistry(), handle);
}

_HVEXA* hmNewHandle(ImplRecord* record) {
  REGISTRY_LOCK;
  Registry& r = TheRegistry();
  // Multiples of 16 from 16 up: never null, never reused, and never a record's address.
  _HVEXA* handle = reinterpret_cast<_HVEXA*>(static_cast<std::uintptr_t>(++r.lastSerial) << 4);
  r.records[handle] = record;
  return handle;
}

_HVEXA* hmNewHandle(ImplRecord* record, _HVEXA* parent) {
  REGISTRY_LOCK;
  Registry& r = TheRegistry();
  _HVEXA* handle = reinterpret_cast<_HVEXA*>(static_cast<std::uintptr_t>(++r.lastSerial) << 4);
  r.records[handle] = record;
  for (auto& [driver, handles] : r.drivers) {
    if (handles.count(parent)) {
      handles.insert(handle);
      auto root = r.roots.find(parent);
      r.roots[handle] = root != r.roots.end() ? root->second : parent;
      break;
    }
  }
  return handle;
}

void hmReleaseHandle(_HVEXA* handle) {
  REGISTRY_LOCK;
  Registry& r = TheRegistry();
  r.records.erase(handle);
  r.roots.erase(handle);
  r.batches.erase(handle);
  for (auto& [driver, handles] : r.drivers)
    if (handles.erase(handle)) break;
}

ImplRecord* hmGetRecord(const _HVEXA* handle) {
  REGISTRY_LOCK;
  Registry& r = TheRegistry();
  if (!_ListedAnywhere(r, handle)) return nullptr;
  auto it = r.records.find(handle);
  return it == r.records.end() ? nullptr : it->second;
}

std::vector<ImplRecord*> hmGetRecords(const std::vector<_HVEXA*>& handles) {
  std::vector<ImplRecord*> found;
  found.reserve(handles.size());
  REGISTRY_LOCK;
  Registry& r = TheRegistry();
  for (const _HVEXA* handle : handles) {
    auto it = _ListedAnywhere(r, handle) ? r.records.find(handle) : r.records.end();
    found.push_back(it == r.records.end() ? nullptr : it->second);
  }
  return found;
}

ImplRecord* hmGetRecord(const VexaDriver* driver, const _HVEXA* handle) {
  REGISTRY_LOCK;
  Registry& r = TheRegistry();
  auto d = r.drivers.find(driver);
  if (d == r.drivers.end() || !d->second.count(handle)) return nullptr;
  auto it = r.records.find(handle);
  return it == r.records.end() ? nullptr : it->second;
}

_HVEXA* hmGetRoot(const VexaDriver* driver, const _HVEXA* handle) {
  REGISTRY_LOCK;
  Registry& r = TheRegistry();
  auto d = r.drivers.find(driver);
  if (d == r.drivers.end() || !d->second.count(handle)) return nullptr;
  auto it = r.roots.find(handle);
  return it == r.roots.end() ? nullptr : it->second;
}

_HVEXA* hmGetRoot(const _HVEXA* handle) {
  REGISTRY_LOCK;
  Registry& r = TheRegistry();
  if (!_ListedAnywhere(r, handle)) return nullptr;
  auto it = r.roots.find(handle);
  return it == r.roots.end() ? nullptr : it->second;
}

const VexaDriver* hmGetDriver(const _HVEXA* handle) {
  REGISTRY_LOCK;
  return _Lister(TheRegistry(), handle);
}

void hmKeepBatch(const std::shared_ptr<ImplBatch>& batch) {
  REGISTRY_LOCK;
  TheRegistry().batches[batch->GetHandle()] = batch;
}

std::shared_ptr<ImplBatch> hmGetBatch(const _HVEXA* handle) {
  REGISTRY_LOCK;
  Registry& r = TheRegistry();
  if (!_ListedAnywhere(r, handle)) return nullptr;
  auto root = r.roots.find(handle);
  if (root == r.roots.end()) return nullptr;
  auto it = r.batches.find(root->second);
  return it == r.batches.end() ? nullptr : it->second.lock();
}

std::shared_ptr<ImplBatch> hmGetBatch(const _HVEXA* handle, ImplRecord*& record) {
  record = nullptr;
  REGISTRY_LOCK;
  Registry& r = TheRegistry();
  if (!_ListedAnywhere(r, handle)) return nullptr;
  auto root = r.roots.find(handle);
  if (root == r.roots.end()) return nullptr;
  auto it = r.batches.find(root->second);
  std::shared_ptr<ImplBatch> batch = it == r.batches.end() ? nullptr : it->second.lock();
  if (!batch) return nullptr;
  auto found = r.records.find(handle);
  if (found != r.records.end()) record = found->second;
  return batch;
}

}  // namespace qel
