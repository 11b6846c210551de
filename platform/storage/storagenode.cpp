/*
 * Holds an open compound file as a tree in memory and lays edits over stream bytes that still sit
 * in the file. A write goes from StreamData::Write through Private, which hands out a block no
 * other copy of the stream shares, to Chunk::Write, which keeps the bytes in memory or moves them
 * to the spool once ChunkPool's budget is used up. Reads take changed blocks from their chunks,
 * the rest from the base stream, and zeros past its end. ReadTree builds the tree from a file;
 * WriteTree writes it out, opens the result and rebinds the streams to it.
 */
#include "storage/storagenode.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>

namespace stg {

// ---- ChunkPool ----

ChunkPool::~ChunkPool() {
  if (fd_ >= 0) ::close(fd_);
}

// The check and the charge happen under one lock, so two blocks cannot both take the last bytes of
// the budget. False is not an error: Chunk::Write answers it by going to the spool.
bool ChunkPool::TakeMemory(size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (used_ + n > budget_) return false;
  used_ += n;
  return true;
}

void ChunkPool::GiveMemory(size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  used_ -= std::min(n, used_);
}

// Hands out ranges of kBlockSize bytes, freed ones first: three calls on a new spool give 0, 65536
// and 131072, and after FreeSlot(65536) the next call gives 65536 again.
HRESULT ChunkPool::AllocSlot(uint64_t* off) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd_ < 0) {
    // Beside the document, so that a big transaction spools to the same disk and not to a
    // memory-backed temporary folder.
    fd_ = ::open(dir_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      // Not every file system supports O_TMPFILE. A named file that is unlinked at once behaves
      // the same: it has no name and goes away with its descriptor.
      std::string pattern = dir_ + "/.stgspoolXXXXXX";
      fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
      if (fd_ >= 0) ::unlink(pattern.c_str());
    }
    // Last resort, for when the document's folder takes no new file, as a read-only one would not.
    if (fd_ < 0) {
      const char* tmp = std::getenv("TMPDIR");
      std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/.stgspoolXXXXXX";
      fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
      if (fd_ >= 0) ::unlink(pattern.c_str());
    }
    if (fd_ < 0) return HResultFromErrno(errno);
  }
  // A reused slot still holds the bytes of its former block. They stay hidden because Chunk reads
  // no further than its len_ and writes zeros into gaps.
  if (!free_.empty()) {
    *off = free_.back();
    free_.pop_back();
  } else {
    *off = end_;
    end_ += kBlockSize;
  }
  ++live_;
  return S_OK;
}

void ChunkPool::FreeSlot(uint64_t off) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (--live_ == 0) {
    // Nothing spooled is needed any more (a commit took it over). Closing the spool drops its
    // bytes before the kernel writes them to the disk, and on a shared folder that keeps an
    // unlinked open file visible it lasts no longer than the save.
    ::close(fd_);
    fd_ = -1;
    free_.clear();
    end_ = 0;
    return;
  }
  free_.push_back(off);
}

// Takes no lock: pwrite has its own offset, and the caller's slot keeps live_ above zero, so fd_
// stays open meanwhile. Short writes are continued; a full disk keeps its own code and other
// errors become STG_E_WRITEFAULT.
HRESULT ChunkPool::WriteAt(uint64_t off, const void* buf, size_t n) {
  const auto* p = static_cast<const uint8_t*>(buf);
  while (n) {
    ssize_t w = ::pwrite(fd_, p, n, off_t(off));
    if (w < 0) {
      if (errno == EINTR) continue;
      HRESULT hr = HResultFromErrno(errno);
      return hr == STG_E_MEDIUMFULL ? hr : STG_E_WRITEFAULT;
    }
    p += w;
    off += uint64_t(w);
    n -= size_t(w);
  }
  return S_OK;
}

