// IStorage, IStream and IEnumSTATSTG over the element tree, and the functions that open roots.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "com/atlbase.h"
#include "storage/compoundfile.h"
#include "storage/sharelock.h"
#include "storage/storage.h"
#include "storage/storagenode.h"
#include "storage/storagetesting.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace stg {

namespace {

using velmora::com::CComObjectNoLock;
using velmora::com::CComObjectRootEx;

// Result that the next WriteThrough takes by exchange once its new file is flushed. S_OK means no
// fault is set, and the exchange puts S_OK back, so one setting fails one commit.
std::atomic<HRESULT> gFailCommit{S_OK};
// Called once, when the new file is complete and locked but the old one still has the path.
std::atomic<void (*)()> gBeforeRename{nullptr};
// All bits set stands for "no budget set", so that 0 stays usable as a real budget.
constexpr size_t kDefaultBudget = ~size_t(0);
std::atomic<size_t> gMemoryBudget{kDefaultBudget};

// Changed bytes held in memory per open file before they go to the spool. A sixteenth of the
// memory, between 64 and 512 MB: written to the spool they would mostly stay in memory too, as
// pages the kernel must write before it can drop them, and be copied once more at the commit.
size_t MemoryBudget() {
  // A budget that was set is taken as it is, without the limits below, so it can be far smaller
  // than 64 MB.
  size_t set = gMemoryBudget.load();
  if (set != kDefaultBudget) return set;
  long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
  // If sysconf cannot tell, memory is 0 and the clamp raises the result to 64 MB. With 4 GB the
  // budget is 256 MB; with 16 GB the sixteenth would be 1 GB and is cut to 512 MB.
  uint64_t memory = pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
  return size_t(std::clamp<uint64_t>(memory / 16, 64u << 20, 512u << 20));
}

// "a.stg" gives ".", "/a.stg" gives "/" and "/d/a.stg" gives "/d", so the result can be opened as
// a folder in each case.
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// FILETIME counts 100 ns steps from 1601, Unix time counts from 1970; the constant is the distance
// between the two. One second and 500 ns after 1970 gives 10000000 + 5 + 116444736000000000, which
// is then split into low and high 32 bits.
FILETIME ToFileTime(const struct timespec& ts) {
  uint64_t t = uint64_t(ts.tv_sec) * 10000000ull + uint64_t(ts.tv_nsec) / 100 + 116444736000000000ull;
  return FILETIME{uint32_t(t), uint32_t(t >> 32)};
}

// The copy belongs to the caller, who frees it with CoTaskMemFree. Null means that memory ran out;
// an empty name still gives a string holding just its terminator.
LPOLESTR TaskString(const std::u16string& s) {
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
  if (p) {
    std::memcpy(p, s.data(), s.size() * sizeof(OLECHAR));
    p[s.size()] = 0;
  }
  return p;
}

// The STGM flags taken apart, for roots and for elements inside a file alike. MakeElement refuses
// some combinations that a root may have.
struct Mode {
  bool write = false;
  ShareMode share;
  bool transacted = false;
  bool create = false;
  bool deleteOnRelease = false;
};

// Splits grf into access, share mode and single flags. STGM_READWRITE | STGM_SHARE_EXCLUSIVE, for
// example, is 0x12: access 2 sets write, and 0x10 sets both denials. On an error *m may be partly
// filled, so callers must drop it.
HRESULT ParseMode(DWORD grf, Mode* m) {
  DWORD access = grf & 3u;
  if (access == 3) return STG_E_INVALIDFLAG;
  m->write = access != 0;
  // Reading is recorded even for write-only access, so an open that denies reading conflicts with
  // such a root too.
  m->share.read = true;
  m->share.write = m->write;
  // The share mode is a number in these three bits, not a set of flags, so it must be compared as
  // a whole. No share mode at all counts as denying nothing.
  switch (grf & 0x70u) {
    case 0x00:
    case STGM_SHARE_DENY_NONE:
      break;
    case STGM_SHARE_EXCLUSIVE:
      m->share.denyRead = m->share.denyWrite = true;
      break;
    case STGM_SHARE_DENY_WRITE:
      m->share.denyWrite = true;
      break;
    case STGM_SHARE_DENY_READ:
      m->share.denyRead = true;
      break;
    default:
      return STG_E_INVALIDFLAG;
  }
  m->transacted = (grf & STGM_TRANSACTED) != 0;
  m->share.transacted = m->transacted;
  m->create = (grf & STGM_CREATE) != 0;
  m->deleteOnRelease = (grf & STGM_DELETEONRELEASE) != 0;
  if ((grf & STGM_CREATE) && (grf & STGM_CONVERT)) return STG_E_INVALIDFLAG;
  return S_OK;
}

// A transaction level: Revert of the level bumps gen, which invalidates what was opened in it.
struct Scope {
  // The level around this one, null at the root. parentGen is the generation that level had when
  // this one was opened in it.
  std::shared_ptr<Scope> parent;
  uint64_t parentGen = 0;
  uint64_t gen = 0;
  // g is the generation the caller noted when it was opened. The check climbs outwards: if the
  // root goes from generation 0 to 1, a nested level with parentGen 0 fails although its own gen
  // is unchanged.
  bool Valid(uint64_t g) const { return gen == g && (!parent || parent->Valid(parentGen)); }
};

// State of one open file, shared by its root and all storages and streams opened below it. It
// lives until the last of them is gone, and then gives up the share locks and the descriptor.
struct RootContext {
  // Guards the context, the tree and the positions of the streams. It must be recursive: a copy
  // between two storages of one file locks this same mutex as source and as destination.
  std::recursive_mutex mutex;
  std::string path;
  std::u16string name;
  // Owned descriptor that carries the share locks, -1 while there is none. After a commit it is
  // the new file's descriptor.
  int lockFd = -1;
  Mode mode;
  DWORD grfMode = 0;
  bool inMemory = false;
  // Set by changes at any depth, even in a transacted child that has not committed yet.
  // WriteThrough and a Revert of the root clear it.
  bool dirty = false;
  // The file as last opened or written; a Revert of the root reads the tree from it again.
  std::shared_ptr<CompoundFile> base;
  std::shared_ptr<ChunkPool> pool;
  // The root's live tree, and the one WriteThrough writes. A transacted child's changes reach it
  // through that child's Commit.
  std::shared_ptr<Node> tree;

  ~RootContext() {
    // The locks are released explicitly because base may hold a duplicate of this descriptor.
    // Open-file-description locks last until the last duplicate is closed, so the close alone
    // could leave them in place.
    if (lockFd >= 0) {
      ReleaseShareLocks(lockFd);
      ::close(lockFd);
    }
  }

