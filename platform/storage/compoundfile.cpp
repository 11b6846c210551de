/*
 * Reads and writes compound files, the sectored container behind structured storage. For reading,
 * Open passes the descriptor to Load, which checks the header, gathers the FAT sector numbers and
 * loads the directory and mini FAT; streams then walk their sector chain on first use and count it
 * against a budget held by the file. For writing, WriteCompoundFile first fixes the place of
 * everything, with each chain one contiguous run, and then sends the bytes in file order through
 * OutFile. The FAT cache and the stream table with its budget have separate mutexes. OutFile keeps
 * its first error, so the writer tests for it once at the end.
 */
#include "storage/compoundfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>

namespace stg {

namespace {

const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kHeaderDifat = 109;
constexpr uint32_t kEntrySize = 128;

// Where the fields of the 512-byte header lie, and the values this layer writes and expects.
constexpr size_t kHeaderSize = 512;
constexpr size_t kHdrSignature = 0x00;        // kSignature
constexpr size_t kHdrMinorVersion = 0x18;     // kMinorVersion
constexpr size_t kHdrMajorVersion = 0x1A;     // 3 (512-byte sectors) or 4 (4096-byte sectors)
constexpr size_t kHdrByteOrder = 0x1C;        // kByteOrderMark
constexpr size_t kHdrSectorShift = 0x1E;      // 9 or 12
constexpr size_t kHdrMiniSectorShift = 0x20;  // kMiniSectorShift
constexpr size_t kHdrNumFatSectors = 0x2C;
constexpr size_t kHdrFirstDirSector = 0x30;
constexpr size_t kHdrMiniStreamCutoff = 0x38;  // kMiniCutoff
constexpr size_t kHdrFirstMiniFatSector = 0x3C;
constexpr size_t kHdrNumMiniFatSectors = 0x40;
constexpr size_t kHdrFirstDifatSector = 0x44;
constexpr size_t kHdrNumDifatSectors = 0x48;
constexpr size_t kHdrDifat = 0x4C;  // the first kHeaderDifat FAT sector numbers
constexpr uint16_t kMinorVersion = 0x003E;
constexpr uint16_t kByteOrderMark = 0xFFFE;
constexpr uint16_t kMiniSectorShift = 6;
static_assert((1u << kMiniSectorShift) == kMiniSectorSize);

// Where the fields of a kEntrySize-byte directory entry lie.
constexpr size_t kDirName = 0;  // UTF-16, kMaxNameLength units and a terminating zero
// Length of the name in bytes, counting the terminating zero: a two-letter name is stored as 6.
constexpr size_t kDirNameBytes = 64;
constexpr size_t kDirType = 66;
constexpr size_t kDirColor = 67;
constexpr size_t kDirLeft = 68;
constexpr size_t kDirRight = 72;
constexpr size_t kDirChild = 76;
constexpr size_t kDirClsid = 80;
constexpr size_t kDirStateBits = 96;
constexpr size_t kDirCreated = 100;
constexpr size_t kDirModified = 108;
constexpr size_t kDirStart = 116;
constexpr size_t kDirSize = 120;

// The number helpers work byte by byte in little-endian order, so neither the alignment of p nor
// the byte order of the machine matters.
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | (uint64_t(Get32(p + 4)) << 32); }
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, uint32_t(v));
  Put32(p + 4, uint32_t(v >> 32));
}

// The first three fields are little-endian numbers, while Data4 is a plain run of bytes and is
// copied as it stands.
GUID GetGuid(const uint8_t* p) {
  GUID g;
  g.Data1 = Get32(p);
  g.Data2 = Get16(p + 4);
  g.Data3 = Get16(p + 6);
  std::memcpy(g.Data4, p + 8, 8);
  return g;
}
void PutGuid(uint8_t* p, const GUID& g) {
  Put32(p, g.Data1);
  Put16(p + 4, g.Data2);
  Put16(p + 6, g.Data3);
  std::memcpy(p + 8, g.Data4, 8);
}
FILETIME GetTime(const uint8_t* p) { return FILETIME{Get32(p), Get32(p + 4)}; }
void PutTime(uint8_t* p, const FILETIME& t) {
  Put32(p, t.dwLowDateTime);
  Put32(p + 4, t.dwHighDateTime);
}

// Gives 0 for 0, 1 for 512 over 512 and 2 for 513 over 512. The sum a + b - 1 must not wrap.
uint64_t CeilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

}  // namespace

namespace {
std::atomic<int> gFaultCountdown{-1};
std::atomic<int> gFaultErrno{EIO};
}  // namespace

bool InjectedCommitFault() {
  // A negative countdown means off. With 2, two calls pass and the third fails; the counter is
  // then at -1, so the fault fires once and switches itself off.
  if (gFaultCountdown.load(std::memory_order_relaxed) < 0 || gFaultCountdown.fetch_sub(1) != 0) return false;
  errno = gFaultErrno.load();
  return true;
}

namespace testing {
void FailCommitCall(int n, int err) {
  // The error code is stored before the countdown arms it, so a thread that meets the fault also
  // sees the right code.
  gFaultErrno = err;
  gFaultCountdown = n;
}
}  // namespace testing

HRESULT HResultFromErrno(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return STG_E_MEDIUMFULL;
    case EACCES:
    case EPERM:
    case EROFS:
      return STG_E_ACCESSDENIED;
    case ENOENT:
      return STG_E_FILENOTFOUND;
    case ENOTDIR:
      return STG_E_PATHNOTFOUND;
    case EMFILE:
    case ENFILE:
      return STG_E_TOOMANYOPENFILES;
    case ENOMEM:
      return STG_E_INSUFFICIENTMEMORY;
    // Whatever is not listed, EIO among it, counts as a failed write.
    default:
      return STG_E_WRITEFAULT;
  }
}

// Upper case by fixed ranges, independent of the locale. CompareNames rests on it, so a change
// here also changes the sibling order of written directories.
char16_t UpperUnit(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? char16_t(c - 0x20) : c;
  // 0xF7 is the division sign, which sits among the small letters but has no capital.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 0x20);
  // The capital of this letter lies outside Latin-1, so no fixed distance reaches it.
  if (c == 0xFF) return 0x178;
  // The excluded units have no partner right beside them and fall through to be returned
  // unchanged.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x178 &&
      c != 0x17F) {
    // Latin Extended-A pairs capitals and small letters; which of the two is odd changes by range.
    bool smallIsOdd = c < 0x138 || (c > 0x149 && c < 0x178);
    // 0x101 is odd and below 0x138, so it becomes 0x100. From 0x139 to 0x148 the small letters are
    // even: 0x13A becomes 0x139.
    if ((c & 1) == (smallIsOdd ? 1 : 0)) return char16_t(c - 1);
    return c;
  }
  // Final sigma, 0x3C2, is left out because 0x20 below it there is no letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return char16_t(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return char16_t(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return char16_t(c - 0x50);
  return c;
}