HRESULT ChunkPool::ReadAt(uint64_t off, void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n) {
    ssize_t r = ::pread(fd_, p, n, off_t(off));
    if (r < 0) {
      if (errno == EINTR) continue;
      return STG_E_READFAULT;
    }
    // The last slot in the file may be written only in part, so the end of the file counts as
    // zeros and not as an error.
    if (r == 0) {
      std::memset(p, 0, n);
      break;
    }
    p += r;
    off += uint64_t(r);
    n -= size_t(r);
  }
  return S_OK;
}

// ---- Chunk ----

Chunk::~Chunk() {
  // A chunk holds either a slot or a memory charge, never both, since MoveToSpool gives the charge
  // back when it switches.
  if (spooled_)
    pool_->FreeSlot(slot_);
  else
    pool_->GiveMemory(cap_);
}

// With len_ 100, Read(80, buf, 50) copies 20 bytes and zeroes the other 30; an off at or past len_
// gives zeros alone.
HRESULT Chunk::Read(size_t off, void* buf, size_t n) const {
  auto* p = static_cast<uint8_t*>(buf);
  size_t have = off < len_ ? std::min(n, len_ - off) : 0;
  if (have) {
    if (spooled_) {
      HRESULT hr = pool_->ReadAt(slot_ + off, p, have);
      if (FAILED(hr)) return hr;
    } else {
      std::memcpy(p, mem_.get() + off, have);
    }
  }
  std::memset(p + have, 0, n - have);
  return S_OK;
}

// Old bytes that buf replaces are not written. With len_ 100, off 40 and n 20 the writes are
// [0,40), [60,100) and then [40,60); with len_ 10, off 30 and n 5 they are [0,10), zeros for
// [10,30) and then [30,35).
HRESULT Chunk::MoveToSpool(size_t off, const void* buf, size_t n) {
  uint64_t slot;
  HRESULT hr = pool_->AllocSlot(&slot);
  if (FAILED(hr)) return hr;
  const size_t end = off + n;
  hr = pool_->WriteAt(slot, mem_.get(), std::min(len_, off));
  if (SUCCEEDED(hr) && len_ > end) hr = pool_->WriteAt(slot + end, mem_.get() + end, len_ - end);
  if (SUCCEEDED(hr) && off > len_) {
    // The gap between the old end and the write must read as zeros.
    std::vector<uint8_t> zeros(off - len_);
    hr = pool_->WriteAt(slot + len_, zeros.data(), zeros.size());
  }
  if (SUCCEEDED(hr)) hr = pool_->WriteAt(slot + off, buf, n);
  if (FAILED(hr)) {
    pool_->FreeSlot(slot);
    return hr;
  }
  // The members change only from here on, after the last write that can fail. The charge must be
  // returned before cap_ is cleared, because cap_ is its size.
  pool_->GiveMemory(cap_);
  mem_.reset();
  cap_ = 0;
  slot_ = slot;
  spooled_ = true;
  len_ = std::max(len_, end);
  return S_OK;
}

// The caller must keep off + n within kBlockSize, as StreamData does by cutting its writes at
// block borders; the capacity is capped there, so a longer write would run past the buffer.
HRESULT Chunk::Write(size_t off, const void* buf, size_t n) {
  size_t end = off + n;
  // Bytes stay here while the budget allows: the commit writes them to the new file from here, as
  // a plain write would. Beyond the budget they go to the spool, from which the commit copies
  // them once more, page by page inside the kernel.
  if (!spooled_ && end > cap_) {
    // Grow in steps so that many small writes do not reallocate each time.
    size_t want = std::min(kBlockSize, std::max(end, cap_ * 2));
    // Only the growth is charged: with cap_ 100 and end 150, want is 200 and the pool is asked for
    // 100. This keeps the chunk's total charge equal to cap_, which the destructor gives back.
    if (pool_->TakeMemory(want - cap_)) {
      std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[want]);
      if (!grown) {
        pool_->GiveMemory(want - cap_);
        return STG_E_INSUFFICIENTMEMORY;
      }
      if (len_) std::memcpy(grown.get(), mem_.get(), len_);
      mem_ = std::move(grown);
      cap_ = want;
    } else {
      return MoveToSpool(off, buf, n);
    }
  }
  // This applies after Truncate too: the cut bytes are still stored past len_ and would reappear
  // if the gap were not overwritten.
  if (off > len_) {
    // The gap between the old end and the write must read as zeros.
    if (spooled_) {
      std::vector<uint8_t> zeros(off - len_);
      HRESULT hr = pool_->WriteAt(slot_ + len_, zeros.data(), zeros.size());
      if (FAILED(hr)) return hr;
    } else {
      std::memset(mem_.get() + len_, 0, off - len_);
    }
  }
  if (spooled_) {
    HRESULT hr = pool_->WriteAt(slot_ + off, buf, n);
    if (FAILED(hr)) return hr;
  } else {
    std::memcpy(mem_.get() + off, buf, n);
  }
  len_ = std::max(len_, end);
  return S_OK;
}