  // Writes the tree as a new file beside the old one and renames it into place.
  HRESULT WriteThrough() {
    // A file held in memory has no path to rename onto, so it is refused like a read-only one.
    if (!mode.write || inMemory) return STG_E_ACCESSDENIED;
    // The new file is ".<name>.XXXXXX", marked in use until it is renamed. Those of writers
    // that died half-way are removed first; those of live writers, here or in another
    // process, are marked and stay.
    const std::string folder = FolderOf(path), prefix = "." + path.substr(path.find_last_of('/') + 1) + ".";
    win32::RemoveStaleTemporaries(folder, prefix, 6);
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      // For /d/a.stg the template is /d/.a.stg.XXXXXX. It is built again for each try, since
      // mkostemp writes the chosen characters into it. The same folder keeps the rename within one
      // file system, where it can replace the old file in one step.
      tmp = folder + "/" + prefix + "XXXXXX";
      // An injected fault sets errno, so it takes the same way out as a real failure of mkostemp.
      fd = InjectedCommitFault() ? -1 : ::mkostemp(tmp.data(), O_CLOEXEC);
      if (fd < 0) return HResultFromErrno(errno);
      if (!win32::MarkTemporaryInUse(fd, tmp)) {
        // Another writer's sweep took it for a dead one's and removes it: make another.
        ::close(fd);
        fd = -1;
        // Attempts count from 0, so this gives up after the fifth file was swept away.
        if (attempt == 4) return STG_E_WRITEFAULT;
      }
    }
    std::shared_ptr<CompoundFile> written;
    // written is an open view of the new file. It is kept aside until the rename has succeeded, so
    // that a failure leaves base on the old file.
    HRESULT hr = WriteTree(fd, *tree, &written);
    struct stat st;
    // The attributes come from the locked descriptor rather than the path. If they cannot be read,
    // the commit goes on with those of the temporary file.
    if (SUCCEEDED(hr) && ::fstat(lockFd, &st) == 0) {
      // The new file takes the old one's place with its owner, group and mode, as far as this
      // user may give them; the mode last, as a change of owner clears some of its bits.
      if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, uid_t(-1), st.st_gid) != 0) {
        // The group stays the writer's: it belongs to none of the old one's.
      }
      ::fchmod(fd, st.st_mode & 07777);
    }
    // The bytes must be on the disk before the rename; otherwise a crash could leave the path
    // naming a file whose contents never arrived.
    if (SUCCEEDED(hr) && (InjectedCommitFault() || ::fsync(fd) != 0)) hr = HResultFromErrno(errno);
    if (SUCCEEDED(hr)) hr = gFailCommit.exchange(S_OK);
    // The new file gets its locks while it still has its temporary name. Locked only after the
    // rename, it could be opened by someone else in between.
    if (SUCCEEDED(hr)) hr = AcquireShareLocks(fd, mode.share);
    if (SUCCEEDED(hr)) {
      if (void (*hook)() = gBeforeRename.exchange(nullptr)) hook();
    }
    // The steps are chained by SUCCEEDED, so the old file is replaced only if everything before
    // went well.
    if (SUCCEEDED(hr) && (InjectedCommitFault() || ::rename(tmp.c_str(), path.c_str()) != 0))
      hr = HResultFromErrno(errno);
    // Up to here lockFd, base and dirty are untouched: the old file stays open and locked, and the
    // changes still count as not written.
    if (FAILED(hr)) {
      ::unlink(tmp.c_str());  // before the close ends the mark
      ::close(fd);
      return hr;
    }
    // Flushing the folder makes the rename itself last through a crash. Its result is not looked
    // at, because the new file is already in place and the commit can no longer be undone.
    int dfd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
    // The old file's locks go only now, when the new file is locked and has the path. An open that
    // was waiting on the old file finds in OpenLocked that the path names another one, and tries
    // again.
    ReleaseShareLocks(lockFd);
    ::close(lockFd);
    // From here the context owns fd, so it must not be closed in this method.
    lockFd = fd;
    base = std::move(written);
    dirty = false;
    return S_OK;
  }
};

// StreamImpl calls AddRef and Release on its parent, which needs the complete class; its
// constructor and destructor therefore stand after StorageImpl.
class StorageImpl;

// The storage's objects are made as CComObjectNoLock<...>::CreateOwned, holding one reference,
// and are not counted in the module's lock.
class StreamImpl : public CComObjectRootEx, public IStream {
 public:
  StreamImpl(std::shared_ptr<RootContext> ctx, StorageImpl* parent, std::shared_ptr<Scope> scope,
             std::shared_ptr<Node> node, DWORD mode, uint64_t pos);
  BEGIN_COM_MAP(StreamImpl)
  COM_INTERFACE_ENTRY(IStream)
  COM_INTERFACE_ENTRY(ISequentialStream)
  END_COM_MAP()
  void FinalRelease();

