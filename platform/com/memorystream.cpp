/*
 * Implements IStream over a global memory block, plus the chunked copy that any two streams can
 * use. CreateStreamOnHGlobal wraps the caller's block or a new empty one in a SharedBlock, which a
 * stream and its clones hold jointly while each keeps its own position. The shared mutex covers
 * the bytes, the handle and those positions during stream operations. Writes past the end go
 * through Resize, which may replace the handle for all of the sharers.
 */
#include <algorithm>
#include <memory>
#include <mutex>

#include "com/atlbase.h"
#include "com/streams.h"

namespace {

// The block and its size, shared by a stream and its clones.
struct SharedBlock {
  // One mutex serves the stream and its clones, because a resize by one can move the bytes another
  // is reading.
  std::mutex mutex;
  HGLOBAL handle = nullptr;
  bool deleteOnRelease = false;
  // Runs when the last sharing stream lets go, so a clone keeps the memory alive after the first
  // stream is gone.
  ~SharedBlock() {
    if (deleteOnRelease && handle) GlobalFree(handle);
  }
};

class CMemoryStream : public velmora::com::CComObjectRootEx, public IStream {
 public:
  explicit CMemoryStream(std::shared_ptr<SharedBlock> block, ULONGLONG position = 0)
      : block_(std::move(block)), position_(position) {}

  BEGIN_COM_MAP(CMemoryStream)
  COM_INTERFACE_ENTRY(IStream)
  COM_INTERFACE_ENTRY(ISequentialStream)
  END_COM_MAP()

  static IStream* New(std::shared_ptr<SharedBlock> block, ULONGLONG position = 0) {
    return velmora::com::CComObjectNoLock<CMemoryStream>::CreateOwned(std::move(block), position);
  }

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(block_->mutex);
    SIZE_T size = GlobalSize(block_->handle);
    // The position may lie past the end, so it is compared first; otherwise size - position_ would
    // wrap. With size 10 and position 8, a request for 5 bytes gives 2.
    ULONG n = position_ >= size ? 0 : ULONG(std::min<ULONGLONG>(cb, size - position_));
    if (n) {
      auto* data = static_cast<BYTE*>(GlobalLock(block_->handle));
      std::memcpy(pv, data + position_, n);
      GlobalUnlock(block_->handle);
    }
    position_ += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }

  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    // An empty write does not extend the block, even when the position is past the end.
    if (!cb) return S_OK;
    std::lock_guard<std::mutex> lock(block_->mutex);
    // Both terms fit in 32 bits, so the 64-bit sum cannot wrap before the limit check.
    ULONGLONG end = position_ + cb;
    if (end > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
    // Resize clears the added bytes, so a gap left by seeking reads as zeros: with size 4, writing
    // 2 bytes at position 10 makes the size 12 and leaves bytes 4 to 9 zero.
    if (end > GlobalSize(block_->handle) && !Resize(end)) return STG_E_MEDIUMFULL;
    // The address is fetched only after the resize, since growing may have moved the bytes.
    auto* data = static_cast<BYTE*>(GlobalLock(block_->handle));
    std::memcpy(data + position_, pv, cb);
    GlobalUnlock(block_->handle);
    position_ = end;
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }

  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    std::lock_guard<std::mutex> lock(block_->mutex);
    LONGLONG base;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = LONGLONG(position_);
        break;
      case STREAM_SEEK_END:
        base = LONGLONG(GlobalSize(block_->handle));
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    // Added as unsigned because signed overflow is undefined. A wrapped sum shows up below as a
    // target on the wrong side of base: base 5 with the largest positive move turns negative. Base
    // 5 with move -8 gives -3, which is refused as before the start.
    LONGLONG target = LONGLONG(ULONGLONG(base) + ULONGLONG(move.QuadPart));
    // Before the start, or beyond what a block can hold.
    if ((move.QuadPart < 0) != (target < base) || target < 0 || target > 0xFFFFFFFFll)
      return STG_E_INVALIDFUNCTION;
    position_ = ULONGLONG(target);
    if (newPosition) newPosition->QuadPart = position_;
    return S_OK;
  }

  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
    std::lock_guard<std::mutex> lock(block_->mutex);
    // Shrinking or growing leaves the positions of this stream and its clones as they are,
    // possibly past the new end.
    if (size.QuadPart == GlobalSize(block_->handle)) return S_OK;
    return Resize(size.QuadPart) ? S_OK : STG_E_MEDIUMFULL;
  }

  STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                      ULARGE_INTEGER* pcbWritten) override {
    return velmora::com::CopyStream(this, target, cb, pcbRead, pcbWritten);
  }
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  STDMETHODIMP Stat(STATSTG* stat, DWORD flag) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    if (flag != STATFLAG_DEFAULT && flag != STATFLAG_NONAME && flag != STATFLAG_NOOPEN)
      return STG_E_INVALIDFLAG;
    std::lock_guard<std::mutex> lock(block_->mutex);
    // The name and the times stay zero whichever flag is passed, so there is no string for the
    // caller to free.
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = GlobalSize(block_->handle);
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }

  STDMETHODIMP Clone(IStream** ppstm) override {
    if (!ppstm) return STG_E_INVALIDPOINTER;
    std::lock_guard<std::mutex> lock(block_->mutex);
    *ppstm = New(block_, position_);
    return *ppstm ? S_OK : E_OUTOFMEMORY;
  }

  HGLOBAL Handle() const { return block_->handle; }

 private:
  // A fixed block (which callers should not hand in) may move; the stream follows it.
  bool Resize(ULONGLONG size) {
    HGLOBAL moved = GlobalReAlloc(block_->handle, SIZE_T(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
    // A failed reallocation leaves the old block valid, so the handle stays and the stream remains
    // usable.
    if (!moved) return false;
    block_->handle = moved;
    return true;
  }

  std::shared_ptr<SharedBlock> block_;
  ULONGLONG position_;
};

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
  if (!ppstm) return E_INVALIDARG;
  *ppstm = nullptr;
  auto block = std::make_shared<SharedBlock>();
  if (!hGlobal) {
    // Starts with no bytes; writes grow it. If fDeleteOnRelease is FALSE, the caller has to get
    // the handle with GetHGlobalFromStream and free it.
    hGlobal = GlobalAlloc(GMEM_MOVEABLE, 0);
    if (!hGlobal) return E_OUTOFMEMORY;
  } else if (GlobalFlags(hGlobal) == GMEM_INVALID_HANDLE) {
    return E_INVALIDARG;
  }
  // Set only after the handle has been checked, so the destructor does not touch a block that was
  // refused above.
  block->handle = hGlobal;
  block->deleteOnRelease = fDeleteOnRelease != FALSE;
  *ppstm = CMemoryStream::New(std::move(block));
  return *ppstm ? S_OK : E_OUTOFMEMORY;
}

HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
  if (!phglobal) return E_INVALIDARG;
  *phglobal = nullptr;
  // Fails for null as well as for streams of another class.
  auto* s = dynamic_cast<CMemoryStream*>(pstm);
  if (!s) return E_INVALIDARG;
  *phglobal = s->Handle();
  return S_OK;
}

namespace velmora::com {

// Takes no lock itself: Read and Write each lock for their own step. Holding a stream's mutex
// throughout would deadlock when the target is its clone, as both use the same one.
HRESULT CopyStream(IStream* source, IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                   ULARGE_INTEGER* pcbWritten) {
  if (pcbRead) pcbRead->QuadPart = 0;
  if (pcbWritten) pcbWritten->QuadPart = 0;
  if (!target) return STG_E_INVALIDPOINTER;
  BYTE buffer[65536];
  ULONGLONG left = cb.QuadPart, read = 0, written = 0;
  HRESULT hr = S_OK;
  while (left > 0) {
    // Copies at most 64 KiB at a time: 100000 bytes go as 65536 and then 34464.
    ULONG chunk = ULONG(std::min<ULONGLONG>(left, sizeof buffer));
    ULONG got = 0;
    hr = source->Read(buffer, chunk, &got);
    // A source that ends before cb bytes is no error; the counts show how much was copied.
    if (FAILED(hr) || got == 0) break;
    read += got;
    ULONG put = 0;
    hr = target->Write(buffer, got, &put);
    written += put;
    if (FAILED(hr)) break;
    // A target that accepts fewer bytes yet reports success is treated as full, since the rest of
    // the chunk would be lost.
    if (put < got) {
      hr = STG_E_MEDIUMFULL;
      break;
    }
    left -= got;
  }
  // The counts are filled in after a failure too, and read may then exceed written.
  if (pcbRead) pcbRead->QuadPart = read;
  if (pcbWritten) pcbWritten->QuadPart = written;
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace velmora::com
