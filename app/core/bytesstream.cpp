/*
 * Lets COM code read and write a QByteArray as if it were storage: by absolute offset, through a
 * moving position, or with an MD5 digest of the content. The views hold a pointer to the array, so
 * what one writes shows at once in the array and in other views of it. Writes pass through GrowTo,
 * which makes room before a byte is copied. Objects are counted from 1 and delete themselves at
 * the last Release.
 */
#include "core/bytesstream.h"

#include <cstring>
#include <limits>
#include <new>

#include "core/md5.h"

namespace {

// Resizes the array; bytes it gains are zero, since a grown QByteArray would otherwise expose
// whatever its buffer held before (bytes a shrink left behind), and those would reach stored data.
void ResizeZeroed(QByteArray& bytes, int size) {
  const int old = bytes.size();
  bytes.resize(size);
  if (size > old) std::memset(bytes.data() + old, 0, size_t(size - old));
}

// Grows the array to hold end bytes (detaching it from other copies); false when memory runs out.
bool GrowTo(QByteArray& bytes, uint64_t end) {
  // The array is sized with an int, so an end above 2147483647 is refused before the cast below
  // could turn it negative.
  if (end > uint64_t(std::numeric_limits<int>::max())) return false;
  try {
    if (uint64_t(bytes.size()) < end) ResizeZeroed(bytes, int(end));
    // Detaching inside the try catches the allocation a shared array needs; data() in the callers
    // then finds the array unshared and has nothing left to allocate.
    bytes.detach();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

// ---- CBytes_ILockBytes ----

HRESULT CBytes_ILockBytes::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_ILockBytes) {
    *object = static_cast<ILockBytes*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CBytes_ILockBytes::AddRef() { return ++m_refs; }

ULONG CBytes_ILockBytes::Release() {
  const ULONG refs = --m_refs;
  if (refs == 0) delete this;
  return refs;
}

HRESULT CBytes_ILockBytes::ReadAt(ULARGE_INTEGER offset, void* buffer, ULONG count, ULONG* read) {
  ULONG n = 0;
  const uint64_t size = uint64_t(m_bytes->size());
  // The comparison also keeps the subtraction from wrapping. A read at or past the end gives 0
  // bytes and S_OK: with 10 bytes, offset 8 and count 5 give 2, offset 10 gives 0.
  if (offset.QuadPart < size) {
    n = ULONG(std::min<uint64_t>(count, size - offset.QuadPart));
    std::memcpy(buffer, m_bytes->constData() + offset.QuadPart, n);
  }
  if (read) *read = n;
  return S_OK;
}

HRESULT CBytes_ILockBytes::WriteAt(ULARGE_INTEGER offset, const void* buffer, ULONG count, ULONG* written) {
  if (written) *written = 0;
  // An offset past the end is allowed: writing 2 bytes at offset 6 into an array of 4 makes it 8
  // long, with bytes 4 and 5 zero.
  if (!GrowTo(*m_bytes, offset.QuadPart + count)) return E_OUTOFMEMORY;
  if (count) std::memcpy(m_bytes->data() + offset.QuadPart, buffer, count);
  if (written) *written = count;
  return S_OK;
}

HRESULT CBytes_ILockBytes::Flush() { return S_OK; }

HRESULT CBytes_ILockBytes::SetSize(ULARGE_INTEGER size) {
  const uint32_t n = size.u.LowPart;
  if (n > uint32_t(std::numeric_limits<int>::max())) return E_OUTOFMEMORY;
  try {
    ResizeZeroed(*m_bytes, int(n));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CBytes_ILockBytes::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return S_OK; }
HRESULT CBytes_ILockBytes::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return S_OK; }

HRESULT CBytes_ILockBytes::Stat(STATSTG* stat, DWORD) {
  if (!stat) return E_POINTER;
  std::memset(stat, 0, sizeof *stat);
  stat->type = STGTY_LOCKBYTES;
  stat->cbSize.QuadPart = uint64_t(m_bytes->size());
  return S_OK;
}

// ---- CBytes_IStream ----

HRESULT CBytes_IStream::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IStream) {
    *object = static_cast<IStream*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CBytes_IStream::AddRef() { return ++m_refs; }

ULONG CBytes_IStream::Release() {
  const ULONG refs = --m_refs;
  if (refs == 0) delete this;
  return refs;
}

HRESULT CBytes_IStream::Read(void* buffer, ULONG count, ULONG* read) {
  const uint32_t size = uint32_t(m_bytes->size());
  ULONG n = 0;
  if (m_position < size) {
    n = std::min<ULONG>(count, size - m_position);
    std::memcpy(buffer, m_bytes->constData() + m_position, n);
    m_position += n;
  }
  if (read) *read = n;
  return S_OK;
}

HRESULT CBytes_IStream::Write(const void* buffer, ULONG count, ULONG* written) {
  if (written) *written = 0;
  if (!GrowTo(*m_bytes, uint64_t(m_position) + count)) return E_OUTOFMEMORY;
  if (count) std::memcpy(m_bytes->data() + m_position, buffer, count);
  m_position += count;
  if (written) *written = count;
  return S_OK;
}

HRESULT CBytes_IStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
  uint32_t base;
  switch (origin) {
    case STREAM_SEEK_SET:
      base = 0;
      break;
    case STREAM_SEEK_CUR:
      base = m_position;
      break;
    case STREAM_SEEK_END:
      base = uint32_t(m_bytes->size());
      break;
    default:
      return STG_E_INVALIDFUNCTION;
  }
  // Unsigned arithmetic lets a negative move work modulo 2^32: from 10, a move of -4 gives 6,
  // while -12 gives 4294967294, which the next test refuses as beyond the end. A refused move
  // leaves the position unchanged.
  const uint32_t target = base + uint32_t(move.QuadPart);
  if (target > uint32_t(m_bytes->size())) return STG_E_INVALIDPOINTER;
  m_position = target;
  if (position) position->QuadPart = target;
  return S_OK;
}

HRESULT CBytes_IStream::SetSize(ULARGE_INTEGER) { return S_OK; }
HRESULT CBytes_IStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
  return E_NOTIMPL;
}
HRESULT CBytes_IStream::Commit(DWORD) { return E_NOTIMPL; }
HRESULT CBytes_IStream::Revert() { return E_NOTIMPL; }
HRESULT CBytes_IStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT CBytes_IStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
HRESULT CBytes_IStream::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }
HRESULT CBytes_IStream::Clone(IStream**) { return E_NOTIMPL; }

// ---- CMD5_IStream ----

std::array<uint8_t, 16> CMD5_IStream::GetDigest() const {
  std::array<uint8_t, 16> digest{};
  // Hashes the whole array afresh on each call, so more can be written after a digest and the next
  // one covers it too.
  MD5Digest(digest.data(), Bytes().constData(), size_t(Bytes().size()));
  return digest;
}