  // Reading at or past the end is no error: it gives S_OK with 0 bytes, which CopyTo takes as the
  // end.
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid()) return STG_E_REVERTED;
    if (!pv) return STG_E_INVALIDPOINTER;
    const StreamData& d = node_->data;
    // With size 100 and position 90, a request for 20 bytes becomes 10. The test comes first
    // because d.size - pos_ would wrap around for a position past the end.
    size_t n = pos_ >= d.size ? 0 : size_t(std::min<uint64_t>(cb, d.size - pos_));
    HRESULT hr = d.Read(pos_, pv, n);
    if (FAILED(hr)) return hr;
    // The position moves only after a successful read, so a failed one can be repeated from the
    // same place.
    pos_ += n;
    if (pcbRead) *pcbRead = ULONG(n);
    return S_OK;
  }
  // The bytes go into the node's data, with changed blocks held by the file's pool; the file on
  // disk is not touched. On failure the count stays 0 and the position where it was.
  HRESULT STDMETHODCALLTYPE Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid()) return STG_E_REVERTED;
    if (!pv) return STG_E_INVALIDPOINTER;
    if (!writable_) return STG_E_ACCESSDENIED;
    HRESULT hr = node_->data.Write(ctx_->pool, pos_, pv, cb);
    if (FAILED(hr)) return hr;
    ctx_->dirty = true;
    pos_ += cb;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  // The new position may lie past the end, where Read gives nothing. With size 100, -30 from the
  // end gives 70; -20 from position 10 would be -10 and is refused, leaving the position at 10.
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPos) override {
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid()) return STG_E_REVERTED;
    int64_t from;
    switch (origin) {
      case STREAM_SEEK_SET:
        from = 0;
        break;
      case STREAM_SEEK_CUR:
        from = int64_t(pos_);
        break;
      case STREAM_SEEK_END:
        from = int64_t(node_->data.size);
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    int64_t to = from + move.QuadPart;
    if (to < 0) return STG_E_INVALIDFUNCTION;
    pos_ = uint64_t(to);
    if (newPos) newPos->QuadPart = pos_;
    return S_OK;
  }
  // The position is left alone, so after shrinking it can lie past the end.
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override {
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid()) return STG_E_REVERTED;
    if (!writable_) return STG_E_ACCESSDENIED;
    HRESULT hr = node_->data.SetSize(ctx_->pool, size.QuadPart);
    if (SUCCEEDED(hr)) ctx_->dirty = true;
    return hr;
  }
  // Copies from this stream's position to dest's own position. The mutex is held per Read and not
  // over the loop, so dest->Write, which may be foreign code, runs without it.
  HRESULT STDMETHODCALLTYPE CopyTo(IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                                   ULARGE_INTEGER* pcbWritten) override {
    if (pcbRead) pcbRead->QuadPart = 0;
    if (pcbWritten) pcbWritten->QuadPart = 0;
    if (!dest) return STG_E_INVALIDPOINTER;
    // The cheap way first; when it does not apply it has changed nothing, and the bytes are copied
    // below.
    if (ShareWholeInto(dest, cb.QuadPart, pcbRead, pcbWritten)) return S_OK;
    // At most 1 MB, and no more than asked for. With cb 0 the buffer is empty and the loop does
    // not run.
    std::vector<uint8_t> buf(std::min<uint64_t>(cb.QuadPart, 1u << 20));
    uint64_t left = cb.QuadPart, read = 0, written = 0;
    while (left) {
      ULONG got = 0;
      HRESULT hr = Read(buf.data(), ULONG(std::min<uint64_t>(left, buf.size())), &got);
      if (FAILED(hr)) return hr;
      // The end of the stream ends the copy with S_OK even if cb was larger, so callers can pass
      // the largest value to mean "up to the end".
      if (got == 0) break;
      read += got;
      ULONG put = 0;
      hr = dest->Write(buf.data(), got, &put);
      written += put;
      // The counts are stored before hr is looked at, so that a failed write still reports how far
      // the copy came.
      if (pcbRead) pcbRead->QuadPart = read;
      if (pcbWritten) pcbWritten->QuadPart = written;
      if (FAILED(hr)) return hr;
      left -= got;
    }
    return S_OK;
  }
  // Streams have no transaction of their own: writes are in the storage's node at once. Commit and
  // Revert just tell whether the stream is still usable.
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override {
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    return Valid() ? S_OK : STG_E_REVERTED;
  }
  HRESULT STDMETHODCALLTYPE Revert() override {
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    return Valid() ? S_OK : STG_E_REVERTED;
  }
  // Region locks are not supported; the share modes of the whole file are what keeps others out.
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD flag) override {
    if (!st) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid()) return STG_E_REVERTED;
    std::memset(st, 0, sizeof *st);
    // The name is allocated for the caller to free; with STATFLAG_NONAME the pointer stays null
    // from the memset.
    if (!(flag & STATFLAG_NONAME)) {
      st->pwcsName = TaskString(node_->name);
      if (!st->pwcsName) return STG_E_INSUFFICIENTMEMORY;
    }
    st->type = STGTY_STREAM;
    st->cbSize.QuadPart = node_->data.size;
    // STGM_CREATE says how the element was opened, not what may be done with it, so it is left
    // out.
    st->grfMode = mode_ & ~DWORD(STGM_CREATE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override;

 protected:
  ~StreamImpl();

 private:
  // Two things end a stream's life early: a Revert of a level around it, and its element being
  // destroyed or replaced. The calls then answer STG_E_REVERTED, though the object itself stays
  // until released.
  bool Valid() const { return scope_->Valid(gen_) && !node_->destroyed; }

  // A copy of the whole stream, from its start into an empty stream of the same file, shares the
  // blocks: each side makes its own block only when it changes one.
  bool ShareWholeInto(IStream* dest, uint64_t cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) {
    // The cast fails for a stream of another implementation. Streams of another file are refused
    // as well, since blocks are shared within one file's pool.
    auto* to = dynamic_cast<StreamImpl*>(dest);
    if (!to || to == this || to->ctx_ != ctx_) return false;
    // Both streams have the same context, so this one lock covers them both.
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid() || !to->Valid() || !to->writable_) return false;
    const StreamData& from = node_->data;
    // Anything but a full copy from start to start goes through the buffer. Two clones of one
    // stream are ruled out here too: their common size cannot be both 0 and not 0.
    if (pos_ != 0 || from.size == 0 || cb < from.size || to->pos_ != 0 || to->node_->data.size != 0) return false;
    to->node_->data = from;
    ctx_->dirty = true;
    // Both positions end up where a copy byte by byte would have left them.
    pos_ = to->pos_ = from.size;
    if (pcbRead) pcbRead->QuadPart = from.size;
    if (pcbWritten) pcbWritten->QuadPart = from.size;
    return true;
  }

  std::shared_ptr<RootContext> ctx_;
  // Counted reference, taken in the constructor and given back in the destructor. It keeps the
  // parent, and through it the root, alive while the stream is in use.
  StorageImpl* parent_;
  std::shared_ptr<Scope> scope_;
  // Generation of scope_ at opening; once a Revert has raised the scope's number, the two differ
  // for good.
  uint64_t gen_;
  // Shared ownership keeps the node in memory after it was removed from the tree, so Valid can
  // still read its destroyed flag.
  std::shared_ptr<Node> node_;
  DWORD mode_;
  bool writable_;
  uint64_t pos_;
};

// Walks a list made once by EnumElements, so later changes to the storage do not show and no lock
// is needed. Clones share the list, which is not changed after it is filled, and have a position
// each.
class EnumImpl : public CComObjectRootEx, public IEnumSTATSTG {
 public:
  // The name is kept apart because pwcsName in st stays null here: Next allocates a new copy for
  // each element it hands out.
  struct Item {
    std::u16string name;
    STATSTG st;
  };
  explicit EnumImpl(std::shared_ptr<std::vector<Item>> items, size_t pos = 0)
      : items_(std::move(items)), pos_(pos) {}
  BEGIN_COM_MAP(EnumImpl)
  COM_INTERFACE_ENTRY(IEnumSTATSTG)
  END_COM_MAP()
  HRESULT STDMETHODCALLTYPE Next(ULONG celt, STATSTG* out, ULONG* fetched) override {
    // Without a count the caller could not tell how many elements are filled, so fetched may be
    // null only when one is asked for.
    if (!out || (!fetched && celt != 1)) return STG_E_INVALIDPOINTER;
    ULONG n = 0;
    for (; n < celt && pos_ < items_->size(); ++n, ++pos_) {
      out[n] = (*items_)[pos_].st;
      out[n].pwcsName = TaskString((*items_)[pos_].name);
    }
    if (fetched) *fetched = n;
    // S_FALSE means fewer than asked. With 3 elements and position 2, asking for 5 gives 1 element
    // and S_FALSE; asking for 0 gives S_OK.
    return n == celt ? S_OK : S_FALSE;
  }
  // Stops at the end instead of running past it, which keeps the subtraction here from wrapping
  // around on the next call.
  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
    size_t left = items_->size() - pos_;
    pos_ += std::min<size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = CComObjectNoLock<EnumImpl>::CreateOwned(items_, pos_);
    return *out ? S_OK : STG_E_INSUFFICIENTMEMORY;
  }

 protected:
  ~EnumImpl() = default;

 private:
  std::shared_ptr<std::vector<Item>> items_;
  size_t pos_;
};

// snb is an array of names closed by a null pointer; a null snb excludes nothing. The match
// ignores case, as the lookup order of siblings does.
bool Excluded(SNB snb, const std::u16string& name) {
  for (; snb && *snb; ++snb)
    if (CompareNames(std::u16string(*snb), name) == 0) return true;
  return false;
}

// Compares addresses, not names, and counts the tree itself as contained. Copy and move use it to
// refuse a destination inside the source, which would make a storage part of itself.
bool Contains(const Node& tree, const Node* target) {
  if (&tree == target) return true;
  for (const auto& c : tree.children)
    if (Contains(*c, target)) return true;
  return false;
}

// Replaces dst's element of the same name by a copy of src; storages of the same name merge.
void CopyElement(const std::shared_ptr<Node>& src, Node& dst, const std::u16string& newName);

