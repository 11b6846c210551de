// Compound files: open in memory, walk every storage, read every stream, copy the tree into a new
// file and read that back; the copy must hold the same tree.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "com/combase.h"
#include "storage/storage.h"
#include "support/memorylockbytes.h"

namespace {

// Checks that a compound file survives a copy. Walk flattens the input into a map from path to
// Element, CopyTo writes the storage to a temporary file, and a second Walk over that file must
// give an equal map. Input that does not open, cannot be read whole or cannot be copied is dropped
// quietly; once the copy has succeeded, any failure or difference aborts. The root gets no entry
// of its own, so only what lies below it is compared.
struct Element {
  DWORD type = 0;
  CLSID clsid{};
  std::string bytes;
  // For a storage the bytes stay empty, so type and class id decide. The name is compared as the
  // key of the map.
  bool operator==(const Element& o) const {
    return type == o.type && std::memcmp(&clsid, &o.clsid, sizeof clsid) == 0 && bytes == o.bytes;
  }
};
using Tree = std::map<std::u16string, Element>;

// Appends to out until a read succeeds with zero bytes, so a short read does not end the stream.
// On failure out may hold part of the data.
bool ReadStream(IStorage* parent, const OLECHAR* name, std::string* out) {
  IStream* stream = nullptr;
  if (FAILED(parent->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream))) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    ULONG got = 0;
    if (FAILED(stream->Read(buf, sizeof buf, &got))) {
      ok = false;
      break;
    }
    if (got == 0) break;
    out->append(buf, got);
  }
  stream->Release();
  return ok;
}

// Iterative, so a deep tree costs heap, not stack. False when any part cannot be read.
bool Walk(IStorage* root, Tree* tree) {
  struct Pending {
    IStorage* storage;
    std::u16string path;
  };
  // The loop releases each storage it takes off the list, the root included. This extra reference
  // keeps the caller's own one valid.
  root->AddRef();
  std::vector<Pending> todo{{root, u""}};
  bool ok = true;
  while (!todo.empty()) {
    Pending cur = todo.back();
    todo.pop_back();
    IEnumSTATSTG* items = nullptr;
    // After a failure nothing more is enumerated, but the loop keeps running so that the storages
    // still waiting are released.
    if (ok && SUCCEEDED(cur.storage->EnumElements(0, nullptr, 0, &items))) {
      STATSTG st;
      ULONG fetched = 0;
      while (items->Next(1, &st, &fetched) == S_OK && fetched == 1) {
        // A stream B inside storage A is recorded as "/A/B".
        std::u16string path = cur.path + u"/" + (st.pwcsName ? st.pwcsName : u"");
        Element e;
        e.type = st.type;
        e.clsid = st.clsid;
        if (st.type == STGTY_STREAM) {
          // The read stands before "&& ok" so that it runs even after an earlier failure in the
          // same storage.
          ok = ReadStream(cur.storage, st.pwcsName, &e.bytes) && ok;
        } else if (st.type == STGTY_STORAGE) {
          IStorage* child = nullptr;
          if (SUCCEEDED(cur.storage->OpenStorage(st.pwcsName, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                                                 nullptr, 0, &child)))
            todo.push_back({child, path});
          else
            ok = false;
        }
        (*tree)[path] = std::move(e);
        // The enumerator allocates the name and the caller must free it, which has to wait until
        // the element has been opened by that name.
        CoTaskMemFree(st.pwcsName);
      }
      items->Release();
    } else {
      ok = false;
    }
    cur.storage->Release();
  }
  return ok;
}

// The folder is made once per process, and the process id in its name keeps parallel runs apart.
// The file name is the same for each input.
std::filesystem::path CopyPath() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("velmora-fuzz-cf-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    // atexit takes a plain function, so the lambda cannot capture d and builds the path again.
    // abort skips such handlers, so the copy stays on disk after a finding.
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(
          std::filesystem::temp_directory_path() / ("velmora-fuzz-cf-" + std::to_string(::getpid())), ec);
    });
    return d;
  }();
  return dir / "copy.cfb";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::MemoryLockBytes bytes(data, size);
  IStorage* root = nullptr;
  if (FAILED(
          StgOpenStorageOnILockBytes(&bytes, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root)))
    return 0;
  Tree original;
  bool whole = Walk(root, &original);

  const std::u16string copyName = CopyPath().u16string();
  IStorage* copy = nullptr;
  bool copied = false;
  // STGM_CREATE replaces the copy left by the previous input.
  if (whole && SUCCEEDED(StgCreateDocfile(copyName.c_str(),
                                          STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &copy))) {
    // The zero and the null pointers exclude nothing from the copy. Releasing it afterwards ends
    // the exclusive access before the file is opened again.
    copied = SUCCEEDED(root->CopyTo(0, nullptr, nullptr, copy)) && SUCCEEDED(copy->Commit(STGC_DEFAULT));
    copy->Release();
  }
  root->Release();
  if (!copied) return 0;

  IStorage* reread = nullptr;
  if (FAILED(
          StgOpenStorage(copyName.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &reread)))
    std::abort();  // our own writer's file must open
  Tree again;
  if (!Walk(reread, &again)) std::abort();
  reread->Release();
  if (again != original) std::abort();
  return 0;
}