// Lowers len_ and nothing else: the storage, its charge or slot, and the bytes past the new end
// remain. A longer len has no effect.
void Chunk::Truncate(size_t len) { len_ = std::min(len_, len); }

// The pieces borrow the chunk's memory or its spool range, so they hold only while the chunk lives
// and is not written. With len_ 100 and n 65536 the result is one piece of 100 bytes and a zero
// piece of 65436.
void Chunk::Pieces(size_t n, std::vector<Piece>* out) const {
  size_t have = std::min(n, len_);
  if (have) {
    if (spooled_)
      out->push_back(Piece{Piece::kFile, pool_->fd(), slot_, nullptr, have});
    else
      out->push_back(Piece{Piece::kMemory, -1, 0, mem_.get(), have});
  }
  if (n > have) out->push_back(Piece{Piece::kZero, -1, 0, nullptr, n - have});
}

// ---- StreamData ----

StreamData StreamData::FromBase(std::shared_ptr<BaseStream> base) {
  StreamData d;
  // Must run before base is moved from on the next line, which leaves the pointer empty.
  d.size = d.baseSize = base->size();
  d.base = std::move(base);
  return d;
}

// Walks the range block by block: a non-null entry in blocks wins, otherwise the base supplies the
// bytes. The range is not checked against size; whatever neither source covers is filled with
// zeros.
HRESULT StreamData::Read(uint64_t off, void* buf, size_t n) const {
  auto* p = static_cast<uint8_t*>(buf);
  while (n) {
    size_t b = size_t(off / kBlockSize);
    size_t within = size_t(off % kBlockSize);
    size_t take = std::min(n, kBlockSize - within);
    const Chunk* c = b < blocks.size() ? blocks[b].get() : nullptr;
    if (c) {
      HRESULT hr = c->Read(within, p, take);
      if (FAILED(hr)) return hr;
    } else {
      // Unchanged blocks in a row come from the base in one read.
      size_t e = b + 1;
      // The first step ends at a block border and later ones add whole blocks, so the run stops
      // exactly where the next changed block begins. From offset 100, take goes 65436, 130972 and
      // so on, up to n.
      while (take < n && (e >= blocks.size() || !blocks[e])) {
        take = std::min(n, take + kBlockSize);
        ++e;
      }
      size_t fromBase = off < baseSize ? size_t(std::min<uint64_t>(take, baseSize - off)) : 0;
      if (fromBase) {
        HRESULT hr = base->Read(off, p, fromBase);
        if (FAILED(hr)) return hr;
      }
      std::memset(p + fromBase, 0, take - fromBase);
    }
    p += take;
    off += take;
    n -= take;
  }
  return S_OK;
}