// Elements that only dst has stay. The state bits are left to CopyElement, which sets them for the
// storages it merges.
void MergeInto(const Node& src, Node& dst) {
  // The loop runs over a copy of the list, because CopyElement changes lists of children and could
  // invalidate an iterator into the original.
  auto kids = src.children;
  for (const auto& c : kids) CopyElement(c, dst, c->name);
  dst.clsid = src.clsid;
}

// Two storages merge: {A, B} copied onto {B, C} gives {A, B, C}, with a stream B taken from the
// source. In all other cases an existing element is destroyed first and a clone takes its place.
void CopyElement(const std::shared_ptr<Node>& src, Node& dst, const std::u16string& newName) {
  std::shared_ptr<Node> existing = dst.Find(newName);
  if (src->storage && existing && existing->storage) {
    MergeInto(*src, *existing);
    existing->stateBits = src->stateBits;
    return;
  }
  if (existing) {
    // Streams and storages still open on the replaced element learn from this flag that it is
    // gone.
    existing->MarkDestroyed();
    dst.Remove(newName);
  }
  auto copy = src->Clone();
  // The name is set on the clone, so the source keeps its own.
  copy->name = newName;
  dst.Insert(copy);
}

// Copies through the interfaces alone, for a destination that is not one of ours (a storage of
// another module that links its own copy of this layer).
HRESULT CopyThroughInterfaces(IStorage* src, IStorage* dst, bool skipStorages, bool skipStreams, SNB snb) {
  IEnumSTATSTG* e = nullptr;
  HRESULT hr = src->EnumElements(0, nullptr, 0, &e);
  if (FAILED(hr)) return hr;
  STATSTG st;
  ULONG got = 0;
  const DWORD read = STGM_READ | STGM_SHARE_EXCLUSIVE, write = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  // The first error ends the loop before another element is fetched, so no further name is left to
  // free.
  while (SUCCEEDED(hr) && e->Next(1, &st, &got) == S_OK) {
    // Copied before the free, as the name is needed for the opens below.
    std::u16string name = st.pwcsName;
    CoTaskMemFree(st.pwcsName);
    bool isStorage = st.type == STGTY_STORAGE;
    // The exclusions count at this level only; the recursive call passes none, so a storage that
    // is copied is copied whole.
    if ((isStorage && skipStorages) || (!isStorage && skipStreams) || Excluded(snb, name)) continue;
    if (isStorage) {
      IStorage *from = nullptr, *to = nullptr;
      hr = src->OpenStorage(name.c_str(), nullptr, read, nullptr, 0, &from);
      // An existing storage is opened so that its contents merge. Otherwise one is created, with
      // STGM_CREATE so that a stream of that name makes way.
      if (SUCCEEDED(hr) && dst->OpenStorage(name.c_str(), nullptr, write, nullptr, 0, &to) != S_OK)
        hr = dst->CreateStorage(name.c_str(), write | STGM_CREATE, 0, 0, &to);
      if (SUCCEEDED(hr)) hr = CopyThroughInterfaces(from, to, false, false, nullptr);
      if (to) to->Release();
      if (from) from->Release();
    } else {
      IStream *from = nullptr, *to = nullptr;
      hr = src->OpenStream(name.c_str(), nullptr, read, 0, &from);
      if (SUCCEEDED(hr)) hr = dst->CreateStream(name.c_str(), write | STGM_CREATE, 0, 0, &to);
      ULARGE_INTEGER all;
      // The largest value means "up to the end": CopyTo stops when the source has no more bytes.
      all.QuadPart = ~0ull;
      if (SUCCEEDED(hr)) hr = from->CopyTo(to, all, nullptr, nullptr);
      if (to) to->Release();
      if (from) from->Release();
    }
  }
  e->Release();
  // The class is set last, once all elements have arrived; each nested storage gets its own at the
  // end of its recursive call.
  if (SUCCEEDED(hr) && SUCCEEDED(hr = src->Stat(&st, STATFLAG_NONAME))) hr = dst->SetClass(st.clsid);
  return hr;
}

// Works on node_, while committed_ is the node in the parent's tree. They are the same node for
// the root and for direct children, whose changes the parent sees at once. A transacted child
// works on a clone, which Commit carries over to committed_ and Revert throws away.
class StorageImpl : public CComObjectRootEx, public IStorage {
 public:
  // The root of an open file.
  explicit StorageImpl(std::shared_ptr<RootContext> ctx)
      : ctx_(std::move(ctx)),
        parent_(nullptr),
        outer_(std::make_shared<Scope>()),
        outerGen_(0),
        inner_(std::make_shared<Scope>()),
        node_(ctx_->tree),
        committed_(ctx_->tree),
        transacted_(ctx_->mode.transacted),
        writable_(ctx_->mode.write),
        mode_(ctx_->grfMode) {}

  // A child storage; parent is referenced for the child's life.
  StorageImpl(StorageImpl* parent, std::shared_ptr<Node> node, const Mode& m, DWORD grf)
      : ctx_(parent->ctx_),
        parent_(parent),
        outer_(parent->inner_),
        outerGen_(parent->inner_->gen),
        committed_(node),
        transacted_(m.transacted),
        writable_(m.write),
        mode_(grf) {
    // Keeps the parent, and so the root, from going away first; the destructor gives the reference
    // back.
    parent_->AddRef();
    // Counted on committed_ and not on the clone, because the parent looks at the node in its own
    // tree before it opens, moves, renames or replaces it.
    committed_->openCount++;
    if (transacted_) {
      // The clone keeps changes away from the parent. The new scope hangs below the parent's, so a
      // Revert further out also ends what is opened in here.
      node_ = committed_->Clone();
      inner_ = std::make_shared<Scope>();
      inner_->parent = outer_;
      inner_->parentGen = outerGen_;
    } else {
      // Without a transaction there is no level of its own: elements opened here belong to the
      // parent's level.
      node_ = committed_;
      inner_ = outer_;
    }
  }

  BEGIN_COM_MAP(StorageImpl)
  COM_INTERFACE_ENTRY(IStorage)
  END_COM_MAP()

  // When the last reference goes.
  void FinalRelease() {
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (parent_) {
      // The element can now be opened again. Nothing is committed here, so uncommitted changes of
      // a transacted child go with its clone.
      committed_->openCount--;
    } else if (ctx_->mode.deleteOnRelease) {
      ::unlink(ctx_->path.c_str());
    } else if (!ctx_->mode.transacted && ctx_->dirty) {
      // Direct mode: the changes are written through when the root goes away.
      ctx_->WriteThrough();
    }
  }

  std::shared_ptr<Scope> inner() const { return inner_; }
  const std::shared_ptr<RootContext>& ctx() const { return ctx_; }
  // Asks the outer level, not inner_: a storage's own Revert ends what was opened in it but leaves
  // the storage itself usable.
  bool Valid() const { return outer_->Valid(outerGen_) && !committed_->destroyed; }