// Length decides before spelling, as the format orders siblings: "z" comes before "aa". Names that
// differ only in case compare as equal.
int CompareNames(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = UpperUnit(a[i]), y = UpperUnit(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

HRESULT ValidateName(const char16_t* name) {
  if (!name) return STG_E_INVALIDPOINTER;
  size_t n = 0;
  for (; name[n]; ++n) {
    // Tested inside the loop, so an endless string is given up after kMaxNameLength + 1 units. A
    // name of exactly kMaxNameLength units passes.
    if (n >= kMaxNameLength) return STG_E_INVALIDNAME;
    char16_t c = name[n];
    if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return STG_E_INVALIDNAME;
  }
  return n == 0 ? STG_E_INVALIDNAME : S_OK;
}

FILETIME FileTimeNow() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  // FILETIME counts steps of 100 ns from 1601, the system clock counts from 1970; the constant is
  // the distance between them in such steps.
  uint64_t t = uint64_t(ns / 100) + 116444736000000000ull;
  return FILETIME{uint32_t(t), uint32_t(t >> 32)};
}

// ---- BaseStream ----

BaseStream::~BaseStream() {
  // counted_ remains set only when the whole chain was built, so the size of chain_ is exactly
  // what EnsureChain took from the budget.
  if (counted_) file_->GiveChain(mini_, chain_.size());
}

// The outcome is kept, failure included, so a chain is walked once however many reads follow.
// mutex_ is held while the file's own mutexes are taken, so code that holds one of those must not
// call in here.
HRESULT BaseStream::EnsureChain() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!built_) {
    uint64_t unit = mini_ ? kMiniSectorSize : file_->sectorSize();
    // 5000 bytes need 10 sectors of 512; a 100-byte mini stream needs 2 mini sectors of 64.
    uint64_t count = CeilDiv(size_, unit);
    // Counted before the chain is walked, so that cross-linked chains cost no time either.
    // The file's own mini stream is not counted: it is one chain, read through the others.
    counted_ = count && owner_;
    if (counted_ && !file_->TakeChain(mini_, count)) {
      counted_ = false;
      chainResult_ = STG_E_DOCFILECORRUPT;
    } else {
      // An empty stream must not reach Chain, where a count of 0 means a chain of unknown length.
      chainResult_ = count ? file_->Chain(start_, count, mini_, &chain_) : S_OK;
      if (FAILED(chainResult_) && counted_) {
        file_->GiveChain(mini_, count);
        counted_ = false;
      }
    }
    built_ = true;
  }
  return chainResult_;
}

HRESULT BaseStream::Read(uint64_t off, void* buf, size_t n) {
  if (n == 0) return S_OK;
  // Written as a subtraction because off + n could wrap. The test on off must come first, or size_
  // - off would wrap instead.
  if (off > size_ || n > size_ - off) return STG_E_DOCFILECORRUPT;
  HRESULT hr = EnsureChain();
  if (FAILED(hr)) return hr;
  return mini_ ? file_->ReadMini(chain_, off, buf, n) : file_->ReadSectors(chain_, off, buf, n);
}

// Describes a range as places in the file without reading it. A mini stream is refused, since its
// 64-byte units lie inside another stream. The pieces carry the bare descriptor, so they are valid
// only while the CompoundFile lives.
bool BaseStream::Pieces(uint64_t off, uint64_t n, std::vector<Piece>* out) {
  if (mini_ || off > size_ || n > size_ - off || FAILED(EnsureChain())) return false;
  file_->SectorPieces(chain_, off, n, out);
  return true;
}

// ---- CompoundFile ----

CompoundFile::~CompoundFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool CompoundFile::HasSignature(int fd) {
  uint8_t sig[8];
  ssize_t got = ::pread(fd, sig, 8, 0);
  return got == 8 && std::memcmp(sig, kSignature, 8) == 0;
}

HRESULT CompoundFile::Open(int fd, std::shared_ptr<CompoundFile>* out) {
  std::shared_ptr<CompoundFile> file(new CompoundFile());
  // The descriptor belongs to the object from here on. When Load fails, the destructor closes it,
  // so the caller must not close it again; *out is then left untouched.
  file->fd_ = fd;
  HRESULT hr = file->Load();
  if (FAILED(hr)) return hr;
  *out = std::move(file);
  return S_OK;
}

HRESULT CompoundFile::ReadFile(uint64_t off, void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n) {
    // pread leaves the file position alone, so several threads can read through one descriptor.
    // Short reads are continued until n bytes are in.
    ssize_t got = ::pread(fd_, p, n, off_t(off));
    if (got < 0) {
      if (errno == EINTR) continue;
      return STG_E_READFAULT;
    }
    if (got == 0) {
      // A last sector cut short by its writer reads as zeros.
      std::memset(p, 0, n);
      return S_OK;
    }
    p += got;
    off += uint64_t(got);
    n -= size_t(got);
  }
  return S_OK;
}

