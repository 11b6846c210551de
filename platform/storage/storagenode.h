// The element tree of an open compound file. Stream bytes stay in the file they came from until
// they are changed; changed blocks go to a spool file beside the document, except those built from
// small writes, which live in memory up to a budget.
// Blocks are shared between copies of a tree and copied on write, so a transaction's snapshot,
// a stream copy or a whole-storage copy costs time in proportion to the number of blocks.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "storage/compoundfile.h"

namespace stg {

constexpr size_t kBlockSize = 64 * 1024;

// Memory budget and spool file shared by the blocks of one open file.
class ChunkPool {
 public:
  // The spool file is made (unlinked) in spoolDir on first need.
  ChunkPool(std::string spoolDir, size_t memoryBudget) : dir_(std::move(spoolDir)), budget_(memoryBudget) {}
  ~ChunkPool();
  bool TakeMemory(size_t n);
  void GiveMemory(size_t n);
  HRESULT AllocSlot(uint64_t* off);
  void FreeSlot(uint64_t off);
  HRESULT WriteAt(uint64_t off, const void* buf, size_t n);
  HRESULT ReadAt(uint64_t off, void* buf, size_t n);
  int fd() const { return fd_; }

 private:
  std::mutex mutex_;
  std::string dir_;
  size_t budget_;
  size_t used_ = 0;
  int fd_ = -1;
  uint64_t end_ = 0;
  size_t live_ = 0;
  std::vector<uint64_t> free_;
};

// One changed block: bytes [0, len) are held, the rest of the block reads as zeros.
class Chunk {
 public:
  explicit Chunk(std::shared_ptr<ChunkPool> pool) : pool_(std::move(pool)) {}
  ~Chunk();
  Chunk(const Chunk&) = delete;
  Chunk& operator=(const Chunk&) = delete;
  size_t len() const { return len_; }
  HRESULT Read(size_t off, void* buf, size_t n) const;
  HRESULT Write(size_t off, const void* buf, size_t n);
  void Truncate(size_t len);
  // The block's first n bytes as pieces.
  void Pieces(size_t n, std::vector<Piece>* out) const;

 private:
  // Puts the block's bytes, with n bytes of buf written at off, into a spool slot and lets the
  // memory go; on failure nothing changes.
  HRESULT MoveToSpool(size_t off, const void* buf, size_t n);
  std::shared_ptr<ChunkPool> pool_;
  size_t len_ = 0;
  bool spooled_ = false;
  uint64_t slot_ = 0;
  // Left uninitialised past len_: zeroing each block cost more than copying the bytes into it.
  std::unique_ptr<uint8_t[]> mem_;
  size_t cap_ = 0;
};

// A stream's bytes: the part of a base stream not yet changed, plus changed blocks.
struct StreamData {
  uint64_t size = 0;
  std::shared_ptr<BaseStream> base;
  uint64_t baseSize = 0;
  std::vector<std::shared_ptr<Chunk>> blocks;

  static StreamData FromBase(std::shared_ptr<BaseStream> base);
  HRESULT Read(uint64_t off, void* buf, size_t n) const;
  HRESULT Write(const std::shared_ptr<ChunkPool>& pool, uint64_t off, const void* buf, size_t n);
  HRESULT SetSize(const std::shared_ptr<ChunkPool>& pool, uint64_t newSize);
  // All bytes as pieces; false when some lie where only Read reaches them.
  bool Pieces(std::vector<Piece>* out) const;

 private:
  HRESULT Private(const std::shared_ptr<ChunkPool>& pool, size_t block, size_t keep,
                  std::shared_ptr<Chunk>* out);
};

struct Node {
  std::u16string name;
  bool storage = false;
  CLSID clsid{};
  uint32_t stateBits = 0;
  FILETIME ctime{};
  FILETIME mtime{};
  // Storages: children sorted by CompareNames.
  std::vector<std::shared_ptr<Node>> children;
  StreamData data;
  // Open instances of this element; a destroyed element's instances answer STG_E_REVERTED.
  int openCount = 0;
  bool destroyed = false;

  std::shared_ptr<Node> Find(const std::u16string& name) const;
  void Insert(std::shared_ptr<Node> child);
  void Remove(const std::u16string& name);
  // Deep copy of the elements and their bytes (blocks shared); open counts start at zero.
  std::shared_ptr<Node> Clone() const;
  void MarkDestroyed();
  bool AnyOpenBelow() const;
};

// Builds the element tree of an opened file; stream bytes are read on demand.
HRESULT ReadTree(const std::shared_ptr<CompoundFile>& file, std::shared_ptr<Node>* root);

// Writes the tree as a complete file into fd, then opens what was written and points every stream
// of the tree at it, dropping the changed blocks. On failure the tree is unchanged.
HRESULT WriteTree(int fd, Node& root, std::shared_ptr<CompoundFile>* written);

}  // namespace stg