  HRESULT STDMETHODCALLTYPE CreateStream(const OLECHAR* name, DWORD grf, DWORD, DWORD,
                                         IStream** out) override {
    return MakeElement(name, grf, true, true, reinterpret_cast<void**>(out));
  }
  HRESULT STDMETHODCALLTYPE OpenStream(const OLECHAR* name, void*, DWORD grf, DWORD, IStream** out) override {
    return MakeElement(name, grf, false, true, reinterpret_cast<void**>(out));
  }
  HRESULT STDMETHODCALLTYPE CreateStorage(const OLECHAR* name, DWORD grf, DWORD, DWORD,
                                          IStorage** out) override {
    return MakeElement(name, grf, true, false, reinterpret_cast<void**>(out));
  }
  HRESULT STDMETHODCALLTYPE OpenStorage(const OLECHAR* name, IStorage*, DWORD grf, SNB, DWORD,
                                        IStorage** out) override {
    return MakeElement(name, grf, false, false, reinterpret_cast<void**>(out));
  }

  HRESULT STDMETHODCALLTYPE CopyTo(DWORD ciid, const IID* iids, SNB snb, IStorage* destItf) override {
    if (!destItf) return STG_E_INVALIDPOINTER;
    if (ciid && !iids) return STG_E_INVALIDPOINTER;
    bool skipStorages = false, skipStreams = false;
    // Other interface ids in the list are accepted and have no effect.
    for (DWORD i = 0; i < ciid; ++i) {
      if (iids[i] == IID_IStorage) skipStorages = true;
      if (iids[i] == IID_IStream) skipStreams = true;
    }
    auto* dest = dynamic_cast<StorageImpl*>(destItf);
    // Decided before any lock is taken, since the copy through interfaces calls foreign code.
    if (!dest) return CopyThroughInterfaces(this, destItf, skipStorages, skipStreams, snb);
    // scoped_lock takes two mutexes without deadlock when another thread copies the opposite way.
    std::scoped_lock lock(ctx_->mutex, dest->ctx_->mutex);
    if (!Valid() || !dest->Valid()) return STG_E_REVERTED;
    if (!dest->writable_) return STG_E_ACCESSDENIED;
    // Also true when both are the same storage, so copying a storage onto itself is refused.
    if (Contains(*node_, dest->node_.get())) return STG_E_ACCESSDENIED;
    auto kids = node_->children;
    for (const auto& c : kids) {
      if ((c->storage && skipStorages) || (!c->storage && skipStreams) || Excluded(snb, c->name)) continue;
      CopyElement(c, *dest->node_, c->name);
    }
    dest->node_->clsid = node_->clsid;
    dest->Touch();
    return S_OK;
  }

  // A move within this implementation relinks the node without copying its bytes; copies go
  // through CopyElement. A shallow copy is treated as a full one.
  HRESULT STDMETHODCALLTYPE MoveElementTo(const OLECHAR* name, IStorage* destItf, const OLECHAR* newName,
                                          DWORD flags) override {
    if (!destItf) return STG_E_INVALIDPOINTER;
    if (flags > STGMOVE_SHALLOWCOPY) return STG_E_INVALIDFLAG;
    HRESULT hr = ValidateName(name);
    if (SUCCEEDED(hr)) hr = ValidateName(newName);
    if (FAILED(hr)) return hr;
    auto* dest = dynamic_cast<StorageImpl*>(destItf);
    if (!dest) return MoveThroughInterfaces(name, destItf, newName, flags);
    std::scoped_lock lock(ctx_->mutex, dest->ctx_->mutex);
    if (!Valid() || !dest->Valid()) return STG_E_REVERTED;
    if (!dest->writable_ || (flags == STGMOVE_MOVE && !writable_)) return STG_E_ACCESSDENIED;
    std::shared_ptr<Node> src = node_->Find(name);
    if (!src) return STG_E_FILENOTFOUND;
    if (Contains(*src, dest->node_.get())) return STG_E_ACCESSDENIED;
    // Open objects are tied to the parent they were opened from, so an element in use cannot move.
    // Copying it is allowed.
    if (flags == STGMOVE_MOVE && (src->openCount || src->AnyOpenBelow())) return STG_E_ACCESSDENIED;
    std::u16string target(newName);
    // Source and target are the same element, for example "data" moved to "Data". Only the
    // spelling can change, which leaves its place among the siblings as it was; going on would
    // destroy the element as its own obstacle.
    if (dest->node_ == node_ && CompareNames(target, src->name) == 0) {
      if (flags == STGMOVE_MOVE) src->name = target;
      Touch();
      return S_OK;
    }
    if (flags == STGMOVE_MOVE) {
      // Removed while it still has the old name, since Remove finds elements by name. src keeps
      // the node alive until it is inserted again.
      node_->Remove(src->name);
      src->name = target;
      std::shared_ptr<Node> existing = dest->node_->Find(target);
      if (existing) existing->MarkDestroyed();
      dest->node_->Insert(src);
      Touch();
    } else {
      CopyElement(src, *dest->node_, target);
    }
    dest->Touch();
    return S_OK;
  }

