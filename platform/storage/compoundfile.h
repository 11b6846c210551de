// The compound file format engine: reads an existing file on demand and writes a complete new
// file from an element tree. Knows nothing of COM; the IStorage layer sits on top of it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win32/errors.h"
#include "win32/types.h"

namespace stg {

constexpr uint32_t kFreeSect = 0xFFFFFFFFu;
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kFatSect = 0xFFFFFFFDu;
constexpr uint32_t kDifSect = 0xFFFFFFFCu;
constexpr uint32_t kMaxRegSect = 0xFFFFFFFAu;
constexpr uint32_t kNoStream = 0xFFFFFFFFu;
constexpr uint32_t kMiniCutoff = 4096;
constexpr uint32_t kMiniSectorSize = 64;
constexpr size_t kMaxNameLength = 31;

enum class EntryType : uint8_t { Empty = 0, Storage = 1, Stream = 2, Root = 5 };

struct DirEntry {
  std::u16string name;
  EntryType type = EntryType::Empty;
  uint8_t color = 1;
  uint32_t left = kNoStream;
  uint32_t right = kNoStream;
  uint32_t child = kNoStream;
  CLSID clsid{};
  uint32_t stateBits = 0;
  FILETIME ctime{};
  FILETIME mtime{};
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
};

// Order of siblings in a storage: by name length, then by the upper-cased names.
int CompareNames(const std::u16string& a, const std::u16string& b);
char16_t UpperUnit(char16_t c);
// Checks an element name: 1 to 31 units, none of '/', '\\', ':', '!'.
HRESULT ValidateName(const char16_t* name);

FILETIME FileTimeNow();

class CompoundFile;

// A run of a stream's bytes: in a file (copied by the kernel), in memory, or zeros.
struct Piece {
  enum Kind { kFile, kMemory, kZero } kind;
  int fd;
  uint64_t off;
  const uint8_t* mem;
  uint64_t len;
};

// A stream's bytes inside an opened file, with its sector chain built on first use.
class BaseStream {
 public:
  BaseStream(std::shared_ptr<CompoundFile> file, uint32_t start, uint64_t size, bool mini)
      : owner_(std::move(file)), file_(owner_.get()), start_(start), size_(size), mini_(mini) {}
  // For the file's own mini stream, which must not keep the file alive.
  BaseStream(CompoundFile* file, uint32_t start, uint64_t size)
      : file_(file), start_(start), size_(size), mini_(false) {}
  ~BaseStream();
  BaseStream(const BaseStream&) = delete;
  BaseStream& operator=(const BaseStream&) = delete;
  uint64_t size() const { return size_; }
  // Reads n bytes at off; off + n must not pass size().
  HRESULT Read(uint64_t off, void* buf, size_t n);
  // Where n bytes at off lie in the file, for a copy by the kernel; false for a mini stream.
  bool Pieces(uint64_t off, uint64_t n, std::vector<Piece>* out);

 private:
  HRESULT EnsureChain();
  std::shared_ptr<CompoundFile> owner_;
  CompoundFile* file_;
  uint32_t start_;
  uint64_t size_;
  bool mini_;
  std::mutex mutex_;
  bool built_ = false;
  bool counted_ = false;
  HRESULT chainResult_ = S_OK;
  std::vector<uint32_t> chain_;
};

// An opened compound file. The FAT is loaded sector by sector as chains need it; the directory
// and mini FAT are read at open, so opening costs time in proportion to the directory.
class CompoundFile : public std::enable_shared_from_this<CompoundFile> {
 public:
  ~CompoundFile();
  // Takes ownership of fd (open for reading). Not a compound file: STG_E_FILEALREADYEXISTS;
  // bad header: STG_E_INVALIDHEADER; bad structures, or a file shorter than its tables say:
  // STG_E_DOCFILECORRUPT.
  static HRESULT Open(int fd, std::shared_ptr<CompoundFile>* out);
  // True when the first bytes carry the compound file signature.
  static bool HasSignature(int fd);