HRESULT CompoundFile::Load() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return STG_E_READFAULT;
  fileSize_ = uint64_t(st.st_size);
  uint8_t h[kHeaderSize];
  // A file that is no compound file at all gets its own result, distinct from STG_E_INVALIDHEADER
  // for one with the signature but unusable header fields.
  if (fileSize_ < 8 || !HasSignature(fd_)) return STG_E_FILEALREADYEXISTS;
  if (fileSize_ < kHeaderSize) return STG_E_INVALIDHEADER;
  if (FAILED(ReadFile(0, h, kHeaderSize))) return STG_E_READFAULT;
  uint16_t major = Get16(h + kHdrMajorVersion), order = Get16(h + kHdrByteOrder),
           shift = Get16(h + kHdrSectorShift), miniShift = Get16(h + kHdrMiniSectorShift);
  if (order != kByteOrderMark || miniShift != kMiniSectorShift ||
      Get32(h + kHdrMiniStreamCutoff) != kMiniCutoff)
    return STG_E_INVALIDHEADER;
  if (!((major == 3 && shift == 9) || (major == 4 && shift == 12))) return STG_E_INVALIDHEADER;
  sectorSize_ = 1u << shift;
  if (fileSize_ < sectorSize_) return STG_E_INVALIDHEADER;
  // The header takes the first sector's space and is not counted. A file of 1600 bytes with
  // 512-byte sectors leaves 1088, which is 3 sectors, the last holding only 64 bytes.
  uint64_t sectors = CeilDiv(fileSize_ - sectorSize_, sectorSize_);
  sectorCount_ = uint32_t(std::min<uint64_t>(sectors, kMaxRegSect));
  const uint32_t perSector = sectorSize_ / 4;

  uint32_t numFat = Get32(h + kHdrNumFatSectors), firstDir = Get32(h + kHdrFirstDirSector),
           firstMiniFat = Get32(h + kHdrFirstMiniFatSector), numMiniFat = Get32(h + kHdrNumMiniFatSectors);
  uint32_t firstDifat = Get32(h + kHdrFirstDifatSector), numDifat = Get32(h + kHdrNumDifatSectors);
  // The counts come from the file itself. Holding them to the number of sectors present keeps the
  // allocations below in proportion to the file's real size.
  if (numFat == 0 || numFat > sectorCount_ || numDifat > sectorCount_ || numMiniFat > sectorCount_)
    return STG_E_INVALIDHEADER;
  // The header lists 109 FAT sectors and each DIFAT sector one less than perSector, as its last
  // word is a link. With 512-byte sectors, 300 FAT sectors need 2 DIFAT sectors: 109 + 2 * 127 =
  // 363.
  if (uint64_t(numFat) > kHeaderDifat + uint64_t(numDifat) * (perSector - 1)) return STG_E_INVALIDHEADER;

  fatSectors_.reserve(numFat);
  for (uint32_t i = 0; i < kHeaderDifat && fatSectors_.size() < numFat; ++i)
    fatSectors_.push_back(Get32(h + kHdrDifat + 4 * i));
  std::vector<bool> seen(sectorCount_);
  std::vector<uint8_t> sec(sectorSize_);
  uint32_t d = firstDifat;
  for (uint32_t i = 0; i < numDifat && fatSectors_.size() < numFat; ++i) {
    // A number beyond the file, or one already visited, ends the walk, so a looping list is not
    // followed round.
    if (d >= sectorCount_ || seen[d]) return STG_E_DOCFILECORRUPT;
    seen[d] = true;
    if (FAILED(ReadFile(SectorOffset(d), sec.data(), sectorSize_))) return STG_E_READFAULT;
    for (uint32_t k = 0; k + 1 < perSector && fatSectors_.size() < numFat; ++k)
      fatSectors_.push_back(Get32(sec.data() + 4 * k));
    d = Get32(sec.data() + 4 * (perSector - 1));
  }
  if (fatSectors_.size() != numFat) return STG_E_DOCFILECORRUPT;
  for (uint32_t s : fatSectors_)
    if (s >= sectorCount_) return STG_E_DOCFILECORRUPT;
  // One empty slot per FAT sector, filled by FatEntry on first use. This and the range check above
  // must come before the first call of Chain.
  fatCache_.resize(numFat);

  std::vector<uint32_t> dirChain;
  // The length of the directory is not taken from the header, so the count is 0 and the chain is
  // followed to its end mark.
  HRESULT hr = Chain(firstDir, 0, false, &dirChain);
  if (FAILED(hr)) return hr;
  if (dirChain.empty()) return STG_E_DOCFILECORRUPT;
  const uint32_t perDirSector = sectorSize_ / kEntrySize;
  entries_.resize(dirChain.size() * size_t(perDirSector));
  for (size_t i = 0; i < dirChain.size(); ++i) {
    if (FAILED(ReadFile(SectorOffset(dirChain[i]), sec.data(), sectorSize_))) return STG_E_READFAULT;
    for (uint32_t k = 0; k < perDirSector; ++k) {
      const uint8_t* e = sec.data() + k * kEntrySize;
      DirEntry& de = entries_[i * perDirSector + k];
      uint8_t type = e[kDirType];
      if (type != 0 && type != 1 && type != 2 && type != 5) return STG_E_DOCFILECORRUPT;
      de.type = EntryType(type);
      // Empty slots keep their place in entries_, because left, right and child name entries by
      // position.
      if (de.type == EntryType::Empty) continue;
      uint16_t nameBytes = Get16(e + kDirNameBytes);
      if (nameBytes > 2 * (kMaxNameLength + 1) || (nameBytes & 1)) return STG_E_DOCFILECORRUPT;
      // The stored length includes the terminating zero, which is dropped: 6 bytes give the units
      // at 0 and 2. A length of 0 or 2 gives an empty name.
      for (uint16_t c = 0; c + 2 < nameBytes; c += 2) de.name.push_back(char16_t(Get16(e + kDirName + c)));
      de.color = e[kDirColor];
      de.left = Get32(e + kDirLeft);
      de.right = Get32(e + kDirRight);
      de.child = Get32(e + kDirChild);
      de.clsid = GetGuid(e + kDirClsid);
      de.stateBits = Get32(e + kDirStateBits);
      de.ctime = GetTime(e + kDirCreated);
      de.mtime = GetTime(e + kDirModified);
      de.start = Get32(e + kDirStart);
      // Version 3 writers may leave garbage in the upper half of the size.
      de.size = major == 3 ? Get32(e + kDirSize) : Get64(e + kDirSize);
    }
  }
  if (entries_[0].type != EntryType::Root) return STG_E_DOCFILECORRUPT;

  if (numMiniFat && firstMiniFat != kEndOfChain) {
    std::vector<uint32_t> chain;
    // Here the header states the length, so a chain that ends earlier is refused and the table is
    // filled completely.
    hr = Chain(firstMiniFat, numMiniFat, false, &chain);
    if (FAILED(hr)) return hr;
    miniFat_.resize(size_t(numMiniFat) * perSector);
    for (size_t i = 0; i < chain.size(); ++i) {
      if (FAILED(ReadFile(SectorOffset(chain[i]), sec.data(), sectorSize_))) return STG_E_READFAULT;
      for (uint32_t k = 0; k < perSector; ++k) miniFat_[i * perSector + k] = Get32(sec.data() + 4 * k);
    }
  }
  // The budgets for TakeChain: live streams together may hold no more sectors, or mini sectors,
  // than there are. Chains that share sectors with each other can run the budget out.
  chainsLeft_[0] = sectorCount_;
  chainsLeft_[1] = miniFat_.size();
  const uint64_t capacity = uint64_t(sectorCount_) * sectorSize_;
  DirEntry& root = entries_[0];
  if (root.size > capacity) return STG_E_DOCFILECORRUPT;
  // Built from a plain pointer, not shared_from_this(): a shared reference held by the file's own
  // member would keep the file alive for ever.
  miniStream_ = std::make_shared<BaseStream>(this, root.start, root.size);
  for (const DirEntry& e : entries_) {
    if (e.type != EntryType::Stream) continue;
    // Size alone decides where a stream lives. From kMiniCutoff up it is held against the whole
    // file, below that against the mini stream, whose size is the root entry's.
    if (e.size >= kMiniCutoff ? e.size > capacity : e.size > root.size) return STG_E_DOCFILECORRUPT;
  }
  return CheckFileEnd();
}