  // The root writes the file; a transacted child only hands its changes to the parent's tree, and
  // they reach the disk with the root's Commit.
  HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override {
    if (flags & ~DWORD(STGC_OVERWRITE | STGC_ONLYIFCURRENT | STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE |
                       STGC_CONSOLIDATE))
      return STG_E_INVALIDFLAG;
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid()) return STG_E_REVERTED;
    if (!parent_) {
      // A read-only direct root has nothing to write and reports success; a read-only transacted
      // root is told that it cannot commit.
      if (!writable_) return ctx_->mode.transacted ? STG_E_ACCESSDENIED : S_OK;
      return ctx_->dirty ? ctx_->WriteThrough() : S_OK;
    }
    // A direct child's changes are in the parent's tree already.
    if (!transacted_ || !writable_) return S_OK;
    // A second clone is handed over rather than node_ itself, so that changes made after this
    // Commit stay private until the next one.
    auto fresh = node_->Clone();
    for (auto& c : committed_->children) c->MarkDestroyed();
    // The contents are replaced but the node stays, because the parent's tree points to it and its
    // openCount must go on counting this storage.
    committed_->children = std::move(fresh->children);
    committed_->clsid = node_->clsid;
    committed_->stateBits = node_->stateBits;
    committed_->ctime = node_->ctime;
    committed_->mtime = node_->mtime;
    ctx_->dirty = true;
    return S_OK;
  }

  // For the root the tree is read again from the last written file; a child starts over from a
  // fresh clone of committed_.
  HRESULT STDMETHODCALLTYPE Revert() override {
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid()) return STG_E_REVERTED;
    if (!transacted_) return S_OK;
    if (!parent_) {
      std::shared_ptr<Node> tree;
      // Read into a local first: if that fails, the changes and everything opened are left as they
      // were.
      HRESULT hr = ReadTree(ctx_->base, &tree);
      if (FAILED(hr)) return hr;
      ctx_->tree = node_ = committed_ = tree;
      ctx_->dirty = false;
    } else {
      node_ = committed_->Clone();
    }
    // Ends all streams and storages opened from this level, which still hold nodes of the dropped
    // tree.
    inner_->gen++;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** out) override {
    if (!out) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid()) return STG_E_REVERTED;
    auto items = std::make_shared<std::vector<EnumImpl::Item>>();
    items->reserve(node_->children.size());
    for (const auto& c : node_->children) {
      EnumImpl::Item it{c->name, {}};
      it.st.type = c->storage ? STGTY_STORAGE : STGTY_STREAM;
      // Times, class and state bits are reported for storages, the size for streams; the other
      // fields stay zero.
      if (c->storage) {
        it.st.mtime = c->mtime;
        it.st.ctime = c->ctime;
        it.st.clsid = c->clsid;
        it.st.grfStateBits = c->stateBits;
      } else {
        it.st.cbSize.QuadPart = c->data.size;
      }
      items->push_back(std::move(it));
    }
    *out = CComObjectNoLock<EnumImpl>::CreateOwned(std::move(items));
    return *out ? S_OK : STG_E_INSUFFICIENTMEMORY;
  }

  // Unlike a rename or a move, this is allowed while the element is open; its open streams and
  // storages then answer STG_E_REVERTED.
  HRESULT STDMETHODCALLTYPE DestroyElement(const OLECHAR* name) override {
    HRESULT hr = ValidateName(name);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid()) return STG_E_REVERTED;
    if (!writable_) return STG_E_ACCESSDENIED;
    std::shared_ptr<Node> n = node_->Find(name);
    if (!n) return STG_E_FILENOTFOUND;
    // n still holds the node after its removal, so it can be marked next.
    node_->Remove(n->name);
    n->MarkDestroyed();
    Touch();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE RenameElement(const OLECHAR* oldName, const OLECHAR* newName) override {
    HRESULT hr = ValidateName(oldName);
    if (SUCCEEDED(hr)) hr = ValidateName(newName);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid()) return STG_E_REVERTED;
    if (!writable_) return STG_E_ACCESSDENIED;
    std::shared_ptr<Node> n = node_->Find(oldName);
    if (!n) return STG_E_FILENOTFOUND;
    std::shared_ptr<Node> other = node_->Find(newName);
    // Finding the element itself under the new name is fine: it means that only the case changes.
    if (other && other != n) return STG_E_FILEALREADYEXISTS;
    if (n->openCount) return STG_E_ACCESSDENIED;
    // Taken out and put back, so that the element is filed under its new name.
    node_->Remove(n->name);
    n->name = newName;
    node_->Insert(n);
    Touch();
    return S_OK;
  }

  // A null name means this storage itself, and a null time leaves that time as it is. The access
  // time is ignored, as a directory entry has no field for it.
  HRESULT STDMETHODCALLTYPE SetElementTimes(const OLECHAR* name, const FILETIME* c, const FILETIME* a,
                                            const FILETIME* m) override {
    (void)a;
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid()) return STG_E_REVERTED;
    if (!writable_) return STG_E_ACCESSDENIED;
    std::shared_ptr<Node> n = node_;
    if (name) {
      HRESULT hr = ValidateName(name);
      if (FAILED(hr)) return hr;
      n = node_->Find(name);
      if (!n) return STG_E_FILENOTFOUND;
    }
    if (c) n->ctime = *c;
    if (m) n->mtime = *m;
    // Touch is not used here: with a null name it would overwrite the modification time just set.
    ctx_->dirty = true;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetClass(REFCLSID clsid) override {
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid()) return STG_E_REVERTED;
    if (!writable_) return STG_E_ACCESSDENIED;
    node_->clsid = clsid;
    ctx_->dirty = true;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetStateBits(DWORD bits, DWORD mask) override {
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid()) return STG_E_REVERTED;
    if (!writable_) return STG_E_ACCESSDENIED;
    // Only bits in mask change. Old bits 0xC with bits 0x5 and mask 0x3 give 0xC | 0x1 = 0xD.
    node_->stateBits = (node_->stateBits & ~mask) | (bits & mask);
    ctx_->dirty = true;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Stat(STATSTG* st, DWORD flag) override {
    if (!st) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid()) return STG_E_REVERTED;
    std::memset(st, 0, sizeof *st);
    if (!(flag & STATFLAG_NONAME)) {
      // The root reports the name the file was opened under, not the "Root Entry" of its node.
      st->pwcsName = TaskString(parent_ ? node_->name : ctx_->name);
      if (!st->pwcsName) return STG_E_INSUFFICIENTMEMORY;
    }
    st->type = STGTY_STORAGE;
    st->grfMode = mode_ & ~DWORD(STGM_CREATE);
    st->clsid = node_->clsid;
    st->grfStateBits = node_->stateBits;
    struct stat fs;
    // The root takes its times from the file itself; lockFd follows each commit, so they are those
    // of the current file. Other storages have just the two times kept in their node.
    if (!parent_ && ctx_->lockFd >= 0 && ::fstat(ctx_->lockFd, &fs) == 0) {
      st->mtime = ToFileTime(fs.st_mtim);
      st->atime = ToFileTime(fs.st_atim);
      st->ctime = ToFileTime(fs.st_ctim);
    } else {
      st->mtime = node_->mtime;
      st->ctime = node_->ctime;
    }
    return S_OK;
  }

 protected:
  // After FinalRelease: the parent's own release may write the file through.
  ~StorageImpl() {
    if (parent_) parent_->Release();
  }

 private:
  // Whether name is a storage or a stream is found out by trying. OpenStorage answers
  // STG_E_FILENOTFOUND for a stream too, and that answer leads to the second try.
  HRESULT MoveThroughInterfaces(const OLECHAR* name, IStorage* dst, const OLECHAR* newName, DWORD flags) {
    const DWORD read = STGM_READ | STGM_SHARE_EXCLUSIVE,
                write = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE;
    IStorage* from = nullptr;
    HRESULT hr = OpenStorage(name, nullptr, read, nullptr, 0, &from);
    if (SUCCEEDED(hr)) {
      IStorage* to = nullptr;
      hr = dst->CreateStorage(newName, write, 0, 0, &to);
      if (SUCCEEDED(hr)) hr = CopyThroughInterfaces(from, to, false, false, nullptr);
      if (to) to->Release();
      from->Release();
    } else if (hr == STG_E_FILENOTFOUND) {
      IStream *in = nullptr, *out = nullptr;
      hr = OpenStream(name, nullptr, read, 0, &in);
      if (SUCCEEDED(hr)) hr = dst->CreateStream(newName, write, 0, 0, &out);
      ULARGE_INTEGER all;
      all.QuadPart = ~0ull;
      if (SUCCEEDED(hr)) hr = in->CopyTo(out, all, nullptr, nullptr);
      if (out) out->Release();
      if (in) in->Release();
    }
    // The source is deleted only after the whole copy succeeded, so a failure halfway loses
    // nothing. It has been closed above by then.
    if (SUCCEEDED(hr) && flags == STGMOVE_MOVE) hr = DestroyElement(name);
    return hr;
  }

  // For changes to the list of elements, which count as a modification of the storage that holds
  // them.
  void Touch() {
    node_->mtime = FileTimeNow();
    ctx_->dirty = true;
  }

  // The one way in for creating and opening both kinds. Flags and name are checked before the
  // lock; whatever depends on the tree is checked under it. *out stays null on every error.
  HRESULT MakeElement(const OLECHAR* name, DWORD grf, bool create, bool stream, void** out) {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = nullptr;
    HRESULT hr = ValidateName(name);
    if (FAILED(hr)) return hr;
    Mode m;
    hr = ParseMode(grf, &m);
    if (FAILED(hr)) return hr;
    // Elements inside a file are always opened exclusively; streams have no transactions.
    if ((grf & 0x70u) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
    if (stream && m.transacted) return STG_E_INVALIDFUNCTION;
    if (m.deleteOnRelease) return STG_E_INVALIDFUNCTION;
    std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
    if (!Valid()) return STG_E_REVERTED;
    // An element cannot be opened with more rights than the storage it is in.
    if (m.write && !writable_) return STG_E_ACCESSDENIED;
    std::shared_ptr<Node> n = node_->Find(name);
    if (create) {
      if (!writable_) return STG_E_ACCESSDENIED;
      if (n && !m.create) return STG_E_FILEALREADYEXISTS;
      // Replacing is stricter than DestroyElement: it is refused while the old element, or
      // anything below it, is open.
      if (n && (n->openCount || n->AnyOpenBelow())) return STG_E_ACCESSDENIED;
      if (n) {
        node_->Remove(n->name);
        n->MarkDestroyed();
      }
      n = std::make_shared<Node>();
      n->name = name;
      n->storage = !stream;
      // Streams get no times; EnumElements reports times for storages only.
      if (!stream) n->ctime = n->mtime = FileTimeNow();
      node_->Insert(n);
      Touch();
    } else {
      // An element of the other kind counts as not found: asked for a stream, a node with storage
      // true gives true == true.
      if (!n || n->storage == stream) return STG_E_FILENOTFOUND;
      // Elements are exclusive, so a second open fails until the first is released. Further
      // pointers to an open stream come from its Clone.
      if (n->openCount) return STG_E_ACCESSDENIED;
    }
    // The casts come before the pointer is stored as void*, because the caller reads it back as
    // that interface and the object's base classes lie at different addresses.
    if (stream) {
      *out = static_cast<IStream*>(CComObjectNoLock<StreamImpl>::CreateOwned(ctx_, this, inner_, n, grf, 0));
    } else {
      *out = static_cast<IStorage*>(CComObjectNoLock<StorageImpl>::CreateOwned(this, n, m, grf));
    }
    return *out ? S_OK : STG_E_INSUFFICIENTMEMORY;
  }

  std::shared_ptr<RootContext> ctx_;
  // Null for the root, otherwise a counted reference.
  StorageImpl* parent_;
  // The level this storage was opened in, checked with outerGen_. inner_ is the level given to
  // what is opened from it, and the same object unless the storage is transacted or the root.
  std::shared_ptr<Scope> outer_;
  uint64_t outerGen_;
  std::shared_ptr<Scope> inner_;
  std::shared_ptr<Node> node_;
  std::shared_ptr<Node> committed_;
  bool transacted_;
  bool writable_;
  DWORD mode_;
};