// Appends the pieces in stream order, without gaps, so their lengths add up to size. When the base
// cannot give pieces the answer is false, and out may already hold the earlier ones.
bool StreamData::Pieces(std::vector<Piece>* out) const {
  uint64_t off = 0;
  while (off < size) {
    size_t b = size_t(off / kBlockSize);
    if (b < blocks.size() && blocks[b]) {
      uint64_t end = std::min<uint64_t>(size, uint64_t(b + 1) * kBlockSize);
      blocks[b]->Pieces(size_t(end - off), out);
      off = end;
      continue;
    }
    size_t e = b + 1;
    while (e < blocks.size() && !blocks[e]) ++e;
    uint64_t end = e < blocks.size() ? uint64_t(e) * kBlockSize : size;
    uint64_t baseEnd = std::min(end, baseSize);
    if (off < baseEnd) {
      if (!base->Pieces(off, baseEnd - off, out)) return false;
      off = baseEnd;
    }
    // With baseSize 70000, size 200000 and no changed blocks, the base covers the first 70000
    // bytes and this adds a zero piece of 130000.
    if (end > off) out->push_back(Piece{Piece::kZero, -1, 0, nullptr, end - off});
    off = end;
  }
  return true;
}

// Gives a block that may be written in place. A use count of 1 means that this stream alone holds
// it; otherwise a new chunk takes over the first keep bytes and the other holders retain the old
// one. Callers must let go of *out before asking for the same block again, or their own reference
// makes it look shared.
HRESULT StreamData::Private(const std::shared_ptr<ChunkPool>& pool, size_t block, size_t keep,
                            std::shared_ptr<Chunk>* out) {
  // Entries added here are null, which means the block is unchanged and read from the base.
  if (blocks.size() <= block) blocks.resize(block + 1);
  std::shared_ptr<Chunk>& slot = blocks[block];
  if (slot && slot.use_count() == 1) {
    *out = slot;
    return S_OK;
  }
  auto fresh = std::make_shared<Chunk>(pool);
  if (keep) {
    // Read finds the old bytes wherever they are, in the base or in the shared chunk. The entry in
    // blocks is replaced only after the copy succeeded, so a failure leaves the old block in
    // place.
    std::vector<uint8_t> old(keep);
    HRESULT hr = Read(uint64_t(block) * kBlockSize, old.data(), keep);
    if (SUCCEEDED(hr)) hr = fresh->Write(0, old.data(), keep);
    if (FAILED(hr)) return hr;
  }
  slot = fresh;
  *out = std::move(fresh);
  return S_OK;
}