// A file cut short (a broken copy) keeps its header and FAT at the front: the FAT still gives
// out the sectors that went missing. Refused here, before any of the job is read, rather than
// read as zeros page by page.
HRESULT CompoundFile::CheckFileEnd() {
  const uint32_t perSector = sectorSize_ / 4;
  const uint64_t tableEnd = uint64_t(fatSectors_.size()) * perSector;
  // One 512-byte FAT sector describes 128 sectors. In a file that has 100, entries 100 to 127 must
  // all be free.
  for (uint64_t s = sectorCount_; s < tableEnd; ++s) {
    uint32_t next = kFreeSect;
    HRESULT hr = FatEntry(uint32_t(s), &next);
    if (FAILED(hr)) return hr;
    if (next != kFreeSect) return STG_E_DOCFILECORRUPT;
  }
  // Some writers leave the last sector short, which reads as zeros; a stream (or the mini
  // stream) that ends in it must still find all its bytes there. Only such files pay for the
  // chain walks.
  const uint32_t tail = uint32_t(fileSize_ % sectorSize_);
  if (tail == 0 || sectorCount_ == 0) return S_OK;
  const uint32_t last = sectorCount_ - 1;
  uint32_t next = kFreeSect;
  HRESULT hr = FatEntry(last, &next);
  if (FAILED(hr)) return hr;
  // When the last sector is free, or leads on to another, the short tail is not examined further.
  if (next != kEndOfChain) return S_OK;
  std::vector<uint32_t> chain;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const DirEntry& e = entries_[i];
    const bool big =
        i == 0 ? e.type == EntryType::Root : e.type == EntryType::Stream && e.size >= kMiniCutoff;
    if (!big || e.size == 0) continue;
    hr = Chain(e.start, CeilDiv(e.size, sectorSize_), false, &chain);
    if (FAILED(hr)) return hr;
    // The sum gives the bytes used in the final sector as 1 to 512 rather than 0 to 511: a size of
    // 1024 gives 512, and 1100 gives 76. The stream is refused when the tail holds fewer.
    if (chain.back() == last && (e.size - 1) % sectorSize_ + 1 > tail) return STG_E_DOCFILECORRUPT;
  }
  return S_OK;
}

HRESULT CompoundFile::FatEntry(uint32_t sector, uint32_t* next) {
  const uint32_t perSector = sectorSize_ / 4;
  // With 128 entries per FAT sector, sector 300 is entry 44 of FAT sector 2.
  uint32_t idx = sector / perSector;
  if (idx >= fatSectors_.size()) return STG_E_DOCFILECORRUPT;
  // The lock is held during the read as well, so two threads never load the same FAT sector twice.
  // A failed read leaves the slot empty and is tried again next time.
  std::lock_guard<std::mutex> lock(fatMutex_);
  if (!fatCache_[idx]) {
    std::vector<uint8_t> raw(sectorSize_);
    if (FAILED(ReadFile(SectorOffset(fatSectors_[idx]), raw.data(), sectorSize_))) return STG_E_READFAULT;
    std::unique_ptr<uint32_t[]> words(new uint32_t[perSector]);
    for (uint32_t k = 0; k < perSector; ++k) words[k] = Get32(raw.data() + 4 * k);
    fatCache_[idx] = std::move(words);
  }
  *next = fatCache_[idx][sector % perSector];
  return S_OK;
}

// With a count, exactly that many sectors are returned: an earlier end mark is an error, and
// whatever follows is not looked at. With a count of 0 the chain is followed to its end mark. On
// failure *out may hold part of a chain and must not be used.
HRESULT CompoundFile::Chain(uint32_t start, uint64_t count, bool mini, std::vector<uint32_t>* out) {
  const uint64_t limit = mini ? miniFat_.size() : sectorCount_;
  out->clear();
  // A chain without repeats cannot be longer than the number of sectors. This also bounds the
  // reserve below.
  if (count > limit) return STG_E_DOCFILECORRUPT;
  // A chain of known length is checked for repeats once it is built (cheap for the many short
  // chains of small streams); one of unknown length needs a mark per sector to stop a loop.
  const bool marks = count == 0 || count > 4096;
  std::vector<bool> seen(marks ? limit : 0);
  out->reserve(size_t(count));
  uint32_t s = start;
  while (count == 0 || out->size() < count) {
    if (s == kEndOfChain) {
      if (count) return STG_E_DOCFILECORRUPT;
      break;
    }
    if (s >= limit) return STG_E_DOCFILECORRUPT;
    if (marks) {
      if (seen[s]) return STG_E_DOCFILECORRUPT;
      seen[s] = true;
    }
    out->push_back(s);
    if (mini) {
      s = miniFat_[s];
    } else {
      HRESULT hr = FatEntry(s, &s);
      if (FAILED(hr)) return hr;
    }
  }
  if (!marks) {
    // A copy is sorted, because *out must keep the order of the chain.
    std::vector<uint32_t> sorted(*out);
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return STG_E_DOCFILECORRUPT;
  }
  return S_OK;
}

HRESULT CompoundFile::ReadSectors(const std::vector<uint32_t>& chain, uint64_t off, void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n) {
    size_t i = size_t(off / sectorSize_);
    uint64_t within = off % sectorSize_;
    if (i >= chain.size()) return STG_E_DOCFILECORRUPT;
    size_t run = 1;
    // Neighbouring sectors are joined into one read. For chain 7, 8, 9, 20 with 512-byte sectors,
    // 1400 bytes from offset 100 need a run of 3 (1536 - 100 = 1436) and are read at once from
    // sector 7.
    while (run * sectorSize_ - within < n && i + run < chain.size() && chain[i + run] == chain[i] + run)
      ++run;
    size_t take = size_t(std::min<uint64_t>(n, run * sectorSize_ - within));
    HRESULT hr = ReadFile(SectorOffset(chain[i]) + within, p, take);
    if (FAILED(hr)) return hr;
    p += take;
    off += take;
    n -= take;
  }
  return S_OK;
}