// gen_ is read from the member scope_, as the parameter has been moved from by then. This relies
// on scope_ being declared before gen_.
StreamImpl::StreamImpl(std::shared_ptr<RootContext> ctx, StorageImpl* parent, std::shared_ptr<Scope> scope,
                       std::shared_ptr<Node> node, DWORD mode, uint64_t pos)
    : ctx_(std::move(ctx)),
      parent_(parent),
      scope_(std::move(scope)),
      gen_(scope_->gen),
      node_(std::move(node)),
      mode_(mode),
      writable_((mode & 3u) != 0),
      pos_(pos) {
  parent_->AddRef();
  node_->openCount++;
}

// Only the count is changed under the mutex. The parent is released later, in the destructor,
// without holding it: that release may be the last one and destroy the context with its mutex.
void StreamImpl::FinalRelease() {
  std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
  node_->openCount--;
}

StreamImpl::~StreamImpl() { parent_->Release(); }

// The clone works on the same node, so each sees what the other writes, but it has its own
// position from here on. It also raises openCount, so the element stays in use until both are
// released.
HRESULT StreamImpl::Clone(IStream** out) {
  if (!out) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::recursive_mutex> lock(ctx_->mutex);
  if (!Valid()) return STG_E_REVERTED;
  auto* c = CComObjectNoLock<StreamImpl>::CreateOwned(ctx_, parent_, scope_, node_, mode_, pos_);
  if (!c) return STG_E_INSUFFICIENTMEMORY;
  c->gen_ = gen_;
  *out = c;
  return S_OK;
}

// ENOENT does not tell a missing file from a missing folder, so the folder is looked up: for
// /d/a.stg the answer is STG_E_FILENOTFOUND if /d exists, otherwise STG_E_PATHNOTFOUND.
HRESULT MapOpenErrno(int err, const std::string& path) {
  if (err == ENOENT) {
    struct stat st;
    return ::stat(FolderOf(path).c_str(), &st) == 0 ? STG_E_FILENOTFOUND : STG_E_PATHNOTFOUND;
  }
  if (err == EEXIST) return STG_E_FILEALREADYEXISTS;
  if (err == EISDIR) return STG_E_ACCESSDENIED;
  return HResultFromErrno(err);
}

// Opens (or creates) the file, takes the share locks and makes sure they sit on the file that
// the path names now, not on one that a commit elsewhere has just renamed away.
HRESULT OpenLocked(const std::string& path, const Mode& m, bool create, int* fdOut) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    int flags = O_CLOEXEC | (m.write ? O_RDWR : O_RDONLY);
    // Without STGM_CREATE an existing file must make the call fail. O_TRUNC is not used, because
    // the contents may not be touched before the share locks are held; StgCreateDocfile cuts the
    // file afterwards.
    if (create) flags |= O_CREAT | (m.create ? 0 : O_EXCL);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) return MapOpenErrno(errno, path);
    struct stat st;
    // A file without write permission bits is read-only even for a privileged user, as a
    // read-only file is on Windows; callers fall back to a read-only open on this answer.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (m.write && !(st.st_mode & 0222))) {
      ::close(fd);
      return STG_E_ACCESSDENIED;
    }
    HRESULT hr = AcquireShareLocks(fd, m.share);
    if (FAILED(hr)) {
      ::close(fd);
      return hr;
    }
    struct stat now;
    // Device and inode together identify a file. If they differ, or the path is gone, the locks
    // sit on a file nobody else will open by this path, so it is dropped and the path opened anew.
    if (::stat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
      *fdOut = fd;
      return S_OK;
    }
    ReleaseShareLocks(fd);
    ::close(fd);
  }
  // The file was replaced during each of the five tries, which is reported as being locked by
  // others.
  return STG_E_LOCKVIOLATION;
}

// Commits rename a new file over the old one: through a symbolic link that must reach the
// file the link names, not replace the link.
void ResolvePath(RootContext& ctx) {
  // If the path cannot be resolved it stays as given. realpath allocates the result, hence the
  // free.
  if (char* real = ::realpath(ctx.path.c_str(), nullptr)) {
    ctx.path = real;
    std::free(real);
  }
}

// Last step of every open. The constructor of StorageImpl copies the tree and the modes out of
// ctx, and the pool needs the final path, so all of these must be set before.
HRESULT FinishRoot(std::shared_ptr<RootContext> ctx, IStorage** out) {
  ctx->pool =
      std::make_shared<ChunkPool>(ctx->inMemory ? std::string() : FolderOf(ctx->path), MemoryBudget());
  *out = CComObjectNoLock<StorageImpl>::CreateOwned(std::move(ctx));
  return *out ? S_OK : STG_E_INSUFFICIENTMEMORY;
}