HRESULT StreamData::Write(const std::shared_ptr<ChunkPool>& pool, uint64_t off, const void* buf, size_t n) {
  if (n == 0) return S_OK;
  if (off + n > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
  const auto* p = static_cast<const uint8_t*>(buf);
  uint64_t oldSize = size;
  while (n) {
    size_t b = size_t(off / kBlockSize);
    size_t within = size_t(off % kBlockSize);
    size_t take = std::min(n, kBlockSize - within);
    uint64_t blockStart = uint64_t(b) * kBlockSize;
    // Counts the block's bytes that existed before this write. With oldSize 70000, block 1 has
    // 4464: writing 10 bytes at its start keeps those 4464, while writing 5000 there covers them
    // and keeps none.
    size_t valid = oldSize > blockStart ? size_t(std::min<uint64_t>(kBlockSize, oldSize - blockStart)) : 0;
    // Old bytes the write does not cover must be carried into the new block.
    size_t keep = (within == 0 && take >= valid) ? 0 : valid;
    std::shared_ptr<Chunk> c;
    HRESULT hr = Private(pool, b, keep, &c);
    if (SUCCEEDED(hr)) hr = c->Write(within, p, take);
    if (FAILED(hr)) return hr;
    p += take;
    off += take;
    n -= take;
    // Size grows block by block, so a failure in a later block leaves the earlier ones written and
    // counted.
    size = std::max(size, off);
  }
  return S_OK;
}

// Growing just raises size, and the new bytes read as zeros. Shrinking lowers baseSize for good: a
// base of 1000 bytes cut to 400 and grown back to 1000 gives zeros from 400 on, not the old bytes.
HRESULT StreamData::SetSize(const std::shared_ptr<ChunkPool>& pool, uint64_t newSize) {
  if (newSize > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
  if (newSize < size) {
    baseSize = std::min(baseSize, newSize);
    size_t nb = size_t((newSize + kBlockSize - 1) / kBlockSize);
    if (blocks.size() > nb) blocks.resize(nb);
    size_t tail = size_t(newSize % kBlockSize);
    // The last block is cut on a private copy, since a clone of the tree may share the chunk and
    // still need its tail. For newSize 100000, nb is 2 and tail is 34464.
    if (tail && blocks.size() == nb && blocks[nb - 1] && blocks[nb - 1]->len() > tail) {
      std::shared_ptr<Chunk> c;
      size = newSize;
      HRESULT hr = Private(pool, nb - 1, tail, &c);
      if (FAILED(hr)) return hr;
      c->Truncate(tail);
    }
  }
  size = newSize;
  return S_OK;
}

// ---- Node ----

namespace {
// Orders a child against a name for the binary searches below, which work only while children
// stays sorted by CompareNames.
auto NameLess = [](const std::shared_ptr<Node>& a, const std::u16string& b) {
  return CompareNames(a->name, b) < 0;
};
}

std::shared_ptr<Node> Node::Find(const std::u16string& n) const {
  auto it = std::lower_bound(children.begin(), children.end(), n, NameLess);
  return it != children.end() && CompareNames((*it)->name, n) == 0 ? *it : nullptr;
}

// A child whose name compares equal is replaced in place, so a storage never holds two children of
// one name.
void Node::Insert(std::shared_ptr<Node> child) {
  auto it = std::lower_bound(children.begin(), children.end(), child->name, NameLess);
  if (it != children.end() && CompareNames((*it)->name, child->name) == 0)
    *it = std::move(child);
  else
    children.insert(it, std::move(child));
}

void Node::Remove(const std::u16string& n) {
  auto it = std::lower_bound(children.begin(), children.end(), n, NameLess);
  if (it != children.end() && CompareNames((*it)->name, n) == 0) children.erase(it);
}

// Copying data copies pointers to the chunks. That raises their use counts, so the next write on
// either side goes to a new chunk through StreamData::Private.
std::shared_ptr<Node> Node::Clone() const {
  auto c = std::make_shared<Node>();
  c->name = name;
  c->storage = storage;
  c->clsid = clsid;
  c->stateBits = stateBits;
  c->ctime = ctime;
  c->mtime = mtime;
  c->data = data;
  c->children.reserve(children.size());
  for (const auto& k : children) c->children.push_back(k->Clone());
  return c;
}

void Node::MarkDestroyed() {
  destroyed = true;
  for (auto& k : children) k->MarkDestroyed();
}

// Looks at descendants only; the node's own openCount is left to the caller.
bool Node::AnyOpenBelow() const {
  for (const auto& k : children)
    if (k->openCount > 0 || k->AnyOpenBelow()) return true;
  return false;
}

// ---- Reading and writing whole trees ----

namespace {
// Far deeper than any document nests; deeper trees are treated as damage, which keeps the
// recursive tree walks within the stack.
constexpr size_t kMaxDepth = 1024;

void Fill(Node& n, const DirEntry& e) {
  n.name = e.name;
  n.clsid = e.clsid;
  n.stateBits = e.stateBits;
  n.ctime = e.ctime;
  n.mtime = e.mtime;
}
}  // namespace

// Uses a work list in place of recursion. Its raw Node pointers stay valid because each node is
// owned by its parent's children before it is queued. The result is handed out only when the whole
// tree was read.
HRESULT ReadTree(const std::shared_ptr<CompoundFile>& file, std::shared_ptr<Node>* rootOut) {
  const auto& entries = file->entries();
  auto root = std::make_shared<Node>();
  root->storage = true;
  Fill(*root, entries[0]);
  std::vector<bool> seen(entries.size());
  seen[0] = true;
  struct Work {
    uint32_t entry;
    Node* node;
    size_t depth;
  };
  std::vector<Work> work{{0, root.get(), 0}};
  std::vector<uint32_t> kids;
  while (!work.empty()) {
    Work w = work.back();
    work.pop_back();
    if (w.depth > kMaxDepth) return STG_E_DOCFILECORRUPT;
    HRESULT hr = file->Children(w.entry, seen, &kids);
    if (FAILED(hr)) return hr;
    w.node->children.reserve(kids.size());
    for (uint32_t k : kids) {
      const DirEntry& e = entries[k];
      auto n = std::make_shared<Node>();
      Fill(*n, e);
      n->storage = e.type == EntryType::Storage;
      if (!n->storage) n->data = StreamData::FromBase(file->StreamOf(k));
      w.node->children.push_back(n);
      if (n->storage) work.push_back({k, n.get(), w.depth + 1});
    }
    // Other writers may order names their own way; keep ours and refuse duplicates.
    auto& c = w.node->children;
    // Find, Insert and Remove search by halves and would miss children in another order. Sorting
    // also makes equal names neighbours, so one pass finds duplicates.
    std::stable_sort(c.begin(), c.end(),
                     [](const auto& a, const auto& b) { return CompareNames(a->name, b->name) < 0; });
    for (size_t i = 1; i < c.size(); ++i)
      if (CompareNames(c[i - 1]->name, c[i]->name) == 0) return STG_E_DOCFILECORRUPT;
  }
  *rootOut = std::move(root);
  return S_OK;
}

namespace {

// Keeps a reference, so the node's data must outlive the source and stay unchanged while the file
// is written.
class DataSource : public StreamSource {
 public:
  explicit DataSource(const StreamData& d) : d_(d) {}
  uint64_t Size() const override { return d_.size; }
  HRESULT ReadAt(uint64_t off, void* buf, size_t n) const override { return d_.Read(off, buf, n); }
  bool Pieces(std::vector<Piece>* out) const override { return d_.Pieces(out); }

 private:
  const StreamData& d_;
};

// Mirrors the tree index by index, which Rebind relies on. The children are sized before the
// recursion so that no WriteNode moves afterwards, and the sources sit behind unique_ptr so that
// w.data stays valid as the list grows.
void BuildWrite(const Node& n, WriteNode& w, std::vector<std::unique_ptr<DataSource>>& sources) {
  w.name = n.name;
  w.storage = n.storage;
  w.clsid = n.clsid;
  w.stateBits = n.stateBits;
  w.ctime = n.ctime;
  w.mtime = n.mtime;
  if (!n.storage) {
    sources.push_back(std::make_unique<DataSource>(n.data));
    w.data = sources.back().get();
  }
  w.children.resize(n.children.size());
  for (size_t i = 0; i < n.children.size(); ++i) BuildWrite(*n.children[i], w.children[i], sources);
}

// Walks both trees in step. Assigning new data drops the stream's chunks and its hold on the
// former base.
void Rebind(Node& n, const WriteNode& w, const std::shared_ptr<CompoundFile>& file) {
  if (!n.storage) {
    n.data = StreamData::FromBase(file->StreamAt(w.outStart, n.data.size, w.outMini));
    return;
  }
  for (size_t i = 0; i < n.children.size(); ++i) Rebind(*n.children[i], w.children[i], file);
}

}  // namespace

HRESULT WriteTree(int fd, Node& root, std::shared_ptr<CompoundFile>* written) {
  WriteNode w;
  std::vector<std::unique_ptr<DataSource>> sources;
  BuildWrite(root, w, sources);
  HRESULT hr = WriteCompoundFile(fd, w);
  if (FAILED(hr)) return hr;
  // The opened file gets a descriptor of its own, so it does not depend on how long the caller
  // keeps fd open.
  int rfd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (rfd < 0) return HResultFromErrno(errno);
  std::shared_ptr<CompoundFile> file;
  hr = CompoundFile::Open(rfd, &file);
  if (FAILED(hr)) return hr;
  // Comes last because it alone changes the tree; the steps that can fail are behind it.
  Rebind(root, w, file);
  *written = std::move(file);
  return S_OK;
}

}  // namespace stg