void CompoundFile::SectorPieces(const std::vector<uint32_t>& chain, uint64_t off, uint64_t n,
                                std::vector<Piece>* out) const {
  while (n) {
    // The index is not checked here: BaseStream::Pieces has already held the range against the
    // size, and the built chain covers that size.
    size_t i = size_t(off / sectorSize_);
    uint64_t within = off % sectorSize_;
    size_t run = 1;
    while (run * sectorSize_ - within < n && i + run < chain.size() && chain[i + run] == chain[i] + run)
      ++run;
    uint64_t take = std::min<uint64_t>(n, run * sectorSize_ - within);
    out->push_back(Piece{Piece::kFile, fd_, SectorOffset(chain[i]) + within, nullptr, take});
    off += take;
    n -= take;
  }
}

HRESULT CompoundFile::ReadMini(const std::vector<uint32_t>& chain, uint64_t off, void* buf, size_t n) {
  auto* p = static_cast<uint8_t*>(buf);
  while (n) {
    size_t i = size_t(off / kMiniSectorSize);
    uint64_t within = off % kMiniSectorSize;
    if (i >= chain.size()) return STG_E_DOCFILECORRUPT;
    size_t run = 1;
    while (run * kMiniSectorSize - within < n && i + run < chain.size() && chain[i + run] == chain[i] + run)
      ++run;
    size_t take = size_t(std::min<uint64_t>(n, run * kMiniSectorSize - within));
    // Mini sectors are places in the mini stream: number 5 with 10 bytes to skip is offset 330.
    // Going through its Read also refuses a number that lies beyond the mini stream's size.
    HRESULT hr = miniStream_->Read(uint64_t(chain[i]) * kMiniSectorSize + within, p, take);
    if (FAILED(hr)) return hr;
    p += take;
    off += take;
    n -= take;
  }
  return S_OK;
}

// Walks the sibling tree in order, left, node, right, with its own stack, so a very lopsided tree
// cannot exhaust the call stack. seen must have one mark per entry; a caller that passes the same
// marks for several storages also catches an entry reachable from two of them. storage must be a
// valid index.
HRESULT CompoundFile::Children(uint32_t storage, std::vector<bool>& seen, std::vector<uint32_t>* out) const {
  out->clear();
  const size_t n = entries_.size();
  if (seen.size() != n) return E_INVALIDARG;
  std::vector<uint32_t> stack;
  uint32_t cur = entries_[storage].child;
  while (cur != kNoStream || !stack.empty()) {
    while (cur != kNoStream) {
      // Entry 0 is the root, which cannot be anybody's child.
      if (cur >= n || cur == 0 || seen[cur]) return STG_E_DOCFILECORRUPT;
      const DirEntry& e = entries_[cur];
      if (e.type != EntryType::Storage && e.type != EntryType::Stream) return STG_E_DOCFILECORRUPT;
      seen[cur] = true;
      stack.push_back(cur);
      cur = e.left;
    }
    cur = stack.back();
    stack.pop_back();
    out->push_back(cur);
    cur = entries_[cur].right;
  }
  return S_OK;
}

std::shared_ptr<BaseStream> CompoundFile::StreamOf(uint32_t entry) {
  const DirEntry& e = entries_[entry];
  return StreamAt(e.start, e.size, e.size < kMiniCutoff);
}

std::shared_ptr<BaseStream> CompoundFile::StreamAt(uint32_t start, uint64_t size, bool mini) {
  // Declared before the lock so that, should it be the last reference, the stream gives its
  // chain back after the lock is released.
  std::shared_ptr<BaseStream> known;
  std::lock_guard<std::mutex> lock(streamsMutex_);
  // Streams are shared by start and kind, so handles on the same data walk the chain once. The
  // table holds weak references and keeps no stream alive.
  std::weak_ptr<BaseStream>& slot = streams_[{start, mini}];
  known = slot.lock();
  if (known && known->size() == size) return known;
  auto stream = std::make_shared<BaseStream>(shared_from_this(), start, size, mini);
  // While a live stream of another size holds this slot, the new one is handed out unshared and
  // the slot stays as it is.
  if (!known) slot = stream;
  return stream;
}

// Takes the whole amount or nothing, so a refused caller has nothing to give back.
bool CompoundFile::TakeChain(bool mini, uint64_t sectors) {
  std::lock_guard<std::mutex> lock(streamsMutex_);
  uint64_t& left = chainsLeft_[mini ? 1 : 0];
  if (sectors > left) return false;
  left -= sectors;
  return true;
}

void CompoundFile::GiveChain(bool mini, uint64_t sectors) {
  std::lock_guard<std::mutex> lock(streamsMutex_);
  chainsLeft_[mini ? 1 : 0] += sectors;
}

// ---- Writer ----

namespace {

// Gathers output as a list of memory pieces, in file order, and writes them at pos_. After the
// first error further calls write nothing, so callers may carry on and look at result() once.
class OutFile {
 public:
  // Left uninitialised: zeroing 4 MB for every commit of a small file cost more than writing it.
  explicit OutFile(int fd) : fd_(fd), buf_(new uint8_t[kCapacity]) {}
  static constexpr size_t kCapacity = 4u << 20;