// The caller has already stored fd in lockFd. base gets a duplicate because CompoundFile::Open
// takes ownership of its descriptor, and each owner closes its own.
HRESULT OpenRoot(std::shared_ptr<RootContext> ctx, int fd, IStorage** out) {
  int rfd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (rfd < 0) return HResultFromErrno(errno);
  HRESULT hr = CompoundFile::Open(rfd, &ctx->base);
  if (SUCCEEDED(hr)) hr = ReadTree(ctx->base, &ctx->tree);
  if (FAILED(hr)) return hr;
  return FinishRoot(std::move(ctx), out);
}

}  // namespace

namespace testing {
// Takes effect after the new file is written and flushed, so the whole clean-up of a late failure
// is run through.
void FailNextCommitBeforeRename(HRESULT hr) { gFailCommit = hr; }
void RunBeforeNextRename(void (*hook)()) { gBeforeRename = hook; }
// Read when a root is opened, so it applies to files opened afterwards, not to those already open.
void SetMemoryBudget(size_t bytes) { gMemoryBudget = bytes; }
}  // namespace testing

}  // namespace stg

using namespace stg;

// Writes an empty compound file at once, even for a transacted root, so that there is a base that
// Revert can go back to.
HRESULT StgCreateDocfile(const OLECHAR* pwcsName, DWORD grfMode, DWORD, IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  auto ctx = std::make_shared<RootContext>();
  HRESULT hr = ParseMode(grfMode, &ctx->mode);
  if (FAILED(hr)) return hr;
  if (!ctx->mode.write) return STG_E_INVALIDFLAG;
  ctx->grfMode = grfMode;
  int fd = -1;
  if (!pwcsName) {
    const char* tmp = std::getenv("TMPDIR");
    ctx->path = std::string(tmp && *tmp ? tmp : "/tmp") + "/~stgXXXXXX";
    fd = ::mkostemp(ctx->path.data(), O_CLOEXEC);
    if (fd < 0) return HResultFromErrno(errno);
    // Makes the root's last release delete the file, whatever grfMode said.
    ctx->mode.deleteOnRelease = true;
    hr = AcquireShareLocks(fd, ctx->mode.share);
    if (FAILED(hr)) {
      ::close(fd);
      return hr;
    }
  } else {
    ctx->path = win32::ToOsPath(pwcsName);
    if (ctx->path.empty()) return STG_E_INVALIDNAME;
    hr = OpenLocked(ctx->path, ctx->mode, true, &fd);
    if (FAILED(hr)) return hr;
  }
  // From here the context closes the descriptor and drops the locks, so the error returns below
  // need no clean-up.
  ctx->lockFd = fd;
  // Taken before the links are resolved, so Stat reports the path as it was given.
  ctx->name = win32::FromOsPath(ctx->path);
  ResolvePath(*ctx);
  ctx->tree = std::make_shared<Node>();
  ctx->tree->storage = true;
  ctx->tree->name = u"Root Entry";
  // Old contents are cut only now, with the share locks held; a file that others have open and
  // protect has been refused before this.
  if (::ftruncate(fd, 0) != 0) return HResultFromErrno(errno);
  hr = WriteTree(fd, *ctx->tree, &ctx->base);
  if (FAILED(hr)) return hr;
  return FinishRoot(std::move(ctx), ppstgOpen);
}

HRESULT StgOpenStorage(const OLECHAR* pwcsName, IStorage*, DWORD grfMode, SNB, DWORD, IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (!pwcsName || !*pwcsName) return STG_E_INVALIDNAME;
  auto ctx = std::make_shared<RootContext>();
  HRESULT hr = ParseMode(grfMode, &ctx->mode);
  if (FAILED(hr)) return hr;
  // Creating is left to StgCreateDocfile; this function opens what exists.
  if (ctx->mode.create) return STG_E_INVALIDFLAG;
  ctx->grfMode = grfMode;
  ctx->path = win32::ToOsPath(pwcsName);
  ctx->name = pwcsName;
  // Commits replace the file, so writing needs a writable folder as well as a writable file.
  if (ctx->mode.write && ::access(FolderOf(ctx->path).c_str(), W_OK) != 0 && errno != ENOENT)
    return STG_E_ACCESSDENIED;
  int fd = -1;
  hr = OpenLocked(ctx->path, ctx->mode, false, &fd);
  if (FAILED(hr)) return hr;
  ctx->lockFd = fd;
  ResolvePath(*ctx);
  return OpenRoot(std::move(ctx), fd, ppstgOpen);
}

// Copies the bytes into an anonymous memory file, so that the rest of the code can read through a
// descriptor as it does for a file on disk.
HRESULT StgOpenStorageOnILockBytes(ILockBytes* plkbyt, IStorage*, DWORD grfMode, SNB, DWORD,
                                   IStorage** ppstgOpen) {
  if (!ppstgOpen) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (!plkbyt) return STG_E_INVALIDPOINTER;
  auto ctx = std::make_shared<RootContext>();
  HRESULT hr = ParseMode(grfMode, &ctx->mode);
  if (FAILED(hr)) return hr;
  if (ctx->mode.write || ctx->mode.create) return STG_E_ACCESSDENIED;
  ctx->grfMode = grfMode;
  // Gives the pool no folder for its spool, and makes WriteThrough refuse.
  ctx->inMemory = true;
  STATSTG st{};
  hr = plkbyt->Stat(&st, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  int fd = ::memfd_create("storage", MFD_CLOEXEC);
  if (fd < 0) return HResultFromErrno(errno);
  ctx->lockFd = fd;
  // No larger than the bytes: a design's small picture storage is opened this way many times.
  std::vector<uint8_t> buf(size_t(std::min<uint64_t>(st.cbSize.QuadPart, 1u << 20)));
  for (uint64_t off = 0; off < st.cbSize.QuadPart;) {
    // With 2.5 MB the reads ask for 1 MB, 1 MB and 0.5 MB. A shorter answer is fine, as off moves
    // on by what was received.
    ULONG want = ULONG(std::min<uint64_t>(buf.size(), st.cbSize.QuadPart - off)), got = 0;
    ULARGE_INTEGER at;
    at.QuadPart = off;
    hr = plkbyt->ReadAt(at, buf.data(), want, &got);
    if (FAILED(hr)) return hr;
    // The source ended before its stated size. What has arrived is opened, and CompoundFile::Open
    // decides whether it is enough.
    if (got == 0) break;
    if (::pwrite(fd, buf.data(), got, off_t(off)) != ssize_t(got)) return HResultFromErrno(errno);
    off += got;
  }
  return OpenRoot(std::move(ctx), fd, ppstgOpen);
}

// Looks at the signature alone and neither takes nor checks share locks, so it also answers for a
// file that is open elsewhere.
HRESULT StgIsStorageFile(const OLECHAR* pwcsName) {
  if (!pwcsName) return STG_E_INVALIDNAME;
  std::string path = win32::ToOsPath(pwcsName);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return MapOpenErrno(errno, path);
  bool yes = CompoundFile::HasSignature(fd);
  ::close(fd);
  return yes ? S_OK : S_FALSE;
}