  const std::vector<DirEntry>& entries() const { return entries_; }
  // Entry indexes of the children of a storage entry, in tree order. seen (one flag per entry,
  // shared by all calls over one directory) catches entries reached twice: loops and cycles.
  HRESULT Children(uint32_t storage, std::vector<bool>& seen, std::vector<uint32_t>* out) const;
  std::shared_ptr<BaseStream> StreamOf(uint32_t entry);
  // One object per chain while it lives, however often the tree is read again, so that the
  // chains held in memory are counted once.
  std::shared_ptr<BaseStream> StreamAt(uint32_t start, uint64_t size, bool mini);
  // Counts a chain held in memory. The chains of a sound file share no sector, so together
  // they never exceed the file's sectors; cross-linked ones would fill memory many times over
  // the file's size, and are refused (false) once they do.
  bool TakeChain(bool mini, uint64_t sectors);
  void GiveChain(bool mini, uint64_t sectors);
  int fd() const { return fd_; }
  uint32_t sectorSize() const { return sectorSize_; }

  // Builds the chain from start: exactly count sectors, or up to the end mark when count is 0.
  HRESULT Chain(uint32_t start, uint64_t count, bool mini, std::vector<uint32_t>* out);
  // Reads n bytes from each run of consecutive sectors; used by BaseStream.
  HRESULT ReadSectors(const std::vector<uint32_t>& chain, uint64_t off, void* buf, size_t n);
  HRESULT ReadMini(const std::vector<uint32_t>& chain, uint64_t off, void* buf, size_t n);
  void SectorPieces(const std::vector<uint32_t>& chain, uint64_t off, uint64_t n,
                    std::vector<Piece>* out) const;

 private:
  CompoundFile() = default;
  HRESULT Load();
  HRESULT CheckFileEnd();
  HRESULT FatEntry(uint32_t sector, uint32_t* next);
  HRESULT ReadFile(uint64_t off, void* buf, size_t n);
  uint64_t SectorOffset(uint32_t s) const { return uint64_t(s + 1) * sectorSize_; }

  int fd_ = -1;
  uint64_t fileSize_ = 0;
  uint32_t sectorSize_ = 512;
  uint32_t sectorCount_ = 0;
  std::vector<uint32_t> fatSectors_;
  std::mutex fatMutex_;
  std::vector<std::unique_ptr<uint32_t[]>> fatCache_;
  std::vector<uint32_t> miniFat_;
  std::shared_ptr<BaseStream> miniStream_;
  std::vector<DirEntry> entries_;
  std::mutex streamsMutex_;
  std::map<std::pair<uint32_t, bool>, std::weak_ptr<BaseStream>> streams_;
  uint64_t chainsLeft_[2] = {0, 0};  // sectors, mini sectors
};

// Source of a stream's bytes for the writer.
class StreamSource {
 public:
  virtual ~StreamSource() = default;
  virtual uint64_t Size() const = 0;
  virtual HRESULT ReadAt(uint64_t off, void* buf, size_t n) const = 0;
  // All bytes as pieces, when the source can tell where they lie; otherwise false.
  virtual bool Pieces(std::vector<Piece>*) const { return false; }
};

// One element of a tree to write; children in any order (the writer sorts them).
struct WriteNode {
  std::u16string name;
  bool storage = false;
  CLSID clsid{};
  uint32_t stateBits = 0;
  FILETIME ctime{};
  FILETIME mtime{};
  const StreamSource* data = nullptr;
  std::vector<WriteNode> children;
  // Filled by the writer: where the stream's bytes went.
  uint32_t outStart = kEndOfChain;
  bool outMini = false;
};

// Writes a whole version 3 file into fd (from offset 0) and truncates it there.
// Errors: STG_E_MEDIUMFULL on a full disk, STG_E_WRITEFAULT, or the source's read error.
HRESULT WriteCompoundFile(int fd, WriteNode& root);

HRESULT HResultFromErrno(int err);

// For the tests' fault injection (storagetesting.h): asked before each call of a commit that
// changes the disk; true when that call is to fail, with errno set.
bool InjectedCommitFault();

}  // namespace stg