  // Gives room for n bytes in one run; n must not exceed kCapacity. The bytes count only after
  // Advance, and no other output may come between the two, since it would use the same room.
  uint8_t* Reserve(size_t n) {
    if (used_ + n > kCapacity) Flush();
    return buf_.get() + used_;
  }
  void Advance(size_t n) {
    Queue(buf_.get() + used_, n);
    used_ += n;
  }
  void Put(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    while (n) {
      // Reserve and Advance can leave the buffer exactly full. take is then 0 for one turn, and
      // the flush at the end of the loop makes room.
      size_t take = std::min(n, kCapacity - used_);
      std::memcpy(buf_.get() + used_, b, take);
      Advance(take);
      b += take;
      n -= take;
      if (used_ == kCapacity) Flush();
    }
  }
  // Bytes that stay unchanged where they are until the file is flushed: larger runs are written
  // to the file from there, as a plain write from the caller's memory would be, not copied first.
  void PutInPlace(const void* p, size_t n) {
    // Small runs are copied instead, which lets them join the bytes before them rather than become
    // pieces of their own.
    if (n < kInPlace) return Put(p, n);
    Queue(static_cast<const uint8_t*>(p), n);
    if (queued_ >= kQueued || pieces_.size() >= kMaxPieces) Flush();
  }
  void Zeros(uint64_t n) {
    while (n) {
      size_t take = size_t(std::min<uint64_t>(n, kCapacity - used_));
      std::memset(buf_.get() + used_, 0, take);
      Advance(take);
      n -= take;
      if (used_ == kCapacity) Flush();
    }
  }
  void Flush() {
    size_t i = 0;
    while (i < pieces_.size() && SUCCEEDED(hr_)) {
      ssize_t w = InjectedCommitFault()
                      ? -1
                      : ::pwritev(fd_, pieces_.data() + i, int(std::min(pieces_.size() - i, kMaxPieces)),
                                  off_t(pos_));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        hr_ = w < 0 ? HResultFromErrno(errno) : STG_E_WRITEFAULT;
        // "Not found" would tell the caller that the file is missing, which makes no sense for one
        // already open for writing.
        if (hr_ == STG_E_FILENOTFOUND || hr_ == STG_E_PATHNOTFOUND) hr_ = STG_E_WRITEFAULT;
        break;
      }
      pos_ += uint64_t(w);
      // A write may stop inside a piece. With pieces of 100 and 200 bytes and 150 written, the
      // first is passed and the second moves on by 50, leaving 150 for the next turn.
      for (size_t left = size_t(w); left;) {
        iovec& v = pieces_[i];
        if (left >= v.iov_len) {
          left -= v.iov_len;
          ++i;
        } else {
          v.iov_base = static_cast<uint8_t*>(v.iov_base) + left;
          v.iov_len -= left;
          left = 0;
        }
      }
    }
    // Cleared after a failure too, so the buffer can be reused and loops that fill it still come
    // to an end.
    pieces_.clear();
    queued_ = 0;
    used_ = 0;
    WriteBehind();
  }
  // Copies len bytes at off of another file by the kernel, without passing them through here.
  void CopyFrom(int fd, uint64_t off, uint64_t len) {
    // The kernel copy writes straight at pos_, so everything queued before it has to be in the
    // file first.
    Flush();
    loff_t in = loff_t(off), at = loff_t(pos_);
    while (len && SUCCEEDED(hr_)) {
      // The call itself moves both offsets on, so after a partial copy the next turn continues
      // where it stopped.
      ssize_t r = InjectedCommitFault() ? -1 : ::copy_file_range(fd, &in, fd_, &at, len, 0);
      if (r > 0) {
        len -= uint64_t(r);
        pos_ = uint64_t(at);
        continue;
      }
      if (r == 0) {
        // The source ends inside its last sector; the rest reads as zeros.
        Zeros(len);
        return;
      }
      if (errno == EINTR) continue;
      // These codes are taken to mean that the kernel cannot copy between the two files, and lead
      // to the plain loop below, which goes on from the offset already reached. Other codes end
      // the write.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF) {
        hr_ = HResultFromErrno(errno);
        if (hr_ != STG_E_MEDIUMFULL) hr_ = STG_E_WRITEFAULT;
        return;
      }
      // No kernel copy between these files: read and write instead.
      while (len && SUCCEEDED(hr_)) {
        size_t take = size_t(std::min<uint64_t>(len, kCapacity / 4));
        uint8_t* p = Reserve(take);
        ssize_t got = ::pread(fd, p, take, in);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          hr_ = STG_E_READFAULT;
          return;
        }
        if (got == 0) {
          Zeros(len);
          return;
        }
        Advance(size_t(got));
        in += got;
        len -= uint64_t(got);
      }
      return;
    }
    WriteBehind();
  }
  void Fail(HRESULT hr) {
    // The first error is kept, as later ones are usually its consequences.
    if (SUCCEEDED(hr_)) hr_ = hr;
  }
  HRESULT result() const { return hr_; }
  // Where the next byte will land in the file, counting bytes queued but not yet written.
  uint64_t position() const { return pos_ + queued_; }

 private:
  static constexpr size_t kInPlace = 4096;
  static constexpr size_t kQueued = 8u << 20;
  static constexpr size_t kMaxPieces = IOV_MAX;
  void Queue(const uint8_t* p, size_t n) {
    if (!n) return;
    if (!pieces_.empty()) {
      iovec& last = pieces_.back();
      // Bytes that directly follow the last piece in memory extend it, so many small puts become
      // one entry in the list.
      if (static_cast<const uint8_t*>(last.iov_base) + last.iov_len == p) {
        last.iov_len += n;
        queued_ += n;
        return;
      }
    }
    pieces_.push_back(iovec{const_cast<uint8_t*>(p), n});
    queued_ += n;
  }

  // Written bytes are handed to the disk in steps of this size while the rest is still being
  // produced, so that the flush before the rename waits for little more than the last step.
  static constexpr uint64_t kWriteBehind = 8u << 20;
  void WriteBehind() {
    if (FAILED(hr_) || pos_ - started_ < kWriteBehind) return;
    // Only starts the writing; its errors surface at the flush of the whole file.
    ::sync_file_range(fd_, off_t(started_), off_t(pos_ - started_), SYNC_FILE_RANGE_WRITE);
    started_ = pos_;
  }

  int fd_;
  std::unique_ptr<uint8_t[]> buf_;
  size_t used_ = 0;
  std::vector<iovec> pieces_;  // queued for the next write: parts of buf_ and bytes left in place
  size_t queued_ = 0;
  uint64_t pos_ = 0;
  uint64_t started_ = 0;
  HRESULT hr_ = S_OK;
};

struct Range {
  uint32_t start;
  uint32_t count;
};

// Value of a FAT or mini FAT entry when every chain is one contiguous range.
class RangeTable {
 public:
  // Ranges must be added in ascending order and must not overlap, since Next moves its cursor
  // forward only. An empty range is left out, having no last entry to mark.
  void Add(uint32_t start, uint32_t count) {
    if (count) ranges_.push_back({start, count});
  }
  // Entries must be asked for in ascending order.
  uint32_t Next(uint32_t s) {
    while (cursor_ < ranges_.size() && s >= ranges_[cursor_].start + ranges_[cursor_].count) ++cursor_;
    if (cursor_ == ranges_.size() || s < ranges_[cursor_].start) return kFreeSect;
    const Range& r = ranges_[cursor_];
    // A range of 3 from sector 10 gives 11 for 10, 12 for 11 and the end mark for 12. Sector 13 is
    // free unless another range begins there.
    return s + 1 == r.start + r.count ? kEndOfChain : s + 1;
  }

 private:
  std::vector<Range> ranges_;
  size_t cursor_ = 0;
};

// One directory entry being laid out. The links are positions in the same vector, which are also
// the entry numbers in the file; color 1 is black and 0 red.
struct OutEntry {
  WriteNode* node;
  uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  uint8_t color = 1;
  uint32_t start = kEndOfChain;
  uint64_t size = 0;
};

int FloorLog2(uint64_t v) {
  int r = -1;
  while (v) {
    v >>= 1;
    ++r;
  }
  return r;
}

// Balanced tree over sorted ids; nodes below the last full level are red, so every path to a
// leaf has the same number of black nodes.
uint32_t BuildTree(std::vector<OutEntry>& out, const std::vector<uint32_t>& ids, size_t lo, size_t hi,
                   int depth, int fullLevels) {
  if (lo >= hi) return kNoStream;
  size_t mid = lo + (hi - lo) / 2;
  uint32_t id = ids[mid];
  // Four names have two full levels: index 2 is the top, 1 and 3 lie below it, and index 0, alone
  // on the third level, is red. With three names all are black.
  out[id].color = depth >= fullLevels ? 0 : 1;
  out[id].left = BuildTree(out, ids, lo, mid, depth + 1, fullLevels);
  out[id].right = BuildTree(out, ids, mid + 1, hi, depth + 1, fullLevels);
  return id;
}

void Collect(std::vector<OutEntry>& out, WriteNode& node, uint32_t self) {
  std::vector<WriteNode*> kids;
  for (WriteNode& c : node.children) kids.push_back(&c);
  std::sort(kids.begin(), kids.end(),
            [](WriteNode* a, WriteNode* b) { return CompareNames(a->name, b->name) < 0; });
  std::vector<uint32_t> ids;
  for (WriteNode* k : kids) {
    ids.push_back(uint32_t(out.size()));
    out.push_back(OutEntry{k});
  }
  // The children of one storage are all added before any grandchildren, so their ids are settled
  // when the tree is built. out is indexed afresh each time, because growing it invalidates
  // references.
  out[self].child = BuildTree(out, ids, 0, ids.size(), 0, FloorLog2(ids.size() + 1));
  for (size_t i = 0; i < kids.size(); ++i)
    if (kids[i]->storage) Collect(out, *kids[i], ids[i]);
}

void PutEntry(OutFile& f, const OutEntry* e, EntryType type) {
  uint8_t b[kEntrySize] = {};
  if (e) {
    const WriteNode& n = *e->node;
    size_t len = std::min(n.name.size(), kMaxNameLength);
    for (size_t i = 0; i < len; ++i) Put16(b + kDirName + 2 * i, n.name[i]);
    // The zeroed buffer supplies the terminating zero, which is counted in the length.
    Put16(b + kDirNameBytes, uint16_t((len + 1) * 2));
    b[kDirType] = uint8_t(type);
    b[kDirColor] = e->color;
    Put32(b + kDirLeft, e->left);
    Put32(b + kDirRight, e->right);
    Put32(b + kDirChild, e->child);
    // Streams leave class id, state bits and times at zero; only storages and the root carry them.
    if (type != EntryType::Stream) {
      PutGuid(b + kDirClsid, n.clsid);
      Put32(b + kDirStateBits, n.stateBits);
      PutTime(b + kDirCreated, n.ctime);
      PutTime(b + kDirModified, n.mtime);
    }
    Put32(b + kDirStart, e->start);
    Put64(b + kDirSize, e->size);
  } else {
    Put32(b + kDirLeft, kNoStream);
    Put32(b + kDirRight, kNoStream);
    Put32(b + kDirChild, kNoStream);
  }
  f.Put(b, sizeof b);
}

// Puts out size bytes and then zeros up to padTo, which must not be less than size. The pieces of
// a source must add up to size, or everything behind them would miss its planned sector.
void CopyData(OutFile& f, const StreamSource& src, uint64_t size, uint64_t padTo) {
  std::vector<Piece> pieces;
  if (src.Pieces(&pieces)) {
    for (size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      if (p.kind == Piece::kFile) {
        // Blocks spooled one after another lie one after another: one kernel copy for the run.
        uint64_t len = p.len;
        while (i + 1 < pieces.size() && pieces[i + 1].kind == Piece::kFile && pieces[i + 1].fd == p.fd &&
               pieces[i + 1].off == p.off + len)
          len += pieces[++i].len;
        f.CopyFrom(p.fd, p.off, len);
      } else if (p.kind == Piece::kMemory)
        f.PutInPlace(p.mem, size_t(p.len));
      else
        f.Zeros(p.len);
    }
    f.Zeros(padTo - size);
    return;
  }
  constexpr size_t kPiece = 1u << 20;
  uint64_t off = 0;
  while (off < size && SUCCEEDED(f.result())) {
    size_t take = size_t(std::min<uint64_t>(kPiece, size - off));
    uint8_t* p = f.Reserve(take);
    HRESULT hr = src.ReadAt(off, p, take);
    if (FAILED(hr)) {
      f.Fail(hr);
      return;
    }
    f.Advance(take);
    off += take;
  }
  f.Zeros(padTo - size);
}

}  // namespace

HRESULT WriteCompoundFile(int fd, WriteNode& root) {
  // The file is laid out as header, FAT, DIFAT, directory, mini FAT, mini stream and large
  // streams. Places are worked out first and written second, so both passes must take the entries
  // in the same order.
  constexpr uint32_t ss = 512, perSector = ss / 4;
  std::vector<OutEntry> out;
  out.push_back(OutEntry{&root});
  Collect(out, root, 0);

  // Small streams go to the mini stream, the others get their own run of sectors.
  uint64_t miniSectors = 0, streamSectors = 0;
  for (size_t i = 1; i < out.size(); ++i) {
    OutEntry& e = out[i];
    if (e.node->storage) {
      e.start = 0;
      continue;
    }
    e.size = e.node->data ? e.node->data->Size() : 0;
    // Sizes in a version 3 file are read back from the lower 32 bits alone, so a larger stream
    // cannot be represented.
    if (e.size > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
    if (e.size == 0) continue;
    if (e.size < kMiniCutoff) {
      e.start = uint32_t(miniSectors);
      // Small streams are packed end to end in whole mini sectors: after one of 100 bytes, the
      // next starts 2 further on.
      miniSectors += CeilDiv(e.size, kMiniSectorSize);
    } else {
      streamSectors += CeilDiv(e.size, ss);
    }
  }
  const uint64_t dirSectors = CeilDiv(out.size(), ss / kEntrySize);
  const uint64_t miniFatSectors = CeilDiv(miniSectors, perSector);
  const uint64_t miniStreamSectors = CeilDiv(miniSectors * kMiniSectorSize, ss);
  const uint64_t data = dirSectors + miniFatSectors + miniStreamSectors + streamSectors;
  uint64_t fat = 1, difat = 0;
  // The FAT must also describe its own sectors and the DIFAT's, so its size is raised until it
  // fits. For 1000 data sectors, 1 gives a need of 8, and 1008 sectors still fit in 8. It only
  // ever grows, so the loop ends.
  for (;;) {
    difat = fat > kHeaderDifat ? CeilDiv(fat - kHeaderDifat, perSector - 1) : 0;
    uint64_t need = CeilDiv(data + fat + difat, perSector);
    if (need <= fat) break;
    fat = need;
  }
  const uint64_t total = fat + difat + data;
  if (total >= kMaxRegSect) return STG_E_MEDIUMFULL;

  const uint32_t difatStart = uint32_t(fat);
  const uint32_t dirStart = uint32_t(fat + difat);
  const uint32_t miniFatStart = uint32_t(dirStart + dirSectors);
  const uint32_t miniStreamStart = uint32_t(miniFatStart + miniFatSectors);
  uint32_t next = uint32_t(miniStreamStart + miniStreamSectors);
  RangeTable fatTable, miniTable;
  // Added in the order of their sectors, as RangeTable needs; the large streams follow from next
  // upwards.
  fatTable.Add(dirStart, uint32_t(dirSectors));
  fatTable.Add(miniFatStart, uint32_t(miniFatSectors));
  fatTable.Add(miniStreamStart, uint32_t(miniStreamSectors));
  for (size_t i = 1; i < out.size(); ++i) {
    OutEntry& e = out[i];
    if (e.node->storage || e.size == 0) continue;
    if (e.size < kMiniCutoff) {
      miniTable.Add(e.start, uint32_t(CeilDiv(e.size, kMiniSectorSize)));
      e.node->outMini = true;
    } else {
      e.start = next;
      uint32_t count = uint32_t(CeilDiv(e.size, ss));
      fatTable.Add(next, count);
      next += count;
    }
    // Tells the node where its stream lies in the new file; outMini says whether that number
    // counts mini sectors. Empty streams are passed over.
    e.node->outStart = e.start;
  }
  // The root entry describes the mini stream. Its size is counted in whole mini sectors, padding
  // included.
  out[0].start = miniSectors ? miniStreamStart : kEndOfChain;
  out[0].size = miniSectors * kMiniSectorSize;

  OutFile f(fd);
  uint8_t h[kHeaderSize] = {};
  std::memcpy(h + kHdrSignature, kSignature, sizeof kSignature);
  Put16(h + kHdrMinorVersion, kMinorVersion);
  Put16(h + kHdrMajorVersion, 3);
  Put16(h + kHdrByteOrder, kByteOrderMark);
  Put16(h + kHdrSectorShift, 9);
  Put16(h + kHdrMiniSectorShift, kMiniSectorShift);
  Put32(h + kHdrNumFatSectors, uint32_t(fat));
  Put32(h + kHdrFirstDirSector, dirStart);
  Put32(h + kHdrMiniStreamCutoff, kMiniCutoff);
  Put32(h + kHdrFirstMiniFatSector, miniFatSectors ? miniFatStart : kEndOfChain);
  Put32(h + kHdrNumMiniFatSectors, uint32_t(miniFatSectors));
  Put32(h + kHdrFirstDifatSector, difat ? difatStart : kEndOfChain);
  Put32(h + kHdrNumDifatSectors, uint32_t(difat));
  // The FAT occupies the first sectors, so the i-th FAT sector is simply sector i.
  for (uint32_t i = 0; i < kHeaderDifat; ++i) Put32(h + kHdrDifat + 4 * i, i < fat ? i : kFreeSect);
  f.Put(h, sizeof h);

  uint8_t sec[ss];
  for (uint64_t s = 0; s < fat * perSector; ++s) {
    // The sectors of the FAT and DIFAT carry their own marks instead of links. Past the last used
    // sector Next gives kFreeSect, which fills up the final FAT sector.
    uint32_t v = s < fat ? kFatSect : s < fat + difat ? kDifSect : fatTable.Next(uint32_t(s));
    Put32(sec + 4 * (s % perSector), v);
    if (s % perSector == perSector - 1) f.Put(sec, ss);
  }
  for (uint64_t k = 0; k < difat; ++k) {
    for (uint32_t j = 0; j < perSector - 1; ++j) {
      // The first DIFAT sector lists FAT sectors 109 to 235, and the second starts at 236.
      uint64_t idx = kHeaderDifat + k * (perSector - 1) + j;
      Put32(sec + 4 * j, idx < fat ? uint32_t(idx) : kFreeSect);
    }
    Put32(sec + 4 * (perSector - 1), k + 1 < difat ? uint32_t(difatStart + k + 1) : kEndOfChain);
    f.Put(sec, ss);
  }
  // The directory fills whole sectors of 4 entries: 5 entries take 2 sectors, with 3 unused slots
  // at the end.
  for (size_t i = 0; i < dirSectors * (ss / kEntrySize); ++i) {
    if (i < out.size()) {
      EntryType t = i == 0 ? EntryType::Root : out[i].node->storage ? EntryType::Storage : EntryType::Stream;
      PutEntry(f, &out[i], t);
    } else {
      PutEntry(f, nullptr, EntryType::Empty);
    }
  }
  for (uint64_t s = 0; s < miniFatSectors * perSector; ++s) {
    Put32(sec + 4 * (s % perSector), miniTable.Next(uint32_t(s)));
    if (s % perSector == perSector - 1) f.Put(sec, ss);
  }
  for (size_t i = 1; i < out.size(); ++i) {
    const OutEntry& e = out[i];
    if (e.node->storage || e.size == 0 || e.size >= kMiniCutoff) continue;
    CopyData(f, *e.node->data, e.size, CeilDiv(e.size, kMiniSectorSize) * kMiniSectorSize);
  }
  // Fills the mini stream up to a whole sector: 3 mini sectors are 192 bytes and need 320 zeros.
  f.Zeros(miniStreamSectors * ss - miniSectors * kMiniSectorSize);
  for (size_t i = 1; i < out.size(); ++i) {
    const OutEntry& e = out[i];
    if (e.node->storage || e.size < kMiniCutoff) continue;
    // The order is the one in which the starts were given out above, so each stream lands on its
    // planned sector.
    CopyData(f, *e.node->data, e.size, CeilDiv(e.size, ss) * ss);
  }
  f.Flush();
  if (FAILED(f.result())) return f.result();
  // The descriptor may belong to a longer file, whose old end is cut off here. The cut comes after
  // the flush, when position() is the number of bytes really written.
  if (InjectedCommitFault() || ::ftruncate(fd, off_t(f.position())) != 0) return HResultFromErrno(errno);
  return S_OK;
}

}  // namespace stg
